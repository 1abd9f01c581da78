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

QSize PictureBox::logicalSize(const QImage &image)
{
    const qreal ratio = image.devicePixelRatio();
    return QSize(qRound(image.width() / ratio), qRound(image.height() / ratio));
}

void PictureBox::drawScaled(const QImage &source, const QRect &sourceRect, const QSize &targetSize)
{
    const qreal sourceRatio = source.devicePixelRatio();
    const qreal ratio = devicePixelRatioF();
    const QRect from(qRound(sourceRect.x() * sourceRatio), qRound(sourceRect.y() * sourceRatio),
                     qRound(sourceRect.width() * sourceRatio),
                     qRound(sourceRect.height() * sourceRatio));
    const QSize to(qRound(targetSize.width() * ratio), qRound(targetSize.height() * ratio));
    QImage drawing(to, QImage::Format_RGB32);
    if (!drawing.isNull()) {
        // Pixels for pixels: the painter works in the drawing's own pixels until it is done,
        // and every rectangle names pixels, so no ratio comes into it. Every pixel of the
        // drawing is drawn, so it needs no background first.
        const QRect target(QPoint(0, 0), to);
        QPainter painter(&drawing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (from.size() == to) {
            painter.drawImage(target, source, from);
        } else if (to.width() < from.width() || to.height() < from.height()) {
            // Qt's smooth scaling averages every source pixel into the one it falls in.
            const QImage part = from == source.rect() ? source : source.copy(from);
            const QImage scaled = part.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(target, scaled, scaled.rect());
        } else {
            // Larger: each source pixel becomes a block, so no stroke is lost either, and it is
            // Qt's fastest scaling (a largest drawing at twice the density in a few ms).
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, source, from);
        }
    }
    drawing.setDevicePixelRatio(ratio);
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
