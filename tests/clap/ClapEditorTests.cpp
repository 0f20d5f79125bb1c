// The CLAP editor in the plain CLAP host under X11 (the test command runs under Xvfb): embedded
// in a window of the host's at its size, driven by the host's timers, and a knob dragged with
// the X server's test extension, as a user drags it: one gesture around the values it sets,
// which reach the host through a block or, while it processes none, through a flush it asks
// the host for.
#include "ClapPlugin.h"
#include "EditorLook.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would change its declarations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

using flintwick::claphost::ClapPlugin;
using flintwick::claphost::ParameterEvent;

namespace
{
/** Lets the editor take what the X server sent it: the host's timers run, as its main loop
    runs them, and a block is processed, which hands the editor's edits to the host. */
/** The host's window, shown at the root's corner (no window manager moves it). */
Window hostWindow (Display* display, unsigned width, unsigned height)
{
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);
    return window;
}

/** FLINTWICK.clap at 48 kHz, blocks of at most 64; null, with the reason in error, when it
    does not load. */
std::unique_ptr<ClapPlugin> loadFlintwick (std::string& error)
{
    return ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", 48000.0, 64, error);
}

void pump (Display* display, ClapPlugin& plugin, int rounds = 5)
{
    float silence[2][64] {};
    float* io[] { silence[0], silence[1] };

    for (int i = 0; i < rounds; ++i)
    {
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        plugin.runTimers();
        plugin.run (io, io, 64);
    }
}

/** As pump, for a host that processes no blocks: its main loop runs the timers and the main
    thread's callback, and flushes the parameters whenever the plug-in asks it to. The number
    of flushes asked for. */
int pumpWithoutProcessing (Display* display, ClapPlugin& plugin, int rounds = 5)
{
    int flushes = 0;

    for (int i = 0; i < rounds; ++i)
    {
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        plugin.runTimers();
        plugin.runMainThreadCallback();

        if (const auto asked = plugin.takeParameterRequests().flushes; asked > 0)
        {
            flushes += asked;
            plugin.flush();
        }
    }

    return flushes;
}

/** Presses the knob's middle, drags it up by 50 pixels (a fifth of its range) in steps and lets
    go, running pumped between the steps. */
template <typename Pump>
void dragKnobUp (Display* display, int knobIndex, Pump&& pumped)
{
    const auto knob = flintwick::look::layoutFor (480, 260).knobs[knobIndex];
    const auto x = knob.x + knob.width / 2, y = knob.y + (knob.height - flintwick::look::valueBoxHeight) / 2;
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    pumped (5);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    pumped (5);
    for (int step = 1; step <= 5; ++step)
    {
        XTestFakeMotionEvent (display, -1, x, y - 10 * step, CurrentTime);
        pumped (5);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    pumped (10);
}
} // namespace

TEST (ClapEditor, EmbedsAtItsSizeAndADragOfAKnobIsOneGesture)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &event, &error, &major, &minor)) << "the X server has no test extension";

    const auto parent = hostWindow (display, 480, 260);

    std::string loadError;
    auto plugin = loadFlintwick (loadError);
    ASSERT_NE (plugin, nullptr) << loadError;
    ASSERT_TRUE (plugin->activate());

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (plugin->openEditor (parent, width, height));
    EXPECT_EQ (width, (uint32_t) flintwick::look::windowWidth);
    EXPECT_EQ (height, (uint32_t) flintwick::look::windowHeight);
    pump (display, *plugin, 20);

    // Its window sits in the host's, shown, at its size; it keeps a timer of the host's.
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE (XQueryTree (display, parent, &root, &parentOfParent, &children, &count));
    ASSERT_EQ (count, 1u);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, children[0], &attributes);
    XFree (children);
    EXPECT_EQ (attributes.width, 480);
    EXPECT_EQ (attributes.height, 260);
    EXPECT_EQ (attributes.map_state, IsViewable);
    EXPECT_GT (plugin->runTimers(), 0) << "the editor runs on no timer of the host's";
    plugin->takeParameterEvents();

    // Material's knob dragged up.
    dragKnobUp (display, 0, [&] (int rounds) { pump (display, *plugin, rounds); });

    // The host heard one gesture on Material (id 0), values inside it, rising to where the
    // plug-in now holds it.
    const auto events = plugin->takeParameterEvents();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().kind, ParameterEvent::Kind::gestureBegin);
    EXPECT_EQ (events.back().kind, ParameterEvent::Kind::gestureEnd);
    double last = 0.5;

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].id, 0u) << i;
        if (i > 0 && i + 1 < events.size())
        {
            EXPECT_EQ (events[i].kind, ParameterEvent::Kind::value) << i;
            EXPECT_GE (events[i].value, last) << i;
            last = events[i].value;
        }
    }

    EXPECT_NEAR (last, 0.7, 0.01);
    EXPECT_EQ (plugin->parameterValue ("Material"), last);

    plugin->closeEditor();
    pump (display, *plugin);
    ASSERT_TRUE (XQueryTree (display, parent, &root, &parentOfParent, &children, &count));
    if (children != nullptr)
        XFree (children);
    EXPECT_EQ (count, 0u) << "the editor's window stayed after it was closed";
    EXPECT_EQ (plugin->runTimers(), 0) << "the editor left a timer running";

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}

TEST (ClapEditor, AKnobTurnedWhileTheHostProcessesNothingReachesItThroughAFlushItAsksFor)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &event, &error, &major, &minor)) << "the X server has no test extension";

    const struct
    {
        const char* what;
        bool activated;
    } cases[] { { "not activated", false }, { "activated, no block processed", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parent = hostWindow (display, 480, 260);

        std::string loadError;
        auto plugin = loadFlintwick (loadError);
        ASSERT_NE (plugin, nullptr) << loadError;
        if (c.activated)
        {
            ASSERT_TRUE (plugin->activate());
        }

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (plugin->openEditor (parent, width, height));
        pumpWithoutProcessing (display, *plugin, 20);
        plugin->takeParameterEvents();

        // Sensitivity's knob (id 2) dragged up, from 0.5 to 0.7.
        int flushes = 0;
        dragKnobUp (display, 2, [&] (int rounds) { flushes += pumpWithoutProcessing (display, *plugin, rounds); });
        EXPECT_GT (flushes, 0) << "the plug-in did not ask the host for a flush (params.request_flush)";

        const auto events = plugin->takeParameterEvents();
        ASSERT_GE (events.size(), 3u) << "the host's flushes got no gesture with values";
        EXPECT_EQ (events.front().kind, ParameterEvent::Kind::gestureBegin) << "the first event is no gesture's begin";
        EXPECT_EQ (events.back().kind, ParameterEvent::Kind::gestureEnd) << "the last event is no gesture's end";
        double last = 0.5;

        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].id, 2u) << "event " << i << " is for another parameter";
            if (i > 0 && i + 1 < events.size())
            {
                EXPECT_EQ (events[i].kind, ParameterEvent::Kind::value) << "event " << i << " inside the gesture is no value";
                EXPECT_GE (events[i].value, last) << "event " << i << ": the value fell on a drag up";
                last = events[i].value;
            }
        }

        EXPECT_NEAR (last, 0.7, 0.01) << "the gesture's last value is not where the knob was dragged";
        EXPECT_EQ (plugin->parameterValue ("Sensitivity"), last) << "the plug-in does not hold the value its editor sent the host";

        plugin->closeEditor();
        plugin.reset();
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    XCloseDisplay (display);
}

TEST (ClapEditor, FollowsTheHostsScaleFromTheFirstSizeItAsksFor)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    // The scales a host gives on a laptop's display, and the editor's size in pixels there.
    const struct
    {
        const char* what;
        double scale;
        int width, height;
    } cases[] { { "100 %", 1.0, 480, 260 }, { "150 %", 1.5, 720, 390 }, { "200 %", 2.0, 960, 520 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parent = hostWindow (display, 1000, 600);

        std::string loadError;
        auto plugin = loadFlintwick (loadError);
        ASSERT_NE (plugin, nullptr) << loadError;

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (plugin->openEditor (parent, width, height, c.scale)) << "the editor refused the scale";
        pumpWithoutProcessing (display, *plugin, 20);
        EXPECT_EQ (width, (uint32_t) c.width) << "the first size asked for is not the look's times the scale";
        EXPECT_EQ (height, (uint32_t) c.height) << "the first size asked for is not the look's times the scale";

        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;
        ASSERT_TRUE (XQueryTree (display, parent, &root, &parentOfParent, &children, &count));
        ASSERT_EQ (count, 1u) << "the editor has no window in the host's";
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, children[0], &attributes);
        XFree (children);
        EXPECT_EQ (attributes.width, c.width) << "the editor's window is not the look's size times the scale";
        EXPECT_EQ (attributes.height, c.height) << "the editor's window is not the look's size times the scale";

        plugin->closeEditor();
        plugin.reset();
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    XCloseDisplay (display);
}
