// A plain Win32 host for the VST3 editor under Wine, with DPF's VST3 headers (travesty): the
// module loaded as a host loads it, its component and edit controller made from the class table,
// initialised with a host application that makes messages, and connected; then, as
// WineEditorHost.cpp does for the CLAP editor, for each scale a window of its own with the view
// embedded in it ("HWND") after IPlugViewContentScaleSupport's factor, or without it at the
// system's scale, and
//  - the view's size once attached, and its window's, the look's size times the scale;
//  - the editor's window inside the host's client area, whole;
//  - a pause while check_wine_editor.sh takes its picture ("picture NAME SCALE WIDTH HEIGHT" on
//    the output, any line on the input to go on);
//  - Material's knob dragged up by 50 of the look's units with posted mouse messages: one edit
//    of Material's VST3 parameter ID (begin, rising values, end) through the component handler,
//    a fifth of its travel in all.
// Prints what it saw and "FAILED: ..." for each rule broken; the exit status is their count.
//   flintwick-wine-vst3-editor-host VST3_BINARY host|system
// "host": the scales 1, 1.5 and 2 given by the host; "system": none given, the system's.
#include "EditorLook.h"
#include "ParameterRanges.h"
#include "Vst3Identity.h"
#include "WineEditorSteps.h"

#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace look = flintwick::look;

namespace
{
// Counts broken rules, not cases: one case can add several. It becomes the exit status, so zero
// means that every check held.
int failures = 0;

// Records a failure and carries on, so the caller decides whether the case can continue. Where a
// function must stop, it pairs this call with its clean-up or its false result through the comma
// operator. checkEditorWindow also takes it as its failure callback.
void fail (const std::string& what)
{
    std::printf ("FAILED: %s\n", what.c_str());
    std::fflush (stdout);
    ++failures;
}

//==============================================================================
// The host's objects: each is a pointer to its table of functions, as VST3 objects are.

template <class Table>
struct Object
{
    // Has to be the first thing in memory, because the plug-in gets the object's address and reads
    // the table pointer there. A virtual function in a derived struct would put another pointer in
    // front of it. Object sets nothing itself, so each derived constructor has to fill this in.
    const Table* table;
};

// The refusal that ends the query functions below. It clears the caller's pointer, so a plug-in
// that tests the pointer rather than the result also sees that it got nothing.
v3_result V3_API noInterface (void*, const v3_tuid, void** object)
{
    *object = nullptr;
    return V3_NO_INTERFACE;
}
// For objects whose life is not governed by references: the three globals below and the attribute
// list inside a message. The count stays at 1 and nothing is deleted, however often the plug-in
// calls ref or unref.
uint32_t V3_API staticRef (void*) { return 1; }

/** The attributes of one message: what DPF's wrapper sends between its parts. */
struct AttributeList : Object<v3_attribute_list_cpp>
{
    // One map for each type, so a value is found again only through the getter that matches its
    // setter: an ID set as an integer is missing for getFloat. Setting an ID again replaces its
    // value.
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;

    static AttributeList& of (void* self) { return *static_cast<AttributeList*> (self); }

    static v3_result V3_API setInt (void* self, const char* id, int64_t value) { return of (self).ints[id] = value, V3_OK; }
    // A missing ID gives V3_FALSE and leaves the caller's value as it was; the other getters do
    // the same. find is used rather than operator[], which would add an entry just by asking.
    static v3_result V3_API getInt (void* self, const char* id, int64_t* value)
    {
        const auto found = of (self).ints.find (id);
        return found == of (self).ints.end() ? V3_FALSE : (*value = found->second, V3_OK);
    }
    static v3_result V3_API setFloat (void* self, const char* id, double value) { return of (self).floats[id] = value, V3_OK; }
    static v3_result V3_API getFloat (void* self, const char* id, double* value)
    {
        const auto found = of (self).floats.find (id);
        return found == of (self).floats.end() ? V3_FALSE : (*value = found->second, V3_OK);
    }
    static v3_result V3_API setString (void* self, const char* id, const int16_t* text)
    {
        std::vector<int16_t> copy;
        for (; *text != 0; ++text)
            copy.push_back (*text);
        // The terminator is stored with the text, so the stored size counts it: "gain" takes five
        // units.
        copy.push_back (0);
        return of (self).strings[id] = copy, V3_OK;
    }
    static v3_result V3_API getString (void* self, const char* id, int16_t* text, uint32_t size)
    {
        const auto found = of (self).strings.find (id);
        if (found == of (self).strings.end() || size == 0)
            return V3_FALSE;
        // size is in bytes and the text in 16-bit units. A buffer of 8 bytes holds 4 units, so of
        // the 5 stored for "gain" the first 4 are copied, and the last of those then becomes the
        // terminator: "gai".
        const auto count = std::min ((size_t) size / sizeof (int16_t), found->second.size());
        std::memcpy (text, found->second.data(), count * sizeof (int16_t));
        text[count - 1] = 0;
        return V3_OK;
    }
    static v3_result V3_API setBinary (void* self, const char* id, const void* data, uint32_t size)
    {
        const auto* bytes = static_cast<const uint8_t*> (data);
        return of (self).binaries[id] = std::vector<uint8_t> (bytes, bytes + size), V3_OK;
    }
    // Hands out a pointer into the map instead of a copy. It holds until the same ID is set again
    // or the message that owns this list is deleted.
    static v3_result V3_API getBinary (void* self, const char* id, const void** data, uint32_t* size)
    {
        const auto found = of (self).binaries.find (id);
        if (found == of (self).binaries.end())
            return V3_FALSE;
        *data = found->second.data();
        *size = (uint32_t) found->second.size();
        return V3_OK;
    }

    // The entries are called by position, so their order has to be that of the interface. With
    // noInterface as its query, the list answers to no interface at all, not even the base one; it
    // is reached through getAttributes.
    static constexpr v3_attribute_list_cpp functions { { noInterface, staticRef, staticRef },
                                                       { setInt, getInt, setFloat, getFloat, setString, getString, setBinary, getBinary } };
    AttributeList() { table = &functions; }
};

/** A message, made by the host application for the plug-in; it goes when its last reference does. */
struct Message : Object<v3_message_cpp>
{
    // Starts at 1 for the reference that createInstance hands to the plug-in, so a message that is
    // released once without being shared is deleted.
    std::atomic<int> references { 1 };
    std::string id;
    AttributeList attributes;

    static Message& of (void* self) { return *static_cast<Message*> (self); }

    static v3_result V3_API query (void* self, const v3_tuid iid, void** object)
    {
        if (v3_tuid_match (iid, v3_funknown_iid) || v3_tuid_match (iid, v3_message_iid))
        {
            // The pointer handed out is a new reference, which its receiver has to release with
            // unref.
            ++of (self).references;
            *object = self;
            return V3_OK;
        }
        return noInterface (self, iid, object);
    }
    static uint32_t V3_API ref (void* self) { return (uint32_t) ++of (self).references; }
    static uint32_t V3_API unref (void* self)
    {
        // The new count is kept in a local because the object may be gone by the return. Taking
        // the result of the atomic decrement also means that just one caller sees zero and
        // deletes.
        const auto left = --of (self).references;
        if (left == 0)
            delete &of (self);
        return (uint32_t) left;
    }
    static const char* V3_API getId (void* self) { return of (self).id.c_str(); }
    static void V3_API setId (void* self, const char* id) { of (self).id = id != nullptr ? id : ""; }
    // Lends the list without a reference of its own: it is a member of the message and goes with
    // it. The cast holds because the list begins with its table pointer.
    static v3_attribute_list** V3_API getAttributes (void* self) { return reinterpret_cast<v3_attribute_list**> (&of (self).attributes); }

    static constexpr v3_message_cpp functions { { query, ref, unref }, { getId, setId, getAttributes } };
    Message() { table = &functions; }
};

/** The host application: its name, and messages on request. */
struct HostApplication : Object<v3_host_application_cpp>
{
    // Returns the object itself without counting a reference, since the host application is a
    // global that outlives the plug-in. The handler and the frame below do likewise.
    static v3_result V3_API query (void* self, const v3_tuid iid, void** object)
    {
        if (v3_tuid_match (iid, v3_funknown_iid) || v3_tuid_match (iid, v3_host_application_iid))
            return *object = self, V3_OK;
        return noInterface (self, iid, object);
    }
    static v3_result V3_API getName (void*, v3_str_128 name)
    {
        const char text[] = "FLINTWICK editor check";
        // sizeof counts the terminating zero, so the loop copies it too: 22 characters and the
        // zero make 23 of the 128 units. Widening each char is enough for plain ASCII.
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = (int16_t) text[i];
        return V3_OK;
    }
    // Looks at the interface asked for and ignores the class ID. The message arrives with one
    // reference, which belongs to the caller.
    static v3_result V3_API createInstance (void*, v3_tuid, v3_tuid iid, void** object)
    {
        if (! v3_tuid_match (iid, v3_message_iid))
            return noInterface (nullptr, iid, object);
        *object = new Message();
        return V3_OK;
    }

    static constexpr v3_host_application_cpp functions { { query, staticRef, staticRef }, { getName, createInstance } };
    HostApplication() { table = &functions; }
};

/** The component handler: the edits the editor sends, in order. */
struct Edit
{
    enum class Kind
    {
        begin,
        value,
        end
    } kind;
    // The plug-in's VST3 parameter ID, not an index; runCase compares it with the ID from
    // Vst3Identity.h.
    v3_param_id id;
    // Normalised, from 0 to 1. For begin and end it is a filler 0.0 that nothing reads.
    double value;
};

// The base functions come first through inheritance and the handler's four follow, which is the
// order in which the plug-in looks them up.
struct ComponentHandlerTable : v3_funknown
{
    v3_component_handler handler;
};

struct ComponentHandler : Object<ComponentHandlerTable>
{
    // Shared by all the cases, as there is one handler for the whole run, so runCase empties it
    // before each drag.
    std::vector<Edit> edits;

    static ComponentHandler& of (void* self) { return *static_cast<ComponentHandler*> (self); }
    static v3_result V3_API query (void* self, const v3_tuid iid, void** object)
    {
        if (v3_tuid_match (iid, v3_funknown_iid) || v3_tuid_match (iid, v3_component_handler_iid))
            return *object = self, V3_OK;
        return noInterface (self, iid, object);
    }
    static v3_result V3_API begin (void* self, v3_param_id id) { return of (self).edits.push_back ({ Edit::Kind::begin, id, 0.0 }), V3_OK; }
    static v3_result V3_API perform (void* self, v3_param_id id, double value)
    {
        return of (self).edits.push_back ({ Edit::Kind::value, id, value }), V3_OK;
    }
    static v3_result V3_API end (void* self, v3_param_id id) { return of (self).edits.push_back ({ Edit::Kind::end, id, 0.0 }), V3_OK; }
    static v3_result V3_API restart (void*, int32_t) { return V3_OK; }

    static constexpr ComponentHandlerTable functions { { query, staticRef, staticRef }, { begin, perform, end, restart } };
    ComponentHandler() { table = &functions; }
};

/** The view's frame: the host resizes nothing, it only answers. */
struct PlugFrame : Object<v3_plugin_frame_cpp>
{
    static v3_result V3_API query (void* self, const v3_tuid iid, void** object)
    {
        if (v3_tuid_match (iid, v3_funknown_iid) || v3_tuid_match (iid, v3_plugin_frame_iid))
            return *object = self, V3_OK;
        return noInterface (self, iid, object);
    }
    // Accepts the request without touching the window or calling the view back. The host's window
    // is already larger than the editor, so there is nothing to make room for.
    static v3_result V3_API resize (void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }

    static constexpr v3_plugin_frame_cpp functions { { query, staticRef, staticRef }, { resize } };
    PlugFrame() { table = &functions; }
};

// Names the interface behind an untyped pointer. Nothing is checked or counted: the caller has to
// know that the object really starts with that interface's table.
template <class T>
T** as (void* object)
{
    return static_cast<T**> (object);
}

// Valid for any VST3 interface, since each table begins with the three base functions.
template <class T>
v3_funknown** unknown (T** object)
{
    return reinterpret_cast<v3_funknown**> (object);
}

/** The plug-in base part (initialize, terminate) of a component or an edit controller. */
template <class T>
v3_plugin_base* base (T** object)
{
    return v3_cpp_obj (reinterpret_cast<v3_plugin_base**> (object));
}

/** Runs the host's main loop for a while: window messages, and with them the editor's timer. */
void pump (int rounds)
{
    // Each round empties the queue and then sleeps 5 ms, so pump (60) lasts about 300 ms or
    // longer. Without the sleep the rounds would be over before a timer came due.
    for (int i = 0; i < rounds; ++i)
    {
        MSG message;
        // A null window takes the messages of every window on this thread, the editor's child
        // window included.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (5);
    }
}

struct Case
{
    // Starts each message of the case and names its picture on the output.
    const char* name;
    double scale;   // the display's
    bool setByHost; // through IPlugViewContentScaleSupport, or else the system's
};

/** The plug-in's two halves, made and joined as a host makes them. */
struct Plugin
{
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_connection_point** componentPoint = nullptr;
    v3_connection_point** controllerPoint = nullptr;
};

// The plug-in is given bare pointers to these three, and their reference counts do nothing, so
// they must outlive every plug-in instance. As globals they do.
HostApplication hostApplication;
ComponentHandler componentHandler;
PlugFrame plugFrame;

// Fills plugin step by step and returns false at the first step that fails, leaving what was made
// so far in place. The caller must then call closePlugin, which copes with a half-made plug-in.
bool makePlugin (v3_plugin_factory** factory, Plugin& plugin)
{
    auto* host = unknown (as<v3_host_application> (&hostApplication));

    v3_class_info info {};
    // Takes the class at index 0 for the component. If the factory listed another class first,
    // create_instance would be asked for a component from the wrong class.
    if (v3_cpp_obj (factory)->get_class_info (factory, 0, &info) != V3_OK)
        return fail ("the factory gives no first class"), false;

    void* object = nullptr;
    if (v3_cpp_obj (factory)->create_instance (factory, info.class_id, v3_component_iid, &object) != V3_OK || object == nullptr)
        return fail ("the factory makes no component"), false;
    plugin.component = as<v3_component> (object);
    if (base (plugin.component)->initialize (plugin.component, host) != V3_OK)
        return fail ("the component does not initialise"), false;

    v3_tuid controllerId {};
    if (v3_cpp_obj (plugin.component)->get_controller_class_id (plugin.component, controllerId) != V3_OK)
        return fail ("the component names no controller"), false;
    // Cleared because it still points to the component: if the call claimed success without
    // setting it, the null test would otherwise pass on the old pointer.
    object = nullptr;
    if (v3_cpp_obj (factory)->create_instance (factory, controllerId, v3_edit_controller_iid, &object) != V3_OK || object == nullptr)
        return fail ("the factory makes no controller for the component's controller class ID"), false;
    plugin.controller = as<v3_edit_controller> (object);
    if (base (plugin.controller)->initialize (plugin.controller, host) != V3_OK)
        return fail ("the controller does not initialise"), false;
    v3_cpp_obj (plugin.controller)->set_component_handler (plugin.controller, as<v3_component_handler> (&componentHandler));

    // The results are not looked at. Both pointers start null, and the test below decides by them.
    v3_cpp_obj_query_interface (plugin.component, v3_connection_point_iid, &plugin.componentPoint);
    v3_cpp_obj_query_interface (plugin.controller, v3_connection_point_iid, &plugin.controllerPoint);
    if (plugin.componentPoint == nullptr || plugin.controllerPoint == nullptr)
        return fail ("the component and the controller cannot be connected"), false;
    // Each half is told of the other separately, as a connection made in one direction does not
    // make the other.
    v3_cpp_obj (plugin.componentPoint)->connect (plugin.componentPoint, plugin.controllerPoint);
    v3_cpp_obj (plugin.controllerPoint)->connect (plugin.controllerPoint, plugin.componentPoint);
    return true;
}

// Undoes makePlugin in reverse: connection, points, controller, component. Every step tests for
// null, so it also serves a plug-in whose making stopped halfway.
void closePlugin (Plugin& plugin)
{
    // makePlugin connects as soon as it has both points, so with just one of them there is no
    // connection to undo, only a reference to release.
    if (plugin.componentPoint != nullptr && plugin.controllerPoint != nullptr)
    {
        v3_cpp_obj (plugin.componentPoint)->disconnect (plugin.componentPoint, plugin.controllerPoint);
        v3_cpp_obj (plugin.controllerPoint)->disconnect (plugin.controllerPoint, plugin.componentPoint);
    }
    for (auto** point : { plugin.componentPoint, plugin.controllerPoint })
        if (point != nullptr)
            v3_cpp_obj_unref (point);
    if (plugin.controller != nullptr)
    {
        base (plugin.controller)->terminate (plugin.controller);
        v3_cpp_obj_unref (plugin.controller);
    }
    if (plugin.component != nullptr)
    {
        base (plugin.component)->terminate (plugin.component);
        v3_cpp_obj_unref (plugin.component);
    }
    // Clears the released pointers, so a second call does nothing.
    plugin = {};
}

// Makes a fresh plug-in for every case, so that neither the scale nor the knob's position carries
// over. Each early return first releases what exists by then, the view before the plug-in that
// made it.
void runCase (v3_plugin_factory** factory, const Case& c)
{
    // Rounded to the nearest pixel, halves upwards: a side of 401 units at 1.5 is 601.5 and gives
    // 602.
    const auto expectedWidth = (int32_t) std::lround (look::windowWidth * c.scale);
    const auto expectedHeight = (int32_t) std::lround (look::windowHeight * c.scale);
    const auto where = std::string (c.name) + ": ";

    Plugin plugin;
    if (! makePlugin (factory, plugin))
        return closePlugin (plugin);

    // The view comes with a reference that belongs to this function, so every way out from here
    // has to release it.
    auto** view = v3_cpp_obj (plugin.controller)->create_view (plugin.controller, "editor");
    if (view == nullptr)
        return fail (where + "the controller makes no editor view"), closePlugin (plugin);
    if (v3_cpp_obj (view)->is_platform_type_supported (view, "HWND") != V3_OK)
        fail (where + "the view does not take a Win32 window (HWND)");

    if (c.setByHost)
    {
        v3_plugin_view_content_scale** scale = nullptr;
        v3_cpp_obj_query_interface (view, v3_plugin_view_content_scale_iid, &scale);
        if (scale == nullptr)
            fail (where + "the view takes no content scale factor");
        else
        {
            // Given before the view is attached, so that the editor's window is made with the
            // factor already known. The query returned a reference of its own, released as soon as
            // the factor is set.
            v3_cpp_obj (scale)->set_content_scale_factor (scale, (float) c.scale);
            v3_cpp_obj_unref (scale);
        }
    }

    // The host's window, larger than any editor, at the desktop's corner.
    const auto host = CreateWindowExW (0, L"STATIC", L"FLINTWICK host", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 600, nullptr, nullptr,
                                       GetModuleHandleW (nullptr), nullptr);
    if (host == nullptr)
        return fail (where + "no host window"), v3_cpp_obj_unref (view), closePlugin (plugin);

    // Set before attaching, so the view already has its frame if it asks for a size while it
    // embeds itself.
    v3_cpp_obj (view)->set_frame (view, as<v3_plugin_frame> (&plugFrame));
    if (v3_cpp_obj (view)->attached (view, host, "HWND") != V3_OK)
    {
        // removed is not called here, because the view was never attached.
        DestroyWindow (host);
        v3_cpp_obj_unref (view);
        closePlugin (plugin);
        return fail (where + "the view does not embed in the host's window");
    }
    // About 300 ms for the editor to make its window, settle its size and draw before anything is
    // measured.
    pump (60);

    v3_view_rect size {};
    v3_cpp_obj (view)->get_size (view, &size);
    const auto width = size.right - size.left, height = size.bottom - size.top;
    std::printf ("%s view size %d x %d\n", c.name, width, height);
    if (width != expectedWidth || height != expectedHeight)
        fail (where + "the view's size is " + std::to_string (width) + " x " + std::to_string (height)
              + ", not the look's size times the scale");

    // The expected size comes from the scale and not from the view's answer, so a view that
    // reports one size and opens a window of another fails one of the two checks.
    const auto editor = flintwick::wine::checkEditorWindow (host, c.name, (long) expectedWidth, (long) expectedHeight, where, fail);
    // Runs even when no editor window was found, so the script still gets its picture line for
    // this case and its answer is still consumed.
    flintwick::wine::waitForPicture (c.name, c.scale, (long) expectedWidth, (long) expectedHeight, pump);

    if (editor != nullptr)
    {
        // Drops the edits of earlier cases and any sent while this view came up, so what follows
        // belongs to the drag.
        componentHandler.edits.clear();
        flintwick::wine::dragMaterialKnob (editor, c.scale, pump);

        const auto& edits = componentHandler.edits;
        const auto materialId = flintwick::vst3::parameterId (flintwick::materialIndex);
        const auto& material = *flintwick::parameterRanges[flintwick::materialIndex];
        int values = 0;
        bool ordered = true, oneParameter = true;
        // A begin edit carries no value, so the starting point is taken from the parameter's
        // default, where a newly made plug-in stands.
        const double first = material.normalisedFor (material.defaultValue);
        // Starting from the default makes the first value obey the rule as well: it may not lie
        // below it. Equal neighbours pass, as the comparison is >=.
        double last = first;
        for (size_t i = 0; i < edits.size(); ++i)
        {
            oneParameter = oneParameter && edits[i].id == materialId;
            // The first and last edits should be begin and end, which the check after the loop
            // tests by kind. With seven edits, the five at 1 to 5 are held to the value rules; a
            // begin or end among them clears ordered.
            if (i == 0 || i + 1 == edits.size())
                continue;
            ordered = ordered && edits[i].kind == Edit::Kind::value && edits[i].value >= last;
            last = edits[i].value;
            ++values;
        }
        std::printf ("%s drag: %zu edits, %d values, %g to %g, %.3f of the travel\n", c.name, edits.size(), values, first, last,
                     last - first);
        // The size is tested first, so front and back are not reached on an empty list. Three is
        // the least that holds a begin, a value and an end.
        if (edits.size() < 3 || edits.front().kind != Edit::Kind::begin || edits.back().kind != Edit::Kind::end)
            fail (where + "the drag is not one edit around its values");
        if (! oneParameter)
            fail (where + "the drag reached a parameter ID other than Material's");
        // The count matters when no edits came at all: the loop then leaves both flags true.
        if (! ordered || values == 0)
            fail (where + "the drag's values do not rise inside the edit");
        // The travel has to be the same at every scale, though the mouse moves 50 pixels at 1.0
        // and 100 at 2.0. If the full range takes 250 units, 50 are 0.2, and 0.19 to 0.21 passes.
        // The default has to leave that much travel above it, or the knob would stop at its end.
        if (std::fabs (last - first - 50.0 / look::dragPixelsForFullRange) > 0.01)
            fail (where + "50 units of drag moved the knob by " + std::to_string (last - first) + " of its travel, not a fifth");
    }

    // The view leaves the window while the window still exists; the other way round, destroying
    // the host would take the editor's child window with it first.
    v3_cpp_obj (view)->removed (view);
    v3_cpp_obj_unref (view);
    DestroyWindow (host);
    // Delivers what the closing windows left in the queue while the plug-in is still there to
    // handle it.
    pump (5);
    closePlugin (plugin);
}
} // namespace

int main (int argc, char** argv)
{
    // argv[2] is read only with exactly two arguments; any other number ends in the usage message.
    const auto which = argc == 3 ? std::string (argv[2]) : std::string();

    if (which != "host" && which != "system")
    {
        std::fprintf (stderr, "usage: flintwick-wine-vst3-editor-host VST3_BINARY host|system\n");
        return 2;
    }

    // Has to come before the resolution is read and any window is made. Windows tells a process
    // that is not DPI aware 96 whatever the display, and the system's scale would then come out as
    // 1.
    SetProcessDPIAware();
    const auto screen = GetDC (nullptr);
    // 96 dots per inch is a scale of 100 %, so 144 gives 1.5.
    const auto systemScale = GetDeviceCaps (screen, LOGPIXELSX) / 96.0;
    ReleaseDC (nullptr, screen);
    std::printf ("system scale %g\n", systemScale);

    const auto module = LoadLibraryA (argv[1]);
    if (module == nullptr)
    {
        std::printf ("FAILED: %s does not load\n", argv[1]);
        return 1;
    }
    using InitDll = bool (*)();
    using GetPluginFactory = v3_plugin_factory** (*) ();
    const auto init = reinterpret_cast<InitDll> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    // Hides the C library's exit inside main: the call near the end runs the module's ExitDll.
    const auto exit = reinterpret_cast<InitDll> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    const auto getFactory = reinterpret_cast<GetPluginFactory> (reinterpret_cast<void*> (GetProcAddress (module, "GetPluginFactory")));
    // The order matters: InitDll is called last, once all three entry points are known to exist.
    if (init == nullptr || exit == nullptr || getFactory == nullptr || ! init())
    {
        std::printf ("FAILED: the module's entry points are missing or InitDll fails\n");
        return 1;
    }
    auto** factory = getFactory();
    if (factory == nullptr)
    {
        std::printf ("FAILED: the module gives no factory\n");
        return 1;
    }

    // The scales a host gives on a laptop's display: 100 %, 150 %, 200 %; and the system's.
    const Case cases[] {
        { "scale-1.0", 1.0, true }, { "scale-1.5", 1.5, true }, { "scale-2.0", 2.0, true }, { "system", systemScale, false }
    };
    int run = 0;

    for (const auto& c : cases)
    {
        // "host" picks the three cases whose scale the host gives, "system" the single one
        // without.
        if (c.setByHost == (which == "host"))
        {
            runCase (factory, c);
            ++run;
        }
    }

    // The factory's code lives in the module, so it is released first, then ExitDll runs, and the
    // library is unloaded last. A call through any of its tables after that would land in unmapped
    // memory.
    v3_cpp_obj_unref (factory);
    exit();
    FreeLibrary (module);

    std::printf ("%d cases: %d failed\n", run, failures);
    return failures;
}
