/*
 * Holds the state code in flintwick::presets to the behaviour of a real JUCE component, which
 * serves as the reference throughout. Settings are written by both sides and compared as bytes;
 * then a large set of valid, odd and damaged states is read by both and compared as values, and at
 * last loaded and saved again by both. Each comparison starts from a fresh component or from one
 * with its settings moved, since a load can leave some settings as they were. Where the reader
 * gives no answer, the tests check which states those are or how many got one.
 */
#include "ComponentState.h"
#include "JuceComponentState.h"
#include "StateCases.h"
#include "StateSeed.h"
#include "TestHelpers.h"

#include <cstring>
#include <vector>

using namespace flintwick::test;
using namespace flintwick::test::stateCases;

namespace
{
using flintwick::presets::Bytes;

/** A table's settings: the values set as a host sets them, and the bypass. */
struct StateSetting
{
    const char* name;
    float material, decay, sensitivity;
};

// The mutation tests walk this table by i % 8 and switch the bypass by (i / 8) % 2, so 16
// successive rounds take each row once without and once with the bypass. The fields stand in the
// order material, decay, sensitivity, which those tests also use to build the parameter values.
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

// The three values are given in the parameters' own units, while the bypass parameter takes its
// normalised value directly: 1 for on, 0 for off.
void setFrom (JuceComponent& c, const StateSetting& s, bool bypassed)
{
    setParameter (c.processor, "MATERIAL", s.material);
    setParameter (c.processor, "DECAY", s.decay);
    setParameter (c.processor, "SENSITIVITY", s.sensitivity);
    c.bypass.setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

Bytes bytesOf (const std::string& text) { return { text.begin(), text.end() }; }

/** JUCE's private data as its wrapper appends it, around the given tree bytes. */
Bytes withPrivateData (Bytes block, const Bytes& tree)
{
    // The order is eight zero bytes, the tree, the tree's size as a little-endian 64-bit number,
    // then the 15 characters of the identifier without a terminator. The size counts the tree
    // alone, so the last 23 bytes are always size and identifier; the damaged trailers in
    // statesToRead are built on these positions.
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (tree.data(), tree.size());
    out.writeInt64 ((juce::int64) tree.size());
    out << "JUCEPrivateData";
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    block.insert (block.end(), data, data + out.getDataSize());
    return block;
}

/** A value tree's bytes as ValueTree::writeToStream writes them. */
Bytes treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return bytesOf (out.getMemoryBlock());
}

juce::ValueTree treeWith (const juce::Identifier& type, const juce::var& bypass)
{
    juce::ValueTree tree (type);
    tree.setProperty ("Bypass", bypass, nullptr);
    return tree;
}

std::string printable (const Bytes& bytes)
{
    // Printable ASCII stays as it is and other bytes become hex, so a zero byte shows as \x00 and
    // a failed comparison can be read as XML with its framing around it.
    std::string s;
    for (const auto b : bytes)
        s += (b >= 32 && b < 127) ? std::string (1, (char) b) : juce::String::formatted ("\\x%02x", b).toStdString();
    return s;
}
} // namespace

//==============================================================================
TEST (ComponentState, WrittenAsTheJuceComponentWritesIt)
{
    {
        // Two sources of defaults are held against the same state: the values the fresh component
        // reports and those of defaultValues(). If the two ever drift apart, the second check
        // fails while the first still passes.
        SCOPED_TRACE ("a fresh instance");
        JuceComponent fresh;
        EXPECT_EQ (printable (flintwick::presets::componentState (fresh.values(), false)), printable (fresh.getState()))
            << "the state is the JUCE component's, byte for byte";
        EXPECT_EQ (printable (flintwick::presets::componentState (flintwick::defaultValues(), false)), printable (fresh.getState()))
            << "the defaults as another build holds them write a fresh JUCE component's state";
    }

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

            // The JUCE component loads the state written here and writes it again unchanged.
            JuceComponent loaded;
            // Asserted rather than expected: had the load failed, the comparison below would only
            // show the fresh component's own state.
            ASSERT_TRUE (loaded.setState (written));
            EXPECT_EQ (printable (loaded.getState()), printable (written)) << "a loaded state is written back byte for byte";
        }
    }
}

//==============================================================================
namespace
{
// The name is more than a label for the trace: ReadAsTheJuceComponentReadsIt looks it up in its
// list of states the reader cannot tell about. Renaming a case listed there means renaming it in
// both places.
struct NamedState
{
    std::string name;
    Bytes bytes;
};

/** Every block the processor's state checks use, alone and with JUCE's private data (bypass
    on), and private data of every kind JUCE reads after our own block. */
std::vector<NamedState> statesToRead()
{
    std::vector<NamedState> states;
    // Adds each block twice, the second time with a suffix to its name, so a block the reader
    // cannot tell about needs both names in the list of exceptions. States pushed directly,
    // without this lambda, are added once.
    const auto add = [&] (const std::string& name, const Bytes& block)
    {
        states.push_back ({ name, block });
        states.push_back ({ name + ", with the private data", withPrivateData (block, treeBytes (treeWith ("JUCEPrivateData", true))) });
    };

    add ("the example", bytesOf (frame (exampleXml)));

    for (const auto& c : refusedBlocks())
        add (c.name, bytesOf (c.block));

    for (const auto& c : childCases())
        add (c.name, bytesOf (frame (paramsXml (c.children))));

    for (const auto& c : overlongExponentCases())
        add (std::string ("overlong exponent ") + c.decay,
             bytesOf (frame (paramsXml (juce::String ("<PARAM id=\"MATERIAL\" value=\"") + c.material + "\"/><PARAM id=\"DECAY\" value=\""
                                        + c.decay + "\"/>"))));

    for (const auto& [name, text] : illFormedTexts())
        add (name, bytesOf (frameBytes (text)));

    // Each kind of markup is nested shallowly, one level to either side of 64, at 64 itself, and
    // so deeply that a reader recursing once per level would need 100000 stack frames.
    for (const auto& h : hiddenMarkup)
        for (int depth : { 3, 63, 64, 65, 100000 })
            add (std::string (h.name) + ", " + std::to_string (depth) + " deep",
                 bytesOf (frameBytes (nestedInside (h.open, h.close, depth, h.prolog))));

    // Values and texts the processor reads in its own way.
    const std::pair<const char*, const char*> values[] {
        { "nan and inf", R"(<PARAM id="DECAY" value="nan"/><PARAM id="MATERIAL" value="inf"/><PARAM id="SENSITIVITY" value="-INF"/>)" },
        { "space, signs and trailing text", R"(<PARAM id="DECAY" value=" &#9;+300.04ms"/><PARAM id="MATERIAL" value="-0"/>)" },
        { "many digits",
          R"(<PARAM id="DECAY" value="250.000000000000000000000000001"/><PARAM id="MATERIAL" value=".333333333333333333333333"/>)" },
        { "exponents", R"(<PARAM id="DECAY" value="1.5e2"/><PARAM id="MATERIAL" value="5E-1"/><PARAM id="SENSITIVITY" value="1e"/>)" },
        { "the default's own value", R"(<PARAM id="DECAY" value="250.0000152587891"/>)" },
        { "within an epsilon of the default", R"(<PARAM id="DECAY" value="250.00001"/><PARAM id="DECAY" value="249.99999"/>)" },
        { "away and back", R"(<PARAM id="DECAY" value="700"/><PARAM id="DECAY" value="250"/>)" },
        { "character references", R"(<PARAM id="&#68;ECAY" value="&#x34;&#48;0"/><PARAM id="MATERIAL" value="&#x000000000030;.7"/>)" },
        { "long character references",
          R"(<PARAM id="DECAY" value="&#00000000000051;00"/><PARAM id="MATERIAL" value="&#x0000000030;.2"/>)" },
        { "entities", R"(<PARAM id="DECAY" value="&amp;1"/><PARAM id="MATERIAL&lt;" value="0.1"/>)" },
        { "single quotes and spaces", R"(<PARAM   id = 'DECAY'	value='123.4' />)" },
        { "nested and text children",
          R"(<X><PARAM id="DECAY" value="900"/></X>text<![CDATA[<PARAM id="DECAY" value="800"/>]]><!-- c -->)" },
        { "an empty value", R"(<PARAM id="DECAY" value=""/>)" },
        { "value before id", R"(<PARAM value="1234" id="DECAY"/>)" },
        { "multi-byte text", "<PARAM id=\"DECAY\" value=\"100.0\" note=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>" },
        { "a value ending in a multi-byte character", "<PARAM id=\"DECAY\" value=\"100\xc3\xa9\"/>" },
    };

    // The table holds UTF-8, which juce::String does not assume of a plain char pointer, so the
    // text is decoded explicitly on its way in and again after paramsXml. Without that the
    // multi-byte cases would reach the block as other characters.
    for (const auto& [name, children] : values)
        add (name, bytesOf (frame (juce::String::fromUTF8 (paramsXml (juce::String::fromUTF8 (children)).toRawUTF8()))));

    add ("a name beyond ASCII",
         bytesOf (frameBytes (paramsXml ("<PARAM id=\"DECAY\" value=\"99\"/><P\xc3\xa9 id=\"DECAY\" value=\"98\"/>").toStdString())));
    // The literal is split before 99 because a hex escape takes in all hex digits that follow:
    // unsplit, \x83 and 99 would be read as one escape. The two bypass strings further down are
    // split for the same reason.
    add ("a value starting beyond ASCII", bytesOf (frameBytes (paramsXml ("<PARAM id=\"DECAY\" value=\"\xe2\x80\x83"
                                                                          "99\"/>")
                                                                   .toStdString())));
    add ("a base64 attribute", bytesOf (frame (paramsXml (R"(<PARAM id="DECAY" base64:value="AAAA"/>)"))));
    add ("a byte order mark", bytesOf (frameBytes ("\xef\xbb\xbf" + paramsXml (R"(<PARAM id="DECAY" value="99"/>)").toStdString())));
    add ("root in lower case", bytesOf (frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)", "params"))));
    add (
        "declaration in single quotes, standalone",
        bytesOf (frameBytes (
            "<?xml version='1.0' encoding='utf-8' standalone='yes' ?><!-- c --><?pi x?>\n<PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>\n<!-- e -->")));
    add ("another version, another encoding",
         bytesOf (frameBytes (
             "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\" n=\"\xc3\xa9\"/></PARAMS>")));
    add ("UTF-16 declared",
         bytesOf (frameBytes ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("an unknown pseudo-attribute",
         bytesOf (frameBytes ("<?xml version=\"1.0\" encodingX=\"UTF-8\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("an empty version", bytesOf (frameBytes ("<?xml version=\"\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("an empty encoding",
         bytesOf (frameBytes ("<?xml version=\"1.0\" encoding=\"\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("an encoding starting with a digit",
         bytesOf (frameBytes ("<?xml version=\"1.0\" encoding=\"8bit\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("a colon in the version", bytesOf (frameBytes ("<?xml version=\"1:0\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("a malformed version", bytesOf (frameBytes ("<?xml version=\"1 0\"?><PARAMS><PARAM id=\"DECAY\" value=\"99\"/></PARAMS>")));
    add ("no declaration", bytesOf (frameBytes (R"(<PARAMS><PARAM id="DECAY" value="99"/></PARAMS>)")));
    add ("length beyond the data", bytesOf (frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)"), 100000)));
    add ("length cutting the text", bytesOf (frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)"), 60)));

    // JUCE's private data of other kinds, after a block that changes no value.
    const auto block = bytesOf (frame (paramsXml ({})));
    // Bypass comes first and an array of mixed types follows it, so this covers properties that
    // still have to be read after the bypass is known.
    juce::ValueTree twice ("JUCEPrivateData");
    twice.setProperty ("Bypass", false, nullptr);
    twice.setProperty ("Other", juce::Array<juce::var> { 1, "two", 3.0 }, nullptr);
    // The child carries a Bypass of its own with the opposite value, so mistaking it for the
    // root's would show as a wrong bypass.
    juce::ValueTree withChild = treeWith ("JUCEPrivateData", true);
    withChild.appendChild (treeWith ("Child", false), nullptr);
    // Most rows are trees that JUCE itself writes out. The last six are spelt as raw bytes, for
    // forms such as a negative count or a value cut short that writing a tree does not give.
    // withPrivateData still adds the true size to each, so the oddity lies in the tree and not in
    // the trailer.
    const std::pair<const char*, Bytes> trees[] {
        { "bypass off", treeBytes (treeWith ("JUCEPrivateData", false)) },
        { "another tree type", treeBytes (treeWith ("Other", true)) },
        { "bypass as an int", treeBytes (treeWith ("JUCEPrivateData", 7)) },
        { "bypass as an int64", treeBytes (treeWith ("JUCEPrivateData", (juce::int64) 1 << 40)) },
        { "bypass as a double", treeBytes (treeWith ("JUCEPrivateData", 0.5)) },
        { "bypass as zero", treeBytes (treeWith ("JUCEPrivateData", 0.0)) },
        { "bypass as \"yes\"", treeBytes (treeWith ("JUCEPrivateData", " Yes ")) },
        { "bypass as \"-12\"", treeBytes (treeWith ("JUCEPrivateData", "-12")) },
        { "bypass as \"off\"", treeBytes (treeWith ("JUCEPrivateData", "off")) },
        { "bypass as an array", treeBytes (treeWith ("JUCEPrivateData", juce::Array<juce::var>())) },
        { "bypass as binary", treeBytes (treeWith ("JUCEPrivateData", juce::var (juce::MemoryBlock (4, true)))) },
        { "bypass void", treeBytes (treeWith ("JUCEPrivateData", juce::var())) },
        { "a later property", treeBytes (twice) },
        { "a child", treeBytes (withChild) },
        { "no type", { 0, 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1, 2, 0 } },
        { "negative property count", { 'T', 0, 0x81, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1, 2, 0 } },
        { "an empty name first", { 'T', 0, 1, 2, 0, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 1, 2, 0 } },
        { "a name written long", { 'T', 0, 1, 1, 'B', 'y', 'p', 'a', 's', 0xc1, 0xb3, 0, 1, 1, 2, 0 } },
        { "cut in the value", { 'T', 0, 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 1, 5 } },
        { "a count of five bytes", { 'T', 0, 5, 1, 0, 0, 0, 0 } },
    };

    for (const auto& [name, tree] : trees)
        states.push_back ({ std::string ("private data: ") + name, withPrivateData (block, tree) });

    // Private data whose outcome depends on more than the bytes.
    Bytes manyChildren { 'T', 0, 0, 3, 0x80, 0x84, 0x1e };
    // The bytes end at the count, so the children it claims are nowhere in the data.
    states.push_back ({ "private data with two million children", withPrivateData (block, manyChildren) });
    Bytes deepArrays { 'T', 0, 1, 1, 'B', 0 };
    // Each round appends the same five bytes for one more level, 1500 bytes in all, and the data
    // stops at the innermost one.
    for (int i = 0; i < 300; ++i)
        deepArrays.insert (deepArrays.end(), { 1, 2, 7, 1, 1 });
    states.push_back ({ "private data: arrays nested 300 deep", withPrivateData (block, deepArrays) });
    states.push_back ({ "bypass as a string beyond ASCII",
                        withPrivateData (block, treeBytes (treeWith ("JUCEPrivateData", juce::String::fromUTF8 ("\xe2\x80\x83"
                                                                                                                "1")))) });
    states.push_back (
        { "bypass as a string with a control character", withPrivateData (block, treeBytes (treeWith ("JUCEPrivateData", "\x1c"
                                                                                                                         "1"))) });
    auto tooLarge = withPrivateData (block, treeBytes (treeWith ("JUCEPrivateData", true)));
    // Counting back 15 bytes for the identifier and 8 for the size gives the first byte of the
    // size field, its lowest. The tree is shorter than 256 bytes, so the upper bytes are zero and
    // the field now says 255, more than the whole state holds.
    tooLarge[tooLarge.size() - 15 - 8] = 0xff;
    states.push_back ({ "private data larger than the state", tooLarge });

    // The trailer's size field against the data.
    auto zeroSize = withPrivateData (block, {});
    states.push_back ({ "private data of size 0", zeroSize });
    // This and the next two vary what stands before the private data: nothing at all, 5 bytes, and
    // 8 bytes that are no framed block.
    auto whole = withPrivateData ({}, treeBytes (treeWith ("JUCEPrivateData", true)));
    states.push_back ({ "private data alone", whole });
    states.push_back ({ "private data and 5 bytes", withPrivateData ({ 1, 2, 3, 4, 5 }, treeBytes (treeWith ("JUCEPrivateData", true))) });
    states.push_back (
        { "private data after a block of 8 bytes", withPrivateData (Bytes (8, 0x56), treeBytes (treeWith ("JUCEPrivateData", true))) });
    // The bare identifier leaves no room for a size field. With eight zero bytes before it the
    // size reads as 0, but the eight bytes withPrivateData puts ahead of the tree are still
    // absent.
    states.push_back ({ "only the identifier", bytesOf (std::string ("JUCEPrivateData")) });
    states.push_back ({ "the identifier after 8 zero bytes", bytesOf (std::string (8, '\0') + "JUCEPrivateData") });

    // The state fuzzer's seeds.
    for (const auto& file : juce::File (FLINTWICK_STATE_CORPUS).findChildFiles (juce::File::findFiles, false))
    {
        // Seeds pass through stateBytesOfSeed first, so the files need not be states as they lie
        // on disk. A directory without files adds nothing and raises no failure here.
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        add ("fuzzer seed " + file.getFileName().toStdString(),
             stateBytesOfSeed (static_cast<const std::uint8_t*> (data.getData()), data.getSize()));
    }

    return states;
}

/** The two states a load starts from: a fresh instance's, and one with every setting moved. */
void startFrom (JuceComponent& c, bool moved)
{
    // Does nothing for the fresh start, so the component must be newly made. The moved values all
    // differ from the defaults and the bypass is on, which makes a setting that was kept
    // distinguishable from one that was reset.
    if (moved)
        setFrom (c, { "moved", 0.25f, 700.0f, 0.75f }, true);
}

std::string describe (const flintwick::ParameterValues& values, bool bypassed)
{
    std::string s;
    // Nine significant digits are enough to tell any two floats apart, so values that differ only
    // in their last bit also differ in the message.
    for (const auto v : values)
        s += juce::String::formatted ("%.9g ", (double) v).toStdString();
    return s + (bypassed ? "bypassed" : "not bypassed");
}

bool sameBits (const flintwick::ParameterValues& a, const flintwick::ParameterValues& b)
{
    // Comparing with == would take 0 and -0 as equal and a NaN as different from itself; the bytes
    // settle both. The size comes from the object behind the reference, so ParameterValues has to
    // hold its elements within itself.
    return std::memcmp (a.data(), b.data(), sizeof (a)) == 0;
}

/** Loads the state in the JUCE component and reads it with the reader; expects the same
    values, bit for bit, and the same bypass. Returns whether the reader could tell. */
bool expectReadAsJuceReads (const Bytes& state, bool moved)
{
    JuceComponent juceSide;
    startFrom (juceSide, moved);
    // Taken before setState below changes the component: these are the settings that both reader
    // calls fall back on, and they must match what the JUCE side starts from.
    const flintwick::presets::ComponentSettings current { juceSide.values(), juceSide.isBypassed() };
    const auto read = flintwick::presets::readComponentStateIfKnown (state.data(), state.size(), current);
    const auto settled = flintwick::presets::readComponentState (state.data(), state.size(), current);

    // One check covers both outcomes: with an answer, the two readers have to agree; without one,
    // value_or yields the current settings, which readComponentState must then return untouched.
    EXPECT_TRUE (sameBits (settled.values, read.value_or (current).values) && settled.bypassed == read.value_or (current).bypassed)
        << "a state the reader cannot tell about leaves the current settings";

    // The JUCE component is not given such a state, since there is no answer to hold against it.
    // The caller decides whether silence was right for this state.
    if (! read.has_value())
        return false;

    // The reader has answered, but the state is not loaded on the JUCE side, so nothing is
    // compared. The mutation test asks the same question again to keep these out of its count.
    if (privateDataClaimsManyProperties (state))
        return true;

    // Without a load the component has no result to compare, so this is reported as a failure of
    // its own. It still returns true because the return value only says that the reader answered.
    if (! juceSide.setState (state))
    {
        ADD_FAILURE() << "the reader answered for a state the JUCE component reads outside of";
        return true;
    }

    const auto expected = juceSide.values();
    EXPECT_TRUE (sameBits (read->values, expected) && read->bypassed == juceSide.isBypassed())
        << "read as the JUCE component reads it: " << describe (read->values, read->bypassed) << " where it has "
        << describe (expected, juceSide.isBypassed());
    return true;
}
} // namespace

TEST (ComponentState, ReadAsTheJuceComponentReadsIt)
{
    // Only these may be states the reader cannot tell about, as the reader's notes say.
    const std::vector<std::string> cannotTell { "private data larger than the state",
                                                "private data with two million children",
                                                "private data: arrays nested 300 deep",
                                                "a name beyond ASCII",
                                                "a name beyond ASCII, with the private data",
                                                "a value starting beyond ASCII",
                                                "a value starting beyond ASCII, with the private data",
                                                "a base64 attribute",
                                                "a base64 attribute, with the private data",
                                                "a byte order mark",
                                                "a byte order mark, with the private data",
                                                "bypass as a string beyond ASCII",
                                                "bypass as a string with a control character" };
    int told = 0;

    for (const auto& s : statesToRead())
    {
        for (const auto moved : { false, true })
        {
            SCOPED_TRACE (s.name + (moved ? ", from moved settings" : ", from a fresh instance"));
            const auto couldTell = expectReadAsJuceReads (s.bytes, moved);
            told += couldTell ? 1 : 0;
            // Works in both directions: a state missing from the list must be told, and a listed
            // one must not be. A reader that learns to handle a listed state fails here until its
            // name is removed.
            EXPECT_EQ (couldTell, std::find (cannotTell.begin(), cannotTell.end(), s.name) == cannotTell.end())
                << "the reader tells the outcome of every state but those it names";
        }
    }

    // Each state counts up to twice, once per start, so more than 150 states have to be told. This
    // keeps the test from passing on an almost empty set.
    EXPECT_GT (told, 300);
}

TEST (ComponentState, ReadAsTheJuceComponentReadsItAfterMutations)
{
    // Our own states, cut, with bits flipped and with markup inserted, as the processor's
    // mutation check damages its blocks: the trailer is damaged as often as the block.
    juce::Random random (20270105);
    int told = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const auto& s = stateSettings[(size_t) i % std::size (stateSettings)];
        // The round number alone picks the row, the bypass, the kind of damage and the start.
        // Round 13 takes row 5 (13 % 8), bypassed (13 / 8 is 1), flips bits (13 % 3 is 1) and
        // starts from moved settings, 13 being odd. Only the details of the damage are random,
        // from a fixed seed, so a failing round can be repeated.
        auto state = flintwick::presets::componentState ({ s.material, s.decay, s.sensitivity }, (i / 8) % 2 == 1);

        switch (i % 3)
        {
            case 0:
                // The new length runs from 0 to one less than the old, so at least one byte is
                // lost and the state may end up empty.
                state.resize ((size_t) random.nextInt ((int) state.size()));
                break;
            case 1:
                // Runs one to eight times, as the test decrements before it compares. Positions
                // are drawn independently, so a second flip can undo the first.
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                    state[(size_t) random.nextInt ((int) state.size())] ^= (std::uint8_t) (1 << random.nextInt (8));
                break;
            default:
            {
                const char* inserts[] { "<", ">", "\"", "&", "<PARAM id=\"DECAY\" value=\"", "\xff\xfe", "\0", "1e39", "nan" };
                // The 9 is the number of entries in inserts and has to follow it when one is added
                // or removed.
                const std::string text = inserts[random.nextInt (9)];
                // The "\0" entry becomes an empty string, because a string made from a char
                // pointer stops at the first zero. The empty case therefore stands for a single
                // zero byte, which is put in explicitly.
                const auto insert = text.empty() ? Bytes { 0 } : Bytes (text.begin(), text.end());
                // Drawn from 0 to size - 1, so the text goes in front of an existing byte and
                // never after the last one.
                const auto at = (std::ptrdiff_t) random.nextInt ((int) state.size());
                state.insert (state.begin() + at, insert.begin(), insert.end());
                break;
            }
        }

        SCOPED_TRACE ("mutation " + std::to_string (i) + ": " + printable (state));
        const auto couldTell = expectReadAsJuceReads (state, i % 2 == 1);
        // Damage to the text of the block must always be told; the one excuse for silence is
        // private data that would reach outside the state.
        EXPECT_EQ (couldTell, ! privateDataOutside (state))
            << "the reader tells the outcome unless the private data would lie outside the state";
        // Leaves out the states that expectReadAsJuceReads returns true for without a comparison,
        // so the total below stands for states both sides have read.
        told += couldTell && ! privateDataClaimsManyProperties (state) ? 1 : 0;
    }

    EXPECT_GT (told, 2500) << "most damaged states are read by both";
}

//==============================================================================
namespace
{
/** The marks the JUCE component's parameter state holds at a start: none on a fresh instance;
    with every setting moved, each value changed and not yet written into the tree. */
flintwick::presets::ParameterMarks marksAt (bool moved)
{
    flintwick::presets::ParameterMarks marks;
    marks.moved.fill (moved);
    marks.set.fill (moved);
    return marks;
}

/** What a load leaves the writer: the document when the processor took the block, else the
    fresh instance's tree (written from the values alone). */
Bytes writtenAfter (std::optional<flintwick::presets::StateDocument>& document, const flintwick::ParameterValues& values,
                    const std::array<bool, flintwick::parameterCount>& moved, bool bypassed)
{
    // The document is passed as non-const, so each caller hands in a copy of its own and keeps the
    // loaded one for the next save. Without a document the tree is built from the values, and
    // moved plays no part.
    return document.has_value() ? flintwick::presets::componentState (*document, values, moved, bypassed)
                                : flintwick::presets::componentState (values, bypassed);
}

/** Loads the state in the JUCE component and here, and saves both: the same bytes; then moves
    one parameter (each in turn, on its own instance) and saves again: the same bytes. Returns
    whether the loader could tell. */
bool expectWrittenBackAsJuceWritesIt (const Bytes& state, bool moved)
{
    JuceComponent juceSide;
    startFrom (juceSide, moved);
    const flintwick::presets::ComponentSettings current { juceSide.values(), juceSide.isBypassed() };
    // Besides the settings, the loader gets the marks that fit the start, since what is written
    // back can depend on which parameters had been changed before the load.
    const auto load = flintwick::presets::loadComponentState (state.data(), state.size(), current, marksAt (moved));

    if (! load.has_value())
        return false;

    // The order matters: a state claiming many properties is never passed to setState. Either way
    // the function returns true with nothing compared, and a refusal by the JUCE side is not
    // reported here as it is in expectReadAsJuceReads.
    if (privateDataClaimsManyProperties (state) || ! juceSide.setState (state))
        return true;

    EXPECT_TRUE (sameBits (load->settings.values, juceSide.values()) && load->settings.bypassed == juceSide.isBypassed())
        << "loaded as the JUCE component loads it: " << describe (load->settings.values, load->settings.bypassed);

    auto document = load->document;
    // The empty array says that no parameter has moved since the load, so this first save shows
    // what the loaded document gives by itself.
    EXPECT_EQ (printable (writtenAfter (document, load->settings.values, {}, load->settings.bypassed)), printable (juceSide.getState()))
        << "a loaded state is written back as the JUCE component writes it back";

    // A value no block here holds, so that the move changes it.
    const float movedTo[] { 0.3141f, 333.3f, 0.8642f };

    // movedTo is indexed in step with parameterRanges: material, decay, sensitivity. A further
    // parameter needs an entry there as well, or this loop reads past the end of the array.
    for (int p = 0; p < flintwick::parameterCount; ++p)
    {
        SCOPED_TRACE (std::string ("then ") + flintwick::parameterRanges[p]->id + " moved");
        // A new component for each parameter keeps the previous move out of the saved state. The
        // result of its setState goes unchecked because the same state from the same start has
        // already loaded above.
        JuceComponent again;
        startFrom (again, moved);
        again.setState (state);
        setParameter (again.processor, flintwick::parameterRanges[p]->id, movedTo[p]);

        auto documentAgain = load->document;
        std::array<bool, flintwick::parameterCount> movedNow {};
        movedNow[(std::size_t) p] = true;
        // The values come from the JUCE component after the move, so both sides write the same
        // number and a difference can only lie in how it is placed in the document.
        EXPECT_EQ (printable (writtenAfter (documentAgain, again.values(), movedNow, again.isBypassed())), printable (again.getState()))
            << "a moved parameter is written into the loaded state as the JUCE component writes it";
    }

    return true;
}
} // namespace

TEST (ComponentState, LoadedStatesWrittenBackAsTheJuceComponentWritesThem)
{
    int told = 0;

    for (const auto& s : statesToRead())
    {
        for (const auto moved : { false, true })
        {
            SCOPED_TRACE (s.name + (moved ? ", from moved settings" : ", from a fresh instance"));
            // Only the count is kept here; which states may go untold is settled by name in
            // ReadAsTheJuceComponentReadsIt.
            told += expectWrittenBackAsJuceWritesIt (s.bytes, moved) ? 1 : 0;
        }
    }

    EXPECT_GT (told, 300);
}

TEST (ComponentState, MutatedStatesWrittenBackAsTheJuceComponentWritesThem)
{
    juce::Random random (20270106);
    int told = 0;

    for (int i = 0; i < 600; ++i)
    {
        const auto& s = stateSettings[(size_t) i % std::size (stateSettings)];
        auto state = flintwick::presets::componentState ({ s.material, s.decay, s.sensitivity }, (i / 8) % 2 == 1);
        // Unlike the inserts of the reading test, most of these are whole pieces of markup. Placed
        // between two children they leave a document that still parses, now with a foreign
        // element, a PARAM without a value or a second MATERIAL to be carried through to the next
        // save. Placed inside a tag or a value they break it.
        const char* inserts[] { "<X a=\"1\"/>", "<PARAM id=\"DECAY\"/>", "<PARAM id=\"MATERIAL\" value=\"0.9\"/>", " b=\"&#233;\"", "\"" };
        const std::string text = inserts[random.nextInt ((int) std::size (inserts))];
        const auto at = (std::ptrdiff_t) random.nextInt ((int) state.size());
        state.insert (state.begin() + at, text.begin(), text.end());

        SCOPED_TRACE ("mutation " + std::to_string (i) + ": " + printable (state));
        told += expectWrittenBackAsJuceWritesIt (state, i % 2 == 1) ? 1 : 0;
    }

    // Of 600 rounds at most 99 may go untold, so the byte comparisons cannot quietly be skipped
    // for a large share of them.
    EXPECT_GT (told, 500);
}
