#pragma once

#include <cstdint>

// What the viewport asks of the window that shows it: the parts of the set-up and the redraw
// that touch pixels or the pointer. Sizes are in twips; the window turns them into pixels.
class PreviewSurface
{
public:
    virtual ~PreviewSurface() = default;

    // The holder's scaled drawing is kept across repaints from now on.
    virtual void keepHolderDrawing() = 0;
    // The holder's background becomes white.
    virtual void whitenHolder() = 0;
    // The full-size copy is hidden.
    virtual void hideCopy() = 0;
    // The full-size copy takes the picture the holder holds (or none), at its own size.
    virtual void copyHolderPicture() = 0;
    // The holder shows only its background: no picture and no drawing.
    virtual void removeHolderPicture() = 0;
    // The top-left baseWidth x baseHeight of the copy's picture, stretched onto the top-left
    // zoomWidth x zoomHeight of the holder's persistent drawing, pixel for pixel, no smoothing.
    // A copy without a picture draws nothing.
    virtual void drawScaled(std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t zoomWidth,
                            std::int32_t zoomHeight) = 0;
    // The window's pointer mode returns to the default, busy or not.
    virtual void resetPointer() = 0;
};
