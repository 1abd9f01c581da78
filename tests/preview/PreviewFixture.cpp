/*
 * Sets up one preview window for a test and gives it pictures and documents whose contents show
 * any damage. The constructor fills the context and the optional cursor file before it builds
 * Form2, because the form reads them while loading. showPicture() then sets the picture, writes
 * the document, shows the form and returns once firstActivate() has turned false. The static
 * makers need no fixture, so data functions can call them.
 */
#include "tests/preview/PreviewFixture.h"

#include "preview/Form2.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QtEndian>

PreviewFixture::PreviewFixture(const QByteArray &cursorFile, Prompter *otherPrompter)
{
    if (!cursorFile.isEmpty()) {
        QFile file(programFolder.filePath(QStringLiteral("HAND-M.CUR")));
        if (file.open(QIODevice::WriteOnly))
            file.write(cursorFile);
    }
    prompter.setApplicationTitle(QStringLiteral("Corvenna (title)"));
    context.programFolder = programFolder.path();
    context.prompter = otherPrompter ? otherPrompter : &prompter;
    context.random = [] { return 0.5; };
    context.endProgram = [this] { ++endProgramCalls; };
    mainWindow.setObjectName(QStringLiteral("Form1"));
    mainWindow.resize(200, 100);

    // Bytes that a text copy would spoil: NULs, CR LF, high bytes, and more than one buffer.
    documentBytes.reserve(200 * 1024);
    // The i / 251 term shifts the sequence, so it does not repeat every 256 bytes: byte 0 is 0 and
    // byte 256 is 1. A lost or repeated block therefore shows.
    for (int i = 0; i < 200 * 1024; ++i)
        documentBytes.append(char((i * 7 + i / 251) & 0xFF));
    // The length is given because the text holds NULs; without it the array would end after six
    // bytes.
    documentBytes.insert(0, QByteArray("\xD0\xCF\x11\xE0\r\n\0\r", 8));

    form = std::make_unique<Form2>(context, &mainWindow);
}

PreviewFixture::~PreviewFixture()
{
    // The form goes first, while the prompter, context and window it was built with still exist.
    form.reset();
}

Form2 &PreviewFixture::showPicture(const QImage &picture)
{
    if (!picture.isNull())
        form->setPicture(picture);
    form->mWordFile = writeDocument(documentBytes);
    form->showPreview();
    waitForSetup();
    return *form;
}

void PreviewFixture::waitForSetup()
{
    QTRY_VERIFY(!form->viewport().firstActivate());
}

QString PreviewFixture::writeDocument(const QByteArray &bytes, const QString &name)
{
    static int counter = 0;
    const QString fileName =
        name.isEmpty() ? QStringLiteral("wrenly%1.doc").arg(12345670 + ++counter) : name;
    const QString filePath = path(fileName);
    QFile file(filePath);
    // QVERIFY returns without a value and cannot be used in a function that returns a string, so a
    // failed write stops the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(filePath));
    return filePath;
}

QString PreviewFixture::path(const QString &name) const
{
    return temporaryFolder.filePath(name);
}

QByteArray PreviewFixture::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QImage PreviewFixture::pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Unique up to 4096 x 4096: at (300, 600) red is 44, green 88 and blue (1 << 4) | 2 = 18.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
    return image;
}

QImage PreviewFixture::sheet()
{
    const qreal ratio = qApp->devicePixelRatio();
    QImage image = pattern(qRound(585 * ratio), qRound(756 * ratio));
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage PreviewFixture::strokes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x % 3 == 1 || y % 3 == 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QByteArray PreviewFixture::handCursor()
{
    const int size = 16;
    const int maskStride = 4;
    // 40 + 1024 + 64 = 1128 bytes. A mask row needs 16 bits but is padded to 4 bytes.
    const int imageBytes = 40 + size * size * 4 + size * maskStride;
    QByteArray bytes(6 + 16 + imageBytes, '\0');
    char *d = bytes.data();
    qToLittleEndian<quint16>(2, d + 2); // a cursor file
    qToLittleEndian<quint16>(1, d + 4); // one image
    d[6] = char(size);
    d[7] = char(size);
    qToLittleEndian<quint16>(3, d + 10); // hot spot
    qToLittleEndian<quint16>(2, d + 12);
    qToLittleEndian<quint32>(quint32(imageBytes), d + 14);
    qToLittleEndian<quint32>(22, d + 18);
    char *header = d + 22;
    qToLittleEndian<quint32>(40, header);
    qToLittleEndian<qint32>(size, header + 4);
    // The height counts the colour rows and the mask rows together.
    qToLittleEndian<qint32>(2 * size, header + 8);
    qToLittleEndian<quint16>(1, header + 12);
    qToLittleEndian<quint16>(32, header + 14);
    char *pixels = header + 40;
    for (int i = 0; i < size * size; ++i) {
        pixels[i * 4 + 0] = char(0x20);
        pixels[i * 4 + 1] = char(0x40);
        pixels[i * 4 + 2] = char(0x80);
        pixels[i * 4 + 3] = char(0xFF);
    }
    return bytes;
}
