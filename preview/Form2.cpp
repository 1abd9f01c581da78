#include "preview/Form2.h"

#include "core/Appearance.h"
#include "core/FileRoutines.h"
#include "core/Guard.h"
#include "core/Numbers.h"
#include "core/PointerMode.h"
#include "core/ProgramContext.h"
#include "core/WindowGeometry.h"
#include "platform/Failure.h"
#include "platform/PictureResolution.h"
#include "platform/PrintQueue.h"
#include "platform/Prompter.h"
#include "preview/FocusMark.h"
#include "preview/PictureBox.h"
#include "preview/SheetPrinter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

const QString Window = QString::fromLatin1(PreviewViewport::WindowName);

// Short names for the conversions that both windows share.
int pixels(double twips)
{
    return Numbers::pixelsFromTwips(twips);
}

QRect twipsRect(int left, int top, int width, int height)
{
    return WindowGeometry::fromTwips(left, top, width, height);
}

QFont arialBold(qreal points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// Writes the target through a temporary file beside it and a rename, so that a copy that
// fails half-way leaves no half-written document at the user's path. Where the folder refuses
// a new file but the existing target may be written (the delete before the copy could not
// remove it), the copy writes over it in place.
void copyFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(in.errorString());
    QSaveFile out(target);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        throw Failure(out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const qint64 read = in.read(buffer, sizeof buffer);
        if (read < 0)
            throw Failure(in.errorString());
        if (read == 0)
            break;
        if (out.write(buffer, read) != read)
            throw Failure(out.errorString());
    }
    if (!out.commit())
        throw Failure(out.errorString());
}

} // namespace

Form2::Form2(ProgramContext &context, QWidget *mainWindow)
    : QWidget(nullptr), mContext(context), mMainWindow(mainWindow),
      mViewport(*context.prompter, *this)
{
    buildControls();
    Form_Load();
}

Form2::~Form2() = default;

void Form2::buildControls()
{
    setObjectName(Window);
    // Fixed single border with close and minimize buttons, no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(arialBold(9));

    // The view: a white box with a one-pixel border, clipping the holder to its inside.
    mPicture2 = new QFrame(this);
    mPicture2->setObjectName(QStringLiteral("Picture2"));
    mPicture2->setFrameStyle(QFrame::Box | QFrame::Plain);
    mPicture2->setLineWidth(1);
    Appearance::setBackground(mPicture2, Qt::white);
    mPicture2->setCursor(Qt::SizeAllCursor);
    // Printing has no control of its own: the tooltip over the sheet tells of its key.
    mPicture2->setToolTip(QStringLiteral("Ctrl+P prints the sheet at its true size."));
    // The keys move the sheet while the view has the focus; a click on the sheet gives it.
    mPicture2->setFocusPolicy(Qt::StrongFocus);
    mPicture2->setAccessibleName(QStringLiteral("Label sheet view"));
    mPicture2->installEventFilter(this);
    mPicture2Inside = new QWidget(mPicture2);
    mPicture2Inside->setObjectName(QStringLiteral("Picture2Inside"));

    mPicture1 = new PictureBox(mPicture2Inside);
    mPicture1->setObjectName(QStringLiteral("Picture1"));
    mPicture1->setGeometry(twipsRect(0, 0, 2340, 3435));
    mPicture1->setAccessibleName(QStringLiteral("Label sheet preview"));

    mVScroll1 = new QScrollBar(Qt::Vertical, this);
    mVScroll1->setObjectName(QStringLiteral("VScroll1"));
    mHScroll1 = new QScrollBar(Qt::Horizontal, this);
    mHScroll1->setObjectName(QStringLiteral("HScroll1"));
    // Named for what they do to the sheet, as a screen reader says them.
    mVScroll1->setAccessibleName(QStringLiteral("Move sheet up or down"));
    mHScroll1->setAccessibleName(QStringLiteral("Move sheet left or right"));
    for (QScrollBar *bar : {mHScroll1, mVScroll1}) {
        bar->setRange(0, 32767);
        // One unit for an arrow and for a click in the track; the picture follows the thumb
        // when it is let go, not while it is dragged.
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setTracking(false);
        bar->setEnabled(false);
        bar->setFocusPolicy(Qt::StrongFocus);
        // The wheel and the keys over a bar move the sheet as over the view.
        bar->installEventFilter(this);
        new FocusMark(bar, bar->palette().color(QPalette::Window));
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { scrollBarChanged(bar, value); });
    }

    mFrame1 = new QGroupBox(QStringLiteral("Zoom:"), this);
    mFrame1->setObjectName(QStringLiteral("Frame1"));

    const auto makeButton = [this](QWidget *parent, const char *name, const char *caption) {
        auto *button = new QPushButton(QString::fromLatin1(caption), parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(arialBold(11.25));
        return button;
    };
    mPushButton1 = makeButton(mFrame1, "PushButton1", "Zoom In");
    mPushButton2 = makeButton(mFrame1, "PushButton2", "Zoom Out");
    mPushButton8 = makeButton(this, "PushButton8", "< Back");
    mPushButton6 = makeButton(this, "PushButton6", "Save Results To Word File");
    connect(mPushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(mPushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(mPushButton6, &QPushButton::clicked, this, &Form2::PushButton6_Click);
    connect(mPushButton8, &QPushButton::clicked, this, &Form2::PushButton8_Click);

    // Never shown: it lies right of the client area and is hidden as well.
    mZoom_Ori = new PictureBox(this);
    mZoom_Ori->setObjectName(QStringLiteral("Zoom_Ori"));
    mZoom_Ori->setGeometry(twipsRect(10320, 480, 735, 375));
    mZoom_Ori->hide();

    // Anywhere in the window, whichever control has the focus.
    auto *print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    print->setObjectName(QStringLiteral("PrintShortcut"));
    print->setContext(Qt::WindowShortcut);
    connect(print, &QShortcut::activated, this, &Form2::PrintSheet);

    setTabOrder(mHScroll1, mVScroll1);
    setTabOrder(mVScroll1, mPicture2);
    setTabOrder(mPicture2, mPushButton1);
    setTabOrder(mPushButton1, mPushButton2);
    setTabOrder(mPushButton2, mPushButton6);
    setTabOrder(mPushButton6, mPushButton8);

    connect(mPicture1, &PictureBox::mousePressed, this,
            [this](std::int16_t button, std::int16_t shift, float x, float y) {
                mViewport.picture1_MouseDown(button, shift, x, y);
                showViewport();
            });
    connect(mPicture1, &PictureBox::mouseMoved, this,
            [this](std::int16_t button, std::int16_t shift, float x, float y) {
                mViewport.picture1_MouseMove(button, shift, x, y);
                showViewport();
            });
    connect(mPicture1, &PictureBox::mouseReleased, this,
            [this](std::int16_t button, std::int16_t shift, float x, float y) {
                mViewport.Picture1_MouseUp(button, shift, x, y);
                showViewport();
            });

    // The pointer: the hand over the four buttons, the default over the background and the
    // frame. The view, the holder and the scroll bars have no say.
    mPointerMode = new PointerMode(this);
    for (QPushButton *button : {mPushButton1, mPushButton2, mPushButton6, mPushButton8})
        mPointerMode->watchButton(button);
    mPointerMode->watchBackground(this);
    mPointerMode->watchBackground(mFrame1);

    // The design look: white window and frame, until the load paints them button-face.
    Appearance::paintWhite(this);
    // Over the view's white, where the sheet does not cover it.
    new FocusMark(mPicture2, Qt::white);
    placeControls();
}

void Form2::placeControls()
{
    // In twips, as designed; what the screen lacks comes off the view's width and height, and
    // off the buttons' widths half each.
    const int dw = mShrink.width() * PreviewViewport::TwipsPerPixel;
    const int dh = mShrink.height() * PreviewViewport::TwipsPerPixel;
    const int half = mShrink.width() / 2 * PreviewViewport::TwipsPerPixel;
    setFixedSize(twipsRect(0, 0, 9840 - dw, 9390 - dh).size());
    mPicture2->setGeometry(twipsRect(120, 120, 9330 - dw, 7425 - dh));
    mPicture2Inside->setGeometry(mPicture2->contentsRect());
    mVScroll1->setGeometry(twipsRect(9450 - dw, 120, 255, 7425 - dh));
    mHScroll1->setGeometry(twipsRect(120, 7545 - dh, 9330 - dw, 255));
    mFrame1->setGeometry(twipsRect(120, 7860 - dh, 9600 - dw, 855));
    mPushButton1->setGeometry(twipsRect(240, 300, 4440 - half, 405));
    mPushButton2->setGeometry(twipsRect(4800 - half, 300, 4560 - (dw - half), 405));
    mPushButton8->setGeometry(twipsRect(120, 8850 - dh, 4680 - half, 405));
    mPushButton6->setGeometry(twipsRect(4920 - half, 8850 - dh, 4800 - (dw - half), 405));
    mViewport.setViewSize(PreviewViewport::ViewOuterWidth - dw,
                          PreviewViewport::ViewOuterHeight - dh);
}

void Form2::fitToScreen(bool place)
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize designed = twipsRect(0, 0, 9840, 9390).size();
    // The window manager's frame, once it is known.
    const QSize frame = frameGeometry().size() - size();
    // The view keeps at least half its size; on a screen smaller still, the window's top left
    // corner stays on it.
    const QSize view =
        twipsRect(0, 0, PreviewViewport::ViewOuterWidth, PreviewViewport::ViewOuterHeight).size();
    const QSize shrink(
        std::clamp(designed.width() + frame.width() - available.width(), 0, view.width() / 2),
        std::clamp(designed.height() + frame.height() - available.height(), 0, view.height() / 2));
    const bool changed = shrink != mShrink;
    if (changed) {
        mShrink = shrink;
        placeControls();
        // A window already set up takes the new view's scroll bars at once.
        if (!mViewport.firstActivate()) {
            mViewport.SetupScrollbars();
            showViewport();
        }
    }
    if (changed || place) {
        const QRect outer = frameGeometry();
        QPoint topLeft = outer.topLeft();
        topLeft.setX(std::max(available.left(),
                              std::min(topLeft.x(), available.right() + 1 - outer.width())));
        topLeft.setY(std::max(available.top(),
                              std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
        if (topLeft != outer.topLeft())
            move(pos() + (topLeft - outer.topLeft()));
    }
}

void Form2::Form_Load()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("Form_Load"));
    guard.step(100, [&] { mViewport.arm(); });
    guard.step(102, [&] { Appearance::PaintButtonFace(this); });
    guard.step(104, [&] { setWindowTitle(QString::fromLatin1(Appearance::ProductName)); });
    guard.step(104, [&] { setWindowIcon(Appearance::applicationIcon()); });
    const QString cursorPath = PointerMode::handCursorPath(mContext.programFolder);
    if (!guard.test(108, [&] { return FileRoutines::FileExists(cursorPath); }))
        return;
    guard.step(110, [&] { mPointerMode->loadCustomImage(cursorPath); });
}

void Form2::setPicture(const QImage &picture)
{
    mPicture1->setPicture(picture);
    if (picture.isNull()) {
        mViewport.handOverNoPicture();
        // What prints is what is shown: nothing.
        mPrintedSheet.clear();
        // An empty holder tells of no run's labels.
        mPicture1->setAccessibleDescription(QString());
    } else {
        // A picture made for a denser screen has more pixels, not more size.
        const QSize logical = PictureBox::logicalSize(picture);
        mViewport.handOverPicture(logical.width() * PreviewViewport::TwipsPerPixel,
                                  logical.height() * PreviewViewport::TwipsPerPixel);
    }
    showViewport();
}

void Form2::loadPicture(const QString &path)
{
    QImageReader reader(path);
    QImage picture;
    const bool read = reader.read(&picture);
    if (read)
        picture.setDevicePixelRatio(
            PictureResolution::ratioFromDotsPerMetre(picture.dotsPerMeterX()));
    // The holder takes this load's outcome: a window shown again after a failed snapshot must
    // not show the sheet of an earlier run.
    setPicture(read ? picture : QImage());
    if (!read)
        throw Failure(reader.errorString());
}

void Form2::describeSheet(const QStringList &labelLines)
{
    mPicture1->setAccessibleDescription(QStringLiteral("Every label reads:\n") +
                                        labelLines.join(QLatin1Char('\n')));
}

void Form2::showPreview()
{
    show();
    raise();
    activateWindow();
}

bool Form2::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void Form2::showEvent(QShowEvent *event)
{
    // A spontaneous show is the window coming back from minimized, not a new showing.
    if (!event->spontaneous()) {
        fitToScreen(false);
        if (!mCentred) {
            mCentred = true;
            WindowGeometry::centreOnScreen(*this);
            fitToScreen(true);
        }
        mViewport.arm();
        // Should the platform not activate the window, the setup still runs once; the
        // activation that does arrive then finds it done.
        QMetaObject::invokeMethod(this, &Form2::Form_Activate, Qt::QueuedConnection);
    }
    QWidget::showEvent(event);
}

void Form2::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The window manager's frame becomes known, or the window reaches another screen.
    if (isVisible())
        fitToScreen(false);
}

void Form2::keyPressEvent(QKeyEvent *event)
{
    // Keys the view and the buttons leave (a button takes Space, Enter and Left/Right itself).
    if (key(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel &&
        (watched == mPicture2 || watched == mVScroll1 || watched == mHScroll1)) {
        // Over the horizontal bar the wheel turns the sheet sideways, as a bar does.
        if (wheel(static_cast<QWheelEvent *>(event), watched == mHScroll1)) {
            event->accept();
            return true;
        }
        return false;
    }
    // The scroll bars' own keys would move the sheet by a unit; these move it as the view does.
    if (event->type() == QEvent::KeyPress && (watched == mVScroll1 || watched == mHScroll1))
        return key(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool Form2::wheel(QWheelEvent *event, bool sideways)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // A notch is one press of a zoom button: up zooms in. Finer wheels add up to notches.
        const int turn = angle.y() != 0 ? angle.y() : angle.x();
        if (turn == 0)
            return true;
        if ((turn > 0) != (mZoomAngle > 0))
            mZoomAngle = 0;
        mZoomAngle += turn;
        for (; mZoomAngle >= 120; mZoomAngle -= 120)
            PushButton1_Click();
        for (; mZoomAngle <= -120; mZoomAngle += 120)
            PushButton2_Click();
        return true;
    }
    // A touchpad gives pixels; a wheel notches of the desktop's lines. A positive delta is a
    // turn up or left, which brings the top or the left of the sheet into view.
    QPointF delta;
    if (!event->pixelDelta().isNull())
        delta = QPointF(event->pixelDelta()) * PreviewViewport::TwipsPerPixel;
    else
        delta = QPointF(angle) / 120.0 * QApplication::wheelScrollLines() * LineTwips;
    float dx = -static_cast<float>(delta.x());
    float dy = -static_cast<float>(delta.y());
    if ((sideways || (event->modifiers() & Qt::ShiftModifier)) && dx == 0)
        std::swap(dx, dy);
    scrollSheet(dx, dy);
    return true;
}

bool Form2::key(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int pressed = event->key();
    if (modifiers & Qt::ControlModifier) {
        // Ctrl+plus (Shift may be needed for it), Ctrl+= and Ctrl+minus, also on the keypad.
        if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (pressed == Qt::Key_Plus || pressed == Qt::Key_Equal) {
            PushButton1_Click();
            return true;
        }
        if (pressed == Qt::Key_Minus) {
            PushButton2_Click();
            return true;
        }
        return false;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    const float line = LineTwips;
    // A view less a line, so that a line of what was seen stays in sight.
    const float page = static_cast<float>(mViewport.viewInnerHeight()) - line;
    // Far enough for any sheet: the move stops where the scroll bar ends.
    const float whole = static_cast<float>(mViewport.holder().height);
    switch (pressed) {
    case Qt::Key_Up:
        scrollSheet(0, -line);
        return true;
    case Qt::Key_Down:
        scrollSheet(0, line);
        return true;
    case Qt::Key_Left:
        scrollSheet(-line, 0);
        return true;
    case Qt::Key_Right:
        scrollSheet(line, 0);
        return true;
    case Qt::Key_PageUp:
        scrollSheet(0, -page);
        return true;
    case Qt::Key_PageDown:
        scrollSheet(0, page);
        return true;
    case Qt::Key_Home:
        scrollSheet(0, -whole);
        return true;
    case Qt::Key_End:
        scrollSheet(0, whole);
        return true;
    default:
        return false;
    }
}

void Form2::scrollSheet(float dx, float dy)
{
    mViewport.ScrollSheet(dx, dy);
    showViewport();
}

void Form2::closeEvent(QCloseEvent *event)
{
    Form_QueryUnload();
    event->accept();
    // The window's unload: the program ends at once.
    if (mContext.endProgram)
        mContext.endProgram();
}

void Form2::Form_Activate()
{
    // An error box during the setup hands the activation back when it closes; that is the
    // same activation, not a new one.
    if (mActivating)
        return;
    mActivating = true;
    mViewport.Form_Activate();
    mActivating = false;
    showViewport();
}

void Form2::RedrawImage()
{
    mViewport.RedrawImage();
    showViewport();
}

void Form2::SetHScrollbarByPercent(QScrollBar *HScrollbar, std::int16_t &percent)
{
    setByPercent(HScrollbar, percent);
}

void Form2::SetVScrollbarByPercent(QScrollBar *VScrollbar, std::int16_t &percent)
{
    setByPercent(VScrollbar, percent);
}

void Form2::setByPercent(QScrollBar *bar, std::int16_t &percent)
{
    if (bar != mHScroll1 && bar != mVScroll1)
        throw Failure(QStringLiteral("Invalid procedure call or argument"));
    try {
        if (bar == mHScroll1)
            mViewport.SetHScrollbarByPercent(mViewport.horizontalBar(), percent);
        else
            mViewport.SetVScrollbarByPercent(mViewport.verticalBar(), percent);
    } catch (...) {
        showViewport();
        throw;
    }
    showViewport();
}

void Form2::PushButton1_Click()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("PushButton1_Click"));
    guard.step(100, [&] {
        std::int32_t direction = 0;
        mViewport.StepZoom(direction);
    });
    showViewport();
}

void Form2::PushButton2_Click()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("PushButton2_Click"));
    guard.step(100, [&] {
        std::int32_t direction = 1;
        mViewport.StepZoom(direction);
    });
    showViewport();
}

// Copies the filled document to a path the user picks. The dialog asks nothing itself and
// adds no extension: the name is used as typed, and the only overwrite question is ours.
void Form2::PushButton6_Click()
{
    Prompter &prompter = *mContext.prompter;
    Guard guard(prompter, Window, QStringLiteral("PushButton6_Click"));
    int answer = 0;
    QString dialogFileName;
    QString dialogTitle;
    QString dialogFilter;
    QString target;
    guard.step(106, [&] { dialogFileName = QString(); });
    guard.step(108, [&] { dialogTitle = QStringLiteral("Save File"); });
    guard.step(110, [&] { dialogFilter = QStringLiteral("Word Files (*.doc)|*.doc"); });
    guard.step(112, [&] {
        dialogFileName = prompter.saveFileName(dialogTitle, dialogFilter, dialogFileName);
    });
    guard.step(114, [&] { target = dialogFileName; });
    // An empty name is a cancelled dialog.
    if (!guard.test(116, [&] { return target.isEmpty(); })) {
        if (guard.test(118, [&] { return FileRoutines::FileExists(target); })) {
            guard.step(120, [&] {
                answer = prompter.messageBox(QStringLiteral("Are you sure you wish to overwrite ") +
                                                 target + QStringLiteral(" ?"),
                                             Prompter::StyleYesNo);
            });
            if (!guard.test(122, [&] { return answer != Prompter::AnswerYes; }))
                guard.step(124, [&] { FileRoutines::DeleteFileQuietly(target); });
        } else {
            guard.step(126, [&] { answer = Prompter::AnswerYes; });
        }
    }
    if (!guard.test(128, [&] { return answer != Prompter::AnswerYes; }))
        guard.step(130, [&] { copyFile(mWordFile, target); });
    guard.step(132, [&] { prompter.messageBox(QStringLiteral("Done."), Prompter::StyleOk); });
}

void Form2::PushButton8_Click()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("PushButton8_Click"));
    guard.step(102, [&] { FileRoutines::DeleteFileQuietly(mWordFile); });
    guard.step(104, [&] {
        if (mMainWindow)
            mMainWindow->show();
    });
    // The window stays loaded with all its state; the next showing sets it up afresh.
    guard.step(106, [&] { hide(); });
}

void Form2::Form_QueryUnload()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("Form_QueryUnload"));
    guard.step(100, [&] { FileRoutines::DeleteFileQuietly(mWordFile); });
    guard.step(102, [&] { QCoreApplication::processEvents(); });
    guard.step(104, [&] { QCoreApplication::processEvents(); });
}

void Form2::PrintSheet()
{
    Guard guard(*mContext.prompter, Window, QStringLiteral("PrintSheet"));
    const PrintQueue queue;
    QString printer;
    std::optional<SheetPrinter::Choice> choice;
    guard.step(100, [&] {
        if (mPrintedSheet.isEmpty())
            throw Failure(QStringLiteral("There is no sheet to print: its picture was not made."));
        printer = queue.defaultPrinter();
    });
    // No printer (or no server to ask): nothing to choose from.
    if (guard.test(102, [&] { return printer.isEmpty(); }))
        return;
    guard.step(104, [&] { choice = SheetPrinter::choose(this, printer); });
    if (guard.test(106, [&] { return !choice; }))
        return;
    guard.step(108, [&] {
        const QString title = mWordFile.isEmpty() ? QString::fromLatin1(Appearance::ProductName)
                                                  : QFileInfo(mWordFile).fileName();
        SheetPrinter::send(*choice, mPrintedSheet, title, queue);
    });
}

int Form2::scalingCount() const
{
    return mPicture1->scalings();
}

void Form2::keepHolderDrawing()
{
    // Nothing to switch on: Picture1's drawing is an image of its own, kept until the next
    // draw or picture replaces it, and every repaint copies it as it is.
}

void Form2::whitenHolder()
{
    Appearance::setBackground(mPicture1, Qt::white);
}

void Form2::hideCopy()
{
    mZoom_Ori->hide();
}

void Form2::copyHolderPicture()
{
    mZoom_Ori->setPicture(mPicture1->picture());
}

void Form2::removeHolderPicture()
{
    mPicture1->removePicture();
}

void Form2::drawScaled(std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t zoomWidth,
                       std::int32_t zoomHeight)
{
    // A copy without a picture draws nothing: the holder stays white.
    const QImage &source = mZoom_Ori->picture();
    if (source.isNull())
        return;
    mPicture1->drawScaled(source, QRect(0, 0, pixels(baseWidth), pixels(baseHeight)),
                          QSize(pixels(zoomWidth), pixels(zoomHeight)));
}

void Form2::resetPointer()
{
    mPointerMode->set(PointerMode::Default);
}

void Form2::showViewport()
{
    const PreviewViewport::Box &holder = mViewport.holder();
    mPicture1->setGeometry(pixels(holder.left), pixels(holder.top), pixels(holder.width),
                           pixels(holder.height));
    const PreviewViewport::Box &copy = mViewport.fullSizeCopy();
    mZoom_Ori->setGeometry(pixels(copy.left), pixels(copy.top), pixels(copy.width),
                           pixels(copy.height));
    const auto apply = [](QScrollBar *bar, const PreviewViewport::ScrollBar &state) {
        const QSignalBlocker blocker(bar);
        bar->setMaximum(state.maximum);
        bar->setValue(state.value);
        bar->setEnabled(state.enabled);
    };
    apply(mHScroll1, mViewport.horizontalBar());
    apply(mVScroll1, mViewport.verticalBar());
}

void Form2::scrollBarChanged(QScrollBar *bar, int value)
{
    try {
        mViewport.setValue(bar == mHScroll1 ? mViewport.horizontalBar() : mViewport.verticalBar(),
                           static_cast<std::int16_t>(value));
    } catch (...) {
        // A change handler carries no report of its own.
    }
    showViewport();
}
