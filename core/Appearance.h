#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

// The look that windows share: the product name, the icon, the button-face background. Every
// colour but the design's white comes from the desktop's palette, and every text takes a colour
// that stands out from its background, on a light desktop or a dark one.
namespace Appearance {

inline constexpr char ProductName[] = "Corvenna";

QIcon applicationIcon();
QColor buttonFace();

// The design background: white window, frames and labels.
void paintWhite(QWidget *window);
// Window, frames, labels, check boxes and option buttons take the button-face colour.
void PaintButtonFace(QWidget *window);
// The same, and picture boxes too (widgets whose "pictureBox" property is true).
void paintButtonFaceWithPictures(QWidget *window);
// The widget's background, and a text colour that stands out from it.
void setBackground(QWidget *widget, const QColor &colour);
// A text field's background, and its text colour likewise.
void setFieldBackground(QWidget *field, const QColor &colour);
// The desktop's text colour when it stands out from the background by a contrast ratio of
// 4.5 or more (as one expects of text), else black or white, whichever stands out more.
QColor textColourOn(const QColor &background);
// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b);

} // namespace Appearance
