/*
 * Turns the look's rectangles, arcs, circles, lines and texts into NanoVG paths and glyphs. The
 * constructor sets the face and the scale on the caller's context, and the drawing calls then take
 * coordinates in the look's units. Each shape begins a new path, so earlier shapes are not painted
 * again, while caps, joins and font settings stay in the context until another call changes them.
 */
#pragma once

// The editor's painter over DPF's NanoVG (EditorDrawing.h), with the monospaced face that the
// plug-in carries (EditorFont.h): a system without it draws the same letters.

#include "EditorDrawing.h"
#include "NanoVG.hpp"

#include <cmath>
#include <cstdint>

namespace flintwick::editor
{
class NanoVGPainter
{
public:
    /** Draws with nvg in the given face, scaled from the look's units to pixels by the factor:
        paths and glyphs are made at the window's own resolution. */
    NanoVGPainter (DGL_NAMESPACE::NanoVG& context, DGL_NAMESPACE::NanoVG::FontId face, double scale) : nvg (context)
    {
        nvg.fontFaceId (face);
        // The scale multiplies the context's current transform, so a second painter made without a
        // reset between would scale twice: at 1.5, its unit would be 2.25 pixels.
        if (scale != 1.0)
            nvg.scale ((float) scale, (float) scale);
    }

    void fillRect (look::Rect r, uint32_t argb)
    {
        nvg.beginPath();
        nvg.rect ((float) r.x, (float) r.y, (float) r.width, (float) r.height);
        nvg.fillColor (colour (argb));
        nvg.fill();
    }

    void text (const char* text, look::Rect r, Align align, uint32_t argb, float height)
    {
        // NanoVG sizes a face as JUCE does: its ascender less its descender is the size.
        nvg.fontSize (height);
        nvg.textAlign (DGL_NAMESPACE::NanoVG::ALIGN_LEFT | DGL_NAMESPACE::NanoVG::ALIGN_BASELINE);

        // Metrics and advance are measured with the context's current face and size, so fontSize
        // has to come first.
        float ascender = 0.0f, descender = 0.0f, lineHeight = 0.0f;
        nvg.textMetrics (&ascender, &descender, &lineHeight);
        DGL_NAMESPACE::Rectangle<float> bounds;
        const auto advance = nvg.textBounds (0.0f, 0.0f, text, nullptr, bounds);

        const auto left = (float) r.x, top = (float) r.y, width = (float) r.width, rowHeight = (float) r.height;
        const auto x = align == Align::left ? left : align == Align::right ? left + width - advance : left + (width - advance) / 2.0f;
        // The descender is negative, as it lies below the baseline. With top 10, row height 25,
        // ascender 12 and descender -3, the face is 15 high, leaves 5 above it and has its
        // baseline at 27.
        const auto baseline = top + (rowHeight - (ascender - descender)) / 2.0f + ascender;

        nvg.fillColor (colour (argb));
        nvg.text (std::round (x), std::round (baseline), text, nullptr);
    }

    void strokeArc (double cx, double cy, double radius, double from, double to, float thickness, uint32_t argb)
    {
        nvg.beginPath();
        nvg.arc ((float) cx, (float) cy, (float) radius, (float) from, (float) to, DGL_NAMESPACE::NanoVG::CW);
        nvg.lineCap (DGL_NAMESPACE::NanoVG::ROUND);
        nvg.lineJoin (DGL_NAMESPACE::NanoVG::ROUND);
        nvg.strokeWidth (thickness);
        nvg.strokeColor (colour (argb));
        nvg.stroke();
    }

    void fillCircle (double cx, double cy, double radius, uint32_t topArgb, uint32_t bottomArgb)
    {
        nvg.beginPath();
        nvg.circle ((float) cx, (float) cy, (float) radius);
        nvg.fillPaint (nvg.linearGradient ((float) cx, (float) (cy - radius), (float) cx, (float) (cy + radius), colour (topArgb),
                                           colour (bottomArgb)));
        nvg.fill();
    }

    void strokeCircle (double cx, double cy, double radius, float thickness, uint32_t argb)
    {
        nvg.beginPath();
        nvg.circle ((float) cx, (float) cy, (float) radius);
        nvg.strokeWidth (thickness);
        nvg.strokeColor (colour (argb));
        nvg.stroke();
    }

    void strokeLine (double x0, double y0, double x1, double y1, float thickness, uint32_t argb)
    {
        nvg.beginPath();
        nvg.moveTo ((float) x0, (float) y0);
        nvg.lineTo ((float) x1, (float) y1);
        // strokeArc leaves round caps in the context; with those, a line would reach past both its
        // ends by half its thickness.
        nvg.lineCap (DGL_NAMESPACE::NanoVG::BUTT);
        nvg.strokeWidth (thickness);
        nvg.strokeColor (colour (argb));
        nvg.stroke();
    }

private:
    static DGL_NAMESPACE::Color colour (uint32_t argb)
    {
        // 0x80ff4020 gives red 255, green 64, blue 32 and alpha 128 / 255, about 0.5.
        return DGL_NAMESPACE::Color ((int) ((argb >> 16) & 0xff), (int) ((argb >> 8) & 0xff), (int) (argb & 0xff),
                                     (float) ((argb >> 24) & 0xff) / 255.0f);
    }

    DGL_NAMESPACE::NanoVG& nvg;
};
} // namespace flintwick::editor
