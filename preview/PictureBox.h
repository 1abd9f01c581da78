#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

// A picture box: shows the picture it is handed at its own size from its top-left corner,
// and over it a persistent drawing that survives being covered and uncovered, so a repaint
// only copies pixels and never scales. Mouse presses, movements and releases are passed on
// in twips relative to the box, with the held buttons as 1 left, 2 right, 4 middle.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    const QImage &picture() const { return mPicture; }
    // Picture and drawing are gone; only the background shows.
    void removePicture();

    // Stretches source's sourceRect onto the top-left targetSize of a new drawing, both in
    // logical pixels; the drawing has the box's device-pixel ratio, so it is as sharp as the
    // screen. Where the drawing's pixels match the source's, they are a plain copy; where the
    // drawing is smaller, each of its pixels is the average of the source area it covers, so
    // no stroke is dropped; where it is larger, each source pixel is copied to the block it
    // covers. This is the one place where a box scales anything.
    void drawScaled(const QImage &source, const QRect &sourceRect, const QSize &targetSize);
    // An image's size in logical pixels: its pixels over its device-pixel ratio, rounded.
    static QSize logicalSize(const QImage &image);
    const QImage &drawing() const { return mDrawing; }
    // How many times drawScaled has scaled a picture.
    int scalings() const { return mScalings; }

signals:
    void mousePressed(std::int16_t button, std::int16_t shift, float x, float y);
    void mouseMoved(std::int16_t button, std::int16_t shift, float x, float y);
    void mouseReleased(std::int16_t button, std::int16_t shift, float x, float y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage mPicture;
    QImage mDrawing;
    int mScalings = 0;
};
