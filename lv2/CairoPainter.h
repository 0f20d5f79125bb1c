/*
 * Turns the drawing calls of drawKnob and drawEditor into Cairo operations on a borrowed context.
 * Shapes are given in the look's units and the context's transform, set once at construction, maps
 * them to pixels. Colour, line width, caps and font stay set in the context between calls, so a
 * method sets what its own result depends on. Later calls paint over earlier ones.
 */
#pragma once

// The editor's painter over Cairo (EditorDrawing.h), with the system's monospaced face.

#include "EditorDrawing.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>

namespace flintwick::editor
{
class CairoPainter
{
public:
    /** Draws into cr, scaled from the look's units to pixels by the given factor. */
    CairoPainter (cairo_t* context, double scale) : cr (context)
    {
        // The scale multiplies the context's current transform and is not undone here, so a second
        // painter on the same context would scale again.
        if (scale != 1.0)
            cairo_scale (cr, scale, scale);
    }

    void fillRect (look::Rect r, uint32_t argb)
    {
        setColour (argb);
        cairo_rectangle (cr, r.x, r.y, r.width, r.height);
        cairo_fill (cr);
    }

    void text (const char* text, look::Rect r, Align align, uint32_t argb, float height)
    {
        // The font is measured at size 100 first, because Cairo's size is not ascent plus descent.
        // If those add up to 116, a height of 13 gives size 100 * 13 / 116, about 11.2.
        cairo_select_font_face (cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size (cr, 100.0);
        cairo_font_extents_t unit;
        cairo_font_extents (cr, &unit);
        cairo_set_font_size (cr, 100.0 * height / (unit.ascent + unit.descent));

        cairo_font_extents_t font;
        cairo_text_extents_t extents;
        cairo_font_extents (cr, &font);
        cairo_text_extents (cr, text, &extents);

        const auto x = align == Align::left    ? r.x
                       : align == Align::right ? r.x + r.width - extents.x_advance
                                               : r.x + (r.width - extents.x_advance) / 2.0;
        // In a box at y 0, 18 high, an ascent of 10 and descent of 3 put the baseline at 2.5 + 10
        // = 12.5, rounded to 13 below.
        const auto baseline = r.y + (r.height - (font.ascent + font.descent)) / 2.0 + font.ascent;

        setColour (argb);
        cairo_move_to (cr, std::round (x), std::round (baseline));
        cairo_show_text (cr, text);
    }

    void strokeArc (double cx, double cy, double radius, double from, double to, float thickness, uint32_t argb)
    {
        cairo_set_line_width (cr, thickness);
        cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join (cr, CAIRO_LINE_JOIN_ROUND);
        // Showing text leaves a current point, and cairo_arc would join it to the arc's start with
        // a line.
        cairo_new_path (cr);
        cairo_arc (cr, cx, cy, radius, from, to);
        setColour (argb);
        cairo_stroke (cr);
    }

    void fillCircle (double cx, double cy, double radius, uint32_t topArgb, uint32_t bottomArgb)
    {
        auto* gradient = cairo_pattern_create_linear (cx, cy - radius, cx, cy + radius);
        const auto stop = [gradient] (double offset, uint32_t argb)
        {
            const Rgba c (argb);
            cairo_pattern_add_color_stop_rgba (gradient, offset, c.red, c.green, c.blue, c.alpha);
        };
        stop (0.0, topArgb);
        stop (1.0, bottomArgb);
        cairo_new_path (cr);
        cairo_arc (cr, cx, cy, radius, 0.0, 2.0 * look::pi);
        cairo_set_source (cr, gradient);
        cairo_fill (cr);
        // The context holds its own reference to its source, so this drops only ours.
        cairo_pattern_destroy (gradient);
    }

    void strokeCircle (double cx, double cy, double radius, float thickness, uint32_t argb)
    {
        cairo_new_path (cr);
        cairo_arc (cr, cx, cy, radius, 0.0, 2.0 * look::pi);
        cairo_set_line_width (cr, thickness);
        setColour (argb);
        cairo_stroke (cr);
    }

    void strokeLine (double x0, double y0, double x1, double y1, float thickness, uint32_t argb)
    {
        cairo_new_path (cr);
        cairo_move_to (cr, x0, y0);
        cairo_line_to (cr, x1, y1);
        cairo_set_line_width (cr, thickness);
        // strokeArc leaves round caps set, which would lengthen the pointer.
        cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
        setColour (argb);
        cairo_stroke (cr);
    }

private:
    /** A look's colour (0xAARRGGBB) as Cairo's channels. */
    struct Rgba
    {
        // Channels run from 0 to 1, colour not premultiplied by alpha: 0xff5f8b86 has red 95 /
        // 255, about 0.37, and alpha 1.
        double red, green, blue, alpha;

        explicit Rgba (uint32_t argb)
            : red (((argb >> 16) & 0xff) / 255.0),
              green (((argb >> 8) & 0xff) / 255.0),
              blue ((argb & 0xff) / 255.0),
              alpha (((argb >> 24) & 0xff) / 255.0)
        {}
    };

    void setColour (uint32_t argb)
    {
        const Rgba c (argb);
        cairo_set_source_rgba (cr, c.red, c.green, c.blue, c.alpha);
    }

    // Not owned: it must outlive the painter.
    cairo_t* cr;
};
} // namespace flintwick::editor
