#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

// Reads a Windows cursor file (.CUR): the first image of the file with its hot spot.
// Images stored as 32-bit or 24-bit device-independent bitmaps with their AND mask, or as PNG,
// are understood. A file that cannot be read or is not such a cursor raises a Failure.
class CursorFile
{
public:
    struct Image
    {
        QImage image;
        QPoint hotSpot;
    };

    static Image read(const QString &path);
    static Image parse(const QByteArray &bytes);
    static QCursor load(const QString &path);
};
