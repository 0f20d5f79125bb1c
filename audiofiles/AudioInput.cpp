#include "AudioInput.h"
#include "AudioHeader.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace flintwick::audio
{
/** A file's bytes in memory, read by libsndfile through its virtual I/O. */
struct AudioInput::Memory
{
    std::vector<char> bytes;
    sf_count_t at = 0;

    static sf_count_t length (void* self) { return (sf_count_t) static_cast<Memory*> (self)->bytes.size(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& m = *static_cast<Memory*> (self);
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : (sf_count_t) m.bytes.size();
        const auto to = base + offset;

        if (to < 0)
            return -1;

        m.at = to;
        return m.at;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        auto& m = *static_cast<Memory*> (self);
        const auto available = std::max<sf_count_t> (0, (sf_count_t) m.bytes.size() - m.at);
        const auto n = std::clamp<sf_count_t> (count, 0, available);
        if (n > 0)
            std::memcpy (destination, m.bytes.data() + m.at, (size_t) n);

        m.at += n;
        return n;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* self) { return static_cast<Memory*> (self)->at; }

    static inline SF_VIRTUAL_IO io { length, seek, read, write, tell };

    HeaderClaims claims() const
    {
        return readHeaderClaims (
            [this] (std::uint64_t offset, void* destination, std::size_t size)
            {
                if (offset > bytes.size() || bytes.size() - offset < size)
                    return false;

                std::memcpy (destination, bytes.data() + offset, size);
                return true;
            });
    }
};

namespace
{
HeaderClaims claimsOfFile (const std::string& path)
{
    std::FILE* f = std::fopen (path.c_str(), "rb");

    if (f == nullptr)
        return {};

    const auto claims = readHeaderClaims (
        [f] (std::uint64_t offset, void* destination, std::size_t size)
        {
            return offset <= (std::uint64_t) LONG_MAX && std::fseek (f, (long) offset, SEEK_SET) == 0
                   && std::fread (destination, 1, size, f) == size;
        });
    std::fclose (f);
    return claims;
}

/** A file libsndfile would not open: a header whose channel count is past what libsndfile
    opens at all is named as such, everything else in libsndfile's words. */
bool refuseUnopened (const HeaderClaims& claims, const std::string& name, InputRefusal& refusal)
{
    refusal.name = name;

    if (claims.channels && *claims.channels != 1 && *claims.channels != 2)
    {
        refusal.reason = InputRefusal::Reason::channelCount;
        refusal.value = *claims.channels;
        return false;
    }

    refusal.reason = InputRefusal::Reason::unreadable;
    refusal.detail = sf_strerror (nullptr);
    return false;
}
} // namespace

std::unique_ptr<AudioInput> AudioInput::open (const std::string& path, InputRefusal& refusal)
{
    if (path == "-")
    {
        // A stream is read to its end, so that its length can be counted and the detector
        // and the render can each go over it.
        std::vector<char> bytes;
        char chunk[1 << 16];
        ssize_t n;

        while ((n = ::read (STDIN_FILENO, chunk, sizeof (chunk))) > 0)
            bytes.insert (bytes.end(), chunk, chunk + n);

        if (n < 0)
        {
            refusal.reason = InputRefusal::Reason::cannotRead;
            refusal.name = "standard input";
            return {};
        }

        auto input = openMemory (std::move (bytes), "standard input", refusal);

        if (input != nullptr)
            input->stream = true;

        return input;
    }

    std::unique_ptr<AudioInput> input (new AudioInput());
    SF_INFO info {};
    input->path = path;
    input->file = sf_open (path.c_str(), SFM_READ, &info);

    const auto claims = claimsOfFile (path);

    if (input->file == nullptr)
    {
        refuseUnopened (claims, path, refusal);
        return {};
    }

    return input->start (path, claims.frames.value_or (0), refusal) ? std::move (input) : nullptr;
}

std::unique_ptr<AudioInput> AudioInput::openMemory (std::vector<char> bytes, const std::string& name, InputRefusal& refusal)
{
    std::unique_ptr<AudioInput> input (new AudioInput());
    input->memory = std::make_unique<Memory>();
    input->memory->bytes = std::move (bytes);

    SF_INFO info {};
    input->file = sf_open_virtual (&Memory::io, SFM_READ, &info, input->memory.get());

    const auto claims = input->memory->claims();

    if (input->file == nullptr)
    {
        refuseUnopened (claims, name, refusal);
        return {};
    }

    return input->start (name, claims.frames.value_or (0), refusal) ? std::move (input) : nullptr;
}

AudioInput::~AudioInput()
{
    if (file != nullptr)
        sf_close (file);
}

bool AudioInput::start (const std::string& name, std::int64_t headerFrames, InputRefusal& refusal)
{
    refusal.name = name;

    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));
    rate = info.samplerate;
    channels = info.channels;

    SF_FORMAT_INFO major {};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command (file, SFC_GET_FORMAT_INFO, &major, sizeof (major));
    format = major.name != nullptr ? major.name : "unknown";

    if (channels != 1 && channels != 2)
    {
        refusal.reason = InputRefusal::Reason::channelCount;
        refusal.value = channels;
        return false;
    }

    if (rate < lowestSampleRate || rate > highestSampleRate)
    {
        refusal.reason = InputRefusal::Reason::sampleRate;
        refusal.value = rate;
        return false;
    }

    // The frames the decoder really produces: a file cut short yields fewer than its header
    // claims. Reading stops at the header's total where it gives one (libsndfile's frame count:
    // for uncompressed formats it is already bounded by the bytes present).
    claimed = info.frames;
    const auto limit = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : SF_COUNT_MAX;
    constexpr int chunk = 4096;
    interleaved.resize ((size_t) chunk * (size_t) channels);
    held = 0;

    while (held < limit)
    {
        const auto n = sf_readf_float (file, interleaved.data(), std::min<sf_count_t> (chunk, limit - held));

        if (n <= 0)
            break;

        held += n;
    }

    if (claimed <= 0 || claimed == SF_COUNT_MAX)
        claimed = held;

    // An uncompressed file's header may claim more than libsndfile counts in the bytes present.
    claimed = std::max (claimed, headerFrames);

    if (held <= 0)
    {
        refusal.reason = InputRefusal::Reason::noAudio;
        return false;
    }

    if (! rewind())
    {
        refusal.reason = InputRefusal::Reason::cannotRead;
        return false;
    }

    return true;
}

bool AudioInput::rewind()
{
    // The file is opened anew rather than sought: a decoder that seeks back to the start
    // (MP3's, on some builds) need not give the same samples as one that starts there.
    pos = 0;
    sf_close (file);
    SF_INFO info {};

    if (memory != nullptr)
    {
        memory->at = 0;
        file = sf_open_virtual (&Memory::io, SFM_READ, &info, memory.get());
    }
    else
    {
        file = sf_open (path.c_str(), SFM_READ, &info);
    }

    return file != nullptr && info.samplerate == rate && info.channels == channels;
}

std::int64_t AudioInput::read (float* const* destination, int numFrames)
{
    if (file == nullptr)
        return 0;

    std::int64_t done = 0;

    while (done < numFrames && pos < held)
    {
        const auto want = (int) std::min<std::int64_t> ({ numFrames - done, held - pos, (std::int64_t) interleaved.size() / channels });
        const auto n = sf_readf_float (file, interleaved.data(), want);

        if (n <= 0)
            break;

        for (int c = 0; c < channels; ++c)
            for (sf_count_t i = 0; i < n; ++i)
                destination[c][done + i] = interleaved[(size_t) (i * channels + c)];

        done += n;
        pos += n;
    }

    return done;
}
} // namespace flintwick::audio
