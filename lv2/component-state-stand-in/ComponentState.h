#pragma once

#include "ParameterRanges.h"
#include "VstPresetFile.h"

#include <cstddef>
#include <cstdint>

// A stand-in for presets/ComponentState.h while that is not in this tree: the same interface,
// with a state of its own that only reads back what it wrote. The build takes the real one as
// soon as presets/ComponentState.h exists.
namespace flintwick::presets
{
Bytes componentState (const ParameterValues& values, bool bypassed);

struct ComponentSettings
{
    ParameterValues values;
    bool bypassed;
};

ComponentSettings readComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current);
} // namespace flintwick::presets
