// The DPF editor: the VST3 editor's window drawn from the same numbers (EditorLook.h) by one
// drawing routine (EditorDrawing.h), with Cairo on Linux and NanoVG over OpenGL on Windows.
// A knob for each parameter, dragged vertically, each moving its control port; the host records
// the change between the start and end of the drag. The window follows the scale the host or
// the system gives: the look's 480 x 260 units drawn at that many pixels times the scale.

#include "DistrhoUI.hpp"

#include "EditorDrawing.h"

#if DISTRHO_UI_USE_NANOVG
#include "EditorFont.h"
#include "NanoVGPainter.h"
#else
#include "CairoPainter.h"
#endif

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#endif

// Draws three knobs with captions and value boxes, and turns mouse drags and wheel steps into
// parameter changes. The free functions above the class do the Cairo drawing and keep no state;
// the class holds one value per knob, which painting and input both read. Values arrive from the
// host through parameterChanged, or from the mouse through setPosition, and both ask for a
// repaint. A change by mouse sits between an editParameter call with true and one with false.
// Painting and hit testing each compute the layout from the current window size, so what is
// clicked is what was drawn.
START_NAMESPACE_DISTRHO

namespace look = flintwick::look;
namespace editor = flintwick::editor;

class FlintwickUI final : public UI
{
public:
    FlintwickUI() : UI (look::windowWidth, look::windowHeight)
    {
        for (int i = 0; i < knobCount; ++i)
            values[i] = flintwick::parameterRanges[i]->defaultValue;

#if DISTRHO_UI_USE_NANOVG
        face = createFontFromMemory ("monospace", editor::monospaceFont, (uint) editor::monospaceFontSize, false);
#endif
        // The first size already at the scale the window was made with (the host's, or the
        // system's DPI): a host asks for it before it makes its window.
        sizeForScale (displayScale());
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

#if DISTRHO_PLUGIN_WANT_PROGRAMS
    void programLoaded (uint32_t) override {} // the ports' new values follow one by one
#endif

    //==============================================================================
#if DISTRHO_UI_USE_NANOVG
    void onNanoDisplay() override
    {
        editor::NanoVGPainter painter (*this, face, pixelsPerUnit());
        editor::drawEditor (painter, values);
    }
#else
    void onCairoDisplay (const CairoGraphicsContext& context) override
    {
        editor::CairoPainter painter (context.handle, pixelsPerUnit());
        editor::drawEditor (painter, values);
    }
#endif

    void uiScaleFactorChanged (double scale) override { sizeForScale (scale); }

    //==============================================================================
    bool onMouse (const MouseEvent& ev) override
    {
        if (ev.button != 1)
            return false;

        if (ev.press)
        {
            const auto knob = editor::knobAt (ev.pos.getX() / pixelsPerUnit(), ev.pos.getY() / pixelsPerUnit());

            if (knob < 0)
                return false;

            dragging = knob;
            dragStartY = ev.pos.getY() / pixelsPerUnit();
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
        setPosition (dragging, dragStartPosition + (dragStartY - ev.pos.getY() / pixelsPerUnit()) / look::dragPixelsForFullRange);
        return true;
    }

    bool onScroll (const ScrollEvent& ev) override
    {
        const auto knob = editor::knobAt (ev.pos.getX() / pixelsPerUnit(), ev.pos.getY() / pixelsPerUnit());

        if (knob < 0 || ev.delta.getY() == 0.0)
            return false;

        // One step of the wheel moves a knob as far as in the VST3 editor: 0.15 of a 50/256 notch.
        editParameter ((uint32_t) knob, true);
        setPosition (knob, positionOf (knob) + 0.15 * (50.0 / 256.0) * ev.delta.getY());
        editParameter ((uint32_t) knob, false);
        return true;
    }

private:
    static constexpr int knobCount = editor::knobCount;

    /** The window's pixels per unit of the look. */
    double pixelsPerUnit() const { return (double) getWidth() / look::windowWidth; }

    /** The display's scale: the host's, or the system's as the framework reads it (the
        monitor's scale factor). On Windows, where that reading is 1 because the monitor's
        factor reads 100 % while the editor window's DPI is higher (a system whose monitor query
        ignores its DPI setting, as Wine's does), the window's DPI over 96 is taken instead. A
        host that is not DPI-aware gets 96 for its windows, and Windows enlarges them itself. */
    double displayScale()
    {
        const auto scale = getScaleFactor();
#ifdef _WIN32
        if (scale == 1.0)
        {
            const auto window = reinterpret_cast<HWND> (getWindow().getNativeWindowHandle());
            const auto dpiScale = windowDpi (window) / 96.0;

            if (dpiScale > 1.0 && monitorScale (window) == 1.0)
                return dpiScale;
        }
#endif
        return scale;
    }

#ifdef _WIN32
    static UINT windowDpi (HWND window)
    {
        using DpiForWindow = UINT (WINAPI*) (HWND);
        const auto dpiForWindow =
            reinterpret_cast<DpiForWindow> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), "GetDpiForWindow")));

        if (window != nullptr && dpiForWindow != nullptr)
            if (const auto dpi = dpiForWindow (window); dpi > 0)
                return dpi;

        const auto context = GetDC (window);
        const auto dpi = GetDeviceCaps (context, LOGPIXELSX);
        ReleaseDC (window, context);
        return dpi > 0 ? (UINT) dpi : 96;
    }

    /** The monitor's scale factor, as the framework reads it; 1 where it cannot be read. */
    static double monitorScale (HWND window)
    {
        const auto shcore = LoadLibraryW (L"Shcore.dll");

        if (shcore == nullptr)
            return 1.0;

        using ScaleForMonitor = HRESULT (WINAPI*) (HMONITOR, DWORD*);
        const auto scaleForMonitor =
            reinterpret_cast<ScaleForMonitor> (reinterpret_cast<void*> (GetProcAddress (shcore, "GetScaleFactorForMonitor")));
        DWORD percent = 100;

        if (scaleForMonitor == nullptr || scaleForMonitor (MonitorFromWindow (window, MONITOR_DEFAULTTOPRIMARY), &percent) != S_OK)
            percent = 100;

        FreeLibrary (shcore);
        return percent / 100.0;
    }
#endif

    void sizeForScale (double scale)
    {
        if (! (scale > 0.0))
            scale = 1.0;

        setSize ((uint) std::lround (look::windowWidth * scale), (uint) std::lround (look::windowHeight * scale));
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
        // Clamped first, so dragging past an end stays at that end.
        const auto value = range.snap (range.fromNormalised ((float) std::fmin (1.0, std::fmax (0.0, position))));

        // Motion within one step changes nothing, so the host is not told and no repaint is asked
        // for.
        if (value == values[knob])
            return;

        // Stored at once, so the repaint does not depend on the host sending the value back.
        values[knob] = value;
        setParameterValue ((uint32_t) knob, value);
        repaint();
    }

    float values[knobCount] {};
#if DISTRHO_UI_USE_NANOVG
    FontId face = -1;
#endif
    // The knob being dragged, or -1 for none; the two fields below matter only during a drag.
    int dragging = -1;
    double dragStartY = 0.0;
    double dragStartPosition = 0.0;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlintwickUI)
};

UI* createUI() { return new FlintwickUI(); }

END_NAMESPACE_DISTRHO
