/*
 * Hosts one CLAP plug-in from a shared library on Linux-style dynamic loading. The load function
 * opens the library, starts the entry, picks a descriptor, creates the instance and reads its
 * parameters and first audio ports. Library holds the raw handles and undoes them in its
 * destructor, so a load that fails halfway needs no code of its own to back out. Parameter changes
 * wait in an event list until the next block takes them, or are flushed at once while the plug-in
 * is inactive; events the plug-in sends pile up until the caller collects them. Blocks may run
 * only between activate and deactivate.
 */
#include "ClapPlugin.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>

namespace flintwick::claphost
{
namespace
{
/** One block's incoming events: parameter values at its first frame, in storage made once. */
struct EventList
{
    // Sized at load and not grown afterwards. Only the first count entries are live; those beyond
    // hold values from earlier blocks.
    std::vector<clap_event_param_value_t> events;
    size_t count = 0;
    // Passes this object's address to the plug-in as ctx, which size and get cast back.
    clap_input_events_t list { this, size, get };

    EventList() = default;
    // A copy's list would still carry the address of the object it was copied from, so copying is
    // ruled out.
    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    static uint32_t size (const clap_input_events_t* l) { return (uint32_t) static_cast<const EventList*> (l->ctx)->count; }

    static const clap_event_header_t* get (const clap_input_events_t* l, uint32_t index)
    {
        const auto* self = static_cast<const EventList*> (l->ctx);
        // Bounded by count rather than the vector's size, which would expose stale entries.
        return index < self->count ? &self->events[index].header : nullptr;
    }

    /** Adds a value for the parameter at a frame, or replaces the one it has: at most one per
        parameter. */
    void set (clap_id id, double value, uint32_t frame)
    {
        for (size_t i = 0; i < count; ++i)
        {
            // Setting parameter 7 to 0.2 and then to 0.8 before a block leaves one event with 0.8
            // and count at 1.
            if (events[i].param_id == id)
            {
                events[i].value = value;
                events[i].header.time = frame;
                return;
            }
        }

        // Not reached through setParameter: it passes only ids from the parameter list, and there
        // is one slot for each entry of that list.
        if (count == events.size())
            return;

        auto& e = events[count++];
        // The slot may hold an event of an earlier block, so it is cleared before it is filled.
        e = {};
        e.header = { sizeof (clap_event_param_value_t), frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        // In CLAP, -1 is the wildcard: the value applies to the whole parameter, not to one note,
        // port, channel or key.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
    }
};

// Answers true, so the plug-in takes the event as delivered although it is dropped. Used for
// flushes, whose output events nobody collects.
bool ignoreEvent (const clap_output_events_t*, const clap_event_header_t*) { return true; }
const clap_output_events_t ignoredEvents { nullptr, ignoreEvent };

/** The parameter events a plug-in sends out during a block, kept in storage made once. */
struct OutputEvents
{
    // The count runs on across blocks and is reset only by takeParameterEvents, so these 1024
    // slots are shared by all blocks between two collections.
    std::vector<ParameterEvent> events = std::vector<ParameterEvent> (1024);
    size_t count = 0;
    clap_output_events_t list { this, push };

    // Converts the three parameter event types to ParameterEvent. Other core events are accepted
    // and dropped; false tells the plug-in that the event was not taken, because its space is
    // foreign or the storage is full.
    static bool push (const clap_output_events_t* l, const clap_event_header_t* e)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);

        if (e->space_id != CLAP_CORE_EVENT_SPACE_ID || self.count == self.events.size())
            return false;

        switch (e->type)
        {
            case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            case CLAP_EVENT_PARAM_GESTURE_END:
            {
                // The header is the first member of each CLAP event struct, so once the type is
                // known its pointer can be cast to the full event.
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
                return true;
        }
    }
};

void ignoreRequest (const clap_host_t*) {}
} // namespace

struct ClapPlugin::Library
{
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    // Set only when the entry's init succeeded, since deinit must answer a successful init.
    bool entryReady = false;
    // The plug-in keeps this struct's address and gets back to the Library through host_data, so a
    // Library must stay where it was made; ClapPlugin holds it by unique_ptr.
    clap_host_t host { CLAP_VERSION_INIT, this, "flintwick", "Quend", "", "1", hostExtension, ignoreRequest, ignoreRequest, ignoreRequest };
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    bool editorOpen = false;
    std::vector<clap_id> timers;
    // Counts up without reusing the ids of unregistered timers.
    clap_id nextTimer = 1;
    OutputEvents sent;
    EventList pending;
    std::vector<float*> inputs, outputs;
    clap_audio_buffer_t inputBuffer {}, outputBuffer {};
    // Frames run since load. Deactivating does not set it back.
    int64_t steadyTime = 0;

    // What the host offers a plug-in: embedding its editor (resizing, showing and hiding it is
    // left to the plug-in) and timers on the main thread.
    static const void* hostExtension (const clap_host_t*, const char* id)
    {
        // Static, because the plug-in may hold on to the returned pointer for as long as it lives.
        static const clap_host_gui_t gui { [] (const clap_host_t*) {}, [] (const clap_host_t*, uint32_t, uint32_t) { return false; },
                                           [] (const clap_host_t*) { return false; }, [] (const clap_host_t*) { return false; },
                                           [] (const clap_host_t*, bool) {} };
        static const clap_host_timer_support_t timerSupport { registerTimer, unregisterTimer };

        if (std::strcmp (id, CLAP_EXT_GUI) == 0)
            return &gui;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &timerSupport;
        return nullptr;
    }

    // The period is not kept: each call of runTimers fires every registered timer once, so the
    // caller sets the pace.
    static bool registerTimer (const clap_host_t* h, uint32_t, clap_id* id)
    {
        auto& self = *static_cast<Library*> (h->host_data);
        *id = self.nextTimer++;
        self.timers.push_back (*id);
        return true;
    }

    static bool unregisterTimer (const clap_host_t* h, clap_id id)
    {
        auto& timers = static_cast<Library*> (h->host_data)->timers;
        const auto found = std::find (timers.begin(), timers.end(), id);
        // The comma expression erases the timer and yields true; an unknown id yields false and
        // changes nothing.
        return found != timers.end() && (timers.erase (found), true);
    }

    // Undoes loading in reverse: editor, instance, entry, library. The library must go last, as
    // the calls before it run code inside it. Each step is tested on its own, because load may
    // have stopped at any point.
    ~Library()
    {
        if (editorOpen)
            gui->destroy (plugin);
        if (plugin != nullptr)
            plugin->destroy (plugin);
        if (entryReady)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }
};

ClapPlugin::ClapPlugin() : library (std::make_unique<Library>()) {}

// The plug-in must be inactive before it is destroyed, and this body runs before the library
// member's destructor does that.
ClapPlugin::~ClapPlugin() { deactivate(); }

// Returns null with error set when a step fails; p then goes out of scope and its Library releases
// whatever had been reached. The plug-in comes back inactive, with the rate and block size stored
// for activate.
std::unique_ptr<ClapPlugin> ClapPlugin::load (const std::string& file, const std::string& wantedId, double sampleRate, int maxBlock,
                                              std::string& error)
{
    std::unique_ptr<ClapPlugin> p (new ClapPlugin());
    auto& L = *p->library;
    p->rate = sampleRate;
    p->largestBlock = maxBlock;

    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    if ((L.handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL)) == nullptr)
        return error = "cannot load " + file + ": " + dlerror(), nullptr;

    L.entry = static_cast<const clap_plugin_entry_t*> (dlsym (L.handle, "clap_entry"));

    if (L.entry == nullptr || ! clap_version_is_compatible (L.entry->clap_version))
        return error = file + " has no clap_entry of a CLAP version this host reads", nullptr;

    if (! (L.entryReady = L.entry->init (file.c_str())))
        return error = file + ": its entry's init failed", nullptr;

    const auto* factory = static_cast<const clap_plugin_factory_t*> (L.entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* descriptor = nullptr;

    // Stops at the first match; an empty wantedId takes the first descriptor the factory gives.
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
    // CLAP ends the feature array with a null pointer.
    for (auto** f = descriptor->features; f != nullptr && *f != nullptr; ++f)
        p->features.push_back (*f);

    L.plugin = factory->create_plugin (factory, &L.host, descriptor->id);

    // The instance is stored before init runs, so that one whose init fails is still destroyed.
    if (L.plugin == nullptr || ! L.plugin->init (L.plugin))
        return error = "the plug-in " + p->id + " did not start", nullptr;

    // CLAP allows extensions to be queried only once init has succeeded. Each pointer may be null,
    // and the methods that use one test it.
    L.params = static_cast<const clap_plugin_params_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_PARAMS));
    L.state = static_cast<const clap_plugin_state_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_STATE));
    L.gui = static_cast<const clap_plugin_gui_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_GUI));
    L.timerSupport = static_cast<const clap_plugin_timer_support_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_TIMER_SUPPORT));

    for (uint32_t i = 0; L.params != nullptr && i < L.params->count (L.plugin); ++i)
    {
        clap_param_info_t info {};
        // A parameter without info is skipped, so positions in parameterList can differ from the
        // plug-in's indices; later calls go by id.
        if (L.params->get_info (L.plugin, i, &info))
            p->parameterList.push_back ({ info.id, info.name, info.module, info.min_value, info.max_value, info.default_value,
                                          (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, (info.flags & CLAP_PARAM_IS_BYPASS) != 0 });
    }

    if (const auto* ports = static_cast<const clap_plugin_audio_ports_t*> (L.plugin->get_extension (L.plugin, CLAP_EXT_AUDIO_PORTS)))
    {
        clap_audio_port_info_t info {};
        // Only the first port of each direction is used. Without one, the channel count stays as
        // it was.
        if (ports->count (L.plugin, true) > 0 && ports->get (L.plugin, 0, true, &info))
            p->inputChannels = (int) info.channel_count;
        if (ports->count (L.plugin, false) > 0 && ports->get (L.plugin, 0, false, &info))
            p->outputChannels = (int) info.channel_count;
    }

    // Room for one change of every parameter per block, and the pointers of every channel.
    L.pending.events.resize (p->parameterList.size());
    L.inputs.resize ((size_t) p->inputChannels);
    L.outputs.resize ((size_t) p->outputChannels);
    // The buffers keep the addresses of the pointer arrays, so inputs and outputs must not be
    // resized after this.
    L.inputBuffer = { L.inputs.data(), nullptr, (uint32_t) p->inputChannels, 0, 0 };
    L.outputBuffer = { L.outputs.data(), nullptr, (uint32_t) p->outputChannels, 0, 0 };
    return p;
}

// The first parameter whose name or module matches is taken. While active, the change waits for
// the next run; while inactive no block would deliver it, so it is flushed now, along with
// anything still pending.
bool ClapPlugin::setParameter (const std::string& parameterName, double value, uint32_t frame)
{
    const auto found = std::find_if (parameterList.begin(), parameterList.end(),
                                     [&] (const auto& p) { return p.name == parameterName || p.module == parameterName; });

    if (found == parameterList.end())
        return false;

    auto& L = *library;
    L.pending.set (found->id, value, frame);

    if (! active && L.params != nullptr)
    {
        L.params->flush (L.plugin, &L.pending.list, &ignoredEvents);
        L.pending.count = 0;
    }

    return true;
}

double ClapPlugin::parameterValue (const std::string& parameterName) const
{
    const auto found = std::find_if (parameterList.begin(), parameterList.end(),
                                     [&] (const auto& p) { return p.name == parameterName || p.module == parameterName; });
    auto value = std::numeric_limits<double>::quiet_NaN();

    // A failed get_value may have written to value, so NaN is set again; NaN also answers an
    // unknown name.
    if (found != parameterList.end() && library->params != nullptr && ! library->params->get_value (library->plugin, found->id, &value))
        value = std::numeric_limits<double>::quiet_NaN();

    return value;
}

bool ClapPlugin::activate()
{
    auto& L = *library;

    // If processing does not start, the activation is undone and the comma expression yields
    // false, so active is true only when both steps succeeded.
    if (! active)
        active = L.plugin->activate (L.plugin, rate, 1, (uint32_t) largestBlock)
                 && (L.plugin->start_processing (L.plugin) || (L.plugin->deactivate (L.plugin), false));

    return active;
}

// CLAP fixes the rate and largest block for as long as a plug-in is active, so changing them takes
// a full deactivation first. On failure the plug-in stays inactive with the new values stored.
bool ClapPlugin::activate (double sampleRate, int maxBlock)
{
    deactivate();
    rate = sampleRate;
    largestBlock = maxBlock;
    return activate();
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;

    auto& L = *library;
    L.plugin->stop_processing (L.plugin);
    L.plugin->deactivate (L.plugin);
    active = false;
}

// Needs an active plug-in, at most largestBlock frames, and a pointer for each channel of the
// first ports. Only pointers are stored, no samples copied.
void ClapPlugin::run (const float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    auto& L = *library;

    // The plug-in only reads its inputs; CLAP's buffers have one pointer type for both ways.
    for (size_t c = 0; c < L.inputs.size(); ++c)
        L.inputs[c] = const_cast<float*> (inputs[c]);
    for (size_t c = 0; c < L.outputs.size(); ++c)
        L.outputs[c] = outputs[c];

    // A null transport tells the plug-in that the host runs freely, without tempo or song
    // position.
    const clap_process_t process { L.steadyTime,    (uint32_t) numFrames, nullptr, &L.inputBuffer, &L.outputBuffer, 1, 1,
                                   &L.pending.list, &L.sent.list };
    L.plugin->process (L.plugin, &process);
    // Cleared after the block, so that each change is delivered once.
    L.pending.count = 0;
    L.steadyTime += numFrames;
}

bool ClapPlugin::openEditor (unsigned long parentWindow, uint32_t& width, uint32_t& height)
{
    auto& L = *library;

    // create comes last in the chain, so a refusal here leaves nothing to undo. The false
    // arguments ask for an embedded window rather than a floating one.
    if (L.gui == nullptr || L.editorOpen || ! L.gui->is_api_supported (L.plugin, CLAP_WINDOW_API_X11, false)
        || ! L.gui->create (L.plugin, CLAP_WINDOW_API_X11, false))
        return false;

    // Set before the remaining steps, so that closeEditor does its work if one of them fails.
    L.editorOpen = true;
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parentWindow;

    if (L.gui->get_size (L.plugin, &width, &height) && L.gui->set_parent (L.plugin, &window) && L.gui->show (L.plugin))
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

// Returns how many timers were fired, which is the number registered on entry.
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

// Copies out the used slots and resets the count, keeping the storage: after three events the
// caller gets three, and all 1024 slots are free again.
std::vector<ParameterEvent> ClapPlugin::takeParameterEvents()
{
    auto& sent = library->sent;
    std::vector<ParameterEvent> events (sent.events.begin(), sent.events.begin() + (std::ptrdiff_t) sent.count);
    sent.count = 0;
    return events;
}

bool ClapPlugin::saveState (std::vector<uint8_t>& state) const
{
    // Has no captures, so it converts to the C function pointer CLAP expects; the target vector
    // travels through ctx. Each call appends, so a plug-in may write its state in pieces.
    const auto write = [] (const clap_ostream_t* stream, const void* buffer, uint64_t size) -> int64_t
    {
        auto& into = *static_cast<std::vector<uint8_t>*> (stream->ctx);
        into.insert (into.end(), static_cast<const uint8_t*> (buffer), static_cast<const uint8_t*> (buffer) + size);
        return (int64_t) size;
    };

    state.clear();
    const clap_ostream_t stream { &state, write };
    // False when the plug-in has no state extension or its save fails; in the second case state
    // may hold part of the data.
    return library->state != nullptr && library->state->save (library->plugin, &stream);
}

bool ClapPlugin::loadState (const std::vector<uint8_t>& state)
{
    struct Reading
    {
        const std::vector<uint8_t>& bytes;
        size_t at;
    } reading { state, 0 };

    const auto read = [] (const clap_istream_t* stream, void* buffer, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reading*> (stream->ctx);
        // Caps a read at the bytes left: with 10 bytes and reads of 8, the calls return 8, 2 and
        // then 0, which CLAP defines as the end of the stream.
        const auto n = std::min<uint64_t> (size, r.bytes.size() - r.at);
        std::memcpy (buffer, r.bytes.data() + r.at, (size_t) n);
        r.at += (size_t) n;
        return (int64_t) n;
    };

    const clap_istream_t stream { &reading, read };
    return library->state != nullptr && library->state->load (library->plugin, &stream);
}
} // namespace flintwick::claphost
