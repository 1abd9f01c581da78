/*
 * Parses an OLE compound document held in memory and gives access to its streams by path, with
 * extra readers for Word 97-2003 files. A temporary Reader loads the allocation table, then the
 * directory, then the mini stream, since each step needs the one before it. The CompoundFile
 * constructor walks the directory tree and copies the streams' bytes into mStreams, which the
 * later queries search. The Word methods build on those lookups: wordHeader() validates the main
 * stream, its flags pick the table stream, and wordText() joins the text from both. Malformed
 * input ends in a thrown Failure.
 */
#include "tests/support/CompoundFile.h"

#include "platform/Failure.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <functional>

namespace {

// Larger values are markers such as kEndOfChain, not sector positions, so sector() refuses them.
constexpr quint32 kMaxRegularSector = 0xFFFFFFFA;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kHeaderSize = 512;
constexpr int kEntrySize = 128;
constexpr int kHeaderFatEntries = 109;

enum EntryType : quint8 { kUnused = 0, kStorage = 1, kStreamEntry = 2, kRoot = 5 };

// Being noreturn, it works as a guard: code after a failed check needs no return value or else
// branch.
[[noreturn]] void malformed(const QString &why)
{
    throw Failure(QStringLiteral("Not a well-formed compound document: ") + why);
}

quint16 u16(const QByteArray &bytes, qsizetype offset)
{
    // Offsets often come from the document itself, so the range is checked before the raw pointer
    // read. In a 10-byte array, 8 is the last offset accepted here.
    if (offset < 0 || offset + 2 > bytes.size())
        malformed(QStringLiteral("a field lies beyond the end of its data"));
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

quint32 u32(const QByteArray &bytes, qsizetype offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        malformed(QStringLiteral("a field lies beyond the end of its data"));
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// The links left, right and child are positions in Reader::entries, with kNoStream meaning no
// link. Whether start counts regular or mini sectors depends on type and size, as content()
// decides.
struct Entry
{
    QString name;
    quint8 type = kUnused;
    quint32 left = kNoStream;
    quint32 right = kNoStream;
    quint32 child = kNoStream;
    quint32 start = kEndOfChain;
    quint64 size = 0;
};

// One parse of the container; only the streams outlive it.
class Reader
{
public:
    // Keeps a reference to the bytes, so they must outlive the Reader. The header fields come
    // first because the sector size governs all later offsets.
    explicit Reader(const QByteArray &file) : mFile(file)
    {
        if (mFile.size() < kHeaderSize ||
            !mFile.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
            malformed(QStringLiteral("the signature is missing"));
        if (u16(mFile, 28) != 0xFFFE)
            malformed(QStringLiteral("the byte order mark is wrong"));
        mMajorVersion = u16(mFile, 26);
        const quint16 sectorShift = u16(mFile, 30);
        const quint16 miniShift = u16(mFile, 32);
        if ((mMajorVersion != 3 && mMajorVersion != 4) || (sectorShift != 9 && sectorShift != 12))
            malformed(QStringLiteral("unknown version %1 or sector size").arg(mMajorVersion));
        if (miniShift >= sectorShift)
            malformed(QStringLiteral("the mini sector size is not below the sector size"));
        // A shift of 9 gives 512-byte sectors and 12 gives 4096.
        mSectorSize = 1 << sectorShift;
        mMiniSectorSize = 1 << miniShift;
        mMiniCutoff = u32(mFile, 56);
        readFat();
        readDirectory();
        readMiniStream();
    }

    QList<Entry> entries;

    QByteArray content(const Entry &entry) const
    {
        // Some writers give empty streams a start sector; there is nothing to follow.
        if (entry.size == 0)
            return {};
        // The root's content is the mini stream itself, so it must come from regular sectors
        // whatever its size. For other entries, a cutoff of 4096 sends 4095 bytes to the mini
        // chain and 4096 to the regular one.
        const bool mini = entry.type != kRoot && entry.size < mMiniCutoff;
        const QByteArray data = mini ? miniChain(entry.start) : chain(entry.start);
        if (static_cast<quint64>(data.size()) < entry.size)
            malformed(QStringLiteral("the stream \"%1\" is cut short").arg(entry.name));
        // Chains yield whole sectors, so the padding is cut off: 600 bytes in 64-byte mini sectors
        // arrive as 640.
        return data.left(static_cast<qsizetype>(entry.size));
    }

private:
    QByteArray sector(quint32 index) const
    {
        // The added one skips the header, which takes up the first sector's space: with 512-byte
        // sectors, sector 0 starts at 512 and sector 2 at 1536.
        const qsizetype offset = (static_cast<qsizetype>(index) + 1) * mSectorSize;
        if (index > kMaxRegularSector || offset >= mFile.size())
            malformed(QStringLiteral("sector %1 lies beyond the end of the file").arg(index));
        // The last sector may be stored without its padding.
        return mFile.mid(offset, mSectorSize);
    }

    void readFat()
    {
        QList<quint32> fatSectors;
        const quint32 fatCount = u32(mFile, 44);
        // Takes all the header's slots, used or not; fatCount limits later which of them are read.
        for (int i = 0; i < kHeaderFatEntries; ++i)
            fatSectors.append(u32(mFile, 76 + 4 * i));
        // Tables of more than 109 sectors continue in a chain of extension sectors, each
        // ending with the index of the next.
        quint32 next = u32(mFile, 68);
        // The links come from the file, so without this set a loop would append entries forever.
        QSet<quint32> seen;
        while (next <= kMaxRegularSector) {
            if (seen.contains(next))
                malformed(QStringLiteral("the allocation table's extension loops"));
            seen.insert(next);
            const QByteArray extension = sector(next);
            // A 512-byte sector holds 127 table entries, and its last four bytes, at 508, are the
            // link to the next.
            const int perSector = mSectorSize / 4 - 1;
            for (int i = 0; i < perSector; ++i)
                fatSectors.append(u32(extension, 4 * i));
            next = u32(extension, 4 * perSector);
        }
        if (fatCount > static_cast<quint32>(fatSectors.size()))
            malformed(QStringLiteral("the header names more allocation sectors than it lists"));
        // The parts must be joined in list order, because a position in mFat is a sector number.
        // With 128 entries per part, sector 130 is entry 2 of the second part.
        for (quint32 i = 0; i < fatCount; ++i) {
            const QByteArray part = sector(fatSectors.at(i));
            for (qsizetype offset = 0; offset + 4 <= part.size(); offset += 4)
                mFat.append(u32(part, offset));
        }
    }

    // Joins the sectors from start on, taking each next index from mFat. A start of kEndOfChain
    // gives empty data.
    QByteArray chain(quint32 start) const
    {
        QByteArray data;
        qsizetype steps = 0;
        for (quint32 index = start; index != kEndOfChain;) {
            // A chain without repeats cannot have more steps than the table has entries, so the
            // counter catches loops without recording visited sectors. Other markers fail the
            // index test.
            if (index >= static_cast<quint32>(mFat.size()) || ++steps > mFat.size())
                malformed(QStringLiteral("a sector chain is broken or loops"));
            data += sector(index);
            index = mFat.at(index);
        }
        return data;
    }

    QByteArray miniChain(quint32 start) const
    {
        QByteArray data;
        qsizetype steps = 0;
        for (quint32 index = start; index != kEndOfChain;) {
            if (index >= static_cast<quint32>(mMiniFat.size()) || ++steps > mMiniFat.size())
                malformed(QStringLiteral("a mini sector chain is broken or loops"));
            // Unlike in sector(), no header precedes the data: mini sector 3 of 64 bytes starts at
            // 192. A partial mini sector is rejected.
            const qsizetype offset = static_cast<qsizetype>(index) * mMiniSectorSize;
            if (offset + mMiniSectorSize > mMiniStream.size())
                malformed(QStringLiteral("a mini sector lies beyond the mini stream"));
            data += mMiniStream.mid(offset, mMiniSectorSize);
            index = mMiniFat.at(index);
        }
        return data;
    }

    void readDirectory()
    {
        const QByteArray directory = chain(u32(mFile, 48));
        for (qsizetype offset = 0; offset + kEntrySize <= directory.size(); offset += kEntrySize) {
            const QByteArray raw = directory.mid(offset, kEntrySize);
            Entry entry;
            // The length is in bytes of UTF-16, so 64 means 31 characters plus the zero, and 4
            // means one character.
            const quint16 nameBytes = u16(raw, 64);
            if (nameBytes > 64 || nameBytes % 2 != 0)
                malformed(QStringLiteral("a directory entry's name is too long"));
            // The length counts the terminating zero.
            const int nameLength = nameBytes > 0 ? nameBytes / 2 - 1 : 0;
            entry.name =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), nameLength);
            entry.type = static_cast<quint8>(raw.at(66));
            entry.left = u32(raw, 68);
            entry.right = u32(raw, 72);
            entry.child = u32(raw, 76);
            entry.start = u32(raw, 116);
            entry.size = u32(raw, 120);
            // Version 3 files may leave garbage in the size's high half.
            if (mMajorVersion == 4)
                entry.size |= static_cast<quint64>(u32(raw, 124)) << 32;
            // Unused entries are kept too, because the tree links count positions in the
            // directory.
            entries.append(entry);
        }
        // The root must come first: readMiniStream() and the tree walk both take it from position
        // 0.
        if (entries.isEmpty() || entries.first().type != kRoot)
            malformed(QStringLiteral("the root entry is missing"));
    }

    void readMiniStream()
    {
        const Entry &root = entries.first();
        // With no mini stream, both mini members stay empty, and a later non-empty mini chain
        // fails in miniChain().
        if (root.size == 0)
            return;
        mMiniStream = content(root);
        const quint32 miniFatStart = u32(mFile, 60);
        if (miniFatStart > kMaxRegularSector)
            return;
        const QByteArray table = chain(miniFatStart);
        for (qsizetype offset = 0; offset + 4 <= table.size(); offset += 4)
            mMiniFat.append(u32(table, offset));
    }

    const QByteArray &mFile;
    quint16 mMajorVersion = 3;
    int mSectorSize = 512;
    int mMiniSectorSize = 64;
    quint32 mMiniCutoff = 4096;
    QList<quint32> mFat;
    QList<quint32> mMiniFat;
    QByteArray mMiniStream;
};

} // namespace

CompoundFile::CompoundFile(const QByteArray &bytes)
{
    const Reader reader(bytes);
    const QList<Entry> &entries = reader.entries;

    // Each storage keeps its children in a binary tree of siblings, rooted at its child entry.
    QSet<quint32> visited;
    // A std::function, so that the lambda can call itself. It visits left siblings, the entry,
    // then right siblings, which sets the order of mStreams. A stream B inside storage A gets the
    // path "A/B".
    std::function<void(quint32, const QString &)> walk = [&](quint32 index, const QString &prefix) {
        if (index == kNoStream)
            return;
        // The visited set spans all storages, so an entry reached twice is an error, and the
        // recursion cannot go deeper than the number of entries.
        if (index >= static_cast<quint32>(entries.size()) || visited.contains(index))
            malformed(QStringLiteral("the directory tree is broken or loops"));
        visited.insert(index);
        const Entry &entry = entries.at(static_cast<qsizetype>(index));
        walk(entry.left, prefix);
        if (entry.type == kStreamEntry)
            mStreams.append({prefix + entry.name, reader.content(entry)});
        else if (entry.type == kStorage)
            walk(entry.child, prefix + entry.name + QLatin1Char('/'));
        walk(entry.right, prefix);
    };
    // Marks the root as seen, so a link back to it counts as a loop. The walk starts at its child,
    // which keeps the root's name out of the paths.
    visited.insert(0);
    walk(entries.first().child, QString());
}

CompoundFile CompoundFile::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(path + QStringLiteral(": ") + file.errorString());
    return CompoundFile(file.readAll());
}

QStringList CompoundFile::streamNames() const
{
    QStringList names;
    for (const Stream &stream : mStreams)
        names.append(stream.path);
    return names;
}

// Ignores case and returns the first match, or null if there is none. The pointer refers into
// mStreams, so it must not outlive this object.
const CompoundFile::Stream *CompoundFile::find(const QString &path) const
{
    for (const Stream &stream : mStreams) {
        if (stream.path.compare(path, Qt::CaseInsensitive) == 0)
            return &stream;
    }
    return nullptr;
}

bool CompoundFile::hasStream(const QString &path) const
{
    return find(path) != nullptr;
}

// An absent stream throws, while an empty one returns empty bytes, so callers can tell them apart.
QByteArray CompoundFile::stream(const QString &path) const
{
    const Stream *stream = find(path);
    if (!stream)
        throw Failure(QStringLiteral("The compound document has no stream \"%1\".").arg(path));
    return stream->bytes;
}

// Returns the whole stream, not just its header, because wordText() reads the characters from it
// too. The size check also covers the flags word at 0x0A.
QByteArray CompoundFile::wordHeader() const
{
    if (!hasStream(QStringLiteral("WordDocument")))
        throw Failure(QStringLiteral("The compound document holds no Word document."));
    const QByteArray header = stream(QStringLiteral("WordDocument"));
    // wIdent, the first word of every Word 97-2003 file header.
    if (header.size() < 0x0C || u16(header, 0) != 0xA5EC)
        throw Failure(QStringLiteral("The \"WordDocument\" stream has no Word file header."));
    return header;
}

bool CompoundFile::wordTemplateFlag() const
{
    return (u16(wordHeader(), 0x0A) & 0x0001) != 0;
}

// An empty result means the bytes could not be read as a Word document, which differs from false,
// a readable document without the template flag. Exceptions other than Failure pass through.
std::optional<bool> CompoundFile::isWordTemplate(const QByteArray &fileBytes)
{
    try {
        return CompoundFile(fileBytes).wordTemplateFlag();
    } catch (const Failure &) {
        return std::nullopt;
    }
}

// A file may hold both table streams, so the header flag decides, not which one exists.
QByteArray CompoundFile::wordTableStream() const
{
    const bool oneTable = (u16(wordHeader(), 0x0A) & 0x0200) != 0;
    return stream(oneTable ? QStringLiteral("1Table") : QStringLiteral("0Table"));
}

QString CompoundFile::wordText() const
{
    const QByteArray header = wordHeader();
    const QByteArray table = wordTableStream();
    // From the file header: ccpText, the main text's length in characters, and fcClx / lcbClx,
    // where the piece table lies in the table stream.
    const quint32 textLength = u32(header, 0x4C);
    const quint32 clx = u32(header, 0x1A2);
    const quint32 clxSize = u32(header, 0x1A6);
    qsizetype at = clx;
    const qsizetype end = qsizetype(clx) + clxSize;
    // Each Prc has a marker byte, a two-byte length and that many bytes of data, so a length of 10
    // moves on by 13.
    while (at < end && table.at(at) == 0x01) // property lists (Prc) before the piece table
        at += 3 + u16(table, at + 1);
    if (at >= end || table.at(at) != 0x02)
        malformed(QStringLiteral("the Word document has no piece table"));
    const quint32 pieceTableSize = u32(table, at + 1);
    const qsizetype pieces = at + 5;
    // For n pieces the table holds n + 1 four-byte character positions, then n eight-byte
    // descriptors, 12n + 4 bytes in all. A size of 28 thus means two pieces.
    if (pieceTableSize < 4 || (pieceTableSize - 4) % 12 != 0)
        malformed(QStringLiteral("the piece table has a size that fits no pieces"));
    const quint32 count = (pieceTableSize - 4) / 12;
    QString text;
    for (quint32 piece = 0; piece < count && quint32(text.size()) < textLength; ++piece) {
        const quint32 first = u32(table, pieces + 4 * piece);
        const quint32 last = u32(table, pieces + 4 * (piece + 1));
        if (last < first)
            malformed(QStringLiteral("a piece ends before it starts"));
        // Skips all positions, the earlier descriptors and the first two bytes of this one. For
        // piece 1 of 2 that is 12 + 8 + 2 = 22.
        const quint32 fc = u32(table, pieces + 4 * (count + 1) + 8 * piece + 2);
        // Clips the last piece so that the text stops at textLength, even when the pieces go on
        // past the main text.
        const quint32 length = std::min(last - first, textLength - quint32(text.size()));
        if ((fc & 0x40000000) != 0) { // eight bits a character (read as Latin-1)
            // In this form the offset is stored doubled: 0x40001000 loses its flag bit and is
            // halved to 0x800.
            const qsizetype offset = (fc & ~0x40000000u) / 2;
            if (offset + length > header.size())
                malformed(QStringLiteral("a piece lies beyond the end of the text"));
            for (quint32 i = 0; i < length; ++i)
                text += QChar(quint8(header.at(offset + i)));
        } else {
            // Here fc is a plain byte offset and each character takes two bytes; u16() checks the
            // range for each one.
            for (quint32 i = 0; i < length; ++i)
                text += QChar(u16(header, qsizetype(fc) + 2 * i));
        }
    }
    return text;
}
