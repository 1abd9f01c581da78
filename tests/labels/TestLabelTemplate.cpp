/*
 * Checks the built-in label template from two sides. The helpers at the top decode Word's binary
 * structures straight from the template's bytes, while the layout tests query a FlatDocument that
 * the office produced from the same bytes. initTestCase() prepares the shared state, namely the
 * bytes, a copy in a temporary folder and the converted document, and the other slots read it.
 * Most checks are table-driven: a slot ending in _data supplies rows, and its partner runs once
 * for each of them. Expected lengths go through mismatch(), which allows for rounding and returns
 * a message instead of a plain yes or no.
 */
#include "labels/LabelTemplate.h"
#include "platform/Failure.h"
#include "tests/labels/FlatDocument.h"
#include "tests/support/CompoundFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <optional>

namespace {

// In a data table: the property must not be set at all.
const QString kUnset = QStringLiteral("(unset)");

// Bounds are checked before the read, so a wrong offset in a structure ends in a Failure with the
// offset named. With 10 bytes, offset 8 is the last one accepted.
quint16 word16(const QByteArray &bytes, qsizetype offset)
{
    if (offset < 0 || offset + 2 > bytes.size())
        throw Failure(QStringLiteral("offset %1 lies beyond the data").arg(offset));
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// As word16(), but four bytes wide: with 10 bytes, offset 6 is the last one accepted.
quint32 word32(const QByteArray &bytes, qsizetype offset)
{
    if (offset < 0 || offset + 4 > bytes.size())
        throw Failure(QStringLiteral("offset %1 lies beyond the data").arg(offset));
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// The file header's pair (fc, lcb) number `index` of the table of stream positions: where a
// structure lies in the table stream and how long it is. The header's parts before that table
// carry their own lengths.
QPair<quint32, quint32> wordPosition(const QByteArray &header, int index)
{
    // The count of 16-bit values stands at offset 32 and the values follow from 34. With 14 of
    // them the next count is at 34 + 28 = 62.
    const qsizetype shorts = word16(header, 32);
    const qsizetype longsAt = 34 + 2 * shorts;
    const qsizetype longs = word16(header, longsAt);
    // Skips the second count, its 32-bit values and one more 16-bit count. With 22 values this is
    // 62 + 2 + 88 + 2 = 154, and pair 6 then starts at 154 + 48 = 202.
    const qsizetype table = longsAt + 2 + 4 * longs + 2;
    return {word32(header, table + 8 * index), word32(header, table + 8 * index + 4)};
}

// The section properties of a Word document as Word reads them: the operand of every property
// (sprm) in the section's SEPX, keyed by the sprm's code. A document without sections of its
// own has one section.
QList<QHash<quint16, int>> wordSections(const CompoundFile &file)
{
    // Two streams are involved: the list of sections lies in the table stream, but the property
    // lists it points to lie in WordDocument, the stream that also holds the file header.
    const QByteArray header = file.stream(QStringLiteral("WordDocument"));
    const QByteArray table = file.wordTableStream();
    const auto [at, length] = wordPosition(header, 6); // PlcfSed
    // n + 1 character positions, then n descriptors of 12 bytes.
    const qsizetype count = (static_cast<qsizetype>(length) - 4) / 16;
    QList<QHash<quint16, int>> sections;
    for (qsizetype i = 0; i < count; ++i) {
        // The descriptors start after all count + 1 positions. A list of 20 bytes has (20 - 4) /
        // 16 = 1 section, whose descriptor begins 8 bytes in; the offset of its properties follows
        // after another 2 bytes.
        const qsizetype descriptor = at + 4 * (count + 1) + 12 * i;
        const quint32 sepx = word32(table, descriptor + 2);
        QHash<quint16, int> properties;
        // All bits set means that the section stores no properties. It still gets an entry, an
        // empty hash, so the list's size stays the number of sections.
        if (sepx != 0xFFFFFFFF) {
            // The property list opens with its length in bytes, which does not count the two
            // length bytes themselves.
            const qsizetype end = sepx + 2 + word16(header, sepx);
            for (qsizetype p = sepx + 2; p < end;) {
                const quint16 sprm = word16(header, p);
                p += 2;
                // The operand's size is in the sprm's top three bits; 6 means a length byte.
                static const int sizes[8] = {1, 1, 2, 4, 2, 2, -1, 3};
                // 0xB021 >> 13 is 5, so the left margin has a 2-byte operand; 0x301D >> 13 is 1,
                // so the orientation has a single byte. A wrong size here would put every later
                // property in the list out of step.
                int size = sizes[sprm >> 13];
                // The length byte does not count itself, hence the added 1.
                if (size < 0)
                    size = static_cast<quint8>(header.at(p)) + 1;
                // Operands of 3 bytes or of variable length are recorded as 0: the hash shows that
                // the property is there, not what it says.
                int value = 0;
                if (size == 1)
                    value = static_cast<quint8>(header.at(p));
                else if (size == 2)
                    value = static_cast<qint16>(word16(header, p));
                else if (size == 4)
                    value = static_cast<qint32>(word32(header, p));
                // A property that occurs twice keeps its later value.
                properties.insert(sprm, value);
                p += size;
            }
        }
        sections.append(properties);
    }
    return sections;
}

// The paragraph styles of a Word document as Word reads them: name -> name of the style it is
// based on (empty for none).
QHash<QString, QString> wordParagraphStyles(const CompoundFile &file)
{
    const QByteArray header = file.stream(QStringLiteral("WordDocument"));
    const QByteArray table = file.wordTableStream();
    const auto [at, length] = wordPosition(header, 1); // STSH
    const QByteArray sheet = table.mid(at, length);
    // The style sheet opens with a header of its own, preceded by its length. The header's first
    // two words are the number of style slots and the size of the fixed part that precedes the
    // name in each style.
    const qsizetype infoLength = word16(sheet, 0);
    const int count = word16(sheet, 2);
    const qsizetype baseLength = word16(sheet, 4);
    QStringList names;
    QList<int> bases;
    QList<int> kinds;
    qsizetype p = 2 + infoLength;
    for (int i = 0; i < count; ++i) {
        const qsizetype length = word16(sheet, p);
        const QByteArray style = sheet.mid(p + 2, length);
        p += 2 + length;
        // An empty slot still gets a placeholder in all three lists, because styles refer to their
        // base by slot number. Leaving it out would shift the later styles and link them to wrong
        // bases.
        if (length == 0) {
            names.append(QString());
            bases.append(0x0FFF);
            kinds.append(0);
            continue;
        }
        // One word carries both facts: the low 4 bits are the kind, the upper 12 the slot of the
        // base style. 0x0021 would be kind 1, a paragraph style, based on slot 2.
        kinds.append(word16(style, 2) & 0x000F);
        bases.append(word16(style, 2) >> 4);
        // The name follows the fixed part: its length in UTF-16 units, then the characters.
        const qsizetype nameLength = word16(style, baseLength);
        names.append(QString::fromUtf16(
            reinterpret_cast<const char16_t *>(style.constData() + baseLength + 2), nameLength));
    }
    // A second pass, since a style may be based on one in a later slot. The value 0x0FFF for "no
    // base" lies beyond the list unless it has 4096 or more entries, and so yields an empty name.
    QHash<QString, QString> styles;
    for (int i = 0; i < count; ++i) {
        if (kinds.at(i) == 1) // paragraph style
            styles.insert(names.at(i),
                          bases.at(i) < names.size() ? names.at(bases.at(i)) : QString());
    }
    return styles;
}

// Empty when the actual property value is the expected one; otherwise what differs. Lengths
// compare to a thousandth of an inch, since the office writes them rounded; a length that
// is not set counts as 0.
QString mismatch(const QString &actual, const QString &expected)
{
    // Tested first, because the marker is an ordinary string and would otherwise be compared as
    // the expected text.
    if (expected == kUnset)
        return actual.isEmpty() ? QString() : QStringLiteral("set to \"%1\"").arg(actual);
    // The expected value decides how to compare. "13.6pt" is a length, 0.18889 inches, so an
    // actual "0.189in" is 0.00011 off and passes. "portrait" or "bold" gives NaN and must match
    // exactly.
    const double wanted = FlatDocument::inches(expected);
    if (!std::isnan(wanted)) {
        const double got = actual.isEmpty() ? 0.0 : FlatDocument::inches(actual);
        // NaN needs its own test: the comparison NaN > 0.001 is false, so an actual value that is
        // no length would otherwise pass.
        if (std::isnan(got) || std::abs(got - wanted) > 0.001)
            return QStringLiteral("\"%1\" instead of %2").arg(actual, expected);
        return {};
    }
    if (actual != expected)
        return QStringLiteral("\"%1\" instead of \"%2\"").arg(actual, expected);
    return {};
}

} // namespace

// The built-in template as Word and the office see it: a Word 97-2003 template, one page of
// 30 labels in a borderless 10 x 5 grid, and the styles the labels print in.
class TestLabelTemplate : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others and does not go on to them if it fails, so they may
    // take its results for granted.
    void initTestCase();

    void carriedAsBuilt();
    void isWordTemplate();
    void documentSavedFromItIsNoTemplate();
    void readerFindsBothKindsOfStream();
    void readerRejectsDamagedFiles_data();
    void readerRejectsDamagedFiles();

    void wordSection_data();
    void wordSection();
    void wordStyles_data();
    void wordStyles();

    void pageLayout_data();
    void pageLayout();
    void bodyIsOneTableAndOneEmptyParagraph();
    void tableGrid();
    void rowsAndCells_data();
    void rowsAndCells();
    void noBorders();
    void labelCells();
    void styleProperties_data();
    void styleProperties();

private:
    // Both accessors need initTestCase() to have succeeded: the optional is empty before it, and
    // first() needs the one table that it checks for.
    const FlatDocument &document() const { return *mDocument; }
    const FlatDocument::Table &grid() const { return mDocument->tables.first(); }

    // Deletes the folder with its contents when the test object goes. The template copy, the
    // converted files and the office's profile lie in it.
    QTemporaryDir mWork;
    QByteArray mBytes;
    QString mTemplatePath;
    // Optional because FlatDocument has no default constructor and can be built only once the
    // conversion has run.
    std::optional<FlatDocument> mDocument;
};

void TestLabelTemplate::initTestCase()
{
    QVERIFY(mWork.isValid());
    // QFAIL turns a Failure into a failed test with its message; an exception that left the slot
    // would disturb the whole run.
    try {
        mBytes = LabelTemplate::bytes();
        mTemplatePath = mWork.filePath(QStringLiteral("template.dot"));
        QFile file(mTemplatePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(mBytes), mBytes.size());
        // Closed before the conversion, so that the buffered bytes are on disk when the office,
        // another process, opens the file.
        file.close();
        mDocument.emplace(
            FlatDocument::convert(QStringLiteral(CORVENNA_SOFFICE), mTemplatePath, mWork.path()));
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
    QCOMPARE(mDocument->tables.size(), 1);
}

void TestLabelTemplate::carriedAsBuilt()
{
    QFile built(QStringLiteral(CORVENNA_BUILD_DIR "/resources/template/labels.dot"));
    QVERIFY(built.open(QIODevice::ReadOnly));
    // A compound file's header alone takes 512 bytes, so anything up to that size could not hold a
    // document.
    QVERIFY(mBytes.size() > 512);
    QVERIFY(mBytes == built.readAll());
    QVERIFY(QFile::exists(LabelTemplate::resourcePath()));
}

void TestLabelTemplate::isWordTemplate()
{
    const CompoundFile file(mBytes);
    QVERIFY(file.hasStream(QStringLiteral("WordDocument")));
    QVERIFY(file.wordTemplateFlag());
    // The answer has three states. True is expected here, false for the saved document below, and
    // no value for bytes that are no readable compound file.
    QCOMPARE(CompoundFile::isWordTemplate(mBytes), std::optional<bool>(true));
}

// The counterpart that the fill-in run relies on: what the office saves as a Word document
// from the template is no template any more.
void TestLabelTemplate::documentSavedFromItIsNoTemplate()
{
    try {
        // Uses the same work folder, and with it the profile that initTestCase() has already set
        // up. The result is template.doc, next to template.dot and template.fodt.
        const QString saved =
            FlatDocument::convertWithOffice(QStringLiteral(CORVENNA_SOFFICE), mTemplatePath,
                                            QStringLiteral("doc:MS Word 97"), mWork.path());
        const CompoundFile file = CompoundFile::fromFile(saved);
        QVERIFY(file.hasStream(QStringLiteral("WordDocument")));
        QVERIFY(!file.wordTemplateFlag());
        QFile bytes(saved);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        QCOMPARE(CompoundFile::isWordTemplate(bytes.readAll()), std::optional<bool>(false));
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestLabelTemplate::readerFindsBothKindsOfStream()
{
    const CompoundFile file(mBytes);
    // Large streams live in sectors of their own; the file header opens with wIdent.
    const QByteArray word = file.stream(QStringLiteral("WordDocument"));
    // 4096 bytes is the compound format's limit between the two kinds of storage, so these two
    // size checks prove that both ways of reading are exercised.
    QVERIFY(word.size() >= 4096);
    QCOMPARE(qFromLittleEndian<quint16>(word.constData()), quint16(0xA5EC));
    // Small ones live in the mini stream: a property set opens with its byte order mark.
    const QByteArray summary = file.stream(QStringLiteral("\005SummaryInformation"));
    QVERIFY(summary.size() < 4096);
    // The mark is stored as the bytes FE FF, which read as a little-endian number give 0xFFFE.
    QCOMPARE(qFromLittleEndian<quint16>(summary.constData()), quint16(0xFFFE));
    QVERIFY(file.streamNames().contains(QStringLiteral("WordDocument")));
    // Stream names are found whatever their case.
    QVERIFY(file.hasStream(QStringLiteral("worddocument")));
    QVERIFY(!file.hasStream(QStringLiteral("NoSuchStream")));
    QVERIFY_THROWS_EXCEPTION(Failure, file.stream(QStringLiteral("NoSuchStream")));
}

void TestLabelTemplate::readerRejectsDamagedFiles_data()
{
    // Each damaged copy changes one thing in the good bytes, so a row fails for a single known
    // reason.
    QTest::addColumn<QByteArray>("bytes");
    QByteArray badSignature = mBytes;
    badSignature[0] = 'X';
    QByteArray badSectorSize = mBytes;
    // Offset 30 holds the sector size as a power of two: 9 stands for 512 bytes, while 7 would
    // mean 128.
    badSectorSize[30] = 7;
    QByteArray loopingDirectory = mBytes;
    // The directory's first sector, named as its own successor in the allocation table, loops.
    {
        // Header offset 48 holds the number of the directory's first sector, and offset 76 that of
        // the first sector of the allocation table.
        const quint32 directory = qFromLittleEndian<quint32>(mBytes.constData() + 48);
        const quint32 fatSector = qFromLittleEndian<quint32>(mBytes.constData() + 76);
        // Sector n starts at 512 * (n + 1), because the header fills the first 512 bytes. With the
        // allocation table in sector 0 and the directory in sector 2, the entry lies at 512 + 8 =
        // 520. The first table sector has 128 entries, so the directory's number must be below
        // 128.
        qToLittleEndian<quint32>(directory,
                                 loopingDirectory.data() + 512 * (fatSector + 1) + 4 * directory);
    }
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a compound file") << QByteArray(4096, 'a');
    QTest::newRow("signature broken") << badSignature;
    QTest::newRow("sector size unknown") << badSectorSize;
    // The header is intact here, but the sectors that it points to are gone.
    QTest::newRow("header only") << mBytes.left(512);
    QTest::newRow("cut in half") << mBytes.left(mBytes.size() / 2);
    QTest::newRow("directory chain loops") << loopingDirectory;
}

void TestLabelTemplate::readerRejectsDamagedFiles()
{
    QFETCH(QByteArray, bytes);
    // The cast to void makes this an expression. Without it, CompoundFile(bytes); would declare a
    // new variable named bytes and test nothing.
    QVERIFY_THROWS_EXCEPTION(Failure, (void)CompoundFile(bytes));
    // The static query reports the same damage by returning no value, where the constructor
    // throws.
    QCOMPARE(CompoundFile::isWordTemplate(bytes), std::nullopt);
}

// Values in twips (1440 to the inch) and Word's own value for a property that is not written.
void TestLabelTemplate::wordSection_data()
{
    // The default column stands in for a property that the file leaves out. Where it equals the
    // expected value, as for the page width, the row passes with or without the property; where it
    // differs, as for the margins, the property must be present.
    QTest::addColumn<int>("sprm");
    QTest::addColumn<int>("wordDefault");
    QTest::addColumn<int>("expected");
    QTest::newRow("page width 8.5 in") << 0xB01F << 12240 << 12240;
    QTest::newRow("page height 11 in") << 0xB020 << 15840 << 15840;
    QTest::newRow("portrait") << 0x301D << 1 << 1;
    // 13.6 points at 20 twips each are 272 twips.
    QTest::newRow("left margin 13.6 pt") << 0xB021 << 1800 << 272;
    QTest::newRow("right margin 13.6 pt") << 0xB022 << 1800 << 272;
    QTest::newRow("top margin 0.5 in") << 0x9023 << 1440 << 720;
    QTest::newRow("bottom margin 0") << 0x9024 << 1440 << 0;
    QTest::newRow("header 0.5 in from the edge") << 0xB017 << 720 << 720;
    QTest::newRow("footer 0.5 in from the edge") << 0xB018 << 720 << 720;
}

void TestLabelTemplate::wordSection()
{
    QFETCH(int, sprm);
    QFETCH(int, wordDefault);
    QFETCH(int, expected);
    try {
        const QList<QHash<quint16, int>> sections = wordSections(CompoundFile(mBytes));
        QCOMPARE(sections.size(), 1);
        // The sprm column is an int for the sake of the data table, while the hash is keyed by
        // 16-bit codes.
        QCOMPARE(sections.first().value(static_cast<quint16>(sprm), wordDefault), expected);
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestLabelTemplate::wordStyles_data()
{
    // An empty basedOn means that the style has no base.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("basedOn");
    QTest::newRow("Normal") << "Normal"
                            << "";
    QTest::newRow("Name") << "Name"
                          << "Normal";
    QTest::newRow("Address") << "Address"
                             << "Name";
}

void TestLabelTemplate::wordStyles()
{
    QFETCH(QString, style);
    QFETCH(QString, basedOn);
    try {
        const QHash<QString, QString> styles = wordParagraphStyles(CompoundFile(mBytes));
        // Must come before the comparison: value() gives an empty string for a missing style,
        // which would look just like a correct Normal. The message lists the styles that were
        // found.
        QVERIFY2(styles.contains(style), qPrintable(QStringList(styles.keys()).join(", ")));
        QCOMPARE(styles.value(style), basedOn);
    } catch (const Failure &failure) {
        QFAIL(failure.what());
    }
}

void TestLabelTemplate::pageLayout_data()
{
    // The same page as in wordSection_data(), this time as the office understood it.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("width") << "fo:page-width"
                           << "8.5in";
    QTest::newRow("height") << "fo:page-height"
                            << "11in";
    QTest::newRow("orientation") << "style:print-orientation"
                                 << "portrait";
    QTest::newRow("left margin") << "fo:margin-left"
                                 << "13.6pt";
    QTest::newRow("right margin") << "fo:margin-right"
                                  << "13.6pt";
    QTest::newRow("top margin") << "fo:margin-top"
                                << "0.5in";
    // Passes also when the office leaves the attribute out, since mismatch() takes an unset length
    // for 0.
    QTest::newRow("bottom margin") << "fo:margin-bottom"
                                   << "0in";
}

void TestLabelTemplate::pageLayout()
{
    QFETCH(QString, property);
    QFETCH(QString, expected);
    // The page checked below must be the only one; a second page style would mean that part of the
    // document has another layout.
    QCOMPARE(document().masterPages(), QStringList{QStringLiteral("Standard")});
    const QHash<QString, QString> page = document().pageLayout(QStringLiteral("Standard"));
    // Without this, a missing layout would still satisfy the bottom margin row, whose expected
    // value is 0.
    QVERIFY(!page.isEmpty());
    const QString problem = mismatch(page.value(property), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestLabelTemplate::bodyIsOneTableAndOneEmptyParagraph()
{
    // The order counts: table first, then one paragraph. Word needs a paragraph after a table that
    // ends the document, so an empty one is the least there can be.
    QCOMPARE(document().bodyContent,
             (QStringList{QStringLiteral("table"), QStringLiteral("paragraph")}));
    QCOMPARE(document().paragraphs.size(), 1);
    QCOMPARE(document().paragraphs.first().text, QString());
}

void TestLabelTemplate::tableGrid()
{
    const FlatDocument::Table &table = grid();
    // Three label columns with two narrow gaps between them.
    const QList<double> widths = {2.625, 0.125, 2.625, 0.125, 2.625};
    QCOMPARE(table.columnStyles.size(), widths.size());
    for (int column = 0; column < widths.size(); ++column) {
        const QString width =
            document().property(QStringLiteral("table-column"), table.columnStyles.at(column),
                                QStringLiteral("style:column-width"));
        // Written so that the condition must be true: an unset or unreadable width is NaN, for
        // which <= is false, and the test fails.
        QVERIFY2(std::abs(FlatDocument::inches(width) - widths.at(column)) <= 0.001,
                 qPrintable(QStringLiteral("column %1 is %2 wide").arg(column).arg(width)));
    }
    QCOMPARE(table.rows.size(), 10);
    // A covered cell would mean merged cells, and column indexes would no longer stand for labels
    // and gaps.
    for (const FlatDocument::Row &row : table.rows) {
        QCOMPARE(row.cells.size(), 5);
        for (const FlatDocument::Cell &cell : row.cells)
            QVERIFY(!cell.covered);
    }

    const auto tableProperty = [&](const char *name) {
        return document().property(QStringLiteral("table"), table.style, QString::fromLatin1(name));
    };
    QCOMPARE(tableProperty("table:align"), QStringLiteral("left"));
    // The sum of the columns: 3 * 2.625 + 2 * 0.125 = 8.125.
    QString problem = mismatch(tableProperty("style:width"), QStringLiteral("8.125in"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The table sticks out by the cell padding, so the first label's text starts at the margin.
    problem = mismatch(tableProperty("fo:margin-left"), QStringLiteral("-0.75pt"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The table's negative margin and the padding of its first cell must cancel out: -0.75 pt +
    // 0.75 pt = 0.
    const double textStart =
        FlatDocument::inches(tableProperty("fo:margin-left")) +
        FlatDocument::inches(document().property(QStringLiteral("table-cell"),
                                                 table.rows.first().cells.first().style,
                                                 QStringLiteral("fo:padding-left")));
    QVERIFY2(std::abs(textStart) <= 0.001, qPrintable(QString::number(textStart)));
}

void TestLabelTemplate::rowsAndCells_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    // An exact height is written as row-height, a minimum as min-row-height. This row and the next
    // together make sure that a label cannot grow with its text and push the lower ones down.
    QTest::newRow("row exactly 1 in high") << "table-row"
                                           << "style:row-height"
                                           << "1in";
    QTest::newRow("row height not a minimum") << "table-row"
                                              << "style:min-row-height" << kUnset;
    QTest::newRow("row not broken across pages") << "table-row"
                                                 << "fo:keep-together"
                                                 << "always";
    QTest::newRow("cell centred vertically") << "table-cell"
                                             << "style:vertical-align"
                                             << "middle";
    QTest::newRow("cell padding left") << "table-cell"
                                       << "fo:padding-left"
                                       << "0.75pt";
    QTest::newRow("cell padding right") << "table-cell"
                                        << "fo:padding-right"
                                        << "0.75pt";
}

void TestLabelTemplate::rowsAndCells()
{
    QFETCH(QString, family);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    // All ten rows are checked, since each may carry a style of its own.
    for (int r = 0; r < grid().rows.size(); ++r) {
        const FlatDocument::Row &row = grid().rows.at(r);
        QStringList styles;
        // A row contributes its one style, a cell family the styles of all the row's cells, so i
        // in the message is the column for cells and 0 for rows.
        if (family == QLatin1String("table-row")) {
            styles.append(row.style);
        } else {
            for (const FlatDocument::Cell &cell : row.cells)
                styles.append(cell.style);
        }
        for (int i = 0; i < styles.size(); ++i) {
            const QString problem =
                mismatch(document().property(family, styles.at(i), property), expected);
            QVERIFY2(
                problem.isEmpty(),
                qPrintable(
                    QStringLiteral("row %1, %2 %3: %4").arg(r).arg(family).arg(i).arg(problem)));
        }
    }
}

void TestLabelTemplate::noBorders()
{
    // A border may be written once for all sides or side by side, so both spellings are looked up.
    const QStringList borders = {QStringLiteral("fo:border"), QStringLiteral("fo:border-left"),
                                 QStringLiteral("fo:border-right"), QStringLiteral("fo:border-top"),
                                 QStringLiteral("fo:border-bottom")};
    for (const FlatDocument::Row &row : grid().rows) {
        for (const FlatDocument::Cell &cell : row.cells) {
            for (const QString &border : borders) {
                const QString value =
                    document().property(QStringLiteral("table-cell"), cell.style, border);
                // Both an absent border and an explicit "none" count as no border.
                QVERIFY2(value.isEmpty() || value == QLatin1String("none"),
                         qPrintable(border + QStringLiteral(" = ") + value));
            }
        }
    }
}

void TestLabelTemplate::labelCells()
{
    // The two blanks in the last line depend on paragraphText() expanding the office's blank
    // elements.
    const QStringList texts = {QStringLiteral("Customer Name"), QStringLiteral("Street Address"),
                               QStringLiteral("Address 2"), QStringLiteral("City, ST  ZIP Code")};
    const QString paragraph = QStringLiteral("paragraph");
    int labels = 0;
    for (int r = 0; r < grid().rows.size(); ++r) {
        for (int c = 0; c < grid().rows.at(r).cells.size(); ++c) {
            const FlatDocument::Cell &cell = grid().rows.at(r).cells.at(c);
            const QString where = QStringLiteral("row %1, column %2").arg(r).arg(c);
            QVERIFY2(cell.otherContent == 0, qPrintable(where));
            // Odd columns, 1 and 3, are the gaps; labels stand in columns 0, 2 and 4. Even a gap
            // has one paragraph, since a Word cell cannot be without one.
            if (c % 2 == 1) {
                // A gap between two labels holds nothing.
                QCOMPARE(cell.paragraphs.size(), 1);
                QVERIFY2(cell.paragraphs.first().text.isEmpty(), qPrintable(where));
                continue;
            }
            ++labels;
            // Also guards the loop below, which takes paragraphs by index.
            QCOMPARE(cell.paragraphs.size(), texts.size());
            for (int line = 0; line < texts.size(); ++line) {
                const FlatDocument::Paragraph &p = cell.paragraphs.at(line);
                const bool first = line == 0;
                QCOMPARE(p.text, texts.at(line));
                // The office may wrap a paragraph's direct formatting in an automatic style;
                // namedStyle() steps from that to the style the template assigned.
                QCOMPARE(document().namedStyle(paragraph, p.style),
                         first ? QStringLiteral("Name") : QStringLiteral("Address"));
                // As printed, whatever the paragraph's own formatting adds to its style.
                const auto printed = [&](const char *name) {
                    // Starts at the paragraph's own style, automatic or not, so direct formatting
                    // takes precedence over the named style.
                    return document().property(paragraph, p.style, QString::fromLatin1(name));
                };
                // Compared exactly, so "normal" has to be set somewhere: Address is based on the
                // bold Name and must switch the weight back.
                QCOMPARE(printed("fo:font-weight"),
                         first ? QStringLiteral("bold") : QStringLiteral("normal"));
                // Two steps: style:font-name gives the name of a font declaration, and that
                // declaration gives the family.
                QCOMPARE(document().fontFamily(printed("style:font-name")),
                         QStringLiteral("Verdana"));
                for (const auto &[name, expected] :
                     {std::pair{"fo:font-size", "9pt"}, std::pair{"fo:margin-left", "0.4in"},
                      std::pair{"fo:text-indent", "0in"}}) {
                    const QString problem = mismatch(printed(name), QString::fromLatin1(expected));
                    QVERIFY2(problem.isEmpty(),
                             qPrintable(where + QStringLiteral(", ") + QString::fromLatin1(name) +
                                        QStringLiteral(": ") + problem));
                }
            }
        }
    }
    // 10 rows of 3 labels. The count also catches a grid with too few cells, for which the loops
    // would simply check less.
    QCOMPARE(labels, 30);
}

// "Standard" is the office's name for Word's "Normal".
void TestLabelTemplate::styleProperties_data()
{
    // "parent" and "font" in the property column are no attributes; styleProperties() answers them
    // through parentStyle() and fontFamily().
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Normal is the root") << "Standard"
                                        << "parent" << kUnset;
    QTest::newRow("Normal font") << "Standard"
                                 << "font"
                                 << "Verdana";
    QTest::newRow("Normal size") << "Standard"
                                 << "fo:font-size"
                                 << "9pt";
    QTest::newRow("Normal language") << "Standard"
                                     << "fo:language"
                                     << "en";
    QTest::newRow("Normal country") << "Standard"
                                    << "fo:country"
                                    << "US";
    QTest::newRow("Name based on Normal") << "Name"
                                          << "parent"
                                          << "Standard";
    QTest::newRow("Name bold") << "Name"
                               << "fo:font-weight"
                               << "bold";
    QTest::newRow("Name indent") << "Name"
                                 << "fo:margin-left"
                                 << "0.4in";
    QTest::newRow("Name first line") << "Name"
                                     << "fo:text-indent"
                                     << "0in";
    QTest::newRow("Name size") << "Name"
                               << "fo:font-size"
                               << "9pt";
    QTest::newRow("Address based on Name") << "Address"
                                           << "parent"
                                           << "Name";
    // Address inherits from Name, so without a weight of its own it would be bold.
    QTest::newRow("Address not bold") << "Address"
                                      << "fo:font-weight"
                                      << "normal";
    // Inherited values count as well: property() climbs to Name if Address does not set the indent
    // itself.
    QTest::newRow("Address indent") << "Address"
                                    << "fo:margin-left"
                                    << "0.4in";
    QTest::newRow("Address font") << "Address"
                                  << "font"
                                  << "Verdana";
    QTest::newRow("Address language") << "Address"
                                      << "fo:language"
                                      << "en";
}

void TestLabelTemplate::styleProperties()
{
    QFETCH(QString, style);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    const QString paragraph = QStringLiteral("paragraph");
    // Needed first: for a missing style the parent is empty, which would satisfy "Normal is the
    // root", and the other properties would silently come from the family's defaults.
    QVERIFY(document().hasStyle(paragraph, style));
    QString actual;
    if (property == QLatin1String("parent"))
        actual = document().parentStyle(paragraph, style);
    else if (property == QLatin1String("font"))
        actual = document().fontFamily(
            document().property(paragraph, style, QStringLiteral("style:font-name")));
    else
        actual = document().property(paragraph, style, property);
    // For the root style the expected value is kUnset, so an empty parent passes and any name
    // fails.
    const QString problem = mismatch(actual, expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestLabelTemplate)
#include "TestLabelTemplate.moc"
