#pragma once

// The DPF editor's drawing, written once over a small painter interface: Cairo draws it on
// Linux (CairoPainter.h), NanoVG over OpenGL on Windows (NanoVGPainter.h). Coordinates are the
// look's 480 x 260 units; the painter maps them to the window's pixels.

#include "EditorLook.h"
#include "ParameterRanges.h"

#include <cmath>

namespace flintwick::editor
{
namespace look = flintwick::look;

enum class Align
{
    left,
    centre,
    right
};

inline constexpr int knobCount = 3;

/** A JUCE angle (clockwise from twelve o'clock) as the painters' (clockwise from three o'clock). */
inline double painterAngle (float angle) { return (double) angle - look::pi / 2.0; }

inline look::Rect valueBox (look::Rect knob)
{
    return { knob.x + (knob.width - look::valueBoxWidth) / 2, knob.y + knob.height - look::valueBoxHeight, look::valueBoxWidth,
             look::valueBoxHeight };
}

/** A Painter offers:
      fillRect (Rect, argb)
      text (const char*, Rect, Align, argb, height): one line in the monospaced face, ascent plus
          descent the given height (as JUCE sizes a font), centred vertically in the rectangle,
          its origin on whole units
      strokeArc (cx, cy, radius, from, to, thickness, argb): clockwise, rounded ends and joints
      fillCircle (cx, cy, radius, topArgb, bottomArgb): a vertical gradient over its diameter
      strokeCircle (cx, cy, radius, thickness, argb)
      strokeLine (x0, y0, x1, y1, thickness, argb): flat ends */
template <typename Painter>
void drawKnob (Painter& p, float x, float y, float width, float height, float position)
{
    const auto k = look::knobGeometry (x, y, width, height, position);

    p.strokeArc (k.cx, k.cy, k.ringRadius, painterAngle (look::rotaryStartAngle), painterAngle (look::rotaryEndAngle), look::ringThickness,
                 look::ringTrack);

    if (k.showsValueArc (position))
        p.strokeArc (k.cx, k.cy, k.ringRadius, painterAngle (look::rotaryStartAngle), painterAngle (k.angle), look::ringThickness,
                     look::valueArcAndPointer);

    p.fillCircle (k.cx, k.cy, k.radius, look::bodyTop, look::bodyBottom);
    p.strokeCircle (k.cx, k.cy, k.radius, look::outlineThickness, look::bodyOutline);

    const auto sinA = std::sin (k.angle);
    const auto cosA = std::cos (k.angle);
    p.strokeLine (k.cx + look::pointerFrom * k.radius * sinA, k.cy - look::pointerFrom * k.radius * cosA,
                  k.cx + look::pointerTo * k.radius * sinA, k.cy - look::pointerTo * k.radius * cosA, look::pointerThickness,
                  look::valueArcAndPointer);
}

/** The whole editor at the given parameter values (the ports' plain values). */
template <typename Painter>
void drawEditor (Painter& p, const float (&values)[knobCount])
{
    const auto layout = look::layoutFor (look::windowWidth, look::windowHeight);

    p.fillRect ({ 0, 0, look::windowWidth, look::windowHeight }, look::background);
    p.fillRect (layout.header, look::headerBand);

    // Every label is drawn in the plain label font, the title and vendor included.
    p.text ("FLINTWICK", layout.title, Align::left, look::headerText, look::labelFontHeight);
    p.text ("QUEND", layout.vendor, Align::right, look::headerText, look::labelFontHeight);

    for (int i = 0; i < knobCount; ++i)
    {
        const auto& range = *flintwick::parameterRanges[i];
        p.text (range.id, layout.captions[i], Align::centre, look::captionText, look::labelFontHeight);

        const auto knob = layout.knobs[i];
        const auto held = range.held (values[i]);
        drawKnob (p, (float) knob.x, (float) knob.y, (float) knob.width, (float) (knob.height - look::valueBoxHeight),
                  range.toNormalised (held));

        const auto box = valueBox (knob);
        p.fillRect (box, look::valueBoxBackground);
        p.text (range.text (held).c_str(), box, Align::centre, look::valueBoxText, look::labelFontHeight);
    }
}

/** The knob under a point in the look's units, or -1. */
inline int knobAt (double x, double y)
{
    const auto layout = look::layoutFor (look::windowWidth, look::windowHeight);

    for (int i = 0; i < knobCount; ++i)
    {
        const auto k = layout.knobs[i];
        if (x >= k.x && x < k.x + k.width && y >= k.y && y < k.y + k.height - look::valueBoxHeight)
            return i;
    }

    return -1;
}
} // namespace flintwick::editor
