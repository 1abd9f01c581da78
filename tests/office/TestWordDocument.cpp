/*
 * Drives WordApplication and its documents through a real office session and judges the result by
 * text, files on disk, clipboard and failure messages. A Word template filled with placeholders is
 * built once at the start; most tests open it or a copy of it, change the document, save elsewhere
 * and reopen the saved file to see what was really written. One office session serves nearly all
 * tests, so a test has to close the documents it opens: later tests rely on which document is
 * active, or on none being open.
 */
#include "platform/Failure.h"
#include "platform/office/EngineMessage.h"
#include "platform/office/WordApplication.h"
#include "tests/office/OfficeProcesses.h"
#include "tests/office/OfficeTestSetup.h"
#include "tests/support/CompoundFile.h"
#include "tests/support/FillInCalls.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/RtfFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <unistd.h>

// What the automation layer does to documents through the real office: replacing in every
// cell, literally; saving as a Word document; closing without a trace; the picture.
class TestWordDocument : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void replaceAllFillsEveryCell_data();
    void replaceAllFillsEveryCell();
    void otherProgramsReadTheSavedDocument_data();
    void otherProgramsReadTheSavedDocument();
    void findOptions_data();
    void findOptions();
    void findSettingsStayWithTheirDocument();
    void onlyReplaceAllIsDone_data();
    void onlyReplaceAllIsDone();
    void savedDocumentStaysOpen();
    void closeActiveDocumentLeavesTheFile_data();
    void closeActiveDocumentLeavesTheFile();
    void activeDocumentIsTheLastOpened();
    void copyAsPicture_data();
    void copyAsPicture();
    void awkwardPaths_data();
    void awkwardPaths();
    void withoutAUtf8Locale_data();
    void withoutAUtf8Locale();
    void openFailures_data();
    void openFailures();
    void engineMessageLosesItsSourceLocation_data();
    void engineMessageLosesItsSourceLocation();
    void saveAsFailure_data();
    void saveAsFailure();

private:
    QString fillIn(const QStringList &values, const QString &output);

    // Shared by all the tests and their rows, so names such as "filled.doc" are written again by
    // each row. It is declared before mWord and therefore destroyed after it, which keeps the
    // folder in place while the session object still exists.
    QTemporaryDir mFolder;
    // Created in initTestCase and quit in cleanupTestCase. Only withoutAUtf8Locale starts a second
    // session, because it needs an office started under other locale settings.
    std::unique_ptr<WordApplication> mWord;
    QString mTemplate; // a Word template holding the placeholders
    // Read once, right after the template is made. Comparing the file with these bytes after a
    // fill shows that the template was not written to.
    QByteArray mTemplateBytes;
};

namespace {

// The placeholders, each in several cells, in several letter cases, and once in the body.
const QStringList placeholders{"<<Line1>>", "<<Line2>>", "<<Line3>>", "<<Line4>>"};
// Two rows of three cells in labelTable. The body paragraph adds one more occurrence, which is why
// the tests expect this number plus 1, that is 7.
constexpr int cellsPerPlaceholder = 6;

// Each cell holds all four placeholders on lines of their own. The column decides the letter case:
// <<Line1>>, then <<LINE1>>, then <<line1>>, so a search that minds the case by default would fill
// only a part of the table.
RtfFixture::Table labelTable()
{
    RtfFixture::Table table;
    for (int row = 0; row < 2; ++row) {
        QStringList cells;
        for (int column = 0; column < 3; ++column) {
            QStringList lines;
            for (const QString &placeholder : placeholders)
                lines.append(column == 0   ? placeholder
                             : column == 1 ? placeholder.toUpper()
                                           : placeholder.toLower());
            cells.append(lines.join('\n'));
        }
        table.append(cells);
    }
    return table;
}

// Turns a thrown Failure into its description, and a step that succeeds into an empty string.
// Callers can thus compare failures as plain values. Exceptions of other types pass through.
QString failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Failure &failure) {
        return failure.description();
    }
    return {};
}

// Opens source, replaces the first placeholder, saves as output and reads it back: the count of
// replacements found there, or the failure's description (a failure fails the row it is in,
// never the whole test program).
QString replacedAndSavedCount(WordApplication &word, const QString &source, const QString &output)
{
    int count = -1;
    const QString failure = failureOf([&] {
        WordDocument document = word.open(source, true);
        document.find().setText(placeholders[0]);
        document.find().setReplacementText("moved");
        document.find().execute(wdReplaceAll);
        document.saveAs(output);
        document.close();
        // The count is taken from the file opened again, not from the document in memory, so it
        // also proves that the output path was written and can be read.
        WordDocument saved = word.open(output, true);
        count = int(saved.range().text().count("moved"));
        saved.close();
    });
    return failure.isEmpty() ? QString::number(count) : failure;
}

// Returns the program's standard output, or an empty string if it did not start, did not finish
// within a minute or ended with an error code. Callers therefore have to treat empty output as a
// failed run.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Counts the pixels darker than mid-grey. QRect's bottom and right are the last row and column
// inside it, hence the <= in both loops: a height of 45 from row 0 covers rows 0 to 44.
int darkPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
    return count;
}

// The digits 0 to 9 repeated up to 10000 characters. The test searches for the value as a whole,
// so a single character lost on the way makes the count fall short.
QString longValue()
{
    QString value;
    for (int index = 0; value.size() < 10000; ++index)
        value += QString::number(index % 10);
    return value.left(10000);
}

} // namespace

void TestWordDocument::initTestCase()
{
    OfficeTestSetup::useTestProfiles();
    mWord = WordApplication::create(OfficeTestSetup::installation());
    mWord->setDisplayAlerts(false);
    // The template: RTF made into a Word document by the office, then marked as a template.
    const QString rtf = mFolder.filePath("labels.rtf");
    // A long paragraph besides: antiword reads no document whose text stream is under 4 KiB
    // (the compound file then keeps it in small blocks, which it cannot read), and newer offices
    // write this short a document that compactly.
    QByteArray filler;
    // The sentence is 65 bytes long, so the loop stops after 70 rounds at 4550 bytes, which is
    // above the 4096 that antiword needs.
    while (filler.size() < 4500)
        filler += "This paragraph keeps the document large enough for every reader. ";
    // The closing "\pard\par}" of the generated RTF is swapped for the filler, the body paragraph
    // with the placeholders and a new closing brace. This depends on the exact ending that
    // RtfFixture writes: if that changes, nothing is replaced, the body occurrence is missing and
    // the counts come to 6 instead of 7.
    QVERIFY(RtfFixture::write(
        rtf, RtfFixture::pages({labelTable()})
                 .replace("\\pard\\par}", "\\pard " + filler + "\\par\\pard Body: " +
                                              placeholders.join(' ').toLatin1() + "\\par}")));
    const QString document = mFolder.filePath("labels.doc");
    WordDocument source = mWord->open(rtf, true);
    source.saveAs(document);
    source.close();
    mTemplate = mFolder.filePath("labels.dot");
    QVERIFY(OfficeTestSetup::makeTemplate(document, mTemplate));
    mTemplateBytes = OfficeTestSetup::contents(mTemplate);
}

void TestWordDocument::cleanupTestCase()
{
    // The pointer is null until initTestCase has created the session, so it is checked before use.
    if (mWord)
        mWord->quit();
}

// Fills the template and saves the result under output, which it hands back for convenience. Each
// row supplies four values, as many as there are placeholders. The template is opened read-only,
// and a Failure from any step is not caught here.
QString TestWordDocument::fillIn(const QStringList &values, const QString &output)
{
    WordDocument document = mWord->open(mTemplate, true);
    FillInCalls::replace(document, placeholders, values);
    document.saveAs(output);
    document.close();
    return output;
}

void TestWordDocument::replaceAllFillsEveryCell_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::newRow("plain") << QStringList{"Jane Example", "12 Main Street", "Springfield", "USA"};
    // These mean something to search and replace engines: & and \1 or $1 stand for matched text in
    // regular expressions, and ^p, ^t and ^& are Word's own codes for a paragraph mark, a tab and
    // the found text. They have to arrive as typed.
    QTest::newRow("pattern characters")
        << QStringList{"Smith & Sons", "$1 and $0", "\\1 \\n \\t", "^p ^t ^& ^^"};
    QTest::newRow("backslashes and quotes")
        << QStringList{"C:\\Users\\Jane\\", "\"double\" 'single'",
                       "\u201Ccurly\u201D \u2018too\u2019", "back\\\\slash"};
    QTest::newRow("scripts") << QStringList{
        "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", "\u041F\u0440\u0438\u0432\u0435\u0442",
        "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
        "\u6771\u4EAC\u90FD \u6E2F\u533A"};
    QTest::newRow("ten thousand characters")
        << QStringList{longValue(), "short", "Ærøskøbing", "São Paulo"};
    // Each value looks like a piece of a placeholder but none contains a whole one, since the test
    // also checks that no placeholder is left in the text.
    QTest::newRow("placeholder-like") << QStringList{"<<Line1", "Line2>>", "<< >>", "<<>>"};
}

void TestWordDocument::replaceAllFillsEveryCell()
{
    QFETCH(QStringList, values);
    const QString output = fillIn(values, mFolder.filePath("filled.doc"));

    // A normal document, not a template, and the template untouched.
    QCOMPARE(CompoundFile::isWordTemplate(OfficeTestSetup::contents(output)), false);
    // The bytes are compared after the save, so this catches a write to the template both while it
    // was open and while the copy was saved.
    QCOMPARE(OfficeTestSetup::contents(mTemplate), mTemplateBytes);

    WordDocument saved = mWord->open(output, true);
    const QString text = saved.range().text();
    saved.close();
    // The comparison ignores case so that a leftover from the upper-case or lower-case column is
    // noticed too.
    for (const QString &placeholder : placeholders)
        QVERIFY2(!text.contains(placeholder, Qt::CaseInsensitive), qPrintable(placeholder));
    // Values are counted whole and with their letter case. A row must not hold a value that occurs
    // inside another of its values, or the count would go above 7.
    for (const QString &value : values)
        QCOMPARE(text.count(value), cellsPerPlaceholder + 1); // every cell, and the body
}

void TestWordDocument::otherProgramsReadTheSavedDocument_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::newRow("plain") << QStringList{"Jane Example", "12 Main Street", "Springfield", "USA"};
    QTest::newRow("pattern characters")
        << QStringList{"Smith & Sons", "$1 and $0", "\\1 backslash", "^p caret"};
    QTest::newRow("scripts") << QStringList{"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",
                                            "\u041F\u0440\u0438\u0432\u0435\u0442",
                                            "\u05E9\u05DC\u05D5\u05DD", "Ærøskøbing"};
}

void TestWordDocument::otherProgramsReadTheSavedDocument()
{
    QFETCH(QStringList, values);
    const QString output = fillIn(values, mFolder.filePath("for others.doc"));
    const QString antiword = QStandardPaths::findExecutable("antiword");
    const QString catdoc = QStandardPaths::findExecutable("catdoc");
    if (antiword.isEmpty() || catdoc.isEmpty())
        QSKIP("antiword and catdoc are needed to read the document as other programs do");
    // Whole paragraphs on a line; the body paragraph shows every value in full.
    const QString byAntiword = run(antiword, {"-w", "0", "-m", "UTF-8.txt", output});
    const QString byCatdoc = run(catdoc, {"-w", "-d", "utf-8", output});
    // An empty text means that run failed. Checking it first keeps a reader that did not work
    // apart from a value that is missing in its output.
    QVERIFY(!byAntiword.isEmpty());
    QVERIFY(!byCatdoc.isEmpty());
    // It is enough that each value occurs somewhere, because replaceAllFillsEveryCell already
    // counts the occurrences.
    for (const QString &value : values) {
        QVERIFY2(byAntiword.contains(value), qPrintable(value + " in\n" + byAntiword));
        QVERIFY2(byCatdoc.contains(value), qPrintable(value + " in\n" + byCatdoc));
    }
    for (const QString &placeholder : placeholders) {
        QVERIFY(!byAntiword.contains(placeholder, Qt::CaseInsensitive));
        QVERIFY(!byCatdoc.contains(placeholder, Qt::CaseInsensitive));
    }
}

void TestWordDocument::findOptions_data()
{
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected"); // of: Apple APPLE apple Applesauce pineapple
    QTest::newRow("any case, in words") << false << false << true << 5;
    QTest::newRow("any case, backwards") << false << false << false << 5;
    // Only "apple" and the end of "pineapple" match in lower case. Whole words without case leave
    // Apple, APPLE and apple, so 3, and both options together leave just the one lower-case word.
    QTest::newRow("matching case") << true << false << true << 2;
    QTest::newRow("whole words") << false << true << true << 3;
    QTest::newRow("whole words, matching case") << true << true << true << 1;
}

void TestWordDocument::findOptions()
{
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    const QString path = mFolder.filePath("apples.rtf");
    QVERIFY(RtfFixture::write(path, RtfFixture::pages({{{"Apple", "APPLE", "apple"},
                                                        {"Applesauce", "pineapple", "pear"}}})));
    WordDocument document = mWord->open(path, true);
    WordFind find = document.find();
    find.setText("apple");
    // The sign does not occur in the source text, so each one found later stands for exactly one
    // replacement.
    find.setReplacementText("#");
    find.setMatchCase(matchCase);
    find.setMatchWholeWord(wholeWord);
    find.setForward(forward);
    find.execute(wdReplaceAll);
    const QString text = document.range().text();
    document.close();
    QCOMPARE(text.count('#'), expected);
    // "pear" does not contain the search text and shows that words that do not match stay as they
    // were.
    QVERIFY(text.contains("pear"));
}

void TestWordDocument::findSettingsStayWithTheirDocument()
{
    const QString path = mFolder.filePath("apples.rtf");
    QVERIFY(RtfFixture::write(path, RtfFixture::pages({{{"Apple", "apple", "APPLE"}}})));
    WordDocument first = mWord->open(path, true);
    // Each call fetches the find object anew, as the automation model allows.
    first.find().setText("apple");
    first.find().setReplacementText("1");
    first.find().setMatchCase(true);
    first.find().execute(wdReplaceAll);
    // With matching case only the lower-case "apple" is replaced. Apple and APPLE stay for the
    // last step.
    QCOMPARE(first.range().text().count('1'), 1);

    // Another document's find starts from the defaults (here: any letter case).
    WordDocument second = mWord->open(path, true);
    // The file on disk still has all three words, as the first document was changed only in
    // memory. Matching case was never set here, so all three are replaced; a setting carried over
    // from the first document would give 1.
    second.find().setText("apple");
    second.find().setReplacementText("2");
    second.find().execute(wdReplaceAll);
    QCOMPARE(second.range().text().count('2'), 3);

    // And the first document's settings are still its own.
    first.find().setText("APPLE");
    // Only the search text is new. The replacement "1" and matching case must still be in force
    // from before: APPLE becomes the second "1" and Apple stays. If the second document's settings
    // had leaked in, the replacement would be "2".
    first.find().execute(wdReplaceAll);
    QCOMPARE(first.range().text().count('1'), 2);
    QVERIFY(first.range().text().contains("Apple"));
    second.close();
    first.close();
}

void TestWordDocument::onlyReplaceAllIsDone_data()
{
    QTest::addColumn<int>("replace");
    QTest::newRow("none") << int(wdReplaceNone);
    QTest::newRow("one") << int(wdReplaceOne);
    QTest::newRow("unknown") << 7;
}

void TestWordDocument::onlyReplaceAllIsDone()
{
    QFETCH(int, replace);
    WordDocument document = mWord->open(mTemplate, true);
    WordFind find = document.find();
    find.setText(placeholders[0]);
    find.setReplacementText("X");
    // Any mode other than wdReplaceAll has to end in a Failure, and the count that follows shows
    // that it was refused before anything was replaced: all 7 occurrences are still there.
    QVERIFY(!failureOf([&] { find.execute(replace); }).isEmpty());
    QCOMPARE(document.range().text().count(placeholders[0], Qt::CaseInsensitive),
             cellsPerPlaceholder + 1);
    document.close();
}

void TestWordDocument::savedDocumentStaysOpen()
{
    WordDocument document = mWord->open(mTemplate, true);
    WordFind find = document.find();
    find.setText(placeholders[0]);
    find.setReplacementText("First");
    find.execute(wdReplaceAll);
    const QString first = mFolder.filePath("first.doc");
    document.saveAs(first);
    // Read directly after the first save, so that a later edit or save that reaches back into this
    // file shows up as a difference.
    const QByteArray firstBytes = OfficeTestSetup::contents(first);
    // The same find object goes on working after saveAs, on the text as it now stands. The 7
    // "First" become 7 "Second" and are saved under another name, while first.doc has to keep its
    // own 7.
    find.setText("First");
    find.setReplacementText("Second");
    find.execute(wdReplaceAll);
    const QString second = mFolder.filePath("second.doc");
    document.saveAs(second);
    document.close();

    QCOMPARE(OfficeTestSetup::contents(first), firstBytes);
    WordDocument one = mWord->open(first, true);
    QCOMPARE(one.range().text().count("First"), cellsPerPlaceholder + 1);
    one.close();
    WordDocument two = mWord->open(second, true);
    QCOMPARE(two.range().text().count("Second"), cellsPerPlaceholder + 1);
    QVERIFY(!two.range().text().contains("First"));
    two.close();
}

void TestWordDocument::closeActiveDocumentLeavesTheFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("modify");
    QTest::newRow("read-only, unchanged") << true << false;
    QTest::newRow("read-only, changed") << true << true;
    QTest::newRow("writable, changed") << false << true;
}

void TestWordDocument::closeActiveDocumentLeavesTheFile()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, modify);
    // A folder of its own for each row, so that the listings below show exactly what opening and
    // closing leaves beside the document.
    QTemporaryDir folder;
    const QString path = folder.filePath("labels.dot");
    QVERIFY(QFile::copy(mTemplate, path));
    const QByteArray before = OfficeTestSetup::contents(path);
    // Kept besides the bytes, because writing the same content again would leave the bytes equal
    // but change the time.
    const QDateTime modified = QFileInfo(path).lastModified();

    WordDocument document = mWord->open(path, readOnly);
    // No lock file beside the document, even while it is open for writing.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labels.dot"});
    if (modify) {
        WordFind find = document.find();
        find.setText(placeholders[1]);
        find.setReplacementText("changed");
        find.execute(wdReplaceAll);
    }
    // Closes the document opened last, here the only one from this test, and drops the changes.
    // The document variable outlives it, and the last check expects its use to be reported as a
    // Failure rather than to reach the closed document.
    mWord->closeActiveDocument(wdDoNotSaveChanges);
    QCOMPARE(OfficeTestSetup::contents(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"labels.dot"});
    QVERIFY(failureOf([&] { document.range().text(); }).contains("closed"));
}

void TestWordDocument::activeDocumentIsTheLastOpened()
{
    WordDocument first = mWord->open(mTemplate, true);
    WordDocument second = mWord->open(mTemplate, true);
    // The refused call must leave the document open: the next call still finds second as the
    // active one and closes it.
    QVERIFY(!failureOf([&] {
                 mWord->closeActiveDocument(wdSaveChanges);
             }).isEmpty()); // saving: refused
    mWord->closeActiveDocument(wdDoNotSaveChanges);
    QVERIFY(failureOf([&] { second.range().text(); }).contains("closed"));
    // Closing the later document makes the earlier one active again, and it must still be
    // readable. The next close then hits first, and one more has nothing left to close.
    QVERIFY(first.range().text().contains(placeholders[0]));
    mWord->closeActiveDocument(wdDoNotSaveChanges);
    QVERIFY(failureOf([&] { first.range().text(); }).contains("closed"));
    QVERIFY(
        failureOf([&] { mWord->closeActiveDocument(wdDoNotSaveChanges); }).contains("No document"));
}

void TestWordDocument::copyAsPicture_data()
{
    QTest::addColumn<int>("pages");
    QTest::newRow("one page") << 1;
    QTest::newRow("two pages") << 2;
    QTest::newRow("three pages") << 3;
}

void TestWordDocument::copyAsPicture()
{
    QFETCH(int, pages);
    QList<RtfFixture::Table> tables;
    for (int page = 1; page <= pages; ++page)
        tables.append({{QStringLiteral("WWWWWWWW %1").arg(page), "MMMMMMMM"}});
    const QString path = mFolder.filePath("pages.rtf");
    QVERIFY(RtfFixture::write(path, RtfFixture::pages(tables)));
    WordDocument document = mWord->open(path, true);

    // The picture's PDF goes to a private temporary file that is removed again.
    QTemporaryDir temporary;
    const QByteArray keptTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    // Emptied first, so that the image read back below can only come from this copy and not from
    // an earlier row.
    QGuiApplication::clipboard()->clear();
    const QImage copied = document.range().copyAsPicture();
    qputenv("TMPDIR", keptTemporary);
    document.close();
    // Covers hidden leftovers only as far as the listing shows them: any visible file or folder
    // still in the private directory fails the row.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());

    // The body of each US Letter page inside its half-inch margins, 7.5 x 10 in at 72 dots per
    // inch, stacked; the same picture on the clipboard and handed back.
    const QImage picture = QGuiApplication::clipboard()->image();
    // 7.5 x 72 is 540 and 10 x 72 is 720, so three pages give a picture of 540 by 2160.
    QCOMPARE(picture.size(), QSize(540, 720 * pages));
    QCOMPARE(copied, picture);
    QCOMPARE(copied.devicePixelRatio(), 1.0);
    for (int page = 0; page < pages; ++page) {
        // The first pixel row of this page in the stacked picture: 0, 720, 1440. Checking each
        // page by itself catches pages that are missing, blank or stacked at the wrong height.
        const int top = page * 720;
        // Text in the first cell, at the body's top-left corner; nothing at the body's foot.
        QVERIFY2(darkPixels(picture, QRect(0, top, 225, 45)) > 150,
                 qPrintable(QString::number(page)));
        // The last 30 rows of the page, for the first page rows 690 to 719, must be free of text.
        QCOMPARE(darkPixels(picture, QRect(0, top + 720 - 30, 540, 30)), 0);
    }
}

void TestWordDocument::awkwardPaths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "with some spaces"
                            << "a file name.doc";
    // In a URL, # and ? would end the path, and %25 would be read as a plain percent sign. The
    // name "100%25 #2?.doc" is only found if the path is encoded before it is used as a URL.
    QTest::newRow("hash and percent") << "50% #1"
                                      << "100%25 #2?.doc";
    QTest::newRow("non-ASCII") << "Grüße Ελλάδα 日本"
                               << "Ünïcödé Датотека.doc";
    QTest::newRow("URL characters") << "a;b=c&d"
                                    << "x[1]{2}@+,.doc";
}

void TestWordDocument::awkwardPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const QString directory = mFolder.filePath(folder);
    QVERIFY(QDir().mkpath(directory));
    const QString source = directory + "/" + name;
    QVERIFY(QFile::copy(mTemplate, source));
    // Source and output lie in the same awkward folder, so both the opening and the saving have to
    // cope with the characters.
    QCOMPARE(replacedAndSavedCount(*mWord, source, directory + "/out " + name),
             QString::number(cellsPerPlaceholder + 1));
}

// The program's own locale is whatever its session gave it; the office it starts reads and
// writes paths with any character all the same, and keeps the rest of that locale.
void TestWordDocument::withoutAUtf8Locale_data()
{
    QTest::addColumn<QStringList>("locale");       // the program's settings; the rest unset
    QTest::addColumn<QString>("nonAscii");         // the path that holds non-ASCII characters
    QTest::addColumn<QStringList>("officeLocale"); // in the office's environment; NAME: unset
    // LC_ALL outranks LC_CTYPE and LANG. The row with LC_ALL=C therefore expects it to be gone
    // from the office's environment, its value spread over the separate categories, and LC_CTYPE
    // alone set to C.UTF-8.
    const struct
    {
        const char *name;
        QStringList locale;
        QStringList office;
    } locales[] = {
        {"no locale", {}, {"LC_CTYPE=C.UTF-8", "LC_ALL", "LANG", "LC_MESSAGES"}},
        {"LC_ALL=C",
         {"LC_ALL=C", "LANG=C.UTF-8"},
         {"LC_CTYPE=C.UTF-8", "LC_ALL", "LANG=C.UTF-8", "LC_MESSAGES=C", "LC_NUMERIC=C",
          "LC_TIME=C", "LC_COLLATE=C", "LC_MONETARY=C"}},
        {"LANG=C with its own messages",
         {"LANG=C", "LC_MESSAGES=POSIX"},
         {"LC_CTYPE=C.UTF-8", "LANG=C", "LC_MESSAGES=POSIX", "LC_ALL"}},
        {"a locale the machine lacks",
         {"LANG=xx_YY.UTF-8"},
         {"LC_CTYPE=C.UTF-8", "LANG=xx_YY.UTF-8", "LC_ALL"}},
        {"a UTF-8 locale, left as it is", {"LANG=C.UTF-8"}, {"LANG=C.UTF-8", "LC_CTYPE", "LC_ALL"}},
    };
    // Each locale is tried twice, with the non-ASCII folder once on the reading side and once on
    // the writing side.
    for (const auto &locale : locales)
        for (const char *nonAscii : {"template", "saved document"})
            QTest::addRow("%s, %s", locale.name, nonAscii)
                << locale.locale << QString::fromLatin1(nonAscii) << locale.office;
}

void TestWordDocument::withoutAUtf8Locale()
{
    QFETCH(QStringList, locale);
    QFETCH(QString, nonAscii);
    QFETCH(QStringList, officeLocale);
    // Has to stand before the session is created, since the office started there is the one whose
    // environment is examined.
    const LocaleEnvironment environment(locale);

    // The shared session's office may already be a child of this process. Listing the children
    // before and after the start singles out the new one.
    const QList<pid_t> offices = OfficeProcesses::childrenOf(getpid());
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    pid_t office = 0;
    for (pid_t child : OfficeProcesses::childrenOf(getpid()))
        if (!offices.contains(child))
            office = child;
    QVERIFY(office > 0);
    // On Linux this file holds the environment the process was started with, as NAME=value entries
    // divided by null bytes, hence the split.
    QFile officeEnvironment(QStringLiteral("/proc/%1/environ").arg(office));
    QVERIFY(officeEnvironment.open(QIODevice::ReadOnly));
    const QList<QByteArray> variables = officeEnvironment.readAll().split('\0');
    const QString plain = mFolder.filePath("plain");
    const QString other = mFolder.filePath("Größe ü Ελλάδα 日本");
    QVERIFY(QDir().mkpath(plain) && QDir().mkpath(other));
    // The row decides which of the two files lies in the folder with Greek and Japanese
    // characters; both file names contain an ü in every row.
    const QString source = (nonAscii == "template" ? other : plain) + "/labels ü.dot";
    const QString output = (nonAscii == "template" ? plain : other) + "/saved ü.doc";
    // All rows use the same few paths, and QFile::copy does not overwrite an existing file.
    // Removing the old output also makes sure that the count comes from this row's save.
    QFile::remove(source);
    QFile::remove(output);
    QVERIFY(QFile::copy(mTemplate, source));
    QCOMPARE(replacedAndSavedCount(*word, source, output),
             QString::number(cellsPerPlaceholder + 1));
    for (const QString &expected : officeLocale) {
        // An entry with = must be there exactly as written; a bare name must not be set at all.
        // The = added for the comparison keeps LANG from matching a variable such as LANGUAGE.
        if (expected.contains('=')) {
            QVERIFY2(variables.contains(expected.toLatin1()), qPrintable(expected));
        } else {
            for (const QByteArray &variable : variables)
                QVERIFY2(!variable.startsWith(expected.toLatin1() + '='), variable.constData());
        }
    }
    word->quit();
}

// The description is the engine's own message, whole but for the place in the engine's source
// that raised it.
void TestWordDocument::openFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("description"); // with the path, and the path as a file URL
    // The temporary folder is not known yet when the rows are made, so %url and %path are
    // placeholders that the test fills in.
    const QString undetected = QStringLiteral("Unsupported URL <%url>: \"type detection failed\"");
    QTest::newRow("missing file") << "missing" << undetected;
    QTest::newRow("a folder") << "folder" << undetected;
    // A file that the office opens, but as something else than a text document (a picture is
    // no such file: newer offices open it as a text document that shows it).
    QTest::newRow("a spreadsheet") << "spreadsheet"
                                   << "The document %path could not be opened.";
}

void TestWordDocument::openFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, description);
    QTemporaryDir folder;
    QString path = folder.filePath("nothing.doc");
    if (setup == "folder") {
        path = folder.filePath("a folder.doc");
        QVERIFY(QDir().mkpath(path));
    } else if (setup == "spreadsheet") {
        path = folder.filePath("table.csv");
        // The file object closes at the end of this block, so the rows are on disk before the
        // office opens the path.
        QFile table(path);
        QVERIFY(table.open(QIODevice::WriteOnly));
        QVERIFY(table.write("name,street\nAnn,1 Way\n") > 0);
    }
    const QString failure = failureOf([&] { mWord->open(path, true); });
    // The engine's message shows the URL in encoded form: "a folder.doc" appears there as
    // "a%20folder.doc".
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QCOMPARE(failure,
             description.replace(QLatin1String("%url"), url).replace(QLatin1String("%path"), path));
    // The session is still fine, and what failed is not open.
    WordDocument document = mWord->open(mTemplate, true);
    // The first close takes the document just opened, and the second must find nothing. If the
    // failed file had stayed on the list of open documents, the second call would close that
    // instead of failing.
    mWord->closeActiveDocument(wdDoNotSaveChanges);
    QVERIFY(failureOf([&] { document.range().text(); }).contains("closed"));
    QVERIFY(
        failureOf([&] { mWord->closeActiveDocument(wdDoNotSaveChanges); }).contains("No document"));
}

void TestWordDocument::engineMessageLosesItsSourceLocation_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("relative path")
        << "Unsupported URL <file:///a.doc>: \"type detection failed\" at "
           "./framework/source/loadenv/loadenv.cxx:189"
        << "Unsupported URL <file:///a.doc>: \"type detection failed\"";
    QTest::newRow("absolute path, line break after")
        << "Could not store at /build/sw/source/core/unocore/unoobj.cxx:12\n"
        << "Could not store";
    // Removing the last place leaves the first one at the end of the text, so it has to go as
    // well.
    QTest::newRow("two places") << "lost at ./a/b.cxx:1 at ./c/d.hxx:22"
                                << "lost";
    QTest::newRow("no place") << "SfxBaseModel::impl_store failed: 0x81a(Error Area:Io)"
                              << "SfxBaseModel::impl_store failed: 0x81a(Error Area:Io)";
    QTest::newRow("at without a path") << "meet at noon:12"
                                       << "meet at noon:12";
    // A place is removed only at the end of the message; in the middle it belongs to the sentence.
    QTest::newRow("place not at the end") << "at ./a/b.cxx:1 is where"
                                          << "at ./a/b.cxx:1 is where";
    // Here the place is all there is, so it is kept and only the space before it goes, rather than
    // leaving an empty message.
    QTest::newRow("nothing but a place") << " at ./a/b.cxx:1"
                                         << "at ./a/b.cxx:1";
}

void TestWordDocument::engineMessageLosesItsSourceLocation()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(EngineMessage::withoutSourceLocation(message), shown);
}

void TestWordDocument::saveAsFailure_data()
{
    QTest::addColumn<QString>("target");
    // "a file" is created by the test as an ordinary file, so no folder of that name can hold the
    // output.
    QTest::newRow("a file in the way") << "a file/out.doc";
    // Linux does not let a program create files of its own directly in /proc, whatever its rights.
    QTest::newRow("a place without files") << "/proc/corvenna test.doc";
}

void TestWordDocument::saveAsFailure()
{
    QFETCH(QString, target);
    const QString file = mFolder.filePath("a file");
    QVERIFY(RtfFixture::write(file, "not a folder"));
    // An absolute target is used as it is; a relative one is placed in the test folder, where the
    // blocking file lies.
    const QString path = QDir::isAbsolutePath(target) ? target : mFolder.filePath(target);
    WordDocument document = mWord->open(mTemplate, true);
    const QString failure = failureOf([&] { document.saveAs(path); });
    // The layer's own word, at once: not the office hanging until it is stopped.
    QVERIFY2(failure.startsWith("The document could not be saved as"), qPrintable(failure));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(OfficeTestSetup::contents(file), "not a folder");
    // The document and the session go on.
    const QString good = mFolder.filePath("new folder/after failure.doc");
    // Nothing in this test makes "new folder", so the first row also depends on saveAs creating
    // it. The same document is used after its failed save, which shows that the failure did not
    // damage it.
    document.saveAs(good);
    document.close();
    QCOMPARE(CompoundFile::isWordTemplate(OfficeTestSetup::contents(good)), false);
    // Nothing but the document is left beside it.
    QCOMPARE(QDir(QFileInfo(good).path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("after failure.doc")});
}

int main(int argc, char **argv)
{
    // The picture test needs the clipboard, so a QGuiApplication is created instead of a core
    // application. It is built before the test object and destroyed after it.
    QGuiApplication application(argc, argv);
    TestWordDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestWordDocument.moc"
