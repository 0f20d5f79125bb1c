#include "AudioHeader.h"

#include <cstring>

namespace flintwick::audio
{
namespace
{
std::uint32_t littleEndian (const unsigned char* b, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | b[i];
    return value;
}

std::uint64_t littleEndian64 (const unsigned char* b) { return (std::uint64_t) littleEndian (b + 4, 4) << 32 | littleEndian (b, 4); }

std::uint32_t bigEndian (const unsigned char* b, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | b[i];
    return value;
}

// A header's chunks are walked at most this far: a damaged size cannot send the walk on forever.
constexpr int maxChunks = 1000;

/** Calls visit (id, size, offset of its data) for each chunk after the 12-byte file header,
    until visit returns false or the chunks run out. Chunks are padded to even sizes. */
template <class Visit>
void forEachChunk (const ReadAt& read, bool bigEndianSizes, Visit&& visit)
{
    std::uint64_t at = 12;

    for (int chunk = 0; chunk < maxChunks; ++chunk)
    {
        unsigned char header[8];

        if (! read (at, header, 8))
            return;

        const auto size = bigEndianSizes ? bigEndian (header + 4, 4) : littleEndian (header + 4, 4);

        if (! visit (header, size, at + 8))
            return;

        at += 8 + (std::uint64_t) size + (size & 1);
    }
}

/** RIFF and RF64: the channels of "fmt ", and the frames of "data" (its size from "ds64" in an
    RF64 file) in whole frames of "fmt "'s block size. */
HeaderClaims readWave (const ReadAt& read, bool rf64)
{
    HeaderClaims claims;
    std::optional<std::uint64_t> ds64DataSize;
    std::uint32_t blockAlign = 0;

    forEachChunk (read, false,
                  [&] (const unsigned char* id, std::uint32_t size, std::uint64_t data)
                  {
                      unsigned char body[16];

                      if (std::memcmp (id, "ds64", 4) == 0 && read (data, body, 16))
                          ds64DataSize = littleEndian64 (body + 8);

                      if (std::memcmp (id, "fmt ", 4) == 0 && read (data, body, 16))
                      {
                          claims.channels = (int) littleEndian (body + 2, 2);
                          blockAlign = littleEndian (body + 12, 2);
                      }

                      if (std::memcmp (id, "data", 4) != 0)
                          return true;

                      const auto dataSize = rf64 && size == 0xffffffff && ds64DataSize ? *ds64DataSize : (std::uint64_t) size;

                      if (blockAlign > 0)
                          claims.frames = (std::int64_t) (dataSize / blockAlign);

                      return false;
                  });

    return claims;
}

/** AIFF and AIFF-C: the channels and frames of "COMM". */
HeaderClaims readAiff (const ReadAt& read)
{
    HeaderClaims claims;

    forEachChunk (read, true,
                  [&] (const unsigned char* id, std::uint32_t, std::uint64_t data)
                  {
                      unsigned char body[6];

                      if (std::memcmp (id, "COMM", 4) != 0)
                          return true;

                      if (read (data, body, 6))
                      {
                          claims.channels = (int) bigEndian (body, 2);
                          claims.frames = (std::int64_t) bigEndian (body + 2, 4);
                      }

                      return false;
                  });

    return claims;
}
} // namespace

HeaderClaims readHeaderClaims (const ReadAt& read)
{
    unsigned char start[12];

    if (! read (0, start, 12))
        return {};

    const auto riff = std::memcmp (start, "RIFF", 4) == 0, rf64 = std::memcmp (start, "RF64", 4) == 0;

    if ((riff || rf64) && std::memcmp (start + 8, "WAVE", 4) == 0)
        return readWave (read, rf64);

    if (std::memcmp (start, "FORM", 4) == 0 && (std::memcmp (start + 8, "AIFF", 4) == 0 || std::memcmp (start + 8, "AIFC", 4) == 0))
        return readAiff (read);

    return {};
}
} // namespace flintwick::audio
