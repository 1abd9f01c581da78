#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

// The look that windows share: the product name, the icon, the button-face background.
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
void setBackground(QWidget *widget, const QColor &colour);

} // namespace Appearance
