/*
 * Reads a cursor file into an image and a hot spot and makes a QCursor of them. load calls read
 * for the bytes, and read hands them to parse, which checks the directory and cuts out one image.
 * Qt decodes that image when it is a PNG, decodeBitmap otherwise. Sizes and offsets are checked
 * before pixels are read, and data that does not fit throws a Failure.
 */
#include "platform/CursorFile.h"

#include "platform/Failure.h"

#include <QFile>
#include <QPixmap>
#include <QtEndian>

namespace {

constexpr int DirectoryHeaderSize = 6;
constexpr int DirectoryEntrySize = 16;
constexpr int BitmapHeaderSize = 40;

[[noreturn]] void notACursor(const QString &why)
{
    throw Failure(QStringLiteral("Not a valid cursor file: %1").arg(why));
}

// The caller makes sure that both bytes lie inside the data; nothing is checked here.
quint16 word(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

quint32 dword(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// A device-independent bitmap as stored in cursor and icon files: the header's height counts
// the colour image and the AND mask together, rows run bottom-up, each padded to 4 bytes.
QImage decodeBitmap(const QByteArray &data)
{
    if (data.size() < BitmapHeaderSize || dword(data, 0) < BitmapHeaderSize)
        notACursor(QStringLiteral("bitmap header missing"));
    const qint32 width = qint32(dword(data, 4));
    const qint32 doubledHeight = qint32(dword(data, 8));
    const int bitCount = word(data, 14);
    const quint32 compression = dword(data, 16);
    // A cursor 32 pixels high stores 64 here. A negative height, which marks top-down rows in
    // other bitmaps, is refused below.
    const qint32 height = doubledHeight / 2;
    if (width <= 0 || width > 256 || height <= 0 || height > 256)
        notACursor(QStringLiteral("image size %1 x %2").arg(width).arg(height));
    if (compression != 0 || (bitCount != 32 && bitCount != 24))
        notACursor(QStringLiteral("only 24-bit and 32-bit images are supported"));

    // Rounds a row up to whole 32-bit units: 5 pixels at 24 bits are 15 bytes, stored as 16; their
    // mask row takes 4.
    const qsizetype colourStride = ((qsizetype(width) * bitCount + 31) / 32) * 4;
    const qsizetype maskStride = ((qsizetype(width) + 31) / 32) * 4;
    const qsizetype colourStart = dword(data, 0);
    const qsizetype maskStart = colourStart + colourStride * height;
    const bool hasMask = data.size() >= maskStart + maskStride * height;
    if (data.size() < maskStart)
        notACursor(QStringLiteral("image data cut short"));

    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    for (int row = 0; row < height; ++row) {
        const uchar *source = bytes + colourStart + colourStride * (height - 1 - row);
        auto *target = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            const uchar *pixel = source + x * (bitCount / 8);
            const int alpha = bitCount == 32 ? pixel[3] : 255;
            // One non-zero alpha byte makes the image keep its own alpha and skip the mask; a
            // 24-bit image never sets this.
            anyAlpha = anyAlpha || (bitCount == 32 && alpha != 0);
            target[x] = qRgba(pixel[2], pixel[1], pixel[0], alpha);
        }
    }
    // Without an alpha channel of its own the AND mask says which pixels are transparent.
    if (hasMask && !anyAlpha) {
        for (int row = 0; row < height; ++row) {
            const uchar *mask = bytes + maskStart + maskStride * (height - 1 - row);
            auto *target = reinterpret_cast<QRgb *>(image.scanLine(row));
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 tests bit 0x20 of byte 1.
                const bool transparent = mask[x / 8] & (0x80 >> (x % 8));
                // Opaque pixels need their alpha set, since a 32-bit image gets here with alpha 0
                // throughout and would stay invisible.
                target[x] = transparent ? qRgba(0, 0, 0, 0) : (target[x] | 0xFF000000u);
            }
        }
    }
    return image;
}

} // namespace

CursorFile::Image CursorFile::parse(const QByteArray &bytes)
{
    if (bytes.size() < DirectoryHeaderSize + DirectoryEntrySize)
        notACursor(QStringLiteral("file too short"));
    if (word(bytes, 0) != 0 || word(bytes, 2) != 2 || word(bytes, 4) == 0)
        notACursor(QStringLiteral("no cursor directory"));
    // Only the first directory entry is used, however many images the file holds.
    const qsizetype entry = DirectoryHeaderSize;
    const QPoint hotSpot(word(bytes, entry + 4), word(bytes, entry + 6));
    const qsizetype size = dword(bytes, entry + 8);
    const qsizetype offset = dword(bytes, entry + 12);
    // Comparing size with what is left after offset needs no sum that could overflow: in a
    // 100-byte file, an image at 22 may have 78 bytes.
    if (size <= 0 || offset < DirectoryHeaderSize + DirectoryEntrySize || offset > bytes.size() ||
        size > bytes.size() - offset)
        notACursor(QStringLiteral("image outside the file"));
    const QByteArray data = bytes.mid(offset, size);

    Image result;
    if (data.startsWith("\x89PNG")) {
        if (!result.image.loadFromData(data, "PNG"))
            notACursor(QStringLiteral("damaged PNG image"));
    } else {
        result.image = decodeBitmap(data);
    }
    // Positions count from 0, so 31 is the last one in a width of 32.
    if (hotSpot.x() >= result.image.width() || hotSpot.y() >= result.image.height())
        notACursor(QStringLiteral("hot spot outside the image"));
    result.hotSpot = hotSpot;
    return result;
}

CursorFile::Image CursorFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    // At most 1 MiB is read; an image reaching past that is refused by parse as outside the file.
    const QByteArray bytes = file.read(1 << 20);
    if (file.error() != QFileDevice::NoError)
        throw Failure(file.errorString());
    return parse(bytes);
}

QCursor CursorFile::load(const QString &path)
{
    const Image cursor = read(path);
    return QCursor(QPixmap::fromImage(cursor.image), cursor.hotSpot.x(), cursor.hotSpot.y());
}
