// libFuzzer target: the vector engine against the direct form. The input chooses the sample
// rate, the channels, the three parameters, the block sizes and the audio (with NaN, infinities
// and subnormals among it). With the kernels' sine the direct form must give the same bits and
// the same voice states; with the C library's sine, the design's, every sample must agree (see
// agrees()). Every instruction set the CPU offers is run, in each form.
#include "DirectForm.h"
#include "LaneTargets.h"
#include "ParameterRanges.h"
#include "FlushToZero.h"
#include "BlockLoop.h"
#include "EngineValues.h"
#include "TapEngine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** Reads the input front to back; past its end every read gives zero. */
struct Reader
{
    const uint8_t* data;
    size_t size, pos = 0;

    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint16_t word() { return (uint16_t) (byte() << 8 | byte()); }
    float unit() { return (float) word() / 65535.0f; }
};

/** Within 3e-7, or within 3 ulps of the direct form's sample: the kernels' sine is within
    1 ulp of the C library's, and where many loud pings pile up (low sample rates) a 1-ulp
    difference can move the rounding of the voice sum and of the output by an ulp each. */
bool agrees (float fast, float direct)
{
    if (std::isnan (fast) || std::isnan (direct))
        return std::isnan (fast) && std::isnan (direct);
    if (std::isinf (fast) || std::isinf (direct))
        return fast == direct;

    const auto ulp = (double) std::nextafter (std::abs (direct), std::numeric_limits<float>::infinity()) - (double) std::abs (direct);
    return std::abs ((double) fast - (double) direct) <= std::max (3.0e-7, 3.0 * ulp);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto targets = flintwick::test::laneTargetsOnThisCpu();

    Reader in { data, size };
    const double rates[] { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const auto rate = rates[in.byte() % 7];
    const auto channels = 1 + in.byte() % 2;
    // MATERIAL, DECAY and SENSITIVITY as normalised values, as a host sets them.
    const float parameterValues[] { in.unit(), in.unit(), in.unit() };

    // Block sizes from 1 to 4096, then the audio: loud clicks often enough to start taps.
    std::vector<int> blockSizes;
    for (int i = 0; i < 4; ++i)
        blockSizes.push_back (1 + in.word() % 4096);

    const auto numFrames = 2048 + (int) (in.word() % 8192);
    std::vector<float> audio ((size_t) (numFrames * channels));
    const float odd[] { std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        1.0e-40f,
                        -1.0e-45f,
                        0.0f,
                        -0.0f,
                        1.0f };

    for (auto& x : audio)
    {
        const auto b = in.byte();
        x = b >= 248 ? odd[b - 248] : (b >= 200 ? (float) (b - 224) / 24.0f : 0.001f * (float) (b - 100));
        if (in.pos >= in.size)
            in.pos = std::min<size_t> (in.size, 16); // past the end, the audio repeats
    }

    // The raw values the plug-in's parameters hold once a host has set them.
    float raw[3];
    for (size_t i = 0; i < 3; ++i)
        raw[i] = flintwick::parameterRanges[i]->heldForNormalised (parameterValues[i]);
    const auto blockValues = flintwick::test::blockFor (raw[0], raw[1], raw[2]);
    const auto directValues = flintwick::test::directForm::blockValues (raw[0], raw[1], raw[2]);

    // Flush-to-zero is on, as the processor has it for the engine.
    const flintwick::ScopedFlushToZero flushToZero;

    // Runs the audio in the chosen blocks through one engine.
    const auto run = [&] (auto&& processBlock)
    {
        auto out = audio;
        std::vector<float*> at ((size_t) channels);

        flintwick::test::forEachBlockOf (numFrames, blockSizes,
                                         [&] (int start, int n, int)
                                         {
                                             for (int c = 0; c < channels; ++c)
                                                 at[(size_t) c] = out.data() + c * numFrames + start;
                                             processBlock (at.data(), n);
                                         });
        return out;
    };

    namespace directForm = flintwick::test::directForm;
    directForm::Engine model (rate), designModel (rate);
    const auto expected =
        run ([&] (float* const* at, int n) { directForm::process (model, at, channels, n, directValues, directForm::kernelSine); });
    const auto design = run ([&] (float* const* at, int n) { directForm::process (designModel, at, channels, n, directValues); });

    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); };

    for (auto target : targets)
    {
        for (auto form : flintwick::test::laneForms)
        {
            const flintwick::test::ScopedLaneTarget only (target);
            const flintwick::test::ScopedLaneForm taking (form);
            flintwick::TapEngine fast;
            fast.prepare (rate);
            const auto out = run ([&] (float* const* at, int n) { fast.process (at, channels, n, blockValues); });
            const auto* name = flintwick::test::laneFormName (form);

            for (size_t i = 0; i < out.size(); ++i)
            {
                if (! sameBits (out[i], expected[i]) || ! agrees (out[i], design[i]))
                {
                    std::fprintf (stderr,
                                  "%s, %s form: sample %zu of %zu (rate %g, %d channels): %.9g where the direct form gives %.9g, "
                                  "and %.9g with the library's sine\n",
                                  hwy::TargetName (target), name, i, out.size(), rate, channels, (double) out[i], (double) expected[i],
                                  (double) design[i]);
                    std::abort();
                }
            }

            for (int v = 0; v < flintwick::numVoices; ++v)
            {
                if (! flintwick::test::sameVoice (fast.voice (v), model.voices[(size_t) v]))
                {
                    std::fprintf (stderr, "%s, %s form: voice %d differs from the direct form's\n", hwy::TargetName (target), name, v);
                    std::abort();
                }
            }
        }
    }

    return 0;
}
