#include "ComponentState.h"
#include "TestHelpers.h"

#include <cstring>
#include <vector>

using namespace flintwick::test;

namespace
{
using flintwick::presets::Bytes;

/** The Linux VST3's component around a processor: the bypass parameter its JUCE wrapper owns
    (the processor has none), and the component state written and read with the wrapper's own
    code for it (getStateInformation and setStateInformation of its component class). */
struct JuceComponent
{
    FlintwickAudioProcessor processor;
    juce::AudioParameterBool bypass { juce::ParameterID { "byps", 1 }, "Bypass", false };

    bool isBypassed() const { return static_cast<const juce::AudioProcessorParameter&> (bypass).getValue() >= 0.5f; }

    Bytes getState()
    {
        juce::MemoryBlock destData;
        processor.getStateInformation (destData);

        juce::MemoryOutputStream extraData;
        extraData.writeInt64 (0);
        juce::ValueTree privateData ("JUCEPrivateData");
        privateData.setProperty ("Bypass", juce::var (isBypassed()), nullptr);
        privateData.writeToStream (extraData);
        const auto privateDataSize = (juce::int64) (extraData.getDataSize() - sizeof (juce::int64));
        extraData.writeInt64 (privateDataSize);
        extraData << "JUCEPrivateData";
        destData.append (extraData.getData(), extraData.getDataSize());

        const auto* bytes = static_cast<const std::uint8_t*> (destData.getData());
        return { bytes, bytes + destData.getSize() };
    }

    flintwick::ParameterValues values()
    {
        flintwick::ParameterValues v {};
        for (int i = 0; i < flintwick::parameterCount; ++i)
            v[(std::size_t) i] = rawValue (processor, flintwick::parameterRanges[i]->id);
        return v;
    }
};

/** A table's settings: the values set as a host sets them, and the bypass. */
struct StateSetting
{
    const char* name;
    float material, decay, sensitivity;
};

const StateSetting stateSettings[] {
    { "defaults", 0.5f, 250.0f, 0.5f },
    { "starts of the ranges", 0.0f, 10.0f, 0.0f },
    { "ends of the ranges", 1.0f, 1500.0f, 1.0f },
    { "values whose float is not their decimal", 0.3f, 28.5f, 0.7f },
    { "one interval above the starts", 0.0001f, 10.1f, 0.0001f },
    { "one interval below the ends", 0.9999f, 1499.9f, 0.9999f },
    { "values between the intervals", 0.123456f, 777.77f, 0.654321f },
    { "small and large", 0.002f, 1000.0f, 0.05f },
};

void setFrom (JuceComponent& c, const StateSetting& s, bool bypassed)
{
    setParameter (c.processor, "MATERIAL", s.material);
    setParameter (c.processor, "DECAY", s.decay);
    setParameter (c.processor, "SENSITIVITY", s.sensitivity);
    c.bypass.setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

std::string printable (const Bytes& bytes)
{
    std::string s;
    for (const auto b : bytes)
        s += (b >= 32 && b < 127) ? std::string (1, (char) b) : juce::String::formatted ("\\x%02x", b).toStdString();
    return s;
}
} // namespace

//==============================================================================
TEST (ComponentState, WrittenAsTheJuceComponentWritesIt)
{
    for (const auto& s : stateSettings)
    {
        for (const auto bypassed : { false, true })
        {
            SCOPED_TRACE (std::string (s.name) + (bypassed ? ", bypassed" : ", not bypassed"));
            JuceComponent juceSide;
            setFrom (juceSide, s, bypassed);

            const auto expected = juceSide.getState();
            const auto written = flintwick::presets::componentState (juceSide.values(), bypassed);
            EXPECT_EQ (printable (written), printable (expected)) << "the state is the JUCE component's, byte for byte";
        }
    }
}
