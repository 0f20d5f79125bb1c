/*
 * Builds and parses preset files as plain byte vectors, with nothing kept between calls. The
 * writer appends the chunks first and their list last, so it learns the list's offset only at the
 * end and patches it into a gap left in the header. The reader goes the other way, from header to
 * list to chunks, and holds each offset and length against the bytes really there before following
 * it. A refusal reaches the caller as an empty optional plus a reason in the error string.
 */
#include "VstPresetFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace flintwick::presets
{
namespace
{
// Magic, version, class ID and list offset make 48 bytes: the offset field starts at byte 40 and
// the first chunk at byte 48.
constexpr std::size_t headerSize = 4 + 4 + 32 + 8;
constexpr std::size_t entrySize = 4 + 8 + 8;

// Appends the lowest byte first whatever the host's own byte order: put (out, 1, 4) adds 01 00 00
// 00.
void put (Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
}

void put (Bytes& out, const std::string& text) { out.insert (out.end(), text.begin(), text.end()); }

// Starts at the highest byte, so that each shift makes room for the next lower one: the bytes 30
// 01 give 0x0130. The caller must have checked that the bytes exist.
std::uint64_t get (const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes; --i >= 0;)
        value = (value << 8) | at[i];
    return value;
}

// Goes through the text once, so an "&amp;" in the input comes out as "&amp;amp;". A single quote
// can stay, as metaInfoXml puts its values in double quotes.
std::string escaped (const std::string& text)
{
    std::string out;
    for (const auto c : text)
    {
        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}
} // namespace

std::string metaInfoXml (const std::string& pluginName, const std::string& pluginCategory, const std::string& presetName,
                         const std::string& instrument)
{
    const auto attr = [] (const char* id, const std::string& value)
    { return "\t<Attr id=\"" + std::string (id) + "\" value=\"" + escaped (value) + "\" type=\"string\" flags=\"writeProtected\"/>\n"; };

    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n" + attr ("MediaType", "VstPreset") + attr ("PlugInName", pluginName)
           + attr ("PlugInCategory", pluginCategory) + attr ("Name", presetName) + attr ("MusicalInstrument", instrument) + "</MetaInfo>\n";
}

Bytes writeVstPreset (const std::string& classId, const Bytes& componentState, const std::string& metaInfo)
{
    Bytes out;
    put (out, "VST3");
    put (out, 1, 4);
    put (out, classId);
    // Keeps the place of the eight zero bytes for the patch at the end. It is 40, where
    // readVstPreset looks, only if classId is exactly 32 characters long.
    const auto listOffsetAt = out.size();
    put (out, 0, 8);

    struct Chunk
    {
        const char* id;
        std::uint64_t offset, size;
    };
    std::vector<Chunk> chunks;

    // The offset has to be taken before the state is appended, so that it points at the state's
    // first byte.
    chunks.push_back ({ "Comp", out.size(), componentState.size() });
    out.insert (out.end(), componentState.begin(), componentState.end());

    // Without meta-information the list has one entry, and readVstPreset leaves metaInfo empty.
    if (! metaInfo.empty())
    {
        chunks.push_back ({ "Info", out.size(), metaInfo.size() });
        put (out, metaInfo);
    }

    const auto listOffset = out.size();
    put (out, "List");
    put (out, chunks.size(), 4);

    for (const auto& chunk : chunks)
    {
        put (out, chunk.id);
        put (out, chunk.offset, 8);
        put (out, chunk.size, 8);
    }

    // Overwrites the gap in place, since appending would move the list. With 100 bytes of state
    // and no meta-information the list starts at 148, stored as 94 and seven zero bytes.
    for (int i = 0; i < 8; ++i)
        out[listOffsetAt + (std::size_t) i] = static_cast<std::uint8_t> (listOffset >> (8 * i));

    return out;
}

std::optional<VstPreset> readVstPreset (const std::uint8_t* data, std::size_t size, std::string& error)
{
    const auto refuse = [&error] (const char* reason) -> std::optional<VstPreset>
    {
        error = reason;
        return {};
    };

    // The size is tested first so that the comparison does not read past shorter data.
    if (size < 4 || std::memcmp (data, "VST3", 4) != 0)
        return refuse ("not a VST3 preset (no \"VST3\" header)");

    if (size < headerSize)
        return refuse ("damaged VST3 preset: the file ends inside its header");

    if (get (data + 4, 4) != 1)
        return refuse ("damaged VST3 preset: unknown version");

    VstPreset preset;
    preset.classId.assign (reinterpret_cast<const char*> (data + 8), 32);

    if (! std::all_of (preset.classId.begin(), preset.classId.end(), [] (char c) { return std::isxdigit ((unsigned char) c) != 0; }))
        return refuse ("damaged VST3 preset: the class ID is not 32 hex digits");

    const auto listOffset = get (data + 40, 8);

    // The order matters: size - listOffset is unsigned and would wrap round if the offset were
    // beyond the end. The 8 bytes are "List" and the count.
    if (listOffset < headerSize || listOffset > size || size - listOffset < 8)
        return refuse ("damaged VST3 preset: its chunk list lies outside the file (truncated?)");

    if (std::memcmp (data + listOffset, "List", 4) != 0)
        return refuse ("damaged VST3 preset: no chunk list where the header says");

    const auto count = get (data + listOffset + 4, 4);

    // Bounds the loop below by the entries that fit: 48 bytes after the count hold two, so a count
    // of 3 is refused.
    if (count > (size - listOffset - 8) / entrySize)
        return refuse ("damaged VST3 preset: the file ends inside its chunk list (truncated?)");

    bool haveComponentState = false;

    for (std::uint64_t i = 0; i < count; ++i)
    {
        const auto* entry = data + listOffset + 8 + i * entrySize;
        const auto offset = get (entry + 4, 8), length = get (entry + 12, 8);

        // Compares the length with the room left, because offset + length could wrap round for a
        // huge length and seem to fit.
        if (offset < headerSize || offset > listOffset || length > listOffset - offset)
            return refuse ("damaged VST3 preset: a chunk lies outside the file's data");

        const Bytes chunk (data + offset, data + offset + length);

        // A chunk with any other ID is passed over, though its bounds have been checked.
        if (std::memcmp (entry, "Comp", 4) == 0)
        {
            if (haveComponentState)
                return refuse ("damaged VST3 preset: two component states");

            haveComponentState = true;
            preset.componentState = chunk;
        }
        else if (std::memcmp (entry, "Info", 4) == 0)
        {
            // A second "Info" replaces the first, while a second "Comp" is refused.
            preset.metaInfo.assign (chunk.begin(), chunk.end());
        }
    }

    if (! haveComponentState)
        return refuse ("damaged VST3 preset: it holds no component state");

    return preset;
}
} // namespace flintwick::presets
