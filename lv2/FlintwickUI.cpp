// The LV2 editor: the VST3 editor's window drawn with Cairo, from the same numbers
// (EditorLook.h). A knob for each parameter, dragged vertically, each moving its control port;
// the host records the change between the start and end of the drag.

#include "DistrhoUI.hpp"

#include "EditorLook.h"
#include "ParameterRanges.h"

#include <cairo.h>
#include <cmath>

START_NAMESPACE_DISTRHO

namespace look = flintwick::look;

namespace
{
/** A look's colour (0xAARRGGBB) as Cairo's channels. */
struct Rgba
{
    double red, green, blue, alpha;

    explicit Rgba (uint32_t argb)
        : red (((argb >> 16) & 0xff) / 255.0),
          green (((argb >> 8) & 0xff) / 255.0),
          blue ((argb & 0xff) / 255.0),
          alpha (((argb >> 24) & 0xff) / 255.0)
    {}
};

void setColour (cairo_t* cr, uint32_t argb)
{
    const Rgba c (argb);
    cairo_set_source_rgba (cr, c.red, c.green, c.blue, c.alpha);
}

void fillRect (cairo_t* cr, look::Rect r, uint32_t argb)
{
    setColour (cr, argb);
    cairo_rectangle (cr, r.x, r.y, r.width, r.height);
    cairo_fill (cr);
}

enum class Align
{
    left,
    centre,
    right
};

/** One line of text in the monospaced face, sized as JUCE sizes a font: its ascent plus descent
    is the given height; centred vertically in r. */
void drawText (cairo_t* cr, const char* text, look::Rect r, Align align, uint32_t argb, float height)
{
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
    const auto baseline = r.y + (r.height - (font.ascent + font.descent)) / 2.0 + font.ascent;

    setColour (cr, argb);
    cairo_move_to (cr, std::round (x), std::round (baseline));
    cairo_show_text (cr, text);
}

/** A JUCE angle (clockwise from twelve o'clock) as Cairo's (clockwise from three o'clock). */
double cairoAngle (float angle) { return (double) angle - look::pi / 2.0; }

void drawKnob (cairo_t* cr, float x, float y, float width, float height, float position)
{
    const auto k = look::knobGeometry (x, y, width, height, position);

    cairo_set_line_width (cr, look::ringThickness);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join (cr, CAIRO_LINE_JOIN_ROUND);

    cairo_new_path (cr);
    cairo_arc (cr, k.cx, k.cy, k.ringRadius, cairoAngle (look::rotaryStartAngle), cairoAngle (look::rotaryEndAngle));
    setColour (cr, look::ringTrack);
    cairo_stroke (cr);

    if (k.showsValueArc (position))
    {
        cairo_new_path (cr);
        cairo_arc (cr, k.cx, k.cy, k.ringRadius, cairoAngle (look::rotaryStartAngle), cairoAngle (k.angle));
        setColour (cr, look::valueArcAndPointer);
        cairo_stroke (cr);
    }

    auto* gradient = cairo_pattern_create_linear (k.cx, k.cy - k.radius, k.cx, k.cy + k.radius);
    const auto stop = [gradient] (double offset, uint32_t argb)
    {
        const Rgba c (argb);
        cairo_pattern_add_color_stop_rgba (gradient, offset, c.red, c.green, c.blue, c.alpha);
    };
    stop (0.0, look::bodyTop);
    stop (1.0, look::bodyBottom);
    cairo_new_path (cr);
    cairo_arc (cr, k.cx, k.cy, k.radius, 0.0, 2.0 * look::pi);
    cairo_set_source (cr, gradient);
    cairo_fill (cr);
    cairo_pattern_destroy (gradient);

    cairo_new_path (cr);
    cairo_arc (cr, k.cx, k.cy, k.radius, 0.0, 2.0 * look::pi);
    cairo_set_line_width (cr, look::outlineThickness);
    setColour (cr, look::bodyOutline);
    cairo_stroke (cr);

    const auto sinA = std::sin (k.angle);
    const auto cosA = std::cos (k.angle);
    cairo_new_path (cr);
    cairo_move_to (cr, k.cx + look::pointerFrom * k.radius * sinA, k.cy - look::pointerFrom * k.radius * cosA);
    cairo_line_to (cr, k.cx + look::pointerTo * k.radius * sinA, k.cy - look::pointerTo * k.radius * cosA);
    cairo_set_line_width (cr, look::pointerThickness);
    cairo_set_line_cap (cr, CAIRO_LINE_CAP_BUTT);
    setColour (cr, look::valueArcAndPointer);
    cairo_stroke (cr);
}
} // namespace

class FlintwickUI final : public UI
{
public:
    FlintwickUI() : UI (look::windowWidth, look::windowHeight)
    {
        for (int i = 0; i < knobCount; ++i)
            values[i] = flintwick::parameterRanges[i]->defaultValue;
    }

protected:
    //==============================================================================
    void parameterChanged (uint32_t index, float value) override
    {
        if (index < (uint32_t) knobCount)
        {
            values[index] = value;
            repaint();
        }
    }

    void programLoaded (uint32_t) override {} // the ports' new values follow one by one

    //==============================================================================
    void onCairoDisplay (const CairoGraphicsContext& context) override
    {
        cairo_t* cr = context.handle;
        const auto layout = look::layoutFor ((int) getWidth(), (int) getHeight());

        fillRect (cr, { 0, 0, (int) getWidth(), (int) getHeight() }, look::background);
        fillRect (cr, layout.header, look::headerBand);

        // Every label is drawn in the plain label font, the title and vendor included.
        drawText (cr, "FLINTWICK", layout.title, Align::left, look::headerText, look::labelFontHeight);
        drawText (cr, "QUEND", layout.vendor, Align::right, look::headerText, look::labelFontHeight);

        for (int i = 0; i < knobCount; ++i)
        {
            const auto& range = *flintwick::parameterRanges[i];
            drawText (cr, range.id, layout.captions[i], Align::centre, look::captionText, look::labelFontHeight);

            const auto knob = layout.knobs[i];
            const auto held = range.held (values[i]);
            drawKnob (cr, (float) knob.x, (float) knob.y, (float) knob.width, (float) (knob.height - look::valueBoxHeight),
                      range.toNormalised (held));

            const auto box = valueBox (knob);
            fillRect (cr, box, look::valueBoxBackground);
            drawText (cr, range.text (held).c_str(), box, Align::centre, look::valueBoxText, look::labelFontHeight);
        }
    }

    //==============================================================================
    bool onMouse (const MouseEvent& ev) override
    {
        if (ev.button != 1)
            return false;

        if (ev.press)
        {
            const auto knob = knobAt (ev.pos.getX(), ev.pos.getY());

            if (knob < 0)
                return false;

            dragging = knob;
            dragStartY = ev.pos.getY();
            dragStartPosition = positionOf (knob);
            editParameter ((uint32_t) knob, true);
            return true;
        }

        if (dragging < 0)
            return false;

        editParameter ((uint32_t) dragging, false);
        dragging = -1;
        return true;
    }

    bool onMotion (const MotionEvent& ev) override
    {
        if (dragging < 0)
            return false;

        // Dragging up raises the value: the whole range in a fixed number of pixels.
        setPosition (dragging, dragStartPosition + (dragStartY - ev.pos.getY()) / look::dragPixelsForFullRange);
        return true;
    }

    bool onScroll (const ScrollEvent& ev) override
    {
        const auto knob = knobAt (ev.pos.getX(), ev.pos.getY());

        if (knob < 0 || ev.delta.getY() == 0.0)
            return false;

        // One step of the wheel moves a knob as far as in the VST3 editor: 0.15 of a 50/256 notch.
        editParameter ((uint32_t) knob, true);
        setPosition (knob, positionOf (knob) + 0.15 * (50.0 / 256.0) * ev.delta.getY());
        editParameter ((uint32_t) knob, false);
        return true;
    }

private:
    static constexpr int knobCount = flintwick::parameterCount; // a knob for each parameter, in the ports' order

    static look::Rect valueBox (look::Rect knob)
    {
        return { knob.x + (knob.width - look::valueBoxWidth) / 2, knob.y + knob.height - look::valueBoxHeight, look::valueBoxWidth,
                 look::valueBoxHeight };
    }

    int knobAt (double x, double y) const
    {
        const auto layout = look::layoutFor ((int) getWidth(), (int) getHeight());

        for (int i = 0; i < knobCount; ++i)
        {
            const auto k = layout.knobs[i];
            if (x >= k.x && x < k.x + k.width && y >= k.y && y < k.y + k.height - look::valueBoxHeight)
                return i;
        }

        return -1;
    }

    double positionOf (int knob) const
    {
        const auto& range = *flintwick::parameterRanges[knob];
        return range.toNormalised (range.held (values[knob]));
    }

    /** Moves a knob to a position 0..1 along its travel: the value there, snapped, goes to the port. */
    void setPosition (int knob, double position)
    {
        const auto& range = *flintwick::parameterRanges[knob];
        const auto value = range.snap (range.fromNormalised ((float) std::fmin (1.0, std::fmax (0.0, position))));

        if (value == values[knob])
            return;

        values[knob] = value;
        setParameterValue ((uint32_t) knob, value);
        repaint();
    }

    float values[knobCount] {};
    int dragging = -1;
    double dragStartY = 0.0;
    double dragStartPosition = 0.0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlintwickUI)
};

UI* createUI() { return new FlintwickUI(); }

END_NAMESPACE_DISTRHO
