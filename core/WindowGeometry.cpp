/*
 * Turns twip measurements into pixels, each number by itself, and moves a window to its screen's
 * centre.
 */
#include "core/WindowGeometry.h"

#include "core/Numbers.h"

#include <QScreen>
#include <QWidget>

QRect WindowGeometry::fromTwips(int left, int top, int width, int height)
{
    return QRect(Numbers::pixelsFromTwips(left), Numbers::pixelsFromTwips(top),
                 Numbers::pixelsFromTwips(width), Numbers::pixelsFromTwips(height));
}

QSize WindowGeometry::fromTwips(int width, int height)
{
    return QSize(Numbers::pixelsFromTwips(width), Numbers::pixelsFromTwips(height));
}

void WindowGeometry::centreOnScreen(QWidget &window)
{
    // Subtracting the window's own centre gives its top-left corner; without a screen it stays
    // put.
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}
