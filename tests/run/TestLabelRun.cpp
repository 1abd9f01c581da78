#include "core/ErrorReport.h"
#include "core/ProgramContext.h"
#include "labels/DocumentSnapshot.h"
#include "labels/FillInRun.h"
#include "platform/Failure.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"
#include "shell/Form1.h"
#include "tests/support/CompoundFile.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>

namespace {

const QStringList SampleAddress{
    "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};

// The sheet at 96 dots per inch: Avery 5160 labels, 2.625 x 1 in, 3 across at a pitch of
// 2.75 in from 0.1875 in, 10 down at 1 in from 0.5 in.
QRect labelOnStock(int row, int column)
{
    return QRect(18 + column * 264, 48 + row * 96, 252, 96);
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

QStringList documentsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.doc")}, QDir::Files);
}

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
    void controlCharacters_data();
    void controlCharacters();
    void secondRunMakesANewNameAndBackKeepsTheFields();
    void pressDuringARunDoesNothing();
    void staleTemplateIsUsedAsItIs();
    void officeMissingReportsEveryStepAndStillShowsThePreview();
    void unwritableTemporaryFolder();
    void clipboard_data();
    void clipboard();
    void failedSnapshotShowsNoEarlierPicture();
    void closingDuringARunEndsTheProgramAndItsOffice();

private:
    std::unique_ptr<Form1> makeWindow();
    void type(Form1 &window, const QStringList &address);
    void press(Form1 &window);
    // Types the address, presses the button, and finds the run's one document, with no report.
    void runToDocument(Form1 &window, const QStringList &address, QString &document);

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
    qunsetenv("TEMP");
    mTemp.reset();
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
    QCOMPARE(picture.size(), QSize(816, 1056));

    // Every label's text sits inside its own label on the stock, and every label has text.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isDark(picture.pixel(x, y))) {
                const int row = (y - 48) / 96, column = (x - 18) / 264;
                QVERIFY2(
                    y >= 48 && row < 10 && x >= 18 && column < 3 &&
                        labelOnStock(row, column).contains(x, y),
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
            QVERIFY2(dark > 200,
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
    QStringList paragraphs = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString &line : lines) {
        QCOMPARE(paragraphs.count(line), 30);
    }
    QVERIFY(!text.contains(QStringLiteral("Customer Name"), Qt::CaseInsensitive));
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

void TestLabelRun::officeMissingReportsEveryStepAndStillShowsThePreview()
{
    auto window = makeWindow(); // starts with the office there
    mContext.office.programDir = mTemp->filePath(QStringLiteral("no-office"));
    type(*window, SampleAddress);
    press(*window);

    QList<int> run, snapshot;
    for (const auto &box : mPrompter.boxes) {
        QCOMPARE(box.style, 48);
        const auto match =
            QRegularExpression(
                QStringLiteral("\r\nin Tavrel2021/08/31\\.Form1\\.(\\w+) at line (\\d+)\r\r"))
                .match(box.text);
        QVERIFY2(match.hasMatch(), qPrintable(box.text));
        (match.captured(1) == QLatin1String("SaveDocAsJPG") ? snapshot : run)
            << match.captured(2).toInt();
    }
    QList<int> expectedRun{112, 116};
    for (int block : {118, 146, 174, 202})
        for (int step = block; step <= block + 26; step += 2)
            expectedRun << step;
    expectedRun << 246 << 248 << 250 << 252 << 264;
    QCOMPARE(run, expectedRun);
    QCOMPARE(snapshot, (QList<int>{116, 118, 120, 122, 124, 126}));
    // The snapshot's reports come between the run's step 252 and its step 264.
    const int firstSnapshot = int(mPrompter.boxes.size()) - 1 - 6;
    QVERIFY(
        mPrompter.boxes[firstSnapshot].text.contains(QStringLiteral("SaveDocAsJPG at line 116")));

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
    QVERIFY(mPrompter.boxes[1].text.contains(QStringLiteral("PushButton6_Click at line 116")));
    QVERIFY(!window->busy());
    QVERIFY(window->previewWindow() && window->previewWindow()->isVisible());
}

void TestLabelRun::clipboard_data()
{
    QTest::addColumn<int>("failedReads");
    QTest::addColumn<bool>("pictureShown");
    QTest::newRow("first reads fail") << 37 << true;
    QTest::newRow("never a picture") << 100000 << false;
}

void TestLabelRun::clipboard()
{
    QFETCH(int, failedReads);
    QFETCH(bool, pictureShown);
    auto window = makeWindow();
    int reads = 0;
    window->labelRun().snapshot().setClipboardReader(
        [&] { return ++reads <= failedReads ? QImage() : QGuiApplication::clipboard()->image(); });
    type(*window, SampleAddress);
    press(*window);
    QCOMPARE(reads, pictureShown ? failedReads + 1 : DocumentSnapshot::MaximumReads);
    Form2 *preview = window->previewWindow();
    QVERIFY(preview && preview->isVisible());
    QTRY_VERIFY(!preview->viewport().firstActivate());
    if (pictureShown) {
        QCOMPARE(mPrompter.texts(), QStringList());
        QCOMPARE(preview->viewport().holder().width, 816 * 15);
    } else {
        QCOMPARE(mPrompter.boxes.size(), 2);
        QVERIFY(mPrompter.boxes[0].text.contains(QStringLiteral("SaveDocAsJPG at line 122")));
        QVERIFY(mPrompter.boxes[1].text.contains(QStringLiteral("PushButton6_Click at line 264")));
        QVERIFY(!preview->viewport().holderHasPicture());
    }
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

    // The second run's picture cannot be made: its preview shows no picture at all.
    window->labelRun().snapshot().setClipboardReader([] { return QImage(); });
    press(*window);
    QCOMPARE(window->previewWindow(), preview);
    QCOMPARE(mPrompter.boxes.size(), 2);
    QVERIFY(mPrompter.boxes[0].text.contains(QStringLiteral("SaveDocAsJPG at line 122")));
    QVERIFY(mPrompter.boxes[1].text.contains(QStringLiteral("PushButton6_Click at line 264")));
    QVERIFY(preview->isVisible());
    QTRY_VERIFY(!preview->viewport().firstActivate());
    QVERIFY(!preview->viewport().holderHasPicture());
    QVERIFY(holder->picture().isNull());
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

// The child of closingDuringARunEndsTheProgramAndItsOffice: the template is a folder, so the
// office cannot open it and the report for that step comes up while the office runs.
static int closeDuringRun(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDir().mkpath(qEnvironmentVariable("TEMP") + QStringLiteral("/template.dot"));
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    context.endProgram = [] {
        WordApplication::endAllSessions();
        std::fflush(nullptr);
        ::_exit(0);
    };
    Form1 window(context);
    window.show();
    prompter.onBox = [&] {
        if (prompter.boxes.last().text.contains(QStringLiteral("at line 116"))) {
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
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestLabelRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLabelRun.moc"
