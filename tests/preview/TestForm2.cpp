/*
 * Runs Form2 through Qt Test with real widgets, files and mouse events, and checks what it shows,
 * which boxes it raises and what it leaves on disk. A typical test builds a PreviewFixture, calls
 * showPicture(), presses buttons or moves bars, then compares geometry, grabbed pixels,
 * scalingCount() and the prompter's log. The viewport counts in twips, 15 to a pixel, while
 * widgets sit on whole pixels, so many expected numbers are rounded quotients. The program has a
 * second role: started with --save-as-user, main() performs a single save as a child process.
 */
#include "core/Appearance.h"
#include "core/ErrorReport.h"
#include "core/PointerMode.h"
#include "platform/Failure.h"
#include "platform/QtPrompter.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"
#include "tests/preview/PreviewFixture.h"
#include "tests/support/OtherUser.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

// The preview window itself, driven through its widgets under the offscreen platform: the label
// sheet's body (585 x 756 pixels), a picture larger than the view, scripted boxes, real files.
class TestForm2 : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they stand here, initTestCase once before the
    // others, and feeds a test row by row from the slot of the same name ending in _data. A test
    // missing from this list is not run. The class is declared in a source file, so its moc output
    // is included at the end.
    void initTestCase();
    void layout_data();
    void layout();
    void windowLooks();
    void cursorFileAtLoad_data();
    void cursorFileAtLoad();
    void firstDisplay_data();
    void firstDisplay();
    void arrowAndTrackClicksMoveOneStep();
    void thumbMovesThePictureWhenLetGo();
    void drag_data();
    void drag();
    void zoomDrawsFromTheFullSizeCopy_data();
    void zoomDrawsFromTheFullSizeCopy();
    void sheetZoomsAndComesBack_data();
    void sheetZoomsAndComesBack();
    void repaintsNeverRescale();
    void drawingRedrawResetsThePointer_data();
    void drawingRedrawResetsThePointer();
    void switchingAwayKeepsZoomAndPosition();
    void secondShowingAfterBack();
    void loadPicture();
    void screenReaderNames_data();
    void screenReaderNames();
    void screenReaderHearsEachRunsLabels();
    void loadPictureReadsItsDensity_data();
    void loadPictureReadsItsDensity();
    void save_data();
    void save();
    void failedCopyLeavesNothingAtThePath_data();
    void failedCopyLeavesNothingAtThePath();
    void twoSavesToOnePathAskTheSecondTime();
    void saveInAFolderTheUserCannotWrite_data();
    void saveInAFolderTheUserCannotWrite();
    void saveThroughTheRealDialog();
    void backDeletesTheDocument();
    void closeDeletesTheDocumentAndEnds();
    void pointer_data();
    void pointer();
};

namespace {

// QScrollBar's own initStyleOption is protected, so the option is filled by hand from the bar's
// public state. Range, position and page step decide where the style puts the thumb, and the
// orientation decides along which axis. A field left out could send a click to another part of the
// bar.
QStyleOptionSlider sliderOption(const QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return option;
}

// Takes the centre of the part's rectangle in the bar's own coordinates, as the mouse functions of
// QTest expect. The point holds for the bar's present value: once the thumb has moved, the thumb
// and the track beside it lie elsewhere, so a test that clicks again asks again.
QPoint partOf(const QScrollBar *bar, QStyle::SubControl part)
{
    const QStyleOptionSlider option = sliderOption(bar);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// Paints the widget into an image whether or not it is covered on the screen. QImage equality also
// compares the format, so the result is brought to RGB32, in which the fixture and solid() make
// their pictures.
QImage grabbed(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Goes through ErrorReport::text, so the tests pin down the description, the procedure and the
// step and leave the wording around them to ErrorReport. A %1 in the description has to come
// through unchanged, because some tests fill in the path later.
QString report(const QString &description, const char *procedure, int step)
{
    return ErrorReport::text(description, QStringLiteral("Form2"), QString::fromLatin1(procedure),
                             step);
}

} // namespace

void TestForm2::initTestCase()
{
    // Closing the preview ends the program through the recorder, not through Qt.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestForm2::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // Geometry is relative to the named parent. The pieces meet edge to edge: VScroll1 begins at 8
    // + 622 = 630 and HScroll1 at 8 + 495 = 503, so a new size for Picture2 changes the rows of
    // both bars too. The empty captions are not compared, since layout() looks at captions on
    // buttons and group boxes only.
    QTest::newRow("Picture2") << "Picture2"
                              << "Form2" << QRect(8, 8, 622, 495) << "";
    QTest::newRow("Picture1 inside the border") << "Picture1"
                                                << "Picture2Inside" << QRect(0, 0, 156, 229) << "";
    QTest::newRow("VScroll1") << "VScroll1"
                              << "Form2" << QRect(630, 8, 17, 495) << "";
    QTest::newRow("HScroll1") << "HScroll1"
                              << "Form2" << QRect(8, 503, 622, 17) << "";
    QTest::newRow("Frame1") << "Frame1"
                            << "Form2" << QRect(8, 524, 640, 57) << "Zoom:";
    QTest::newRow("PushButton1") << "PushButton1"
                                 << "Frame1" << QRect(16, 20, 296, 27) << "Zoom In";
    QTest::newRow("PushButton2") << "PushButton2"
                                 << "Frame1" << QRect(320, 20, 304, 27) << "Zoom Out";
    QTest::newRow("PushButton8") << "PushButton8"
                                 << "Form2" << QRect(8, 590, 312, 27) << "< Back";
    QTest::newRow("PushButton6") << "PushButton6"
                                 << "Form2" << QRect(328, 590, 320, 27)
                                 << "Save Results To Word File";
    // 688 lies to the right of the window's fixed width of 656, so this widget would be out of
    // sight even if it were not hidden.
    QTest::newRow("Zoom_Ori") << "Zoom_Ori"
                              << "Form2" << QRect(688, 32, 49, 25) << "";
}

void TestForm2::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    PreviewFixture fixture;
    // The search goes through all levels below the form, so finding the widget says nothing about
    // its place. The parent is checked separately to prove that Picture1 sits inside the view and
    // the zoom buttons inside the frame.
    auto *widget = fixture.form->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->font().family(), QStringLiteral("Arial"));
        QCOMPARE(button->font().pointSizeF(), 11.25);
        QVERIFY(button->font().bold());
    }
    if (auto *frame = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(frame->title(), caption);
}

void TestForm2::windowLooks()
{
    PreviewFixture fixture;
    Form2 &form = *fixture.form;
    QCOMPARE(form.objectName(), QStringLiteral("Form2"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Corvenna"));
    // Equal minimum and maximum sizes fix the window, which is what lets the layout rows use
    // absolute pixels.
    QCOMPARE(form.minimumSize(), QSize(656, 626));
    QCOMPARE(form.maximumSize(), QSize(656, 626));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.font().pointSizeF(), 9.0);
    QVERIFY(form.font().bold());
    // The load paints the window and the frame button-face; the view stays white.
    const QColor face = Appearance::buttonFace();
    QCOMPARE(form.palette().color(QPalette::Window), face);
    QCOMPARE(fixture.child<QGroupBox>("Frame1")->palette().color(QPalette::Window), face);
    auto *view = fixture.child<QFrame>("Picture2");
    QCOMPARE(view->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(view->cursor().shape(), Qt::SizeAllCursor);
    // The border is one pixel wide all round, which takes 622 x 495 down to 620 x 493.
    // Picture2Inside fills exactly that area, so a picture moved about in it is clipped there and
    // cannot paint over the border.
    QCOMPARE(view->contentsRect(), QRect(1, 1, 620, 493));
    QCOMPARE(fixture.child<QWidget>("Picture2Inside")->geometry(), QRect(1, 1, 620, 493));
    QVERIFY(fixture.child<QWidget>("Zoom_Ori")->isHidden());
    // This is the state before a picture has been measured; firstDisplay() expects the same 32767
    // for a bar that stays disabled. With tracking off, a dragged thumb changes value() only when
    // it is released, and thumbMovesThePictureWhenLetGo() depends on that.
    for (const char *name : {"HScroll1", "VScroll1"}) {
        auto *bar = fixture.child<QScrollBar>(name);
        QVERIFY(!bar->isEnabled());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 32767);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
        QVERIFY(!bar->hasTracking());
    }
    // Building the form must neither show it nor run the first-display setup. waitForSetup() waits
    // for firstActivate() to turn false, so it has to be true up to here.
    QVERIFY(!form.isVisible());
    QVERIFY(form.viewport().firstActivate());
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

void TestForm2::cursorFileAtLoad_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("reports");
    // The last column is both the number of boxes expected and the switch for checking the report.
    // A missing file is an ordinary start without a box. A file that is there but is no cursor is
    // reported, and the form loads all the same.
    QTest::newRow("none") << QByteArray() << false << 0;
    QTest::newRow("a hand cursor") << PreviewFixture::handCursor() << true << 0;
    QTest::newRow("not a cursor") << QByteArray("MZ not a cursor at all") << false << 1;
}

void TestForm2::cursorFileAtLoad()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, custom);
    QFETCH(int, reports);
    PreviewFixture fixture(file);
    Form2 &form = *fixture.form;
    QCOMPARE(form.pointerMode().hasCustomImage(), custom);
    // Loading only makes the image available. The mode stays at its default until overButton() is
    // called below.
    QCOMPARE(form.pointerMode().mode(), PointerMode::Default);
    QCOMPARE(fixture.prompter.boxes.size(), reports);
    if (reports) {
        QCOMPARE(fixture.prompter.boxes[0].style, Prompter::StyleWarning);
        QCOMPARE(fixture.prompter.boxes[0].report,
                 (ScriptedPrompter::Report{"Form2", "Form_Load", 110}));
    }
    // Over a button the hand shows when there is one; without it the mode is 99 all the same.
    form.pointerMode().overButton();
    QCOMPARE(form.pointerMode().mode(), PointerMode::Custom);
    QCOMPARE(form.cursor().shape(), custom ? Qt::BitmapCursor : Qt::ArrowCursor);
    if (custom)
        QCOMPARE(form.cursor().hotSpot(), QPoint(3, 2));
}

void TestForm2::firstDisplay_data()
{
    // The view measures 622 x 495 pixels with its border, or 9330 x 7425 twips. The label sheet is
    // 11338 twips high, 3913 more than that, which makes 391 steps of 10. Its width of 8773 fits,
    // so the horizontal bar stays disabled with its design maximum and a step of 0. The larger
    // picture counts with its full 12240 x 15840 twips: 2910 too wide gives 291 steps, and 8415
    // too high gives 842 after rounding.
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRect>("holder");
    QTest::addColumn<bool>("hEnabled");
    QTest::addColumn<int>("hMaximum");
    QTest::addColumn<int>("hStep");
    QTest::addColumn<bool>("vEnabled");
    QTest::addColumn<int>("vMaximum");
    QTest::addColumn<int>("vStep");
    // How often the form may scale the picture for its first display: once for a picture within
    // the size limits, even at zoom 1.0, and not at all when the picture is shown as it came or
    // there is none.
    QTest::addColumn<int>("scalings");
    // The sheet's body, 8773 x 11338 twips: drawn at its own size, narrower than the view.
    QTest::newRow("label sheet") << PreviewFixture::sheet() << QRect(0, 0, 585, 756) << false
                                 << 32767 << 0 << true << 391 << 10 << 1;
    // Measured at 12238 x 15838 twips, beyond the limits: shown as handed over, unscaled.
    QTest::newRow("beyond the limits") << PreviewFixture::pattern() << QRect(0, 0, 816, 1056)
                                       << true << 291 << 10 << true << 842 << 10 << 0;
    // This picture fits both ways, so neither bar has anything to move.
    QTest::newRow("smaller than the view")
        << PreviewFixture::pattern(200, 150) << QRect(0, 0, 200, 150) << false << 32767 << 0
        << false << 32767 << 0 << 1;
    // The empty holder keeps its design size less the 2 twips: 2338 x 3433 twips.
    QTest::newRow("no picture") << QImage() << QRect(0, 0, 156, 229) << false << 32767 << 0 << false
                                << 32767 << 0 << 0;
}

void TestForm2::firstDisplay()
{
    QFETCH(QImage, picture);
    QFETCH(QRect, holder);
    QFETCH(bool, hEnabled);
    QFETCH(int, hMaximum);
    QFETCH(int, hStep);
    QFETCH(bool, vEnabled);
    QFETCH(int, vMaximum);
    QFETCH(int, vStep);
    QFETCH(int, scalings);
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(picture);
    QVERIFY(form.isVisible());
    QCOMPARE(form.viewport().zoom(), 1.0f);
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    // The drawn size is two twips short of the picture, and 8773 / 15 = 584.87 still has to come
    // out as 585 pixels. The image comparison below would fail on a picture that was squeezed by a
    // single pixel.
    QCOMPARE(picture1->geometry(), holder);
    QCOMPARE(form.scalingCount(), scalings);
    const QImage shown = grabbed(picture1);
    if (picture.isNull())
        QCOMPARE(shown, solid(holder.size(), Qt::white));
    else
        QCOMPARE(shown, picture.convertToFormat(QImage::Format_RGB32));
    // Top-left, not centred, with the view's white around a small picture.
    const QImage view = grabbed(fixture.child<QWidget>("Picture2"));
    // The point lies near the view's lower right corner, inside the border. The wide picture
    // covers it, so that row is left out.
    if (holder.width() < 600)
        QCOMPARE(view.pixelColor(610, 480), QColor(Qt::white));

    auto *h = fixture.child<QScrollBar>("HScroll1");
    auto *v = fixture.child<QScrollBar>("VScroll1");
    QCOMPARE(h->isEnabled(), hEnabled);
    QCOMPARE(h->maximum(), hMaximum);
    QCOMPARE(h->value(), 0);
    // This step is the distance in twips for one unit of the bar's value. It is not the bar's own
    // singleStep, which stays 1, and it is 0 while the bar has nothing to move.
    QCOMPARE(int(form.viewport().hScrollStep()), hStep);
    QCOMPARE(v->isEnabled(), vEnabled);
    QCOMPARE(v->maximum(), vMaximum);
    QCOMPARE(v->value(), 0);
    QCOMPARE(int(form.viewport().vScrollStep()), vStep);
    QVERIFY(fixture.child<QWidget>("Zoom_Ori")->isHidden());
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

void TestForm2::arrowAndTrackClicksMoveOneStep()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    auto *h = fixture.child<QScrollBar>("HScroll1");
    auto *v = fixture.child<QScrollBar>("VScroll1");

    // One click changes the value by one unit and moves the holder 10 twips the other way. A click
    // in the track does the same as one on the arrow, because the page step is 1 as well.
    QTest::mouseClick(h, Qt::LeftButton, {}, partOf(h, QStyle::SC_ScrollBarAddLine));
    QCOMPARE(h->value(), 1);
    QCOMPARE(form.viewport().holder().left, -10.0f);
    QCOMPARE(picture1->x(), -1); // -10 twips is two thirds of a pixel
    QTest::mouseClick(h, Qt::LeftButton, {}, partOf(h, QStyle::SC_ScrollBarAddPage));
    QCOMPARE(h->value(), 2);
    QCOMPARE(form.viewport().holder().left, -20.0f);
    QTest::mouseClick(h, Qt::LeftButton, {}, partOf(h, QStyle::SC_ScrollBarSubLine));
    QCOMPARE(h->value(), 1);
    QCOMPARE(form.viewport().holder().left, -10.0f);

    // Three steps make -30 twips, exactly two pixels. The horizontal position is checked again
    // because one bar must not disturb the other, and the scaling count because moving the picture
    // must not redraw it.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(v, Qt::LeftButton, {}, partOf(v, QStyle::SC_ScrollBarAddLine));
    QCOMPARE(v->value(), 3);
    QCOMPARE(form.viewport().holder().top, -30.0f);
    QCOMPARE(picture1->y(), -2);
    QCOMPARE(form.viewport().holder().left, -10.0f);
    QCOMPARE(form.scalingCount(), 0);
}

void TestForm2::thumbMovesThePictureWhenLetGo()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    auto *h = fixture.child<QScrollBar>("HScroll1");
    const QPoint thumb = partOf(h, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(h, Qt::LeftButton, {}, thumb);
    // While the thumb is held, sliderPosition() follows the mouse and value() does not. The holder
    // goes by the value, so it has to stay at 0 through both moves.
    QTest::mouseMove(h, thumb + QPoint(100, 0));
    QTest::mouseMove(h, thumb + QPoint(200, 0));
    QVERIFY(h->sliderPosition() > 0);
    QCOMPARE(form.viewport().holder().left, 0.0f);
    QCOMPARE(picture1->x(), 0);
    QTest::mouseRelease(h, Qt::LeftButton, {}, thumb + QPoint(200, 0));
    // The value reached depends on how long the style makes the thumb, so no number is expected.
    // Instead three things must agree: the bar, the viewport's own record of it, and the holder at
    // -10 twips for each unit.
    QVERIFY(h->value() > 0);
    QCOMPARE(int(form.viewport().horizontalBar().value), h->value());
    QCOMPARE(form.viewport().holder().left, float(-10 * h->value()));
}

// The label sheet grabbed with one button at (300, 300) and moved through the same path,
// relative to the grab: 100 left and 50 up (the picture follows), far down-right (it stops
// at the view's top-left edge), far up-left (it stops with its far edges at the view's inner
// edges, 620 - 816 and 493 - 1056 pixels), then to the drop point.
void TestForm2::drag_data()
{
    // The dropped column is where the picture lies while the button is still down, and released is
    // where it settles once the bars have their values. The bars count in units of 10 twips, so
    // the two can differ. 151 units are 1510 twips or 100.67 pixels, which puts a picture dropped
    // at -100 at -101. 842 units are 561.3 pixels, which puts one dropped at -563 at -561.
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("drop");
    QTest::addColumn<QPoint>("dropped");
    QTest::addColumn<QPoint>("released");
    QTest::addColumn<int>("hValue");
    QTest::addColumn<int>("vValue");
    QTest::newRow("left, in the middle") << int(Qt::LeftButton) << QPoint(-100, -50)
                                         << QPoint(-100, -50) << QPoint(-101, -51) << 151 << 76;
    // 101 % of the horizontal overhang leaves that bar at 0 and the picture where it is.
    QTest::newRow("right, at the far end") << int(Qt::RightButton) << QPoint(-2000, -2000)
                                           << QPoint(-196, -563) << QPoint(-196, -561) << 0 << 842;
    // The path pulls the picture to its far edges just before this drop, so (0, 0) shows that it
    // came all the way back and not merely that it stayed.
    QTest::newRow("middle, at the edge")
        << int(Qt::MiddleButton) << QPoint(1000, 1000) << QPoint(0, 0) << QPoint(0, 0) << 0 << 0;
}

void TestForm2::drag()
{
    QFETCH(int, button);
    QFETCH(QPoint, drop);
    QFETCH(QPoint, dropped);
    QFETCH(QPoint, released);
    QFETCH(int, hValue);
    QFETCH(int, vValue);
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    auto *h = fixture.child<QScrollBar>("HScroll1");
    auto *v = fixture.child<QScrollBar>("VScroll1");
    const auto mouse = Qt::MouseButton(button);

    // The grab point is kept in global coordinates because the picture moves under the pointer.
    // After the first move the picture lies at (-100, -50), so the next point, 1000 right and down
    // of the grab, is (1400, 1350) in its own coordinates and not (1300, 1300).
    const QPoint grab = picture1->mapToGlobal(QPoint(300, 300));
    QTest::mousePress(picture1, mouse, {}, QPoint(300, 300));
    const QList<QPair<QPoint, QPoint>> path = {{QPoint(-100, -50), QPoint(-100, -50)},
                                               {QPoint(1000, 1000), QPoint(0, 0)},
                                               {QPoint(-2000, -2000), QPoint(-196, -563)},
                                               {drop, dropped}};
    for (const auto &[move, position] : path) {
        QTest::mouseMove(picture1, picture1->mapFromGlobal(grab + move));
        QCOMPARE(picture1->pos(), position);
        // The bars wait for the release.
        QCOMPARE(h->value(), 0);
        QCOMPARE(v->value(), 0);
    }
    QTest::mouseRelease(picture1, mouse, {}, picture1->mapFromGlobal(grab + drop));
    QCOMPARE(picture1->pos(), released);
    QCOMPARE(h->value(), hValue);
    QCOMPARE(v->value(), vValue);
    QCOMPARE(picture1->size(), QSize(816, 1056));
    QCOMPARE(form.scalingCount(), 0);
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

// Every zoom is drawn afresh from the full-size copy of a picture of one-pixel strokes, three
// pixels apart: at 1.0 pixel for pixel; smaller, every stroke still darkens the pixels it falls
// in (a plain copy would drop every fourth at 0.75); larger, every stroke is still there. The
// same level reached another way gives the same drawing.
void TestForm2::zoomDrawsFromTheFullSizeCopy_data()
{
    // A plus is one press of Zoom In and a minus one press of Zoom Out, each a step of 0.25. The
    // sizes start from a base two twips short of the picture: at 1.25 the height is (150 * 15 - 2)
    // * 1.25 = 2810 twips, or 187.3 pixels. That gives 187, although 150 * 1.25 is 187.5.
    QTest::addColumn<QString>("presses");
    QTest::addColumn<QString>("sameAs");
    QTest::addColumn<QSize>("size");
    QTest::newRow("1.0") << ""
                         << "" << QSize(200, 150);
    QTest::newRow("2.0") << "++++"
                         << "" << QSize(400, 300);
    // Two presses down reach 0.5 and six up reach 2.0. If a level were drawn from the previous
    // drawing, the detail lost at 0.5 would be missing here and the comparison with four plain
    // presses would fail.
    QTest::newRow("2.0 after 0.5") << "--++++++"
                                   << "++++" << QSize(400, 300);
    QTest::newRow("1.25") << "+"
                          << "" << QSize(250, 187);
    QTest::newRow("0.75") << "-"
                          << "" << QSize(150, 112);
    QTest::newRow("0.75 after 2.0") << "++++-----"
                                    << "-" << QSize(150, 112);
    QTest::newRow("0.5") << "--"
                         << "" << QSize(100, 75);
    QTest::newRow("0.25") << "---"
                          << "" << QSize(50, 37);
}

void TestForm2::zoomDrawsFromTheFullSizeCopy()
{
    QFETCH(QString, presses);
    QFETCH(QString, sameAs);
    QFETCH(QSize, size);
    const QImage strokes = PreviewFixture::strokes(200, 150);
    // Performs a whole showing in the fixture it is given. The second call, for sameAs, gets a
    // fixture of its own, so its zoom and drawing owe nothing to the first. The click handlers are
    // called directly because only the drawing matters here.
    const auto drawnAfter = [&](const QString &keys, PreviewFixture &fixture) {
        Form2 &form = fixture.showPicture(strokes);
        for (QChar press : keys) {
            if (press == QLatin1Char('+'))
                form.PushButton1_Click();
            else
                form.PushButton2_Click();
        }
        return grabbed(fixture.child<PictureBox>("Picture1"));
    };
    PreviewFixture fixture;
    const QImage shown = drawnAfter(presses, fixture);
    QCOMPARE(fixture.child<PictureBox>("Picture1")->size(), size);
    // One scaling for the first display and one for each press, so "--++++++" makes nine. More
    // would mean that something besides a zoom redraws, fewer that a level was not drawn afresh.
    QCOMPARE(fixture.form->scalingCount(), 1 + int(presses.size()));
    QCOMPARE(shown.size(), size);
    if (size == strokes.size())
        QCOMPARE(shown, strokes);
    // Taken from the width, which comes out whole at each of these levels. The height does not:
    // 187 / 150 is 1.247 and would place the strokes more and more wrongly towards the far end.
    const double zoom = double(size.width()) / strokes.width();
    // Each stroke of the source, at x (or y) = 1, 4, 7, ...: the darkest drawn pixel over it.
    // (A stroke in the last, partly cut pixel of the source may fall outside the drawing.)
    for (int line = 1; int(line * zoom) < size.width(); line += 3) {
        // These are the first and last drawn pixels that the stroke touches. At 0.75 the stroke at
        // 7 runs from 5.25 to 6.0, so both are 5. Taking off 1e-9 keeps an end that falls exactly
        // on a pixel edge from adding pixel 6, which holds nothing of this stroke.
        const int from = int(line * zoom), to = std::max(from, int((line + 1) * zoom - 1e-9));
        int darkest = 255;
        for (int x = from; x <= std::min(to, size.width() - 1); ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, size.height() / 2 + 1)));
        // White is 255, so the limit asks for a darkening of about an eighth. A stroke that fills
        // a quarter of a drawn pixel, as at 0.25, averages to about 191 and passes, while a pixel
        // left white fails.
        QVERIFY2(darkest < 224, qPrintable(QStringLiteral("column stroke %1 is gone").arg(line)));
    }
    for (int line = 1; int(line * zoom) < size.height(); line += 3) {
        const int from = int(line * zoom), to = std::max(from, int((line + 1) * zoom - 1e-9));
        int darkest = 255;
        for (int y = from; y <= std::min(to, size.height() - 1); ++y)
            darkest = std::min(darkest, qGray(shown.pixel(size.width() / 2 + 1, y)));
        QVERIFY2(darkest < 224, qPrintable(QStringLiteral("row stroke %1 is gone").arg(line)));
    }
    if (!sameAs.isEmpty()) {
        PreviewFixture other;
        QCOMPARE(shown, drawnAfter(sameAs, other));
    }
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

// The label sheet's body: drawn at 1.0, one step larger at 1.25 (the next, 1.5, reaches the size
// limit: nothing is drawn and the zoom returns to 1.0), smaller down to 0.25; every way back to
// 1.0 gives exactly the first display.
void TestForm2::sheetZoomsAndComesBack_data()
{
    // The sizes follow from the base of 8773 x 11338 twips: at 1.25 it gives 731.1 x 944.8 pixels
    // and at 0.75 it gives 438.7 x 566.9, then rounded. After a refused Zoom In the zoom and the
    // size disagree: the zoom is back at 1.0 while the 1.25 drawing stays up, so that row does not
    // expect the first display.
    QTest::addColumn<QString>("presses");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("firstDisplay");
    QTest::newRow("zoom in") << "+" << 1.25f << QSize(731, 945) << false;
    QTest::newRow("zoom out") << "-" << 0.75f << QSize(439, 567) << false;
    QTest::newRow("in, out") << "+-" << 1.0f << QSize(585, 756) << true;
    QTest::newRow("out, in") << "-+" << 1.0f << QSize(585, 756) << true;
    QTest::newRow("down to 0.25 and back") << "---+++" << 1.0f << QSize(585, 756) << true;
    QTest::newRow("in twice: the limit") << "++" << 1.0f << QSize(731, 945) << false;
    // The next press counts from the zoom that was put back, not from the drawing still on show:
    // one Zoom Out gives 0.75, where counting from 1.25 would give 1.0.
    QTest::newRow("after the limit, out") << "++-" << 0.75f << QSize(439, 567) << false;
    QTest::newRow("after the limit, in") << "++-+" << 1.0f << QSize(585, 756) << true;
}

void TestForm2::sheetZoomsAndComesBack()
{
    QFETCH(QString, presses);
    QFETCH(float, zoom);
    QFETCH(QSize, size);
    QFETCH(bool, firstDisplay);
    PreviewFixture fixture;
    const QImage sheet = PreviewFixture::sheet();
    Form2 &form = fixture.showPicture(sheet);
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    const QImage first = grabbed(picture1);
    // The first display is the yardstick for every way back to 1.0, so it is first proved equal to
    // the sheet itself.
    QCOMPARE(first, sheet);
    for (QChar press : presses)
        QTest::mouseClick(
            fixture.child<QPushButton>(press == QLatin1Char('+') ? "PushButton1" : "PushButton2"),
            Qt::LeftButton);
    QCOMPARE(form.viewport().zoom(), zoom);
    QCOMPARE(picture1->size(), size);
    const QImage shown = grabbed(picture1);
    QCOMPARE(shown == first, firstDisplay);
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

void TestForm2::repaintsNeverRescale()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    // At 1.0 this picture is beyond the limits and shown unscaled, so this press makes the first
    // drawing and the count is 1. The size comes from the measured 12238 x 15838 twips, of which
    // three quarters are 611.9 x 791.9 pixels.
    QTest::mouseClick(fixture.child<QPushButton>("PushButton2"), Qt::LeftButton);
    QCOMPARE(form.scalingCount(), 1);
    QCOMPARE(picture1->size(), QSize(612, 792));
    const QImage first = grabbed(picture1);
    for (int i = 0; i < 5; ++i) {
        // repaint() paints at once, while update() only asks for a paint later. The events are
        // processed so that both have happened before the picture is grabbed.
        form.repaint();
        picture1->update();
        QCoreApplication::processEvents();
        QCOMPARE(grabbed(picture1), first);
    }
    // Moving the picture, covering and uncovering it: still the same drawing.
    auto *v = fixture.child<QScrollBar>("VScroll1");
    // 40 units of 10 twips are 26.7 pixels, hence the -27 below.
    v->setValue(40);
    QCOMPARE(picture1->y(), -27);
    picture1->hide();
    picture1->show();
    QCoreApplication::processEvents();
    QCOMPARE(grabbed(picture1), first);
    QCOMPARE(form.scalingCount(), 1);
    // A press that does draw still raises the count, so the steady 1 above does not come from a
    // counter that stands still.
    QTest::mouseClick(fixture.child<QPushButton>("PushButton2"), Qt::LeftButton);
    QCOMPARE(form.scalingCount(), 2);
}

void TestForm2::drawingRedrawResetsThePointer_data()
{
    // start is the pointer mode when the press comes and expected the mode after it. A finished
    // drawing puts even busy, 11, back to 0, although moving the mouse over a button or the
    // background leaves busy alone, as pointer() checks.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");
    QTest::newRow("drawn, from the hand") << 99 << "PushButton2" << 0;
    QTest::newRow("drawn, even from busy") << 11 << "PushButton2" << 0;
    QTest::newRow("drawn larger") << 99 << "PushButton1" << 0;
    // A second Zoom In reaches the limit: nothing is drawn and the pointer is left alone.
    QTest::newRow("refused") << 99 << "PushButton1 twice" << 99;
}

void TestForm2::drawingRedrawResetsThePointer()
{
    QFETCH(int, start);
    QFETCH(QString, button);
    QFETCH(int, expected);
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::sheet());
    // Only the press after set(start) is under test. The sheet's first Zoom In draws at 1.25 and
    // resets the pointer itself, so it has to come before the mode is set.
    if (button == QLatin1String("PushButton1 twice"))
        form.PushButton1_Click();
    form.pointerMode().set(start);
    if (button.startsWith(QLatin1String("PushButton1")))
        form.PushButton1_Click();
    else
        form.PushButton2_Click();
    QCOMPARE(form.pointerMode().mode(), expected);
}

void TestForm2::switchingAwayKeepsZoomAndPosition()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    // Activation reaches a window through the event loop, so each switch is waited for. Without
    // the waits the checks at the end could run before the second activation had been handled, and
    // would prove nothing.
    QTRY_VERIFY(form.isActiveWindow());
    form.PushButton2_Click();
    auto *v = fixture.child<QScrollBar>("VScroll1");
    v->setValue(100);
    QCOMPARE(form.viewport().holder().top, -1000.0f);
    fixture.mainWindow.show();
    fixture.mainWindow.activateWindow();
    QTRY_VERIFY(fixture.mainWindow.isActiveWindow());
    // The first activation of a showing runs the setup, which starts from zoom 1.0 at the top
    // left. This later one must not run it again, so the zoom of 0.75, the position and the single
    // scaling all have to survive.
    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    QCoreApplication::processEvents();
    QCOMPARE(form.viewport().zoom(), 0.75f);
    QCOMPARE(form.viewport().holder().top, -1000.0f);
    QCOMPARE(v->value(), 100);
    QCOMPARE(form.scalingCount(), 1);
}

// "< Back" and the next run: the new picture, at zoom 1.0, with bars for it; zooming draws it.
void TestForm2::secondShowingAfterBack()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    const QString firstDocument = form.mWordFile;
    // The zoom and the scrolled position set here are what the second showing has to shed. Without
    // them a form that put nothing back would pass as well.
    form.PushButton2_Click();
    fixture.child<QScrollBar>("VScroll1")->setValue(200);
    QTest::mouseClick(fixture.child<QPushButton>("PushButton8"), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(!QFile::exists(firstDocument));

    const QColor red(200, 20, 30);
    // The same form is used again, now with a picture that fits the view, so both bars must go
    // back to disabled. One flat colour makes scaling predictable: an average of equal pixels is
    // that same pixel, so even the drawing at 1.25 can be compared exactly.
    fixture.showPicture(solid(QSize(300, 200), red));
    QVERIFY(form.mWordFile != firstDocument);
    QCOMPARE(form.viewport().zoom(), 1.0f);
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    QCOMPARE(picture1->geometry(), QRect(0, 0, 300, 200));
    QCOMPARE(grabbed(picture1), solid(QSize(300, 200), red));
    QVERIFY(!fixture.child<QScrollBar>("HScroll1")->isEnabled());
    QVERIFY(!fixture.child<QScrollBar>("VScroll1")->isEnabled());

    QTest::mouseClick(fixture.child<QPushButton>("PushButton1"), Qt::LeftButton);
    QCOMPARE(form.viewport().zoom(), 1.25f);
    QCOMPARE(picture1->size(), QSize(375, 250));
    QCOMPARE(grabbed(picture1), solid(QSize(375, 250), red));

    // Back again: this run's document goes too.
    const QString secondDocument = form.mWordFile;
    QTest::mouseClick(fixture.child<QPushButton>("PushButton8"), Qt::LeftButton);
    QVERIFY(!QFile::exists(secondDocument));
    QVERIFY(fixture.mainWindow.isVisible());
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

void TestForm2::loadPicture()
{
    PreviewFixture fixture;
    Form2 &form = *fixture.form;
    const QImage picture = PreviewFixture::pattern(300, 200);
    const QString bitmap = fixture.path(QStringLiteral("temp.bmp"));
    QVERIFY(picture.save(bitmap, "BMP"));
    form.loadPicture(bitmap);
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    QCOMPARE(picture1->size(), QSize(300, 200));
    // 300 * 15 = 4500. The holder takes the full width on loading; the two twips come off only in
    // the base measured for drawing.
    QCOMPARE(form.viewport().holder().width, 4500);
    QCOMPARE(grabbed(picture1), picture);

    // A load that fails leaves the holder empty, never with the picture it had.
    QVERIFY(fixture.writeDocument("BM but not really", QStringLiteral("bad.bmp")).size());
    // A good load comes before each failure so that there is a picture to lose. One name does not
    // exist, and the other file starts like a bitmap but holds none. Both must throw, and
    // afterwards the widget and the viewport must agree that there is no picture.
    for (const QString &name : {QStringLiteral("missing.bmp"), QStringLiteral("bad.bmp")}) {
        form.loadPicture(bitmap);
        QVERIFY(form.viewport().holderHasPicture());
        QVERIFY_THROWS_EXCEPTION(Failure, form.loadPicture(fixture.path(name)));
        QVERIFY(picture1->picture().isNull());
        QVERIFY(!form.viewport().holderHasPicture());
    }
}

// What a screen reader calls the picture and the scroll bars.
void TestForm2::screenReaderNames_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("Picture1") << "Picture1" << QAccessible::Graphic << "Label sheet preview";
    QTest::newRow("HScroll1") << "HScroll1" << QAccessible::ScrollBar << "Move sheet left or right";
    QTest::newRow("VScroll1") << "VScroll1" << QAccessible::ScrollBar << "Move sheet up or down";
}

void TestForm2::screenReaderNames()
{
    QFETCH(QString, widget);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    PreviewFixture fixture;
    fixture.showPicture(PreviewFixture::pattern());
    // Asked of the widget directly first, which settles the role and the name before the search
    // below.
    QAccessibleInterface *element =
        QAccessible::queryAccessibleInterface(fixture.form->findChild<QWidget *>(widget));
    QVERIFY(element);
    QCOMPARE(element->role(), role);
    QCOMPARE(element->text(QAccessible::Name), name);
    // Reached from the window, as a screen reader walks it.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(fixture.form.get());
    // The walk proves more than the direct query. The element must be reachable through the child
    // lists of its parents, and its name must occur once in the whole window, so that a listener
    // cannot take one control for another.
    QList<QAccessibleInterface *> found;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (node->text(QAccessible::Name) == name)
            found << node;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(window);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->object(), element->object());
}

// The picture's description is what every label of this run says, line by line.
void TestForm2::screenReaderHearsEachRunsLabels()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    // The interface is fetched once and used again after the second showing. The widget stays the
    // same through both runs and the description is asked for each time, so a reader that holds on
    // to the element must hear the new text.
    QAccessibleInterface *sheet =
        QAccessible::queryAccessibleInterface(fixture.child<PictureBox>("Picture1"));
    form.describeSheet({"Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick, NH 04172"});
    QCOMPARE(sheet->text(QAccessible::Description),
             QStringLiteral("Every label reads:\nNell Brackwater\n27 Fallow Lane\nSuite 201\n"
                            "Greywick, NH 04172"));

    // "< Back" and the next run: the new run's lines, an empty one kept in its place.
    QTest::mouseClick(fixture.child<QPushButton>("PushButton8"), Qt::LeftButton);
    fixture.showPicture(PreviewFixture::pattern(300, 200));
    form.describeSheet({"Orla Penhallow", "48 Quarry Bank Road", "", "Tregarth, ME 04619"});
    QCOMPARE(sheet->text(QAccessible::Description),
             QStringLiteral("Every label reads:\nOrla Penhallow\n48 Quarry Bank Road\n\n"
                            "Tregarth, ME 04619"));
    QCOMPARE(sheet->text(QAccessible::Name), QStringLiteral("Label sheet preview"));
}

// A picture file says the density it was made for in its resolution, 96 dots per inch to a
// unit of device-pixel ratio: the holder takes the logical size, the same at every density.
void TestForm2::loadPictureReadsItsDensity_data()
{
    // A bitmap file stores whole dots per metre. 96 / 0.0254 = 3779.5 is stored as 3780, and 5669
    // reads back as 143.99 dots per inch. The ratios expected here are exact all the same, so
    // loading has to round them. The pixel sizes are rounded too: 585 * 1.5 = 877.5 becomes 878,
    // and 878 / 1.5 = 585.3 has to return to 585.
    QTest::addColumn<int>("dotsPerMetre");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("96 dpi") << 3780 << QSize(585, 756) << 1.0;
    QTest::newRow("192 dpi") << 7559 << QSize(1170, 1512) << 2.0;
    QTest::newRow("144 dpi") << 5669 << QSize(878, 1134) << 1.5;
    QTest::newRow("120 dpi") << 4724 << QSize(731, 945) << 1.25;
    // Less than a screen pixel's worth counts as one: never blown up beyond its pixels.
    QTest::newRow("72 dpi") << 2835 << QSize(585, 756) << 1.0;
}

void TestForm2::loadPictureReadsItsDensity()
{
    QFETCH(int, dotsPerMetre);
    QFETCH(QSize, pixels);
    QFETCH(qreal, ratio);
    PreviewFixture fixture;
    QImage picture = PreviewFixture::pattern(pixels.width(), pixels.height());
    picture.setDotsPerMeterX(dotsPerMetre);
    picture.setDotsPerMeterY(dotsPerMetre);
    const QString bitmap = fixture.path(QStringLiteral("temp.bmp"));
    QVERIFY(picture.save(bitmap, "BMP"));
    fixture.form->loadPicture(bitmap);
    auto *picture1 = fixture.child<PictureBox>("Picture1");
    QCOMPARE(picture1->picture().devicePixelRatio(), ratio);
    QCOMPARE(picture1->size(), QSize(585, 756));
    QCOMPARE(fixture.form->viewport().holder().width, 585 * 15);
    QCOMPARE(fixture.form->viewport().holder().height, 756 * 15);
    // Loading takes the full logical size, and the setup then measures a base two twips smaller,
    // 8773. That difference must not take a pixel off the picture on the screen.
    fixture.form->showPreview();
    fixture.waitForSetup();
    QCOMPARE(picture1->size(), QSize(585, 756));
    QCOMPARE(fixture.form->viewport().baseWidth(), 585 * 15 - 2);
}

// One press of "Save Results To Word File". target is the name the dialog returns, in the
// temporary folder ("" when cancelled); existing what lies there before; boxes the texts
// shown, with %1 for the target's path; expected what the target holds afterwards
// ("document", "old" or "none").
void TestForm2::save_data()
{
    // In the answers 6 stands for Yes and 7 for No; a row in which nothing lies at the target asks
    // no question and has none. "Done." comes last in every row, also after a cancel, a No or a
    // failed copy, so it tells that the press is over and not that a file was written.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("documentGone");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("expected");
    const QString question = QStringLiteral("Are you sure you wish to overwrite %1 ?");
    const QString done = QStringLiteral("Done.");
    const QString noFile = QStringLiteral("No such file or directory");
    QTest::newRow("cancelled") << "" << false << false << QList<int>{} << QStringList{done}
                               << "none";
    QTest::newRow("new file") << "labels.doc" << false << false << QList<int>{} << QStringList{done}
                              << "document";
    QTest::newRow("existing, answered No")
        << "labels.doc" << true << false << QList<int>{7} << QStringList{question, done} << "old";
    QTest::newRow("existing, answered Yes") << "labels.doc" << true << false << QList<int>{6}
                                            << QStringList{question, done} << "document";
    QTest::newRow("a bare name stays bare")
        << "labels" << false << false << QList<int>{} << QStringList{done} << "document";
    QTest::newRow("document gone")
        << "labels.doc" << false << true << QList<int>{}
        << QStringList{report(noFile, "PushButton6_Click", 130), done} << "none";
    // The report has the same words as the one for a missing document, because the system's text
    // does not tell whether the source or the target could not be found.
    QTest::newRow("folder missing")
        << "missing/labels.doc" << false << false << QList<int>{}
        << QStringList{report(noFile, "PushButton6_Click", 130), done} << "none";
    // The old file is deleted first, then the copy fails: nothing is left at the path.
    QTest::newRow("existing, Yes, document gone")
        << "labels.doc" << true << true << QList<int>{6}
        << QStringList{question, report(noFile, "PushButton6_Click", 130), done} << "none";
}

void TestForm2::save()
{
    QFETCH(QString, target);
    QFETCH(bool, existing);
    QFETCH(bool, documentGone);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, expected);
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern(200, 150));
    const QString path = target.isEmpty() ? QString() : fixture.path(target);
    const QByteArray old("old label sheet\r\n");
    if (existing)
        fixture.writeDocument(old, target);
    // This comes after showPicture(), which writes the document and puts its path into mWordFile.
    // Removed here, it is found missing only when the copy is tried.
    if (documentGone)
        QVERIFY(QFile::remove(form.mWordFile));
    // One entry for the one dialog. A cancelled dialog answers with an empty string, so that row
    // still needs its entry.
    fixture.prompter.saveAnswers = QStringList{path};
    fixture.prompter.answers = answers;

    QTest::mouseClick(fixture.child<QPushButton>("PushButton6"), Qt::LeftButton);

    QCOMPARE(fixture.prompter.saveDialogs.size(), 1);
    QCOMPARE(fixture.prompter.saveDialogs[0].title, QStringLiteral("Save File"));
    QCOMPARE(fixture.prompter.saveDialogs[0].filter, QStringLiteral("Word Files (*.doc)|*.doc"));
    QCOMPARE(fixture.prompter.saveDialogs[0].fileName, QString());
    QStringList shown = fixture.prompter.texts();
    QStringList wanted;
    // Only the texts that name the file hold %1. Calling arg() on a text without a marker would
    // log a warning.
    for (const QString &box : boxes)
        wanted << (box.contains(QLatin1String("%1")) ? box.arg(path) : box);
    QCOMPARE(shown, wanted);
    for (const ScriptedPrompter::Box &box : fixture.prompter.boxes) {
        if (box.text.startsWith(QLatin1String("Are you")))
            QCOMPARE(box.style, Prompter::StyleYesNo);
        else if (box.text == QLatin1String("Done."))
            QCOMPARE(box.style, Prompter::StyleOk);
        else
            QCOMPARE(box.style, Prompter::StyleWarning);
        if (box.style != Prompter::StyleWarning)
            QCOMPARE(box.title, QStringLiteral("Corvenna (title)"));
    }
    if (expected == QLatin1String("document"))
        QCOMPARE(PreviewFixture::readFile(path), fixture.documentBytes);
    else if (expected == QLatin1String("old"))
        QCOMPARE(PreviewFixture::readFile(path), old);
    else if (!path.isEmpty())
        QVERIFY(!QFile::exists(path));
    // Nothing else was written: no extension added, no temporary file left behind.
    QStringList files = QDir(fixture.temporaryFolder.path()).entryList(QDir::Files);
    // The folder may hold the filled document, unless the row removed it, and the target where the
    // row expects a file there, old or new. The row with the missing folder expects none and so
    // adds no name.
    QStringList wantedFiles;
    if (!documentGone)
        wantedFiles << QFileInfo(form.mWordFile).fileName();
    if (expected != QLatin1String("none"))
        wantedFiles << target;
    files.sort();
    wantedFiles.sort();
    QCOMPARE(files, wantedFiles);
    // The filled document stays for the next save.
    if (!documentGone)
        QCOMPARE(PreviewFixture::readFile(form.mWordFile), fixture.documentBytes);
}

// A copy that fails after it has begun writing (the source cannot be read past its start) or
// cannot begin (the target is a folder that the delete could not remove): the report for
// step 130, then "Done.", and no document, half or whole, at the path or beside it.
void TestForm2::failedCopyLeavesNothingAtThePath_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("targetIsFolder");
    // On Linux this opens like a file, but a read at offset 0 asks for memory that is not mapped
    // and fails. The copy therefore breaks after its source has been opened, which a missing
    // document cannot show.
    QTest::newRow("source fails while read") << "/proc/self/mem" << false;
    QTest::newRow("target is a folder") << "" << true;
}

void TestForm2::failedCopyLeavesNothingAtThePath()
{
    QFETCH(QString, source);
    QFETCH(bool, targetIsFolder);
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern(200, 150));
    // Noted before mWordFile is pointed elsewhere. The document that showPicture() wrote stays in
    // the folder and must be the only file there at the end.
    const QString document = form.mWordFile;
    if (!source.isEmpty())
        form.mWordFile = source;
    const QString path = fixture.path(QStringLiteral("labels.doc"));
    if (targetIsFolder) {
        QVERIFY(QDir(fixture.temporaryFolder.path()).mkdir(QStringLiteral("labels.doc")));
        // A file inside keeps the folder from being removed, so the copy finds it in the way. The
        // file's survival, checked at the end, shows that the folder was not emptied either.
        fixture.writeDocument("kept", QStringLiteral("labels.doc/inside"));
    }
    fixture.prompter.saveAnswers = QStringList{path};
    form.PushButton6_Click();
    const QStringList texts = fixture.prompter.texts();
    // The folder counts as something already at the path, so one more box comes before the report.
    // Counting back from the end finds the report in both rows, last but one, with "Done." after
    // it.
    QCOMPARE(texts.size(), targetIsFolder ? 3 : 2);
    QCOMPARE(fixture.prompter.boxes[texts.size() - 2].report,
             (ScriptedPrompter::Report{"Form2", "PushButton6_Click", 130}));
    QCOMPARE(texts.last(), QStringLiteral("Done."));
    // exists() would not do here, because in one row the folder is still at the path.
    QCOMPARE(QFileInfo(path).isFile(), false);
    QCOMPARE(QDir(fixture.temporaryFolder.path()).entryList(QDir::Files),
             QStringList{QFileInfo(document).fileName()});
    if (targetIsFolder)
        QCOMPARE(PreviewFixture::readFile(path + QStringLiteral("/inside")), QByteArray("kept"));
}

void TestForm2::twoSavesToOnePathAskTheSecondTime()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern(200, 150));
    const QString path = fixture.path(QStringLiteral("sheet.doc"));
    // One answer for each press. The log of boxes is not cleared in between, so the second
    // comparison lists the first press's "Done." again.
    fixture.prompter.saveAnswers = QStringList{path, path};
    form.PushButton6_Click();
    QCOMPARE(fixture.prompter.texts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(PreviewFixture::readFile(path), fixture.documentBytes);
    // The file from the first save is what brings the question. Whichever way it is answered the
    // bytes are the same, so the last check asks only that a whole document lies at the path.
    form.PushButton6_Click();
    QCOMPARE(fixture.prompter.texts(),
             (QStringList{QStringLiteral("Done."),
                          QStringLiteral("Are you sure you wish to overwrite ") + path +
                              QStringLiteral(" ?"),
                          QStringLiteral("Done.")}));
    QCOMPARE(PreviewFixture::readFile(path), fixture.documentBytes);
}

// The real save dialog and message boxes: the name typed without extension over an existing
// file. The dialog itself asks nothing and adds nothing; our question comes, then "Done.".
void TestForm2::saveThroughTheRealDialog()
{
    // Declared before the fixture and so destroyed after it, because the form reaches this
    // prompter through the context until it is gone itself.
    QtPrompter prompter;
    prompter.setApplicationTitle(QStringLiteral("Corvenna"));
    PreviewFixture fixture(QByteArray(), &prompter);
    fixture.showPicture(PreviewFixture::pattern(200, 150));
    const QString path = fixture.writeDocument("old", QStringLiteral("sheet"));

    QString dialogTitle;
    QStringList dialogFilters;
    QStringList boxTexts;
    QStringList boxTitles;
    // The click on the save button does not return until the last box is closed, since each modal
    // window runs an event loop of its own. The timer fires inside those loops and plays the part
    // of the user.
    QTimer answering;
    answering.setInterval(20);
    connect(&answering, &QTimer::timeout, &answering, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // A window that has been answered may still be the active one 20 ms later, while it
        // closes. The mark keeps it from being answered and recorded twice.
        if (!modal || modal->property("answered").toBool())
            return;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            modal->setProperty("answered", true);
            dialogTitle = dialog->windowTitle();
            dialogFilters = dialog->nameFilters();
            // This is the object name of the line edit in Qt's own file dialog, so the test needs
            // that dialog and not the platform's native one.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(path);
            // accept() is protected in QFileDialog, so it is called by name. It is queued so that
            // this slot has returned before the dialog ends.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            modal->setProperty("answered", true);
            boxTexts << box->text();
            boxTitles << box->windowTitle();
            // The question has a Yes button, and "Done." has only OK. Looking for Yes first tells
            // the two apart without reading their texts.
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        }
    });
    answering.start();
    QTest::mouseClick(fixture.child<QPushButton>("PushButton6"), Qt::LeftButton);
    answering.stop();

    QCOMPARE(dialogTitle, QStringLiteral("Save File"));
    // The program's filter is "Word Files (*.doc)|*.doc"; the half before the bar is what Qt's
    // dialog has to receive.
    QCOMPARE(dialogFilters, QStringList{QStringLiteral("Word Files (*.doc)")});
    QCOMPARE(boxTexts, (QStringList{QStringLiteral("Are you sure you wish to overwrite ") + path +
                                        QStringLiteral(" ?"),
                                    QStringLiteral("Done.")}));
    QCOMPARE(boxTitles, (QStringList{QStringLiteral("Corvenna"), QStringLiteral("Corvenna")}));
    QCOMPARE(PreviewFixture::readFile(path), fixture.documentBytes);
    // A dialog that added a suffix would have turned "sheet" into "sheet.doc", a name at which
    // nothing lay, and the question would not have come.
    QVERIFY(!QFile::exists(path + QStringLiteral(".doc")));
}

void TestForm2::backDeletesTheDocument()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    const QString document = form.mWordFile;
    QVERIFY(QFile::exists(document));
    QVERIFY(!fixture.mainWindow.isVisible());
    QTest::mouseClick(fixture.child<QPushButton>("PushButton8"), Qt::LeftButton);
    QVERIFY(!QFile::exists(document));
    QVERIFY(fixture.mainWindow.isVisible());
    QVERIFY(!form.isVisible());
    // The file goes but the path stays in the form as it was, so a path that is set does not mean
    // that its document still exists.
    QCOMPARE(form.mWordFile, document);
    QCOMPARE(fixture.endProgramCalls, 0);
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

void TestForm2::closeDeletesTheDocumentAndEnds()
{
    PreviewFixture fixture;
    Form2 &form = fixture.showPicture(PreviewFixture::pattern());
    const QString document = form.mWordFile;
    // close() returns true only if the window accepted the event, so nothing may stand in the way
    // of closing. Unlike "< Back", closing leaves the main window hidden and calls endProgram,
    // once.
    QVERIFY(form.close());
    QVERIFY(!QFile::exists(document));
    QCOMPARE(fixture.endProgramCalls, 1);
    QVERIFY(!fixture.mainWindow.isVisible());
    QVERIFY(fixture.prompter.boxes.isEmpty());
}

// The mouse moves (through the platform, as a real one would) onto a point of a control with
// the window's pointer mode at start. A small picture leaves the view's white showing and the
// bars disabled; the label sheet fills the view and enables them.
void TestForm2::pointer_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("offset"); // within the target; (-1, -1) for its centre
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("held"); // a button pressed on the view's border is held
    const QPoint centre(-1, -1);
    // Each button is tried from 0, where it has to set 99, and from 11, which has to stay: busy
    // outranks whatever the mouse is over.
    for (const char *button : {"PushButton1", "PushButton2", "PushButton6", "PushButton8"}) {
        QTest::addRow("%s sets the hand", button) << button << centre << false << 0 << 99 << false;
        QTest::addRow("%s leaves busy", button) << button << centre << false << 11 << 11 << false;
    }
    // Background and frame take the hand back to 0. (4, 4) lies in the margin before Picture2,
    // which starts at (8, 8). (5, 52) in the frame lies left of its buttons, which start at 16,
    // and below them, as they end at 20 + 27 = 47.
    QTest::newRow("background") << "Form2" << QPoint(4, 4) << false << 99 << 0 << false;
    QTest::newRow("background leaves busy")
        << "Form2" << QPoint(4, 4) << false << 11 << 11 << false;
    QTest::newRow("frame") << "Frame1" << QPoint(5, 52) << false << 99 << 0 << false;
    QTest::newRow("frame leaves busy") << "Frame1" << QPoint(5, 52) << false << 11 << 11 << false;
    // The view, the holder and the bars leave the mode as they find it. View and holder are tried
    // from 0 as well as from 99, so a control that set either value would be noticed. (500, 400)
    // is well beyond the 200 x 150 picture.
    QTest::newRow("view") << "Picture2" << QPoint(500, 400) << false << 99 << 99 << false;
    QTest::newRow("view, default") << "Picture2" << QPoint(500, 400) << false << 0 << 0 << false;
    QTest::newRow("holder") << "Picture1" << QPoint(100, 100) << true << 99 << 99 << false;
    QTest::newRow("holder, default") << "Picture1" << QPoint(100, 100) << true << 0 << 0 << false;
    QTest::newRow("enabled bar") << "HScroll1" << centre << true << 99 << 99 << false;
    QTest::newRow("enabled bar, vertical") << "VScroll1" << centre << true << 99 << 99 << false;
    QTest::newRow("disabled bar") << "HScroll1" << centre << false << 99 << 99 << false;
    QTest::newRow("disabled bar, vertical") << "VScroll1" << centre << false << 99 << 99 << false;
    // While a button is held, Qt sends the moves to the widget where it was pressed, so this row
    // shows that a drag begun on the border leaves the mode alone too.
    QTest::newRow("view, button held")
        << "Picture2" << QPoint(500, 400) << false << 99 << 99 << true;
}

void TestForm2::pointer()
{
    QFETCH(QString, target);
    QFETCH(QPoint, offset);
    QFETCH(bool, sheet);
    QFETCH(int, start);
    QFETCH(int, expected);
    QFETCH(bool, held);
    PreviewFixture fixture(PreviewFixture::handCursor());
    Form2 &form =
        fixture.showPicture(sheet ? PreviewFixture::pattern() : PreviewFixture::pattern(200, 150));
    QWindow *window = form.windowHandle();
    QVERIFY(window);
    auto *widget = target == QLatin1String("Form2") ? &form : form.findChild<QWidget *>(target);
    QVERIFY(widget);
    const QPoint local = offset == QPoint(-1, -1) ? widget->rect().center() : offset;
    const QPoint point = widget->mapTo(&form, local);
    // This guards the row itself: the widget on top at the point has to be the one meant.
    // childAt() gives null on the window's bare background, and over the view it finds
    // Picture2Inside, which covers all of Picture2 but its border.
    QCOMPARE(form.childAt(point) ? form.childAt(point) : &form,
             target == QLatin1String("Picture2") ? form.findChild<QWidget *>("Picture2Inside")
                                                 : widget);
    // Start from a point with no say (the view's border), then move onto the target.
    QTest::mouseMove(window, QPoint(8, 8));
    if (held)
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(8, 8));
    // Set after the mouse has been placed and any button pressed, so that the two moves below are
    // all that can change the mode.
    form.pointerMode().set(start);
    QTest::mouseMove(window, point);
    QCOMPARE(form.pointerMode().mode(), expected);
    // One more move within the same control. The mode has to hold while the mouse travels on, not
    // just as it enters.
    QTest::mouseMove(window, point + QPoint(1, 1));
    QCOMPARE(form.pointerMode().mode(), expected);
    if (held)
        QTest::mouseRelease(window, Qt::LeftButton, {}, point + QPoint(1, 1));
}

// Saving as a user who may not write the target's folder (the save runs in a child as another
// user than the test's, so that the folder stops it as it would never stop root): an existing file
// that the user may write is written over in place after Yes; where neither a new file nor the old
// one may be written, the report for step 130 says so and the old file is left as it was.
void TestForm2::saveInAFolderTheUserCannotWrite_data()
{
    // The modes are octal: 0644 lets the file's owner write, 0444 lets nobody. An answer stands in
    // every row, but the row without a file asks no question and does not use it.
    QTest::addColumn<int>("existingMode"); // 0: no file at the path
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("overwritten");
    const QString question = QStringLiteral("Are you sure you wish to overwrite %1 ?");
    const QString done = QStringLiteral("Done.");
    const QString refused = report(QStringLiteral("Permission denied"), "PushButton6_Click", 130);
    QTest::newRow("writable file, Yes") << 0644 << 6 << QStringList{question, done} << true;
    QTest::newRow("writable file, No") << 0644 << 7 << QStringList{question, done} << false;
    // The %1 is passed through report() unfilled, because the target's path is known only once the
    // test has made its folder.
    const QString notWritable =
        report(QStringLiteral("Existing file %1 is not writable"), "PushButton6_Click", 130);
    QTest::newRow("read-only file, Yes")
        << 0444 << 6 << QStringList{question, notWritable, done} << false;
    QTest::newRow("no file") << 0 << 6 << QStringList{refused, done} << false;
}

void TestForm2::saveInAFolderTheUserCannotWrite()
{
    QFETCH(int, existingMode);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, overwritten);
    AS_ROOT_CASE();
    // A folder apart from the fixture's own, because another user has to reach into it.
    // QTemporaryDir makes its folder for the owner alone, so this one and the folder below it are
    // opened for reading first.
    QTemporaryDir place;
    QVERIFY(OtherUser::openForReading(place.path()));
    const QString folder = place.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(OtherUser::openForReading(folder));
    PreviewFixture fixture;
    const QString document = place.filePath(QStringLiteral("wrenly12345678.doc"));
    {
        // The block ends before the file changes hands, so it is closed and its bytes are written
        // by the time the child reads it.
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(fixture.documentBytes), fixture.documentBytes.size());
    }
    QVERIFY(OtherUser::giveFile(document, 0644));
    const QString target = folder + QStringLiteral("/labels.doc");
    const QByteArray old("old label sheet, longer than nothing\r\n");
    if (existingMode) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
        // Closed for the same reason: text still in the buffer would otherwise be written only
        // after the file had been given away.
        file.close();
        QVERIFY(OtherUser::giveFile(target, unsigned(existingMode)));
    }

    // The program starts itself again. main() goes by the first argument and by the exact number
    // of them, and saveAsThisUser() reads the others by position, so document, target and answer
    // have to keep this order.
    const OtherUser::Outcome outcome = OtherUser::runThisProgram(
        {QStringLiteral("--save-as-user"), document, target, QString::number(answer)});
    // A child that did not finish shows its error output as the reason for the failure.
    QVERIFY2(outcome.finished, outcome.errors.constData());
    QStringList wanted;
    for (const QString &box : boxes)
        wanted << (box.contains(QLatin1String("%1")) ? box.arg(target) : box);
    // The child ends each text with a line of two dashes, so a text with line breaks of its own
    // still comes back as one piece. SkipEmptyParts drops the empty remainder after the last
    // separator.
    QCOMPARE(QString::fromUtf8(outcome.output).split(QStringLiteral("\n--\n"), Qt::SkipEmptyParts),
             wanted);
    if (existingMode)
        QCOMPARE(PreviewFixture::readFile(target), overwritten ? fixture.documentBytes : old);
    // Nothing beside the target, and no file where there was none.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             existingMode ? QStringList{QStringLiteral("labels.doc")} : QStringList());
    QCOMPARE(PreviewFixture::readFile(document), fixture.documentBytes);
}

namespace {

// The child of saveInAFolderTheUserCannotWrite: one press of "Save Results To Word File" as
// the user it runs as, the save dialog answered with the target and the question with the
// answer; prints every box, each followed by a line "--".
int saveAsThisUser(int argc, char **argv)
{
    // The child makes its own application object, because main() branches off before it makes one
    // and a process can have only one at a time.
    QApplication application(argc, argv);
    ScriptedPrompter prompter;
    prompter.setApplicationTitle(QStringLiteral("Corvenna"));
    ProgramContext context;
    // No cursor file is found here, and a missing one raises no box, so the output holds the boxes
    // of the save and nothing from loading.
    context.programFolder = QStringLiteral("/nonexistent");
    context.prompter = &prompter;
    context.random = [] { return 0.5; };
    context.endProgram = [] {};
    Form2 form(context, nullptr);
    // A save needs only the document's path, so the form gets no picture and is not shown. The
    // arguments arrive in the system's encoding, while the texts are printed as UTF-8, which is
    // how the test decodes them.
    form.mWordFile = QString::fromLocal8Bit(argv[2]);
    prompter.saveAnswers = {QString::fromLocal8Bit(argv[3])};
    prompter.answers = {QByteArray(argv[4]).toInt()};
    form.PushButton6_Click();
    for (const QString &text : prompter.texts())
        std::printf("%s\n--\n", text.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Tested before qExec() sees the arguments, which would refuse the unknown option. The five
    // include the program's own name. With another count the arguments go to Qt Test as usual.
    if (argc == 5 && qstrcmp(argv[1], "--save-as-user") == 0)
        return saveAsThisUser(argc, argv);
    QApplication application(argc, argv);
    TestForm2 test;
    // Written out in place of QTEST_MAIN, which has no room for the child's branch. The macro
    // records where this source lies, so that test data can be found from it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestForm2.moc"
