/*
 * Runs one CLAP plug-in in this process: loading finds the plug-in in its file, starts it and
 * reads its parameters and channel counts, after which it can be activated and run block by block.
 * Values set by the host wait in a pending list that the next block or flush hands over, and
 * parameter events from the plug-in pile up in a second list until taken. Neither list is locked,
 * so the calls using them must not overlap; requests that may come from other threads go through
 * atomics instead. Loading leaves the plug-in inactive, and run does nothing until activate
 * succeeds. Teardown goes strictly inwards to outwards: stop processing, deactivate, destroy the
 * editor, destroy the plug-in, release the file.
 */
#include "ClapPlugin.h"
#include "SharedLibrary.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace flintwick::claphost
{
namespace
{
/** One loaded .clap file: its library and its entry, initialised once for every instance made
    from it and deinitialised after the last one is gone. */
struct Module
{
    std::string path;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    // Holders of the file: acquireModule starts it at 1 and adds one per further holder, and
    // releaseModule ends the module when it drops to 0. Two instances of one file give 2, so the
    // first release only lowers it to 1.
    int users = 0;
};

/** The files loaded, by their real path, so that two spellings of one file share it. */
std::mutex modulesLock;
// Instances keep plain pointers to the values in here, which works because a std::map never moves
// an element when others are added or erased.
std::map<std::string, Module> modules;

/** The file's module, loaded and its entry initialised if no instance holds it yet; null with
    a one-line reason in error when the file does not load. Every module acquired is released
    once. */
Module* acquireModule (const std::string& file, std::string& error)
{
    // Held through the whole load and init, so two threads asking for the same file cannot both
    // miss it in the map and initialise its entry twice.
    const std::lock_guard<std::mutex> locked (modulesLock);
    const auto path = shared::canonicalPath (file);

    if (const auto found = modules.find (path); found != modules.end())
    {
        ++found->second.users;
        return &found->second;
    }

    // A local record until init succeeds: a file that fails never enters the map, so a later
    // attempt starts afresh.
    Module m { path };

    if (std::string reason; (m.handle = shared::open (path, reason)) == nullptr)
        return error = "cannot load " + file + ": " + reason, nullptr;

    m.entry = static_cast<const clap_plugin_entry_t*> (shared::symbol (m.handle, "clap_entry"));

    if (m.entry == nullptr || ! clap_version_is_compatible (m.entry->clap_version))
        error = file + " has no clap_entry of a CLAP version this host reads";
    else if (! m.entry->init (path.c_str()))
        error = file + ": its entry's init failed";
    else
        return &modules.emplace (path, Module { path, m.handle, m.entry, 1 }).first->second;

    // Both failures end here. The entry's deinit is not called, since its init either never ran or
    // did not succeed; only the library has to be closed.
    shared::close (m.handle);
    return nullptr;
}

// Takes null too, so a Library whose load failed at the first step can be destroyed the same way
// as a complete one. After the last release the pointer is dangling.
void releaseModule (Module* module)
{
    const std::lock_guard<std::mutex> locked (modulesLock);

    if (module == nullptr || --module->users > 0)
        return;

    // The order matters: deinit is code inside the library, so it has to run before the library is
    // closed, and the map's record goes last because module points into it.
    module->entry->deinit();
    shared::close (module->handle);
    modules.erase (module->path);
}

const clap_plugin_factory_t* factoryOf (const Module& module)
{
    return static_cast<const clap_plugin_factory_t*> (module.entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

/** One block's incoming events, in storage made once: the values the host set (at most one per
    parameter) and raw ones, in the order they were put in. */
struct EventList
{
    // Its size is the capacity and count is the part in use. Emptying the list means setting count
    // to 0, which keeps the storage and allocates nothing on the audio thread.
    std::vector<clap_event_param_value_t> events;
    std::vector<char> raw; // for each event: put in as given, never merged with a value set
    size_t count = 0;
    // Carries this list's own address as its context, which is why copying is deleted: a copy's
    // callbacks would still read the list it was copied from.
    clap_input_events_t list { this, size, get };

    EventList() = default;
    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    void reserve (size_t capacity)
    {
        events.resize (capacity);
        raw.resize (capacity);
    }

    static uint32_t size (const clap_input_events_t* l) { return (uint32_t) static_cast<const EventList*> (l->ctx)->count; }

    static const clap_event_header_t* get (const clap_input_events_t* l, uint32_t index)
    {
        const auto* self = static_cast<const EventList*> (l->ctx);
        return index < self->count ? &self->events[index].header : nullptr;
    }

    /** Adds a value for the parameter at a frame, or replaces the one it has: at most one per
        parameter. */
    void set (clap_id id, double value, uint32_t frame)
    {
        // A linear search over the waiting events. Setting a parameter to 0.2 and then to 0.7
        // before the next block leaves one event of 0.7, at the frame given last and in the place
        // the first one took.
        for (size_t i = 0; i < count; ++i)
        {
            if (raw[i] == 0 && events[i].param_id == id)
            {
                events[i].value = value;
                events[i].header.time = frame;
                return;
            }
        }

        add ({ CLAP_CORE_EVENT_SPACE_ID, id, value, frame }, false);
    }

    // Appends an event and returns false when the storage is full, rather than growing it, because
    // the plug-in may hold pointers into events and the audio thread must not allocate.
    bool add (const RawParameterValue& v, bool isRaw)
    {
        if (count == events.size())
            return false;

        raw[count] = isRaw ? 1 : 0;
        auto& e = events[count++];
        // The slot may hold an event of an earlier block, so it is cleared first; this also leaves
        // the cookie null, which CLAP allows.
        e = {};
        e.header = { sizeof (clap_event_param_value_t), v.frame, v.spaceId, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = v.id;
        // In CLAP, -1 is the wildcard: the value applies to the parameter as a whole, not to one
        // note, port, channel or key.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = v.value;
        return true;
    }
};

/** The parameter events a plug-in sends out during a block or a flush, kept in storage made
    once. */
struct OutputEvents
{
    std::vector<ParameterEvent> events = std::vector<ParameterEvent> (1024);
    // Grows over several blocks and flushes until takeParameterEvents sets it back to 0; once 1024
    // events wait, push refuses more.
    size_t count = 0;
    clap_output_events_t list { this, push };

    static bool push (const clap_output_events_t* l, const clap_event_header_t* e)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);

        // False tells the plug-in that the event was not taken, either for lack of room or because
        // its type number belongs to another event space and would be misread below.
        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || self.count == self.events.size())
            return false;

        switch (e->type)
        {
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            case CLAP_EVENT_PARAM_GESTURE_END:
            {
                const auto* g = reinterpret_cast<const clap_event_param_gesture_t*> (e);
                const auto kind =
                    e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? ParameterEvent::Kind::gestureBegin : ParameterEvent::Kind::gestureEnd;
                self.events[self.count++] = { kind, g->param_id, 0.0 };
                return true;
            }
            case CLAP_EVENT_PARAM_VALUE:
            {
                const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
                self.events[self.count++] = { ParameterEvent::Kind::value, v->param_id, v->value };
                return true;
            }
            default:
                // Other core events, such as notes, are accepted and dropped, so that the plug-in
                // does not take them for a failed push.
                return true;
        }
    }
};

// Stands in for the host's restart and process requests, which are not acted on here.
void ignoreRequest (const clap_host_t*) {}

/** A state moving through a host's stream of a given shape: saved into one vector, or loaded
    from one. */
struct Transfer
{
    // A reference, so the StateStream has to outlive the transfer; both users keep the transfer on
    // the stack for one call.
    const StateStream& shape;
    std::vector<uint8_t>* saved = nullptr;
    const std::vector<uint8_t>* loaded = nullptr;
    // Bytes moved so far, counted over all calls, which is what failAt is compared with.
    size_t at = 0;

    /** How many bytes the next call moves (of at most wanted); negative or zero when it fails. */
    int64_t next (uint64_t wanted, size_t available) const
    {
        if (at >= shape.failAt)
            return shape.failure;

        // The smallest limit wins. With chunk 4, failAt 10 and 8 bytes already moved, a call
        // wanting 16 moves 2; the call after it finds at equal to failAt and returns failure.
        const auto n = std::min<uint64_t> ({ wanted, (uint64_t) shape.chunk, (uint64_t) (shape.failAt - at), (uint64_t) available });
        return (int64_t) std::min<uint64_t> (n, (uint64_t) INT64_MAX);
    }

    static int64_t write (const clap_ostream_t* stream, const void* buffer, uint64_t size)
    {
        auto& t = *static_cast<Transfer*> (stream->ctx);
        // The vector grows as needed, so the space available sets no limit when saving.
        const auto n = t.next (size, std::numeric_limits<size_t>::max());

        if (n > 0)
            t.saved->insert (t.saved->end(), static_cast<const uint8_t*> (buffer), static_cast<const uint8_t*> (buffer) + n);

        // A failure is negative or zero and must not move the position back; cast to size_t
        // unclamped, a negative one would wrap.
        t.at += (size_t) std::max<int64_t> (n, 0);
        return n;
    }

    static int64_t read (const clap_istream_t* stream, void* buffer, uint64_t size)
    {
        auto& t = *static_cast<Transfer*> (stream->ctx);
        const auto& bytes = *t.loaded;
        // Once all bytes are read this passes 0 as available, and next returns 0, which a CLAP
        // stream reads as its end. Taking the minimum first keeps the unsigned subtraction from
        // wrapping.
        const auto n = t.next (size, bytes.size() - std::min (t.at, bytes.size()));

        if (n > 0)
            std::memcpy (buffer, bytes.data() + t.at, (size_t) n);

        t.at += (size_t) std::max<int64_t> (n, 0);
        return n;
    }
};
} // namespace

// Everything that faces the CLAP interface. The plug-in is given the address of host, and host,
// pending and sent each hold a pointer back into this object, so it has to stay where it was made.
struct ClapPlugin::Library
{
    Module* module = nullptr;
    clap_host_t host {
        CLAP_VERSION_INIT, this, "flintwick", "Quend", "", "1", hostExtension, ignoreRequest, ignoreRequest, requestCallback
    };
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    // True from the moment the editor is created, even before it is shown, since from then on it
    // has to be destroyed.
    bool editorOpen = false;
    std::vector<clap_id> timers;
    // Counts up and is never set back, so an id that was unregistered does not come back for a
    // different timer.
    clap_id nextTimer = 1;
    OutputEvents sent;
    EventList pending;
    // One pointer per channel, sized once in load. The two audio buffers point at these arrays, so
    // resizing them later would leave the buffers dangling.
    std::vector<float*> inputs, outputs;
    clap_audio_buffer_t inputBuffer {}, outputBuffer {};
    // Frames processed since loading. Neither reset nor a new activation sets it back, so the
    // plug-in sees a time that only moves forward.
    int64_t steadyTime = 0;

    // What the plug-in asked of the host, from whichever thread it asked.
    std::atomic<int> flushRequests { 0 }, rescans { 0 }, clears { 0 };
    std::atomic<uint32_t> rescanFlags { 0 };
    std::atomic<bool> callbackRequested { false };

    // What the host offers a plug-in: embedding its editor (resizing, showing and hiding it is
    // left to the plug-in), timers on the main thread, and its parameters' requests, recorded.
    static const void* hostExtension (const clap_host_t*, const char* id)
    {
        // These tables are shared by all instances; their functions find the right one through the
        // host pointer they are called with.
        static const clap_host_gui_t gui { [] (const clap_host_t*) {}, [] (const clap_host_t*, uint32_t, uint32_t) { return false; },
                                           [] (const clap_host_t*) { return false; }, [] (const clap_host_t*) { return false; },
                                           [] (const clap_host_t*, bool) {} };
        static const clap_host_timer_support_t timerSupport { registerTimer, unregisterTimer };
        static const clap_host_params_t params { rescan, clear, requestFlush };

        if (std::strcmp (id, CLAP_EXT_GUI) == 0)
            return &gui;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timerSupport;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;
        return nullptr;
    }

    static Library& of (const clap_host_t* h) { return *static_cast<Library*> (h->host_data); }

    // The period asked for is ignored: a timer is due whenever the caller runs runTimers.
    static bool registerTimer (const clap_host_t* h, uint32_t, clap_id* id)
    {
        auto& self = of (h);
        *id = self.nextTimer++;
        self.timers.push_back (*id);
        return true;
    }

    static bool unregisterTimer (const clap_host_t* h, clap_id id)
    {
        auto& timers = of (h).timers;
        const auto found = std::find (timers.begin(), timers.end(), id);
        // False for an id that is not registered; otherwise the comma expression erases it and
        // yields true.
        return found != timers.end() && (timers.erase (found), true);
    }

    static void rescan (const clap_host_t* h, clap_param_rescan_flags flags)
    {
        of (h).rescans++;
        // Flags gather by OR: two rescans with flags 1 and 4 leave 5 here and a count of 2.
        of (h).rescanFlags |= flags;
    }

    static void clear (const clap_host_t* h, clap_id, clap_param_clear_flags) { of (h).clears++; }
    static void requestFlush (const clap_host_t* h) { of (h).flushRequests++; }
    static void requestCallback (const clap_host_t* h) { of (h).callbackRequested = true; }

    ~Library()
    {
        // The editor goes before its plug-in and the plug-in before its module, because each
        // destroy call runs code that the next step takes away.
        if (editorOpen)
            gui->destroy (plugin);
        if (plugin != nullptr)
            plugin->destroy (plugin);
        releaseModule (module);
    }
};

ClapPlugin::ClapPlugin() : library (std::make_unique<Library>()) {}

// Deactivates first, as CLAP requires before destroy; the library member is destroyed after this
// body and does the rest.
ClapPlugin::~ClapPlugin() { deactivate(); }

// Any early return destroys p, whose Library undoes just the steps that were reached, so the
// failure paths need no cleanup of their own.
std::unique_ptr<ClapPlugin> ClapPlugin::load (const std::string& file, const std::string& wantedId, double sampleRate, int maxBlock,
                                              std::string& error)
{
    std::unique_ptr<ClapPlugin> p (new ClapPlugin());
    auto& L = *p->library;
    p->rate = sampleRate;
    p->largestBlock = maxBlock;

    if ((L.module = acquireModule (file, error)) == nullptr)
        return nullptr;

    const auto* factory = factoryOf (*L.module);
    const clap_plugin_descriptor_t* descriptor = nullptr;

    // Stops at the first match; an empty wantedId takes the first plug-in that has a descriptor.
    for (uint32_t i = 0; factory != nullptr && descriptor == nullptr && i < factory->get_plugin_count (factory); ++i)
        if (const auto* d = factory->get_plugin_descriptor (factory, i); d != nullptr && (wantedId.empty() || wantedId == d->id))
            descriptor = d;

    if (descriptor == nullptr)
        return error = file + " offers no plug-in " + (wantedId.empty() ? std::string ("at all") : "with id " + wantedId), nullptr;

    const auto text = [] (const char* s) { return std::string (s != nullptr ? s : ""); };
    p->id = text (descriptor->id);
    p->name = text (descriptor->name);
    p->vendor = text (descriptor->vendor);
    p->version = text (descriptor->version);
    for (auto** f = descriptor->features; f != nullptr && *f != nullptr; ++f)
        p->features.push_back (*f);

    // The plug-in keeps the host pointer for its whole life and may call back during create or
    // init, so host has to be complete by now.
    L.plugin = factory->create_plugin (factory, &L.host, descriptor->id);

    if (L.plugin == nullptr || ! L.plugin->init (L.plugin))
        return error = "the plug-in " + p->id + " did not start", nullptr;

    // Extensions are asked for only after init, as CLAP demands. Each may be null, so every use
    // checks for it.
    L.params = static_cast<const clap_plugin_params_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_PARAMS));
    L.state = static_cast<const clap_plugin_state_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_STATE));
    L.gui = static_cast<const clap_plugin_gui_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_GUI));
    L.timerSupport = static_cast<const clap_plugin_timer_support_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_TIMER_SUPPORT));

    for (uint32_t i = 0; L.params != nullptr && i < L.params->count (L.plugin); ++i)
    {
        clap_param_info_t info {};
        if (L.params->get_info (L.plugin, i, &info))
            p->parameterList.push_back ({ info.id, info.name, info.module, info.min_value, info.max_value, info.default_value,
                                          (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, (info.flags & CLAP_PARAM_IS_BYPASS) != 0 });
    }

    // Only the first port of each direction is used; without one, the channel count keeps its
    // initial value.
    if (const auto* ports = static_cast<const clap_plugin_audio_ports_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_AUDIO_PORTS)))
    {
        clap_audio_port_info_t info {};
        if (ports->count (L.plugin, true) > 0 && ports->get (L.plugin, 0, true, &info))
            p->inputChannels = (int) info.channel_count;
        if (ports->count (L.plugin, false) > 0 && ports->get (L.plugin, 0, false, &info))
            p->outputChannels = (int) info.channel_count;
    }

    // Room for one change of every parameter per block and 16 raw values, and the pointers of
    // every channel.
    L.pending.reserve (p->parameterList.size() + 16);
    L.inputs.resize ((size_t) p->inputChannels);
    L.outputs.resize ((size_t) p->outputChannels);
    // Sizes come first, then the addresses: run only fills in the pointers of each block. The null
    // second field means there are no 64-bit samples.
    L.inputBuffer = { L.inputs.data(), nullptr, (uint32_t) p->inputChannels, 0, 0 };
    L.outputBuffer = { L.outputs.data(), nullptr, (uint32_t) p->outputChannels, 0, 0 };
    return p;
}

// Gives no value when the file does not load or has no factory, false when the factory refuses the
// id, and true when it made a plug-in, whatever that plug-in's init returned.
std::optional<bool> ClapPlugin::factoryCreates (const std::string& file, const std::string& id, std::string& error)
{
    auto* module = acquireModule (file, error);

    if (module == nullptr)
        return std::nullopt;

    static const clap_host_t host { CLAP_VERSION_INIT,
                                    nullptr,
                                    "flintwick",
                                    "Quend",
                                    "",
                                    "1",
                                    [] (const clap_host_t*, const char*) { return static_cast<const void*> (nullptr); },
                                    ignoreRequest,
                                    ignoreRequest,
                                    ignoreRequest };
    const auto* factory = factoryOf (*module);
    const auto* plugin = factory != nullptr ? factory->create_plugin (factory, &host, id.c_str()) : nullptr;

    // Started as a host starts what it is given, and stopped at once.
    if (plugin != nullptr)
    {
        plugin->init (plugin);
        plugin->destroy (plugin);
    }

    // Released only after the plug-in is destroyed. From here on factory and plugin are compared
    // with null and no longer followed.
    releaseModule (module);

    if (factory == nullptr)
        return error = file + " has no plug-in factory", std::nullopt;

    return plugin != nullptr;
}

// Matches the name or the module path, and the first match in the plug-in's own order wins. False
// means no such parameter.
bool ClapPlugin::setParameter (const std::string& parameterName, double value, uint32_t frame)
{
    const auto found = std::find_if (parameterList.begin(), parameterList.end(),
                                     [&] (const auto& p) { return p.name == parameterName || p.module == parameterName; });

    if (found == parameterList.end())
        return false;

    library->pending.set (found->id, value, frame);

    // An inactive plug-in gets no blocks that would carry the event, so the value is delivered at
    // once. While active it waits for the next run.
    if (! active)
        flush();

    return true;
}

bool ClapPlugin::sendRawValue (const RawParameterValue& event) { return library->pending.add (event, true); }

// Hands over the pending values without audio. It uses the same two lists as run, so the two must
// not run at the same time.
void ClapPlugin::flush()
{
    auto& L = *library;

    if (L.params != nullptr)
        L.params->flush (L.plugin, &L.pending.list, &L.sent.list);

    L.pending.count = 0;
}

double ClapPlugin::parameterValue (const std::string& parameterName) const
{
    const auto found = std::find_if (parameterList.begin(), parameterList.end(),
                                     [&] (const auto& p) { return p.name == parameterName || p.module == parameterName; });
    auto value = std::numeric_limits<double>::quiet_NaN();

    // A failing get_value may have written to value already, so NaN is put back: the caller sees
    // NaN for an unknown parameter and for a failed query alike.
    if (found != parameterList.end() && library->params != nullptr && ! library->params->get_value (library->plugin, found->id, &value))
        value = std::numeric_limits<double>::quiet_NaN();

    return value;
}

bool ClapPlugin::valueToText (uint32_t parameterId, double value, std::string& text) const
{
    auto& L = *library;
    char buffer[256] {};

    if (L.params == nullptr || ! L.params->value_to_text (L.plugin, parameterId, value, buffer, sizeof (buffer)))
        return false;

    // Ends the text even if the plug-in filled all 256 bytes without a terminator.
    buffer[sizeof (buffer) - 1] = '\0';
    text = buffer;
    return true;
}

bool ClapPlugin::textToValue (uint32_t parameterId, const std::string& text, double& value) const
{
    auto& L = *library;
    return L.params != nullptr && L.params->text_to_value (L.plugin, parameterId, text.c_str(), &value);
}

// Reads and clears each counter in one atomic step, so a request arriving meanwhile is counted now
// or next time, never lost. The four are not one common snapshot.
ParameterRequests ClapPlugin::takeParameterRequests()
{
    auto& L = *library;
    return { L.flushRequests.exchange (0), L.rescans.exchange (0), L.rescanFlags.exchange (0), L.clears.exchange (0) };
}

bool ClapPlugin::activate()
{
    auto& L = *library;

    // Promises the plug-in blocks of 1 to largestBlock frames. If it is already active, nothing is
    // called and the earlier settings stay in force.
    if (! active)
        active = L.plugin->activate (L.plugin, rate, 1, (uint32_t) largestBlock);

    return active;
}

bool ClapPlugin::activate (double sampleRate, int maxBlock)
{
    // Rate and block size reach a plug-in only through its activation, so an active one has to be
    // taken down first.
    deactivate();
    rate = sampleRate;
    largestBlock = maxBlock;
    return activate();
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;

    // Processing stops once the audio thread has run its last block: here, before the
    // deactivation, as a host does when it takes the plug-in off its audio thread.
    auto& L = *library;
    if (processing)
        L.plugin->stop_processing (L.plugin);
    L.plugin->deactivate (L.plugin);
    processing = active = false;
}

// Needs one pointer for each of the plug-in's channels and at most largestBlock frames. When it
// returns early, the outputs are untouched and the pending events stay for a later block.
void ClapPlugin::run (const float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    auto& L = *library;

    // CLAP starts processing on the audio thread, before its first block; a plug-in that is
    // not active, or refuses to start, is not given the block.
    if (! active || (! processing && ! (processing = L.plugin->start_processing (L.plugin))))
        return;

    // The plug-in only reads its inputs; CLAP's buffers have one pointer type for both ways.
    for (size_t c = 0; c < L.inputs.size(); ++c)
        L.inputs[c] = const_cast<float*> (inputs[c]);
    for (size_t c = 0; c < L.outputs.size(); ++c)
        L.outputs[c] = outputs[c];

    // The null is the transport: the plug-in is told of no song position or tempo.
    const clap_process_t process { L.steadyTime,    (uint32_t) numFrames, nullptr, &L.inputBuffer, &L.outputBuffer, 1, 1,
                                   &L.pending.list, &L.sent.list };
    L.plugin->process (L.plugin, &process);
    // The plug-in has read the events, so they are dropped; otherwise the next block would deliver
    // them again.
    L.pending.count = 0;
    // Blocks of 512 frames start at 0, 512, 1024 and so on.
    L.steadyTime += numFrames;
}

// Clears only the plug-in's own state; pending events and the steady time stay. CLAP allows this
// call only while the plug-in is active, which is not checked here.
void ClapPlugin::reset() noexcept
{
    auto& L = *library;
    L.plugin->reset (L.plugin);
}

// A scale of zero or less leaves the plug-in's own scale. The false given to is_api_supported and
// create asks for an embedded editor, not a floating one.
bool ClapPlugin::openEditor (uintptr_t parentWindow, uint32_t& width, uint32_t& height, double scale)
{
    auto& L = *library;
#ifdef _WIN32
    const char* const api = CLAP_WINDOW_API_WIN32;
#else
    const char* const api = CLAP_WINDOW_API_X11;
#endif

    if (L.gui == nullptr || L.editorOpen || ! L.gui->is_api_supported (L.plugin, api, false) || ! L.gui->create (L.plugin, api, false))
        return false;

    // Set before the steps that can fail, since closeEditor does nothing without it and a
    // half-opened editor would not be destroyed.
    L.editorOpen = true;
    clap_window_t window {};
    window.api = api;
#ifdef _WIN32
    window.win32 = reinterpret_cast<clap_hwnd> (parentWindow);
#else
    window.x11 = parentWindow;
#endif

    // The scale is set before the size is read because it can change the size. The && chain stops
    // at the first refusal.
    if ((scale <= 0.0 || L.gui->set_scale (L.plugin, scale)) && L.gui->get_size (L.plugin, &width, &height)
        && L.gui->set_parent (L.plugin, &window) && L.gui->show (L.plugin))
        return true;

    closeEditor();
    return false;
}

void ClapPlugin::closeEditor()
{
    auto& L = *library;

    if (! L.editorOpen)
        return;

    L.gui->hide (L.plugin);
    L.gui->destroy (L.plugin);
    L.editorOpen = false;
}

// Fires every registered timer once and returns how many; the caller decides how often that
// happens.
int ClapPlugin::runTimers()
{
    auto& L = *library;

    if (L.timerSupport == nullptr)
        return 0;

    const auto due = L.timers; // a timer may register or unregister others as it runs

    for (const auto timer : due)
        L.timerSupport->on_timer (L.plugin, timer);

    return (int) due.size();
}

bool ClapPlugin::runMainThreadCallback()
{
    auto& L = *library;

    // The flag is cleared before the callback runs, so a request made inside it is kept for the
    // next call. Several requests made before this point lead to one callback.
    if (! L.callbackRequested.exchange (false))
        return false;

    L.plugin->on_main_thread (L.plugin);
    return true;
}

// Copies out what has gathered, in the order it was sent, and frees the room for more. The copy
// allocates, so this is no call for the audio thread.
std::vector<ParameterEvent> ClapPlugin::takeParameterEvents()
{
    auto& sent = library->sent;
    std::vector<ParameterEvent> events (sent.events.begin(), sent.events.begin() + (std::ptrdiff_t) sent.count);
    sent.count = 0;
    return events;
}

bool ClapPlugin::saveState (std::vector<uint8_t>& state, const StateStream& shape) const
{
    // Cleared first, so a plug-in without the state extension leaves an empty vector and false. A
    // save that fails midway leaves the bytes written until then.
    state.clear();
    Transfer transfer { shape, &state };
    const clap_ostream_t stream { &transfer, Transfer::write };
    return library->state != nullptr && library->state->save (library->plugin, &stream);
}

bool ClapPlugin::loadState (const std::vector<uint8_t>& state, const StateStream& shape)
{
    // The stream points at this local transfer, and the transfer at the caller's bytes, so both
    // are valid only during the load call.
    Transfer transfer { shape, nullptr, &state };
    const clap_istream_t stream { &transfer, Transfer::read };
    return library->state != nullptr && library->state->load (library->plugin, &stream);
}
} // namespace flintwick::claphost
