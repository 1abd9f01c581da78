#include "core/ErrorReport.h"
#include "preview/PreviewViewport.h"
#include "tests/preview/RecordingSurface.h"
#include "tests/support/ScriptedPrompter.h"

#include <QTest>

#include <memory>

// The viewport alone, in twips, with the figures the preview window works with: the view is
// 9330 x 7425 outside and 9300 x 7395 inside, and a picture handed over at w x h is measured
// at (w - 2) x (h - 2).
class TestPreviewViewport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void scrollBarsFollowTheOverhang_data();
    void scrollBarsFollowTheOverhang();
    void zoomSteps_data();
    void zoomSteps();
    void sizeLimitAtFirstDisplay_data();
    void sizeLimitAtFirstDisplay();
    void redrawDrawsOnceInOrder();
    void percent_data();
    void percent();
    void release_data();
    void release();
    void scrollSheet_data();
    void scrollSheet();
    void smallerViewCoversMore();
    void zoomSetsTheBarsForTheNewSize();
    void pictureAsWideAsTheViewKeepsItsBar();
    void sameValueDoesNotMoveTheHolder();
    void smallPictureStaysAtTheEdge();
    void movementWithoutButtonDoesNothing();
    void maximumBelowValueBringsTheValueDown();
    void setupRunsOnlyWhenArmed();
    void failingStepsAreReportedAndSkipped_data();
    void failingStepsAreReportedAndSkipped();
    void setupScrollbarsFailureIsReportedByActivation();
    void releaseFailureIsReportedAtTheCallingStep();

private:
    // Hands over a picture of w x h twips and performs the first-display setup.
    void show(std::int32_t width, std::int32_t height);
    void press(const QString &presses);
    void drag(float dx, float dy);
    QString report(const QString &description, const QString &procedure, int step) const;

    std::unique_ptr<ScriptedPrompter> mPrompter;
    std::unique_ptr<RecordingSurface> mSurface;
    std::unique_ptr<PreviewViewport> mViewport;
};

void TestPreviewViewport::init()
{
    mPrompter = std::make_unique<ScriptedPrompter>();
    mSurface = std::make_unique<RecordingSurface>();
    mViewport = std::make_unique<PreviewViewport>(*mPrompter, *mSurface);
}

void TestPreviewViewport::show(std::int32_t width, std::int32_t height)
{
    mViewport->handOverPicture(width, height);
    mViewport->arm();
    mViewport->Form_Activate();
}

// "+" is Zoom In, "-" Zoom Out.
void TestPreviewViewport::press(const QString &presses)
{
    for (QChar c : presses) {
        std::int32_t direction = c == QLatin1Char('+') ? 0 : 1;
        mViewport->StepZoom(direction);
    }
}

// Grabs the picture at a point and moves the pointer by (dx, dy); positions are relative to
// the holder, which moves with the pointer, as they come from the window.
void TestPreviewViewport::drag(float dx, float dy)
{
    const float grabX = 4000;
    const float grabY = 3000;
    mViewport->picture1_MouseDown(1, 0, grabX, grabY);
    mViewport->picture1_MouseMove(1, 0, grabX + dx, grabY + dy);
}

QString TestPreviewViewport::report(const QString &description, const QString &procedure,
                                    int step) const
{
    return ErrorReport::text(description, QStringLiteral("Form2"), procedure, step);
}

// The same overhang on both axes: the picture is the view's outer size plus the overhang
// (plus the 2 twips the measure leaves out), drawn at zoom 1.0.
void TestPreviewViewport::scrollBarsFollowTheOverhang_data()
{
    QTest::addColumn<int>("overhang");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");
    QTest::newRow("smaller than the view") << -500 << false << 32767 << 0;
    QTest::newRow("0: as large as the view") << 0 << false << 32767 << 0;
    QTest::newRow("1") << 1 << true << 1 << 1;
    QTest::newRow("100") << 100 << true << 100 << 1;
    QTest::newRow("101") << 101 << true << 10 << 10;
    QTest::newRow("105: 10.5 to even") << 105 << true << 10 << 10;
    QTest::newRow("115: 11.5 to even") << 115 << true << 12 << 10;
    QTest::newRow("1000") << 1000 << true << 100 << 10;
}

void TestPreviewViewport::scrollBarsFollowTheOverhang()
{
    QFETCH(int, overhang);
    QFETCH(bool, enabled);
    QFETCH(int, maximum);
    QFETCH(int, step);
    show(PreviewViewport::ViewOuterWidth + overhang + 2,
         PreviewViewport::ViewOuterHeight + overhang + 2);
    QCOMPARE(mViewport->holder().width, PreviewViewport::ViewOuterWidth + overhang);
    QCOMPARE(mViewport->holder().height, PreviewViewport::ViewOuterHeight + overhang);
    for (const PreviewViewport::ScrollBar *bar :
         {&mViewport->horizontalBar(), &mViewport->verticalBar()}) {
        QCOMPARE(bar->enabled, enabled);
        QCOMPARE(int(bar->maximum), maximum);
        QCOMPARE(int(bar->value), 0);
    }
    QCOMPARE(int(mViewport->hScrollStep()), step);
    QCOMPARE(int(mViewport->vScrollStep()), step);
    QCOMPARE(mViewport->holder().left, 0.0f);
    QCOMPARE(mViewport->holder().top, 0.0f);
    QVERIFY(mPrompter->boxes.isEmpty());

    // One unit of a bar (an arrow or a track click) moves the picture by one step.
    if (enabled) {
        mViewport->setValue(mViewport->horizontalBar(), 1);
        mViewport->setValue(mViewport->verticalBar(), 1);
        QCOMPARE(mViewport->holder().left, float(-step));
        QCOMPARE(mViewport->holder().top, float(-step));
        mViewport->setValue(mViewport->horizontalBar(), 0);
        QCOMPARE(mViewport->holder().left, 0.0f);
    }
}

// A picture measured at 9001 x 1000 (or given sizes) and a sequence of zoom presses; drawn
// says whether the last press drew, holder is the holder's size after it.
void TestPreviewViewport::zoomSteps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("presses");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<int>("zoomWidth");
    QTest::addColumn<int>("zoomHeight");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QSize>("holder");
    QTest::newRow("1.25 rounds down")
        << 9003 << 1002 << "+" << 1.25f << 11251 << 1250 << true << QSize(11251, 1250);
    QTest::newRow("0.75") << 9003 << 1002 << "-" << 0.75f << 6750 << 750 << true
                          << QSize(6750, 750);
    QTest::newRow("1.5 reaches the width limit: back to 1.0, nothing drawn")
        << 9003 << 1002 << "++" << 1.0f << 9001 << 1000 << false << QSize(11251, 1250);
    QTest::newRow("out after the reset gives 0.75")
        << 9003 << 1002 << "++-" << 0.75f << 6750 << 750 << true << QSize(6750, 750);
    QTest::newRow("in after the reset tries 1.25")
        << 9003 << 1002 << "+++" << 1.25f << 11251 << 1250 << true << QSize(11251, 1250);
    QTest::newRow("11600 wide is refused")
        << 9282 << 1002 << "+" << 1.0f << 9280 << 1000 << false << QSize(9280, 1000);
    QTest::newRow("11597 wide is drawn")
        << 9280 << 1002 << "+" << 1.25f << 11597 << 1250 << true << QSize(11597, 1250);
    QTest::newRow("14500 high is refused")
        << 1002 << 11602 << "+" << 1.0f << 1000 << 11600 << false << QSize(1000, 11600);
    QTest::newRow("14498 high is drawn")
        << 1002 << 11601 << "+" << 1.25f << 1250 << 14498 << true << QSize(1250, 14498);
    QTest::newRow("up to 4.0") << 1002 << 1002 << QString(12, QLatin1Char('+')) << 4.0f << 4000
                               << 4000 << true << QSize(4000, 4000);
    QTest::newRow("in at 4.0 changes nothing")
        << 1002 << 1002 << QString(13, QLatin1Char('+')) << 4.0f << 4000 << 4000 << false
        << QSize(4000, 4000);
    QTest::newRow("down to 0.25") << 1002 << 1002 << "---" << 0.25f << 250 << 250 << true
                                  << QSize(250, 250);
    QTest::newRow("out at 0.25 changes nothing")
        << 1002 << 1002 << "----" << 0.25f << 250 << 250 << false << QSize(250, 250);
}

void TestPreviewViewport::zoomSteps()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, presses);
    QFETCH(float, zoom);
    QFETCH(int, zoomWidth);
    QFETCH(int, zoomHeight);
    QFETCH(bool, drawn);
    QFETCH(QSize, holder);
    show(width, height);
    QCOMPARE(mViewport->zoom(), 1.0f);
    press(presses.chopped(1));
    const int drawsBefore = mSurface->draws();
    press(presses.right(1));
    QCOMPARE(mViewport->zoom(), zoom);
    QCOMPARE(mViewport->zoomWidth(), zoomWidth);
    QCOMPARE(mViewport->zoomHeight(), zoomHeight);
    QCOMPARE(mSurface->draws() - drawsBefore, drawn ? 1 : 0);
    QCOMPARE(QSize(mViewport->holder().width, mViewport->holder().height), holder);
    QCOMPARE(mViewport->baseWidth(), width - 2);
    QCOMPARE(mViewport->baseHeight(), height - 2);
    if (drawn) {
        QCOMPARE(mSurface->calls.last(), QStringLiteral("resetPointer"));
        QVERIFY(mSurface->calls.contains(QStringLiteral("drawScaled %1x%2 %3x%4")
                                             .arg(width - 2)
                                             .arg(height - 2)
                                             .arg(zoomWidth)
                                             .arg(zoomHeight)));
    }
    QVERIFY(mPrompter->boxes.isEmpty());
}

// A picture whose measure already reaches a limit is shown as handed over, unscaled, and
// its scroll bars are set from that size.
void TestPreviewViewport::sizeLimitAtFirstDisplay_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QSize>("holder");
    QTest::addColumn<int>("hMaximum");
    QTest::addColumn<int>("vMaximum");
    QTest::newRow("11600 wide refused")
        << 11602 << 1002 << false << QSize(11602, 1002) << 227 << 32767;
    QTest::newRow("11599 wide drawn")
        << 11601 << 1002 << true << QSize(11599, 1000) << 227 << 32767;
    QTest::newRow("14500 high refused")
        << 1002 << 14502 << false << QSize(1002, 14502) << 32767 << 708;
    QTest::newRow("14499 high drawn")
        << 1002 << 14501 << true << QSize(1000, 14499) << 32767 << 707;
    QTest::newRow("label sheet 816 x 1056 px")
        << 816 * 15 << 1056 * 15 << false << QSize(12240, 15840) << 291 << 842;
}

void TestPreviewViewport::sizeLimitAtFirstDisplay()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, drawn);
    QFETCH(QSize, holder);
    QFETCH(int, hMaximum);
    QFETCH(int, vMaximum);
    show(width, height);
    QCOMPARE(mViewport->zoom(), 1.0f);
    QCOMPARE(mSurface->draws(), drawn ? 1 : 0);
    QCOMPARE(mSurface->count(QStringLiteral("removeHolderPicture")), drawn ? 1 : 0);
    QCOMPARE(mViewport->holderHasPicture(), !drawn);
    QCOMPARE(QSize(mViewport->holder().width, mViewport->holder().height), holder);
    QCOMPARE(QSize(mViewport->fullSizeCopy().width, mViewport->fullSizeCopy().height),
             QSize(width, height));
    QCOMPARE(int(mViewport->horizontalBar().maximum), hMaximum);
    QCOMPARE(int(mViewport->verticalBar().maximum), vMaximum);
    QCOMPARE(mViewport->horizontalBar().enabled, hMaximum != 32767);
    QCOMPARE(mViewport->verticalBar().enabled, vMaximum != 32767);
    QVERIFY(!mViewport->firstActivate());
}

void TestPreviewViewport::redrawDrawsOnceInOrder()
{
    show(3002, 2002);
    const QStringList setup = {QStringLiteral("keepHolderDrawing"),
                               QStringLiteral("whitenHolder"),
                               QStringLiteral("hideCopy"),
                               QStringLiteral("copyHolderPicture"),
                               QStringLiteral("removeHolderPicture"),
                               QStringLiteral("drawScaled 3000x2000 3000x2000"),
                               QStringLiteral("resetPointer")};
    QCOMPARE(mSurface->calls, setup);
    mSurface->calls.clear();
    press(QStringLiteral("+"));
    QCOMPARE(mSurface->calls, (QStringList{QStringLiteral("removeHolderPicture"),
                                           QStringLiteral("drawScaled 3000x2000 3750x2500"),
                                           QStringLiteral("resetPointer")}));
}

// Bars whose maximum is set by an overhang; percent as given, start the bar's value before.
void TestPreviewViewport::percent_data()
{
    QTest::addColumn<int>("overhang");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("value");
    QTest::newRow("50 of 15 gives 8") << 150 << 3 << 50 << 8;
    QTest::newRow("50 of 13 gives 6") << 130 << 3 << 50 << 6;
    QTest::newRow("101 changes nothing") << 2910 << 150 << 101 << 150;
    QTest::newRow("-1 changes nothing") << 2910 << 150 << -1 << 150;
    QTest::newRow("0") << 2910 << 150 << 0 << 0;
    QTest::newRow("100") << 2910 << 150 << 100 << 291;
}

void TestPreviewViewport::percent()
{
    QFETCH(int, overhang);
    QFETCH(int, start);
    QFETCH(int, percent);
    QFETCH(int, value);
    show(PreviewViewport::ViewOuterWidth + overhang + 2,
         PreviewViewport::ViewOuterHeight + overhang + 2);
    PreviewViewport &viewport = *mViewport;
    viewport.setValue(viewport.horizontalBar(), std::int16_t(start));
    viewport.setValue(viewport.verticalBar(), std::int16_t(start));
    std::int16_t given = std::int16_t(percent);
    viewport.SetHScrollbarByPercent(viewport.horizontalBar(), given);
    viewport.SetVScrollbarByPercent(viewport.verticalBar(), given);
    QCOMPARE(int(viewport.horizontalBar().value), value);
    QCOMPARE(int(viewport.verticalBar().value), value);
    QCOMPARE(viewport.holder().left, float(-viewport.hScrollStep() * value));
    QCOMPARE(viewport.holder().top, float(-viewport.vScrollStep() * value));
}

// The label sheet (816 x 1056 pixels): h overhang 2910 (maximum 291), v overhang 8415
// (maximum 842), steps 10. The bars start at hStart, vStart; the picture is grabbed and
// moved by (dx, dy) twips, or only clicked, and let go.
void TestPreviewViewport::release_data()
{
    QTest::addColumn<int>("hStart");
    QTest::addColumn<int>("vStart");
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::addColumn<float>("droppedLeft");
    QTest::addColumn<float>("droppedTop");
    QTest::addColumn<int>("hValue");
    QTest::addColumn<int>("vValue");
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("top");
    QTest::newRow("click at 150: 51.55 % gives 52, 151.32 gives 151")
        << 150 << 0 << 0.0f << 0.0f << -1500.0f << 0.0f << 151 << 0 << -1510.0f << 0.0f;
    QTest::newRow("dropped at the right end: 101 % leaves bar and picture")
        << 150 << 0 << -5000.0f << 0.0f << -2940.0f << 0.0f << 150 << 0 << -2940.0f << 0.0f;
    QTest::newRow("dropped at the bottom end: 100.36 % gives 100")
        << 0 << 0 << 0.0f << -20000.0f << 0.0f << -8445.0f << 0 << 842 << 0.0f << -8420.0f;
    QTest::newRow("dragged past the top-left edge")
        << 150 << 100 << 5000.0f << 5000.0f << 0.0f << 0.0f << 0 << 0 << 0.0f << 0.0f;
    QTest::newRow("dropped in the middle")
        << 0 << 0 << -1500.0f << -750.0f << -1500.0f << -750.0f << 151 << 76 << -1510.0f << -760.0f;
    QTest::newRow("dropped near a bar position: settles on it")
        << 0 << 0 << -1507.0f << 0.0f << -1507.0f << 0.0f << 151 << 0 << -1510.0f << 0.0f;
    QTest::newRow("dropped where the bar already is: the picture stays")
        << 151 << 0 << 3.0f << 0.0f << -1507.0f << 0.0f << 151 << 0 << -1507.0f << 0.0f;
}

void TestPreviewViewport::release()
{
    QFETCH(int, hStart);
    QFETCH(int, vStart);
    QFETCH(float, dx);
    QFETCH(float, dy);
    QFETCH(float, droppedLeft);
    QFETCH(float, droppedTop);
    QFETCH(int, hValue);
    QFETCH(int, vValue);
    QFETCH(float, left);
    QFETCH(float, top);
    show(816 * 15, 1056 * 15);
    QCOMPARE(int(mViewport->horizontalBar().maximum), 291);
    QCOMPARE(int(mViewport->verticalBar().maximum), 842);
    mViewport->setValue(mViewport->horizontalBar(), std::int16_t(hStart));
    mViewport->setValue(mViewport->verticalBar(), std::int16_t(vStart));
    QCOMPARE(mViewport->holder().left, float(-10 * hStart));
    QCOMPARE(mViewport->holder().top, float(-10 * vStart));
    if (dx == 0 && dy == 0)
        mViewport->picture1_MouseDown(1, 0, 4000, 3000);
    else
        drag(dx, dy);
    QCOMPARE(mViewport->holder().left, droppedLeft);
    QCOMPARE(mViewport->holder().top, droppedTop);
    mViewport->Picture1_MouseUp(1, 0, 0, 0);
    QCOMPARE(int(mViewport->horizontalBar().value), hValue);
    QCOMPARE(int(mViewport->verticalBar().value), vValue);
    QCOMPARE(mViewport->holder().left, left);
    QCOMPARE(mViewport->holder().top, top);
    QVERIFY(mPrompter->boxes.isEmpty());
}

// The wheel and the keys move the sheet, no further than the bar reaches, and the bar follows
// through the per-cent rule as after a drag's release. The label sheet as the size limit leaves
// it: 2910 twips wider than the view (maximum 291, step 10) and 8415 taller (maximum 842).
void TestPreviewViewport::scrollSheet_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("start");   // the bar's value before
    QTest::addColumn<bool>("farEnd"); // dragged to the far end first (the drop leaves the bar)
    QTest::addColumn<float>("delta");
    QTest::addColumn<float>("position");
    QTest::addColumn<int>("value");
    QTest::newRow("a line on: 61.86 % is 62, 180.42 is 180")
        << true << 150 << false << 300.0f << -1800.0f << 180;
    QTest::newRow("a pixel: the bar moves a unit, the sheet settles on it")
        << true << 150 << false << 15.0f << -1510.0f << 151;
    QTest::newRow("a pixel more: the same value, the sheet stays where it went")
        << true << 151 << false << 15.0f << -1525.0f << 151;
    QTest::newRow("past the end: stops where the bar ends")
        << true << 150 << false << 100000.0f << -2910.0f << 291;
    QTest::newRow("back past the start: stops at 0")
        << true << 150 << false << -100000.0f << 0.0f << 0;
    QTest::newRow("a drop beyond the bar's end is not pulled back")
        << true << 0 << true << 300.0f << -2940.0f << 0;
    QTest::newRow("back from a drop beyond the end: 90.72 % is 91, 264.81 is 265")
        << true << 0 << true << -300.0f << -2650.0f << 265;
    QTest::newRow("a page down: 100 % of a maximum rounded up")
        << false << 300 << false << 7095.0f << -8420.0f << 842;
    QTest::newRow("a line up") << false << 300 << false << -300.0f << -2690.0f << 269;
}

void TestPreviewViewport::scrollSheet()
{
    QFETCH(bool, horizontal);
    QFETCH(int, start);
    QFETCH(bool, farEnd);
    QFETCH(float, delta);
    QFETCH(float, position);
    QFETCH(int, value);
    show(816 * 15, 1056 * 15);
    PreviewViewport::ScrollBar &bar =
        horizontal ? mViewport->horizontalBar() : mViewport->verticalBar();
    PreviewViewport::ScrollBar &other =
        horizontal ? mViewport->verticalBar() : mViewport->horizontalBar();
    mViewport->setValue(bar, std::int16_t(start));
    mViewport->setValue(other, 100);
    if (farEnd) {
        horizontal ? drag(-100000, 0) : drag(0, -100000);
        mViewport->Picture1_MouseUp(1, 0, 0, 0);
    }
    const float otherBefore = horizontal ? mViewport->holder().top : mViewport->holder().left;
    const int otherValue = other.value;
    horizontal ? mViewport->ScrollSheet(delta, 0) : mViewport->ScrollSheet(0, delta);
    QCOMPARE(horizontal ? mViewport->holder().left : mViewport->holder().top, position);
    QCOMPARE(int(bar.value), value);
    QCOMPARE(int(other.value), otherValue);
    QCOMPARE(horizontal ? mViewport->holder().top : mViewport->holder().left, otherBefore);
    QVERIFY(mPrompter->boxes.isEmpty());
}

// A view made smaller for a small screen: the bars cover the larger overhang, and a drag
// stops at the smaller view's inner edge.
void TestPreviewViewport::smallerViewCoversMore()
{
    mViewport->setViewSize(PreviewViewport::ViewOuterWidth - 300,
                           PreviewViewport::ViewOuterHeight - 390);
    show(816 * 15, 1056 * 15);
    QCOMPARE(int(mViewport->horizontalBar().maximum), 321); // 3210 over the view
    QCOMPARE(int(mViewport->verticalBar().maximum), 880);   // 8805
    drag(-100000, -100000);
    QCOMPARE(mViewport->holder().left, float(9030 - 30 - 12240));
    QCOMPARE(mViewport->holder().top, float(7035 - 30 - 15840));
    mViewport->ScrollSheet(0, -100000);
    QCOMPARE(mViewport->holder().top, 0.0f);
}

// After a drawing zoom the bars take the maximum and step of the new size, so that a drop
// maps onto the overhang the picture has now. The label sheet at 0.75 is 9178 x 11878 twips:
// narrower than the view, and 4453 twips taller (maximum 445).
void TestPreviewViewport::zoomSetsTheBarsForTheNewSize()
{
    show(816 * 15, 1056 * 15);
    mViewport->setValue(mViewport->horizontalBar(), 150);
    mViewport->setValue(mViewport->verticalBar(), 300);
    press(QStringLiteral("-"));
    QCOMPARE(mViewport->holder().width, 9178);
    QCOMPARE(mViewport->holder().height, 11878);
    QVERIFY(!mViewport->horizontalBar().enabled);
    QCOMPARE(int(mViewport->hScrollStep()), 0);
    QVERIFY(mViewport->verticalBar().enabled);
    QCOMPARE(int(mViewport->verticalBar().maximum), 445);
    QCOMPARE(int(mViewport->vScrollStep()), 10);
    QCOMPARE(int(mViewport->horizontalBar().value), 0);
    QCOMPARE(int(mViewport->verticalBar().value), 0);
    QCOMPARE(mViewport->holder().left, 0.0f);
    QCOMPARE(mViewport->holder().top, 0.0f);
    // 1500 / 4453 is 33.68 %: 34 % of 445 is 151.3, so 151 and 1510 twips.
    drag(0, -1500);
    mViewport->Picture1_MouseUp(1, 0, 0, 0);
    QCOMPARE(int(mViewport->verticalBar().value), 151);
    QCOMPARE(mViewport->holder().top, -1510.0f);
    // Back to 1.0 the sheet is refused by the limit: the bars stay as they are.
    press(QStringLiteral("+"));
    QCOMPARE(mViewport->zoom(), 1.0f);
    QCOMPARE(int(mViewport->verticalBar().maximum), 445);
    QCOMPARE(mViewport->holder().top, -1510.0f);
}

// No overhang on either axis: no per cent is formed (there is nothing to divide by), so the
// bars keep what they hold and the picture stays where it was dropped.
void TestPreviewViewport::pictureAsWideAsTheViewKeepsItsBar()
{
    show(PreviewViewport::ViewOuterWidth + 2, PreviewViewport::ViewOuterHeight + 2);
    QVERIFY(!mViewport->horizontalBar().enabled);
    mViewport->setValue(mViewport->horizontalBar(), 5);
    mViewport->setValue(mViewport->verticalBar(), 7);
    QCOMPARE(mViewport->holder().left, 0.0f); // a step of 0 keeps it in place
    drag(-50, -50);
    // 30 twips wider than the view's inside: the drag stops there.
    QCOMPARE(mViewport->holder().left, -30.0f);
    QCOMPARE(mViewport->holder().top, -30.0f);
    mViewport->Picture1_MouseUp(1, 0, 0, 0);
    QCOMPARE(int(mViewport->horizontalBar().value), 5);
    QCOMPARE(int(mViewport->verticalBar().value), 7);
    QCOMPARE(mViewport->holder().left, -30.0f);
    QCOMPARE(mViewport->holder().top, -30.0f);
    QVERIFY(mPrompter->boxes.isEmpty());
}

void TestPreviewViewport::sameValueDoesNotMoveTheHolder()
{
    show(816 * 15, 1056 * 15);
    mViewport->setValue(mViewport->horizontalBar(), 150);
    QCOMPARE(mViewport->holder().left, -1500.0f);
    drag(-100, 0);
    QCOMPARE(mViewport->holder().left, -1600.0f);
    mViewport->setValue(mViewport->horizontalBar(), 150);
    QCOMPARE(mViewport->holder().left, -1600.0f);
    mViewport->setValue(mViewport->horizontalBar(), 151);
    QCOMPARE(mViewport->holder().left, -1510.0f);
    QVERIFY_THROWS_EXCEPTION(std::exception, mViewport->setValue(mViewport->horizontalBar(), 292));
    QCOMPARE(int(mViewport->horizontalBar().value), 151);
}

// A picture smaller than the view's inside stays at the view's edge whichever way it is
// dragged, and a release leaves its disabled bars alone.
void TestPreviewViewport::smallPictureStaysAtTheEdge()
{
    show(3002, 2002);
    for (const QPointF &move : {QPointF(-500, -400), QPointF(500, 400), QPointF(-8000, 9000)}) {
        drag(float(move.x()), float(move.y()));
        QCOMPARE(mViewport->holder().left, 0.0f);
        QCOMPARE(mViewport->holder().top, 0.0f);
    }
    mViewport->Picture1_MouseUp(1, 0, 0, 0);
    QCOMPARE(int(mViewport->horizontalBar().value), 0);
    QCOMPARE(mViewport->holder().left, 0.0f);
    QVERIFY(mPrompter->boxes.isEmpty());
}

void TestPreviewViewport::movementWithoutButtonDoesNothing()
{
    show(816 * 15, 1056 * 15);
    mViewport->setValue(mViewport->horizontalBar(), 20);
    mViewport->picture1_MouseDown(1, 0, 100, 200);
    QCOMPARE(mViewport->dragX(), 100.0f);
    QCOMPARE(mViewport->dragY(), 200.0f);
    mViewport->picture1_MouseMove(0, 0, 1000, 1000);
    QCOMPARE(mViewport->holder().left, -200.0f);
    QCOMPARE(mViewport->holder().top, 0.0f);
    // Any button or combination drags.
    for (std::int16_t buttons : {2, 4, 3}) {
        mViewport->picture1_MouseMove(buttons, 0, 90, 200);
        QCOMPARE(mViewport->holder().left, -200.0f - 10);
        mViewport->picture1_MouseMove(buttons, 0, 110, 200);
        QCOMPARE(mViewport->holder().left, -200.0f);
    }
}

// A later picture with less overhang: its maximum comes in under the old value, which follows
// it down before the value is set to 0.
void TestPreviewViewport::maximumBelowValueBringsTheValueDown()
{
    show(816 * 15, 1056 * 15);
    mViewport->setValue(mViewport->horizontalBar(), 250);
    mViewport->setMaximum(mViewport->horizontalBar(), 100);
    QCOMPARE(int(mViewport->horizontalBar().value), 100);
    QCOMPARE(mViewport->holder().left, -1000.0f);
    mViewport->setMaximum(mViewport->horizontalBar(), 200);
    QCOMPARE(int(mViewport->horizontalBar().value), 100);
}

// Activations after the setup change nothing until the next showing arms it again.
void TestPreviewViewport::setupRunsOnlyWhenArmed()
{
    show(816 * 15, 1056 * 15);
    press(QStringLiteral("-"));
    mViewport->setValue(mViewport->verticalBar(), 10);
    QCOMPARE(mViewport->holder().top, -100.0f);
    const QStringList calls = mSurface->calls;
    mViewport->Form_Activate();
    QCOMPARE(mViewport->zoom(), 0.75f);
    QCOMPARE(mViewport->holder().top, -100.0f);
    QCOMPARE(int(mViewport->verticalBar().value), 10);
    QCOMPARE(mSurface->calls, calls);

    // The next run's picture.
    mViewport->handOverPicture(3002, 2002);
    mViewport->arm();
    mViewport->Form_Activate();
    QCOMPARE(mViewport->zoom(), 1.0f);
    QCOMPARE(mViewport->baseWidth(), 3000);
    QCOMPARE(mViewport->holder().width, 3000);
    QCOMPARE(mViewport->holder().left, 0.0f);
    QVERIFY(!mViewport->horizontalBar().enabled);
    QVERIFY(!mViewport->firstActivate());
}

// A failing step gives one report with its own location and number, and the procedure goes
// on: the draw's failure still leaves the pointer reset and the bars set up.
void TestPreviewViewport::failingStepsAreReportedAndSkipped_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("step");
    QTest::newRow("keep drawing") << "keepHolderDrawing"
                                  << "Form_Activate" << 104;
    QTest::newRow("white background") << "whitenHolder"
                                      << "Form_Activate" << 110;
    QTest::newRow("hide copy") << "hideCopy"
                               << "Form_Activate" << 116;
    QTest::newRow("copy picture") << "copyHolderPicture"
                                  << "Form_Activate" << 122;
    QTest::newRow("remove picture") << "removeHolderPicture"
                                    << "RedrawImage" << 106;
    QTest::newRow("draw") << "drawScaled"
                          << "RedrawImage" << 112;
    QTest::newRow("pointer") << "resetPointer"
                             << "RedrawImage" << 114;
}

void TestPreviewViewport::failingStepsAreReportedAndSkipped()
{
    QFETCH(QString, failing);
    QFETCH(QString, procedure);
    QFETCH(int, step);
    mSurface->failing = failing;
    show(PreviewViewport::ViewOuterWidth + 2000 + 2, 2002);
    QCOMPARE(mPrompter->boxes.size(), 1);
    QCOMPARE(mPrompter->boxes[0].text, report(QStringLiteral("Surface failed"), procedure, step));
    QCOMPARE(mPrompter->boxes[0].style, Prompter::StyleWarning);
    // Every surface call was still made, and the rest of the setup happened.
    QCOMPARE(mSurface->calls.size(), 7);
    QCOMPARE(mViewport->holder().width, PreviewViewport::ViewOuterWidth + 2000);
    QCOMPARE(int(mViewport->horizontalBar().maximum), 200);
    QVERIFY(mViewport->horizontalBar().enabled);
    QVERIFY(!mViewport->firstActivate());
}

// A scroll maximum beyond 16 bits: the setup names its own step 136, the rest of the routine
// (the vertical bar) does not run, and the setup still ends disarmed.
void TestPreviewViewport::setupScrollbarsFailureIsReportedByActivation()
{
    show(400000, PreviewViewport::ViewOuterHeight + 2910);
    QCOMPARE(mPrompter->texts(),
             QStringList{report(QStringLiteral("Overflow"), QStringLiteral("Form_Activate"), 136)});
    QVERIFY(!mViewport->verticalBar().enabled);
    QCOMPARE(int(mViewport->verticalBar().maximum), 32767);
    QVERIFY(!mViewport->firstActivate());
}

// The horizontal bar's change handler overflows (step 10 x 4000): the release reports it as
// its step 104 and still lines up the vertical bar at 106.
void TestPreviewViewport::releaseFailureIsReportedAtTheCallingStep()
{
    show(PreviewViewport::ViewOuterWidth + 40000, PreviewViewport::ViewOuterHeight + 2910);
    QCOMPARE(int(mViewport->horizontalBar().maximum), 4000);
    QCOMPARE(int(mViewport->verticalBar().maximum), 291);
    drag(-100000, -1500);
    QCOMPARE(mViewport->holder().left, -40030.0f);
    mViewport->Picture1_MouseUp(1, 0, 0, 0);
    QCOMPARE(mPrompter->texts(), QStringList{report(QStringLiteral("Overflow"),
                                                    QStringLiteral("Picture1_MouseUp"), 104)});
    QCOMPARE(mViewport->holder().left, -40030.0f);
    QCOMPARE(int(mViewport->verticalBar().value), 151);
    QCOMPARE(mViewport->holder().top, -1510.0f);
}

QTEST_GUILESS_MAIN(TestPreviewViewport)
#include "TestPreviewViewport.moc"
