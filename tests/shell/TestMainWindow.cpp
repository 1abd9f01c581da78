#include "core/Appearance.h"
#include "core/ErrorReport.h"
#include "core/PointerMode.h"
#include "core/ProgramContext.h"
#include "platform/BuildSettings.h"
#include "platform/PrivateFolder.h"
#include "shell/ApplicationTitle.h"
#include "shell/Form1.h"
#include "shell/WordCheck.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quellmark.ini");
}

// What a second process finds in the settings store: each of the six values, hex-encoded.
QStringList storedInAnotherProcess()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-settings")});
    if (!child.waitForFinished(30000))
        return {QStringLiteral("child did not finish")};
    QStringList values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() || values.size() < 6)
            values << QString::fromUtf8(QByteArray::fromHex(line));
    return values.mid(0, 6);
}

int printSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
    for (int i = 1; i <= 6; ++i)
        std::printf("%s\n", settings.value(QStringLiteral("Corvenna/Text%1").arg(i))
                                .toString()
                                .toUtf8()
                                .toHex()
                                .constData());
    return 0;
}

} // namespace

// The main window through its real widgets, the real settings file and the real office.
class TestMainWindow : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { mOpened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void firstShowFocusesTheSelectedName();
    void storedValuesComeBackAndAreWrittenBack();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void everyKeystrokeIsStored();
    void clearAndSampleButtons();
    void damagedSettingsFileNeverStopsTheProgram_data();
    void damagedSettingsFileNeverStopsTheProgram();
    void focusSelectsTheWholeText();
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
    std::unique_ptr<Form1> makeWindow(bool skin = false, bool cursor = false);
    void writeProgramFile(const QString &name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> mProgram;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    QList<QUrl> mOpened;
    int mEndRequests = 0;
    double mDraw = 0.5;
};

void TestMainWindow::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestMainWindow::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
}

void TestMainWindow::init()
{
    QFile::remove(settingsFile());
    QDir(settingsFile()).removeRecursively();
    mProgram = std::make_unique<QTemporaryDir>();
    mPrompter.clear();
    mOpened.clear();
    mEndRequests = 0;
    mDraw = 0.5;
    mContext = testContext(&mPrompter, &mEndRequests);
    mContext.programFolder = mProgram->path(); // with or without the skin and cursor
    mContext.random = [this] { return mDraw; };
}

void TestMainWindow::cleanup()
{
    mProgram.reset();
}

void TestMainWindow::writeProgramFile(const QString &name, const QByteArray &bytes)
{
    const QString path = mProgram->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
    QTest::newRow("corrupt cursor") << skin << QByteArray("garbage") << 124 << true << false;
    QTest::newRow("skin not loadable") << QByteArray("\0\1\2", 3) << cursor << 100 << true << true;
}

void TestMainWindow::startUp()
{
    QFETCH(QByteArray, skin);
    QFETCH(QByteArray, cursor);
    QFETCH(int, reportedStep);
    QFETCH(bool, buttonFace);
    QFETCH(bool, customImage);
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
    QCOMPARE(window.size(), QSize(536, 265));
    QCOMPARE(mPrompter.applicationTitle(), QStringLiteral("Corvenna"));
    if (reportedStep == 0) {
        QCOMPARE(mPrompter.boxes.size(), 0);
    } else {
        QCOMPARE(mPrompter.boxes.size(), 1);
        QCOMPARE(mPrompter.boxes[0].style, 48);
        QVERIFY(mPrompter.boxes[0].text.contains(
            QStringLiteral("\r\nin Tavrel2021/08/31.Form1.Form_Load at line %1\r\r")
                .arg(reportedStep)));
    }
    const QColor expected = buttonFace ? Appearance::buttonFace() : QColor(Qt::white);
    QCOMPARE(window.palette().color(QPalette::Window), expected);
    auto *frame = window.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QCOMPARE(frame->palette().color(QPalette::Window), expected);
    for (QLabel *label : frame->findChildren<QLabel *>()) {
        QCOMPARE(label->palette().color(QPalette::Window), expected);
        QVERIFY(label->fontInfo().bold()); // the skin keeps the window's fonts
        QCOMPARE(label->fontInfo().pointSizeF(), 9.0);
    }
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
    QCOMPARE(window.pointerMode(), PointerMode::Custom);
    QCOMPARE(window.cursor().shape() == Qt::BitmapCursor, customImage);
}

void TestMainWindow::firstShowFocusesTheSelectedName()
{
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
        settings.setValue(QStringLiteral("Corvenna/Text1"), QStringLiteral("Ada Lovelace"));
    }
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_VERIFY(window->field(1)->hasFocus());
    QCOMPARE(window->field(1)->selectedText(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(window->field(1)->selectionStart(), 0);
    // The tab order runs through the fields, then the four buttons.
    QStringList order;
    QWidget *widget = window->field(1);
    for (int i = 0; i < 10; ++i, widget = widget->nextInFocusChain()) {
        while (widget->focusPolicy() == Qt::NoFocus)
            widget = widget->nextInFocusChain();
        order << widget->objectName();
    }
    QCOMPARE(order, (QStringList{"Text1", "Text2", "Text3", "Text4", "Text5", "Text6",
                                 "PushButton1", "PushButton6", "PushButton2", "PushButton3"}));
}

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

void TestMainWindow::settingsRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces around") << QStringLiteral("   Nell   ");
    QTest::newRow("ini syntax") << QStringLiteral("a = b ; c # d \" e \\ f [g] %h @i");
    QTest::newRow("looks like a Qt variant") << QStringLiteral("@Invalid()");
    QTest::newRow("non-ASCII") << QString::fromUtf8(
        "Zoë Ωμέγα Яков אברהם عمر 山田太郎 🏷");
    QTest::newRow("1 MB") << QString(1 << 20, QLatin1Char('x')) + QStringLiteral("!");
}

void TestMainWindow::settingsRoundTrip()
{
    QFETCH(QString, value);
    auto window = makeWindow();
    for (int number = 1; number <= 6; ++number)
        window->field(number)->setText(value + QString::number(number));
    QStringList expected;
    for (int number = 1; number <= 6; ++number)
        expected << value + QString::number(number);
    QCOMPARE(storedInAnotherProcess(), expected);
    window.reset();
    auto again = makeWindow();
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(again->field(number)->text(), expected[number - 1]);
}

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
    QCOMPARE(storedInAnotherProcess().value(0), QString());
    // The key stays, with an empty value.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("Corvenna/Text1")));
}

void TestMainWindow::clearAndSampleButtons()
{
    auto window = makeWindow();
    window->field(2)->setText(QStringLiteral("edited"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton3")),
                      Qt::LeftButton);
    const QStringList sample{
        "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(window->field(number)->text(), sample[number - 1]);
    QCOMPARE(storedInAnotherProcess(), sample);
    window.reset();
    window = makeWindow();
    QCOMPARE(window->field(1)->text(), sample[0]);

    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton2")),
                      Qt::LeftButton);
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(window->field(number)->text(), QString());
    QCOMPARE(storedInAnotherProcess(), QStringList(6, QString()));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

void TestMainWindow::damagedSettingsFileNeverStopsTheProgram_data()
{
    QTest::addColumn<bool>("folderInTheWay");
    QTest::newRow("garbage file") << false;
    QTest::newRow("cannot be written") << true;
}

void TestMainWindow::damagedSettingsFileNeverStopsTheProgram()
{
    QFETCH(bool, folderInTheWay);
    if (folderInTheWay) {
        // A folder where the file should be: nothing can be read or written there.
        QVERIFY(QDir().mkpath(settingsFile()));
    } else {
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\0\xff[[[Corvenna\n=====\nText1\n\xfe\xfe=", 30));
    }
    auto window = makeWindow();
    QVERIFY(window->startedUp());
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton3")),
                      Qt::LeftButton);
    QCOMPARE(window->field(1)->text(), QStringLiteral("Nell Brackwater"));
    window->field(1)->setText(QStringLiteral("still typing"));
    QCOMPARE(window->field(1)->text(), QStringLiteral("still typing"));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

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
    QTRY_COMPARE(window->field(4)->selectedText(), QStringLiteral("Greywick"));
    QCOMPARE(window->field(4)->selectionStart(), 0);
    QTest::keyClicks(window->field(4), QStringLiteral("Dunmore"));
    QCOMPARE(window->field(4)->text(), QStringLiteral("Dunmore"));
}

void TestMainWindow::pointerRules()
{
    auto window = makeWindow(false, true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *frame = window->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QLabel *label = frame->findChildren<QLabel *>().value(1);
    QVERIFY(label);
    QCOMPARE(window->pointerMode(), 0);
    for (const char *button : {"PushButton1", "PushButton6", "PushButton2", "PushButton3"}) {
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
    QTest::mouseMove(frame, QPoint(2, 2));
    QCOMPARE(window->pointerMode(), 0);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
}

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
    if (boxFails)
        mPrompter.onBox = [this] {
            if (mPrompter.boxes.size() == 1)
                throw std::runtime_error("box could not be shown");
        };
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton1")),
                      Qt::LeftButton);
    mPrompter.onBox = nullptr;

    const auto &question = mPrompter.boxes.value(0);
    QCOMPARE(question.style, 4);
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
        QVERIFY(mPrompter.boxes[1].text.startsWith(QStringLiteral(
            "box could not be shown\r\nin Tavrel2021/08/31.Form1.PushButton1_Click at line 100")));
    }
    QCOMPARE(mOpened.size(), pagesOpened);
    if (pagesOpened) {
        const QUrl url = mOpened.first();
        QCOMPARE(url.path(), QStringLiteral("/s/ref=nb_sb_noss_2"));
        QCOMPARE(
            url.query(QUrl::FullyEncoded),
            QStringLiteral("url=search-alias%3Doffice-products&field-keywords=avery+5160%2F8160"));
    }
    QCOMPARE(window->field(1)->text(), QStringLiteral("unchanged"));
}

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
    mDraw = draw;
    auto window = makeWindow();
    QCOMPARE(mOpened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(mOpened.first(), QUrl(QString::fromUtf8(BuildSettings::HomePageAddress)));
    QCOMPARE(mPrompter.boxes.size(), 0);
}

void TestMainWindow::missingOfficeEndsStartUpWithTheMessage()
{
    mContext.office.programDir = mProgram->filePath(QStringLiteral("no-office-here"));
    auto window = makeWindow();
    QVERIFY(!window->startedUp());
    QCOMPARE(mEndRequests, 1);
    QCOMPARE(mPrompter.boxes.size(), 1);
    const auto &box = mPrompter.boxes[0];
    QCOMPARE(box.style, 0);
    QCOMPARE(box.title, QStringLiteral("Corvenna"));
    QCOMPARE(box.text, WordCheck::notAvailableMessage());
    QCOMPARE(box.text.count(QStringLiteral("\r\n")), 8);
    QVERIFY(box.text.startsWith(QStringLiteral(
        "Error 842001. A normal instance of Word could not be created.\r\n\r\n1. ")));
    QVERIFY(box.text.endsWith(
        QStringLiteral("except for the rare Word Starter and Student editions.")));
    QVERIFY(!window->isVisible());
}

void TestMainWindow::unwritableCacheStillStarts_data()
{
    QTest::addColumn<QString>("cache"); // under the test's folder, where "file" is a file
    QTest::newRow("a file in the way") << "file/cache";
    QTest::newRow("the cache a file") << "file";
}

void TestMainWindow::unwritableCacheStillStarts()
{
    QFETCH(QString, cache);
    QFile file(mProgram->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(mProgram->filePath(cache)));
    // The profiles go to the user's private folder, here one that goes with the test.
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", savedCache);
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    const QString fallback = PrivateFolder::ofUser() + QStringLiteral("/office");
    QCOMPARE(fallback, runtime.path() + QStringLiteral("/corvenna/office"));
    auto window = makeWindow();
    QVERIFY(window->startedUp());
    QCOMPARE(mPrompter.texts(), QStringList());
    QCOMPARE(mEndRequests, 0);
    QVERIFY(QDir(fallback).entryList({QStringLiteral("profile-*")}, QDir::Dirs).size() > 0);
}

void TestMainWindow::closingTheWindowEndsTheProgram()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    QCOMPARE(mEndRequests, 1);
}

void TestMainWindow::applicationTitleRule_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    QTest::newRow("one word") << "Corvenna"
                              << "Corvenna";
    QTest::newRow("two words") << "Corvenna Labels"
                               << "Corvenna";
    const QString forty = QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta Eta");
    QTest::newRow("exactly 40, cut once")
        << forty + QStringLiteral("a") << QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta");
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

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--print-settings") == 0)
        return printSettings();
    // Each run of this test gets its own settings store; the child processes inherit it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
