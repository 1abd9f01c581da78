#include "preview/PreviewViewport.h"

#include "core/Guard.h"
#include "core/Numbers.h"
#include "platform/Failure.h"
#include "preview/PreviewSurface.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString Window = QString::fromLatin1(PreviewViewport::WindowName);

// The drag keeps an edge of the holder between 0 and (inner size - holder size). A holder
// smaller than the view's inside stays at the view's edge, instead of jumping to the far end
// whenever the pointer crosses the point where it was grabbed.
float farEdge(std::int32_t innerSize, std::int32_t holderSize)
{
    return static_cast<float>(std::min<std::int32_t>(innerSize - holderSize, 0));
}

// Where a scroll moves the holder on one axis: between 0 and the overhang of the outer sizes,
// which is as far as the scroll bar reaches. A holder that a drag left a little beyond that
// (the drag is clamped by the inner size) is not pulled back by a scroll further that way.
float scrolledTo(float position, float delta, std::int32_t holderSize, std::int32_t viewOuterSize)
{
    const float overhang = static_cast<float>(holderSize - viewOuterSize);
    if (overhang <= 0 || delta == 0)
        return position;
    float target = position - delta;
    if (target > 0)
        target = 0;
    const float farthest = std::min(-overhang, position);
    if (target < farthest)
        target = farthest;
    return target;
}

} // namespace

PreviewViewport::PreviewViewport(Prompter &prompter, PreviewSurface &surface)
    : mPrompter(prompter), mSurface(surface)
{}

void PreviewViewport::setViewSize(std::int32_t outerWidth, std::int32_t outerHeight)
{
    mViewOuterWidth = outerWidth;
    mViewOuterHeight = outerHeight;
}

void PreviewViewport::handOverPicture(std::int32_t width, std::int32_t height)
{
    mHolderHasPicture = true;
    mPictureWidth = width;
    mPictureHeight = height;
    mHolder.width = width;
    mHolder.height = height;
}

void PreviewViewport::handOverNoPicture()
{
    mHolderHasPicture = false;
}

void PreviewViewport::Form_Activate()
{
    Guard guard(mPrompter, Window, QStringLiteral("Form_Activate"));
    if (!guard.test(100, [&] { return !mFirstActivate; })) {
        guard.step(104, [&] { mSurface.keepHolderDrawing(); });
        guard.step(106, [&] {
            if (mHolderHasPicture) {
                mHolder.width = mPictureWidth;
                mHolder.height = mPictureHeight;
            }
        });
        guard.step(110, [&] { mSurface.whitenHolder(); });
        guard.step(116, [&] { mSurface.hideCopy(); });
        guard.step(118, [&] { mCopy.width = mHolder.width; });
        guard.step(120, [&] { mCopy.height = mHolder.height; });
        guard.step(122, [&] { mSurface.copyHolderPicture(); });
        guard.step(124, [&] { mZoom = 1.0f; });
        // The copy has no border: its inner size is its outer size.
        guard.step(126, [&] { mBaseWidth = Numbers::toInt32(mCopy.width - 2.0); });
        guard.step(128, [&] { mBaseHeight = Numbers::toInt32(mCopy.height - 2.0); });
        guard.step(130, [&] { mZoomWidth = Numbers::wholePart(mBaseWidth * 1.0); });
        guard.step(132, [&] { mZoomHeight = Numbers::wholePart(mBaseHeight * 1.0); });
        guard.step(134, [&] { RedrawImage(); });
        guard.step(136, [&] { SetupScrollbars(); });
    }
    guard.step(138, [&] { mFirstActivate = false; });
}

void PreviewViewport::RedrawImage()
{
    Guard guard(mPrompter, Window, QStringLiteral("RedrawImage"));
    guard.step(100, [&] { mZoomWidth = Numbers::wholePart(double(mZoom) * double(mBaseWidth)); });
    guard.step(102, [&] { mZoomHeight = Numbers::wholePart(double(mZoom) * double(mBaseHeight)); });
    if (guard.test(104, [&] { return mZoomWidth < WidthLimit && mZoomHeight < HeightLimit; })) {
        guard.step(106, [&] {
            mSurface.removeHolderPicture();
            mHolderHasPicture = false;
        });
        guard.step(108, [&] { mHolder.width = mZoomWidth; });
        guard.step(110, [&] { mHolder.height = mZoomHeight; });
        guard.step(112,
                   [&] { mSurface.drawScaled(mBaseWidth, mBaseHeight, mZoomWidth, mZoomHeight); });
        guard.step(114, [&] { mSurface.resetPointer(); });
        guard.step(116, [&] { setValue(mHScroll1, 0); });
        guard.step(118, [&] { setValue(mVScroll1, 0); });
        guard.step(120, [&] { mHScroll1.enabled = viewInnerWidth() < mZoomWidth; });
        guard.step(122, [&] { mVScroll1.enabled = viewInnerHeight() < mZoomHeight; });
        // The scroll bars take the maximum and step of the new size, so that a drop after a
        // drag maps onto the overhang the picture has now.
        guard.step(122, [&] { SetupScrollbars(); });
        return;
    }
    // Too large: nothing is drawn; the holder keeps its size and drawing, the scroll bars
    // and the pointer stay, and only the zoom state returns to 1.0.
    guard.step(124, [&] { mZoom = 1.0f; });
    guard.step(126, [&] { mBaseWidth = Numbers::toInt32(mCopy.width - 2.0); });
    guard.step(128, [&] { mBaseHeight = Numbers::toInt32(mCopy.height - 2.0); });
    guard.step(130, [&] { mZoomWidth = mBaseWidth; });
    guard.step(132, [&] { mZoomHeight = mBaseHeight; });
}

void PreviewViewport::SetupScrollbars()
{
    mHolder.top = 0;
    mHolder.left = 0;
    setupAxis(mHScroll1, mHScrollStep, static_cast<float>(mHolder.width - mViewOuterWidth));
    setupAxis(mVScroll1, mVScrollStep, static_cast<float>(mHolder.height - mViewOuterHeight));
}

// One unit moves the holder by 1 twip for an overhang of up to 100 twips, by 10 beyond.
void PreviewViewport::setupAxis(ScrollBar &bar, std::int16_t &step, float overhang)
{
    if (overhang <= 0) {
        bar.enabled = false;
        step = 0;
    } else if (overhang <= 100) {
        bar.enabled = true;
        setMaximum(bar, Numbers::toInt16(overhang));
        step = 1;
        setValue(bar, 0);
    } else {
        bar.enabled = true;
        setMaximum(bar, Numbers::toInt16(double(overhang) / 10.0));
        step = 10;
        setValue(bar, 0);
    }
}

void PreviewViewport::StepZoom(std::int32_t &direction)
{
    float candidate = direction == 0 ? mZoom + 0.25f : mZoom - 0.25f;
    ApplyZoom(candidate);
}

void PreviewViewport::ApplyZoom(float &factor)
{
    if (factor <= 4.0f && factor >= 0.25f) {
        mZoom = factor;
        RedrawImage();
    }
}

void PreviewViewport::SetHScrollbarByPercent(ScrollBar &HScrollbar, std::int16_t &percent)
{
    setByPercent(HScrollbar, percent);
}

void PreviewViewport::SetVScrollbarByPercent(ScrollBar &VScrollbar, std::int16_t &percent)
{
    setByPercent(VScrollbar, percent);
}

void PreviewViewport::setByPercent(ScrollBar &bar, std::int16_t percent)
{
    if (percent > 100 || percent < 0)
        return;
    setValue(bar, Numbers::toInt16(percent / 100.0 * bar.maximum));
}

void PreviewViewport::HScroll1_Change()
{
    mHolder.left = -static_cast<float>(Numbers::toInt16(double(mHScrollStep) * mHScroll1.value));
}

void PreviewViewport::VScroll1_Change()
{
    mHolder.top = -static_cast<float>(Numbers::toInt16(double(mVScrollStep) * mVScroll1.value));
}

void PreviewViewport::setValue(ScrollBar &bar, std::int16_t value)
{
    if (value < 0 || value > bar.maximum)
        throw Failure(QStringLiteral("Invalid property value"));
    if (value == bar.value)
        return;
    bar.value = value;
    changed(bar);
}

void PreviewViewport::setMaximum(ScrollBar &bar, std::int16_t maximum)
{
    if (maximum < 0)
        throw Failure(QStringLiteral("Invalid property value"));
    bar.maximum = maximum;
    if (bar.value > maximum) {
        bar.value = maximum;
        changed(bar);
    }
}

void PreviewViewport::changed(ScrollBar &bar)
{
    if (&bar == &mHScroll1)
        HScroll1_Change();
    else if (&bar == &mVScroll1)
        VScroll1_Change();
}

void PreviewViewport::picture1_MouseDown(std::int16_t, std::int16_t, float x, float y)
{
    Guard guard(mPrompter, Window, QStringLiteral("picture1_MouseDown"));
    guard.step(100, [&] { mDragX = x; });
    guard.step(102, [&] { mDragY = y; });
}

// Keeps the grabbed point under the pointer, clamped to the view: x and y are measured from
// the holder, which has moved with the pointer since the press.
void PreviewViewport::picture1_MouseMove(std::int16_t button, std::int16_t, float x, float y)
{
    Guard guard(mPrompter, Window, QStringLiteral("picture1_MouseMove"));
    if (guard.test(100, [&] { return button == 0; }))
        return;
    Box *holder = nullptr;
    guard.step(102, [&] { holder = &mHolder; });
    float newLeft = 0;
    float newTop = 0;
    guard.step(104, [&] { newLeft = holder->left - mDragX + x; });
    if (guard.test(106, [&] { return newLeft > 0; }))
        guard.step(108, [&] { newLeft = 0; });
    else if (guard.test(110, [&] { return double(viewInnerWidth() - holder->width) > newLeft; }))
        guard.step(112, [&] { newLeft = farEdge(viewInnerWidth(), holder->width); });
    guard.step(114, [&] { newTop = holder->top - mDragY + y; });
    if (guard.test(116, [&] { return newTop > 0; }))
        guard.step(118, [&] { newTop = 0; });
    else if (guard.test(120, [&] { return double(viewInnerHeight() - holder->height) > newTop; }))
        guard.step(122, [&] { newTop = farEdge(viewInnerHeight(), holder->height); });
    guard.step(124, [&] {
        holder->left = newLeft;
        holder->top = newTop;
    });
}

// The scroll bars catch up with the dropped picture. The per cent is of the outer-size
// overhang while the drag is clamped by the inner size, so a drop at the far end can give a
// little over 100, which leaves that bar (and the picture) where they are.
void PreviewViewport::Picture1_MouseUp(std::int16_t, std::int16_t, float, float)
{
    Guard guard(mPrompter, Window, QStringLiteral("Picture1_MouseUp"));
    std::optional<std::int32_t> hPercent;
    std::optional<std::int32_t> vPercent;
    // On an axis where the holder does not overhang the view there is nothing to line up.
    guard.step(100, [&] { hPercent = percentOf(mHolder.left, mHolder.width, mViewOuterWidth); });
    guard.step(102, [&] { vPercent = percentOf(mHolder.top, mHolder.height, mViewOuterHeight); });
    guard.step(104, [&] {
        if (hPercent) {
            std::int16_t percent = Numbers::toInt16(*hPercent);
            SetHScrollbarByPercent(mHScroll1, percent);
        }
    });
    guard.step(106, [&] {
        if (vPercent) {
            std::int16_t percent = Numbers::toInt16(*vPercent);
            SetVScrollbarByPercent(mVScroll1, percent);
        }
    });
}

std::optional<std::int32_t> PreviewViewport::percentOf(float position, std::int32_t holderSize,
                                                       std::int32_t viewOuterSize)
{
    if (holderSize <= viewOuterSize)
        return std::nullopt;
    return Numbers::toInt32(std::fabs(double(position)) / double(holderSize - viewOuterSize) *
                            100.0);
}

void PreviewViewport::ScrollSheet(float dx, float dy)
{
    Guard guard(mPrompter, Window, QStringLiteral("ScrollSheet"));
    float newLeft = mHolder.left;
    float newTop = mHolder.top;
    guard.step(100, [&] {
        newLeft = scrolledTo(mHolder.left, dx, mHolder.width, mViewOuterWidth);
        newTop = scrolledTo(mHolder.top, dy, mHolder.height, mViewOuterHeight);
    });
    const bool across = newLeft != mHolder.left;
    const bool down = newTop != mHolder.top;
    guard.step(102, [&] {
        mHolder.left = newLeft;
        mHolder.top = newTop;
    });
    std::optional<std::int32_t> hPercent;
    std::optional<std::int32_t> vPercent;
    guard.step(104, [&] {
        if (across)
            hPercent = percentOf(mHolder.left, mHolder.width, mViewOuterWidth);
    });
    guard.step(106, [&] {
        if (down)
            vPercent = percentOf(mHolder.top, mHolder.height, mViewOuterHeight);
    });
    guard.step(108, [&] {
        if (hPercent) {
            std::int16_t percent = Numbers::toInt16(*hPercent);
            SetHScrollbarByPercent(mHScroll1, percent);
        }
    });
    guard.step(110, [&] {
        if (vPercent) {
            std::int16_t percent = Numbers::toInt16(*vPercent);
            SetVScrollbarByPercent(mVScroll1, percent);
        }
    });
}
