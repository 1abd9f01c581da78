#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A reader of compound document files, the container of Word 97-2003 documents and templates:
// it follows the header, the sector allocation table (with its extension sectors), the mini
// stream and the directory, and hands out every stream's bytes. Tests use it to look at what
// the office really wrote. Malformed files raise a Failure instead of reading out of bounds.
class CompoundFile
{
public:
    explicit CompoundFile(const QByteArray &bytes);
    static CompoundFile fromFile(const QString &path);

    // Paths of all streams; a stream inside a storage is "Storage/Stream".
    QStringList streamNames() const;
    // Names compare without regard to letter case, as in the format itself.
    bool hasStream(const QString &path) const;
    // Throws Failure when there is no such stream.
    QByteArray stream(const QString &path) const;

    // Word's file header (FIB) at the start of the "WordDocument" stream: fDot, bit 0 of the
    // 16-bit little-endian word at offset 0x0A, is set in templates and clear in documents.
    // Throws Failure when the file holds no Word document.
    bool wordTemplateFlag() const;
    // The same for a file's bytes: std::nullopt when they are no Word 97-2003 file at all.
    static std::optional<bool> isWordTemplate(const QByteArray &fileBytes);
    // The table stream that the same word's fWhichTblStm bit (bit 9) chooses: "1Table" or
    // "0Table". It holds the style sheet and the positions of the section properties.
    QByteArray wordTableStream() const;
    // The main text of the Word document exactly as stored, through its piece table: Word's own
    // marks included (13 ends a paragraph, 11 breaks a line, 7 ends a table cell or row).
    QString wordText() const;

private:
    struct Stream
    {
        QString path;
        QByteArray bytes;
    };

    const Stream *find(const QString &path) const;
    QByteArray wordHeader() const;

    QList<Stream> mStreams;
};
