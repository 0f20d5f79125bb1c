#pragma once

// What the two Win32 editor hosts (the CLAP file's and the VST3's) do alike once the editor is
// embedded in their window: check the editor's window, wait while check_wine_editor.sh takes
// its picture, and drag Material's knob. Each host gives its own failure report and its own
// main loop (window messages, the plug-in's timers, a block).
#include "EditorLook.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace flintwick::wine
{
/** The editor's window: the host's only child, at the look's size times the scale, whole in
    the host's client area and visible. Returns it, or nullptr when there is none. */
template <typename Fail>
HWND checkEditorWindow (HWND host, const char* name, long expectedWidth, long expectedHeight, const std::string& where, Fail&& fail)
{
    const auto editor = GetWindow (host, GW_CHILD);
    RECT inner {}, outer {};
    if (editor == nullptr || ! GetClientRect (editor, &inner) || ! GetClientRect (host, &outer))
    {
        fail (where + "the editor has no window in the host's");
        return nullptr;
    }

    POINT corner { 0, 0 };
    MapWindowPoints (editor, host, &corner, 1);
    const auto w = inner.right - inner.left, h = inner.bottom - inner.top;
    std::printf ("%s window %ld x %ld at %ld, %ld, %s\n", name, w, h, corner.x, corner.y, IsWindowVisible (editor) ? "visible" : "hidden");
    if (w != expectedWidth || h != expectedHeight)
        fail (where + "the editor's window is " + std::to_string (w) + " x " + std::to_string (h));
    if (corner.x < 0 || corner.y < 0 || corner.x + w > outer.right || corner.y + h > outer.bottom)
        fail (where + "the editor's window is cut off by the host's");
    if (! IsWindowVisible (editor))
        fail (where + "the editor's window is hidden");
    return editor;
}

/** "picture NAME SCALE WIDTH HEIGHT" on the output, then the host's loop runs until a line
    comes on the input, so that the editor keeps drawing while its picture is taken. */
template <typename Pump>
void waitForPicture (const char* name, double scale, long width, long height, Pump&& pump)
{
    std::printf ("picture %s %g %ld %ld\n", name, scale, width, height);
    std::fflush (stdout);
    std::atomic<bool> taken { false };
    std::thread reader (
        [&taken]
        {
            std::string line;
            std::getline (std::cin, line);
            taken = true;
        });
    while (! taken)
        pump (1);
    reader.join();
}

/** Material's knob pressed at the middle of its area and dragged up by 50 of the look's units
    in five steps, with posted mouse messages. */
template <typename Pump>
void dragMaterialKnob (HWND editor, double scale, Pump&& pump)
{
    namespace look = flintwick::look;
    const auto at = [] (int x, int y) { return (LPARAM) MAKELPARAM (x, y); };
    const auto knob = look::layoutFor (look::windowWidth, look::windowHeight).knobs[0];
    const auto x = (int) std::lround ((knob.x + knob.width / 2) * scale);
    const auto y0 = knob.y + (knob.height - look::valueBoxHeight) / 2;
    const auto pixel = [scale] (int units) { return (int) std::lround (units * scale); };
    PostMessageW (editor, WM_MOUSEMOVE, 0, at (x, pixel (y0)));
    pump (5);
    PostMessageW (editor, WM_LBUTTONDOWN, MK_LBUTTON, at (x, pixel (y0)));
    pump (5);
    for (int step = 1; step <= 5; ++step)
    {
        PostMessageW (editor, WM_MOUSEMOVE, MK_LBUTTON, at (x, pixel (y0 - 10 * step)));
        pump (5);
    }
    PostMessageW (editor, WM_LBUTTONUP, 0, at (x, pixel (y0 - 50)));
    pump (10);
}
} // namespace flintwick::wine
