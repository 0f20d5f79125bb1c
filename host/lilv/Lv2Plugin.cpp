/*
 * Loads one LV2 plug-in through lilv, keeps its control values in a table the plug-in reads
 * directly, and runs it on the caller's buffers. Loading fills the World first, because the
 * instance is handed pointers into it, then sorts the ports into audio and control. Setting a
 * control or applying a preset only writes to that table, and the next run picks the values up. A
 * loaded instance is inactive, so activate() must come before the first run.
 */
#include "Lv2Plugin.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>

namespace flintwick::lv2host
{
/** lilv's world with the one bundle, and what the instance was given: the URID map and the
    options it may keep pointers to for its whole life. */
struct Lv2Plugin::World
{
    LilvWorld* world = nullptr;
    // Belongs to the lilv world, so it is not freed separately and is valid only as long as the
    // world is.
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::map<std::string, LV2_URID> uris;
    // This and the feature arrays below hold addresses inside this object, so a World must stay
    // where it was built; Lv2Plugin keeps it on the heap.
    LV2_URID_Map map { this, &World::mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &map };

    float sampleRate = 0.0f;
    int32_t minBlock = 1, maxBlock = 0;
    LV2_Options_Option options[5] {};
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null entry ends the list, which has no separate count.
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<World*> (handle)->uris;
        const auto found = uris.find (uri);
        // IDs start at 1, since LV2 reserves 0 for no URID. Entries are never removed, so size + 1
        // is always unused: the first URI gets 1, the second 2, and asking for the first again
        // still gives 1.
        return found != uris.end() ? found->second : uris.emplace (uri, (LV2_URID) uris.size() + 1).first->second;
    }

    ~World()
    {
        // The instance goes before the world, which holds the plug-in data and library it came
        // from.
        if (instance != nullptr)
            lilv_instance_free (instance);
        if (world != nullptr)
            lilv_world_free (world);
    }
};

Lv2Plugin::Lv2Plugin() : world (std::make_unique<World>()) {}

// Deactivates while the instance still exists; the World member frees it afterwards.
Lv2Plugin::~Lv2Plugin() { deactivate(); }

std::unique_ptr<Lv2Plugin> Lv2Plugin::load (const std::string& bundle, const std::string& uri, double sampleRate, int maxBlock,
                                            std::string& error)
{
    std::unique_ptr<Lv2Plugin> p (new Lv2Plugin());
    auto& w = *p->world;
    w.world = lilv_world_new();

    // The folder must end in a slash to be a bundle's URI.
    auto* bundleUri = lilv_new_file_uri (w.world, nullptr, (bundle.back() == '/' ? bundle : bundle + "/").c_str());
    lilv_world_load_specifications (w.world);
    lilv_world_load_plugin_classes (w.world);
    lilv_world_load_bundle (w.world, bundleUri);
    lilv_node_free (bundleUri);

    auto* pluginUri = lilv_new_uri (w.world, uri.c_str());
    const auto* plugin = w.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), pluginUri);
    lilv_node_free (pluginUri);

    if (plugin == nullptr)
    {
        error = "no LV2 plug-in " + uri + " in " + bundle;
        // Dropping p frees the lilv world; active is still false, so its destructor does not touch
        // the missing instance.
        return {};
    }

    // Options carry a pointer, a size and a type, so the values live in World as exactly the float
    // and int32_t announced below, and are set before instantiation.
    w.sampleRate = (float) sampleRate;
    w.maxBlock = maxBlock;
    const auto intType = World::mapUri (&w, LV2_ATOM__Int);
    const auto floatType = World::mapUri (&w, LV2_ATOM__Float);
    w.options[0] = { LV2_OPTIONS_INSTANCE, 0, World::mapUri (&w, LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &w.sampleRate };
    w.options[1] = { LV2_OPTIONS_INSTANCE, 0, World::mapUri (&w, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &w.minBlock };
    w.options[2] = { LV2_OPTIONS_INSTANCE, 0, World::mapUri (&w, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &w.maxBlock };
    w.options[3] = {
        LV2_OPTIONS_INSTANCE, 0, World::mapUri (&w, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &w.maxBlock
    };
    // The zero key and null value end the options array.
    w.options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    w.instance = lilv_plugin_instantiate (plugin, sampleRate, w.features);

    if (w.instance == nullptr)
    {
        error = "the LV2 plug-in " + uri + " could not be instantiated";
        return {};
    }

    auto* audio = lilv_new_uri (w.world, LV2_CORE__AudioPort);
    auto* control = lilv_new_uri (w.world, LV2_CORE__ControlPort);
    auto* input = lilv_new_uri (w.world, LV2_CORE__InputPort);
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    // Sized once, before any address is taken: the ports connected below point into this vector,
    // so resizing it later would leave them dangling.
    p->controls.assign (numPorts, 0.0f);

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, input);

        // Audio ports are only noted here; run() connects them to each block's buffers.
        if (lilv_port_is_a (plugin, port, audio))
        {
            (isInput ? p->audioIns : p->audioOuts).push_back (i);
        }
        else
        {
            // Control ports (and any other kind, which this plug-in has none of) point into
            // the table for the instance's whole life; inputs start at their defaults.
            p->controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (w.instance, i, &p->controls[i]);

            if (isInput && lilv_port_is_a (plugin, port, control))
            {
                // controlIns and controlNames grow together, so one index serves both, while
                // controls is indexed by port. With four audio ports first, the control at port 4
                // has controlIns[0] = 4 and its value in controls[4].
                p->controlIns.push_back (i);
                p->controlNames.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
            }
        }
    }

    lilv_node_free (audio);
    lilv_node_free (control);
    lilv_node_free (input);
    return p;
}

bool Lv2Plugin::setControl (const std::string& symbol, float value)
{
    for (size_t i = 0; i < controlNames.size(); ++i)
    {
        if (controlNames[i] == symbol)
        {
            controls[controlIns[i]] = value;
            return true;
        }
    }

    return false;
}

std::vector<std::string> Lv2Plugin::controlSymbols() const { return controlNames; }

float Lv2Plugin::control (const std::string& symbol) const
{
    for (size_t i = 0; i < controlNames.size(); ++i)
        if (controlNames[i] == symbol)
            return controls[controlIns[i]];

    return std::nanf ("");
}

const void* Lv2Plugin::extensionData (const std::string& uri) const
{
    return lilv_instance_get_extension_data (world->instance, uri.c_str());
}

void* Lv2Plugin::handle() const noexcept { return lilv_instance_get_handle (world->instance); }

bool Lv2Plugin::applyPreset (const std::string& label, std::string& error)
{
    auto* w = world->world;
    auto* presetClass = lilv_new_uri (w, LV2_PRESETS__Preset);
    auto* labelPredicate = lilv_new_uri (w, LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (world->plugin, presetClass);
    LilvState* state = nullptr;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A preset's label may sit in a file the bundle's manifest only refers to, so the preset
        // is loaded before its label is asked for.
        lilv_world_load_resource (w, preset);
        auto* name = lilv_world_get (w, preset, labelPredicate, nullptr);

        // The first preset with the label wins; the loop goes on, but builds no second state that
        // would need freeing.
        if (name != nullptr && label == lilv_node_as_string (name) && state == nullptr)
            state = lilv_state_new_from_world (w, &world->map, preset);

        lilv_node_free (name);
    }

    lilv_nodes_free (presets);
    lilv_node_free (labelPredicate);
    lilv_node_free (presetClass);

    if (state == nullptr)
    {
        error = "the LV2 plug-in has no preset labelled '" + label + "'";
        return false;
    }

    // Each port value as lilv read it, in the atom type it gives (a number written without a
    // decimal point is an integer), set as a host sets it.
    const auto setPort = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        // The lambda captures nothing so that it can be passed as a C callback; the plug-in
        // arrives through self instead.
        auto& plugin = *static_cast<Lv2Plugin*> (self);
        // The state was built with this same map, so equal URIs have equal IDs and comparing
        // numbers is enough.
        const auto is = [&plugin, type] (const char* uri) { return type == World::mapUri (plugin.world.get(), uri); };
        float number = std::nanf ("");

        // The size is checked with the type before the value is read. A preset value written as 5
        // arrives as a 32-bit integer and is stored as 5.0f.
        if (is (LV2_ATOM__Float) && size == sizeof (float))
            number = *static_cast<const float*> (value);
        else if (is (LV2_ATOM__Double) && size == sizeof (double))
            number = (float) *static_cast<const double*> (value);
        else if ((is (LV2_ATOM__Int) || is (LV2_ATOM__Bool)) && size == sizeof (int32_t))
            number = (float) *static_cast<const int32_t*> (value);
        else if (is (LV2_ATOM__Long) && size == sizeof (int64_t))
            number = (float) *static_cast<const int64_t*> (value);

        // A symbol that is no control input is passed over, as the result of setControl is not
        // used.
        plugin.setControl (symbol, number);
    };

    lilv_state_emit_port_values (state, setPort, this);
    lilv_state_free (state);
    return true;
}

void Lv2Plugin::activate()
{
    // The flag pairs each activation with one deactivation, so repeated calls do nothing.
    if (! active)
        lilv_instance_activate (world->instance);
    active = true;
}

void Lv2Plugin::deactivate()
{
    if (active)
        lilv_instance_deactivate (world->instance);
    active = false;
}

void Lv2Plugin::run (const float* const* inputs, float* const* outputs, int numFrames) noexcept
{
    // Buffers may differ from block to block, so audio ports are reconnected each time, in port
    // order; inputs and outputs need a pointer for each such port. The cast is there because lilv
    // takes one non-const pointer type for both directions.
    for (size_t i = 0; i < audioIns.size(); ++i)
        lilv_instance_connect_port (world->instance, audioIns[i], const_cast<float*> (inputs[i]));
    for (size_t i = 0; i < audioOuts.size(); ++i)
        lilv_instance_connect_port (world->instance, audioOuts[i], outputs[i]);

    lilv_instance_run (world->instance, (uint32_t) numFrames);
}
} // namespace flintwick::lv2host
