// A .clap file of the tests' own: its entry counts the host's init and deinit calls, and its
// factory makes a plug-in that does nothing, only while the entry is initialised. A test reads
// the counts to see how the host shares one file between the instances it loads from it.
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace
{
struct Counts
{
    int inits, deinits, instances, misuses;
};

Counts counts {};
bool initialised = false;

const char* features[] { nullptr };
const clap_plugin_descriptor_t descriptor { CLAP_VERSION_INIT, "com.quend.counting", "Counting", "Quend", "", "", "", "1", "", features };

bool init (const clap_plugin_t*) { return true; }
void destroy (const clap_plugin_t* plugin)
{
    --counts.instances;
    delete plugin;
}
bool activate (const clap_plugin_t*, double, uint32_t, uint32_t) { return true; }
void nothing (const clap_plugin_t*) {}
bool startProcessing (const clap_plugin_t*) { return true; }
clap_process_status process (const clap_plugin_t*, const clap_process_t*) { return CLAP_PROCESS_CONTINUE; }
const void* noExtension (const clap_plugin_t*, const char*) { return nullptr; }

uint32_t pluginCount (const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* descriptorAt (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; }

// The factory may only be used between the entry's init and deinit.
const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t*, const char* id)
{
    if (! initialised)
    {
        ++counts.misuses;
        return nullptr;
    }

    if (id == nullptr || std::strcmp (id, descriptor.id) != 0)
        return nullptr;

    ++counts.instances;
    return new clap_plugin_t { &descriptor,     nullptr, init,    destroy, activate,    nothing,
                               startProcessing, nothing, nothing, process, noExtension, nothing };
}

const clap_plugin_factory_t factory { pluginCount, descriptorAt, createPlugin };

bool entryInit (const char*)
{
    counts.misuses += initialised ? 1 : 0;
    initialised = true;
    ++counts.inits;
    return true;
}

// A deinit while one of its plug-ins lives leaves that plug-in on a file its host let go.
void entryDeinit()
{
    counts.misuses += ! initialised || counts.instances != 0 ? 1 : 0;
    initialised = false;
    ++counts.deinits;
}

const void* factoryFor (const char* id) { return std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }
} // namespace

extern "C"
{
    CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;
    const clap_plugin_entry_t clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, factoryFor };

    /** The entry's init and deinit calls so far, the plug-ins alive, and the calls made out of
    turn (an init of an initialised entry, a deinit with plug-ins alive or of an entry not
    initialised, the factory used outside init and deinit). */
    CLAP_EXPORT void flintwick_counting_clap_counts (int* inits, int* deinits, int* instances, int* misuses)
    {
        *inits = counts.inits;
        *deinits = counts.deinits;
        *instances = counts.instances;
        *misuses = counts.misuses;
    }
}
