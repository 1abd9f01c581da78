#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// What both windows do with their geometry: the controls are placed in twips, as the windows
// were designed, and turned into pixels by one rule (Numbers::pixelsFromTwips); a window
// appears in the middle of its screen.
class WindowGeometry
{
public:
    static QRect fromTwips(int left, int top, int width, int height);
    static QSize fromTwips(int width, int height);
    // Moves the window to the middle of its screen's available area.
    static void centreOnScreen(QWidget &window);
};
