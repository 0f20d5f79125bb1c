#pragma once

#include "ParameterRanges.h"
#include "TapEngine.h"

namespace flintwick::test
{
/** The parameters' values with MATERIAL, DECAY and SENSITIVITY as given and every other
    parameter at its default. */
inline ParameterValues valuesFor (float material, float decayMs, float sensitivity)
{
    auto values = defaultValues();
    values[materialIndex] = material;
    values[decayIndex] = decayMs;
    values[sensitivityIndex] = sensitivity;
    return values;
}

/** The engine's block for those values. */
inline TapEngine::BlockValues blockFor (float material, float decayMs, float sensitivity)
{
    return TapEngine::blockValues (valuesFor (material, decayMs, sensitivity));
}
} // namespace flintwick::test
