#include "core/ProgramContext.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"
#include "shell/Form1.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The label sheet from a real press of "Start Creating Template", as the preview shows and
// zooms it, on a screen of whatever density the test runs at (the suite runs it at Qt scale
// factors 1 and 2). Every logical size and twips figure is the same at both; the drawing has
// as many pixels as the screen has for it, rendered for it, not blown up.
class TestSheetPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstDisplay();
    void labelsInTheirPlaces();
    void renderedForTheScreen();
    void everyLabelIsReadable();
    void zoom_data();
    void zoom();

private:
    QImage holderImage() const;
    void press(const QString &keys);

    std::unique_ptr<QTemporaryDir> mTemp;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    std::unique_ptr<Form1> mWindow;
    Form2 *mPreview = nullptr;
    PictureBox *mHolder = nullptr;
    QImage mFirst;
    qreal mRatio = 1;
};

namespace {

// The sheet's body at 72 dots per inch: Avery 5160 labels, 2.625 x 1 in, 3 across at a pitch
// of 2.75 in, 10 down at 1 in.
QRect labelOnStock(int row, int column)
{
    return QRect(column * 198, row * 72, 189, 72);
}

QRect scaled(const QRect &rect, qreal ratio)
{
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
                 qRound(rect.height() * ratio));
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

} // namespace

void TestSheetPreview::initTestCase()
{
    mTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(mTemp->isValid());
    qputenv("TEMP", mTemp->path().toLocal8Bit());
    mContext = testContext(&mPrompter);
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
    QTRY_VERIFY(!mPreview->viewport().firstActivate());
    mHolder = mPreview->findChild<PictureBox *>(QStringLiteral("Picture1"));
    QVERIFY(mHolder);
    mRatio = mHolder->devicePixelRatioF();
    QCOMPARE(mRatio, qApp->devicePixelRatio());
    mFirst = holderImage();
}

void TestSheetPreview::cleanupTestCase()
{
    if (mPreview)
        mPreview->PushButton8_Click(); // deletes the document
    mWindow.reset();
    qunsetenv("TEMP");
    mTemp.reset();
}

QImage TestSheetPreview::holderImage() const
{
    return mHolder->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestSheetPreview::press(const QString &keys)
{
    for (QChar key : keys)
        QTest::mouseClick(mPreview->findChild<QPushButton *>(key == QLatin1Char('+')
                                                                 ? QStringLiteral("PushButton1")
                                                                 : QStringLiteral("PushButton2")),
                          Qt::LeftButton);
}

// The same logical sizes and twips at every density: drawn at 1.0, its own size.
void TestSheetPreview::firstDisplay()
{
    const PreviewViewport &viewport = mPreview->viewport();
    QCOMPARE(viewport.zoom(), 1.0f);
    QCOMPARE(viewport.baseWidth(), 585 * 15 - 2);
    QCOMPARE(viewport.baseHeight(), 756 * 15 - 2);
    QCOMPARE(viewport.holder().width, viewport.baseWidth());
    QCOMPARE(viewport.holder().height, viewport.baseHeight());
    QCOMPARE(mHolder->size(), QSize(585, 756));
    QCOMPARE(mPreview->scalingCount(), 1);
    // Narrower than the view; taller by 3913 twips, ten to a scroll unit.
    QVERIFY(!viewport.horizontalBar().enabled);
    QVERIFY(viewport.verticalBar().enabled);
    QCOMPARE(int(viewport.verticalBar().maximum), 391);
    QCOMPARE(int(viewport.vScrollStep()), 10);
    QCOMPARE(mFirst.size(), QSize(qRound(585 * mRatio), qRound(756 * mRatio)));
}

// Every label's text sits inside its own label, and every label has text.
void TestSheetPreview::labelsInTheirPlaces()
{
    const QImage &picture = mFirst;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isDark(picture.pixel(x, y))) {
                const int row = int(y / mRatio) / 72, column = int(x / mRatio) / 198;
                QVERIFY2(
                    row < 10 && column < 3 &&
                        scaled(labelOnStock(row, column), mRatio).contains(x, y),
                    qPrintable(
                        QStringLiteral("dark pixel outside the labels at %1,%2").arg(x).arg(y)));
            }
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 3; ++column) {
            int dark = 0;
            const QRect label = scaled(labelOnStock(row, column), mRatio);
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    dark += isDark(picture.pixel(x, y));
            QVERIFY2(dark > 150 * mRatio * mRatio,
                     qPrintable(QStringLiteral("label %1,%2 is empty").arg(row).arg(column)));
        }
}

// A picture blown up from a coarser one repeats each pixel in blocks: pixels 2k and 2k + 1 of
// a row or a column would always agree at twice the density. Rendered for the screen, the
// text's edges fall between them again and again.
void TestSheetPreview::renderedForTheScreen()
{
    const int ratio = qRound(mRatio);
    if (ratio < 2)
        QSKIP("a screen of one device pixel to a logical pixel has no finer detail");
    int columnPairs = 0;
    int rowPairs = 0;
    const QRect label = scaled(labelOnStock(0, 0), mRatio);
    for (int y = label.top(); y + 1 <= label.bottom(); y += ratio)
        for (int x = label.left(); x + 1 <= label.right(); x += ratio) {
            columnPairs += mFirst.pixel(x, y) != mFirst.pixel(x + 1, y);
            rowPairs += mFirst.pixel(x, y) != mFirst.pixel(x, y + 1);
        }
    QVERIFY2(columnPairs > 100, qPrintable(QString::number(columnPairs)));
    QVERIFY2(rowPairs > 100, qPrintable(QString::number(rowPairs)));
}

// The first display read by an independent reader, tesseract: every line of every label, thirty
// times each. Its models read text some thirty pixels high, so the display is enlarged for it
// first, by three and smoothly, which adds no detail the screen does not show.
void TestSheetPreview::everyLabelIsReadable()
{
    const QString file = mTemp->filePath(QStringLiteral("first-display.png"));
    const QSize enlarged = mHolder->size() * 3;
    QVERIFY(mFirst.scaled(enlarged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(file));
    QProcess reader;
    // One thread: on a busy machine (the suite runs its tests side by side) tesseract's worker
    // threads spin waiting for one another and take minutes over one page.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral("tesseract"),
                 {file, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6")});
    QVERIFY2(reader.waitForFinished(120000), "tesseract did not finish");
    QCOMPARE(reader.exitCode(), 0);
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    for (const char *line :
         {"Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick, NH 04172"})
        QVERIFY2(text.count(QLatin1String(line)) == 30,
                 qPrintable(QStringLiteral("\"%1\" read %2 times in:\n%3")
                                .arg(QLatin1String(line))
                                .arg(text.count(QLatin1String(line)))
                                .arg(text)));
    QFile::remove(file);
}

// Zoom in, zoom out, and the round trips back to the first display, exactly.
void TestSheetPreview::zoom_data()
{
    QTest::addColumn<QString>("presses");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("firstDisplay");
    QTest::newRow("zoom in") << "+" << 1.25f << QSize(731, 945) << false;
    QTest::newRow("back out") << "-" << 1.0f << QSize(585, 756) << true;
    QTest::newRow("zoom out") << "-" << 0.75f << QSize(439, 567) << false;
    QTest::newRow("back in") << "+" << 1.0f << QSize(585, 756) << true;
    QTest::newRow("in twice: the size limit") << "++" << 1.0f << QSize(731, 945) << false;
    QTest::newRow("out, in after the limit") << "-+" << 1.0f << QSize(585, 756) << true;
}

void TestSheetPreview::zoom()
{
    QFETCH(QString, presses);
    QFETCH(float, zoom);
    QFETCH(QSize, size);
    QFETCH(bool, firstDisplay);
    press(presses);
    QCOMPARE(mPreview->viewport().zoom(), zoom);
    QCOMPARE(mHolder->size(), size);
    const QImage shown = holderImage();
    QCOMPARE(shown.size(), QSize(qRound(size.width() * mRatio), qRound(size.height() * mRatio)));
    QCOMPARE(shown == mFirst, firstDisplay);
    // Drawn larger, the labels are larger too: ink in the first label's scaled place.
    int dark = 0;
    const QRect label = scaled(labelOnStock(0, 0), mRatio * size.width() / 585.0);
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            dark += isDark(shown.pixel(x, y));
    QVERIFY(dark > 0);
    QCOMPARE(mPrompter.texts(), QStringList());
}

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestSheetPreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSheetPreview.moc"
