#pragma once

#include "PluginProcessor.h"

/** Opens a processor's tap engine to the tests: its state between blocks and its steps, as
    the processor holds them. engine (p).voice (0) reads p's first voice. */
struct ProcessorTestAccess
{
    static flintwick::TapEngine& engine (FlintwickAudioProcessor& p) noexcept { return p.engine; }
};

inline flintwick::TapEngine& engine (FlintwickAudioProcessor& p) { return ProcessorTestAccess::engine (p); }
