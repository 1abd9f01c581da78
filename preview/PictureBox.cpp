#include "preview/PictureBox.h"

#include "preview/PreviewViewport.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A screen reader hears a picture box as an image, with its name and description.
QAccessibleInterface *accessiblePictureBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("PictureBox") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

std::int16_t buttonState(Qt::MouseButtons buttons)
{
    std::int16_t state = 0;
    if (buttons & Qt::LeftButton)
        state |= 1;
    if (buttons & Qt::RightButton)
        state |= 2;
    if (buttons & Qt::MiddleButton)
        state |= 4;
    return state;
}

std::int16_t shiftState(Qt::KeyboardModifiers modifiers)
{
    std::int16_t state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 1;
    if (modifiers & Qt::ControlModifier)
        state |= 2;
    if (modifiers & Qt::AltModifier)
        state |= 4;
    return state;
}

// The button that changed counts for a press or release, the held ones for a movement.
std::int16_t changedButton(const QMouseEvent *event)
{
    return buttonState(event->button());
}

float twips(qreal pixels)
{
    return static_cast<float>(pixels * PreviewViewport::TwipsPerPixel);
}

// Drawing in the formats the screen uses keeps repaints and scaling on Qt's fast paths.
QImage screenFormat(const QImage &image)
{
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setProperty("pictureBox", true);
    static const bool accessible = [] {
        QAccessible::installFactory(accessiblePictureBox);
        return true;
    }();
    Q_UNUSED(accessible);
}

void PictureBox::setPicture(const QImage &picture)
{
    // A new picture replaces whatever was drawn before.
    mPicture = screenFormat(picture);
    mDrawing = QImage();
    update();
}

void PictureBox::removePicture()
{
    mPicture = QImage();
    mDrawing = QImage();
    update();
}

void PictureBox::drawScaled(const QImage &source, const QRect &sourceRect, const QSize &targetSize)
{
    QImage drawing(targetSize, QImage::Format_RGB32);
    if (!drawing.isNull()) {
        drawing.fill(palette().color(QPalette::Window));
        QPainter painter(&drawing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), targetSize), source, sourceRect);
    }
    ++mScalings;
    mDrawing = drawing;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!mPicture.isNull())
        painter.drawImage(QPoint(0, 0), mPicture);
    if (!mDrawing.isNull())
        painter.drawImage(QPoint(0, 0), mDrawing);
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit mousePressed(changedButton(event), shiftState(event->modifiers()),
                      twips(event->position().x()), twips(event->position().y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseMoved(buttonState(event->buttons()), shiftState(event->modifiers()),
                    twips(event->position().x()), twips(event->position().y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseReleased(changedButton(event), shiftState(event->modifiers()),
                       twips(event->position().x()), twips(event->position().y()));
}
