/*
 * Loads a VST3 module and drives one instance of its audio effect from creation to teardown.
 * create builds component, processor and controller in the order VST3 asks for, and the destructor
 * undoes those steps in reverse. start must succeed before process or flush, because it points
 * both process data sets at the shared change lists and time context. Parameter values go to the
 * controller at once and wait in pending until run turns them into the next block's input changes;
 * what the processor reports back goes to the controller. States travel as byte vectors, wrapped
 * in memory streams at the interface.
 */
#include "Vst3Plugin.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>

namespace flintwick::vst3host
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
/** What a host answers a controller that reports edits and asks for restarts: yes, and
    nothing more (the host reads the values again when it needs them). */
class ComponentHandler final : public U::Implements<U::Directly<IComponentHandler>>
{
public:
    // Edits reported here never enter pending, so the processor hears only of changes made through
    // setParameter and changeAt.
    tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

// Takes the stream's whole content by size and data pointer, so the position left by the plug-in's
// writing does not matter.
bool readStream (const IPtr<MemoryStream>& stream, Bytes& bytes)
{
    const auto size = stream->getSize();
    if (size < 0)
        return false;
    bytes.assign ((size_t) size, 0);
    if (size > 0)
        std::memcpy (bytes.data(), stream->getData(), (size_t) size);
    return true;
}

/** A stream holding a copy of the bytes, read from its start. */
IPtr<MemoryStream> streamOf (const Bytes& bytes)
{
    auto stream = owned (new MemoryStream());
    int32 written = 0;
    // The const_cast only satisfies the stream interface, which takes a non-const pointer; write
    // copies from it.
    if (! bytes.empty())
        stream->write (const_cast<std::uint8_t*> (bytes.data()), (int32) bytes.size(), &written);
    // Writing leaves the position at the end, where a reader would find nothing.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return stream;
}
} // namespace

std::string toUtf8 (const TChar* text) { return VST3::StringConvert::convert (text); }

std::string exactText (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    // 17 digits tell any two doubles apart: 0.1 becomes 0.10000000000000001, while 0.5 stays 0.5
    // because the default format drops trailing zeros.
    out.precision (17);
    out << value;
    return out.str();
}

std::shared_ptr<Vst3Module> Vst3Module::load (const std::string& path, std::string& error)
{
    // The SDK names the module by the path's last part: "X.vst3/Contents/../.." is X.vst3.
    auto normal = std::filesystem::u8path (path).lexically_normal();
    // "X.vst3/" keeps its trailing separator when normalised and so has an empty last part; its
    // parent path is "X.vst3".
    if (! normal.has_filename())
        normal = normal.parent_path();

    auto loaded = std::shared_ptr<Vst3Module> (new Vst3Module());
    loaded->module = VST3::Hosting::Module::create (normal.u8string(), error);
    if (loaded->module == nullptr)
    {
        // The SDK says nothing when a bundle's module file is missing or does not load.
        if (error.empty())
            error = "no module in the bundle could be loaded";
        return nullptr;
    }

    // create hands this same host application to the component and the controller when it
    // initialises them.
    loaded->host = owned (new HostApplication());
    loaded->module->getFactory().setHostContext (loaded->host.get());
    return loaded;
}

std::optional<VST3::UID> Vst3Module::audioEffectClass() const
{
    for (const auto& info : module->getFactory().classInfos())
        if (info.category() == kVstAudioEffectClass)
            return info.ID();

    return std::nullopt;
}

// Each member is set as soon as its step succeeds, so an early return lets the destructor undo
// exactly what was done so far.
std::unique_ptr<Vst3Plugin> Vst3Plugin::create (const std::shared_ptr<Vst3Module>& module, std::string& error)
{
    const auto classId = module->audioEffectClass();
    if (! classId)
    {
        error = "the module has no audio effect class";
        return nullptr;
    }

    std::unique_ptr<Vst3Plugin> plugin (new Vst3Plugin());
    // Keeps the plug-in's code loaded while the instance lives; as the first member declared, it
    // is released last, after the interface pointers.
    plugin->module = module;
    FUnknown* const hostContext = module->hostApplication();
    auto* const factory = module->factory();

    IComponent* component = nullptr;
    if (factory->createInstance (classId->data(), IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component == nullptr)
    {
        error = "the factory made no component";
        return nullptr;
    }
    // createInstance returns a reference already counted for the caller; owned takes it over
    // without adding another.
    plugin->component = owned (component);

    if (component->initialize (hostContext) != kResultOk)
    {
        // With component null the destructor returns at once, so terminate is not called on a
        // component that never initialised.
        plugin->component = nullptr;
        error = "the component did not initialise";
        return nullptr;
    }

    plugin->processor = U::cast<IAudioProcessor> (plugin->component);
    if (plugin->processor == nullptr)
    {
        error = "the component is no audio processor";
        return nullptr;
    }

    // The controller: the component itself, or the class it names.
    plugin->controller = U::cast<IEditController> (plugin->component);
    // A component that is its own controller is already initialised, and needs neither a second
    // initialise nor a connection.
    if (plugin->controller == nullptr)
    {
        TUID controllerId {};
        IEditController* controller = nullptr;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr)
        {
            error = "the controller could not be made";
            return nullptr;
        }
        plugin->controller = owned (controller);
        // Tells the destructor that the controller needs a terminate of its own; for a single
        // object the component's terminate covers both.
        plugin->separateController = true;

        if (controller->initialize (hostContext) != kResultOk)
        {
            plugin->controller = nullptr;
            error = "the controller did not initialise";
            return nullptr;
        }

        auto componentPoint = U::cast<IConnectionPoint> (plugin->component);
        auto controllerPoint = U::cast<IConnectionPoint> (plugin->controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
            plugin->connected = true;
        }
    }

    plugin->handler = owned (static_cast<IComponentHandler*> (new ComponentHandler()));
    plugin->controller->setComponentHandler (U::cast<IComponentHandler> (plugin->handler));

    // The controller learns the component's current state, as a host does on load.
    Bytes state;
    // If the component gives no state, the controller keeps its own values and creation still
    // succeeds.
    if (plugin->saveComponentState (state))
        plugin->controller->setComponentState (streamOf (state));

    // A list taken once. An index the controller refuses is skipped, so places in params can
    // differ from controller indices: if 1 of 0 to 2 fails, params[1] is parameter 2.
    for (int32 i = 0; i < plugin->controller->getParameterCount(); ++i)
    {
        ParameterInfo info {};
        if (plugin->controller->getParameterInfo (i, info) == kResultOk)
            plugin->params.push_back ({ info.id, toUtf8 (info.title), info.flags });
    }

    return plugin;
}

Vst3Plugin::~Vst3Plugin()
{
    if (component == nullptr)
        return;

    stop();

    // The controller lets go of the handler while this object still holds it.
    if (controller != nullptr)
        controller->setComponentHandler (nullptr);

    if (connected)
    {
        U::cast<IConnectionPoint> (component)->disconnect (U::cast<IConnectionPoint> (controller));
        U::cast<IConnectionPoint> (controller)->disconnect (U::cast<IConnectionPoint> (component));
    }

    if (separateController && controller != nullptr)
        controller->terminate();

    // These references go before the component terminates; for a single object they point at that
    // same component.
    controller = nullptr;
    processor = nullptr;
    component->terminate();
    component = nullptr;
}

// Only the exact lower-case "bypass" goes by flag; other names, "Bypass" among them, are compared
// with the titles. The first match wins.
std::optional<ParamID> Vst3Plugin::parameterNamed (const std::string& name) const
{
    const auto lower = [] (std::string s)
    {
        // tolower is undefined for negative values, which UTF-8 bytes above 0x7f are where char is
        // signed.
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    };

    for (const auto& p : params)
        if (name == "bypass" ? (p.flags & ParameterInfo::kIsBypass) != 0 : lower (p.title) == lower (name))
            return p.id;

    return std::nullopt;
}

// Call it on a stopped instance, with channels 1 or 2: other numbers than 1 ask for stereo, while
// process walks as many channel pointers as were given here.
bool Vst3Plugin::start (double sampleRate, int maxBlock, int channels, std::string& error)
{
    const auto arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    std::vector<SpeakerArrangement> ins ((size_t) component->getBusCount (kAudio, kInput), arrangement);
    std::vector<SpeakerArrangement> outs ((size_t) component->getBusCount (kAudio, kOutput), arrangement);

    if (ins.empty() || outs.empty()
        || processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size()) != kResultTrue)
    {
        error = "the plug-in refused " + std::to_string (channels) + " channels in and out";
        return false;
    }

    // Every bus was given the arrangement, but only the first in each direction is switched on.
    component->activateBus (kAudio, kInput, 0, true);
    component->activateBus (kAudio, kOutput, 0, true);

    // VST3 wants the set-up made while the component is inactive, so this comes before setActive.
    ProcessSetup setup { kRealtime, kSample32, maxBlock, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk)
    {
        error = "the plug-in refused the processing set-up";
        return false;
    }

    if (component->setActive (true) != kResultOk)
    {
        error = "the component did not activate";
        return false;
    }
    // Set only after success, so that stop undoes just the steps that were reached.
    active = true;

    // Hosts may ignore what setProcessing answers (kNotImplemented is common).
    processor->setProcessing (true);
    processing = true;

    // A buffer size of 0 allocates the bus structures without sample memory; process then points
    // the channels at the caller's buffers.
    audioData.prepare (*component, 0, kSample32);
    audioData.inputParameterChanges = &inputChanges;
    audioData.outputParameterChanges = &outputChanges;
    audioData.processContext = &context;
    flushData.inputParameterChanges = &inputChanges;
    flushData.outputParameterChanges = &outputChanges;
    flushData.processContext = &context;

    // Each start puts the project position back to 0. The state flags tell the plug-in which of
    // the fields are valid.
    context = {};
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    channelCount = channels;
    return true;
}

// Undoes start in reverse order. The flags let it run twice or before any start; changes still in
// pending are kept for a later block.
void Vst3Plugin::stop()
{
    if (processing)
        processor->setProcessing (false);
    if (active)
        component->setActive (false);
    processing = active = false;
    audioData.unprepare();
}

void Vst3Plugin::setParameter (ParamID id, double normalised)
{
    controller->setParamNormalized (id, normalised);
    pending.push_back ({ id, normalised, 0 });
}

// The controller holds the value of the latest call, whatever its frame: after 0.8 at frame 64 and
// then 0.2 at frame 0 it shows 0.2, while the processor ends the block at 0.8.
void Vst3Plugin::changeAt (ParamID id, double normalised, int frame)
{
    controller->setParamNormalized (id, normalised);
    pending.push_back ({ id, normalised, frame });
}

bool Vst3Plugin::run (HostProcessData& data, int frames)
{
    // Without this the last block's points would be delivered again.
    inputChanges.clearQueue();
    outputChanges.clearQueue();

    // Each parameter's points in time order, as a queue holds them.
    std::stable_sort (pending.begin(), pending.end(), [] (const Change& a, const Change& b) { return a.frame < b.frame; });
    for (const auto& change : pending)
    {
        int32 index = 0;
        if (auto* queue = inputChanges.addParameterData (change.id, index))
            queue->addPoint (change.frame, change.value, index);
    }
    // Emptied before the result is known: changes sent with a block that fails are not sent again.
    pending.clear();

    data.numSamples = frames;
    const auto result = processor->process (data);
    context.projectTimeSamples += frames;

    // What the processor reports back goes to the controller, as a host passes it on.
    for (int32 i = 0; i < outputChanges.getParameterCount(); ++i)
    {
        auto* queue = outputChanges.getParameterData (i);
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point counts, as the value the parameter has when the block ends.
        if (queue != nullptr && queue->getPointCount() > 0 && queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultOk)
            controller->setParamNormalized (queue->getParameterId(), value);
    }

    return result == kResultOk;
}

bool Vst3Plugin::flush()
{
    // flushData is never prepared, so it owns no buffers that clearing the pointers could lose.
    flushData.numInputs = flushData.numOutputs = 0;
    flushData.inputs = flushData.outputs = nullptr;
    return run (flushData, 0);
}

// The samples are not copied: each buffer must hold frames samples until the call returns, and
// frames must not exceed the maxBlock given to start.
bool Vst3Plugin::process (float* const* inputs, float* const* outputs, int frames)
{
    for (int32 ch = 0; ch < channelCount; ++ch)
    {
        audioData.setChannelBuffer (kInput, 0, ch, inputs[ch]);
        audioData.setChannelBuffer (kOutput, 0, ch, outputs[ch]);
    }
    return run (audioData, frames);
}

bool Vst3Plugin::saveComponentState (Bytes& state) const
{
    auto stream = owned (new MemoryStream());
    return component->getState (stream) == kResultOk && readStream (stream, state);
}

bool Vst3Plugin::saveControllerState (Bytes& state) const
{
    auto stream = owned (new MemoryStream());
    const auto result = controller->getState (stream);
    // A controller without a state of its own counts as saved, with empty bytes.
    if (result == kNotImplemented)
    {
        state.clear();
        return true;
    }
    return result == kResultOk && readStream (stream, state);
}

bool Vst3Plugin::loadComponentState (const Bytes& state)
{
    if (component->setState (streamOf (state)) != kResultOk)
        return false;

    // A second stream, because the component's reading has moved the first one's position. The
    // controller's answer does not change the result.
    controller->setComponentState (streamOf (state));
    return true;
}

// Unlike saveControllerState, this counts kNotImplemented as a failure.
bool Vst3Plugin::loadControllerState (const Bytes& state) { return controller->setState (streamOf (state)) == kResultOk; }

std::string Vst3Plugin::controllerText (ParamID id, double normalised) const
{
    String128 text {};
    return controller->getParamStringByValue (id, normalised, text) == kResultOk ? toUtf8 (text) : std::string ("(none)");
}
} // namespace flintwick::vst3host
