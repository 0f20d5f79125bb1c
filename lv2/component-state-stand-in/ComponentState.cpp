/*
 * Packs the parameter values and the bypass into a block of one fixed size, and reads back only a
 * block with that size and the same leading bytes; for others the caller's current settings are
 * returned.
 */
#include "ComponentState.h"

#include <cstring>

namespace flintwick::presets
{
namespace
{
constexpr char magic[8] = { 'F', 'L', 'W', 'K', 'T', 'E', 'M', 'P' };
constexpr std::size_t stateSize = sizeof (magic) + sizeof (float) * parameterCount + 1;
} // namespace

Bytes componentState (const ParameterValues& values, bool bypassed)
{
    Bytes state (stateSize);
    std::memcpy (state.data(), magic, sizeof (magic));
    std::memcpy (state.data() + sizeof (magic), values.data(), sizeof (float) * parameterCount);
    state.back() = bypassed ? 1 : 0;
    return state;
}

ComponentSettings readComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current)
{
    // The size is compared before the bytes, so memcmp does not read past a shorter block.
    if (data == nullptr || size != stateSize || std::memcmp (data, magic, sizeof (magic)) != 0)
        return current;

    ComponentSettings settings {};
    std::memcpy (settings.values.data(), data + sizeof (magic), sizeof (float) * parameterCount);
    settings.bypassed = data[size - 1] != 0;
    return settings;
}
} // namespace flintwick::presets
