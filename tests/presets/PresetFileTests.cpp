// The .vstpreset files, free of JUCE, so that the sanitizer trees run them too: a written file
// read back whole, and damaged files each refused with its reason.
#include "VstPresetFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace flintwick;

namespace
{
// Upper and lower case are mixed so that the read-back test also shows that the reader returns the
// digits exactly as written, without folding their case.
const std::string classId = "0123456789ABCDEF0123456789abcdef";

// A small well-formed file with two chunks: ten bytes of component state, then the
// meta-information. The damage cases count on exactly these two list entries, in this order. The
// ampersand in the name lets the read-back test see it escaped in the XML.
std::vector<std::uint8_t> goodPreset()
{
    const presets::Bytes state { 'V', 'C', '2', '!', 1, 0, 0, 0, 'x', 0 };
    return presets::writeVstPreset (classId, state, presets::metaInfoXml ("FLINTWICK", "Fx", "A & B", "Drums"));
}

// Stores value with its lowest byte first, over size bytes from at. For example, 1000 in 8 bytes
// becomes e8 03 and six zeros. The vector is not grown, so the range must already lie inside it.
void putUint (std::vector<std::uint8_t>& bytes, size_t at, std::uint64_t value, int size)
{
    // A size above 8 would shift a 64-bit value by its whole width or more, which is undefined.
    for (int i = 0; i < size; ++i)
        bytes[at + (size_t) i] = (std::uint8_t) (value >> (8 * i));
}
} // namespace

TEST (VstPresetFiles, WrittenFileReadsBackWhole)
{
    const auto bytes = goodPreset();
    std::string error;
    const auto preset = presets::readVstPreset (bytes.data(), bytes.size(), error);
    ASSERT_TRUE (preset) << error;
    EXPECT_EQ (preset->classId, classId);
    EXPECT_EQ (preset->componentState, (presets::Bytes { 'V', 'C', '2', '!', 1, 0, 0, 0, 'x', 0 }));
    EXPECT_NE (preset->metaInfo.find ("value=\"A &amp; B\""), std::string::npos) << preset->metaInfo;

    // Without meta-information; and a chunk it does not know (the Info chunk renamed) is passed over.
    const auto bare = presets::writeVstPreset (classId, { 1, 2, 3 }, "");
    const auto withoutInfo = presets::readVstPreset (bare.data(), bare.size(), error);
    ASSERT_TRUE (withoutInfo) << error;
    EXPECT_EQ (withoutInfo->componentState, (presets::Bytes { 1, 2, 3 }));
    EXPECT_TRUE (withoutInfo->metaInfo.empty());

    auto renamed = bytes;
    // The meta-information's entry is the last 20 bytes of the file: a 4-byte id, an 8-byte offset
    // and an 8-byte size. Only the id changes, so the entry still points at valid data.
    putUint (renamed, renamed.size() - 20, 0x74736f48 /* "Host" */, 4);
    const auto other = presets::readVstPreset (renamed.data(), renamed.size(), error);
    ASSERT_TRUE (other) << error;
    EXPECT_EQ (other->componentState, preset->componentState);
    EXPECT_TRUE (other->metaInfo.empty());
}

TEST (VstPresetFiles, DamagedFilesAreRefusedWithTheirReason)
{
    const auto good = goodPreset();
    // The list closes the file: 8 bytes of id and count, then two entries of 20 bytes, so it
    // starts 48 bytes before the end.
    const size_t listOffset = good.size() - 8 - 2 * 20;

    struct Case
    {
        const char* name;
        std::function<void (std::vector<std::uint8_t>&)> damage;
        const char* reason;
    };
    // The header is 48 bytes: magic at 0, version at 4, class ID at 8, list offset at 40. In a
    // list entry the chunk's offset is at 4 and its size at 12. The wrapping size catches a check
    // that adds: 48 plus the largest 64-bit value comes round to 47, which looks in range.
    const Case cases[] {
        { "empty", [] (auto& b) { b.clear(); }, "no \"VST3\" header" },
        { "another magic", [] (auto& b) { b[3] = '2'; }, "no \"VST3\" header" },
        { "ends in the header", [] (auto& b) { b.resize (30); }, "ends inside its header" },
        { "version 2", [] (auto& b) { b[4] = 2; }, "unknown version" },
        { "class ID not hex", [] (auto& b) { b[20] = 'g'; }, "not 32 hex digits" },
        { "list offset past the end", [] (auto& b) { putUint (b, 40, b.size() + 1, 8); }, "outside the file" },
        { "list offset huge", [] (auto& b) { putUint (b, 40, ~0ull, 8); }, "outside the file" },
        { "list offset in the header", [] (auto& b) { putUint (b, 40, 8, 8); }, "outside the file" },
        { "no List there", [listOffset] (auto& b) { b[listOffset] = 'l'; }, "no chunk list" },
        { "truncated list", [] (auto& b) { b.resize (b.size() - 5); }, "ends inside its chunk list" },
        { "count huge", [listOffset] (auto& b) { putUint (b, listOffset + 4, 0xffffffff, 4); }, "ends inside its chunk list" },
        { "chunk past the list", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 12, 1000, 8); }, "outside the file's data" },
        { "chunk size wraps", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 12, ~0ull, 8); }, "outside the file's data" },
        { "chunk in the header", [listOffset] (auto& b) { putUint (b, listOffset + 8 + 4, 4, 8); }, "outside the file's data" },
        { "two component states",
          [listOffset] (auto& b)
          { b[listOffset + 28] = 'C', b[listOffset + 29] = 'o', b[listOffset + 30] = 'm', b[listOffset + 31] = 'p'; },
          "two component states" },
        { "no component state", [listOffset] (auto& b) { b[listOffset + 8] = 'c'; }, "no component state" },
    };

    for (const auto& c : cases)
    {
        // Each case damages a fresh copy, so one case's damage cannot hide another's.
        auto bytes = good;
        c.damage (bytes);
        std::string error;
        EXPECT_FALSE (presets::readVstPreset (bytes.data(), bytes.size(), error)) << c.name;
        EXPECT_NE (error.find (c.reason), std::string::npos) << c.name << ": " << error;
    }
}
