#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace flintwick::audio
{
/** What the header of a WAV (RIFF, RF64) or AIFF file claims, read from the file's own chunks.
    libsndfile takes an uncompressed file for the frames present and says nothing of what its
    header claimed, and refuses a channel count past its own limit without naming it; the
    input's messages name both. */
struct HeaderClaims
{
    std::optional<int> channels;
    std::optional<std::int64_t> frames;
};

/** Reads size bytes at offset into destination; false when the file has fewer. */
using ReadAt = std::function<bool (std::uint64_t offset, void* destination, std::size_t size)>;

/** The claims of the file that read reaches; none for a file of another format. */
HeaderClaims readHeaderClaims (const ReadAt& read);
} // namespace flintwick::audio
