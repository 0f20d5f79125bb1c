// The CLAP editor in the plain CLAP host under X11 (the test command runs under Xvfb): embedded
// in a window of the host's at its size, driven by the host's timers, and a knob dragged with
// the X server's test extension, as a user drags it: one gesture around the values it sets.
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
} // namespace

TEST (ClapEditor, EmbedsAtItsSizeAndADragOfAKnobIsOneGesture)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &event, &error, &major, &minor)) << "the X server has no test extension";

    // The host's window, at the root's corner (no window manager moves it).
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 480, 260, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    std::string loadError;
    auto plugin = ClapPlugin::load (FLINTWICK_CLAP_FILE, "com.quend.flintwick", 48000.0, 64, loadError);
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

    // Material's knob, pressed in its middle and dragged up by 50 pixels (a fifth of its range)
    // in steps, then let go.
    const auto knob = flintwick::look::layoutFor (480, 260).knobs[0];
    const auto x = knob.x + knob.width / 2, y = knob.y + (knob.height - flintwick::look::valueBoxHeight) / 2;
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    pump (display, *plugin);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    pump (display, *plugin);
    for (int step = 1; step <= 5; ++step)
    {
        XTestFakeMotionEvent (display, -1, x, y - 10 * step, CurrentTime);
        pump (display, *plugin);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    pump (display, *plugin, 10);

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
