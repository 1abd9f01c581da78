#include "core/ProgramContext.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"
#include "platform/office/WordApplication.h"
#include "shell/Form1.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The program on Qt's Wayland plugin, under a compositor with no seat (run_under_weston.sh
// starts it): such a compositor refuses every clipboard write. The main window appears, and a
// press of "Start Creating Template" shows the preview with this run's picture, never an
// earlier one. QTest's key and mouse events need a seat, so the test calls the windows' own
// handlers.
class TestWaylandRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowAppears();
    void pressShowsThisRunsPicture_data();
    void pressShowsThisRunsPicture();

private:
    std::unique_ptr<QTemporaryDir> mTemp;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    std::unique_ptr<Form1> mWindow;
    QImage mEarlier;
};

namespace {

// The first label of the sheet's body at 72 dots per inch: 2.625 x 1 in.
const QRect FirstLabel(0, 0, 189, 72);

int darkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

void TestWaylandRun::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    mTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(mTemp->isValid());
    qputenv("TEMP", mTemp->path().toLocal8Bit());
    mContext = testContext(&mPrompter);
}

void TestWaylandRun::cleanupTestCase()
{
    if (mWindow && mWindow->previewWindow())
        mWindow->previewWindow()->PushButton8_Click(); // deletes the document
    mWindow.reset();
    // The offices kept ready for the next press go before the application does.
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    qunsetenv("TEMP");
    mTemp.reset();
}

void TestWaylandRun::mainWindowAppears()
{
    mWindow = std::make_unique<Form1>(mContext);
    QVERIFY(mWindow->startedUp());
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    QCOMPARE(mWindow->size(), QSize(536, 265));
    QCOMPARE(mPrompter.texts(), QStringList());
}

// Two presses with different names; before the second, the first's picture lies in the
// picture file as if left from an earlier run.
void TestWaylandRun::pressShowsThisRunsPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("staleFile");
    QTest::newRow("first run") << "Nell Brackwater" << false;
    QTest::newRow("second run") << "Wilhelmina Ottoline Fairweather-Brackwater" << true;
}

void TestWaylandRun::pressShowsThisRunsPicture()
{
    QFETCH(QString, name);
    QFETCH(bool, staleFile);
    QVERIFY(mWindow);
    if (Form2 *preview = mWindow->previewWindow())
        preview->PushButton8_Click();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    if (staleFile)
        QVERIFY(mEarlier.save(mTemp->filePath(QStringLiteral("temp.bmp")), "BMP"));
    const QStringList address{name, "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
    for (int number = 1; number <= 6; ++number)
        mWindow->field(number)->setText(address[number - 1]);
    mWindow->PushButton6_Click();

    QCOMPARE(mPrompter.texts(), QStringList());
    // The compositor kept nothing: the picture did not come through the clipboard.
    QVERIFY2(QGuiApplication::clipboard()->image().isNull(),
             "the compositor took the clipboard; this no longer tests its refusal");
    Form2 *preview = mWindow->previewWindow();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QVERIFY(!mWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QTRY_VERIFY(!preview->viewport().firstActivate());
    auto *holder = preview->findChild<PictureBox *>(QStringLiteral("Picture1"));
    QVERIFY(holder);
    QCOMPARE(holder->size(), QSize(585, 756));
    const QImage shown = holder->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(darkPixels(shown, FirstLabel) > 150);
    if (!mEarlier.isNull()) {
        QVERIFY(shown != mEarlier);
        // The longer name reaches further right in its label.
        const QRect nameLine(120, 0, 69, 20);
        QVERIFY(darkPixels(shown, nameLine) > darkPixels(mEarlier, nameLine));
    }
    mEarlier = shown;
}

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestWaylandRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestWaylandRun.moc"
