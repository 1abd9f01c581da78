#pragma once

#include "core/Numbers.h"

#include <cstdint>
#include <optional>

class Prompter;
class PreviewSurface;

// The preview window's viewport: where the picture holder sits inside the view, how large it
// is at the current zoom, and what the two scroll bars show. Everything is in twips (15 to a
// pixel) with the program's own number widths: zoom and mouse positions are 32-bit floats,
// sizes 32-bit integers, scroll values, maxima and steps 16-bit integers. Floats become
// integers to the nearest whole number with halves to even, unless a whole part is asked for.
//
// The holder (Picture1) sits inside the view (Picture2), which clips it. The view has a
// one-pixel border, so its inner size is 30 twips less than its outer size; the holder and the
// hidden full-size copy (Zoom_Ori) have none, so their inner and outer sizes are one.
//
// Giving a scroll bar a value different from the one it has runs that bar's change handler at
// once, inside the call; giving it the same value runs nothing. The procedures that carry the
// error report (Form_Activate, RedrawImage, the three mouse handlers) report under "Form2"
// and go on with their next step; the others let a failure reach their caller's report.
class PreviewViewport
{
public:
    // The window's name in its error reports, and its object name.
    static constexpr char WindowName[] = "Form2";
    static constexpr std::int32_t TwipsPerPixel = Numbers::TwipsPerPixel;
    // A scaled image must stay below these, in twips.
    static constexpr std::int32_t WidthLimit = 11600;
    static constexpr std::int32_t HeightLimit = 14500;
    // The view as designed; a screen too small for the window makes it smaller (setViewSize).
    static constexpr std::int32_t ViewOuterWidth = 9330;
    static constexpr std::int32_t ViewOuterHeight = 7425;
    static constexpr std::int32_t ViewBorder = 30; // one pixel on each side
    static constexpr std::int32_t ViewInnerWidth = ViewOuterWidth - ViewBorder;
    static constexpr std::int32_t ViewInnerHeight = ViewOuterHeight - ViewBorder;

    // Left, top and outer size of a picture box, in twips.
    struct Box
    {
        float left = 0;
        float top = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // A scroll bar's state; its minimum is always 0.
    struct ScrollBar
    {
        bool enabled = false;
        std::int16_t maximum = 32767;
        std::int16_t value = 0;
    };

    PreviewViewport(Prompter &prompter, PreviewSurface &surface);
    PreviewViewport(const PreviewViewport &) = delete;
    PreviewViewport &operator=(const PreviewViewport &) = delete;

    // The holder is handed a picture of this size and sizes itself to it.
    void handOverPicture(std::int32_t width, std::int32_t height);
    // The holder is left without a picture; it keeps its size.
    void handOverNoPicture();
    bool holderHasPicture() const { return mHolderHasPicture; }

    // The view's outer size; its inner size is one border less. The design's size unless the
    // window had to be made smaller to fit its screen.
    void setViewSize(std::int32_t outerWidth, std::int32_t outerHeight);
    std::int32_t viewOuterWidth() const { return mViewOuterWidth; }
    std::int32_t viewOuterHeight() const { return mViewOuterHeight; }
    std::int32_t viewInnerWidth() const { return mViewOuterWidth - ViewBorder; }
    std::int32_t viewInnerHeight() const { return mViewOuterHeight - ViewBorder; }

    // The next activation performs the first-display setup (at load and at every showing).
    void arm() { mFirstActivate = true; }

    // The window has become the active window: when armed, copy the holder's picture into the
    // full-size copy, measure it, draw it at zoom 1.0 and set up the scroll bars.
    void Form_Activate();
    // Redraws the holder at the current zoom, or returns the zoom state to 1.0 when the scaled
    // image would reach the size limit (then nothing is drawn and nothing else changes).
    void RedrawImage();
    // Scroll bars' enabled state, maximum, step and value, and the holder's position, from the
    // holder's and the view's outer sizes.
    void SetupScrollbars();
    // direction 0 zooms in by a quarter, anything else zooms out by a quarter.
    void StepZoom(std::int32_t &direction);
    // Takes factor as the zoom and redraws, when it lies from 0.25 to 4.0.
    void ApplyZoom(float &factor);
    // Gives the bar percent of its maximum; a percent outside 0..100 changes nothing.
    void SetHScrollbarByPercent(ScrollBar &HScrollbar, std::int16_t &percent);
    void SetVScrollbarByPercent(ScrollBar &VScrollbar, std::int16_t &percent);
    // The scroll bars' change handlers: the holder follows the bar, -(step x value).
    void HScroll1_Change();
    void VScroll1_Change();

    // Drag panning. Positions are relative to the holder's top-left corner; button is the set
    // of held buttons (1 left, 2 right, 4 middle).
    void picture1_MouseDown(std::int16_t button, std::int16_t shift, float x, float y);
    void picture1_MouseMove(std::int16_t button, std::int16_t shift, float x, float y);
    void Picture1_MouseUp(std::int16_t button, std::int16_t shift, float x, float y);

    // The wheel and the keys: moves the sheet by dx, dy twips (positive brings what lies right
    // or below into view), no further than the scroll bars reach, and then lines up the bar
    // of each axis that moved through the per-cent procedures, as a drag's release does.
    void ScrollSheet(float dx, float dy);

    // Gives a bar a value (as the user's click or the program's code does): runs the bar's
    // change handler when the value differs. A value outside 0..maximum is refused.
    void setValue(ScrollBar &bar, std::int16_t value);
    // A maximum below the bar's value brings the value down to it, as a value change.
    void setMaximum(ScrollBar &bar, std::int16_t maximum);

    ScrollBar &horizontalBar() { return mHScroll1; }
    ScrollBar &verticalBar() { return mVScroll1; }
    const ScrollBar &horizontalBar() const { return mHScroll1; }
    const ScrollBar &verticalBar() const { return mVScroll1; }
    const Box &holder() const { return mHolder; }
    const Box &fullSizeCopy() const { return mCopy; }

    float zoom() const { return mZoom; }
    float dragX() const { return mDragX; }
    float dragY() const { return mDragY; }
    std::int16_t hScrollStep() const { return mHScrollStep; }
    std::int16_t vScrollStep() const { return mVScrollStep; }
    std::int32_t baseWidth() const { return mBaseWidth; }
    std::int32_t baseHeight() const { return mBaseHeight; }
    std::int32_t zoomWidth() const { return mZoomWidth; }
    std::int32_t zoomHeight() const { return mZoomHeight; }
    bool firstActivate() const { return mFirstActivate; }

private:
    void setupAxis(ScrollBar &bar, std::int16_t &step, float overhang);
    // The release's per cent of an axis: the position over the overhang, rounded; none where
    // the holder does not overhang the view.
    static std::optional<std::int32_t> percentOf(float position, std::int32_t holderSize,
                                                 std::int32_t viewOuterSize);
    void setByPercent(ScrollBar &bar, std::int16_t percent);
    void changed(ScrollBar &bar);

    Prompter &mPrompter;
    PreviewSurface &mSurface;

    float mDragX = 0;
    float mDragY = 0;
    std::int16_t mHScrollStep = 0;
    std::int16_t mVScrollStep = 0;
    std::int32_t mBaseWidth = 0;
    std::int32_t mBaseHeight = 0;
    std::int32_t mZoomWidth = 0;
    std::int32_t mZoomHeight = 0;
    float mZoom = 1.0f;
    bool mFirstActivate = false;

    // The holder's design place and size; the copy's design place, right of the client area.
    Box mHolder{0, 0, 2340, 3435};
    Box mCopy{10320, 480, 735, 375};
    bool mHolderHasPicture = false;
    std::int32_t mPictureWidth = 0;
    std::int32_t mPictureHeight = 0;
    ScrollBar mHScroll1;
    ScrollBar mVScroll1;
    std::int32_t mViewOuterWidth = ViewOuterWidth;
    std::int32_t mViewOuterHeight = ViewOuterHeight;
};
