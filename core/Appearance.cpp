/*
 * Colours windows from the desktop palette and picks text that stays readable on them. The window
 * painters walk a window's descendants and hand each chosen widget to setBackground, which asks
 * textColourOn for the matching text colour. Colours are read from the application palette at the
 * moment of the call and stored in each widget's own palette, so a later change of desktop colours
 * needs another paint.
 */
#include "core/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

bool isButtonFaceKind(const QWidget *widget)
{
    return qobject_cast<const QGroupBox *>(widget) || qobject_cast<const QLabel *>(widget) ||
           qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget);
}

void paint(QWidget *window, bool withPictures)
{
    const QColor face = Appearance::buttonFace();
    Appearance::setBackground(window, face);
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // The search is recursive and also finds dialogs parented to this window; those are
        // windows of their own and keep their look.
        if (child->isWindow())
            continue;
        if (isButtonFaceKind(child) || (withPictures && child->property("pictureBox").toBool()))
            Appearance::setBackground(child, face);
    }
}

} // namespace

namespace Appearance {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/corvenna/icons/corvenna-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21, equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textColourOn(const QColor &background)
{
    const QPalette desktop = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        const QColor text = desktop.color(QPalette::Active, role);
        if (contrastRatio(text, background) >= 4.5)
            return text;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // Mid grey (128, 128, 128) has luminance of about 0.216: black reaches 5.3, white 3.9, so
    // black wins. A tie goes to black.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, textColourOn(colour));
    widget->setPalette(palette);
    // Without this a plain child widget would let its parent show through, whatever its Window
    // colour.
    widget->setAutoFillBackground(true);
}

void setFieldBackground(QWidget *field, const QColor &colour)
{
    // Starts from the field's current palette, so roles other than Base and Text survive.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Text, textColourOn(colour));
    field->setPalette(palette);
}

void paintWhite(QWidget *window)
{
    setBackground(window, Qt::white);
    for (QWidget *child : window->findChildren<QWidget *>())
        if (!child->isWindow() && isButtonFaceKind(child))
            setBackground(child, Qt::white);
}

void PaintButtonFace(QWidget *window)
{
    paint(window, false);
}
void paintButtonFaceWithPictures(QWidget *window)
{
    paint(window, true);
}

} // namespace Appearance
