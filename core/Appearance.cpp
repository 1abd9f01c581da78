#include "core/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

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

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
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
