#pragma once

// The monospaced face the NanoVG editor draws with (DejaVu Sans Mono, from Debian's
// fonts-dejavu-core), linked into the plug-in as bytes by the build (EmbedFont.cmake).

#include <cstddef>

namespace flintwick::editor
{
extern const unsigned char monospaceFont[];
extern const std::size_t monospaceFontSize;
} // namespace flintwick::editor
