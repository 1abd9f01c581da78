#include "core/ErrorReport.h"
#include "core/ProgramContext.h"
#include "labels/DocumentSnapshot.h"
#include "labels/FillInRun.h"
#include "labels/LabelTemplate.h"
#include "platform/Failure.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"
#include "shell/Form1.h"
#include "tests/support/CompoundFile.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList SampleAddress{
    "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};

// The sheet's body at 72 dots per inch, inside the page's margins (0.19 in left and right, 0.5 in
// at the top): Avery 5160 labels, 2.625 x 1 in, 3 across at a pitch of 2.75 in, 10 down at 1 in.
QRect labelOnStock(int row, int column)
{
    return QRect(column * 198, row * 72, 189, 72);
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Text read out of a .doc by an independent program, blanks and line breaks as they come.
QString readWith(const QString &program, const QStringList &arguments)
{
    QProcess reader;
    reader.start(program, arguments);
    if (!reader.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Text as the office itself reads it back, converted in a profile of the test's own.
QString readWithOffice(const QString &document, const QString &workDir)
{
    QProcess office;
    office.start(
        QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"),
         QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), workDir, document});
    if (!office.waitForFinished(120000))
        return QString();
    QFile text(workDir + QLatin1Char('/') + QFileInfo(document).completeBaseName() +
               QStringLiteral(".txt"));
    return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
}

// What a screen reader hears of the preview's picture: the lines after the first.
QStringList describedLines(Form2 *preview)
{
    if (!preview)
        return {QStringLiteral("no preview")};
    QAccessibleInterface *sheet = QAccessible::queryAccessibleInterface(
        preview->findChild<PictureBox *>(QStringLiteral("Picture1")));
    QStringList lines = sheet->text(QAccessible::Description).split(QLatin1Char('\n'));
    if (lines.takeFirst() != QStringLiteral("Every label reads:"))
        return {QStringLiteral("no label lines")};
    return lines;
}

QStringList documentsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.doc")}, QDir::Files);
}

// The office processes a program runs: its soffice.bin children.
QList<pid_t> officesOf(qint64 program)
{
    QList<pid_t> pids;
    for (const QString &line :
         readWith(QStringLiteral("pgrep"),
                  {QStringLiteral("-P"), QString::number(program), QStringLiteral("soffice.bin")})
             .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        pids << pid_t(line.trimmed().toLongLong());
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}

// The profile folder an office runs on, from its -env:UserInstallation=file://... argument.
QString profileOf(pid_t office)
{
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(office));
    if (!command.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &argument : command.readAll().split('\0'))
        if (argument.startsWith("-env:UserInstallation="))
            // An office with a /tmp of its own names the machine's /tmp as /tmp/shared.
            return QUrl::fromEncoded(argument.mid(qstrlen("-env:UserInstallation=")))
                .toLocalFile()
                .replace(QRegularExpression(QStringLiteral("^/tmp/shared(?=/|$)")),
                         QStringLiteral("/tmp"));
    return QString();
}

// Processes whose arguments name the program's pipes, corvenna_<pid>_<counter>_<random>.
QString officesNamingPipesOf(qint64 program)
{
    return readWith(QStringLiteral("pgrep"),
                    {QStringLiteral("-f"), QStringLiteral("corvenna_%1_").arg(program)})
        .trimmed();
}

// Waits until the program keeps exactly its two offices ready and no other runs (the start-up
// check's has gone), and returns them.
QList<pid_t> sparesOf(qint64 program)
{
    QList<pid_t> offices;
    QElapsedTimer waited;
    waited.start();
    int steady = 0;
    while (waited.elapsed() < 60000 && steady < 5) {
        const QList<pid_t> now = officesOf(program);
        steady = now.size() == 2 && now == offices ? steady + 1 : 0;
        offices = now;
        QTest::qWait(100);
    }
    return steady >= 5 ? offices : QList<pid_t>();
}

// Stands in for an out-of-memory killer: kills every office this process starts, killAfterMs
// after it first sees it, and notes when each was seen first and when it was killed.
class OfficeKiller
{
public:
    explicit OfficeKiller(int killAfterMs) : mKillAfterMs(killAfterMs)
    {
        mClock.start();
        mThread = std::thread([this] { run(); });
    }
    ~OfficeKiller()
    {
        mStop = true;
        mThread.join();
    }
    void killAfter(int ms) { mKillAfterMs = ms; }
    qint64 now() const { return mClock.elapsed(); }
    QList<qint64> starts() const
    {
        std::lock_guard lock(mMutex);
        return mStarts;
    }
    QList<qint64> kills() const
    {
        std::lock_guard lock(mMutex);
        return mKills;
    }

private:
    void run()
    {
        QHash<pid_t, qint64> seen;
        QSet<pid_t> killed;
        while (!mStop) {
            for (const pid_t office : childOffices()) {
                const qint64 at = mClock.elapsed();
                if (!seen.contains(office)) {
                    seen.insert(office, at);
                    std::lock_guard lock(mMutex);
                    mStarts << at;
                }
                if (!killed.contains(office) && at - seen.value(office) >= mKillAfterMs) {
                    killed.insert(office);
                    ::kill(office, SIGKILL);
                    std::lock_guard lock(mMutex);
                    mKills << at;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The live soffice.bin children of this process, read from /proc (no process started).
    static QList<pid_t> childOffices()
    {
        QList<pid_t> offices;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const qsizetype close = text.lastIndexOf(')');
            const QByteArray name = text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1);
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (name == "soffice.bin" && fields.size() > 1 && fields[0] != "Z" &&
                fields[1].toLongLong() == QCoreApplication::applicationPid())
                offices << pid;
        }
        return offices;
    }

    QElapsedTimer mClock;
    std::atomic<int> mKillAfterMs;
    std::atomic<bool> mStop{false};
    mutable std::mutex mMutex;
    QList<qint64> mStarts, mKills;
    std::thread mThread;
};

} // namespace

// "Start Creating Template" from the key strokes to the preview, through the real windows,
// the real settings file and the real office.
class TestLabelRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wholeRun();
    void fieldTextsReachEveryLabel_data();
    void fieldTextsReachEveryLabel();
    void nonAsciiTemporaryFolderWithoutAUtf8Locale_data();
    void nonAsciiTemporaryFolderWithoutAUtf8Locale();
    void controlCharacters_data();
    void controlCharacters();
    void secondRunMakesANewNameAndBackKeepsTheFields();
    void pressDuringARunDoesNothing();
    void staleTemplateIsUsedAsItIs();
    void templateNotSurelyTheUsersIsWrittenAfresh_data();
    void templateNotSurelyTheUsersIsWrittenAfresh();
    void templateIsOpenedReadOnlyAndLeftAsItWas();
    void officeMissingReportsEveryStepAndStillShowsThePreview();
    void unwritableTemporaryFolder();
    void clipboard_data();
    void clipboard();
    void failedSnapshotShowsNoEarlierPicture();
    void closingDuringARunEndsTheProgramAndItsOffice();
    void pressTakesOverTheOfficesKeptReady();
    void spareThatDiedOrHangsIsReplacedSilently_data();
    void spareThatDiedOrHangsIsReplacedSilently();
    void officeThatHangsAtItsStartCostsOneBound();
    void spareThatDiesWhileItWaitsGoesAtOnce();
    void officeKilledSoonAfterEachStartIsNotStartedWithoutEnd();
    void startUpChecksOfficeIsKeptReady_data();
    void startUpChecksOfficeIsKeptReady();
    void closeWhileAnOfficeHangsAtItsStartEndsAtOnce();
    void everyWayOutEndsTheOfficesKeptReady_data();
    void everyWayOutEndsTheOfficesKeptReady();
    void twoProgramsKeepOfficesOfTheirOwn();
    void returnFromMainWhileSparesWarmUp_data();
    void returnFromMainWhileSparesWarmUp();

private:
    std::unique_ptr<Form1> makeWindow();
    void type(Form1 &window, const QStringList &address);
    void press(Form1 &window);
    // Types the address, presses the button, and finds the run's one document, with no report.
    void runToDocument(Form1 &window, const QStringList &address, QString &document);
    // Waits until the window's two offices are up and returns them.
    QList<pid_t> waitForSpares();
    QProcess *startProgram(QProcess &program, const QStringList &arguments = {});
    // Points the window's office at a program that never answers, bounded by boundMs, with
    // offices kept ready of that one.
    void keepOfficesThatHangAtTheirStart(int boundMs);

    std::unique_ptr<QTemporaryDir> mTemp;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    QList<double> mDraws;
    std::mt19937 mGenerator{20261218};
    int mEndRequests = 0;
};

void TestLabelRun::init()
{
    mTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(mTemp->isValid());
    qputenv("TEMP", mTemp->path().toLocal8Bit());
    mPrompter.clear();
    mPrompter.onBox = nullptr;
    mEndRequests = 0;
    mDraws.clear();
    mContext = testContext(&mPrompter, &mEndRequests);
    // Document names come from the scripted draws first, then from a seeded generator.
    mContext.random = [this] {
        if (!mDraws.isEmpty())
            return mDraws.takeFirst();
        return std::uniform_real_distribution<double>(0.0, 1.0)(mGenerator);
    };
}

void TestLabelRun::cleanup()
{
    // Whatever a test did, no office of ours is left once the quits in the background are done.
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    QTRY_COMPARE_WITH_TIMEOUT(officesOf(QCoreApplication::applicationPid()), QList<pid_t>(), 10000);
    qunsetenv("TEMP");
    mTemp.reset();
}

QList<pid_t> TestLabelRun::waitForSpares()
{
    QElapsedTimer waited;
    waited.start();
    while (WordApplication::readySpares() < 2 && waited.elapsed() < 60000)
        QTest::qWait(10);
    WordApplication::waitUntilSettled(); // the start-up check's office has gone too
    return officesOf(QCoreApplication::applicationPid());
}

QProcess *TestLabelRun::startProgram(QProcess &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEMP"), mTemp->path());
    program.setProcessEnvironment(environment);
    if (arguments.isEmpty())
        program.start(QStringLiteral(CORVENNA_BUILD_DIR "/corvenna"), {});
    else
        program.start(QCoreApplication::applicationFilePath(), arguments);
    return program.waitForStarted() ? &program : nullptr;
}

std::unique_ptr<Form1> TestLabelRun::makeWindow()
{
    auto window = std::make_unique<Form1>(mContext);
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window did not become active");
    return window;
}

void TestLabelRun::type(Form1 &window, const QStringList &address)
{
    for (int number = 1; number <= 6; ++number) {
        window.field(number)->setFocus(Qt::TabFocusReason);
        window.field(number)->clear();
        const QString &text = address[number - 1];
        // Key clicks know only the ASCII keys; other text arrives as one input, like a paste.
        const bool typeable =
            text.size() < 200 && std::all_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0x20 && c.unicode() < 0x7f;
            });
        if (typeable)
            QTest::keyClicks(window.field(number), text);
        else
            window.field(number)->insert(text);
    }
}

void TestLabelRun::press(Form1 &window)
{
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("PushButton6")),
                      Qt::LeftButton);
}

void TestLabelRun::runToDocument(Form1 &window, const QStringList &address, QString &document)
{
    type(window, address);
    press(window);
    QCOMPARE(mPrompter.texts(), QStringList());
    const QStringList documents = documentsIn(mTemp->path());
    QCOMPARE(documents.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^wrenly[1-9]{8}\\.doc$"))
                .match(documents[0])
                .hasMatch());
    document = mTemp->filePath(documents[0]);
}

void TestLabelRun::wholeRun()
{
    auto window = makeWindow();
    QString document;
    runToDocument(*window, SampleAddress, document);
    if (QTest::currentTestFailed())
        return;
    // The template and the picture are gone; the document is all there is.
    QCOMPARE(QDir(mTemp->path()).entryList(QDir::Files),
             QStringList{QFileInfo(document).fileName()});

    // A normal document, not a template, that two independent readers and the office read.
    QFile file(document);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QCOMPARE(CompoundFile::isWordTemplate(bytes), std::optional<bool>(false));
    const QString cityLine = QStringLiteral("Greywick, NH 04172");
    for (const QString &text :
         {readWith(QStringLiteral("antiword"), {document}),
          readWith(QStringLiteral("catdoc"), {QStringLiteral("-w"), document}),
          readWithOffice(document, mTemp->path() + QStringLiteral("/read"))}) {
        for (const QString &line : {SampleAddress[0], SampleAddress[1], SampleAddress[2], cityLine})
            QCOMPARE(text.count(line), 30);
        QVERIFY(!text.contains(QStringLiteral("Customer Name"), Qt::CaseInsensitive));
        QVERIFY(!text.contains(QStringLiteral("ZIP Code"), Qt::CaseInsensitive));
    }

    // The preview has taken the main window's place with the document and its picture.
    Form2 *preview = window->previewWindow();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QVERIFY(!window->isVisible());
    QCOMPARE(preview->mWordFile, document);
    QVERIFY(!window->busy());
    QCOMPARE(window->pointerMode(), 0);
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QCOMPARE(preview->viewport().zoom(), 1.0f);
    auto *holder = preview->findChild<PictureBox *>(QStringLiteral("Picture1"));
    QVERIFY(holder);
    const QImage picture = holder->grab().toImage();
    QCOMPARE(picture.size(), QSize(585, 756));

    // Every label's text sits inside its own label on the stock, and every label has text.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isDark(picture.pixel(x, y))) {
                const int row = y / 72, column = x / 198;
                QVERIFY2(
                    row < 10 && column < 3 && labelOnStock(row, column).contains(x, y),
                    qPrintable(
                        QStringLiteral("dark pixel outside the labels at %1,%2").arg(x).arg(y)));
            }
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 3; ++column) {
            int dark = 0;
            const QRect label = labelOnStock(row, column);
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    dark += isDark(picture.pixel(x, y));
            QVERIFY2(dark > 150,
                     qPrintable(QStringLiteral("label %1,%2 is empty").arg(row).arg(column)));
        }
    // The clipboard keeps the same picture.
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));

    // Save copies the exact bytes.
    const QString target = mTemp->filePath(QStringLiteral("saved/labels.doc"));
    QDir().mkpath(QFileInfo(target).path());
    mPrompter.saveAnswers = {target};
    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("PushButton6")),
                      Qt::LeftButton);
    QCOMPARE(mPrompter.texts(), QStringList{QStringLiteral("Done.")});
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);
}

void TestLabelRun::fieldTextsReachEveryLabel_data()
{
    QTest::addColumn<QStringList>("address");
    QTest::addColumn<QStringList>("lines"); // what each label must show, as the office reads it
    QTest::newRow("empty fields") << QStringList{"Ann", "", "", "", "", ""}
                                  << QStringList{"Ann", ",  "};
    QTest::newRow("spaces kept") << QStringList{"  Ann  ", " 1 Way", "x", "A", "B", "C"}
                                 << QStringList{"  Ann  ", " 1 Way", "A, B C"};
    QTest::newRow("later placeholder in the name")
        << QStringList{"Street Address Co", "9 Rd", "", "Oslo", "OS", "0150"}
        << QStringList{"9 Rd Co", "9 Rd", "Oslo, OS 0150"};
    // Letter case is ignored: an upper-case later placeholder in the name is replaced too.
    QTest::newRow("later placeholder in the name, upper case")
        << QStringList{"STREET ADDRESS Co", "9 Rd", "", "Oslo", "OS", "0150"}
        << QStringList{"9 Rd Co", "9 Rd", "Oslo, OS 0150"};
    QTest::newRow("replacement syntax taken literally")
        << QStringList{"A & B $1 \\1 ^p \\\\", "\"quoted\" 'single'", "&&", "x", "y", "z"}
        << QStringList{"A & B $1 \\1 ^p \\\\", "\"quoted\" 'single'", "&&"};
    QTest::newRow("scripts") << QStringList{QString::fromUtf8("Zoë Ωμέγα Яков"),
                                            QString::fromUtf8("אברהם عمر"),
                                            QString::fromUtf8("山田太郎"),
                                            "a",
                                            "b",
                                            "c"}
                             << QStringList{QString::fromUtf8("Zoë Ωμέγα Яков"),
                                            QString::fromUtf8("אברהם عمر"),
                                            QString::fromUtf8("山田太郎")};
    const QString longName = QString(10000, QLatin1Char('n'));
    QTest::newRow("10,000 characters")
        << QStringList{longName, "b", "c", "d", "e", "f"} << QStringList{longName};
}

void TestLabelRun::fieldTextsReachEveryLabel()
{
    QFETCH(QStringList, address);
    QFETCH(QStringList, lines);
    auto window = makeWindow();
    QString document;
    runToDocument(*window, address, document);
    if (QTest::currentTestFailed())
        return;
    const QString text = readWithOffice(document, mTemp->path() + "/read");
    // One paragraph a line, or (as newer offices export a table) a row's cells on one line,
    // joined by tabs: no field here holds a tab, so both read as the same paragraphs.
    QStringList paragraphs = text.split(QRegularExpression(QStringLiteral("\r?\n|\t")));
    for (const QString &line : lines) {
        QCOMPARE(paragraphs.count(line), 30);
    }
    QVERIFY(!text.contains(QStringLiteral("Customer Name"), Qt::CaseInsensitive));

    // The preview tells a screen reader the same four lines that every label shows.
    const QStringList described = describedLines(window->previewWindow());
    QCOMPARE(described.size(), 4);
    for (const QString &line : described)
        if (!line.isEmpty())
            QCOMPARE(paragraphs.count(line), 30);
    for (const QString &line : lines)
        QVERIFY2(described.contains(line), qPrintable(line.left(80)));
}

// A session without a locale (started from a service, over ssh) still makes the sheet in a
// temporary folder whose path has any character.
void TestLabelRun::nonAsciiTemporaryFolderWithoutAUtf8Locale_data()
{
    QTest::addColumn<QStringList>("locale"); // the program's locale settings; the rest unset
    QTest::newRow("no locale") << QStringList();
    QTest::newRow("LC_ALL=C") << QStringList{"LC_ALL=C", "LANG=C.UTF-8"};
    QTest::newRow("LANG=C") << QStringList{"LANG=C"};
}

void TestLabelRun::nonAsciiTemporaryFolderWithoutAUtf8Locale()
{
    QFETCH(QStringList, locale);
    const LocaleEnvironment environment(locale);
    const QString folder = mTemp->filePath(QStringLiteral("Größe ü Ελλάδα"));
    QVERIFY(QDir().mkpath(folder));
    qputenv("TEMP", QFile::encodeName(folder));

    auto window = makeWindow(); // its offices kept ready start in this environment
    type(*window, SampleAddress);
    press(*window);
    QCOMPARE(mPrompter.texts(), QStringList());
    const QStringList documents = documentsIn(folder);
    QCOMPARE(documents.size(), 1);
    const QString text =
        readWithOffice(folder + QLatin1Char('/') + documents[0], mTemp->path() + "/read");
    QCOMPARE(text.count(SampleAddress[0]), 30);
}

void TestLabelRun::controlCharacters_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<QString>("stored"); // what the document holds in its place
    for (char16_t code = 0; code < 0x20; ++code) {
        QString stored;                   // left out
        if (code == '\t' || code == '\r') // a tab, and the end of a paragraph
            stored = QChar(code);
        else if (code == '\n') // a line break, Word's own character for it
            stored = QChar(0x0B);
        QTest::addRow("0x%02x", code) << QChar(code) << stored;
    }
}

void TestLabelRun::controlCharacters()
{
    QFETCH(QChar, character);
    QFETCH(QString, stored);
    const QString c = character;
    const QStringList address{"a" + c + "b",   c + "12 Elm Row", "Suite 5" + c,
                              "Ny" + c + "by", "N" + c + "H",    c + "04172" + c};
    auto window = makeWindow();
    QString document;
    runToDocument(*window, address, document);
    if (QTest::currentTestFailed())
        return;

    // Every label, exactly: its four lines, each ended by Word's paragraph mark, the last by
    // the mark that ends a table cell.
    const QString s = stored;
    const QString label = "a" + s + "b\r" + s + "12 Elm Row\rSuite 5" + s + "\rNy" + s + "by, N" +
                          s + "H " + s + "04172" + s + "\x07";
    QCOMPARE(CompoundFile::fromFile(document).wordText().count(label), 30);
    // The fields and the settings keep what was typed.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"));
    for (int number = 1; number <= 6; ++number) {
        QCOMPARE(window->field(number)->text(), address[number - 1]);
        QCOMPARE(settings.value(QStringLiteral("Corvenna/Text%1").arg(number)).toString(),
                 address[number - 1]);
    }
}

void TestLabelRun::secondRunMakesANewNameAndBackKeepsTheFields()
{
    auto window = makeWindow();
    type(*window, SampleAddress);
    press(*window);
    Form2 *preview = window->previewWindow();
    QVERIFY(preview);
    const QString first = preview->mWordFile;
    QVERIFY(QFile::exists(first));

    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("PushButton8")),
                      Qt::LeftButton);
    QVERIFY(!QFile::exists(first));
    QVERIFY(window->isVisible());
    QVERIFY(!preview->isVisible());
    for (int number = 1; number <= 6; ++number)
        QCOMPARE(window->field(number)->text(), SampleAddress[number - 1]);
    QCOMPARE(describedLines(preview),
             (QStringList{"Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick, NH 04172"}));
    window->field(3)->setText(QStringLiteral("Unit 4"));

    // A name that is taken is drawn again: the first eight draws name an existing file.
    mDraws = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    QFile taken(mTemp->filePath(QStringLiteral("wrenly55555555.doc")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("someone else's");
    taken.close();
    press(*window);
    QCOMPARE(window->previewWindow(), preview); // the same window, loaded once
    const QString second = preview->mWordFile;
    QVERIFY(second != first);
    QVERIFY(!second.endsWith(QStringLiteral("wrenly55555555.doc")));
    QVERIFY(QFile::exists(second));
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("someone else's"));
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QCOMPARE(preview->viewport().zoom(), 1.0f);
    QCOMPARE(mPrompter.texts(), QStringList());
    // What a screen reader hears follows the run.
    QCOMPARE(describedLines(preview),
             (QStringList{"Nell Brackwater", "27 Fallow Lane", "Unit 4", "Greywick, NH 04172"}));
}

void TestLabelRun::pressDuringARunDoesNothing()
{
    auto window = makeWindow();
    type(*window, SampleAddress);
    // The run lets pending events run early on; a second press waiting there finds it busy.
    QTimer::singleShot(0, window.get(), [&] {
        QVERIFY(window->busy());
        press(*window);
    });
    press(*window);
    QCOMPARE(documentsIn(mTemp->path()).size(), 1);
    QCOMPARE(mPrompter.texts(), QStringList());
    QVERIFY(!window->busy());
}

void TestLabelRun::staleTemplateIsUsedAsItIs()
{
    // A template left behind, different from the built-in one: it is used, not replaced.
    QFile stale(mTemp->filePath(QStringLiteral("template.dot")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Customer Name\\par Old Sheet\\par}");
    stale.close();
    auto window = makeWindow();
    QString document;
    runToDocument(*window, SampleAddress, document);
    if (QTest::currentTestFailed())
        return;
    const QString text = readWithOffice(document, mTemp->path() + "/read");
    QCOMPARE(text.count(QStringLiteral("Nell Brackwater")), 1);
    QVERIFY(text.contains(QStringLiteral("Old Sheet")));
    QVERIFY(!QFile::exists(mTemp->filePath(QStringLiteral("template.dot"))));
}

void TestLabelRun::templateNotSurelyTheUsersIsWrittenAfresh_data()
{
    QTest::addColumn<bool>("shared");  // TEMP is a folder every user may write, as /tmp is
    QTest::addColumn<QString>("what"); // what stands at template.dot
    QTest::newRow("another user's template, shared folder") << true << "file of another user";
    QTest::newRow("the user's own template, shared folder") << true << "own file";
    QTest::newRow("a link to the user's file, shared folder") << true << "link";
    QTest::newRow("another user's folder, shared folder") << true << "folder of another user";
    QTest::newRow("a link, the user's own folder") << false << "link";
}

// A template already at template.dot is used as it is only where it can be nobody's but the
// user's: their own regular file in a folder nobody else may write. Anything else there, another
// user's planted sheet above all, is never filled in and shown as the user's: the built-in
// template is written afresh (beside it, under a name of the run's own, when that name cannot be
// had), and nothing it stands for is changed. Every working file is the user's alone to read.
void TestLabelRun::templateNotSurelyTheUsersIsWrittenAfresh()
{
    QFETCH(bool, shared);
    QFETCH(QString, what);
    const QByteArray planted =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Customer Name\\par Planted Sheet\\par}";
    const QString folder = mTemp->path();
    const QString name = mTemp->filePath(QStringLiteral("template.dot"));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("sheet.dot"));
    if (shared)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const auto writeFile = [&](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(planted) == planted.size();
    };
    if (what == QLatin1String("link")) {
        QVERIFY(writeFile(target));
        QVERIFY(QFile::link(target, name));
    } else if (what == QLatin1String("folder of another user")) {
        QVERIFY(QDir().mkdir(name));
        QVERIFY(writeFile(name + QStringLiteral("/kept")));
        QVERIFY(OtherUser::giveFile(name + QStringLiteral("/kept"), 0644));
        QVERIFY(OtherUser::giveFile(name, 0755));
    } else {
        QVERIFY(writeFile(name));
        // The user's own is as a run of the program would have left it, readable by them alone.
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
        if (what == QLatin1String("file of another user"))
            QVERIFY2(OtherUser::giveFile(name, 0644), "the file cannot be given to another user");
    }

    // Whenever the run lets events in, every working file it has made is looked at.
    QStringList readableByOthers;
    QSet<QString> seen;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
            struct stat status
            {
            };
            if (::lstat(QFile::encodeName(entry.filePath()).constData(), &status) != 0 ||
                status.st_uid != ::geteuid())
                continue;
            seen.insert(entry.fileName());
            if ((status.st_mode & 077) != 0)
                readableByOthers << entry.fileName() + QStringLiteral(" ") +
                                        QString::number(status.st_mode & 0777, 8);
        }
    });
    look.start(0);
    auto window = makeWindow();
    QString document;
    runToDocument(*window, SampleAddress, document);
    look.stop();
    if (QTest::currentTestFailed())
        return;
    const QString text = readWithOffice(document, elsewhere.path() + "/read");
    QCOMPARE(text.count(QStringLiteral("Nell Brackwater")), 30);
    QVERIFY(!text.contains(QStringLiteral("Planted Sheet")));
    QVERIFY2(readableByOthers.isEmpty(), qPrintable(readableByOthers.join(", ")));
    QVERIFY2(seen.contains(QStringLiteral("temp.bmp")),
             qPrintable(QStringList(seen.begin(), seen.end()).join(", ")));
    // The template written for the run is gone again; what it stood for is as it was.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("template*")},
                                    QDir::AllEntries | QDir::System | QDir::Hidden),
             what == QLatin1String("folder of another user") ? QStringList{"template.dot"}
                                                             : QStringList());
    if (what == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), planted);
    }
}

// The office opens the template read-only: it never holds it open for writing, nor writes it.
// The kernel tells a file closed after it was opened for writing from one opened only to be
// read, written to or not; a second name for the file keeps it for the comparison after the run
// has deleted the template.
void TestLabelRun::templateIsOpenedReadOnlyAndLeftAsItWas()
{
    const QString templatePath = mTemp->filePath(QStringLiteral("template.dot"));
    const QByteArray bytes = LabelTemplate::bytes();
    {
        QFile file(templatePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const QString keptName = mTemp->filePath(QStringLiteral("template kept.dot"));
    QVERIFY(::link(QFile::encodeName(templatePath).constData(),
                   QFile::encodeName(keptName).constData()) == 0);
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    const int watch = inotify_add_watch(watcher, QFile::encodeName(templatePath).constData(),
                                        IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    QVERIFY(watch >= 0);

    auto window = makeWindow();
    QString document;
    runToDocument(*window, SampleAddress, document);

    uint32_t seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watcher, buffer, sizeof buffer)) > 0;)
        for (char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            seen |= event->mask;
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watcher);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(seen & IN_CLOSE_NOWRITE, "the template was not read at all");
    QVERIFY2(!(seen & IN_CLOSE_WRITE), "the template was opened for writing");
    QVERIFY2(!(seen & IN_MODIFY), "the template was written");
    QVERIFY(!QFile::exists(templatePath));
    QFile kept(keptName);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    const QString text = readWithOffice(document, mTemp->path() + "/read");
    QCOMPARE(text.count(SampleAddress[0]), 30);
}

void TestLabelRun::officeMissingReportsEveryStepAndStillShowsThePreview()
{
    auto window = makeWindow(); // starts with the office there
    mContext.office.programDir = mTemp->filePath(QStringLiteral("no-office"));
    type(*window, SampleAddress);
    press(*window);

    for (const auto &box : mPrompter.boxes) {
        QCOMPARE(box.style, Prompter::StyleWarning);
        QVERIFY2(!box.report.isEmpty(), qPrintable(box.text));
    }
    const QList<int> run = mPrompter.reportedSteps("Form1", "PushButton6_Click");
    const QList<int> snapshot = mPrompter.reportedSteps("Form1", "SaveDocAsJPG");
    QCOMPARE(run.size() + snapshot.size(), mPrompter.boxes.size());
    QList<int> expectedRun{112, 116};
    for (int block : {118, 146, 174, 202})
        for (int step = block; step <= block + 26; step += 2)
            expectedRun << step;
    expectedRun << 246 << 248 << 250 << 252 << 264;
    QCOMPARE(run, expectedRun);
    QCOMPARE(snapshot, (QList<int>{116, 118, 120, 122, 124, 126}));
    // The snapshot's reports come between the run's step 252 and its step 264.
    const int firstSnapshot = int(mPrompter.boxes.size()) - 1 - 6;
    QCOMPARE(mPrompter.boxes[firstSnapshot].report,
             (ScriptedPrompter::Report{"Form1", "SaveDocAsJPG", 116}));

    Form2 *preview = window->previewWindow();
    QVERIFY(preview && preview->isVisible());
    QVERIFY(!window->isVisible());
    QVERIFY(!window->busy());
    QVERIFY(preview->mWordFile.startsWith(mTemp->path() + QStringLiteral("/wrenly")));
    QCOMPARE(QDir(mTemp->path()).entryList(QDir::Files), QStringList());
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QVERIFY(!preview->viewport().horizontalBar().enabled);
    QVERIFY(!preview->viewport().verticalBar().enabled);
}

void TestLabelRun::unwritableTemporaryFolder()
{
    qputenv("TEMP", (mTemp->path() + QStringLiteral("/missing-folder")).toLocal8Bit());
    auto window = makeWindow();
    type(*window, SampleAddress);
    press(*window);
    QVERIFY(mPrompter.boxes.size() > 2);
    QCOMPARE(mPrompter.boxes[0].text,
             ErrorReport::text(Failure::systemMessage(ENOENT), "Form1", "PushButton6_Click", 110));
    QCOMPARE(mPrompter.boxes[1].report,
             (ScriptedPrompter::Report{"Form1", "PushButton6_Click", 116}));
    QVERIFY(!window->busy());
    QVERIFY(window->previewWindow() && window->previewWindow()->isVisible());
}

// What the snapshot's clipboard reads give: nothing for a number of reads (a busy clipboard,
// or one the desktop refused to take the picture into), or a picture of an earlier run. The
// preview always shows this run's picture, the one that went to the clipboard.
void TestLabelRun::clipboard_data()
{
    QTest::addColumn<int>("failedReads");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("reads");
    QTest::newRow("first reads fail") << 37 << false << 38;
    QTest::newRow("never a picture") << 100000 << false << DocumentSnapshot::MaximumReads;
    QTest::newRow("an earlier run's picture") << 0 << true << 1;
}

void TestLabelRun::clipboard()
{
    QFETCH(int, failedReads);
    QFETCH(bool, stale);
    QFETCH(int, reads);
    auto window = makeWindow();
    // An earlier run's picture of the same size, in the clipboard and in the picture file.
    QImage earlier(585, 756, QImage::Format_RGB32);
    earlier.fill(QColor(200, 20, 30));
    QVERIFY(earlier.save(mTemp->filePath(QStringLiteral("temp.bmp")), "BMP"));
    int made = 0;
    window->labelRun().snapshot().setClipboardReader([&] {
        if (++made <= failedReads)
            return QImage();
        return stale ? earlier : QGuiApplication::clipboard()->image();
    });
    type(*window, SampleAddress);
    press(*window);
    QCOMPARE(made, reads);
    Form2 *preview = window->previewWindow();
    QVERIFY(preview && preview->isVisible());
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QCOMPARE(mPrompter.texts(), QStringList());
    QCOMPARE(preview->viewport().holder().width, 585 * 15 - 2); // drawn at the base size
    const QImage shown =
        preview->findChild<PictureBox *>(QStringLiteral("Picture1"))->grab().toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
             QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32));
    QVERIFY(shown.pixelColor(584, 755) != QColor(200, 20, 30));
    QVERIFY(!QFile::exists(mTemp->filePath(QStringLiteral("temp.bmp"))));
}

void TestLabelRun::failedSnapshotShowsNoEarlierPicture()
{
    auto window = makeWindow();
    type(*window, SampleAddress);
    press(*window);
    QCOMPARE(mPrompter.texts(), QStringList());
    Form2 *preview = window->previewWindow();
    QVERIFY(preview);
    auto *holder = preview->findChild<PictureBox *>(QStringLiteral("Picture1"));
    QVERIFY(holder);
    const auto darkPixels = [](const QImage &image) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += isDark(image.pixel(x, y));
        return dark;
    };
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QVERIFY(darkPixels(holder->grab().toImage()) > 1000); // the first run's sheet
    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("PushButton8")),
                      Qt::LeftButton);

    // The second run's picture cannot be written (a folder holds its name): its preview shows
    // no picture at all.
    QVERIFY(QDir(mTemp->path()).mkdir(QStringLiteral("temp.bmp")));
    press(*window);
    QCOMPARE(window->previewWindow(), preview);
    QCOMPARE(mPrompter.boxes.size(), 2);
    QCOMPARE(mPrompter.boxes[0].report, (ScriptedPrompter::Report{"Form1", "SaveDocAsJPG", 122}));
    QCOMPARE(mPrompter.boxes[1].report,
             (ScriptedPrompter::Report{"Form1", "PushButton6_Click", 264}));
    QVERIFY(preview->isVisible());
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QVERIFY(!preview->viewport().holderHasPicture());
    QVERIFY(holder->picture().isNull());
    // Nor does a screen reader hear the earlier run's labels.
    QCOMPARE(QAccessible::queryAccessibleInterface(holder)->text(QAccessible::Description),
             QString());
    QCOMPARE(darkPixels(holder->grab().toImage()), 0);
    // What the view shows, and the full-size copy that zooming draws from.
    QCOMPARE(darkPixels(
                 preview->findChild<QWidget *>(QStringLiteral("Picture2Inside"))->grab().toImage()),
             0);
    QVERIFY(preview->findChild<PictureBox *>(QStringLiteral("Zoom_Ori"))->picture().isNull());
}

void TestLabelRun::closingDuringARunEndsTheProgramAndItsOffice()
{
    // In a program of its own: the window is closed while a report is up in the middle of the
    // office session, and the program (and that office) must end at once.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEMP"), mTemp->path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-during-run")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    QVERIFY2(child.waitForFinished(120000), "the program did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("closing with an office running"));
    // No office that this program started is left: each names the program's process id in
    // its pipe, corvenna_<pid>_<counter>_<random>.
    QTRY_VERIFY_WITH_TIMEOUT(
        readWith(QStringLiteral("pgrep"),
                 {QStringLiteral("-f"), QStringLiteral("corvenna_%1_").arg(pid)})
            .trimmed()
            .isEmpty(),
        10000);
}

void TestLabelRun::pressTakesOverTheOfficesKeptReady()
{
    auto window = makeWindow();
    // Once the window is up, two offices are started and warmed while the user types.
    const QList<pid_t> spares = waitForSpares();
    QCOMPARE(spares.size(), 2);
    QString document;
    runToDocument(*window, SampleAddress, document);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!window->previewWindow()->viewport().firstActivate());
    QCOMPARE(window->previewWindow()->viewport().holder().width, 585 * 15 - 2);
    // The run and the snapshot each took one over and quit it; two new ones wait for the next.
    const QList<pid_t> next = waitForSpares();
    for (const pid_t used : spares)
        QVERIFY2(!running(used), "a spare was not used by the press");
    QCOMPARE(next.size(), 2);
    for (const pid_t office : next)
        QVERIFY(!spares.contains(office));
}

void TestLabelRun::spareThatDiedOrHangsIsReplacedSilently_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("boundMs");
    QTest::newRow("killed") << int(SIGKILL) << 30000;
    // A short bound, so that the test does not wait the normal one for each stopped spare.
    QTest::newRow("stopped") << int(SIGSTOP) << 3000;
}

void TestLabelRun::spareThatDiedOrHangsIsReplacedSilently()
{
    QFETCH(int, signal);
    QFETCH(int, boundMs);
    mContext.office.callTimeoutMs = boundMs;
    auto window = makeWindow();
    const QList<pid_t> spares = waitForSpares();
    QCOMPARE(spares.size(), 2);
    for (const pid_t spare : spares)
        QCOMPARE(::kill(spare, signal), 0);
    // The user asked nothing of them: the press goes on with others and reports nothing.
    QString document;
    runToDocument(*window, SampleAddress, document);
    if (QTest::currentTestFailed())
        return;
    const QString text = readWith(QStringLiteral("antiword"), {document});
    QCOMPARE(text.count(SampleAddress[0]), 30);
    QTRY_VERIFY(!window->previewWindow()->viewport().firstActivate());
    QCOMPARE(window->previewWindow()->viewport().holder().width, 585 * 15 - 2);
    WordApplication::waitUntilSettled();
    for (const pid_t spare : spares)
        QTRY_VERIFY(!running(spare));
}

void TestLabelRun::keepOfficesThatHangAtTheirStart(int boundMs)
{
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    // An office folder whose program never answers, for the press and the offices kept ready.
    const QString folder = mTemp->filePath(QStringLiteral("hanging-office"));
    QVERIFY(QDir().mkpath(folder));
    for (const QFileInfo &entry :
         QDir(mContext.office.programDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry.fileName() != QLatin1String("soffice.bin"))
            QVERIFY(QFile::link(entry.absoluteFilePath(), folder + "/" + entry.fileName()));
    QFile program(folder + QStringLiteral("/soffice.bin"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexec sleep 600\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mContext.office.programDir = folder;
    mContext.office.callTimeoutMs = boundMs;
    WordApplication::keepSpares(mContext.office, LabelTemplate::bytes());
}

// Offices that hang at their start (the offices kept ready among them): each office step of a
// press reports after one call's bound, not after waiting for a spare and then for a start of
// its own.
void TestLabelRun::officeThatHangsAtItsStartCostsOneBound()
{
    auto window = makeWindow();
    constexpr int bound = 4000;
    keepOfficesThatHangAtTheirStart(bound);
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer clock;
    QList<qint64> reportedAt;
    mPrompter.onBox = [&] { reportedAt << clock.elapsed(); };
    type(*window, SampleAddress);
    clock.start();
    press(*window);
    QVERIFY(!mPrompter.boxes.isEmpty());
    QVERIFY2(mPrompter.boxes[0].text.contains(QStringLiteral("did not answer within 4 seconds")),
             qPrintable(mPrompter.boxes[0].text));
    // Waiting for a spare and then for a start of its own took two bounds.
    QVERIFY2(reportedAt[0] < bound * 3 / 2,
             qPrintable(QStringLiteral("the first report came after %1 ms").arg(reportedAt[0])));
    QVERIFY(window->previewWindow() && window->previewWindow()->isVisible());
    QVERIFY(!window->busy());
}

// The window closed while a press waits on an office that hangs at its start: the end is asked
// for then, not once the office's bound has run out.
void TestLabelRun::closeWhileAnOfficeHangsAtItsStartEndsAtOnce()
{
    auto window = makeWindow();
    constexpr int bound = 6000;
    keepOfficesThatHangAtTheirStart(bound);
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer clock;
    qint64 closedAt = -1;
    int endsAsked = 0;
    QTimer::singleShot(500, window.get(), [&] {
        window->close(); // as the window manager's close button does
        closedAt = clock.elapsed();
        endsAsked = mEndRequests;
    });
    type(*window, SampleAddress);
    clock.start();
    press(*window);
    QCOMPARE(endsAsked, 1);
    QVERIFY2(closedAt >= 0 && closedAt < bound / 2,
             qPrintable(QStringLiteral("the close came through after %1 ms").arg(closedAt)));
}

// An office kept ready that dies while it waits (a crash, the out-of-memory killer) is reaped
// then, its sockets go, and another is started in its place: no zombie and no sockets until the
// next press, and the next press still finds two.
void TestLabelRun::spareThatDiesWhileItWaitsGoesAtOnce()
{
    auto window = makeWindow();
    const QList<pid_t> spares = waitForSpares();
    QCOMPARE(spares.size(), 2);
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(spares[0]));
    QVERIFY(command.open(QIODevice::ReadOnly));
    const QByteArray arguments = command.readAll();
    const QRegularExpressionMatch pipe =
        QRegularExpression(QStringLiteral("--accept=pipe,name=([^;]+);"))
            .match(QString::fromLocal8Bit(arguments));
    QVERIFY(pipe.hasMatch());
    // In the office's own /tmp (a folder of its profile) where it has one, else in the machine's.
    const bool ownTmp =
        QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(spares[0]))
            .section(QLatin1Char('/'), -1) !=
        QFile::symLinkTarget(QStringLiteral("/proc/self/ns/user")).section(QLatin1Char('/'), -1);
    const QString socket =
        (ownTmp ? profileOf(spares[0]) + QStringLiteral("/own-tmp") : QStringLiteral("/tmp")) +
        QStringLiteral("/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipe.captured(1));
    QVERIFY2(QFileInfo::exists(socket), qPrintable(socket));

    QCOMPARE(::kill(spares[0], SIGKILL), 0);
    // Reaped: not even a zombie is left.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(spares[0])), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(WordApplication::readySpares() == 2, 30000);
    const QList<pid_t> now = officesOf(QCoreApplication::applicationPid());
    QVERIFY(!now.contains(spares[0]));
    QVERIFY(now.contains(spares[1]));
    QCOMPARE(mPrompter.texts(), QStringList());
}

// An office killed a few seconds after each start (the out-of-memory killer on a machine short of
// memory) while the user only types: the offices kept ready are started again later each time,
// then no more, on the same few profiles; the next press still starts an office of its own and
// reports that it died.
void TestLabelRun::officeKilledSoonAfterEachStartIsNotStartedWithoutEnd()
{
    // Profiles of this test alone, so that their number is this program's.
    QTemporaryDir cache;
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", savedCache); });
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();

    OfficeKiller killer(4000);
    auto window = makeWindow();
    type(*window, SampleAddress);
    QTest::qWait(50000);
    const QList<qint64> starts = killer.starts();
    const QList<qint64> kills = killer.kills();
    QString figures;
    for (const qint64 start : starts)
        figures += QString::number(start) + QLatin1Char(' ');
    figures += QStringLiteral("/ killed at ");
    for (const qint64 kill : kills)
        figures += QString::number(kill) + QLatin1Char(' ');
    // Started again without end, two offices every four or five seconds make 20 here.
    QVERIFY2(starts.size() >= 4 && starts.size() <= 9, qPrintable(figures));
    // Each time later: the wait from a round's deaths to the next start grows.
    QList<qint64> waits;
    for (const qint64 start : starts) {
        qint64 lastKill = -1;
        for (const qint64 kill : kills)
            if (kill < start)
                lastKill = kill;
        // The first start after a death.
        if (lastKill >= 0 && std::none_of(starts.begin(), starts.end(), [&](qint64 other) {
                return other > lastKill && other < start;
            }))
            waits << start - lastKill;
    }
    QVERIFY2(waits.size() >= 2, qPrintable(figures));
    QVERIFY2(waits.last() > waits.first(), qPrintable(figures));
    // And then no more: the last twenty seconds started none, and none runs.
    QVERIFY2(starts.last() < killer.now() - 20000, qPrintable(figures));
    QCOMPARE(officesOf(QCoreApplication::applicationPid()), QList<pid_t>());
    // Each start found a profile given back by one before it: no slot per start.
    const QStringList profiles = QDir(cache.filePath(QStringLiteral("corvenna/office")))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY2(profiles.size() <= 3, qPrintable(profiles.join(QLatin1Char(' '))));
    QCOMPARE(mPrompter.texts(), QStringList());

    // The next press starts an office of its own, which dies as soon as it runs: reported.
    killer.killAfter(0);
    const int before = int(starts.size());
    press(*window);
    QVERIFY(killer.starts().size() > before);
    QVERIFY(!mPrompter.boxes.isEmpty());
    QVERIFY2(!mPrompter.boxes[0].report.isEmpty(), qPrintable(mPrompter.boxes[0].text));
    QCOMPARE(mPrompter.boxes[0].report.procedure, QStringLiteral("PushButton6_Click"));
}

// The start-up check's office, started as the program starts and quit by the check without a
// document ever opened in it, is as good as new: it becomes the first of the offices kept ready,
// warmed once they are asked for, and only one more is started. An office that opened a
// document, or offices asked for of another installation, are not kept; and an office kept
// before any are asked for ends with the others.
void TestLabelRun::startUpChecksOfficeIsKeptReady_data()
{
    QTest::addColumn<bool>("openDocument"); // in the check's instance, before it is quit
    QTest::addColumn<QString>("asked");     // the spares asked for afterwards: same, other, none
    QTest::newRow("quit unused, spares of the same installation") << false << "same";
    QTest::newRow("a document was opened") << true << "same";
    QTest::newRow("spares of another installation") << false << "other";
    QTest::newRow("spares never asked for") << false << "none";
}

void TestLabelRun::startUpChecksOfficeIsKeptReady()
{
    QFETCH(bool, openDocument);
    QFETCH(QString, asked);
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    const qint64 self = QCoreApplication::applicationPid();
    QTRY_COMPARE_WITH_TIMEOUT(officesOf(self), QList<pid_t>(), 10000);

    // As the program starts: the office in the background, then the check takes it over.
    WordApplication::startInBackground(mContext.office);
    std::unique_ptr<WordApplication> word = WordApplication::create(mContext.office);
    const QList<pid_t> started = officesOf(self);
    QCOMPARE(started.size(), 1);
    const pid_t office = started.first();
    // Profiles are reused: an earlier office's warm-up may have left its copy in this one, so
    // only a warm-up from now on puts it there.
    const QString profile = profileOf(office);
    QVERIFY(!profile.isEmpty());
    const QString warmUpCopy = profile + QStringLiteral("/warm-up.dot");
    QFile::remove(warmUpCopy);
    QVERIFY(!QFileInfo::exists(warmUpCopy));

    const QString document = mTemp->filePath(QStringLiteral("template.dot"));
    {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(LabelTemplate::bytes()), LabelTemplate::bytes().size());
    }
    if (openDocument)
        word->open(document, true);
    word->quit();
    // Quit is quit, whatever becomes of the office.
    QString refused;
    try {
        word->open(document, true);
    } catch (const Failure &failure) {
        refused = failure.description();
    }
    QVERIFY2(refused.contains(QStringLiteral("has been closed")), qPrintable(refused));
    WordApplication::waitUntilSettled();

    if (asked == QLatin1String("none")) {
        // Held up, unwarmed, until spares are asked for or the program's way out ends it.
        QVERIFY(running(office));
        QCOMPARE(officesOf(self), started);
        QVERIFY(!QFileInfo::exists(warmUpCopy));
        WordApplication::dropSpares();
        WordApplication::waitUntilSettled();
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
        return;
    }

    OfficeInstallation installation = mContext.office;
    if (asked == QLatin1String("other"))
        installation.callTimeoutMs += 1000;
    WordApplication::keepSpares(installation, LabelTemplate::bytes());
    const QList<pid_t> spares = waitForSpares();
    QCOMPARE(spares.size(), 2);
    if (asked == QLatin1String("other") || openDocument) {
        QVERIFY(!spares.contains(office));
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
        return;
    }

    // One of the two, warmed like the other.
    QVERIFY2(spares.contains(office), "the start-up check's office is not kept ready");
    QVERIFY2(QFileInfo::exists(warmUpCopy), "the start-up check's office was not warmed up");
    // And the next use takes it over: a document opened and quit, it is no longer kept.
    std::unique_ptr<WordApplication> next = WordApplication::create(mContext.office);
    next->open(document, true);
    next->quit();
    WordApplication::waitUntilSettled();
    QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
}

void TestLabelRun::everyWayOutEndsTheOfficesKeptReady_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("main window closed") << "close";
    QTest::newRow("SIGTERM") << "term";
    QTest::newRow("SIGKILL") << "kill";
}

void TestLabelRun::everyWayOutEndsTheOfficesKeptReady()
{
    QFETCH(QString, way);
    QProcess program;
    // The program itself, but for closing its window, which a helper of this test does.
    QVERIFY(startProgram(program, way == QLatin1String("close")
                                      ? QStringList{QStringLiteral("--close-when-ready")}
                                      : QStringList()));
    const qint64 pid = program.processId();
    const QList<pid_t> spares = sparesOf(pid);
    QCOMPARE(spares.size(), 2);
    if (way == QLatin1String("term"))
        ::kill(pid_t(pid), SIGTERM);
    else if (way == QLatin1String("kill"))
        ::kill(pid_t(pid), SIGKILL);
    else
        program.write("close\n");
    QVERIFY(program.waitForFinished(30000));
    if (way != QLatin1String("kill")) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
    for (const pid_t spare : spares)
        QTRY_VERIFY_WITH_TIMEOUT(!running(spare), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(officesNamingPipesOf(pid), QString(), 10000);
}

// A program that returns from main (a test, a benchmark) while its offices kept ready are still
// starting or warming up: it ends normally, and so do they, at each moment of their way up.
void TestLabelRun::returnFromMainWhileSparesWarmUp_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::newRow("starting") << 50;
    QTest::newRow("warming up") << 250;
    QTest::newRow("later") << 500;
    QTest::newRow("ready") << 2000;
    // A press first, its preview closed, then at once: the offices it took over are being
    // started again (a heap was found corrupted at the end now and then, while the program's
    // statics went before the offices did).
    QTest::newRow("right after a press") << -1;
}

void TestLabelRun::returnFromMainWhileSparesWarmUp()
{
    QFETCH(int, afterMs);
    QProcess program;
    QVERIFY(startProgram(program, {QStringLiteral("--return-after"), QString::number(afterMs)}));
    const qint64 pid = program.processId();
    QVERIFY(program.waitForFinished(60000));
    const QByteArray output = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QVERIFY2(program.exitCode() == 0, output.constData());
    QTRY_COMPARE_WITH_TIMEOUT(officesNamingPipesOf(pid), QString(), 10000);
}

void TestLabelRun::twoProgramsKeepOfficesOfTheirOwn()
{
    QProcess first, second;
    QVERIFY(startProgram(first));
    QVERIFY(startProgram(second));
    const QList<pid_t> firsts = sparesOf(first.processId());
    const QList<pid_t> seconds = sparesOf(second.processId());
    QCOMPARE(firsts.size(), 2);
    QCOMPARE(seconds.size(), 2);
    // Four offices, four profiles.
    QSet<QString> profiles;
    for (const pid_t office : firsts + seconds) {
        QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(office));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        for (const QByteArray &argument : arguments.readAll().split('\0'))
            if (argument.startsWith("-env:UserInstallation="))
                profiles << QString::fromLocal8Bit(argument);
    }
    QCOMPARE(profiles.size(), 4);
    // One program's end takes its own offices and leaves the other's.
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    for (const pid_t office : firsts)
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
    for (const pid_t office : seconds)
        QVERIFY(running(office));
    QCOMPARE(officesOf(second.processId()), seconds);
    ::kill(pid_t(second.processId()), SIGTERM);
    QVERIFY(second.waitForFinished(30000));
    for (const pid_t office : seconds)
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
}

// How the children below end, as the program does: its offices first, then at once.
static void endAtOnce()
{
    WordApplication::endForGood();
    std::fflush(nullptr);
    ::_exit(0);
}

// The child of everyWayOutEndsTheOfficesKeptReady for the closed window: the main window as the
// program shows it, closed when a line arrives on standard input.
static int closeWhenReady(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    context.endProgram = endAtOnce;
    Form1 window(context);
    window.show();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] { window.close(); });
    return app.exec() == 0 ? 3 : 4; // never reached: closing ends the program
}

// The child of returnFromMainWhileSparesWarmUp: the main window shown, its offices kept ready
// asked for, and main returning a moment later, with no end of the program of its own.
static int returnAfter(int argc, char **argv, int milliseconds)
{
    QApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    Form1 window(context);
    window.show();
    if (milliseconds >= 0) {
        QTest::qWait(milliseconds);
        return 0;
    }
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("PushButton6")),
                      Qt::LeftButton);
    Form2 *preview = window.previewWindow();
    if (!preview || !prompter.boxes.isEmpty())
        return 5;
    preview->close();
    return 0;
}

// The child of closingDuringARunEndsTheProgramAndItsOffice: the template is one the office
// cannot open, so the report for that step comes up while the office runs.
static int closeDuringRun(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A template of the user's own that the office cannot open, whatever its version: the
    // built-in one, marked as encrypted in its Word header (fEncrypted, bit 8 of the flags at
    // 0x0A of the header, which starts a sector with the magic number 0xA5EC), with no password
    // to give. Step 116 reports it, with the office running.
    QByteArray bytes = LabelTemplate::bytes();
    qsizetype header = -1;
    for (qsizetype sector = 512; sector + 512 <= bytes.size() && header < 0; sector += 512)
        if (uchar(bytes[sector]) == 0xEC && uchar(bytes[sector + 1]) == 0xA5)
            header = sector;
    if (header < 0)
        return 4;
    bytes[header + 0x0B] = char(bytes[header + 0x0B] | 0x01);
    QFile broken(qEnvironmentVariable("TEMP") + QStringLiteral("/template.dot"));
    if (!broken.open(QIODevice::WriteOnly) || broken.write(bytes) != bytes.size())
        return 4;
    broken.close();
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    context.endProgram = endAtOnce;
    Form1 window(context);
    window.show();
    prompter.onBox = [&] {
        if (prompter.boxes.last().report ==
            ScriptedPrompter::Report{"Form1", "PushButton6_Click", 116}) {
            std::printf("closing with an office running\n");
            window.close();
        }
    };
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("PushButton6")),
                      Qt::LeftButton);
    std::printf("the run went on after the window was closed\n");
    return 3;
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--close-during-run") == 0)
        return closeDuringRun(1, argv);
    if (argc > 1 && qstrcmp(argv[1], "--close-when-ready") == 0)
        return closeWhenReady(1, argv);
    if (argc > 2 && qstrcmp(argv[1], "--return-after") == 0)
        return returnAfter(1, argv, std::atoi(argv[2]));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestLabelRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLabelRun.moc"
