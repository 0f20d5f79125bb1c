#pragma once

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A plain VST3 host, free of JUCE, on the VST3 SDK's hosting classes: a module loaded once,
    and instances of its audio effect driven as a host drives them (component and controller
    initialised with a host application, connected, the controller given the component's state;
    values set through the controller and sent to the processor as parameter changes; blocks
    with the changes inside them; the states saved and loaded through streams). */
namespace flintwick::vst3host
{
using Bytes = std::vector<std::uint8_t>;
using Steinberg::IPtr;

/** A VST3 module (a bundle folder, or the module file inside it), loaded for the whole run. */
class Vst3Module
{
public:
    static std::shared_ptr<Vst3Module> load (const std::string& path, std::string& error);

    Steinberg::IPluginFactory* factory() const { return module->getFactory().get().get(); }
    Steinberg::Vst::HostApplication* hostApplication() const { return host.get(); }

    /** The class ID of the first class of the category "Audio Module Class". */
    std::optional<VST3::UID> audioEffectClass() const;

private:
    VST3::Hosting::Module::Ptr module;
    IPtr<Steinberg::Vst::HostApplication> host;
};

/** A parameter as the controller describes it, its title in UTF-8. */
struct Parameter
{
    Steinberg::Vst::ParamID id;
    std::string title;
    Steinberg::int32 flags;
};

class Vst3Plugin
{
public:
    /** A new instance of the module's audio effect, or null with the reason in error. */
    static std::unique_ptr<Vst3Plugin> create (const std::shared_ptr<Vst3Module>& module, std::string& error);
    ~Vst3Plugin();

    Vst3Plugin (const Vst3Plugin&) = delete;
    Vst3Plugin& operator= (const Vst3Plugin&) = delete;

    const std::vector<Parameter>& parameters() const { return params; }

    /** The parameter whose title is name, in any case; "bypass" is the one flagged as the
        bypass. */
    std::optional<Steinberg::Vst::ParamID> parameterNamed (const std::string& name) const;

    /** Mono or stereo on the main buses, the processing set up and started. */
    bool start (double sampleRate, int maxBlock, int channels, std::string& error);
    /** Processing stopped, the processor deactivated. */
    void stop();

    /** The value set as a host sets it: the controller at once, the processor by a change at
        the start of the next block. */
    void setParameter (Steinberg::Vst::ParamID id, double normalised);
    /** A change at a frame of the next block, as automation reaches a processor; the
        controller is told too. */
    void changeAt (Steinberg::Vst::ParamID id, double normalised, int frame);

    /** A block of no frames and no buses: the pending changes delivered. */
    bool flush();
    /** One block of the channels given to start (non-interleaved). */
    bool process (float* const* inputs, float* const* outputs, int frames);

    bool saveComponentState (Bytes& state) const;
    bool saveControllerState (Bytes& state) const;
    /** The component's state set, then given to the controller, as a host loads a project. */
    bool loadComponentState (const Bytes& state);
    bool loadControllerState (const Bytes& state);

    Steinberg::Vst::IComponent* componentInterface() const { return component.get(); }
    Steinberg::Vst::IAudioProcessor* processorInterface() const { return processor.get(); }
    Steinberg::Vst::IEditController* controllerInterface() const { return controller.get(); }

    double controllerValue (Steinberg::Vst::ParamID id) const { return controller->getParamNormalized (id); }
    std::string controllerText (Steinberg::Vst::ParamID id, double normalised) const;

private:
    Vst3Plugin() = default;
    bool run (Steinberg::Vst::HostProcessData& data, int frames);

    std::shared_ptr<Vst3Module> module;
    IPtr<Steinberg::Vst::IComponent> component;
    IPtr<Steinberg::Vst::IAudioProcessor> processor;
    IPtr<Steinberg::Vst::IEditController> controller;
    IPtr<Steinberg::FUnknown> handler;
    bool separateController = false, connected = false, active = false, processing = false;
    std::vector<Parameter> params;

    struct Change
    {
        Steinberg::Vst::ParamID id;
        double value;
        int frame;
    };
    std::vector<Change> pending;
    Steinberg::Vst::ParameterChanges inputChanges { 16 }, outputChanges { 16 };
    Steinberg::Vst::HostProcessData audioData, flushData;
    Steinberg::Vst::ProcessContext context {};
    int channelCount = 0;
};

std::string toUtf8 (const Steinberg::Vst::TChar* text);

/** A double as the shortest-round-trip-safe text of 17 significant digits, with a decimal
    point in every locale. */
std::string exactText (double value);
} // namespace flintwick::vst3host
