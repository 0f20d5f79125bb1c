// FLINTWICK.clap held to what a CLAP host relies on, through the plain CLAP host: its state
// through any host stream and under any locale, the states, ids and events it must refuse,
// reset, its render against the engine's own, and its parameters' texts. And the host's side:
// one load of a file for all the instances made from it.
#include "ClapPlugin.h"
#include "FlushToZero.h"
#include "ParameterRanges.h"
#include "ProgramRun.h"
#include "EngineValues.h"
#include "TapEngine.h"

#include <clap/events.h>
#include <clap/id.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using flintwick::claphost::ClapPlugin;
using flintwick::claphost::RawParameterValue;
using flintwick::claphost::StateStream;

namespace
{
// The chunk size of a stream that takes whatever it is offered in one call; the state tests use it
// beside small sizes such as 1 and 7.
constexpr auto whole = StateStream::whole;

// A failed load is recorded with the host's error text and null is returned. The check is an
// EXPECT because gtest's ASSERT macros only work in functions returning void, so the caller must
// test the pointer before using it.
std::unique_ptr<ClapPlugin> loadFlintwick (double rate = 48000.0, int maxBlock = 512)
{
    std::string error;
    auto plugin = ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", rate, maxBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Material, Decay, Sensitivity and the bypass, as a host sets them or reads them back. */
using Values = std::array<double, 4>;
// The order is a contract. It matches the slots of Values, and the parameter tests also index it
// by CLAP parameter id, so Material is 0, Decay 1, Sensitivity 2 and Bypass 3.
const char* const parameterNames[] { "Material", "Decay", "Sensitivity", "Bypass" };

// The bypass is 0, so renders with these values go through the engine. 0.3 and 0.7 have no exact
// float form, which is why comparisons with what the plug-in reports go through asHeld.
constexpr Values settings { 0.3, 400.0, 0.7, 0.0 };

/** Sets the values through the params extension's flush (the plug-in is not active). */
void setValues (ClapPlugin& plugin, const Values& values)
{
    // A refused value is recorded and the loop goes on, so a single run names each parameter that
    // failed.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE (plugin.setParameter (parameterNames[i], values[i])) << parameterNames[i];
}

Values valuesOf (const ClapPlugin& plugin)
{
    // Values come back as doubles with no rounding, so tests compare them with == against asHeld.
    Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plugin.parameterValue (parameterNames[i]);
    return values;
}

/** A value as the plug-in holds it: the framework keeps a parameter's value as a float. */
Values asHeld (const Values& values)
{
    // The round trip through float loses the digits a float cannot keep: 0.3 becomes about
    // 0.3000000119, which is not equal to the double 0.3. Comparing a read-back value with the raw
    // setting would therefore fail even when nothing is wrong.
    Values held {};
    std::transform (values.begin(), values.end(), held.begin(), [] (double v) { return (double) (float) v; });
    return held;
}

std::string describe (const Values& values)
{
    // Gives text such as "Material 0.300000, Decay 400.000000". to_string prints six decimals, so
    // two values differing by less than that can look alike here although the comparison found
    // them different.
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += std::string (i > 0 ? ", " : "") + parameterNames[i] + " " + std::to_string (values[i]);
    return text;
}

/** Stereo audio, each channel on its own. */
struct Stereo
{
    std::vector<float> left, right;

    // Compares bits, not numbers: 0.0 and -0.0 differ, and NaNs with the same bits are equal. The
    // sizes are compared first so that memcmp never reads past the shorter buffer.
    bool operator== (const Stereo& other) const
    {
        return left.size() == other.left.size() && right.size() == other.right.size()
               && std::memcmp (left.data(), other.left.data(), left.size() * sizeof (float)) == 0
               && std::memcmp (right.data(), other.right.data(), right.size() * sizeof (float)) == 0;
    }

    // Needed beside operator==, which would accept two renders holding the same NaN.
    bool finite() const
    {
        const auto isFinite = [] (float x) { return std::isfinite (x); };
        return std::all_of (left.begin(), left.end(), isFinite) && std::all_of (right.begin(), right.end(), isFinite);
    }

    // Compares by value, so -0.0 counts as silence while a NaN or the smallest denormal does not.
    bool silent() const
    {
        const auto isZero = [] (float x) { return x == 0.0f; };
        return std::all_of (left.begin(), left.end(), isZero) && std::all_of (right.begin(), right.end(), isZero);
    }
};

/** Hits (48 frames of a square wave, at 0.9 and 0.5 in turn, the right channel a little lower)
    every `every` frames from `first`, over quiet noise when asked. */
Stereo hits (int frames, int first, int every, bool noise = false)
{
    Stereo s { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    // A fixed seed makes the noise the same on each call, so separate renders can be compared bit
    // for bit. The generator relies on unsigned arithmetic wrapping.
    uint32_t seed = 12345;

    for (int n = 0; n < frames; ++n)
    {
        // Frames since the first hit, negative before it. The test for since >= 0 must come before
        // the remainder, which would be negative there and so below 48. With first 100 and every
        // 4000, frames 100 to 147 are at 0.9 and frames 4100 to 4147 at 0.5.
        const auto since = n - first;
        const auto level = since >= 0 && since % every < 48 ? ((since / every) % 2 == 0 ? 0.9f : 0.5f) : 0.0f;
        const auto square = n % 2 == 0 ? level : -level;
        // The top 24 bits of the seed divided by 2^24 give a value from 0 up to but not including
        // 1, so the hiss stays within 0.0005 of zero. The seed advances only when noise is asked
        // for. The right channel gets the hiss inverted, so the channels differ between hits too.
        const auto hiss = noise ? 0.001f * ((float) ((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f) : 0.0f;
        s.left[(size_t) n] = square + hiss;
        s.right[(size_t) n] = 0.8f * square - hiss;
    }

    return s;
}

Stereo silence (int frames) { return { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) }; }

/** The input run through the plug-in in blocks of the given sizes (in their order, again from
    the first when they run out), in place or from the input into other buffers. */
Stereo render (ClapPlugin& plugin, const Stereo& input, const std::vector<int>& blocks, bool inPlace = true)
{
    // Starts as a copy of the input, which is what an in-place run needs: the plug-in then reads
    // and writes these same buffers.
    auto out = input;

    // Out of place, the copied input is wiped, so a block the plug-in failed to write shows up as
    // zeros and cannot pass for audio passed through.
    if (! inPlace)
        std::fill (out.left.begin(), out.left.end(), 0.0f), std::fill (out.right.begin(), out.right.end(), 0.0f);

    const auto frames = (int) input.left.size();

    // blocks must hold at least one size, and its sizes must be above zero: an empty list would
    // make the remainder divide by zero, and a size of 0 would never advance.
    for (int at = 0, b = 0; at < frames; b = (b + 1) % (int) blocks.size())
    {
        // The last block is cut to the frames left: 24000 frames in blocks of 4096 run as five
        // whole blocks and one of 3520.
        const auto n = std::min (blocks[(size_t) b], frames - at);
        const float* in[] { input.left.data() + at, input.right.data() + at };
        float* io[] { out.left.data() + at, out.right.data() + at };
        plugin.run (inPlace ? io : in, io, n);
        at += n;
    }

    return out;
}

Stereo render (ClapPlugin& plugin, const Stereo& input, int block = 512) { return render (plugin, input, std::vector<int> { block }); }

/** The same input through the engine itself, as the plug-in runs it: prepared for the rate, the
    block values from the parameters' held values, in place over the same blocks, flush-to-zero
    on. */
Stereo renderByEngine (double rate, const Values& values, const Stereo& input, const std::vector<int>& blocks)
{
    const auto engine = std::make_unique<flintwick::TapEngine>();
    engine->prepare (rate);
    // Each value is narrowed to float and then passed through its range's held, the same road a
    // parameter takes in the plug-in. The bypass, values[3], is not read, so the result stands for
    // the plug-in only while the bypass is off.
    const auto block =
        flintwick::test::blockFor (flintwick::materialRange.held ((float) values[0]), flintwick::decayRange.held ((float) values[1]),
                                   flintwick::sensitivityRange.held ((float) values[2]));
    auto out = input;
    const auto frames = (int) input.left.size();

    // Splits the input exactly as render does, so that both sides see the same block boundaries
    // and a difference cannot come from the splitting.
    for (int at = 0, b = 0; at < frames; b = (b + 1) % (int) blocks.size())
    {
        const auto n = std::min (blocks[(size_t) b], frames - at);
        float* io[] { out.left.data() + at, out.right.data() + at };
        // Lives for one block and covers the process call. Without it, decaying tails could keep
        // denormal values that a flushing render turns to zero, and the bits would no longer
        // match.
        const flintwick::ScopedFlushToZero flushToZero;
        engine->process (io, 2, n, block);
        at += n;
    }

    return out;
}

std::vector<uint8_t> saved (const ClapPlugin& plugin, const StateStream& stream = {})
{
    // Returns whatever bytes were written even when the save is refused; the refusal is recorded
    // as a failure and does not stop the test.
    std::vector<uint8_t> state;
    EXPECT_TRUE (plugin.saveState (state, stream)) << "the plug-in refused to save";
    return state;
}

// Goes by the string's length, so zero bytes inside the text are kept.
std::vector<uint8_t> bytesOf (const std::string& text) { return std::vector<uint8_t> (text.begin(), text.end()); }

std::vector<uint8_t> corpusState (const std::string& name)
{
    // A file that cannot be opened gives an empty vector and no error, so callers check the size
    // or the number of fields before relying on the state.
    std::ifstream file (std::string (FLINTWICK_CLAP_STATE_CORPUS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t> (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
}

/** A state's fields: text ended by a zero byte each, the section marks and the end mark apart,
    keys followed by their values. */
std::map<std::string, std::string> fieldsOf (const std::vector<uint8_t>& state)
{
    // First pass: cut the bytes at each zero. A last text without its zero runs to the end of the
    // state, and at then lands past the size and ends the loop.
    std::vector<std::string> texts;
    for (size_t at = 0; at < state.size();)
    {
        const auto end = std::find (state.begin() + (long) at, state.end(), 0) - state.begin();
        texts.emplace_back (state.begin() + (long) at, state.begin() + end);
        at = (size_t) end + 1;
    }

    std::map<std::string, std::string> fields;
    // Second pass: pair the texts. Marks stand alone and are stepped over; for a key, the extra
    // ++i skips its value so that it is not taken for the next key. The texts begin mark, gain,
    // -6, mix, 0.5, end mark, 0xfe thus give two fields, gain and mix. A repeated key keeps its
    // last value.
    for (size_t i = 0; i + 1 < texts.size(); ++i)
    {
        if (texts[i] != "__dpf_parameters_begin__" && texts[i] != "__dpf_parameters_end__" && texts[i] != "\xfe")
        {
            fields[texts[i]] = texts[i + 1];
            ++i;
        }
    }
    return fields;
}

/** The state with one field's value replaced by other text. */
std::vector<uint8_t> withField (const std::vector<uint8_t>& state, const std::string& key, const std::string& value)
{
    // A zero is put in front so that a key at the very start is found like the others, and the
    // search asks for a zero on both sides so that part of a longer text does not match.
    const std::string text (state.begin(), state.end()), zero (1, '\0');
    const auto at = (zero + text).find (zero + key + zero);
    if (at == std::string::npos)
        return {};
    // The added zero shifts the searched text by one, so at is already the key's own position in
    // the unshifted text. A 15-character key at the start gives at 0 and its value at 16.
    const auto valueAt = at + key.size() + 1;
    auto changed = text;
    // The new value may be longer or shorter than the old one; its closing zero stays in place. A
    // key that was not found has already returned an empty state, which the caller must tell apart
    // from a real one.
    changed.replace (valueAt, text.find ('\0', valueAt) - valueAt, value);
    return bytesOf (changed);
}

double number (const std::string& text)
{
    // NaN stays when the text is no number, and since NaN equals nothing, a comparison with it
    // fails. from_chars reads a point as the decimal mark whatever the locale, so this check does
    // not share the dependence it is meant to detect.
    double value = std::nan ("");
    std::from_chars (text.data(), text.data() + text.size(), value);
    return value;
}

/** Sets the locale (every category) while it lives, "C" again after. */
struct ScopedLocale
{
    // setlocale returns null and changes nothing when the locale is not installed. Callers must
    // check taken, or they would run under the old locale and prove nothing.
    explicit ScopedLocale (const char* name) : taken (std::setlocale (LC_ALL, name) != nullptr) {}
    // Goes back to "C", not to the locale found on construction, so these objects must not be
    // nested. The setting holds for the whole process.
    ~ScopedLocale() { std::setlocale (LC_ALL, "C"); }
    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    const bool taken;
};

// "C" has to come first: the saving test compares each state with the one stored for "C", which
// must exist by then.
const char* const locales[] { "C", "de_DE.UTF-8", "fr_FR.UTF-8" };

/** Runs check in a child process: what it found wrong (empty when nothing), or how the child
    ended when it did not return, a signal named. A plug-in that crashes on a case or damages
    its memory fails that case alone. */
std::string inChildProcess (const std::function<std::string()>& check)
{
    // Only the returned string crosses this pipe. A gtest failure recorded inside the child is
    // lost to the parent's results, so check has to report what it finds as text.
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return "no pipe for the child";

    // fork copies unwritten stdio buffers. Flushing first keeps pending output from being printed
    // a second time by the child.
    std::fflush (nullptr);
    const auto child = fork();

    if (child < 0)
    {
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return "no child process";
    }

    if (child == 0)
    {
        close (pipeEnds[0]);
        const auto found = check();
        // write may take fewer bytes than offered, so the rest is sent until nothing is left. A
        // failure ends the child with status 2, which the parent reports.
        for (size_t at = 0; at < found.size();)
        {
            const auto n = write (pipeEnds[1], found.data() + at, found.size() - at);
            if (n <= 0)
                _exit (2);
            at += (size_t) n;
        }
        // _exit leaves at once, without static destructors or exit handlers. Returning instead
        // would let the child carry on with the remaining tests as a second test runner.
        _exit (0);
    }

    // The parent must close its own writing end. While it stays open, read never reports the end
    // of the data and the loop below would wait forever.
    close (pipeEnds[1]);
    std::string found;
    char buffer[512];
    // Reads to the end before waiting for the child. The other way round, a child with more text
    // than the pipe can hold would block in write while the parent blocked in waitpid.
    for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        found.append (buffer, (size_t) n);
    close (pipeEnds[0]);

    int status = 0;
    if (waitpid (child, &status, 0) != child)
        return "the child process was lost";
    // What the child managed to send before it died is kept in front of the signal's name, so a
    // partial finding is not lost.
    if (WIFSIGNALED (status))
        return found + "the case was killed by signal " + flintwick::test::signalName (WTERMSIG (status));
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return found + "the case ended with exit status " + std::to_string (WEXITSTATUS (status));
    return found;
}
} // namespace

//==============================================================================
TEST (ClapState, SavesTheWholeStateThroughAStreamTakingFewBytesACallAndLoadsItBackFromAnyChunks)
{
    const auto saver = loadFlintwick();
    ASSERT_NE (saver, nullptr);
    // The bypass is on here, unlike in settings, so the round trip covers that value as well.
    const Values values { 0.3, 400.0, 0.7, 1.0 };
    setValues (*saver, values);

    const auto reference = saved (*saver);
    // Stops here on a shorter state, since the index size() - 2 below would wrap around to a huge
    // number.
    ASSERT_GE (reference.size(), 2u);
    EXPECT_EQ (reference[reference.size() - 2], 0xfe) << "a whole state ends with 0xfe and a zero byte";
    EXPECT_EQ (reference.back(), 0);

    // One byte a call puts a break at each position, and 7 puts breaks in the middle of texts.
    // Saving has to go on after a short write, and loading has to join the pieces.
    for (const size_t chunk : { (size_t) 1, (size_t) 7, (size_t) 512, whole })
    {
        SCOPED_TRACE ("the host's stream takes " + (chunk == whole ? std::string ("all") : std::to_string (chunk)) + " bytes a call");
        EXPECT_TRUE (saved (*saver, { chunk }) == reference) << "saving: the bytes written depend on the stream's chunk size";

        // A new instance for each chunk size, so that values left by an earlier load cannot hide a
        // failed one.
        const auto loader = loadFlintwick();
        ASSERT_NE (loader, nullptr);
        EXPECT_TRUE (loader->loadState (reference, { chunk })) << "loading: a whole state read in chunks was refused";
        EXPECT_EQ (valuesOf (*loader), asHeld (values)) << "loading: the values read in chunks are not the ones saved";
    }
}

TEST (ClapState, SaveReportsAFailingHostStream)
{
    const auto plugin = loadFlintwick();
    ASSERT_NE (plugin, nullptr);
    setValues (*plugin, settings);
    // The full length is needed for the last case below: the stream takes size - 1 bytes and then
    // returns 0, so only the closing zero byte is missing.
    const auto size = saved (*plugin).size();

    const struct
    {
        const char* what;
        StateStream stream;
    } cases[] {
        { "the first write returns 0", { whole, 0, 0 } },
        { "the first write returns -1", { whole, 0, -1 } },
        { "7 bytes a call, failing with -1 from byte 40", { 7, 40, -1 } },
        { "1 byte a call, returning 0 for the last byte", { 1, size - 1, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<uint8_t> state;
        EXPECT_FALSE (plugin->saveState (state, c.stream)) << "a save through a failing stream reported success";
    }
}

TEST (ClapState, SavesTheSameBytesUnderEveryLocaleAndLoadsThemUnderAnother)
{
    std::map<std::string, std::vector<uint8_t>> states;

    for (const auto* locale : locales)
    {
        SCOPED_TRACE (std::string ("saved under ") + locale);
        // Declared before the plug-in and so destroyed after it: loading, setting, saving and
        // destroying the plug-in all happen under this locale.
        const ScopedLocale in (locale);
        ASSERT_TRUE (in.taken) << "the locale is not generated on this machine";
        const auto plugin = loadFlintwick();
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, settings);
        states[locale] = saved (*plugin);
        EXPECT_TRUE (states[locale] == states["C"]) << "the saved bytes depend on the locale";
    }

    // Crosses the three locales with themselves, nine pairs, because a state may be written on a
    // machine with a decimal comma and read on one with a point, or the reverse.
    for (const auto* savedUnder : locales)
    {
        for (const auto* loadedUnder : locales)
        {
            SCOPED_TRACE (std::string ("saved under ") + savedUnder + ", loaded under " + loadedUnder);
            const ScopedLocale in (loadedUnder);
            ASSERT_TRUE (in.taken);
            const auto plugin = loadFlintwick();
            ASSERT_NE (plugin, nullptr);
            EXPECT_TRUE (plugin->loadState (states[savedUnder])) << "a state of its own was refused";
            EXPECT_EQ (valuesOf (*plugin), asHeld (settings)) << "the values loaded depend on the locale";
        }
    }
}

TEST (ClapState, RefusesAnEmptyCutOrForeignStateAndChangesNothing)
{
    // A state of the released build's, with other values than those the plug-in holds first.
    const auto good = corpusState ("settings");
    ASSERT_GT (good.size(), 16u) << "the corpus state is missing";

    std::vector<std::pair<std::string, std::vector<uint8_t>>> states { { "empty", {} } };

    // Takes each proper prefix, up to the one that lacks only the final zero byte. Even a state
    // whose values are all there must be refused when its end is missing.
    for (size_t size = 1; size < good.size(); ++size)
        states.push_back ({ "cut after " + std::to_string (size) + " of " + std::to_string (good.size()) + " bytes",
                            std::vector<uint8_t> (good.begin(), good.begin() + (long) size) });

    using namespace std::string_literals;
    // The s suffix keeps the zeros inside the literal. Before a digit the zero is written \000,
    // because an octal escape takes up to three digits: \0000.5 is a zero byte followed by 0.5.
    const auto foreignParameters = "__dpf_parameters_begin__\0gain\0-6\0mix\0000.5\0__dpf_parameters_end__\0\xfe\0"s;
    states.push_back ({ "another plug-in's parameters", bytesOf (foreignParameters) });
    states.push_back ({ "another plug-in's parameters after a program", bytesOf ("__dpf_program__\0001\0"s + foreignParameters) });

    // Fixed seed, so a failing case can be repeated; the top byte of each step is used.
    std::vector<uint8_t> noise (4096);
    uint32_t seed = 99;
    for (auto& b : noise)
        b = (uint8_t) ((seed = seed * 1664525u + 1013904223u) >> 24);
    states.push_back ({ "random bytes", noise });
    // With a proper end mark added, a check of the last two bytes alone would accept the noise;
    // the contents have to be checked too.
    noise.insert (noise.end(), { 0xfe, 0 });
    states.push_back ({ "random bytes ended as a state ends", noise });

    // 2147483648 is one more than a signed 32-bit integer holds, and 4294967296 is 2^32, which
    // becomes 0 when cut to 32 bits and would then look like an ordinary program number.
    for (const char* program : { "9", "99", "-1", "2147483648", "4294967296", "x", "" })
        states.push_back ({ "program "s + program, withField (good, "__dpf_program__", program) });

    // Some of these are accepted by common number readers: "nan" and "inf" parse as floating-point
    // values, and 1e999 is well formed but beyond a double. With four symbols each, the nine texts
    // make 36 states.
    for (const char* value : { "abc", "", "x0.5", "nan", "-nan", "inf", "-inf", "infinity", "1e999" })
        for (const char* symbol : { "material", "decay", "sensitivity", "dpf_bypass" })
            states.push_back ({ symbol + " "s + value, withField (good, symbol, value) });

    // What an instance holding the settings saves and renders.
    const auto input = hits (9600, 100, 4000);
    // The control gets the same settings and is never offered a state, so its saved bytes and
    // render show what an instance must still give after a refusal.
    const auto control = loadFlintwick();
    ASSERT_NE (control, nullptr);
    setValues (*control, settings);
    const auto controlState = saved (*control);
    ASSERT_TRUE (control->activate());
    const auto controlRender = render (*control, input);

    for (const auto& [what, state] : states)
    {
        SCOPED_TRACE (what);
        // withField gives an empty state when the key is missing. Without this check such a case
        // would pass merely because empty states are refused.
        ASSERT_TRUE (what == "empty" || ! state.empty()) << "the test could not make this state";

        const auto plugin = loadFlintwick();
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, settings);

        EXPECT_FALSE (plugin->loadState (state)) << "a state that is no whole state of ours was taken";
        EXPECT_EQ (valuesOf (*plugin), asHeld (settings)) << "a refused state changed a parameter";
        EXPECT_TRUE (saved (*plugin) == controlState) << "a refused state changed what the plug-in saves";
        // The load came while the plug-in was inactive; activating afterwards shows whether
        // something of the refused state was kept aside and reached the engine.
        ASSERT_TRUE (plugin->activate());
        EXPECT_TRUE (render (*plugin, input) == controlRender) << "a refused state changed the render";
    }
}

TEST (ClapState, LoadsTheStatesItsReleasedBuildWrote)
{
    // Pairs the name a host sees with the key used in the saved state. They differ in more than
    // case: Bypass is stored as dpf_bypass.
    const std::pair<const char*, const char*> symbols[] {
        { "Material", "material" }, { "Decay", "decay" }, { "Sensitivity", "sensitivity" }, { "Bypass", "dpf_bypass" }
    };

    for (const char* name : { "defaults", "settings" })
    {
        SCOPED_TRACE (name);
        const auto state = corpusState (name);
        const auto fields = fieldsOf (state);
        ASSERT_EQ (fields.size(), 5u) << "the corpus state should hold a program and four values";

        const auto plugin = loadFlintwick();
        ASSERT_NE (plugin, nullptr);
        // Gives the instance values of its own first, so that the load has to replace them.
        setValues (*plugin, settings);
        EXPECT_TRUE (plugin->loadState (state)) << "a state the released build wrote was refused";

        for (const auto& [parameter, symbol] : symbols)
        {
            ASSERT_EQ (fields.count (symbol), 1u) << symbol;
            // The expected value comes from the state's own text and not from a constant here. It
            // is narrowed to float because that is how the plug-in holds it.
            EXPECT_EQ (plugin->parameterValue (parameter), (double) (float) number (fields.at (symbol)))
                << parameter << ": not the value the state holds";
        }
    }
}

//==============================================================================
TEST (ClapFactory, CreatesAPlugInForItsOwnIdOnly)
{
    // The refused ids are near misses: one character more or fewer, a trailing space, other case,
    // a longer dotted name. Comparing only a prefix or ignoring case would let one of them
    // through.
    const struct
    {
        const char* id;
        bool creates;
    } cases[] {
        { "com.quend.flintwick", true },   { "com.quend.flintwick2", false }, { "com.quend.flintwic", false },    { "", false },
        { "com.quend.flintwick ", false }, { "COM.QUEND.FLINTWICK", false },  { "com.quend.flintwick.x", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("id \"") + c.id + "\"");
        std::string error;
        // Two different answers: no value means the file could not be asked, with the reason in
        // error, while false means the factory was asked and made nothing.
        const auto created = ClapPlugin::factoryCreates (FLINTWICK_CLAP_FILE, c.id, error);
        ASSERT_TRUE (created.has_value()) << error;
        EXPECT_EQ (*created, c.creates) << (c.creates ? "its own id made no plug-in" : "an id that is not ours made a plug-in");
    }
}

//==============================================================================
TEST (ClapEvents, IgnoresValuesOutsideTheCoreSpaceOrForParametersItLacks)
{
    // The three ways a parameter event can reach the plug-in here.
    enum class Path
    {
        block,
        flushInactive,
        flushActive
    };

    // The brace order is event space, parameter id, value. In the first three the id exists and
    // the value differs from settings, so wrongly applying it would show: Material 1 against 0.3,
    // Sensitivity 0 against 0.7, bypass 1 against 0. Id 4 is the first one past the last
    // parameter.
    const struct
    {
        const char* what;
        RawParameterValue event;
    } events[] {
        { "Material 1 in event space 1", { 1, 0, 1.0 } },
        { "Sensitivity 0 in event space 0x7fff", { 0x7fff, 2, 0.0 } },
        { "the bypass on in event space 0xffff", { 0xffff, 3, 1.0 } },
        { "parameter id 4 (none)", { CLAP_CORE_EVENT_SPACE_ID, 4, 1.0 } },
        { "parameter id 1000 (none)", { CLAP_CORE_EVENT_SPACE_ID, 1000, 1.0 } },
        { "parameter id 0x7fffffff (none)", { CLAP_CORE_EVENT_SPACE_ID, 0x7fffffff, 1.0 } },
        { "parameter id CLAP_INVALID_ID", { CLAP_CORE_EVENT_SPACE_ID, CLAP_INVALID_ID, 1.0 } },
    };

    const std::pair<Path, const char*> paths[] {
        { Path::block, "in a block" },
        { Path::flushInactive, "in a flush before activation" },
        { Path::flushActive, "in a flush while active" },
    };

    // Each event goes with a change of Decay in the core space after it, which must still apply.
    const auto input = hits (9600, 100, 4000);
    const auto changed = Values { settings[0], 700.0, settings[2], settings[3] };

    const auto renderWith = [&] (Path path, const RawParameterValue* event)
    {
        const auto plugin = loadFlintwick();
        // Returns empty results instead of asserting, as the lambda has a return value. The
        // control's all-zero values then fail the comparison with changed.
        if (plugin == nullptr)
            return std::make_pair (Stereo {}, Values {});
        setValues (*plugin, settings);

        if (path != Path::flushInactive)
            plugin->activate();
        // Sent before the change of Decay, so that a plug-in which stops reading events at the one
        // it ignores would miss that change and be caught.
        if (event != nullptr)
            plugin->sendRawValue (*event);
        plugin->setParameter ("Decay", changed[1]);
        if (path == Path::flushActive)
            plugin->flush();

        // For flushInactive this is the first activation: its events have already been handled by
        // then.
        plugin->activate();
        const auto out = render (*plugin, input);
        return std::make_pair (out, valuesOf (*plugin));
    };

    for (const auto& [path, where] : paths)
    {
        // Each path gets its own control, made without the odd event, so the comparison differs in
        // that event alone. It runs in the parent, since a valid change is not expected to crash.
        const auto control = renderWith (path, nullptr);
        ASSERT_EQ (control.second, asHeld (changed)) << where << ": the change of Decay did not apply";

        for (const auto& e : events)
        {
            SCOPED_TRACE (std::string (e.what) + ", " + where);
            // path is copied in the capture list by name because C++17 does not let a lambda
            // capture a structured binding directly.
            const auto problems = inChildProcess (
                [&, path = path]
                {
                    const auto run = renderWith (path, &e.event);
                    std::string found;
                    if (run.second != control.second)
                        found += "the event changed the parameters: " + describe (run.second) + "; ";
                    if (! (run.first == control.first))
                        found += "the event changed the render; ";
                    return found;
                });
            EXPECT_TRUE (problems.empty()) << problems;
        }
    }
}

//==============================================================================
TEST (ClapReset, SilencesTapsAndDetectorAsANewActivation)
{
    // The lengths place the reset. In the second case the hits start at 10, 4810 and so on up to
    // 28810, and the run ends at 28830, only 20 frames into the seventh hit.
    const struct
    {
        const char* what;
        double rate;
        Stereo before; // run before the reset; its last hit's tap still rings at its end
    } cases[] {
        { "one hit, reset while its tap rings", 48000.0, hits (2000, 0, 100000) },
        { "seven hits, reset while the last one's detector has not rearmed", 48000.0, hits (28830, 10, 4800) },
        { "at 96000 Hz, ten hits", 96000.0, hits (96040, 0, 9600) },
    };

    const auto after = hits (24000, 0, 6000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // After the reset, silence in: silence out.
        const auto plugin = loadFlintwick (c.rate);
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, settings);
        ASSERT_TRUE (plugin->activate());
        const auto out = render (*plugin, c.before, 256);
        // Looks 48 frames before the end, at frame 1952 of 2000 in the first case. The input is
        // zero there in the three cases, so an output that differs from it is a tap still
        // sounding; otherwise the reset would have nothing to silence.
        const auto tail = out.left.size() - 48;
        ASSERT_NE (out.left[tail], c.before.left[tail]) << "the test's taps should ring when the reset comes";
        plugin->reset();
        EXPECT_TRUE (render (*plugin, silence (4800), 256).silent()) << "after a reset a tap still sounded";

        // After the reset, any input: as a new activation renders it.
        const auto again = loadFlintwick (c.rate);
        ASSERT_NE (again, nullptr);
        setValues (*again, settings);
        ASSERT_TRUE (again->activate());
        render (*again, c.before, 256);
        again->reset();

        const auto fresh = loadFlintwick (c.rate);
        ASSERT_NE (fresh, nullptr);
        setValues (*fresh, settings);
        ASSERT_TRUE (fresh->activate());
        EXPECT_TRUE (render (*again, after, 256) == render (*fresh, after, 256)) << "after a reset the render is not a new activation's";
    }
}

TEST (ClapActivation, ReactivatedAtAnotherRateOrBlockRendersAsANewInstance)
{
    // Deactivated while a tap rings, then activated again at each rate and largest block:
    // nothing of the first activation is heard, and the render is a new instance's.
    const auto input = hits (24000, 0, 6000);

    // The first pair repeats the rate and block of the first activation, so leftovers are looked
    // for even where nothing had to be resized or recalculated.
    for (const auto& [rate, block] : { std::pair { 48000.0, 256 }, std::pair { 44100.0, 64 }, std::pair { 96000.0, 1024 } })
    {
        SCOPED_TRACE (std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block));
        const auto plugin = loadFlintwick (48000.0, 256);
        ASSERT_NE (plugin, nullptr);
        setValues (*plugin, settings);
        ASSERT_TRUE (plugin->activate());
        render (*plugin, hits (2000, 0, 100000), 256);
        ASSERT_TRUE (plugin->activate (rate, block));

        const auto fresh = loadFlintwick (rate, block);
        ASSERT_NE (fresh, nullptr);
        setValues (*fresh, settings);
        ASSERT_TRUE (fresh->activate());
        EXPECT_TRUE (render (*plugin, input, block) == render (*fresh, input, block)) << "the reactivated render is not a new instance's";
    }
}

//==============================================================================
TEST (ClapProcess, RendersBitForBitAsTheEngineAtAnyBlockSizeAndRate)
{
    std::vector<int> randomSizes;
    uint32_t seed = 2024;
    // Bits from 16 up, modulo 1024, plus 1: sizes from 1 to 1024 and never 0, which would keep the
    // render loops from advancing.
    for (int i = 0; i < 64; ++i)
        randomSizes.push_back (1 + (int) (((seed = seed * 1664525u + 1013904223u) >> 16) % 1024));

    struct Case
    {
        std::string what;
        double rate;
        std::vector<int> blocks;
    };
    std::vector<Case> cases;

    for (const int size : { 1, 2, 3, 17, 64, 512, 4096, 16384 })
        cases.push_back ({ "48000 Hz, blocks of " + std::to_string (size), 48000.0, { size } });
    cases.push_back ({ "48000 Hz, blocks of random sizes up to 1024", 48000.0, randomSizes });
    for (const double rate : { 1000.0, 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0, 768000.0 })
        cases.push_back ({ std::to_string ((int) rate) + " Hz, blocks of random sizes up to 1024", rate, randomSizes });

    for (const auto& c : cases)
    {
        // The plug-in is loaded with the largest block it will be handed, so the run stays within
        // the maximum announced to it.
        const auto largest = *std::max_element (c.blocks.begin(), c.blocks.end());
        // Enough for three blocks of the largest size and 17 frames over. For 16384 that is 49169
        // frames; for 4096 it would be 12305, so 24000 is used.
        const auto frames = std::max (24000, 3 * largest + 17);
        // Hits come every fifth of the length: with 24000 frames, at 50, 4850, 9650, 14450 and
        // 19250. The noise keeps the input from being exact zero between them.
        const auto input = hits (frames, 50, frames / 5, true);
        // Rendered once and compared with both the in-place and the out-of-place run, so these two
        // are also held equal to each other.
        const auto expected = renderByEngine (c.rate, settings, input, c.blocks);

        for (const bool inPlace : { true, false })
        {
            SCOPED_TRACE (c.what + (inPlace ? ", in place" : ", out of place"));
            const auto plugin = loadFlintwick (c.rate, largest);
            ASSERT_NE (plugin, nullptr);
            setValues (*plugin, settings);
            ASSERT_TRUE (plugin->activate());
            const auto out = render (*plugin, input, c.blocks, inPlace);
            EXPECT_TRUE (out.finite()) << "the output is not finite";
            EXPECT_TRUE (out == expected) << "the output is not the engine's";
            // Keeps the comparison from being empty: if no hit started a tap, plug-in and engine
            // could agree by merely passing the input through.
            EXPECT_FALSE (out == input) << "the test's hits should start taps";
        }
    }
}

//==============================================================================
TEST (ClapParameters, TextOfAValueGivesTheValueBackUnderAnyLocale)
{
    struct Tried
    {
        uint32_t id;
        double value;
    };
    // The bypass, id 3, is entered by hand with its two states; the loop below adds values for the
    // parameters that have a range.
    std::vector<Tried> tried { { 3, 0.0 }, { 3, 1.0 } };

    for (uint32_t id = 0; id < std::size (flintwick::parameterRanges); ++id)
    {
        const auto& r = *flintwick::parameterRanges[id];
        // Both ends, the default, and two points inside the range: for a range from 0 to 1 these
        // would be 0.1234 and 0.9.
        for (const float v : { r.start, r.end, r.defaultValue, r.start + 0.1234f * (r.end - r.start), r.start + 0.9f * (r.end - r.start) })
            tried.push_back ({ id, (double) v });
    }
    // As a float this is about 987.5999756, so its text needs enough decimals to lead back to it.
    tried.push_back ({ 1, (double) 987.6f });

    const auto plugin = loadFlintwick();
    ASSERT_NE (plugin, nullptr);

    for (const auto* locale : { "C", "de_DE.UTF-8" })
    {
        const ScopedLocale in (locale);
        ASSERT_TRUE (in.taken) << locale << " is not generated on this machine";

        for (const auto& t : tried)
        {
            SCOPED_TRACE (std::string (locale) + ": " + parameterNames[t.id] + " " + std::to_string (t.value));
            std::string text;
            // Starts as NaN, so a call that reports success without storing a number still fails
            // the comparison below.
            double back = std::nan ("");
            ASSERT_TRUE (plugin->valueToText (t.id, t.value, text)) << "no text for the value";
            EXPECT_TRUE (plugin->textToValue (t.id, text, back)) << "its own text \"" << text << "\" was refused";
            // Allows half a unit of the sixth decimal plus a billionth of the value, about 1.5e-6
            // at 987.6. A text of only five decimals, 987.59998, would be some 4.4e-6 off and
            // fail.
            EXPECT_NEAR (back, t.value, 0.5e-6 + 1.0e-9 * std::abs (t.value)) << "its own text \"" << text << "\" read back otherwise";
        }
    }
}

TEST (ClapParameters, TextToValueReadsAPointUnderEveryLocaleAndRefusesTextThatIsNoNumber)
{
    const struct
    {
        uint32_t id;
        const char* text;
        std::optional<double> value; // none: refused
    } cases[] {
        { 0, "0.25", 0.25 },        { 1, "400.5", 400.5 },   { 2, "0.75", 0.75 },        { 1, "1000", 1000.0 },
        { 0, "abc", std::nullopt }, { 1, "", std::nullopt }, { 2, "abc", std::nullopt }, { 0, "", std::nullopt },
    };

    // Loaded once, before the locale changes, so a locale set by the host while the plug-in is
    // already running is covered too.
    const auto plugin = loadFlintwick();
    ASSERT_NE (plugin, nullptr);

    for (const auto* locale : locales)
    {
        const ScopedLocale in (locale);
        ASSERT_TRUE (in.taken) << locale << " is not generated on this machine";

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (locale) + ": " + parameterNames[c.id] + " \"" + c.text + "\"");
            double value = std::nan ("");
            const auto read = plugin->textToValue (c.id, c.text, value);

            if (c.value)
            {
                EXPECT_TRUE (read) << "a number was refused";
                // Exact equality is fair here: 0.25, 400.5, 0.75 and 1000 all have exact binary
                // forms, so correct reading leaves no rounding error.
                EXPECT_EQ (value, *c.value) << "the number was read otherwise";
            }
            else
            {
                EXPECT_FALSE (read) << "text that is no number was read as " << value;
            }
        }
    }
}

//==============================================================================
TEST (ClapHost, InitialisesAFileOnceForAllItsInstancesAndDeinitialisesItAfterTheLast)
{
    // The test holds the file loaded itself, to read its counts after the host lets it go.
    auto* handle = dlopen (FLINTWICK_COUNTING_CLAP_FILE, RTLD_NOW | RTLD_LOCAL);
    // Opening the same file again gives the same loaded library, so the counters read here are the
    // ones the host changes. This handle also keeps them in memory after the host has closed the
    // file, which would otherwise reset them.
    ASSERT_NE (handle, nullptr) << dlerror();
    using CountsFunction = void (*) (int*, int*, int*, int*);
    const auto readCounts = reinterpret_cast<CountsFunction> (dlsym (handle, "flintwick_counting_clap_counts"));
    ASSERT_NE (readCounts, nullptr);

    // Puts "/./" before the file's name, so a folder/x.clap becomes folder/./x.clap: other text
    // for the same file. A host that told files apart by path text alone would initialise it
    // twice.
    const std::string file (FLINTWICK_COUNTING_CLAP_FILE),
        otherSpelling = file.substr (0, file.rfind ('/')) + "/./" + file.substr (file.rfind ('/') + 1);
    std::vector<std::unique_ptr<ClapPlugin>> instances;
    const auto load = [&] (const std::string& path)
    {
        std::string error;
        auto plugin = ClapPlugin::load (path, "com.quend.counting", 48000.0, 64, error);
        EXPECT_NE (plugin, nullptr) << error;
        instances.push_back (std::move (plugin));
    };
    const auto factoryCreates = [&]
    {
        std::string error;
        EXPECT_EQ (ClapPlugin::factoryCreates (file, "com.quend.counting", error), std::optional<bool> (true)) << error;
    };

    // The steps build on each other and must run in this order. inits and deinits add up over the
    // whole test, while instances counts those alive now. The factory call shares the load while
    // instances live and leaves 1 and 0; with none alive it makes and ends a load of its own,
    // going from 2 and 2 to 3 and 3.
    const struct
    {
        const char* what;
        std::function<void()> step;
        int inits, deinits, instances;
    } steps[] {
        { "the first instance loaded", [&] { load (file); }, 1, 0, 1 },
        { "two more, one by another spelling of the path", [&] { load (file), load (otherSpelling); }, 1, 0, 3 },
        { "the factory asked while they live", factoryCreates, 1, 0, 3 },
        { "two of the three destroyed", [&] { instances.erase (instances.begin(), instances.begin() + 2); }, 1, 0, 1 },
        { "the last destroyed", [&] { instances.clear(); }, 1, 1, 0 },
        { "an instance loaded again", [&] { load (file); }, 2, 1, 1 },
        { "it destroyed", [&] { instances.clear(); }, 2, 2, 0 },
        { "the factory asked with no instance alive", factoryCreates, 3, 3, 0 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.step();
        // Starting at -1, which no step expects, makes a count that was not written fail.
        int inits = -1, deinits = -1, alive = -1, misuses = -1;
        readCounts (&inits, &deinits, &alive, &misuses);
        EXPECT_EQ (inits, s.inits) << "the entry's init was not called once per load of the file";
        EXPECT_EQ (deinits, s.deinits) << "the entry's deinit was not called once, after the last instance";
        EXPECT_EQ (alive, s.instances) << "the plug-ins alive";
        EXPECT_EQ (misuses, 0) << "the host called the entry or its factory out of turn";
    }

    // Comes last because readCounts points into this library and must not be called once it may be
    // unloaded.
    dlclose (handle);
}
