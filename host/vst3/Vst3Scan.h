#pragma once

#include "Vst3Plugin.h"

#include <string>

namespace flintwick::vst3host
{
/** Everything a host reads when it scans the module, one "field: value" line each, in a fixed
    order and form: the factory's information, each class's three descriptions (class IDs as
    the four words of the ID, the same on every system), the compatibility class's JSON, the
    audio effect's buses and the layouts it accepts, its controller's class ID, every
    parameter's description with its text at several values and the values read back from
    those texts, and its units and program lists. Two builds of one plug-in give the same text
    when a host sees no difference between them. False, with the reason in error, when the
    module cannot be scanned at all. */
bool scanText (const std::shared_ptr<Vst3Module>& module, std::string& text, std::string& error);
} // namespace flintwick::vst3host
