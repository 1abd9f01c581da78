/*
 * Exercises the cursor reader, the skinning component and the Qt message box against real files
 * and real widgets. Cursor and skin tests feed in shipped resources or deliberately broken input,
 * and expect either exact results or a Failure exception. The message box tests queue a timer
 * callback first, because the prompt blocks; the callback inspects the open box, clicks a button
 * and leaves what it saw in local variables for checking afterwards. Each test builds its own
 * objects, so none relies on another having run.
 */
#include "platform/CursorFile.h"
#include "platform/Failure.h"
#include "platform/QtPrompter.h"
#include "platform/SkinFramework.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

// The platform stand-ins: the cursor reader, the skinning component, the real message box.
class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void shippedCursorHasItsHotSpot();
    // Qt Test calls a slot ending in _data before its namesake, then runs the namesake once per
    // row. The column names and types set up there must match those in QFETCH.
    void damagedCursorsAreRefused_data();
    void damagedCursorsAreRefused();
    void skinLoadsAndApplies();
    void unreadableSkinIsAFailure_data();
    void unreadableSkinIsAFailure();
    void realMessageBoxShowsBareCarriageReturnsAsLineBreaks();
    void screenReaderHearsTitleAndText_data();
    void screenReaderHearsTitleAndText();
    void saveDialogFilterBecomesQtNameFilter();
};

namespace {
QByteArray shippedCursor()
{
    // The macro has to expand to a string literal, since it is joined to the path at compile time.
    // If the file can't be opened the result is an empty array, which parse is expected to refuse.
    QFile file(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/HAND-M.CUR"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestPlatform::shippedCursorHasItsHotSpot()
{
    const CursorFile::Image cursor = CursorFile::parse(shippedCursor());
    QCOMPARE(cursor.image.size(), QSize(32, 32));
    QCOMPARE(cursor.hotSpot, QPoint(6, 0));
    // The finger tip is drawn (opaque) right under the hot spot; the corner is transparent.
    QCOMPARE(qAlpha(cursor.image.pixel(6, 0)), 255);
    QCOMPARE(qAlpha(cursor.image.pixel(31, 31)), 0);
    // Takes the second route, from a path to a finished QCursor, to show that the hot spot
    // survives the conversion too.
    const QCursor qtCursor =
        CursorFile::load(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/HAND-M.CUR"));
    QCOMPARE(qtCursor.hotSpot(), QPoint(6, 0));
}

void TestPlatform::damagedCursorsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = shippedCursor();
    QTest::newRow("empty") << QByteArray();
    // The replacement works in place, so it is done on a copy. Byte 2 is the low byte of the type
    // field, where 1 means icon and 2 means cursor.
    QTest::newRow("an icon, not a cursor") << QByteArray(good).replace(2, 1, "\x01");
    QTest::newRow("cut short") << good.left(good.size() / 2);
    QByteArray outside = good;
    // The first directory entry follows the 6-byte file header and holds the image offset 12 bytes
    // in, so this overwrites bytes 18 to 21. The value is the largest signed 32-bit number: adding
    // a size to it in that type would overflow, so a bounds check has to cope with that. Calling
    // data() detaches the copy and leaves the good bytes unchanged.
    qToLittleEndian<quint32>(0x7fffffff, outside.data() + 6 + 12);
    QTest::newRow("image offset outside the file") << outside;
    QByteArray hotSpot = good;
    // Bytes 10 and 11 hold the horizontal hot spot. The image is 32 pixels wide, so columns run
    // from 0 to 31 and 40 falls outside.
    qToLittleEndian<quint16>(40, hotSpot.data() + 6 + 4);
    QTest::newRow("hot spot outside the image") << hotSpot;
    QByteArray depth = good;
    // With a single directory entry the bitmap header starts at 6 + 16 = 22, and its
    // bits-per-pixel field lies 14 bytes further on, at byte 36.
    qToLittleEndian<quint16>(8, depth.data() + 22 + 14);
    QTest::newRow("unsupported colour depth") << depth;
    QTest::newRow("text") << QByteArray("not a cursor at all, just text");
}

void TestPlatform::damagedCursorsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(Failure, CursorFile::parse(bytes));
}

void TestPlatform::skinLoadsAndApplies()
{
    QWidget window;
    window.setFixedSize(300, 200);
    auto *button = new QPushButton(QStringLiteral("Help"), &window);
    SkinFramework skin;
    skin.loadSkin(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/x/o.cjs"), QString());
    QVERIFY(skin.styleSheet().contains(QStringLiteral("QPushButton")));
    // The flag is added to the current options, so those already set stay on.
    skin.setOptions(skin.options() | SkinFramework::OptionRepolishAtOnce);
    skin.setEnabled(true);
    skin.setKeepFixedMetrics(true);
    skin.applyWindow(&window);
    QCOMPARE(window.styleSheet(), skin.styleSheet());
    // The style sheet must not disturb the fixed size given to the window before it was applied.
    QCOMPARE(window.size(), QSize(300, 200));
    Q_UNUSED(button);
    // Applying before any load is a failure of the component.
    SkinFramework unloaded;
    QVERIFY_THROWS_EXCEPTION(Failure, unloaded.applyWindow(&window));
}

void TestPlatform::unreadableSkinIsAFailure_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asFolder");
    // The explicit length of 11 keeps the three trailing zero bytes; without it the array would
    // end at the first zero, after 8 bytes.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << false;
    QTest::newRow("not UTF-8") << QByteArray("QWidget { color: \xff\xfe; }") << false;
    QTest::newRow("a folder") << QByteArray() << true;
}

void TestPlatform::unreadableSkinIsAFailure()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("o.cjs"));
    if (asFolder) {
        // The path exists but names a directory, so a mere existence check would not catch this
        // case.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("o.cjs")));
    } else {
        // Leaving this branch destroys the file object, which flushes and closes it before
        // loadSkin reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    SkinFramework skin;
    // A plain try block is used because the exception's text is checked as well: it must name the
    // path that failed.
    try {
        skin.loadSkin(path, QString());
        QFAIL("a skin that is no style sheet must be refused");
    } catch (const Failure &failure) {
        QVERIFY(failure.description().contains(path));
    }
}

void TestPlatform::realMessageBoxShowsBareCarriageReturnsAsLineBreaks()
{
    QtPrompter prompter;
    prompter.setApplicationTitle(QStringLiteral("Corvenna"));
    const QString text = QStringLiteral("Disk full\r\nin Tavrel2021/08/31.Form1.Form_Load at line "
                                        "100\r\rPlease email screenshot of this message to x@y");
    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // Has to be queued before messageBox is called, which doesn't return until the box is
    // answered. The zero timer fires once the box's own event loop is running, when the box is the
    // active modal widget.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        shownTitle = box->windowTitle();
        shownIcon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(prompter.messageBox(text, Prompter::StyleWarning, QStringLiteral("Application Error")),
             Prompter::AnswerOk);
    // A CR LF pair becomes one line break, not two, while each bare CR becomes one of its own, so
    // the two in a row leave a blank line.
    QCOMPARE(shownText,
             QStringLiteral("Disk full\nin Tavrel2021/08/31.Form1.Form_Load at line 100\n\n"
                            "Please email screenshot of this message to x@y"));
    QCOMPARE(shownTitle, QStringLiteral("Application Error"));
    QCOMPARE(shownIcon, QMessageBox::Warning);

    // A Yes/No box without a title of its own is captioned with the application title.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownTitle = box->windowTitle();
        shownIcon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(prompter.messageBox(QStringLiteral("Overwrite?"), Prompter::StyleYesNo),
             Prompter::AnswerNo);
    QCOMPARE(shownTitle, QStringLiteral("Corvenna"));
    QCOMPARE(shownIcon, QMessageBox::NoIcon);
}

// A screen reader meets each box as an alert named by its title, whose text it reads from the
// box's value and from the label that shows it.
void TestPlatform::screenReaderHearsTitleAndText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title"); // empty: the application title
    QTest::addColumn<QString>("heardTitle");
    QTest::addColumn<QString>("heardText");
    QTest::newRow("error report")
        << QStringLiteral("Disk full\r\nin Tavrel2021/08/31.Form2.PushButton6_Click at line 130"
                          "\r\rPlease email screenshot of this message to x@y")
        << Prompter::StyleWarning << QStringLiteral("Application Error")
        << QStringLiteral("Application Error")
        << QStringLiteral("Disk full\nin Tavrel2021/08/31.Form2.PushButton6_Click at line 130"
                          "\n\nPlease email screenshot of this message to x@y");
    QTest::newRow("overwrite question")
        << QStringLiteral("Are you sure you wish to overwrite /home/a/labels.doc ?")
        << Prompter::StyleYesNo << QString() << QStringLiteral("Corvenna")
        << QStringLiteral("Are you sure you wish to overwrite /home/a/labels.doc ?");
    QTest::newRow("done") << QStringLiteral("Done.") << Prompter::StyleOk << QString()
                          << QStringLiteral("Corvenna") << QStringLiteral("Done.");
}

void TestPlatform::screenReaderHearsTitleAndText()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(QString, heardTitle);
    QFETCH(QString, heardText);
    QtPrompter prompter;
    prompter.setApplicationTitle(QStringLiteral("Corvenna"));
    QAccessible::Role role = QAccessible::NoRole;
    QString name, value;
    QStringList labels;
    // Set as the callback's last step. A failed QVERIFY in the callback returns only from the
    // callback, so the outer test needs this flag to know that it ran to the end.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Qt's accessibility cache owns this interface, so it isn't deleted here. Everything is
        // read before the click, while the box is still open.
        QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(box);
        role = alert->role();
        name = alert->text(QAccessible::Name);
        value = alert->text(QAccessible::Value);
        // Static text without a name is skipped, so that only labels with something to read out
        // are collected.
        for (int i = 0; i < alert->childCount(); ++i)
            if (alert->child(i)->role() == QAccessible::StaticText &&
                !alert->child(i)->text(QAccessible::Name).isEmpty())
                labels << alert->child(i)->text(QAccessible::Name);
        // The rows show different buttons, and which answer comes back doesn't matter here; any
        // click ends the blocking call.
        box->buttons().first()->click();
        answered = true;
    });
    prompter.messageBox(text, style, title);
    QVERIFY(answered);
    QCOMPARE(role, QAccessible::AlertMessage);
    QCOMPARE(name, heardTitle);
    QCOMPARE(value, heardText);
    // Comparing whole lists also demands that the text appears in exactly one label, not split up
    // or repeated.
    QCOMPARE(labels, QStringList{heardText});
}

void TestPlatform::saveDialogFilterBecomesQtNameFilter()
{
    QCOMPARE(QtPrompter::nameFilters(QStringLiteral("Word Files (*.doc)|*.doc")),
             QStringList{QStringLiteral("Word Files (*.doc)")});
    // The filter alternates descriptions and patterns between bars. Its four parts here give two
    // names, the first and the third. The extra parentheses keep the comma inside the braces from
    // being taken as a macro argument separator.
    QCOMPARE(QtPrompter::nameFilters(QStringLiteral("A (*.a)|*.a|B (*.b)|*.b")),
             (QStringList{QStringLiteral("A (*.a)"), QStringLiteral("B (*.b)")}));
}

// Supplies main with the application object that widgets and cursors need. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPlatform)
#include "TestPlatform.moc"
