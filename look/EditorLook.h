#pragma once

#include "ParameterRanges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

/** The editor's look as numbers, free of any GUI toolkit: colours, sizes, angles, fonts' sizes
    and the layout. The VST3 editor (JUCE) and the LV2 editor (Cairo) both draw from here, so
    the two cannot drift apart. Colours are 32-bit ARGB. */
namespace flintwick::look
{
// The window: fixed, not resizable.
inline constexpr int windowWidth = 480;
inline constexpr int windowHeight = 260;

// Colours of the window and its texts.
inline constexpr uint32_t background = 0xff1a222e;
inline constexpr uint32_t headerBand = 0xff5f8b86;
inline constexpr uint32_t headerText = 0xff16202b;
inline constexpr uint32_t captionText = 0xffd8dde2;
inline constexpr uint32_t valueBoxText = 0xffccd4db;
inline constexpr uint32_t valueBoxBackground = 0xff2b3643;
inline constexpr uint32_t valueBoxOutline = 0x00000000;

// Colours of a knob.
inline constexpr uint32_t ringTrack = 0xff38424f;
inline constexpr uint32_t valueArcAndPointer = 0xffe9e5d9;
inline constexpr uint32_t bodyTop = 0xff3a4655;
inline constexpr uint32_t bodyBottom = 0xff29323f;
inline constexpr uint32_t bodyOutline = 0xff141b24;

// Every text is drawn in the platform's monospaced face at this height (ascent plus descent),
// plain. The header's labels hold larger bold fonts that never reach the screen.
inline constexpr float labelFontHeight = 13.0f;
inline constexpr float titleFontHeight = 22.0f;
inline constexpr float vendorFontHeight = 13.0f;

// The knobs: a rotary range from 1.2 pi to 2.8 pi radians, clockwise from twelve o'clock
// (216 to 504 degrees), with a value box below each.
inline constexpr float pi = 3.14159265358979323846f;
inline constexpr float rotaryStartAngle = 1.2f * pi;
inline constexpr float rotaryEndAngle = 2.8f * pi;
inline constexpr int valueBoxWidth = 84;
inline constexpr int valueBoxHeight = 18;

// A knob's drawing inside its area: inset, body radius, ring, strokes and pointer.
inline constexpr float knobInset = 6.0f;       // the area shrunk by this on every side
inline constexpr float bodyRadiusInset = 4.0f; // body radius = half the shorter side less this
inline constexpr float ringOffset = 6.0f;      // ring radius = body radius plus this
inline constexpr float ringThickness = 3.0f;   // curved joints, rounded ends
inline constexpr float outlineThickness = 1.5f;
inline constexpr float pointerThickness = 2.4f;
inline constexpr float pointerFrom = 0.3f; // of the body radius
inline constexpr float pointerTo = 0.86f;
inline constexpr float valueArcThreshold = 0.001f; // no value arc at or below this position

// A knob's drag: dragging up by this many pixels turns it through its whole range.
inline constexpr int dragPixelsForFullRange = 250;

struct Rect
{
    int x, y, width, height;
};

/** Where everything sits in a window of width w and height h. */
struct Layout
{
    Rect header, title, vendor;
    Rect captions[parameterCount], knobs[parameterCount]; // a column for each parameter, in the table's order
};

[[nodiscard]] inline Layout layoutFor (int W, int H) noexcept
{
    const auto headerH = std::min (44, H);
    const auto w = std::max (0, W - 32);
    const auto headerTextH = std::max (0, headerH - 12);
    const auto titleW = 2 * w / 3;
    const auto bodyY = headerH + 12;
    const auto bodyH = std::max (0, H - headerH - 24);
    const auto columnW = w / parameterCount;
    const auto captionH = std::min (20, bodyH);
    const auto knobW = std::min (columnW, 128) - 8;
    const auto knobH = bodyH - 20;
    const auto knobX = (columnW - knobW) / 2;
    const auto knobY = bodyY + captionH + (20 - captionH) / 2;

    Layout l {};
    l.header = { 0, 0, W, headerH };
    l.title = { 16, 6, titleW, headerTextH };
    l.vendor = { 16 + titleW, 6, w - titleW, headerTextH };

    for (int i = 0; i < parameterCount; ++i)
    {
        l.captions[i] = { 16 + i * columnW, bodyY, columnW, captionH };
        l.knobs[i] = { 16 + i * columnW + knobX, knobY, knobW, knobH };
    }

    return l;
}

/** A knob's drawing, from its knob area (the slider less its value box) and its position 0..1. */
struct KnobGeometry
{
    float cx, cy, radius, ringRadius, angle;

    [[nodiscard]] bool showsValueArc (float position) const noexcept { return position > valueArcThreshold; }
};

/** Both editors draw their knobs from this. As designed, the drawing shrinks the area's width
    and height by the inset in whole pixels (its fraction dropped) and moves its corner by the
    inset itself; with today's whole inset of 6 the two agree. */
[[nodiscard]] inline KnobGeometry knobGeometry (float x, float y, float width, float height, float position) noexcept
{
    const auto wholeInset = std::trunc (knobInset);
    const auto bx = x + knobInset;
    const auto by = y + knobInset;
    const auto bw = std::max (0.0f, width - 2.0f * wholeInset);
    const auto bh = std::max (0.0f, height - 2.0f * wholeInset);
    const auto radius = std::min (bw, bh) / 2.0f - bodyRadiusInset;
    return { bx + bw / 2.0f, by + bh / 2.0f, radius, radius + ringOffset,
             (rotaryEndAngle - rotaryStartAngle) * position + rotaryStartAngle };
}
} // namespace flintwick::look
