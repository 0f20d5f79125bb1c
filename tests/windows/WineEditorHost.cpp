// A plain Win32 host for the CLAP editor under Wine, aware of the display's DPI as hosts are: for
// each scale a window of its own, the editor embedded in it (CLAP_WINDOW_API_WIN32) after
// set_scale, or without it at the system's scale (its DPI over 96), and then
//  - the size the editor asks for first, and its window's, the look's size times the scale;
//  - the editor's window inside the host's client area, whole;
//  - a pause while check_wine_editor.sh takes its picture ("picture NAME SCALE WIDTH HEIGHT" on
//    the output, any line on the input to go on);
//  - Material's knob dragged up by 50 of the look's units with posted mouse messages: one
//    gesture on parameter 0 around rising values, a fifth of its travel in all.
// Prints what it saw and "FAILED: ..." for each rule broken; the exit status is their count.
//   flintwick-wine-editor-host CLAP_FILE host|system
// "host": the scales 1, 1.5 and 2 given through set_scale; "system": none given, the system's.
#include "ClapPlugin.h"
#include "EditorLook.h"
#include "ParameterRanges.h"
#include "WineEditorSteps.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

using flintwick::claphost::ClapPlugin;
using flintwick::claphost::ParameterEvent;
namespace look = flintwick::look;

namespace
{
int failures = 0;

void fail (const std::string& what)
{
    std::printf ("FAILED: %s\n", what.c_str());
    std::fflush (stdout);
    ++failures;
}

/** Runs the host's main loop for a while: window messages, the plug-in's timers, a block. */
void pump (ClapPlugin& plugin, int rounds)
{
    float silence[2][64] {};
    float* io[] { silence[0], silence[1] };

    for (int i = 0; i < rounds; ++i)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (5);
        plugin.runTimers();
        plugin.run (io, io, 64);
    }
}

struct Case
{
    const char* name;
    double scale;   // the display's
    bool setByHost; // through set_scale, or else the system's
};

void runCase (const std::string& clapFile, const Case& c)
{
    const auto expectedWidth = (uint32_t) std::lround (look::windowWidth * c.scale);
    const auto expectedHeight = (uint32_t) std::lround (look::windowHeight * c.scale);
    const auto where = std::string (c.name) + ": ";

    std::string loadError;
    auto plugin = ClapPlugin::load (clapFile, "com.quend.flintwick", 48000.0, 64, loadError);
    if (plugin == nullptr || ! plugin->activate())
        return fail (where + "the plug-in does not load and activate: " + loadError);

    // The host's window, larger than any editor, at the desktop's corner.
    const auto host = CreateWindowExW (0, L"STATIC", L"FLINTWICK host", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 600, nullptr, nullptr,
                                       GetModuleHandleW (nullptr), nullptr);
    if (host == nullptr)
        return fail (where + "no host window");

    uint32_t width = 0, height = 0;
    if (! plugin->openEditor (reinterpret_cast<uintptr_t> (host), width, height, c.setByHost ? c.scale : 0.0))
    {
        DestroyWindow (host);
        return fail (where + "the plug-in embeds no editor");
    }
    pump (*plugin, 60);

    std::printf ("%s first size %u x %u\n", c.name, width, height);
    if (width != expectedWidth || height != expectedHeight)
        fail (where + "the first size asked for is " + std::to_string (width) + " x " + std::to_string (height)
              + ", not the look's size times the scale");

    const auto editor = flintwick::wine::checkEditorWindow (host, c.name, (long) expectedWidth, (long) expectedHeight, where, fail);
    const auto loop = [&plugin] (int rounds) { pump (*plugin, rounds); };
    flintwick::wine::waitForPicture (c.name, c.scale, (long) expectedWidth, (long) expectedHeight, loop);

    if (editor != nullptr)
    {
        plugin->takeParameterEvents();
        flintwick::wine::dragMaterialKnob (editor, c.scale, loop);

        const auto events = plugin->takeParameterEvents();
        const auto& material = *flintwick::parameterRanges[0];
        int values = 0;
        bool ordered = true, oneParameter = true;
        double first = material.defaultValue, last = first;
        for (size_t i = 0; i < events.size(); ++i)
        {
            oneParameter = oneParameter && events[i].id == 0;
            if (i == 0 || i + 1 == events.size())
                continue;
            ordered = ordered && events[i].kind == ParameterEvent::Kind::value && events[i].value >= last;
            last = events[i].value;
            ++values;
        }
        const auto travel = material.toNormalised ((float) last) - material.toNormalised ((float) first);
        std::printf ("%s drag: %zu events, %d values, %g to %g, %.3f of the travel\n", c.name, events.size(), values, first, last, travel);
        if (events.size() < 3 || events.front().kind != ParameterEvent::Kind::gestureBegin
            || events.back().kind != ParameterEvent::Kind::gestureEnd)
            fail (where + "the drag is not one gesture around its values");
        if (! oneParameter)
            fail (where + "the drag reached a parameter other than Material's");
        if (! ordered || values == 0)
            fail (where + "the drag's values do not rise inside the gesture");
        if (std::fabs (travel - 50.0 / look::dragPixelsForFullRange) > 0.01)
            fail (where + "50 units of drag moved the knob by " + std::to_string (travel) + " of its travel, not a fifth");
    }

    plugin->closeEditor();
    DestroyWindow (host);
    pump (*plugin, 5);
}
} // namespace

int main (int argc, char** argv)
{
    const auto which = argc == 3 ? std::string (argv[2]) : std::string();

    if (which != "host" && which != "system")
    {
        std::fprintf (stderr, "usage: flintwick-wine-editor-host CLAP_FILE host|system\n");
        return 2;
    }

    SetProcessDPIAware();
    const auto screen = GetDC (nullptr);
    const auto systemScale = GetDeviceCaps (screen, LOGPIXELSX) / 96.0;
    ReleaseDC (nullptr, screen);
    std::printf ("system scale %g\n", systemScale);

    // The scales a host gives on a laptop's display: 100 %, 150 %, 200 %; and the system's.
    const Case cases[] {
        { "scale-1.0", 1.0, true }, { "scale-1.5", 1.5, true }, { "scale-2.0", 2.0, true }, { "system", systemScale, false }
    };
    int run = 0;

    for (const auto& c : cases)
    {
        if (c.setByHost == (which == "host"))
        {
            runCase (argv[1], c);
            ++run;
        }
    }

    std::printf ("%d cases: %d failed\n", run, failures);
    return failures;
}
