#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** The state blocks the plug-in's state checks feed it: well-formed, damaged and hostile. The
    processor's own checks and the checks of the VST3 state read without JUCE walk the same
    tables. */
namespace flintwick::test::stateCases
{
inline const char* const exampleXml =
    R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="DECAY" value="250.0"/><PARAM id="MATERIAL" value="0.5"/><PARAM id="SENSITIVITY" value="0.5"/></PARAMS>)";

/** A state block around the given text: magic, length field, text, zero byte. */
inline juce::MemoryBlock frameBytes (const std::string& text, std::optional<int32_t> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or ((int32_t) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock frame (const juce::String& xmlText, std::optional<int32_t> lengthField = {})
{
    return frameBytes (xmlText.toStdString(), lengthField);
}

inline juce::String paramsXml (const juce::String& children, const juce::String& tag = "PARAMS")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <)" + tag + ">" + children + "</" + tag + ">";
}

/** The values of a parameter table's three parameters. */
struct Values
{
    float material, decay, sensitivity;
};

struct NamedBlock
{
    const char* name;
    juce::MemoryBlock block;
};

/** The start of a valid block that sets DECAY to 400, ready for more content inside the root. */
inline const std::string hostileHead = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="MATERIAL" value="0.5"/>)"
                                       R"(<PARAM id="SENSITIVITY" value="0.5"/><PARAM id="DECAY" value="400.0"/>)";

/** The given opening and closing markup repeated depth times, nested inside a valid root;
    the prolog goes between the XML declaration and the root. */
inline std::string nestedInside (const std::string& open, const std::string& close, int depth, const std::string& prolog = {})
{
    auto text = hostileHead;
    text.insert (text.find ("?>") + 2, prolog);
    text.reserve (text.size() + (open.size() + close.size()) * (size_t) depth + 16);

    for (int i = 0; i < depth; ++i)
        text += open;

    for (int i = 0; i < depth; ++i)
        text += close;

    return text + "</PARAMS>";
}

/** Each way of hiding a "/>" that is not markup, so that a scan of the raw characters would
    count a level closed where the XML opens one. */
struct HiddenMarkup
{
    const char* name;
    std::string open, close, prolog;
};

inline const std::vector<HiddenMarkup> hiddenMarkup {
    { "plain nesting", "<a>", "</a>", {} },
    { "in a double-quoted attribute", R"(<a x="/>">)", "</a>", {} },
    { "in a single-quoted attribute", "<a x='/>'>", "</a>", {} },
    { "in text", "<a>/>", "</a>", {} },
    { "in a comment", "<a><!-- /> -->", "</a>", {} },
    { "in a CDATA section", "<a><![CDATA[/>]]>", "</a>", {} },
    { "in a processing instruction", "<a><?pi />?>", "</a>", {} },
    { "in a document type declaration", "<a>&e;", "</a>", R"(<!DOCTYPE PARAMS [<!ENTITY e "/>">]>)" },
};
/** Blocks the plug-in refuses whole, each named: damaged frames, text that is not XML or not
    its parameters, malformed UTF-8, and markup a strict parser refuses. */
inline std::vector<NamedBlock> refusedBlocks()
{
    auto wrongMagic = frame (exampleXml);
    static_cast<char*> (wrongMagic.getData())[3] = 'X';

    // A block whose DECAY value holds the given raw bytes.
    auto withBytesInValue = [] (const std::string& bytes)
    { return frameBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"DECAY\" value=\"100" + bytes + "\"/></PARAMS>"); };

    // A multi-byte sequence missing its last byte right at the end of the data.
    auto cutUtf8 = frameBytes (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)").toStdString() + "\xf0\x9f\x98");
    cutUtf8.setSize (cutUtf8.getSize() - 1);

    return {
        { "empty", {} },
        { "8 bytes", juce::MemoryBlock (frame (exampleXml).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", frame (exampleXml, 0) },
        { "negative length", frame (exampleXml, -5) },
        { "not XML", frame ("this is not XML at all") },
        { "empty text", frame ("") },
        { "another root tag", frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)", "STATE")) },
        { "namespaced root tag", frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)", "x:PARAMS")) },
        { "invalid UTF-8", frameBytes (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)").toStdString() + "\xe8\xe8") },
        { "UTF-8 cut at the end of the data", cutUtf8 },
        { "lead byte without continuation", withBytesInValue ("1\xd0\xd0") },
        { "overlong form", withBytesInValue ("\xc0\xaf") },
        { "surrogate", withBytesInValue ("\xed\xa0\x80") },
        { "processing instruction in the content", frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/><?pi x?> text)")) },
        { "attribute given twice", frame (paramsXml (R"(<PARAM id="DECAY" value="100.0" value="200.0"/>)")) },
        { "attribute given twice on the root",
          frame (paramsXml (R"(<PARAM id="DECAY" value="100.0"/>)").replace ("<PARAMS>", R"(<PARAMS a="1" a="2">)")) },
    };
}

struct ChildCase
{
    const char* name;
    juce::String children;
    Values expected;
};

/** Children of a block's root, and the values they leave from the values setNonDefaults sets. */
inline const std::vector<ChildCase>& childCases()
{
    static const std::vector<ChildCase> cases {
        { "clamped above", R"(<PARAM id="DECAY" value="2000"/>)", { 0.25f, 1500.0f, 0.75f } },
        { "clamped below", R"(<PARAM id="DECAY" value="5"/>)", { 0.25f, 10.0f, 0.75f } },
        { "not a number", R"(<PARAM id="DECAY" value="abc"/>)", { 0.25f, 10.0f, 0.75f } },
        { "snapped", R"(<PARAM id="MATERIAL" value="0.123456"/>)", { 0.1235f, 700.0f, 0.75f } },
        { "last duplicate wins", R"(<PARAM id="DECAY" value="100"/><PARAM id="DECAY" value="200"/>)", { 0.25f, 200.0f, 0.75f } },
        { "no value means default", R"(<PARAM id="SENSITIVITY"/>)", { 0.25f, 700.0f, 0.5f } },
        { "id is case-sensitive", R"(<PARAM id="decay" value="100"/>)", { 0.25f, 700.0f, 0.75f } },
        { "child type is not looked at", R"(<KNOB id="DECAY" value="100"/>)", { 0.25f, 100.0f, 0.75f } },
    };
    return cases;
}

struct OverlongExponentCase
{
    const char* material;
    const char* decay;
    Values expected;
};

/** Values whose exponent has ten or more significant digits, and what the parameters hold after
    a block with them (material, decay, sensitivity 0.5). */
inline const std::vector<OverlongExponentCase>& overlongExponentCases()
{
    static const std::vector<OverlongExponentCase> cases {
        { "2e-99999999999", "1e+4564810284882793887", { 0.0f, 1500.0f, 0.5f } },
        { "-3e99999999999", "-1e99999999999", { 0.0f, 10.0f, 0.5f } },
        { "0e99999999999", "0000000000000000211e-4564810284882793887", { 0.0f, 10.0f, 0.5f } },
        { "0.5e-00000000000000001", "4.00e0000000000000000002", { 0.05f, 400.0f, 0.5f } }, // leading zeros do not count
    };
    return cases;
}

/** Texts that JUCE's lenient parser would read into some tree, which a strict parser refuses. */
inline std::vector<std::pair<const char*, std::string>> illFormedTexts()
{
    return {
        { "mismatched end tag", hostileHead + "<a></b></PARAMS>" },
        { "unclosed root", hostileHead },
        { "text after the root", hostileHead + "</PARAMS>junk" },
        { "second root", hostileHead + "</PARAMS><PARAMS/>" },
        { "undefined entity", hostileHead + "<a x=\"&nope;\"/></PARAMS>" },
        { "unescaped ampersand", hostileHead + "<a x=\"a&b\"/></PARAMS>" },
        { "less-than in an attribute", hostileHead + "<a x=\"<\"/></PARAMS>" },
        { "control character", hostileHead + "<a x=\"\x01\"/></PARAMS>" },
        { "reference to a control character", hostileHead + "<a x=\"&#1;\"/></PARAMS>" },
        { "unquoted attribute", hostileHead + "<a x=1/></PARAMS>" },
        { "declaration not at the start", " " + hostileHead + "</PARAMS>" },
        { "Latin-1 declared", R"(<?xml version="1.0" encoding="ISO-8859-1"?> <PARAMS><PARAM id="DECAY" value="400.0" n=")"
                              "\xe9\"/></PARAMS>" },
    };
}

} // namespace flintwick::test::stateCases
