#include "StateCases.h"
#include "TestHelpers.h"

using namespace flintwick::test;
using namespace flintwick::test::stateCases;

namespace
{
juce::MemoryBlock stateOf (FlintwickAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Drops the 8 header bytes and the closing zero byte, 9 in all, so the block must hold at least 9
// bytes; the 169-byte example gives 160 bytes of text. The length field isn't consulted.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

void load (FlintwickAudioProcessor& p, const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }

/** Sets all three parameters away from their defaults, so that a load's effect shows. */
void setNonDefaults (FlintwickAudioProcessor& p)
{
    setParameter (p, "MATERIAL", 0.25f);
    setParameter (p, "DECAY", 700.0f);
    setParameter (p, "SENSITIVITY", 0.75f);
}

// The tolerances leave room for float rounding on the way through the parameters: a default DECAY
// is saved as 250.0000152587891, not 250. DECAY needs the wider one, as neighbouring floats near
// 1500 are already about 0.00012 apart, more than the 1.0e-4 used for the others.
void expectValues (FlintwickAudioProcessor& p, Values v)
{
    EXPECT_NEAR (rawValue (p, "MATERIAL"), v.material, 1.0e-4);
    EXPECT_NEAR (rawValue (p, "DECAY"), v.decay, 1.0e-3);
    EXPECT_NEAR (rawValue (p, "SENSITIVITY"), v.sensitivity, 1.0e-4);
}
} // namespace

//==============================================================================
TEST (State, ExampleBlockRoundTripsByteForByte)
{
    const auto example = frame (exampleXml);
    ASSERT_EQ (example.getSize(), 169u);
    const uint8_t head[] { 0x56, 0x43, 0x32, 0x21, 0xA0, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (example.getData(), head, 8), 0);

    FlintwickAudioProcessor p;
    // The example holds the default values, so without this step a load that did nothing would
    // still pass expectValues.
    setNonDefaults (p);
    load (p, example);
    expectValues (p, { 0.5f, 250.0f, 0.5f });
    EXPECT_EQ (stateOf (p), example);
}

// Pins the exact text of an untouched instance. The DECAY value is one float step above 250:
// floats between 128 and 256 lie 2^-16, or 0.0000152587890625, apart, and the text keeps enough
// digits to show it.
TEST (State, FreshInstanceWritesTheDefaultsInIdOrder)
{
    FlintwickAudioProcessor p;
    const auto block = stateOf (p);

    EXPECT_EQ (
        textOf (block),
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="DECAY" value="250.0000152587891"/><PARAM id="MATERIAL" value="0.5"/><PARAM id="SENSITIVITY" value="0.5"/></PARAMS>)");
}

TEST (State, FrameCarriesLengthAndTerminator)
{
    FlintwickAudioProcessor p;

    for (float decay : { 10.0f, 250.0f, 1500.0f })
    {
        setParameter (p, "DECAY", decay);
        const auto block = stateOf (p);
        const auto* bytes = static_cast<const uint8_t*> (block.getData());

        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
        EXPECT_EQ (bytes[block.getSize() - 1], 0);
        EXPECT_FALSE (textOf (block).containsAnyOf ("\r\n"));
    }
}

TEST (State, RoundTripsIntoAFreshInstance)
{
    const Values cases[] { { 0.0f, 10.0f, 0.0f }, { 1.0f, 1500.0f, 1.0f }, { 0.1234f, 33.3f, 0.9876f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        FlintwickAudioProcessor source;
        setParameter (source, "MATERIAL", c.material);
        setParameter (source, "DECAY", c.decay);
        setParameter (source, "SENSITIVITY", c.sensitivity);
        const auto saved = stateOf (source);

        FlintwickAudioProcessor restored;
        load (restored, saved);
        expectValues (restored, c);
        EXPECT_EQ (stateOf (restored), saved);
    }
}

TEST (State, RefusedBlocksChangeNothing)
{
    const auto cases = refusedBlocks();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlintwickAudioProcessor p;
        setNonDefaults (p);
        const auto before = stateOf (p);

        load (p, c.block);
        expectValues (p, { 0.25f, 700.0f, 0.75f });
        EXPECT_EQ (stateOf (p), before);
    }
}

TEST (State, LoadingAppliesEachChildByItsId)
{
    const auto& cases = childCases();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlintwickAudioProcessor p;
        setNonDefaults (p);
        load (p, frame (paramsXml (c.children)));
        expectValues (p, c.expected);
    }

    // The next save writes the clamped value.
    FlintwickAudioProcessor p;
    load (p,
          frame (paramsXml (R"(<PARAM id="DECAY" value="2000"/><PARAM id="MATERIAL" value="0.5"/><PARAM id="SENSITIVITY" value="0.5"/>)")));
    EXPECT_TRUE (textOf (stateOf (p)).contains (R"(<PARAM id="DECAY" value="1500.0"/>)"));
}

// DECAY is moved to 700 so that keeping the current value can be told from falling back to the
// default 250. On the next save the loaded children keep their places and the missing one is added
// after them, so the order is no longer by id.
TEST (State, MissingChildKeepsTheCurrentValueThroughLaterSaves)
{
    FlintwickAudioProcessor p;
    setParameter (p, "DECAY", 700.0f);
    load (p, frame (paramsXml (R"(<PARAM id="MATERIAL" value="0.25"/><PARAM id="SENSITIVITY" value="0.5"/>)")));

    EXPECT_NEAR (rawValue (p, "DECAY"), 700.0f, 1.0e-3);
    EXPECT_NEAR (rawValue (p, "MATERIAL"), 0.25f, 1.0e-4);
    const auto saved = stateOf (p);
    EXPECT_EQ (textOf (saved),
               paramsXml (R"(<PARAM id="MATERIAL" value="0.25"/><PARAM id="SENSITIVITY" value="0.5"/><PARAM id="DECAY" value="700.0"/>)"));

    // That block restores the kept value in another instance as well.
    FlintwickAudioProcessor q;
    load (q, saved);
    EXPECT_NEAR (rawValue (q, "DECAY"), 700.0f, 1.0e-3);
}

TEST (State, RootTagIsMatchedIgnoringCaseAndWrittenBackAsLoaded)
{
    FlintwickAudioProcessor p;
    load (p, frame (paramsXml (
                 R"(<PARAM id="DECAY" value="100.0"/><PARAM id="MATERIAL" value="0.5"/><PARAM id="SENSITIVITY" value="0.5"/>)", "params")));

    EXPECT_NEAR (rawValue (p, "DECAY"), 100.0f, 1.0e-3);
    EXPECT_TRUE (textOf (stateOf (p)).startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <params>)"));
}

TEST (State, LengthFieldIsCutToTheData)
{
    FlintwickAudioProcessor p;
    load (p, frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)"), 100000));
    EXPECT_NEAR (rawValue (p, "DECAY"), 100.0f, 1.0e-3);

    // A length shorter than the text cuts the text, which then no longer parses.
    FlintwickAudioProcessor q;
    // The declaration with its space takes 39 characters and the root tag 8, so 60 ends the text
    // 13 characters into the PARAM element, just after the DE of DECAY. The parameter stays at its
    // default, 250.
    load (q, frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)"), 60));
    EXPECT_NEAR (rawValue (q, "DECAY"), 250.0f, 1.0e-3);
}

TEST (State, AcceptsWellFormedMultiByteText)
{
    // Two-, three- and four-byte characters in an extra attribute are accepted and carried through.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"DECAY\" value=\"100.0\" "
                             "note=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"/></PARAMS>";
    FlintwickAudioProcessor p;
    load (p, frameBytes (text));
    EXPECT_NEAR (rawValue (p, "DECAY"), 100.0f, 1.0e-3);
    // Written back as character references, which read in as the same characters.
    EXPECT_TRUE (textOf (stateOf (p)).contains (R"(note="caf&#233; &#8364; &#127925;")")) << textOf (stateOf (p));
}

TEST (State, UnknownContentIsCarriedThrough)
{
    const auto text = paramsXml (R"(<PARAM id="DECAY" value="300.0" colour="red"/><PARAM id="MATERIAL" value="0.5"/>)"
                                 R"(<PARAM id="SENSITIVITY" value="0.5"/><EXTRA a="1"><INNER b="&amp;&lt;"/></EXTRA>)")
                          .replace ("<PARAMS>", R"(<PARAMS version="7">)");
    FlintwickAudioProcessor p;
    load (p, frame (text));

    EXPECT_NEAR (rawValue (p, "DECAY"), 300.0f, 1.0e-3);
    EXPECT_EQ (textOf (stateOf (p)), text);
}

TEST (State, SurvivesMutatedBlocks)
{
    FlintwickAudioProcessor source;
    setParameter (source, "DECAY", 321.0f);
    const auto valid = stateOf (source);

    // One processor takes all 3000 blocks in turn, so a mutation that is accepted becomes the
    // starting state for the next and damage would build up.
    FlintwickAudioProcessor p;
    // The fixed seed gives the same sequence on each run, so the mutation number in a failure
    // message leads back to the same bytes.
    juce::Random random (20261211);
    const std::pair<const char*, float> ranges[] { { "MATERIAL", 1.0f }, { "DECAY", 1500.0f }, { "SENSITIVITY", 1.0f } };

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock block (valid);
        auto* bytes = static_cast<uint8_t*> (block.getData());

        switch (i % 3)
        {
            case 0:
                block.setSize ((size_t) random.nextInt ((int) block.getSize()));
                break;
            case 1:
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                    bytes[random.nextInt ((int) block.getSize())] ^= (uint8_t) (1 << random.nextInt (8));
                break;
            default:
            {
                const char* inserts[] { "<", ">", "\"", "&", "<PARAM id=\"DECAY\" value=\"", "\xff\xfe", "\0", "1e39", "nan" };
                const auto* text = inserts[random.nextInt (9)];
                // strlen is 0 for the entry that starts with a zero byte, so the max makes it
                // insert that one byte; the other entries insert their own length.
                block.insert (text, std::max<size_t> (1, std::strlen (text)), (size_t) random.nextInt ((int) block.getSize()));
                break;
            }
        }

        // Asks the block for its data again, because setSize and insert may have moved the storage
        // that bytes points to.
        p.setStateInformation (block.getData(), (int) block.getSize());

        for (auto [id, end] : ranges)
        {
            const auto v = rawValue (p, id);
            ASSERT_TRUE (std::isfinite (v)) << id << " after mutation " << i;
            ASSERT_GE (v, juce::String (id) == "DECAY" ? 10.0f : 0.0f) << id << " after mutation " << i;
            ASSERT_LE (v, end) << id << " after mutation " << i;
        }
    }

    // A good block still loads after all that.
    load (p, valid);
    EXPECT_NEAR (rawValue (p, "DECAY"), 321.0f, 1.0e-3);
}

//==============================================================================
namespace
{
/** Compares long texts, showing only where they first differ. */
void expectSameText (const std::string& actual, const std::string& expected)
{
    // With both ends given, mismatch stops at the end of the shorter text, so at is never past
    // either size and substr stays valid; for equal texts it is the full length. Printing 60
    // characters from there keeps a failure on a megabyte of text readable.
    const auto at = (size_t) (std::mismatch (actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
    EXPECT_TRUE (actual == expected) << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << at << ": \""
                                     << actual.substr (at, 60) << "\" where \"" << expected.substr (at, 60) << "\" was expected";
}

/** After a hostile block: the values are in range, the state saves, the saved block loads
    into a fresh instance and saves again to the same bytes, and audio still comes out. */
void expectStillWorking (FlintwickAudioProcessor& p)
{
    const auto saved = stateOf (p);
    FlintwickAudioProcessor fresh;
    load (fresh, saved);
    EXPECT_EQ (stateOf (fresh), saved);

    // prepareToPlay has to come before processBlock. p stays prepared and has processed a block
    // afterwards, so callers make their own comparisons first.
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
}
} // namespace

TEST (State, DeepNestingIsRefusedHoweverTheMarkupIsHidden)
{
    for (const auto& h : hiddenMarkup)
    {
        SCOPED_TRACE (h.name);
        FlintwickAudioProcessor p;
        setNonDefaults (p);
        const auto before = stateOf (p);

        load (p, frameBytes (nestedInside (h.open, h.close, 300000, h.prolog)));
        expectValues (p, { 0.25f, 700.0f, 0.75f });
        EXPECT_EQ (stateOf (p), before);
        expectStillWorking (p);
    }
}

TEST (State, ModestNestingWithHiddenMarkupIsCarriedThrough)
{
    // Up to 64 levels including the root load; one more is refused. A document type
    // declaration or a processing instruction inside the root is refused at any depth.
    for (const auto& h : hiddenMarkup)
    {
        SCOPED_TRACE (h.name);
        // Picks out the document type case by its prolog and the processing instruction case by
        // the characters that open one. The comment and CDATA cases have neither, so for them the
        // depth decides.
        const auto refusedAtAnyDepth = ! h.prolog.empty() || h.open.find ("<?") != std::string::npos;

        for (int depth : { 3, 63, 64 })
        {
            SCOPED_TRACE (depth);
            FlintwickAudioProcessor p;
            load (p, frameBytes (nestedInside (h.open, h.close, depth, h.prolog)));
            // nestedInside puts its levels below the root, so depth 63 makes 64 levels in all and
            // loads DECAY 400, while 64 makes 65 and leaves the default 250.
            const auto loaded = ! refusedAtAnyDepth && depth < 64;
            EXPECT_NEAR (rawValue (p, "DECAY"), loaded ? 400.0f : 250.0f, 1.0e-3);
            expectStillWorking (p);
        }
    }

    // Siblings close their own level: thousands of them side by side are only two deep.
    std::string siblings = hostileHead;
    for (int i = 0; i < 5000; ++i)
        siblings += R"(<a x="/>"/>)";
    FlintwickAudioProcessor p;
    load (p, frameBytes (siblings + "</PARAMS>"));
    EXPECT_NEAR (rawValue (p, "DECAY"), 400.0f, 1.0e-3);
    auto written = siblings + "</PARAMS>";
    // Saving writes a greater-than sign in an attribute as an entity, so the expected text is
    // changed to match. The replacement doesn't contain the search text, so the next find moves on
    // from at instead of matching the same place for ever.
    for (size_t at = 0; (at = written.find ("x=\"/>\"", at)) != std::string::npos;)
        written.replace (at, 6, "x=\"/&gt;\"");
    expectSameText (textOf (stateOf (p)).toStdString(), written);
}

TEST (State, OnlyWellFormedTextIsLoaded)
{
    // Text that JUCE's lenient parser would read into some tree, which a strict parser
    // refuses: each leaves the state as it was, and the plug-in goes on working.
    const auto cases = illFormedTexts();

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        FlintwickAudioProcessor p;
        setNonDefaults (p);
        const auto before = stateOf (p);

        load (p, frameBytes (text));
        EXPECT_EQ (stateOf (p), before);
        expectStillWorking (p);
    }
}

TEST (State, VeryLargeBlocksAreRefusedQuickly)
{
    // A block with a 32 MB attribute and one with a million siblings: far beyond any state,
    // refused before JUCE's parser spends seconds and hundreds of megabytes on them.
    const auto huge = hostileHead.substr (0, hostileHead.size() - 2) + " pad=\"" + std::string (32 << 20, 'x') + "\"/></PARAMS>";
    std::string many = hostileHead;
    for (int i = 0; i < 1000000; ++i)
        many += "<a/>";
    many += "</PARAMS>";

    for (const auto* text : std::array<const std::string*, 2> { &huge, &many })
    {
        FlintwickAudioProcessor p;
        load (p, frameBytes (*text));
        EXPECT_NEAR (rawValue (p, "DECAY"), 250.0f, 1.0e-3);
        expectStillWorking (p);
    }

    // Just under the limit a block still loads and is written back as it came.
    const auto large = hostileHead.substr (0, hostileHead.size() - 2) + " pad=\"" + std::string (1000000, 'x') + "\"/></PARAMS>";
    FlintwickAudioProcessor p;
    load (p, frameBytes (large));
    EXPECT_NEAR (rawValue (p, "DECAY"), 400.0f, 1.0e-3);
    expectSameText (textOf (stateOf (p)).toStdString(), large);

    // The limit is 1 MiB of text: exactly that loads, one byte more is refused.
    const auto textOfSize = [] (size_t bytes)
    {
        const auto head = hostileHead.substr (0, hostileHead.size() - 2) + " pad=\"";
        const std::string tail = "\"/></PARAMS>";
        // The head is 155 bytes and the tail 12, so a size of 1048576 takes 1048409 bytes of
        // padding. bytes has to be at least 167, or the unsigned subtraction wraps round to a huge
        // count.
        return head + std::string (bytes - head.size() - tail.size(), 'x') + tail;
    };

    for (const auto& [bytes, loads] : { std::pair { (size_t) 1048576, true }, { (size_t) 1048577, false } })
    {
        SCOPED_TRACE (bytes);
        FlintwickAudioProcessor q;
        load (q, frameBytes (textOfSize (bytes)));
        EXPECT_NEAR (rawValue (q, "DECAY"), loads ? 400.0f : 250.0f, 1.0e-3);
    }
}

// Infinities are held to the ends of the range, 1 for MATERIAL and 0 for SENSITIVITY, while nan
// ends at the bottom of DECAY's range, 10, just as the text abc does in
// LoadingAppliesEachChildByItsId.
TEST (State, NanValueReadsAsNoNumber)
{
    FlintwickAudioProcessor p;
    load (p,
          frame (paramsXml (R"(<PARAM id="DECAY" value="nan"/><PARAM id="MATERIAL" value="inf"/><PARAM id="SENSITIVITY" value="-inf"/>)")));
    expectValues (p, { 1.0f, 10.0f, 0.0f });
}

TEST (State, OverlongExponentsReadAsTheNumberTheyDenote)
{
    // JUCE's parser overflows an int on exponents of ten or more digits (found by the fuzzer);
    // such values read as zero or infinity and are then held to each parameter's range.
    const auto& cases = overlongExponentCases();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        FlintwickAudioProcessor p;
        load (p, frame (paramsXml (juce::String ("<PARAM id=\"MATERIAL\" value=\"") + c.material + "\"/><PARAM id=\"DECAY\" value=\""
                                   + c.decay + "\"/><PARAM id=\"SENSITIVITY\" value=\"0.5\"/>")));
        expectValues (p, c.expected);
        expectStillWorking (p);
    }
}
