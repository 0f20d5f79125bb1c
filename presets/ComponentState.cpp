#include "ComponentState.h"
#include "NumberText.h"
#include "state/StateLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace flintwick::presets
{
namespace
{
constexpr std::uint32_t blockMagic = 0x21324356; // "VC2!" read as a little-endian int32
constexpr char privateDataId[] = "JUCEPrivateData";
constexpr std::size_t privateDataIdSize = sizeof (privateDataId) - 1;

void appendLittleEndian (Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

void appendText (Bytes& out, const std::string& text) { out.insert (out.end(), text.begin(), text.end()); }

/** JUCE's approximatelyEqual for floats: within the smallest normal float, or within one
    epsilon of the larger magnitude; values that are not finite only when identical. */
bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** The value a fresh processor's parameter state starts with: the default mapped to 0..1 and
    back, not snapped. */
float initialValue (const ParameterRange& range) noexcept { return range.fromNormalised (range.normalisedFor (range.defaultValue)); }

/** The value the processor's value tree holds for a parameter that holds v, when the host has
    set it from a fresh instance: the tree takes a new value only when it is not approximately
    the one it has, so the unsnapped start stays while the parameter is at its default. */
float treeValue (const ParameterRange& range, float v) noexcept
{
    const auto initial = initialValue (range);
    return approximatelyEqual (v, initial) ? initial : v;
}

/** The parameters in the order the processor's value tree holds them on its own: by ID, as
    JUCE's parameter state orders the IDs (compared character by character). */
std::array<int, parameterCount> indicesInIdOrder()
{
    std::array<int, parameterCount> order {};
    for (int i = 0; i < parameterCount; ++i)
        order[(std::size_t) i] = i;

    std::sort (order.begin(), order.end(), [] (int a, int b) { return std::strcmp (parameterRanges[a]->id, parameterRanges[b]->id) < 0; });
    return order;
}

/** A block's XML text framed as JUCE frames it: the magic, the text's length, the text, a zero byte. */
Bytes framedBlock (const std::string& xml)
{
    Bytes block;
    appendLittleEndian (block, blockMagic, 4);
    appendLittleEndian (block, (std::uint32_t) xml.size(), 4);
    appendText (block, xml);
    block.push_back (0);
    return block;
}

/** The processor's block: the tree's XML on one line after JUCE's default declaration, framed
    as JUCE frames binary XML. */
Bytes processorBlock (const ParameterValues& values)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS>)";

    for (const auto index : indicesInIdOrder())
        xml += std::string (R"(<PARAM id=")") + parameterRanges[index]->id + R"(" value=")"
               + numberText::stateValue ((double) treeValue (*parameterRanges[index], values[(std::size_t) index])) + R"("/>)";

    xml += "</PARAMS>";
    return framedBlock (xml);
}

/** JUCE's private data as its VST3 wrapper writes it: a value tree "JUCEPrivateData" holding
    the bool "Bypass", in ValueTree::writeToStream's form (zero-terminated UTF-8 names, counts
    as JUCE's compressed ints: a byte count, then the bytes little-endian). */
Bytes privateData (bool bypassed)
{
    Bytes tree;
    appendText (tree, privateDataId);
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1 }); // one property
    appendText (tree, "Bypass");
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1, (std::uint8_t) (bypassed ? 2 : 3) }); // a var of one byte: true or false
    tree.push_back (0);                                                    // no children
    return tree;
}

//==============================================================================
// Reading. Every step follows what the JUCE-built VST3 does with the same bytes; where its
// outcome depends on something the bytes do not settle (the host's locale, an allocation that
// may fail, a read outside the data), the whole state is refused: nothing changes.

/** Something the reader cannot answer as the JUCE VST3 would. */
struct CannotTell
{};

/** The characters of a JUCE string made from bytes, decoded as JUCE's UTF-8 reader decodes
    them: a lead byte takes the continuation bytes that follow it (at most three), whatever
    they make, and the string ends at a zero byte. */
std::u32string juceDecoded (const std::uint8_t* bytes, std::size_t size)
{
    std::u32string text;

    for (std::size_t i = 0; i < size;)
    {
        std::uint32_t n = bytes[i++];

        if (n >= 0x80)
        {
            std::uint32_t mask = 0x7f, bit = 0x40;
            int extra = 0;

            for (; (n & bit) != 0 && bit > 0x8; bit >>= 1, mask >>= 1)
                ++extra;

            n &= mask;

            for (; extra > 0 && i < size && (bytes[i] & 0xc0) == 0x80; --extra)
                n = (n << 6) | (bytes[i++] & 0x3fu);
        }

        if (n == 0)
            break; // a character that decodes to zero ends the string, however it was written

        text.push_back ((char32_t) n);
    }

    return text;
}

bool isAscii (const std::u32string& text)
{
    return std::all_of (text.begin(), text.end(), [] (char32_t c) { return c < 0x80; });
}

bool isAsciiSpace (char32_t c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// Case in ASCII alone, whatever the process's locale.
char asciiLower (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }
char asciiUpper (char c) noexcept { return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c; }

/** JUCE's memory input stream over the private data: reads past the end give zeros and
    short counts, as JUCE's do. */
struct JuceStream
{
    const std::uint8_t* data;
    std::size_t size, position = 0;

    std::size_t remaining() const noexcept { return size - position; }

    std::size_t read (std::uint8_t* dest, std::size_t count) noexcept
    {
        const auto n = std::min (count, remaining());
        std::memcpy (dest, data + position, n);
        position += n;
        return n;
    }

    std::uint8_t readByte() noexcept
    {
        std::uint8_t b = 0;
        read (&b, 1);
        return b;
    }

    void skip (std::int64_t count) noexcept
    {
        if (count > 0)
            position = (std::size_t) std::min<std::int64_t> ((std::int64_t) size, (std::int64_t) position + count);
    }

    std::int64_t readLittleEndian (std::size_t bytes) noexcept
    {
        std::uint8_t b[8] {};
        if (read (b, bytes) != bytes)
            return 0;

        std::uint64_t v = 0;
        for (std::size_t i = bytes; i-- > 0;)
            v = (v << 8) | b[i];

        return bytes == 4 ? (std::int64_t) (std::int32_t) (std::uint32_t) v : (std::int64_t) v;
    }

    /** OutputStream::writeCompressedInt's form: a byte count (top bit: negative), the bytes. */
    int readCompressedInt() noexcept
    {
        const auto sizeByte = readByte();

        if (sizeByte == 0)
            return 0;

        const auto numBytes = (std::size_t) (sizeByte & 0x7f);

        if (numBytes > 4)
            return 0;

        std::uint8_t b[4] {};
        if (read (b, numBytes) != numBytes)
            return 0;

        const auto num =
            (std::int32_t) ((std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24);
        return (sizeByte >> 7) != 0 ? (int) (0u - (std::uint32_t) num) : num;
    }

    /** InputStream::readString: bytes up to and with a zero byte (or the end). */
    std::u32string readString() noexcept
    {
        const auto start = position;
        while (position < size && data[position] != 0)
            ++position;

        const auto text = juceDecoded (data + start, position - start);
        skip (1);
        return text;
    }
};

/** Nesting and counts beyond these make JUCE recurse or reserve memory so deeply or so much
    that whether it survives depends on the machine. */
constexpr int maxTreeDepth = 256;
constexpr int maxCount = 1 << 20;
constexpr int maxBinaryBytes = 1 << 26;

/** What var::readFromStream gives, as far as its truth matters: true or false. */
bool readVarAsBool (JuceStream& in, int depth)
{
    if (depth > maxTreeDepth)
        throw CannotTell {};

    const auto numBytes = in.readCompressedInt();

    if (numBytes <= 0)
        return false; // a void var

    switch (in.readByte())
    {
        case 1:
            return in.readLittleEndian (4) != 0; // int
        case 6:
            return in.readLittleEndian (8) != 0; // int64
        case 2:
            return true;
        case 3:
            return false;
        case 4: // double: anything but zero is true, NaN too
        {
            const auto bits = (std::uint64_t) in.readLittleEndian (8);
            double v;
            std::memcpy (&v, &bits, sizeof (v));
            return ! (v == 0.0);
        }
        case 5: // string: a non-zero integer, "true" or "yes"
        {
            const auto start = in.position;
            in.skip (numBytes - 1);
            const auto text = juceDecoded (in.data + start, in.position - start);

            // JUCE's white space and case follow the host's locale beyond ASCII, and for the
            // control characters other than tab, line ends and form feeds.
            if (! isAscii (text)
                || std::any_of (text.begin(), text.end(), [] (char32_t c) { return (c < 0x20 && ! isAsciiSpace (c)) || c == 0x7f; }))
                throw CannotTell {};

            std::size_t i = 0;
            while (i < text.size() && isAsciiSpace (text[i]))
                ++i;

            if (i < text.size() && text[i] == '-')
                ++i;

            std::uint32_t v = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                v = v * 10u + (std::uint32_t) (text[i] - '0');

            if (v != 0)
                return true;

            auto first = text.find_first_not_of (U" \t\n\v\f\r");
            auto last = text.find_last_not_of (U" \t\n\v\f\r");
            auto trimmed = first == std::u32string::npos ? std::u32string() : text.substr (first, last - first + 1);
            for (auto& c : trimmed)
                if (c >= 'A' && c <= 'Z')
                    c = c - 'A' + 'a';

            return trimmed == U"true" || trimmed == U"yes";
        }
        case 8: // binary: false
            if (numBytes - 1 > maxBinaryBytes)
                throw CannotTell {};
            in.skip (numBytes - 1);
            return false;
        case 7: // array: true, even when empty
        {
            const auto count = in.readCompressedInt();

            if (count > maxCount)
                throw CannotTell {};

            for (int i = count; --i >= 0;)
                readVarAsBool (in, depth + 1);

            return true;
        }
        default:
            in.skip (numBytes - 1);
            return false;
    }
}

/** ValueTree::readFromStream, for a tree's validity and its "Bypass" property's truth; its
    children are read only as far as JUCE's reading of them could fail. */
std::optional<bool> readTreeBypass (JuceStream& in, int depth)
{
    if (depth > maxTreeDepth)
        throw CannotTell {};

    if (in.readString().empty())
        return std::nullopt; // no type: not a valid tree

    std::optional<bool> bypass;
    const auto numProps = in.readCompressedInt();

    if (numProps < 0)
        return bypass.value_or (false);

    for (int i = 0; i < numProps && in.remaining() > 0; ++i)
    {
        const auto name = in.readString();

        if (name.empty())
            continue; // JUCE skips the name and reads the next one where the value began

        const auto value = readVarAsBool (in, depth + 1);

        if (name == U"Bypass")
            bypass = value; // a later property of the same name replaces the earlier
    }

    const auto numChildren = in.readCompressedInt();

    if (numChildren > maxCount)
        throw CannotTell {};

    for (int i = 0; i < numChildren; ++i)
        if (! readTreeBypass (in, depth + 1).has_value())
            break;

    return bypass.value_or (false);
}

/** The bypass JUCE's VST3 wrapper sets from its private data: the tree's "Bypass" property
    as a bool, false for an invalid tree or none. */
bool bypassFromPrivateData (const std::uint8_t* data, std::size_t size)
{
    JuceStream in { data, size };
    return readTreeBypass (in, 0).value_or (false);
}

/** A block the JUCE VST3 ignores: its values stay as they were. */
struct Refused
{};

/** The state block's text read strictly: only well-formed XML in UTF-8, refused (Refused)
    wherever the JUCE VST3's own check refuses it (a document type declaration, a processing
    instruction once the root has begun, nesting deeper than 64 levels), and CannotTell
    wherever JUCE's reading would depend on the host's locale (a name with characters beyond
    ASCII, a byte order mark) or this reader's subset ends (an XML declaration other than
    version 1.0 in UTF-8). What it keeps is what JUCE's value tree keeps: the elements, their
    names and attributes. */
class StrictXml
{
public:
    StrictXml (const std::uint8_t* text, std::size_t size) : t (text), n (size) {}

    StateDocument::Element root;
    bool anyBase64 = false; // an attribute JUCE's value tree decodes into another property

    void parse()
    {
        if (startsWith ("\xef\xbb\xbf"))
            throw CannotTell {};

        if (startsWith ("<?xml") && n > 5 && isSpace (t[5]))
            xmlDeclaration();

        for (;;) // before the root: space, comments, processing instructions
        {
            skipSpace();

            if (startsWith ("<!--"))
                comment();
            else if (startsWith ("<?"))
                processingInstruction();
            else
                break;
        }

        if (startsWith ("<!"))
            throw Refused {}; // a document type declaration, or nothing well-formed

        element (1, root);

        for (;;) // after it: space and comments only
        {
            skipSpace();

            if (startsWith ("<!--"))
                comment();
            else
                break;
        }

        if (i != n)
            throw Refused {};
    }

private:
    const std::uint8_t* t;
    std::size_t n, i = 0;

    static bool isSpace (std::uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameStart (std::uint8_t c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool isNameChar (std::uint8_t c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    static bool isXmlChar (char32_t c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
               || (c >= 0x10000 && c <= 0x10ffff);
    }

    bool startsWith (const char* s) const noexcept
    {
        const auto len = std::strlen (s);
        return n - i >= len && std::memcmp (t + i, s, len) == 0;
    }

    void expect (const char* s)
    {
        if (! startsWith (s))
            throw Refused {};
        i += std::strlen (s);
    }

    bool skipSpace() noexcept
    {
        const auto start = i;
        while (i < n && isSpace (t[i]))
            ++i;
        return i != start;
    }

    /** The next character, which must be well-formed UTF-8 and one XML allows. */
    char32_t character()
    {
        if (i >= n)
            throw Refused {};

        const auto b0 = t[i];
        char32_t c;
        std::size_t extra;
        std::uint8_t low = 0x80, high = 0xbf;

        if (b0 < 0x80)
            c = b0, extra = 0;
        else if (b0 >= 0xc2 && b0 <= 0xdf)
            c = b0 & 0x1fu, extra = 1;
        else if (b0 >= 0xe0 && b0 <= 0xef)
        {
            c = b0 & 0x0fu, extra = 2;
            low = b0 == 0xe0 ? 0xa0 : 0x80;
            high = b0 == 0xed ? 0x9f : 0xbf;
        }
        else if (b0 >= 0xf0 && b0 <= 0xf4)
        {
            c = b0 & 0x07u, extra = 3;
            low = b0 == 0xf0 ? 0x90 : 0x80;
            high = b0 == 0xf4 ? 0x8f : 0xbf;
        }
        else
            throw Refused {};

        if (n - i <= extra)
            throw Refused {};

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto b = t[i + k];

            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
                throw Refused {};

            c = (c << 6) | (b & 0x3fu);
        }

        if (! isXmlChar (c))
            throw Refused {};

        i += extra + 1;
        return c;
    }

    std::string name()
    {
        beyondAscii();

        if (i >= n || ! isNameStart (t[i]))
            throw Refused {};

        const auto start = i;
        while (i < n && isNameChar (t[i]))
            ++i;

        beyondAscii();
        return std::string ((const char*) t + start, i - start);
    }

    /** A character beyond ASCII where a name may go: refused when it is not well-formed, else
        something JUCE's parser classifies by the host's locale. */
    void beyondAscii()
    {
        if (i < n && t[i] >= 0x80)
        {
            character();
            throw CannotTell {};
        }
    }

    void equalsSign()
    {
        skipSpace();
        expect ("=");
        skipSpace();
    }

    /** A pseudo-attribute's value in the XML declaration: letters, digits, '.', '_' and '-',
        or none. */
    std::string declarationValue()
    {
        if (i >= n || (t[i] != '"' && t[i] != '\''))
            throw Refused {};

        const auto quote = t[i++];
        const auto start = i;

        for (; i < n && t[i] != quote; ++i)
        {
            const auto c = t[i];

            if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
                throw Refused {};
        }

        if (i >= n)
            throw Refused {};

        return std::string ((const char*) t + start, i++ - start);
    }

    /** The XML declaration. Its version and encoding are only checked for form: the JUCE
        VST3's check reads every text as UTF-8 whatever it declares, and JUCE's parser skips
        the declaration. */
    void xmlDeclaration()
    {
        i += 5;
        skipSpace();

        if (name() != "version")
            throw Refused {};

        equalsSign();
        declarationValue();
        auto spaced = skipSpace();

        if (spaced && startsWith ("encoding"))
        {
            if (name() != "encoding")
                throw Refused {};

            equalsSign();

            const auto encoding = declarationValue();

            if (encoding.empty() || ! ((encoding[0] >= 'A' && encoding[0] <= 'Z') || (encoding[0] >= 'a' && encoding[0] <= 'z')))
                throw Refused {};

            spaced = skipSpace();
        }

        if (spaced && startsWith ("standalone"))
        {
            if (name() != "standalone")
                throw Refused {};

            equalsSign();
            const auto standalone = declarationValue();

            if (standalone != "yes" && standalone != "no")
                throw Refused {};

            skipSpace();
        }

        expect ("?>");
    }

    void comment()
    {
        i += 4;

        for (;;)
        {
            if (startsWith ("--"))
            {
                expect ("-->");
                return;
            }

            character();
        }
    }

    void processingInstruction()
    {
        i += 2;
        auto target = name();
        std::transform (target.begin(), target.end(), target.begin(), asciiLower);

        if (target == "xml")
            throw Refused {};

        if (startsWith ("?>"))
        {
            i += 2;
            return;
        }

        if (! skipSpace())
            throw Refused {};

        while (! startsWith ("?>"))
            character();

        i += 2;
    }

    /** Appends a character JUCE's way: a zero adds nothing. */
    static void append (std::u32string* out, char32_t c)
    {
        if (out != nullptr && c != 0)
            out->push_back (c);
    }

    /** A reference, checked as XML requires (an entity XML predefines, or a character
        reference to a character XML allows), and into out (when given) what JUCE's parser
        makes of it. JUCE reads at most 8 hexadecimal or 12 decimal digits: past those it takes
        the character of the first ones, skips one digit and leaves the rest, with the
        semicolon, as plain characters. */
    void reference (std::u32string* out)
    {
        ++i; // the ampersand

        if (startsWith ("#"))
        {
            ++i;
            const auto hex = startsWith ("x");
            if (hex)
                ++i;

            const auto base = hex ? 16u : 10u;
            const auto jucesDigits = hex ? 8u : 12u;
            std::uint32_t value = 0, jucesValue = 0;
            std::u32string digits;

            for (; i < n && t[i] != ';'; ++i)
            {
                const auto c = t[i];
                const auto digit = c >= '0' && c <= '9'          ? c - '0'
                                   : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1;
                if (digit < 0)
                    throw Refused {};

                value = value * base + (std::uint32_t) digit;

                if (value > 0x10ffff)
                    throw Refused {};

                if (digits.size() < jucesDigits)
                    jucesValue = jucesValue * base + (std::uint32_t) digit;

                digits.push_back (c);
            }

            if (digits.empty() || i >= n || ! isXmlChar (value))
                throw Refused {};

            ++i; // the semicolon
            append (out, jucesValue);

            if (digits.size() > jucesDigits)
            {
                for (auto k = (std::size_t) jucesDigits + 1; k < digits.size(); ++k)
                    append (out, digits[k]);

                append (out, ';');
            }

            return;
        }

        static constexpr std::pair<const char*, char32_t> predefined[] {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };

        for (const auto& [entity, c] : predefined)
        {
            if (startsWith (entity))
            {
                i += std::strlen (entity);
                append (out, c);
                return;
            }
        }

        throw Refused {}; // an entity no declaration defines
    }

    void element (int depth, StateDocument::Element& out)
    {
        if (depth > state::maxDepth)
            throw Refused {};

        expect ("<");
        out.type = name();
        const auto& tag = out.type;
        auto& attributes = out.properties;

        for (;;)
        {
            const auto spaced = skipSpace();

            if (startsWith ("/>"))
            {
                i += 2;
                return;
            }

            if (startsWith (">"))
            {
                ++i;
                break;
            }

            if (! spaced)
                throw Refused {};

            StateDocument::Property a { name(), {} };
            anyBase64 = anyBase64 || a.name.rfind ("base64:", 0) == 0;
            equalsSign();

            if (i >= n || (t[i] != '"' && t[i] != '\''))
                throw Refused {};

            const auto quote = t[i++];

            while (i < n && t[i] != quote)
            {
                if (t[i] == '<')
                    throw Refused {};

                if (t[i] == '&')
                    reference (&a.text);
                else
                    append (&a.text, character());
            }

            if (i >= n)
                throw Refused {};

            ++i;

            for (const auto& other : attributes)
                if (other.name == a.name)
                    throw Refused {};

            attributes.push_back (std::move (a));
        }

        for (;;) // the content, up to the matching end tag
        {
            if (i >= n)
                throw Refused {};

            if (startsWith ("</"))
            {
                i += 2;

                if (name() != tag)
                    throw Refused {};

                skipSpace();
                expect (">");
                return;
            }

            if (startsWith ("<!--"))
                comment();
            else if (startsWith ("<![CDATA["))
            {
                i += 9;
                while (! startsWith ("]]>"))
                    character();
                i += 3;
            }
            else if (startsWith ("<?") || startsWith ("<!"))
                throw Refused {};
            else if (t[i] == '<')
                element (depth + 1, out.children.emplace_back());
            else if (t[i] == '&')
                reference (nullptr);
            else if (startsWith ("]]>"))
                throw Refused {};
            else
                character();
        }
    }
};

/** The number JUCE's String::getDoubleValue reads from a text (CharacterFunctions::
    readDoubleValue): "nan" and "inf" in any case, else at most 18 significant digits and the
    exponent gathered into a short text for strtod in the "C" locale; no number reads as 0. */
double juceDouble (const std::u32string& text, std::size_t i)
{
    const auto at = [&] (std::size_t k) { return k < text.size() ? text[k] : U'\0'; };
    const auto isDigit = [&] (std::size_t k) { return at (k) >= '0' && at (k) <= '9'; };
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr int maxSignificantDigits = 18;

    std::string buffer;
    auto negative = false;

    if (at (i) == '-')
    {
        negative = true;
        buffer += '-';
        ++i;
    }
    else if (at (i) == '+')
    {
        ++i;
    }

    const auto lower = [] (char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };

    if (lower (at (i)) == 'n')
        return lower (at (i + 1)) == 'a' && lower (at (i + 2)) == 'n' ? std::numeric_limits<double>::quiet_NaN() : 0.0;

    if (lower (at (i)) == 'i')
        return lower (at (i + 1)) == 'n' && lower (at (i + 2)) == 'f' ? (negative ? -inf : inf) : 0.0;

    int numSigFigs = 0, extraExponent = 0;
    bool decimalPointFound = false, leadingZeros = false;

    for (;;)
    {
        if (isDigit (i))
        {
            const auto digit = (int) (at (i++) - '0');

            if (decimalPointFound)
            {
                if (numSigFigs >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (numSigFigs >= maxSignificantDigits)
                {
                    ++extraExponent;
                    continue;
                }

                if (numSigFigs == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }
            }

            buffer += (char) ('0' + digit);
            ++numSigFigs;
        }
        else if (! decimalPointFound && at (i) == '.')
        {
            ++i;
            buffer += '.';
            decimalPointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && numSigFigs == 0)
        return 0.0;

    const auto exponentDigits = [] (int exponent)
    {
        std::string digits;
        for (auto divisor = 100; divisor > 1; divisor /= 10)
        {
            const auto digit = exponent / divisor;
            digits += (char) ('0' + digit);
            exponent -= digit * divisor;
        }
        return digits + (char) ('0' + exponent);
    };

    if (at (i) == 'e' || at (i) == 'E')
    {
        buffer += 'e';
        ++i;
        auto positive = true;

        if (at (i) == '-')
        {
            positive = false;
            ++i;
        }
        else if (at (i) == '+')
        {
            ++i;
        }

        int exponent = 0;
        while (isDigit (i))
        {
            const auto digit = (int) (at (i++) - '0');
            if (digit != 0 || exponent != 0)
                exponent = (int) ((unsigned) exponent * 10u + (unsigned) digit); // wraps as JUCE's int does in practice
        }

        exponent = (int) ((unsigned) extraExponent + (unsigned) (positive ? exponent : -exponent));

        if (exponent < 0)
        {
            if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
                return negative ? -0.0 : 0.0;

            buffer += '-';
            exponent = -exponent;
        }
        else if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
        {
            return negative ? -inf : inf;
        }

        buffer += exponentDigits (exponent);
    }
    else if (extraExponent > 0)
    {
        buffer += 'e' + exponentDigits (extraExponent);
    }

    return numberText::toDouble (buffer.c_str(), nullptr);
}

/** The plug-in's correction for an exponent of ten or more significant digits, which JUCE's
    parser would overflow on: +-0 or +-infinity. */
std::optional<double> overlongExponentValue (const std::u32string& text, std::size_t i)
{
    const auto at = [&] (std::size_t k) { return k < text.size() ? text[k] : U'\0'; };
    const auto isDigit = [&] (std::size_t k) { return at (k) >= '0' && at (k) <= '9'; };
    const auto negative = at (i) == '-';

    if (at (i) == '-' || at (i) == '+')
        ++i;

    auto anyNonZeroDigit = false, anyDigit = false, pointSeen = false;

    for (;; ++i)
    {
        if (isDigit (i))
        {
            anyDigit = true;
            anyNonZeroDigit = anyNonZeroDigit || at (i) != '0';
        }
        else if (at (i) == '.' && ! pointSeen)
            pointSeen = true;
        else
            break;
    }

    if (! anyDigit || (at (i) != 'e' && at (i) != 'E'))
        return {};

    ++i;
    const auto negativeExponent = at (i) == '-';

    if (at (i) == '-' || at (i) == '+')
        ++i;

    while (at (i) == '0')
        ++i;

    int significantDigits = 0;
    for (; isDigit (i); ++i)
        ++significantDigits;

    if (significantDigits < 10)
        return {};

    const auto magnitude = ! anyNonZeroDigit || negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}

/** The number the processor writes in place of a value's text that JUCE would misread (an
    overlong exponent, or no number: NaN reads as 0), else nothing. */
std::optional<double> correctedValue (const std::u32string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace (text[i]))
        ++i;

    if (i < text.size() && text[i] >= 0x80)
        throw CannotTell {}; // whether JUCE skips it as white space depends on the host's locale

    if (const auto v = overlongExponentValue (text, i))
        return v;

    if (std::isnan ((float) juceDouble (text, i)))
        return 0.0;

    return std::nullopt;
}

/** The number the processor takes from a value's text, before its range clamps it. */
double numberFromText (const std::u32string& text)
{
    if (const auto v = correctedValue (text))
        return *v;

    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace (text[i]))
        ++i;

    return juceDouble (text, i);
}

bool equalsAscii (const std::u32string& text, const char* ascii) noexcept
{
    std::size_t k = 0;
    for (; ascii[k] != 0; ++k)
        if (k >= text.size() || text[k] != (char32_t) (unsigned char) ascii[k])
            return false;
    return k == text.size();
}

/** The number JUCE's var gives for a property as a float: a text read as the processor reads
    it (the texts it would misread were replaced by numbers when the block was loaded). */
float propertyValue (const StateDocument::Property& p) { return p.isNumber ? (float) p.number : (float) numberFromText (p.text); }

StateDocument::Property* findProperty (StateDocument::Element& e, const char* name)
{
    for (auto& p : e.properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

void setNumber (StateDocument::Element& e, const char* name, double number)
{
    if (auto* p = findProperty (e, name))
    {
        p->isNumber = true;
        p->number = number;
        p->text.clear();
        return;
    }

    e.properties.push_back ({ name, {}, true, number });
}

/** The parameter's ID a child carries, as the index of the parameter, or parameterCount. */
int parameterOf (StateDocument::Element& child)
{
    if (const auto* id = findProperty (child, "id"); id != nullptr && ! id->isNumber)
        for (int p = 0; p < parameterCount; ++p)
            if (equalsAscii (id->text, parameterRanges[p]->id))
                return p;
    return parameterCount;
}

/** What JUCE's parameter state writes into a parameter's child when it writes a value that
    changed: the value as a number, unless the child's value reads approximately as it. */
void writeValueInto (StateDocument::Element& child, float value)
{
    const auto* existing = findProperty (child, "value");

    if (existing == nullptr || ! approximatelyEqual (propertyValue (*existing), value))
        setNumber (child, "value", (double) value);
}

/** The processor's reading of a block of size bytes (its setStateInformation): the values and
    marks afterwards, and the document it keeps; nothing when it ignores the block. */
std::optional<StateDocument> loadBlock (const std::uint8_t* data, std::size_t size, ParameterValues& values, ParameterMarks& marks)
{
    const auto lengthField = size > 8 ? (std::int32_t) ((std::uint32_t) data[4] | (std::uint32_t) data[5] << 8
                                                        | (std::uint32_t) data[6] << 16 | (std::uint32_t) data[7] << 24)
                                      : 0;

    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0 || lengthField <= 0)
        return std::nullopt;

    const auto* text = data + 8;
    const auto available = std::min (size - 8, (std::size_t) lengthField);
    const auto textSize = (std::size_t) (std::find (text, text + available, 0) - text);

    if (textSize > (std::size_t) state::maxTextBytes)
        return std::nullopt;

    StrictXml xml (text, textSize);

    try
    {
        xml.parse();
    }
    catch (const Refused&)
    {
        return std::nullopt;
    }

    auto rootName = xml.root.type;
    std::transform (rootName.begin(), rootName.end(), rootName.begin(), asciiUpper);

    if (rootName != "PARAMS")
        return std::nullopt;

    if (xml.anyBase64)
        throw CannotTell {}; // JUCE's value tree decodes such an attribute into another property

    StateDocument document;
    document.root = std::move (xml.root);
    auto& children = document.root.children;

    // The processor replaces the texts JUCE would misread by numbers, and appends a child
    // holding the current value for each parameter the block does not mention, in ID order.
    std::array<bool, parameterCount> mentioned {};

    for (auto& child : children)
    {
        const auto p = parameterOf (child);

        if (p == parameterCount)
            continue;

        mentioned[(std::size_t) p] = true;

        if (const auto* value = findProperty (child, "value"))
            if (const auto number = correctedValue (value->text))
                setNumber (child, "value", *number);
    }

    for (const auto index : indicesInIdOrder())
    {
        if (mentioned[(std::size_t) index])
            continue;

        StateDocument::Element child { "PARAM", {}, {} };
        child.properties.push_back (
            { "id", std::u32string (parameterRanges[index]->id, parameterRanges[index]->id + std::strlen (parameterRanges[index]->id)) });
        child.properties.push_back ({ "value", {}, true, (double) values[(std::size_t) index] });
        children.push_back (std::move (child));
    }

    // The value state then takes each child in turn: a value not approximately the current
    // one is set, held as a host's setting would be; the parameter's state then writes into
    // the last child with its ID, and writes a value that changed (or a first setting) into it.
    auto needsWriting = marks.moved;

    for (std::size_t c = 0; c < children.size(); ++c)
    {
        const auto p = parameterOf (children[c]);

        if (p == parameterCount)
            continue;

        const auto& range = *parameterRanges[p];
        auto& held = values[(std::size_t) p];
        const auto* value = findProperty (children[c], "value");
        const auto v = value != nullptr ? propertyValue (*value) : range.snap (initialValue (range));
        document.parameterChild[(std::size_t) p] = c;

        if (approximatelyEqual (v, held))
            continue;

        const auto after = range.held (v);

        // The parameter's state takes the held value only when it is not approximately the
        // one it has, or on the parameter's first setting.
        if (! marks.set[(std::size_t) p] || ! approximatelyEqual (after, held))
        {
            needsWriting[(std::size_t) p] = true;
            marks.set[(std::size_t) p] = true;
            held = after;
        }
    }

    for (int p = 0; p < parameterCount; ++p)
        if (needsWriting[(std::size_t) p])
            writeValueInto (children[document.parameterChild[(std::size_t) p]], values[(std::size_t) p]);

    marks.moved = {};
    return document;
}

/** The whole component state as the JUCE VST3 loads it: its wrapper takes its private data
    off the end (setting the bypass from it), then hands the rest to the processor. Nothing
    when the outcome cannot be told. */
std::optional<ComponentLoad> loadState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current,
                                        const ParameterMarks& marks)
{
    try
    {
        ComponentLoad load { current, std::nullopt, marks };

        // A host's stream of no bytes, or of more than an int counts, is not read at all.
        if (data == nullptr || size == 0 || size >= 0x7fffffff)
            return load;

        auto blockSize = (std::uint64_t) size;

        if (size >= privateDataIdSize + 8 && std::memcmp (data + size - privateDataIdSize, privateDataId, privateDataIdSize) == 0)
        {
            std::uint64_t privateDataSize = 0;
            for (std::size_t k = 8; k-- > 0;)
                privateDataSize = (privateDataSize << 8) | data[size - privateDataIdSize - 8 + k];

            // JUCE would read the private data from before the start of the state.
            if (privateDataSize > size - privateDataIdSize - 8)
                return std::nullopt;

            blockSize = size - privateDataIdSize - 8 - privateDataSize;

            if (privateDataSize > 0)
                load.settings.bypassed = bypassFromPrivateData (data + blockSize, (std::size_t) privateDataSize);

            // Less than the int64 before the private data leaves no block, or one the
            // processor refuses for its size.
            if (blockSize <= 8)
                return load;

            blockSize -= 8;
        }

        load.document = loadBlock (data, (std::size_t) blockSize, load.settings.values, load.marks);
        return load;
    }
    catch (const CannotTell&)
    {
        return std::nullopt;
    }
}

std::optional<ComponentSettings> readState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current)
{
    if (const auto load = loadState (data, size, current, {}))
        return load->settings;
    return std::nullopt;
}

//==============================================================================
/** A text as JUCE's XML writer writes an attribute's value: letters, digits, space and the
    punctuation it deems safe as they are, the markup characters as entities, every other
    character (line ends, tabs, anything beyond ASCII) as a decimal character reference. */
void appendEscaped (std::string& out, const std::u32string& text)
{
    for (const auto c : text)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c < 0x80 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr))
            out += (char) c;
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
            out += "&#" + std::to_string ((std::uint32_t) c) + ";";
    }
}

/** An element as JUCE's XML writer writes it on one line, its numbers as the processor writes
    them. Iterative: a document is at most the parser's depth, but the writer needs no stack. */
void appendElement (std::string& out, const StateDocument::Element& root)
{
    struct Open
    {
        const StateDocument::Element* element;
        std::size_t next;
    };

    std::vector<Open> stack;
    const auto start = [&] (const StateDocument::Element& e)
    {
        out += '<';
        out += e.type;

        for (const auto& p : e.properties)
        {
            out += ' ';
            out += p.name;
            out += "=\"";
            if (p.isNumber)
                out += numberText::stateValue (p.number);
            else
                appendEscaped (out, p.text);
            out += '"';
        }

        if (e.children.empty())
        {
            out += "/>";
            return false;
        }

        out += '>';
        stack.push_back ({ &e, 0 });
        return true;
    };

    start (root);

    while (! stack.empty())
    {
        auto& top = stack.back();

        if (top.next < top.element->children.size())
        {
            const auto& child = top.element->children[top.next++];
            start (child);
            continue;
        }

        out += "</";
        out += top.element->type;
        out += '>';
        stack.pop_back();
    }
}

Bytes withPrivateData (Bytes state, bool bypassed)
{
    const auto tree = privateData (bypassed);
    appendLittleEndian (state, 0, 8);
    state.insert (state.end(), tree.begin(), tree.end());
    appendLittleEndian (state, tree.size(), 8);
    appendText (state, privateDataId);
    return state;
}
} // namespace

Bytes componentState (const ParameterValues& values, bool bypassed) { return withPrivateData (processorBlock (values), bypassed); }

Bytes componentState (StateDocument& document, const ParameterValues& values, const std::array<bool, parameterCount>& moved, bool bypassed)
{
    for (int p = 0; p < parameterCount; ++p)
        if (moved[(std::size_t) p] && document.parameterChild[(std::size_t) p] < document.root.children.size())
            writeValueInto (document.root.children[document.parameterChild[(std::size_t) p]], values[(std::size_t) p]);

    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    appendElement (xml, document.root);
    return withPrivateData (framedBlock (xml), bypassed);
}

ComponentSettings readComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current)
{
    return readState (data, size, current).value_or (current);
}

std::optional<ComponentSettings> readComponentStateIfKnown (const std::uint8_t* data, std::size_t size, const ComponentSettings& current)
{
    return readState (data, size, current);
}

std::optional<ComponentLoad> loadComponentState (const std::uint8_t* data, std::size_t size, const ComponentSettings& current,
                                                 const ParameterMarks& marks)
{
    return loadState (data, size, current, marks);
}
} // namespace flintwick::presets
