#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace
{
constexpr float twoPi = 6.2831855f;               // 2 pi rounded to float
constexpr uint32_t goldenRatioStep = 0x9E3779B9u; // 2^32 / golden ratio

/** Highest frequency-to-sample-rate ratio a filter is tuned to. Keeps tan() finite and
    positive when a filter frequency would reach half the sample rate (below 6 kHz);
    at 22050 Hz and above no filter comes near it. */
constexpr float maxFilterRatio = 0.49f;

float clamp01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

void setFilterCoefficients (Svf& filter, float ratio, float k) noexcept
{
    const auto g = std::tan (std::min (ratio, maxFilterRatio) * 3.1415927f);
    filter.k = k;
    filter.a1 = 1.0f / ((g + k) * g + 1.0f);
    filter.a2 = filter.a1 * g;
    filter.a3 = filter.a2 * g;
}
} // namespace

//==============================================================================
FlintwickAudioProcessor::FlintwickAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    materialParam = apvts.getRawParameterValue ("MATERIAL");
    decayParam = apvts.getRawParameterValue ("DECAY");
    sensitivityParam = apvts.getRawParameterValue ("SENSITIVITY");
}

juce::AudioProcessorValueTreeState::ParameterLayout FlintwickAudioProcessor::createParameterLayout()
{
    auto params = flintwick::createParameters();
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (params.begin(), params.end());
    return layout;
}

//==============================================================================
const juce::String FlintwickAudioProcessor::getName() const { return "FLINTWICK"; }

double FlintwickAudioProcessor::getTailLengthSeconds() const { return 1.5; }

bool FlintwickAudioProcessor::acceptsMidi() const { return false; }
bool FlintwickAudioProcessor::producesMidi() const { return false; }
bool FlintwickAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* FlintwickAudioProcessor::createEditor() { return new FlintwickAudioProcessorEditor (*this); }
bool FlintwickAudioProcessor::hasEditor() const { return true; }

int FlintwickAudioProcessor::getNumPrograms() { return 1; }
int FlintwickAudioProcessor::getCurrentProgram() { return 0; }
void FlintwickAudioProcessor::setCurrentProgram (int) {}
const juce::String FlintwickAudioProcessor::getProgramName (int) { return {}; }
void FlintwickAudioProcessor::changeProgramName (int, const juce::String&) {}

bool FlintwickAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOut;
}

//==============================================================================
void FlintwickAudioProcessor::prepareToPlay (double sr, int)
{
    sampleRate = sr;
    const auto timing = flintwick::detectorTiming (sr);
    attackCoeff = timing.attackCoeff;
    releaseCoeff = timing.releaseCoeff;
    holdOffSamples = timing.holdOffSamples;
    envelope = 0.0f;
    armed = true;
    samplesSinceTrigger = holdOffSamples;
    noiseSeed = goldenRatioStep;

    for (auto& v : voices)
    {
        v.active = false;
        v.amplitude = 0.0f;
        v.noiseFilter.ic1eq = v.noiseFilter.ic2eq = 0.0f;
        v.bodyFilter.ic1eq = v.bodyFilter.ic2eq = 0.0f;
        v.phase = 0.0f;
    }

    // The first call of the voice kernels picks the instruction set; made here, so that the
    // audio thread never does.
    lanes.load (voices);
    juce::ignoreUnused (renderVoiceLanes (lanes, 0, tapSums.data()));
}

void FlintwickAudioProcessor::releaseResources() {}

//==============================================================================
FlintwickAudioProcessor::BlockValues FlintwickAudioProcessor::computeBlockValues (float M, float D, float S) noexcept
{
    BlockValues b {};

    b.threshold = flintwick::thresholdFor (S);
    b.rearmLevel = flintwick::rearmLevelFor (b.threshold);

    const auto m = M < 0.0f ? 0.0f : std::min (1.0f, M);

    b.decaySeconds = decaySecondsFor (D);

    b.noiseWeight = clamp01 ((0.4f - m) / 0.4f);
    b.pingWeight = clamp01 ((m - 0.6f) / 0.4f);
    b.bodyWeight = std::max (0.0f, (1.0f - b.noiseWeight) - b.pingWeight);

    const auto x = (m - 0.3f) / 0.4f;
    b.bodyCutoffHz = x < 0.0f ? 800.0 : (x > 1.0f ? 1500.0 : (double) (700.0f * x + 800.0f));

    b.pingOmega = (b.pingWeight * 5000.0f + 3000.0f) * twoPi;
    return b;
}

void FlintwickAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();

    for (auto ch = totalIn; ch < totalOut; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto M = materialParam->load();
    const auto D = decayParam->load();
    const auto S = sensitivityParam->load();

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const auto block = computeBlockValues (M, D, S);
    const auto* const* in = buffer.getArrayOfReadPointers();

    // The detector depends on the input alone, so it runs ahead of the voices; the block is
    // taken in stretches so that the triggers of one always fit.
    for (int start = 0; start < numSamples; start += maxLaneFrames)
    {
        const auto numFrames = std::min (maxLaneFrames, numSamples - start);
        const auto numTriggers = detectOnsets (in, buffer.getNumChannels(), start, numFrames, block);
        renderTaps (buffer, start, numFrames, numTriggers, block);
    }
}

int FlintwickAudioProcessor::detectOnsets (const float* const* in, int numChannels, int start, int numFrames,
                                           const BlockValues& block) noexcept
{
    int numTriggers = 0;
    flintwick::DetectorState state { envelope, armed, samplesSinceTrigger };

    const flintwick::DetectorSettings settings { { attackCoeff, releaseCoeff, holdOffSamples }, block.threshold, block.rearmLevel };
    const auto collect = [this, start, &numTriggers] (int n, float level) { triggers[(size_t) numTriggers++] = { n - start, level }; };
    flintwick::detectOnsets (in, numChannels, start, numFrames, settings, state, collect, [] (int, float, bool) {});

    envelope = state.envelope;
    armed = state.armed;
    samplesSinceTrigger = state.samplesSinceTrigger;
    return numTriggers;
}

void FlintwickAudioProcessor::renderTaps (juce::AudioBuffer<float>& buffer, int start, int numFrames, int numTriggers,
                                          const BlockValues& block) noexcept
{
    auto anySounding = std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; });

    if (! anySounding && numTriggers == 0)
        return; // nothing sounds and nothing starts: the input passes untouched

    lanes.load (voices);
    int from = 0;

    for (int t = 0; t < numTriggers; ++t)
    {
        const auto& trigger = triggers[(size_t) t];

        if (anySounding)
            renderRun (buffer, start, from, trigger.frame);

        // The voice starts on the records, then the lanes take it up.
        lanes.store (voices);
        startVoice (trigger.level, block);
        lanes.load (voices);
        anySounding = true;
        from = trigger.frame;
    }

    renderRun (buffer, start, from, numFrames);
    lanes.store (voices);
}

void FlintwickAudioProcessor::renderRun (juce::AudioBuffer<float>& buffer, int start, int from, int to) noexcept
{
    if (to <= from)
        return;

    const auto framesSounding = renderVoiceLanes (lanes, to - from, tapSums.data());

    // The same tap on every channel: scaled once, then added to each. Frames after the last
    // voice fell silent leave the input untouched, bit for bit.
    juce::FloatVectorOperations::multiply (tapSums.data(), 0.6f, framesSounding);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::add (buffer.getWritePointer (c, start + from), tapSums.data(), framesSounding);
}

void FlintwickAudioProcessor::startVoice (float level, const BlockValues& block) noexcept
{
    auto& v = voices[(size_t) claimVoice ([this] (int i) { return voices[(size_t) i].active; }, stealIndex)];

    noiseSeed += goldenRatioStep;

    v.active = true;
    v.rngState = noiseSeed | 1u;
    v.noiseFilter.ic1eq = v.noiseFilter.ic2eq = 0.0f;
    v.bodyFilter.ic1eq = v.bodyFilter.ic2eq = 0.0f;
    v.phase = 0.0f;
    v.amplitude = 1.0f;
    v.velocity = level * 0.6f + 0.4f;
    v.noiseWeight = block.noiseWeight;
    v.bodyWeight = block.bodyWeight;
    v.pingWeight = block.pingWeight;

    const auto F = (float) sampleRate;
    v.decayCoeff = decayCoefficient (block.decaySeconds, sampleRate);

    setFilterCoefficients (v.noiseFilter, (float) (3000.0 / sampleRate), 1.4144272f);
    setFilterCoefficients (v.bodyFilter, (float) (block.bodyCutoffHz / sampleRate), 0.125f);

    v.phaseIncrement = block.pingOmega / F;

    // At sample rates below the ping frequency one step would pass a full turn;
    // reducing it to one turn keeps the per-sample wrap sufficient.
    if (v.phaseIncrement >= twoPi)
        v.phaseIncrement = std::fmod (v.phaseIncrement, twoPi);
}

//==============================================================================
void FlintwickAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
/** The XML parser and the value tree recurse once per level of nesting, so a hostile block
    nested deeply enough would overflow the stack. Our own blocks are two levels deep. */
constexpr int maxStateDepth = 64;

/** Our own blocks are under 200 bytes. JUCE's parser needs seconds and hundreds of
    megabytes for tens of megabytes of text, so anything larger than this is refused. */
constexpr int maxStateTextBytes = 1 << 20;

/** What the strict parser has seen of a block's text so far. */
struct StateTextCheck
{
    XML_Parser parser;
    int depth = 0;
    bool rootBegun = false;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static StateTextCheck& of (void* userData) { return *static_cast<StateTextCheck*> (userData); }
};

/** Checks the text of a framed block with expat before it reaches JUCE's lenient parser:
    well-formed XML, well-formed UTF-8 whatever the declaration says, no attribute twice on
    one element, elements nested at most maxStateDepth deep. Also refused: a document type
    declaration (expat would expand its entities where JUCE does not, so the two parsers
    would see different structures) and a processing instruction once the root has begun
    (JUCE's parser loops forever on one followed by text). The text is taken as JUCE will
    see it: at most the length field's bytes, at most to the end of the data, up to the
    first zero byte. */
bool isAcceptableStateText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // refused later anyway

    const auto* text = static_cast<const char*> (data) + 8;
    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    const auto available = std::min (sizeInBytes - 8, std::max (lengthField, 0));
    const auto size = (int) (std::find (text, text + available, 0) - text);

    if (size > maxStateTextBytes)
        return false;

    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);

    if (parser == nullptr)
        return false;

    StateTextCheck check { parser.get() };
    XML_SetUserData (parser.get(), &check);

    const auto onStart = [] (void* userData, const XML_Char*, const XML_Char**)
    {
        auto& c = StateTextCheck::of (userData);
        c.rootBegun = true;

        if (++c.depth > maxStateDepth)
            c.refuse();
    };

    const auto onEnd = [] (void* userData, const XML_Char*) { --StateTextCheck::of (userData).depth; };

    const auto onProcessingInstruction = [] (void* userData, const XML_Char*, const XML_Char*)
    {
        auto& c = StateTextCheck::of (userData);

        if (c.rootBegun)
            c.refuse();
    };

    const auto onDoctype = [] (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    { StateTextCheck::of (userData).refuse(); };

    XML_SetElementHandler (parser.get(), onStart, onEnd);
    XML_SetProcessingInstructionHandler (parser.get(), onProcessingInstruction);
    XML_SetStartDoctypeDeclHandler (parser.get(), onDoctype);

    return XML_Parse (parser.get(), text, size, XML_TRUE) == XML_STATUS_OK && ! check.refused;
}

/** JUCE's number parser gathers an exponent's digits in an int, which overflows from ten
    significant digits on. Such a value is either zero or beyond any float, so it is read
    here instead: +-0 or +-infinity, as a shorter exponent of the same sign would give.
    Returns nothing for every other text, which JUCE reads as it always has. */
std::optional<double> valueWithOverlongExponent (const juce::String& text)
{
    auto t = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *t == '-';

    if (*t == '-' || *t == '+')
        ++t;

    auto anyNonZeroDigit = false, anyDigit = false, pointSeen = false;

    for (;; ++t)
    {
        if (t.isDigit())
        {
            anyDigit = true;
            anyNonZeroDigit = anyNonZeroDigit || *t != '0';
        }
        else if (*t == '.' && ! pointSeen)
        {
            pointSeen = true;
        }
        else
        {
            break;
        }
    }

    if (! anyDigit || (*t != 'e' && *t != 'E'))
        return {};

    ++t;
    const auto negativeExponent = *t == '-';

    if (*t == '-' || *t == '+')
        ++t;

    while (*t == '0')
        ++t;

    int significantDigits = 0;

    for (; t.isDigit(); ++t)
        ++significantDigits;

    if (significantDigits < 10)
        return {};

    const auto magnitude = ! anyNonZeroDigit || negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}
} // namespace

void FlintwickAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isAcceptableStateText (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A parameter the block does not mention keeps its current value: it gets a child that
    // carries that value, so that saving and loading again restores it too.
    juce::StringArray ids;
    for (auto* param : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            ids.add (withId->getParameterID());
    ids.sort (false);

    for (const auto& id : ids)
    {
        for (auto child : tree)
        {
            if (child["id"].toString() != id || ! child.hasProperty ("value"))
                continue;

            if (const auto value = valueWithOverlongExponent (child["value"].toString()))
                child.setProperty ("value", *value, nullptr);

            // A value of "nan" reads as no number at all, like any other text that is not one.
            if (std::isnan ((float) child["value"]))
                child.setProperty ("value", 0.0, nullptr);
        }

        if (tree.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", (double) apvts.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    apvts.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new FlintwickAudioProcessor(); }
