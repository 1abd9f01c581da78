#include "core/ProgramContext.h"
#include "platform/PrintQueue.h"
#include "platform/ProcessFolder.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/support/PrintServer.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocalServer>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <random>

// Printing the sheet from the preview, on a CUPS server of the test's own whose default printer
// is a cups-pdf queue with A4 paper: Ctrl+P in the real preview window of a real press, Qt's
// print dialog with that printer chosen, its Print button, and the PDF that cups-pdf writes read
// back with poppler. And the ways it fails: no server, a server that does not answer, no
// printer, a printer that refuses the job, a cancelled dialog.
class TestSheetPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printIsFoundWithoutAControl();
    void printsAtTrueSize_data();
    void printsAtTrueSize();
    void printsToFile();
    void failures_data();
    void failures();

private:
    // Presses Ctrl+P in the preview; the dialog that opens (if one does) is answered by print
    // (its Print button) or cancelled. Returns the printer the dialog showed chosen, or a null
    // string when no dialog opened.
    QString pressCtrlP(bool print, const std::function<void(QPrintDialog *)> &fill = {});
    // What this run left in TEMP besides the filled document, and in the program's own folder.
    QStringList leftOvers() const;

    std::unique_ptr<QTemporaryDir> mTemp;
    std::unique_ptr<PrintServer> mServer;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    std::unique_ptr<Form1> mWindow;
    Form2 *mPreview = nullptr;
    std::mt19937_64 mRandom{std::random_device{}()};
    QString mPdfFolder;
    bool mPdfFolderMade = false;
};

namespace {

const QString Queue = QStringLiteral("corvenna-a4");

// Standard output of a poppler tool.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// The page rendered in grey at 144 dots per inch.
QImage rendered(const QString &pdf, const QString &base)
{
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    const QImage image(base + QStringLiteral(".png"));
    QFile::remove(base + QStringLiteral(".png"));
    return image;
}

// An Avery 5160 label on the Letter page, in points: 2.625 x 1 in, 3 across at a pitch of
// 2.75 in from 3/16 in, 10 down at 1 in from 1/2 in.
QRectF cell(int row, int column)
{
    return QRectF(13.5 + column * 198, 36 + row * 72, 189, 72);
}

// The bounding box of each label's ink on a page rendered at two pixels to a point, row by row;
// fewer than 30 when there is ink outside every label (which fails the test there).
QList<QRect> inkOfLabels(const QImage &page)
{
    QList<QRect> ink(30);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) >= 128)
                continue;
            const QPointF point((x + 0.5) / 2, (y + 0.5) / 2);
            int inside = -1;
            for (int label = 0; label < 30 && inside < 0; ++label)
                if (cell(label / 3, label % 3).contains(point))
                    inside = label;
            if (inside < 0) {
                qWarning("ink outside the labels at %g,%g pt", point.x(), point.y());
                return {};
            }
            ink[inside] |= QRect(x, y, 1, 1);
        }
    return ink;
}

} // namespace

void TestSheetPrint::initTestCase()
{
    if (const QString reason = PrintServer::cannotRun(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    mServer = std::make_unique<PrintServer>();
    QVERIFY2(mServer->start(), qPrintable(mServer->error()));
    QVERIFY2(mServer->addPdfQueue(Queue, QStringLiteral("A4"), true), qPrintable(mServer->error()));
    qputenv("CUPS_SERVER", QFile::encodeName(mServer->socket()));
    mPdfFolder = PrintServer::pdfFolder();
    mPdfFolderMade = !QFileInfo::exists(mPdfFolder);

    mTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(mTemp->isValid());
    qputenv("TEMP", mTemp->path().toLocal8Bit());
    mContext = testContext(&mPrompter);
    // A document name of this run's own: it is the job's title, which names cups-pdf's file
    // among those of any other run of the user.
    mContext.random = [this] { return std::uniform_real_distribution<double>(0, 1)(mRandom); };
    mWindow = std::make_unique<Form1>(mContext);
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    const QStringList address{
        "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
    for (int number = 1; number <= 6; ++number)
        mWindow->field(number)->setText(address[number - 1]);
    mWindow->PushButton6_Click();
    QCOMPARE(mPrompter.texts(), QStringList());
    mPreview = mWindow->previewWindow();
    QVERIFY(mPreview && mPreview->isVisible());
    QTRY_VERIFY(mPreview->isActiveWindow());
    QVERIFY(!mPreview->printedSheet().isEmpty());
}

void TestSheetPrint::cleanupTestCase()
{
    if (mPreview)
        mPreview->PushButton8_Click(); // deletes the document
    mWindow.reset();
    qunsetenv("TEMP");
    mTemp.reset();
    mServer.reset();
    if (mPdfFolderMade)
        QDir().rmdir(mPdfFolder);
}

QString TestSheetPrint::pressCtrlP(bool print, const std::function<void(QPrintDialog *)> &fill)
{
    QString chosen;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        const auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        chosen = printers ? printers->currentText() : QStringLiteral("(no printer list)");
        if (fill)
            fill(dialog);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QPushButton *button =
            buttons ? buttons->button(print ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    : nullptr;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            dialog->reject();
    });
    answer.start();
    // The shortcut belongs to the window: it works when the window is the active one.
    mPreview->activateWindow();
    if (!QTest::qWaitForWindowActive(mPreview))
        return QStringLiteral("(the preview is not active)");
    QTest::keyClick(mPreview, Qt::Key_P, Qt::ControlModifier);
    return chosen;
}

QStringList TestSheetPrint::leftOvers() const
{
    QStringList left;
    for (const QString &name :
         QDir(mTemp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (mTemp->filePath(name) != mPreview->mWordFile)
            left.append(name);
    for (const QString &name :
         QDir(ProcessFolder::path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        left.append(QStringLiteral("private folder: ") + name);
    return left;
}

// Ctrl+P has no button or menu: the window keeps its four buttons, and the tooltip over the
// sheet tells of the key.
void TestSheetPrint::printIsFoundWithoutAControl()
{
    QStringList buttons;
    for (const QPushButton *button : mPreview->findChildren<QPushButton *>())
        buttons.append(button->text());
    buttons.sort();
    QCOMPARE(buttons, QStringList({"< Back", "Save Results To Word File", "Zoom In", "Zoom Out"}));
    const auto *view = mPreview->findChild<QWidget *>(QStringLiteral("Picture2"));
    QVERIFY(view);
    QVERIFY2(view->toolTip().contains(QLatin1String("Ctrl+P")), qPrintable(view->toolTip()));
    // Over the picture itself too: it has no tooltip of its own, so the view's shows.
    QVERIFY(mPreview->findChild<QWidget *>(QStringLiteral("Picture1"))->toolTip().isEmpty());
}

// The sheet prints as one Letter page whatever the queue's paper, every label in its 5160 cell,
// every word where the document has it, text as text; nothing stays behind, in the spool either.
void TestSheetPrint::printsAtTrueSize_data()
{
    QTest::addColumn<int>("copies");
    QTest::newRow("one copy") << 1;
    QTest::newRow("two copies") << 2;
}

void TestSheetPrint::printsAtTrueSize()
{
    QFETCH(int, copies);
    const QString title = QFileInfo(mPreview->mWordFile).completeBaseName();
    QVERIFY(title.startsWith(QLatin1String("wrenly")));
    QCOMPARE(pressCtrlP(true,
                        [&](QPrintDialog *dialog) {
                            if (auto *count =
                                    dialog->findChild<QSpinBox *>(QStringLiteral("copies")))
                                count->setValue(copies);
                        }),
             Queue);
    QCOMPARE(mPrompter.texts(), QStringList());

    // cups-pdf names its file after the job's title.
    QString printed;
    const auto removePrinted = qScopeGuard([&] {
        if (!printed.isEmpty())
            QFile::remove(printed);
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QStringList found =
                QDir(mPdfFolder).entryList({title + QLatin1Char('*')}, QDir::Files);
            if (found.isEmpty())
                return false;
            printed = QDir(mPdfFolder).filePath(found.first());
            return true;
        }(),
        120000);
    // Written whole before the job ends; the spool is purged once it has.
    QTRY_VERIFY_WITH_TIMEOUT(PrintQueue::jobsWatched() == 0, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(mServer->spoolFiles(), QStringList(), 30000);

    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {printed}));
    // One page; the copies are the printer's to make (cups-pdf makes none), and the server's
    // page log counts them, on Letter.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages: +1\n"))), qPrintable(info));
    const QString pages = mServer->pageLog();
    QVERIFY2(pages.contains(QRegularExpression(
                 QStringLiteral(" total %1 .* %2\\.doc Letter ").arg(copies).arg(title))),
             qPrintable(pages));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size: +612 x 792 pts"))),
             qPrintable(info));

    // Text as text: the fonts go along, no picture of the page does.
    const QString fonts = QString::fromUtf8(run(QStringLiteral("pdffonts"), {printed}));
    // Below its two lines of heading, one line a font.
    QVERIFY2(fonts.count(QLatin1Char('\n')) > 2, qPrintable(fonts));
    QCOMPARE(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printed}).count('\n'), 2);

    // The ink at 144 dots per inch, two pixels to a point: all of it inside the labels, some in
    // every label, and of each label where the document's own PDF has it, within a point or two.
    const QString own = mTemp->filePath(QStringLiteral("own.pdf"));
    {
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mPreview->printedSheet());
    }
    const QImage page = rendered(printed, mTemp->filePath(QStringLiteral("printed")));
    const QImage document = rendered(own, mTemp->filePath(QStringLiteral("own")));
    QFile::remove(own);
    QCOMPARE(page.size(), QSize(1224, 1584));
    QCOMPARE(document.size(), page.size());
    const QList<QRect> printedInk = inkOfLabels(page);
    const QList<QRect> documentInk = inkOfLabels(document);
    QCOMPARE(printedInk.size(), 30);
    QCOMPARE(documentInk.size(), 30);
    for (int label = 0; label < 30; ++label) {
        const QRect a = printedInk[label], b = documentInk[label];
        QVERIFY2(!a.isEmpty() && !b.isEmpty(),
                 qPrintable(QStringLiteral("label %1 is empty").arg(label)));
        QVERIFY2(qAbs(a.left() - b.left()) <= 4 && qAbs(a.top() - b.top()) <= 4 &&
                     qAbs(a.right() - b.right()) <= 4 && qAbs(a.bottom() - b.bottom()) <= 4,
                 qPrintable(QStringLiteral("label %1 printed with its ink at %2,%3 %4x%5 px, "
                                           "the document has it at %6,%7 %8x%9")
                                .arg(label)
                                .arg(a.x())
                                .arg(a.y())
                                .arg(a.width())
                                .arg(a.height())
                                .arg(b.x())
                                .arg(b.y())
                                .arg(b.width())
                                .arg(b.height())));
    }

    QCOMPARE(leftOvers(), QStringList());
}

// "Print to File (PDF)" in the dialog writes the same PDF, and sends no job.
void TestSheetPrint::printsToFile()
{
    const QString target = mTemp->filePath(QStringLiteral("printed-to-file.pdf"));
    QString entry;
    pressCtrlP(true, [&](QPrintDialog *dialog) {
        auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        if (!printers || !name)
            return;
        printers->setCurrentIndex(printers->count() - 1);
        entry = printers->currentText();
        name->setText(target);
    });
    QCOMPARE(entry, QStringLiteral("Print to File (PDF)"));
    QCOMPARE(mPrompter.texts(), QStringList());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == mPreview->printedSheet());
    file.close();
    QFile::remove(target);
    QCOMPARE(PrintQueue::jobsWatched(), 0);
    QCOMPARE(mServer->spoolFiles(), QStringList());
    QCOMPARE(leftOvers(), QStringList());
}

void TestSheetPrint::failures_data()
{
    QTest::addColumn<QString>("server"); // none, silent, empty, refusing, ours, no sheet
    QTest::addColumn<bool>("print");     // the dialog's Print (else Cancel)
    QTest::addColumn<bool>("dialog");    // a dialog opens
    QTest::addColumn<int>("step");       // the step reported, 0 for none
    QTest::newRow("no print server") << "none" << true << false << 100;
    QTest::newRow("a server that does not answer") << "silent" << true << false << 100;
    QTest::newRow("no printer") << "empty" << true << false << 100;
    QTest::newRow("no sheet (its picture was not made)") << "no sheet" << true << false << 100;
    QTest::newRow("the job refused") << "refusing" << true << true << 108;
    QTest::newRow("the dialog cancelled") << "ours" << false << true << 0;
}

// Every failure is the error report of the print, and none leaves a job or a file behind or
// keeps the program waiting past the bound.
void TestSheetPrint::failures()
{
    QFETCH(QString, server);
    QFETCH(bool, print);
    QFETCH(bool, dialog);
    QFETCH(int, step);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/print-XXXXXX"));
    QVERIFY(folder.isValid());
    QLocalServer silent; // takes connections into its backlog, and never reads them
    std::unique_ptr<PrintServer> empty;
    QString socket = mServer->socket();
    if (server == QLatin1String("none")) {
        socket = folder.filePath(QStringLiteral("no-server.sock"));
    } else if (server == QLatin1String("silent")) {
        socket = folder.filePath(QStringLiteral("silent.sock"));
        QVERIFY(silent.listen(socket));
    } else if (server == QLatin1String("empty")) {
        empty = std::make_unique<PrintServer>();
        QVERIFY2(empty->start(), qPrintable(empty->error()));
        socket = empty->socket();
    }
    const QByteArray sheet = mPreview->printedSheet();
    if (server == QLatin1String("no sheet"))
        mPreview->setPrintedSheet(QByteArray());
    if (server == QLatin1String("refusing")) {
        QVERIFY2(mServer->administer(QStringLiteral("cupsreject"), {Queue}),
                 qPrintable(mServer->error()));
    }
    const auto restore = qScopeGuard([&] {
        qputenv("CUPS_SERVER", QFile::encodeName(mServer->socket()));
        qunsetenv("CORVENNA_PRINT_TIMEOUT_MS");
        mServer->administer(QStringLiteral("cupsaccept"), {Queue});
        mPreview->setPrintedSheet(sheet);
    });
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    qputenv("CORVENNA_PRINT_TIMEOUT_MS", "2000");

    mPrompter.clear();
    QElapsedTimer clock;
    clock.start();
    const QString chosen = pressCtrlP(print);
    // The bound, not the printer, ends the wait (generously: a loaded machine is slow).
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(!chosen.isNull() == dialog, qPrintable(chosen));
    if (dialog)
        QCOMPARE(chosen, Queue);
    const QList<ScriptedPrompter::Report> expected =
        step ? QList<ScriptedPrompter::Report>{{QStringLiteral("Form2"),
                                                QStringLiteral("PrintSheet"), step}}
             : QList<ScriptedPrompter::Report>{};
    QCOMPARE(mPrompter.reports(), expected);
    QCOMPARE(mPrompter.boxes.size(), expected.size());
    if (step)
        qInfo("%s", qPrintable(mPrompter.boxes.first().description));

    QCOMPARE(mServer->spoolFiles(), QStringList());
    if (empty)
        QCOMPARE(empty->spoolFiles(), QStringList());
    QCOMPARE(PrintQueue::jobsWatched(), 0);
    QCOMPARE(leftOvers(), QStringList());
}

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The user's own printer choices (~/.cups/lpoptions) stay out of it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    QApplication app(argc, argv);
    TestSheetPrint test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSheetPrint.moc"
