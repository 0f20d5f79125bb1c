// libFuzzer target: arbitrary bytes into the CLAP plug-in's state loading (the framework's
// reader and our program and parameter handling, compiled in without the editor). After every
// load each parameter must read back inside its range, and a block with a hit must come out
// finite.
#include "ParameterRanges.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Drives a CLAP plug-in through its C interface as a very small host would. One instance is
// created, activated and set processing on the first input, then reused, so each load acts on
// whatever state earlier inputs left behind. Every input is served to the plug-in as a stream,
// after which the parameters are read back and one block is processed. A broken rule calls abort,
// which libFuzzer reports as a crash.
extern "C" const clap_plugin_entry_t clap_entry;

namespace
{
// Shared by activate, which promises the plug-in no larger block, and by the buffers and the
// process call, so they must change together.
constexpr uint32_t blockSize = 64;

const void* noExtension (const clap_host_t*, const char*) { return nullptr; }
void ignoreRequest (const clap_host_t*) {}
// With no input events, parameter values can come only from the loaded state, never from
// automation.
uint32_t noEvents (const clap_input_events_t*) { return 0; }
const clap_event_header_t* noEvent (const clap_input_events_t*, uint32_t) { return nullptr; }
bool ignoreEvent (const clap_output_events_t*, const clap_event_header_t*) { return true; }

const clap_host_t host { CLAP_VERSION_INIT, nullptr, "fuzzer", "Quend", "", "1", noExtension, ignoreRequest, ignoreRequest, ignoreRequest };
const clap_input_events_t inputEvents { nullptr, noEvents, noEvent };
const clap_output_events_t outputEvents { nullptr, ignoreEvent };

struct Instance
{
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

// Made once and kept until the process ends: libFuzzer exits from inside its driver.
const Instance& instance()
{
    static const Instance made = []
    {
        Instance i;
        if (! clap_entry.init (""))
            std::abort();

        const auto* factory = static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
        i.plugin = factory->create_plugin (factory, &host, factory->get_plugin_descriptor (factory, 0)->id);

        // CLAP wants init before activate and both before start_processing, and extensions may be
        // asked for only once init has run.
        if (i.plugin == nullptr || ! i.plugin->init (i.plugin) || ! i.plugin->activate (i.plugin, 48000.0, 1, blockSize))
            std::abort();

        i.params = static_cast<const clap_plugin_params_t*> (i.plugin->get_extension (i.plugin, CLAP_EXT_PARAMS));
        i.state = static_cast<const clap_plugin_state_t*> (i.plugin->get_extension (i.plugin, CLAP_EXT_STATE));

        if (i.params == nullptr || i.state == nullptr || ! i.plugin->start_processing (i.plugin))
            std::abort();

        return i;
    }();
    return made;
}

// The cursor at never passes size, which keeps the subtraction in readState from wrapping round.
struct Reading
{
    const uint8_t* data;
    size_t size, at;
};

// Gives as many bytes as are left, up to the number asked for, and 0 at the end, which CLAP takes
// as end of stream. With 10 bytes and requests of 8, the calls return 8, 2 and 0.
int64_t readState (const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto& r = *static_cast<Reading*> (stream->ctx);
    const auto n = std::min<uint64_t> (size, r.size - r.at);
    std::memcpy (buffer, r.data + r.at, (size_t) n);
    r.at += (size_t) n;
    return (int64_t) n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& i = instance();
    Reading reading { data, size, 0 };
    const clap_istream_t stream { &reading, readState };
    // The result is not looked at: refusing malformed bytes is a proper answer, and the checks
    // below must hold either way.
    i.state->load (i.plugin, &stream);

    for (uint32_t p = 0; p < i.params->count (i.plugin); ++p)
    {
        clap_param_info_t info {};
        double value = 0.0;

        // get_info takes an index but get_value takes the parameter's id, so the id has to come
        // from info.
        if (! i.params->get_info (i.plugin, p, &info) || ! i.params->get_value (i.plugin, info.id, &value))
            std::abort();
        // Written as a negated range test so that NaN, which fails both comparisons, aborts too.
        if (! (value >= info.min_value && value <= info.max_value))
            std::abort();
    }

    float left[blockSize] {}, right[blockSize] {}, outLeft[blockSize], outRight[blockSize];
    std::fill (left, left + 8, 0.9f);
    std::fill (right, right + 8, -0.9f);
    float* ins[] { left, right };
    float* outs[] { outLeft, outRight };
    // Only the 32-bit channel pointers are set, and input and output are separate buffers, so the
    // block is not processed in place.
    clap_audio_buffer_t in { ins, nullptr, 2, 0, 0 }, out { outs, nullptr, 2, 0, 0 };
    const clap_process_t process { 0, blockSize, nullptr, &in, &out, 1, 1, &inputEvents, &outputEvents };
    i.plugin->process (i.plugin, &process);

    for (uint32_t n = 0; n < blockSize; ++n)
        if (! std::isfinite (outLeft[n]) || ! std::isfinite (outRight[n]))
            std::abort();

    return 0;
}
