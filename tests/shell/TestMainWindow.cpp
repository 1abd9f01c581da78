/*
 * Drives the program's main window through its widgets and checks start-up, layout, stored field
 * values, focus, pointer, help and shutdown. Before each test or data row, init empties the
 * settings store and builds a fresh program folder and context; message boxes, end requests,
 * random draws and opened web pages are recorded or scripted instead of reaching the user. A test
 * changes files or context first and then makes the window, because start-up runs in the window's
 * constructor. To see what really reached the disk, the binary starts itself again as a child that
 * prints the stored values. Afterwards the offices must end before their folders are removed.
 */
#include "core/Appearance.h"
#include "core/ErrorReport.h"
#include "core/PointerMode.h"
#include "core/ProgramContext.h"
#include "platform/BuildSettings.h"
#include "platform/PrivateFolder.h"
#include "platform/office/WordApplication.h"
#include "shell/ApplicationTitle.h"
#include "shell/Form1.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The system-wide settings folder of this test run (empty but for what a test puts there).
QString systemSettingsFile()
{
    // The variable must name a single folder here, as main sets it; a colon-separated list would
    // give a path that does not exist.
    return qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Quellmark.ini");
}

// The user's own store. The path is where QSettings puts an INI file for an organization without
// an application name, so tests can create, damage or delete the very file the window uses.
QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quellmark.ini");
}

// What a second process finds in the settings store: each of the six values, hex-encoded.
QStringList storedInAnotherProcess()
{
    // A separate process is needed because QSettings objects of one process share a cache: reading
    // back here could show a value that was not yet on the disk.
    QProcess child;
    // The child is this same program; main answers the switch before it sets up a store of its
    // own, so the child reads the store inherited through the environment.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-settings")});
    if (!child.waitForFinished(30000))
        return {QStringLiteral("child did not finish")};
    // An empty value is printed as an empty line, so blank lines count until there are six values.
    // Six empty values give six line ends and split into seven blank pieces; the seventh is
    // dropped.
    QStringList values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() || values.size() < 6)
            values << QString::fromUtf8(QByteArray::fromHex(line));
    // Cuts off whatever might follow the sixth value, so that callers can compare the whole list.
    return values.mid(0, 6);
}

// The child's side of storedInAnotherProcess. Hex keeps a value on one line whatever characters it
// holds: "ab" goes out as 6162. A missing key prints the same empty line as an empty value.
int printSettings()
{
    // Opened with QSettings' usual fallback, so a key missing from the user's file would be looked
    // up in the system-wide one. systemWideSettingsAreNeverRead has to allow for that.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
    for (int i = 1; i <= 6; ++i)
        std::printf("%s\n", settings.value(QStringLiteral("Corvenna/Text%1").arg(i))
                                .toString()
                                .toUtf8()
                                .toHex()
                                .constData());
    return 0;
}

// What a field holds the moment the focus reaches it, before the window's own handler acts.
class FocusArrival : public QObject
{
public:
    // Qt asks the filter installed last first, so a watcher made after the window sees the focus
    // event ahead of any filter already on the field, and ahead of the field's own handling.
    explicit FocusArrival(QLineEdit *field) : mField(field) { field->installEventFilter(this); }
    // Tells whether any focus event came at all; the other members alone cannot, since -1 is also
    // what a line edit reports as the start of no selection.
    bool arrived = false;
    QString selected;
    int selectionStart = -1;
    int cursor = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A later arrival overwrites an earlier one, so the members describe the last time the
        // focus came in.
        if (event->type() == QEvent::FocusIn) {
            arrived = true;
            selected = mField->selectedText();
            selectionStart = mField->selectionStart();
            cursor = mField->cursorPosition();
        }
        // False passes the event on: the watcher looks but does not change what the field does.
        return false;
    }

private:
    // Not owned; the field belongs to its window.
    QLineEdit *mField;
};

} // namespace

// The main window through its real widgets, the real settings file and the real office.
class TestMainWindow : public QObject
{
    Q_OBJECT
public slots:
    // Qt calls this by its name, given as a string in initTestCase, so a renamed slot would still
    // compile. It is a public slot because Qt Test runs the private ones as tests.
    void openUrl(const QUrl &url) { mOpened << url; }

private slots:
    // Qt Test runs the test slots in the order they are declared. initTestCase and cleanupTestCase
    // run once for the whole class, init and cleanup around every test and every data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void firstShowFocusesTheSelectedName();
    void controls_data();
    void controls();
    void storedValuesComeBackAndAreWrittenBack();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void everyKeystrokeIsStored();
    void clearAndSampleButtons();
    void systemWideSettingsAreNeverRead();
    // After the tests that read stored values: QSettings keeps a write that could not reach
    // the disk in its process-wide cache.
    void damagedSettingsFileNeverStopsTheProgram_data();
    void damagedSettingsFileNeverStopsTheProgram();
    void focusSelectsTheWholeText();
    void screenReaderNamesEachFieldByItsLabel_data();
    void screenReaderNamesEachFieldByItsLabel();
    void focusSelectsAllOnlyWhenTheUserMovesIn_data();
    void focusSelectsAllOnlyWhenTheUserMovesIn();
    void pointerRules();
    void help_data();
    void help();
    void homePageChance_data();
    void homePageChance();
    void missingOfficeEndsStartUpWithTheMessage();
    void unwritableCacheStillStarts_data();
    void unwritableCacheStillStarts();
    void closingTheWindowEndsTheProgram();
    void applicationTitleRule_data();
    void applicationTitleRule();

private:
    // Makes the window without showing it; the flags say which of the two optional program files
    // lie in the program folder at start-up.
    std::unique_ptr<Form1> makeWindow(bool skin = false, bool cursor = false);
    void writeProgramFile(const QString &name, const QByteArray &bytes);

    // The folder the window takes for the program's own, new for every test and data row.
    std::unique_ptr<QTemporaryDir> mProgram;
    ScriptedPrompter mPrompter;
    // Handed to each window. It refers to the prompter, the end counter and the draw in this
    // object, so what a window does can be read from these members.
    ProgramContext mContext;
    // The addresses the program asked to open, in order.
    QList<QUrl> mOpened;
    // How often the program was asked to end; the context counts here instead of ending the test
    // process.
    int mEndRequests = 0;
    // What the context's random source returns. At 0.5 the home page stays closed (see
    // homePageChance_data), so other tests find mOpened empty after start-up.
    double mDraw = 0.5;
};

// The handlers point to this object, so they are taken back before it goes.
void TestMainWindow::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// From here on, web addresses opened through QDesktopServices land in mOpened and no browser
// starts.
void TestMainWindow::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

// Runs before each data row too, so no row sees the settings, boxes or files of the one before.
void TestMainWindow::init()
{
    QFile::remove(settingsFile());
    QFile::remove(systemSettingsFile());
    // damagedSettingsFileNeverStopsTheProgram leaves a folder under the name of the settings file.
    // QFile::remove does not delete folders, so it takes this second step; when nothing is there,
    // the call does no harm.
    QDir(settingsFile()).removeRecursively();
    mProgram = std::make_unique<QTemporaryDir>();
    mPrompter.clear();
    mOpened.clear();
    mEndRequests = 0;
    mDraw = 0.5;
    // Built anew each time, so that a change such as the office folder in
    // missingOfficeEndsStartUpWithTheMessage does not carry over into the next test.
    mContext = testContext(&mPrompter, &mEndRequests);
    mContext.programFolder = mProgram->path(); // with or without the skin and cursor
    // The draw is read at the time of the call, so a test can still set mDraw after init, as long
    // as it does so before it makes the window.
    mContext.random = [this] { return mDraw; };
}

// Qt Test calls this after a failed test as well. The window, a local of the test, is gone by
// then, so the offices it used can be ended.
void TestMainWindow::cleanup()
{
    // The offices kept ready and those still quitting end before the test's folders go.
    WordApplication::dropSpares();
    // The program folder may go only after this wait, since an office that is still quitting could
    // use files in it.
    WordApplication::waitUntilSettled();
    mProgram.reset();
}

// Puts a file into the program folder, with any subfolder its name holds, such as the "x" of
// "x/o.cjs". A failed check marks the test as failed but returns from this helper alone; the
// caller goes on. The file is closed, and so complete, when the helper returns.
void TestMainWindow::writeProgramFile(const QString &name, const QByteArray &bytes)
{
    const QString path = mProgram->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Optional files are copied before the window is constructed, because the constructor does the
// start-up and looks for them there. For the same reason mContext must have its final values
// before this is called.
std::unique_ptr<Form1> TestMainWindow::makeWindow(bool skin, bool cursor)
{
    auto copy = [&](const char *source, const QString &name) {
        QFile file(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/") + QLatin1String(source));
        if (file.open(QIODevice::ReadOnly))
            writeProgramFile(name, file.readAll());
    };
    if (skin)
        copy("x/o.cjs", QStringLiteral("x/o.cjs"));
    if (cursor)
        copy("HAND-M.CUR", QStringLiteral("HAND-M.CUR"));
    return std::make_unique<Form1>(mContext);
}

// Each row pairs the contents of the two optional files with what start-up makes of them. The real
// files are read from the source tree so that the good cases use what the program ships.
void TestMainWindow::startUp_data()
{
    QTest::addColumn<QByteArray>("skin");   // empty: no skin file
    QTest::addColumn<QByteArray>("cursor"); // empty: no cursor file
    QTest::addColumn<int>("reportedStep");  // 0: no report
    QTest::addColumn<bool>("buttonFace");
    QTest::addColumn<bool>("customImage");
    QFile skinFile(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/x/o.cjs"));
    QFile cursorFile(QStringLiteral(CORVENNA_SOURCE_DIR "/resources/HAND-M.CUR"));
    QVERIFY(skinFile.open(QIODevice::ReadOnly) && cursorFile.open(QIODevice::ReadOnly));
    const QByteArray skin = skinFile.readAll(), cursor = cursorFile.readAll();
    QTest::newRow("neither") << QByteArray() << QByteArray() << 0 << false << false;
    QTest::newRow("skin and cursor") << skin << cursor << 0 << true << true;
    QTest::newRow("cursor only") << QByteArray() << cursor << 0 << false << true;
    // A cursor that cannot be read costs one report and the hand image; the skin is still applied.
    QTest::newRow("corrupt cursor") << skin << QByteArray("garbage") << 124 << true << false;
    // The length is given because the bytes begin with a null: taken as a C string they would be
    // empty, and startUp would then write no skin file at all.
    QTest::newRow("skin not loadable") << QByteArray("\0\1\2", 3) << cursor << 100 << true << true;
}

// Checks that neither a missing nor a broken skin or cursor file stops the program: the window
// starts in every row, and a broken file adds one warning.
void TestMainWindow::startUp()
{
    QFETCH(QByteArray, skin);
    QFETCH(QByteArray, cursor);
    QFETCH(int, reportedStep);
    QFETCH(bool, buttonFace);
    QFETCH(bool, customImage);
    // An empty array means the file is absent, not that it is an empty file.
    if (!skin.isEmpty())
        writeProgramFile(QStringLiteral("x/o.cjs"), skin);
    if (!cursor.isEmpty())
        writeProgramFile(QStringLiteral("HAND-M.CUR"), cursor);
    Form1 window(mContext);

    QVERIFY(window.startedUp());
    QCOMPARE(mEndRequests, 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvenna"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes().size(), 4);
    // The 8040 x 3975 twips of controls_data at 15 to a pixel: 8040 / 15 = 536 and 3975 / 15 =
    // 265.
    QCOMPARE(window.size(), QSize(536, 265));
    QCOMPARE(mPrompter.applicationTitle(), QStringLiteral("Corvenna"));
    // A missing file is no error and shows nothing; a broken one is reported once, with the step
    // at which Form_Load failed.
    if (reportedStep == 0) {
        QCOMPARE(mPrompter.boxes.size(), 0);
    } else {
        QCOMPARE(mPrompter.boxes.size(), 1);
        QCOMPARE(mPrompter.boxes[0].style, Prompter::StyleWarning);
        QCOMPARE(mPrompter.boxes[0].report,
                 (ScriptedPrompter::Report{"Form1", "Form_Load", reportedStep}));
    }
    // The background turns from white to the button colour when a skin file is there, even one
    // that cannot be loaded; frame and labels must follow the window.
    const QColor expected = buttonFace ? Appearance::buttonFace() : QColor(Qt::white);
    QCOMPARE(window.palette().color(QPalette::Window), expected);
    auto *frame = window.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QCOMPARE(frame->palette().color(QPalette::Window), expected);
    for (QLabel *label : frame->findChildren<QLabel *>()) {
        QCOMPARE(label->palette().color(QPalette::Window), expected);
        QVERIFY(label->fontInfo().bold()); // the skin keeps the window's fonts
        QCOMPARE(label->fontInfo().pointSizeF(), 9.0);
    }
    // The size is taken from the font info, the font actually in use, so a skin that changed the
    // font would show here.
    const QFontInfo buttonFont =
        window.findChild<QPushButton *>(QStringLiteral("PushButton6"))->fontInfo();
    QVERIFY(buttonFont.bold());
    QCOMPARE(buttonFont.pointSizeF(), 11.25);
    // The fields keep their white background either way.
    QCOMPARE(window.field(1)->palette().color(QPalette::Base), QColor(Qt::white));
    // A skin that loaded was applied; one that failed to load left the colours changed.
    QCOMPARE(window.skin() != nullptr, buttonFace && reportedStep != 100);
    // The hand image is there exactly when the cursor file was read.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(&window, QPoint(530, 260)); // a move to where the pointer is would not count
    QTest::mouseMove(window.findChild<QPushButton *>(QStringLiteral("PushButton1")));
    // The pointer mode is Custom in every row, with or without a cursor file. Only the cursor's
    // shape tells whether the hand image was there.
    QCOMPARE(window.pointerMode(), PointerMode::Custom);
    QCOMPARE(window.cursor().shape() == Qt::BitmapCursor, customImage);
}

// The first show puts the focus into the name field with its stored text selected, so that typing
// replaces it.
void TestMainWindow::firstShowFocusesTheSelectedName()
{
    {
        // The block ends the QSettings object, which writes the value to the file before the
        // window is made.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
        settings.setValue(QStringLiteral("Corvenna/Text1"), QStringLiteral("Ada Lovelace"));
    }
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Activation and focus arrive as events, so the focus may come a little after the window
    // counts as active.
    QTRY_VERIFY(window->field(1)->hasFocus());
    QCOMPARE(window->field(1)->selectedText(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(window->field(1)->selectionStart(), 0);
    // The tab order runs through the fields, then the four buttons.
    QStringList order;
    QWidget *widget = window->field(1);
    for (int i = 0; i < 10; ++i, widget = widget->nextInFocusChain()) {
        // The focus chain also links widgets that take no focus, such as the labels. Stepping over
        // them leaves the stops of the Tab key, ten in all.
        while (widget->focusPolicy() == Qt::NoFocus)
            widget = widget->nextInFocusChain();
        order << widget->objectName();
    }
    QCOMPARE(order, (QStringList{"Text1", "Text2", "Text3", "Text4", "Text5", "Text6",
                                 "PushButton1", "PushButton6", "PushButton2", "PushButton3"}));
}

// Every control of the main window as the window's design gives it: caption, font, and place
// in twips (15 to a pixel), relative to the window or, inside the frame, to the frame.
void TestMainWindow::controls_data()
{
    // A name is the object name by which findChild finds the control; "Form1" stands for the
    // window itself.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("points");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<int>("fieldLeft"); // labels: where their field begins
    const QString window = QStringLiteral("Form1"), frame = QStringLiteral("Frame1");
    // The window's own row gives size, title and font; its position and parent are not compared.
    QTest::newRow("Form1") << window << QString() << "Corvenna" << 9.0 << QRect(0, 0, 8040, 3975)
                           << 0;
    QTest::newRow("PushButton1") << "PushButton1" << window << "Help" << 11.25
                                 << QRect(120, 120, 7800, 405) << 0;
    QTest::newRow("PushButton6") << "PushButton6" << window << "Start Creating Template" << 11.25
                                 << QRect(120, 630, 7800, 405) << 0;
    QTest::newRow("PushButton2") << "PushButton2" << window << "Clear/Reset Data" << 11.25
                                 << QRect(120, 1140, 3840, 405) << 0;
    QTest::newRow("PushButton3") << "PushButton3" << window << "Load Sample/Example Data" << 11.25
                                 << QRect(4080, 1140, 3840, 405) << 0;
    QTest::newRow("Frame1") << frame << window << "Label Data" << 9.0
                            << QRect(120, 1620, 7800, 2235) << 0;
    // For a label the width in the rectangle is not compared. Its right end follows from the last
    // column: the field begins at 1800 / 15 = 120, so the label ends at pixel 119.
    QTest::newRow("name label") << "Label1_0" << frame << "                    Name:" << 9.0
                                << QRect(240, 345, 1500, 225) << 1800;
    QTest::newRow("Text1") << "Text1" << frame << "" << 9.0 << QRect(1800, 300, 5760, 345) << 0;
    QTest::newRow("street label") << "Label1_1" << frame << "Street Address:" << 9.0
                                  << QRect(330, 795, 1500, 225) << 1800;
    QTest::newRow("Text2") << "Text2" << frame << "" << 9.0 << QRect(1800, 750, 5760, 345) << 0;
    QTest::newRow("address 2 label")
        << "Label1_2" << frame << "Address 2:" << 9.0 << QRect(750, 1245, 1500, 225) << 1800;
    QTest::newRow("Text3") << "Text3" << frame << "" << 9.0 << QRect(1800, 1200, 5760, 345) << 0;
    QTest::newRow("city label") << "Label1_3" << frame << "City:" << 9.0
                                << QRect(1305, 1695, 1500, 225) << 1800;
    QTest::newRow("Text4") << "Text4" << frame << "" << 9.0 << QRect(1800, 1650, 2760, 345) << 0;
    // City, state and zip share one line, so this label has its field at 5295 / 15 = 353 and ends
    // at 352.
    QTest::newRow("state label") << "Label1_4" << frame << "State:" << 9.0
                                 << QRect(4680, 1695, 495, 225) << 5295;
    QTest::newRow("Text5") << "Text5" << frame << "" << 9.0 << QRect(5295, 1650, 600, 345) << 0;
    QTest::newRow("zip label") << "Label1_5" << frame << "Zip:" << 9.0
                               << QRect(6120, 1695, 300, 225) << 6510;
    QTest::newRow("Text6") << "Text6" << frame << "" << 9.0 << QRect(6510, 1650, 1065, 345) << 0;
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(double, points);
    QFETCH(QRect, twips);
    QFETCH(int, fieldLeft);
    auto window = makeWindow();
    // findChild looks through a widget's descendants, not the widget itself, so the window has to
    // be taken directly.
    QWidget *control =
        name == QLatin1String("Form1") ? window.get() : window->findChild<QWidget *>(name);
    QVERIFY(control);
    // Every figure in the table is a multiple of 15, so the division loses nothing and the places
    // can be compared exactly.
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    if (name == QLatin1String("Form1")) {
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->size(), pixels.size());
        // Equal smallest and largest sizes are what keeps the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->maximumSize()); // fixed size
    } else {
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // Stays empty for a control of another kind, which then fails against its caption unless
        // that is empty too.
        QString text;
        if (auto *button = qobject_cast<QPushButton *>(control))
            text = button->text();
        else if (auto *box = qobject_cast<QGroupBox *>(control))
            text = box->title();
        else if (auto *label = qobject_cast<QLabel *>(control))
            text = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            text = edit->text();
        QCOMPARE(text, caption);
        if (fieldLeft) {
            // A label's text starts where the design puts it; the label itself runs up to
            // just before its field (the stand-in for Arial draws a little wider, and a label
            // under its field would clip its caption).
            const QRect place = control->geometry();
            QCOMPARE(place.topLeft(), pixels.topLeft());
            QCOMPARE(place.height(), pixels.height());
            // QRect::right() is the last pixel column inside the rectangle, so this is the column
            // directly before the field, without gap or overlap.
            QCOMPARE(place.right(), fieldLeft / 15 - 1);
            QCOMPARE(qobject_cast<QLabel *>(control)->alignment() & Qt::AlignHorizontal_Mask,
                     Qt::AlignLeft);
        } else {
            QCOMPARE(control->geometry(), pixels);
        }
    }
    // font() gives the family that was asked for, which holds even where the machine has no Arial
    // and draws with another font.
    QCOMPARE(control->font().family(), QStringLiteral("Arial"));
    QCOMPARE(control->font().pointSizeF(), points);
    QVERIFY(control->font().bold());
}

// Values come back character for character: outer spaces stay, and a zip keeps its leading zeros
// because it is handled as text. A key that was not stored gives an empty field.
void TestMainWindow::storedValuesComeBackAndAreWrittenBack()
{
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
        settings.setValue(QStringLiteral("Corvenna/Text2"), QStringLiteral("  12 Elm Row  "));
        settings.setValue(QStringLiteral("Corvenna/Text6"), QStringLiteral("00501"));
    }
    auto window = makeWindow();
    QCOMPARE(window->field(1)->text(), QString());
    QCOMPARE(window->field(2)->text(), QStringLiteral("  12 Elm Row  "));
    QCOMPARE(window->field(6)->text(), QStringLiteral("00501"));
    QCOMPARE(storedInAnotherProcess(), (QStringList{"", "  12 Elm Row  ", "", "", "", "00501"}));
}

// Values that an INI file could easily mangle; settingsRoundTrip puts each of them into all six
// fields.
void TestMainWindow::settingsRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces around") << QStringLiteral("   Nell   ");
    QTest::newRow("ini syntax") << QStringLiteral("a = b ; c # d \" e \\ f [g] %h @i");
    // QSettings marks its own special values with a leading "@", so a text that begins with one
    // has to be escaped in the file to come back as text.
    QTest::newRow("looks like a Qt variant") << QStringLiteral("@Invalid()");
    QTest::newRow("non-ASCII") << QString::fromUtf8(
        "Zoë Ωμέγα Яков אברהם عمر 山田太郎 🏷");
    // 1 << 20 is 1,048,576 characters, with a "!" at the end that would be missing if the text
    // were cut. A line edit holds 32,767 by default, so the row also needs fields with a higher
    // limit.
    QTest::newRow("1 MB") << QString(1 << 20, QLatin1Char('x')) + QStringLiteral("!");
}

void TestMainWindow::settingsRoundTrip()
{
    QFETCH(QString, value);
    auto window = makeWindow();
    // The number after the value makes the six fields differ, so a mix-up between them would show.
    // The "empty" row thus stores "1" to "6".
    for (int number = 1; number <= 6; ++number)
        window->field(number)->setText(value + QString::number(number));
    QStringList expected;
    for (int number = 1; number <= 6; ++number)
        expected << value + QString::number(number);
    // Read while the window is still open: the values are stored as they change, not when the
    // window closes.
    QCOMPARE(storedInAnotherProcess(), expected);
    // The first window goes before the second is made, so the second has its texts from the store
    // alone.
    window.reset();
    auto again = makeWindow();
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(again->field(number)->text(), expected[number - 1]);
}

// Asks the store after each key, so that a program that ends without warning loses nothing typed
// so far.
void TestMainWindow::everyKeystrokeIsStored()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QLineEdit *name = window->field(1);
    QTest::keyClick(name, Qt::Key_A);
    QCOMPARE(storedInAnotherProcess().value(0), QStringLiteral("a"));
    QTest::keyClick(name, Qt::Key_B);
    QCOMPARE(storedInAnotherProcess().value(0), QStringLiteral("ab"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Backspace);
    // A key that had been deleted would look the same here, which is why the file is also asked
    // for the key itself.
    QCOMPARE(storedInAnotherProcess().value(0), QString());
    // The key stays, with an empty value.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("Corvenna/Text1")));
}

// Both buttons act on all six fields and on the store, and neither asks for confirmation: the test
// ends with no box shown.
void TestMainWindow::clearAndSampleButtons()
{
    auto window = makeWindow();
    // The sample must also replace a text that the user has changed.
    window->field(2)->setText(QStringLiteral("edited"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton3")),
                      Qt::LeftButton);
    const QStringList sample{
        "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(window->field(number)->text(), sample[number - 1]);
    QCOMPARE(storedInAnotherProcess(), sample);
    // A new window finds the sample, as the next start of the program would.
    window.reset();
    window = makeWindow();
    QCOMPARE(window->field(1)->text(), sample[0]);

    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton2")),
                      Qt::LeftButton);
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(window->field(number)->text(), QString());
    // Clearing reaches the store as well; otherwise the old address would be back at the next
    // start.
    QCOMPARE(storedInAnotherProcess(), QStringList(6, QString()));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

void TestMainWindow::damagedSettingsFileNeverStopsTheProgram_data()
{
    QTest::addColumn<bool>("folderInTheWay");
    QTest::newRow("garbage file") << false;
    QTest::newRow("cannot be written") << true;
}

// A store that cannot be read or written must cost the user nothing but the memory of the fields:
// the window starts, buttons and typing work, and no box appears.
void TestMainWindow::damagedSettingsFileNeverStopsTheProgram()
{
    QFETCH(bool, folderInTheWay);
    if (folderInTheWay) {
        // A folder where the file should be: nothing can be read or written there.
        QVERIFY(QDir().mkpath(settingsFile()));
    } else {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the bytes begin with a null, at which a C string would end.
        file.write(QByteArray("\0\xff[[[Corvenna\n=====\nText1\n\xfe\xfe=", 30));
    }
    auto window = makeWindow();
    QVERIFY(window->startedUp());
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton3")),
                      Qt::LeftButton);
    QCOMPARE(window->field(1)->text(), QStringLiteral("Nell Brackwater"));
    // The field keeps its text even where storing it fails.
    window->field(1)->setText(QStringLiteral("still typing"));
    QCOMPARE(window->field(1)->text(), QStringLiteral("still typing"));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

// QSettings normally looks up a key missing from the user's file in the system-wide one. Here
// Text3 and Text5 stand only in the system file, so any text in those fields would come from
// there.
void TestMainWindow::systemWideSettingsAreNeverRead()
{
    {
        QFile system(systemSettingsFile());
        QVERIFY(system.open(QIODevice::WriteOnly));
        system.write("[Corvenna]\nText3=from the system\nText5=XX\n");
    }
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
        settings.setValue(QStringLiteral("Corvenna/Text1"), QStringLiteral("the user's own"));
    }
    auto window = makeWindow();
    // Must come after the window is made and before the child is asked: the child reads with the
    // fallback on and would report the system's values itself.
    QFile::remove(systemSettingsFile());
    QCOMPARE(window->field(1)->text(), QStringLiteral("the user's own"));
    QCOMPARE(window->field(3)->text(), QString());
    QCOMPARE(window->field(5)->text(), QString());
    // A change makes the window write; the file is then searched for system values that were
    // copied into the user's store.
    window->field(2)->setText(QStringLiteral("typed"));
    QFile user(settingsFile());
    QVERIFY(user.open(QIODevice::ReadOnly));
    // The raw bytes are searched rather than read through QSettings, so that a value under any key
    // would be found.
    const QByteArray stored = user.readAll();
    QVERIFY2(!stored.contains("from the system") && !stored.contains("XX"), stored.constData());
    QCOMPARE(storedInAnotherProcess(), (QStringList{"the user's own", "typed", "", "", "", ""}));
}

// Entering a field by Tab or click selects all of its text, so what is typed next replaces it.
void TestMainWindow::focusSelectsTheWholeText()
{
    auto window = makeWindow();
    window->field(3)->setText(QStringLiteral("Suite 9"));
    window->field(4)->setText(QStringLiteral("Greywick"));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->field(3)->setFocus(Qt::TabFocusReason);
    QCOMPARE(window->field(3)->selectedText(), QStringLiteral("Suite 9"));
    // A click that lands in the middle of the text still selects all of it.
    QTest::mouseClick(window->field(4), Qt::LeftButton, {}, QPoint(20, 10));
    // The selection is made once the click has been handled, since the click itself sets the caret
    // and would undo an earlier one; hence the wait.
    QTRY_COMPARE(window->field(4)->selectedText(), QStringLiteral("Greywick"));
    QCOMPARE(window->field(4)->selectionStart(), 0);
    QTest::keyClicks(window->field(4), QStringLiteral("Dunmore"));
    QCOMPARE(window->field(4)->text(), QStringLiteral("Dunmore"));
}

void TestMainWindow::screenReaderNamesEachFieldByItsLabel_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("caption"); // what the label shows, unchanged
    QTest::addColumn<QString>("name");    // what a screen reader says for the field
    QTest::newRow("Text1") << 1 << QStringLiteral("                    Name:")
                           << QStringLiteral("Name");
    QTest::newRow("Text2") << 2 << QStringLiteral("Street Address:")
                           << QStringLiteral("Street Address");
    QTest::newRow("Text3") << 3 << QStringLiteral("Address 2:") << QStringLiteral("Address 2");
    QTest::newRow("Text4") << 4 << QStringLiteral("City:") << QStringLiteral("City");
    QTest::newRow("Text5") << 5 << QStringLiteral("State:") << QStringLiteral("State");
    QTest::newRow("Text6") << 6 << QStringLiteral("Zip:") << QStringLiteral("Zip");
}

// Asks Qt's accessibility interface, which screen readers use. The spoken name drops the colon and
// the leading spaces, while the label on the screen keeps both.
void TestMainWindow::screenReaderNamesEachFieldByItsLabel()
{
    QFETCH(int, number);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    auto window = makeWindow();
    window->field(number)->setText(QStringLiteral("typed text"));
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(window->field(number));
    QVERIFY(field);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), name);
    // The field's text stays its value, not its name.
    QCOMPARE(field->text(QAccessible::Value), QStringLiteral("typed text"));

    // Labelled by its own label, whose visible text is the caption as it always was (the
    // frame around the fields labels each of them too).
    QAccessibleInterface *label = nullptr;
    // Each entry pairs a labelling object with its relation. The loop accepts exactly one label
    // and otherwise just the frame, so a second label or a stranger fails the test.
    for (const auto &[labelling, relation] : field->relations(QAccessible::Label)) {
        QCOMPARE(relation, QAccessible::Label);
        if (qobject_cast<QLabel *>(labelling->object())) {
            QVERIFY2(!label, "one label per field");
            label = labelling;
        } else {
            QCOMPARE(labelling->object()->objectName(), QStringLiteral("Frame1"));
        }
    }
    QVERIFY(label);
    QCOMPARE(label->role(), QAccessible::StaticText);
    auto *labelWidget = qobject_cast<QLabel *>(label->object());
    QCOMPARE(labelWidget->text(), caption);
    // The buddy is what ties a label to its field in Qt. Such a label must still take no focus
    // itself, or it would become a stop of the Tab key.
    QCOMPARE(labelWidget->buddy(), window->field(number));
    QCOMPARE(labelWidget->focusPolicy(), Qt::NoFocus);
    // The link is checked from the other side too: the label names its own field and no other.
    const auto labels = label->relations(QAccessible::Labelled);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), window->field(number));
}

// How the focus reaches the street field, which holds "abc" with its "b" selected when the focus
// last left it, and what a paste of "XYZ" then makes of it: the whole text replaced when the
// user moved into the field, only the selection when the focus merely came back.
void TestMainWindow::focusSelectsAllOnlyWhenTheUserMovesIn_data()
{
    // Selects the branch in the test. "reason N" carries the number of a Qt::FocusReason, which
    // the test passes to setFocus.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("selectsAll");
    QTest::addColumn<QString>("afterPaste");
    QTest::newRow("Tab key") << "Tab" << true << "XYZ";
    QTest::newRow("Shift+Tab keys") << "Backtab" << true << "XYZ";
    QTest::newRow("mouse click") << "click" << true << "XYZ";
    // The focus goes to the menu and comes back with the selection as it was.
    QTest::newRow("Paste in the field's own menu") << "menu" << false << "aXYZc";
    QTest::newRow("back from another window") << "other window" << false << "aXYZc";
    // Hiding the window takes the selection away (the field's own doing); the caret stays.
    QTest::newRow("window hidden and shown again") << "shown again" << false << "abXYZc";
    // The focus reasons that none of the above gives, the focus coming from the name field
    // (leaving for another field takes the selection away; the caret stays).
    QTest::newRow("PopupFocusReason") << "reason 4" << false << "abXYZc";
    QTest::newRow("MenuBarFocusReason") << "reason 6" << false << "abXYZc";
    QTest::newRow("OtherFocusReason") << "reason 7" << false << "abXYZc";
    QTest::newRow("ActiveWindowFocusReason, not the first") << "reason 3" << false << "abXYZc";
    // A keyboard shortcut into a field selects all by the field's own rule.
    QTest::newRow("ShortcutFocusReason") << "reason 5" << true << "XYZ";
}

// Sets up the street field, lets the focus leave and return in the given way, then pastes. The
// text after the paste shows what was selected: "XYZ" if all was, "aXYZc" if just the "b",
// "abXYZc" if nothing was and the caret stood after the "b".
void TestMainWindow::focusSelectsAllOnlyWhenTheUserMovesIn()
{
    QFETCH(QString, way);
    QFETCH(bool, selectsAll);
    QFETCH(QString, afterPaste);
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QLineEdit *street = window->field(2);
    street->setFocus(Qt::OtherFocusReason);
    street->setText(QStringLiteral("abc"));
    // One character from position 1, the "b"; the caret then stands behind it, at 2.
    street->setSelection(1, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
    // Set when the branch has pasted by itself. The selection is used up then, so the selection
    // checks and Ctrl+V are skipped.
    bool pasted = false;
    // Made after the field got its first focus, so that arrived can become true only through the
    // return under test.
    FocusArrival arrival(street);

    if (way == QLatin1String("Tab")) {
        window->field(1)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window->field(1), Qt::Key_Tab);
    } else if (way == QLatin1String("Backtab")) {
        window->field(3)->setFocus(Qt::OtherFocusReason);
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift held.
        QTest::keyClick(window->field(3), Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (way == QLatin1String("click")) {
        window->field(1)->setFocus(Qt::OtherFocusReason);
        // Near the left edge, where a plain click would leave the caret and no selection.
        QTest::mouseClick(street, Qt::LeftButton, {}, QPoint(4, street->height() / 2));
    } else if (way == QLatin1String("menu")) {
        // The field's own context menu, and a click on its "Paste".
        const QPoint place(street->width() - 4, street->height() / 2);
        QContextMenuEvent open(QContextMenuEvent::Mouse, place, street->mapToGlobal(place));
        QApplication::sendEvent(street, &open);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *paste = nullptr;
        // The "&" marks the mnemonic and the shortcut may follow the name, so the text is compared
        // without the one and by its beginning.
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Paste")))
                paste = action;
        QVERIFY(paste && paste->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        // The focus returns to the field as the menu closes, so the checks wait for that.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        pasted = true;
    } else if (way == QLatin1String("other window")) {
        QWidget other;
        auto *otherField = new QLineEdit(&other);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        otherField->setFocus();
        // Makes sure the focus really left; otherwise its coming back would prove nothing.
        QVERIFY(!street->hasFocus());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    } else if (way == QLatin1String("shown again")) {
        // As the label run hides the main window behind the preview, and "< Back" shows it
        // again and hides the preview.
        QWidget preview;
        window->hide();
        preview.show();
        preview.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&preview));
        // The main window is shown while the preview is still there, so at no moment are both
        // windows hidden.
        window->show();
        preview.hide();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    } else {
        window->field(1)->setFocus(Qt::OtherFocusReason);
        // The number follows the seven characters of "reason ": "reason 4" gives 4,
        // Qt::PopupFocusReason.
        street->setFocus(Qt::FocusReason(way.mid(7).toInt()));
    }
    QTRY_VERIFY(street->hasFocus());
    QCoreApplication::processEvents(); // a click selects again once it has been handled

    // Fails if no focus event reached the field; without one, an untouched selection would look
    // like success.
    QVERIFY(arrival.arrived);
    if (!pasted) {
        if (selectsAll) {
            QCOMPARE(street->selectedText(), QStringLiteral("abc"));
            QCOMPARE(street->selectionStart(), 0);
        } else {
            // Caret and selection as the focus found them.
            QCOMPARE(street->selectedText(), arrival.selected);
            QCOMPARE(street->selectionStart(), arrival.selectionStart);
            QCOMPARE(street->cursorPosition(), arrival.cursor);
        }
        QTest::keyClick(street, Qt::Key_V, Qt::ControlModifier);
    }
    // The text tells the user's side of the rule, whatever the selection looked like before;
    // pasted text must also be in the store, like typed text.
    QCOMPARE(street->text(), afterPaste);
    QCOMPARE(storedInAnotherProcess().value(1), street->text());
}

// The hand appears over the four buttons, and goes away over the window, a field or the frame but
// not over a label.
void TestMainWindow::pointerRules()
{
    auto window = makeWindow(false, true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *frame = window->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    // value(1) gives null instead of failing when there is no second label, and the next line
    // catches that.
    QLabel *label = frame->findChildren<QLabel *>().value(1);
    QVERIFY(label);
    QCOMPARE(window->pointerMode(), 0);
    for (const char *button : {"PushButton1", "PushButton6", "PushButton2", "PushButton3"}) {
        // Back to a bare corner of the window first, so that each button has to switch the pointer
        // by itself and does not inherit the hand from the one before.
        QTest::mouseMove(window.get(), QPoint(530, 260));
        QCOMPARE(window->pointerMode(), 0);
        QTest::mouseMove(window->findChild<QPushButton *>(QString::fromLatin1(button)));
        QCOMPARE(window->pointerMode(), 99);
    }
    // Straight from a button onto a label: the hand stays until a field or the frame is reached.
    QTest::mouseMove(label);
    QCOMPARE(window->pointerMode(), 99);
    QTest::mouseMove(window->field(5));
    QCOMPARE(window->pointerMode(), 0);
    QTest::mouseMove(window->findChild<QPushButton *>(QStringLiteral("PushButton2")));
    // A corner of the frame clear of its contents: by controls_data the labels and fields begin at
    // 16 pixels from the left and 20 from the top.
    QTest::mouseMove(frame, QPoint(2, 2));
    QCOMPARE(window->pointerMode(), 0);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
}

// 6 and 7 are the answers for Yes and No. When the box itself fails, the page opens although the
// scripted answer is No.
void TestMainWindow::help_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("boxFails");
    QTest::addColumn<int>("pagesOpened");
    QTest::newRow("Yes") << 6 << false << 1;
    QTest::newRow("No") << 7 << false << 0;
    QTest::newRow("the box fails") << 7 << true << 1;
}

void TestMainWindow::help()
{
    QFETCH(int, answer);
    QFETCH(bool, boxFails);
    QFETCH(int, pagesOpened);
    auto window = makeWindow();
    window->field(1)->setText(QStringLiteral("unchanged"));
    mPrompter.answers = {answer};
    // The prompter has already noted a box when it calls the hook, so a count of 1 means the
    // question. The second box, which reports the failure, has to get through.
    if (boxFails)
        mPrompter.onBox = [this] {
            if (mPrompter.boxes.size() == 1)
                throw std::runtime_error("box could not be shown");
        };
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton1")),
                      Qt::LeftButton);
    // Taken off again so that it cannot act on a later box.
    mPrompter.onBox = nullptr;

    // value(0) gives an empty box if none was shown, so the comparisons fail instead of reading
    // past the end.
    const auto &question = mPrompter.boxes.value(0);
    QCOMPARE(question.style, Prompter::StyleYesNo);
    QCOMPARE(question.title, QStringLiteral("Corvenna"));
    QCOMPARE(
        question.text,
        QStringLiteral("The Word document that is created with this software is compatible "
                       "with Avery 5160 and 8160 labels. Would you like to see what these "
                       "labels look like?\r\n\r\nQuestions? Please contact Team Quellmark at ") +
            QString::fromUtf8(BuildSettings::ContactPageAddress));
    QVERIFY(
        QString::fromUtf8(BuildSettings::ContactPageAddress).endsWith(QStringLiteral("/contact/")));
    if (boxFails) {
        QCOMPARE(mPrompter.boxes.size(), 2);
        QCOMPARE(mPrompter.boxes[1].report,
                 (ScriptedPrompter::Report{"Form1", "PushButton1_Click", 100}));
        QCOMPARE(mPrompter.boxes[1].description, QStringLiteral("box could not be shown"));
    }
    QCOMPARE(mOpened.size(), pagesOpened);
    if (pagesOpened) {
        const QUrl url = mOpened.first();
        QCOMPARE(url.path(), QStringLiteral("/s/ref=nb_sb_noss_2"));
        // Compared in encoded form, because decoding would hide whether "=" and "/" inside the
        // values were escaped as %3D and %2F.
        QCOMPARE(
            url.query(QUrl::FullyEncoded),
            QStringLiteral("url=search-alias%3Doffice-products&field-keywords=avery+5160%2F8160"));
    }
    QCOMPARE(window->field(1)->text(), QStringLiteral("unchanged"));
}

// The home page opens for one draw in a hundred. k is the whole part of draw x 100, plus 1:
// 0.0699999 gives 6 + 1 = 7 and opens, 0.07 gives 7 + 1 = 8 and does not.
void TestMainWindow::homePageChance_data()
{
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("opens");
    QTest::newRow("k = 7, lowest") << 0.06 << true;
    QTest::newRow("k = 7, highest") << 0.0699999 << true;
    QTest::newRow("k = 6") << 0.0599999 << false;
    QTest::newRow("k = 8") << 0.07 << false;
    QTest::newRow("k = 1") << 0.0 << false;
    QTest::newRow("k = 100") << 0.999999 << false;
}

void TestMainWindow::homePageChance()
{
    QFETCH(double, draw);
    QFETCH(bool, opens);
    // Set before the window is made, since the draw takes place during start-up.
    mDraw = draw;
    auto window = makeWindow();
    QCOMPARE(mOpened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(mOpened.first(), QUrl(QString::fromUtf8(BuildSettings::HomePageAddress)));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

// Without an office, start-up stops: one message, one request to end, and a window that stays
// hidden.
void TestMainWindow::missingOfficeEndsStartUpWithTheMessage()
{
    // A path in the program folder at which nothing exists; set before the window is made, because
    // its constructor looks for the office.
    mContext.office.programDir = mProgram->filePath(QStringLiteral("no-office-here"));
    auto window = makeWindow();
    QVERIFY(!window->startedUp());
    QCOMPARE(mEndRequests, 1);
    QCOMPARE(mPrompter.boxes.size(), 1);
    const auto &box = mPrompter.boxes[0];
    QCOMPARE(box.style, Prompter::StyleOk);
    QCOMPARE(box.title, QStringLiteral("Corvenna"));
    // The five paragraphs, two line breaks between each pair, none before or after.
    QCOMPARE(box.text,
             QStringLiteral(
                 "Error 842001. A normal instance of Word could not be created."
                 "\r\n\r\n"
                 "1. Please make sure Word is installed on this computer."
                 "\r\n\r\n"
                 "2. Please open Word normally and make sure a blank document opens immediately "
                 "without any interrupting window (such as an Word file recovery window)."
                 "\r\n\r\n"
                 "3. Please make sure that when you double-click on a DOC or DOCX file that Word "
                 "opens normally without any interrupting messages."
                 "\r\n\r\n"
                 "4. All versions of Word are supported by this software except for the rare Word "
                 "Starter and Student editions."));
    // Five paragraphs have four gaps of two line breaks each, which makes 8.
    QCOMPARE(box.text.count(QStringLiteral("\r\n")), 8);
    QVERIFY(!window->isVisible());
}

// Ways in which the cache cannot be used. In all but the last row the private folder still can,
// and the program starts from there.
void TestMainWindow::unwritableCacheStillStarts_data()
{
    QTest::addColumn<QString>("cache"); // under the test's folder, where "file" is a file
    QTest::addColumn<QString>("full");  // a folder there on a small file system filled up
    QTest::addColumn<bool>("startsUp"); // false: nothing can be written, the check says so
    // A path that leads through a regular file, so the folder cannot be created.
    QTest::newRow("a file in the way") << "file/cache" << QString() << true;
    QTest::newRow("the cache a file") << "file" << QString() << true;
    // Near the longest path there may be: the profile's folder fits, its files no longer do.
    QTest::newRow("a cache path 4,040 characters long") << "long" << QString() << true;
    QTest::newRow("the cache on a full disk") << "full/cache"
                                              << "full" << true;
    // The same cache as in the row above; startsUp being false makes the test put the private
    // folder on the full disk too.
    QTest::newRow("the cache and the private folder on a full disk") << "full/cache"
                                                                     << "full" << false;
}

// Points the cache and the private folder at places of the test's own, makes the cache unusable,
// and checks where the offices' profiles go or, with no place left, that start-up ends with its
// message.
void TestMainWindow::unwritableCacheStillStarts()
{
    QFETCH(QString, cache);
    QFETCH(QString, full);
    QFETCH(bool, startsUp);
    QFile file(mProgram->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString cachePath = mProgram->filePath(cache);
    if (cache == QLatin1String("long")) {
        // Built from pieces of 200 characters because Linux limits a single name to 255 bytes. The
        // last piece fills up the rest: after 3,900 characters it is a slash and 139 letters,
        // 3,900 + 1 + 139 = 4,040.
        while (cachePath.size() < 4040 - 200)
            cachePath += QLatin1Char('/') + QString(200, QLatin1Char('c'));
        cachePath += QLatin1Char('/') + QString(4040 - 1 - cachePath.size(), QLatin1Char('c'));
        QCOMPARE(cachePath.size(), 4040);
    }
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Kept apart because qgetenv gives the same empty array for a variable that is unset and one
    // that is empty.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    // The profiles go to the user's private folder, here one that goes with the test.
    QTemporaryDir runtimeFolder;
    QString runtime = runtimeFolder.path();
    std::optional<QByteArray> mounted;
    // Runs on every way out, including a skip or a failed check, so the mount is gone before
    // cleanup deletes the folder it lies in. MNT_DETACH lets it go even while a file there is
    // still open.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(mounted->constData(), MNT_DETACH);
    });
    if (!full.isEmpty()) {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QByteArray folder = QFile::encodeName(mProgram->filePath(full));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // With 256 KB the file system fills up after a few dozen blocks of 4096 bytes.
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            QSKIP("this machine does not allow mounting a tmpfs here");
        // Noted only once the mount has worked, so the guard does not unmount what was not
        // mounted.
        mounted = folder;
        // The folders are made while there is still room; on the full file system this could
        // already fail.
        QVERIFY(QDir().mkpath(cachePath));
        if (!startsUp) {
            runtime = QFile::decodeName(folder) + QStringLiteral("/runtime");
            QVERIFY(QDir().mkdir(runtime));
        }
        // Filled up to the last block.
        QFile filler(QFile::decodeName(folder) + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush pushes each block out of QFile's buffer, so a full disk shows at once. The
        // loop ends at the first block that does not fit.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
    }
    // The runtime folder has to belong to the user alone by the XDG rules; one made with mkdir may
    // be open to others.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cachePath));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Later tests and the processes they start inherit the environment, so both variables are put
    // back on every way out.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", savedCache);
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    // Confirms that the private folder follows the variable just set; otherwise the search for
    // profiles below would look in the wrong place.
    const QString fallback = PrivateFolder::ofUser() + QStringLiteral("/office");
    QCOMPARE(fallback, runtime + QStringLiteral("/corvenna/office"));
    auto window = makeWindow();
    QCOMPARE(window->startedUp(), startsUp);
    if (startsUp) {
        QCOMPARE(mPrompter.texts(), QStringList());
        QCOMPARE(mEndRequests, 0);
        // A profile folder here shows that the office really ran from the private folder.
        QVERIFY(QDir(fallback).entryList({QStringLiteral("profile-*")}, QDir::Dirs).size() > 0);
    } else {
        // The start-up check's message, and the end.
        QCOMPARE(mPrompter.boxes.size(), 1);
        QVERIFY2(mPrompter.boxes[0].text.startsWith(QStringLiteral("Error 842001.")),
                 qPrintable(mPrompter.boxes[0].text));
        QCOMPARE(mEndRequests, 1);
    }
    // Its offices end while the folder they use is still there.
    window.reset();
    // Not left to cleanup: the file system is unmounted and the runtime folder deleted when this
    // function returns, which is before cleanup runs.
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
}

// Closing the window asks the context to end the program, exactly once.
void TestMainWindow::closingTheWindowEndsTheProgram()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    QCOMPARE(mEndRequests, 1);
}

// The title loses its last word once in any case, if it has more than one, and then further words
// while it is longer than 40 characters.
void TestMainWindow::applicationTitleRule_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("one word") << "Corvenna"
                              << "Corvenna";
    QTest::newRow("two words") << "Corvenna Labels"
                               << "Corvenna";
    // This text has 39 characters, and the "a" added below makes 40. One cut leaves 35, so nothing
    // more goes.
    const QString forty = QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta Eta");
    QTest::newRow("exactly 40, cut once")
        << forty + QStringLiteral("a") << QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta");
    // 62 characters at first; the cuts leave 54, 47 and then 40, which fits.
    QTest::newRow("long, cut until it fits")
        << QStringLiteral("Quellmark Corvenna Label Sheet Maker For Thirty Labels Edition")
        << QStringLiteral("Quellmark Corvenna Label Sheet Maker For");
}

void TestMainWindow::applicationTitleRule()
{
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle::fromProductName(product), title);
}

// The two folders are declared before the application and the test, so they are deleted after both
// are gone.
int main(int argc, char **argv)
{
    // Comes first, so that the child needs no QApplication and keeps the inherited settings folder
    // instead of making an empty one.
    if (argc > 1 && qstrcmp(argv[1], "--print-settings") == 0)
        return printSettings();
    // Each run of this test gets its own settings store; the child processes inherit it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // And a system-wide settings folder of its own, which the program must never read.
    QTemporaryDir systemConfig;
    qputenv("XDG_CONFIG_DIRS", systemConfig.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
