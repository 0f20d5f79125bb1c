/*
 * Takes a framed state block from raw bytes to numbers in stages. parseBlock checks the frame, has
 * expat vet the text through isAcceptableText, and only then lets JUCE build a tree from the same
 * bytes. entryFor picks one parameter's text out of that tree, and numberFromText turns it into a
 * number, correctedValue's answer taking precedence over JUCE's. Nothing is kept between calls:
 * the strict pass holds its progress in a StateTextCheck on the stack.
 */
#include "StateText.h"
#include "NumberText.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace flintwick::state
{
namespace
{
/** What the strict parser has seen of a block's text so far. */
struct StateTextCheck
{
    XML_Parser parser;
    int depth = 0;
    bool rootBegun = false;
    bool refused = false;

    // Stopping with XML_FALSE ends the parse for good. The flag records the refusal as well,
    // because expat may still deliver a callback after the stop.
    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static StateTextCheck& of (void* userData) { return *static_cast<StateTextCheck*> (userData); }
};
} // namespace

bool isAcceptableText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // refused later anyway

    const auto* text = static_cast<const char*> (data) + 8;
    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    // A negative length counts as zero. With 20 bytes of data, a length field of 100 gives 12
    // available bytes, and a zero byte at offset 5 of the text then cuts it to 5.
    const auto available = std::min (sizeInBytes - 8, std::max (lengthField, 0));
    const auto size = (int) (std::find (text, text + available, 0) - text);

    if (size > maxTextBytes)
        return false;

    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);

    if (parser == nullptr)
        return false;

    // expat keeps only a raw pointer to check, so it must stay alive and in place until XML_Parse
    // returns.
    StateTextCheck check { parser.get() };
    XML_SetUserData (parser.get(), &check);

    const auto onStart = [] (void* userData, const XML_Char*, const XML_Char**)
    {
        auto& c = StateTextCheck::of (userData);
        c.rootBegun = true;

        // The root is depth 1, so a 64th level passes and a 65th is refused. Siblings do not add
        // up, as onEnd takes each level off again.
        if (++c.depth > maxDepth)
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

    // XML_TRUE marks this as the whole text, so an element left open, or an empty text, is an
    // error.
    return XML_Parse (parser.get(), text, size, XML_TRUE) == XML_STATUS_OK && ! check.refused;
}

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

    // Leading zeros do not count: 1e0000000005 has one significant digit and is left to JUCE.
    while (*t == '0')
        ++t;

    int significantDigits = 0;

    for (; t.isDigit(); ++t)
        ++significantDigits;

    // Nine digits reach at most 999999999, which fits an int; ten can exceed 2147483647.
    if (significantDigits < 10)
        return {};

    // A zero mantissa stays zero whatever the exponent: 0e1234567890 gives 0, 2e1234567890 gives
    // infinity and -2e-1234567890 gives -0.
    const auto magnitude = ! anyNonZeroDigit || negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}
} // namespace flintwick::state

namespace flintwick::state
{
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes, juce::String& whyNot)
{
    // JUCE's frame: "VC2!" (its magic number, little-endian), the text's length, the text.
    constexpr juce::uint32 magic = 0x21324356;

    // The size test comes first because the reads after it need the eight header bytes.
    // isAcceptableText lets data this short through, so it has to be turned away here.
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic
        || (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4) <= 0)
    {
        whyNot = "not FLINTWICK's state block";
        return {};
    }

    if (! isAcceptableText (data, sizeInBytes))
    {
        whyNot = "its state block's text is not acceptable XML";
        return {};
    }

    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, length)));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
    {
        whyNot = "its state block holds no parameters";
        return {};
    }

    return xml;
}

ParameterEntry entryFor (const juce::XmlElement& root, const juce::String& parameterId)
{
    ParameterEntry entry;

    for (const auto* child : root.getChildIterator())
    {
        if (child->getStringAttribute ("id") != parameterId)
            continue;

        // The loop runs on after a match, so a later duplicate replaces the text too: 0.3 followed
        // by an element without a value leaves no text, which means the default.
        entry.mentioned = true;
        entry.text = child->hasAttribute ("value") ? std::optional<juce::String> (child->getStringAttribute ("value")) : std::nullopt;
    }

    return entry;
}

std::optional<double> correctedValue (const juce::String& text)
{
    if (const auto value = valueWithOverlongExponent (text))
        return value;

    // A value of "nan" reads as no number at all, like any other text that is not one.
    if (std::isnan (text.getFloatValue()))
        return 0.0;

    return {};
}

double numberFromText (const juce::String& text) { return correctedValue (text).value_or (text.getDoubleValue()); }

juce::String valueText (double value) { return juce::String (numberText::stateValue (value)); }
} // namespace flintwick::state
