// What people do first in a picture viewer, on a real X display (Xvfb, run by on_own_display.sh):
// the mouse wheel and the keys in the preview, sent as real X events with xdotool; the focus
// mark; every text readable under light and dark styles, measured from the screen's pixels;
// and both windows on a small or scaled screen.
#include "core/Numbers.h"
#include "core/ProgramContext.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/preview/PreviewFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// Generous for a loaded two-core machine.
constexpr int EventWait = 20000;
// A line of scrolling: 20 pixels, as Qt's scroll areas take it.
constexpr double LineTwips = 20 * PreviewViewport::TwipsPerPixel;

// Runs xdotool with the arguments; false (with its output) when it fails.
bool xdotool(const QStringList &arguments, QString *error = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xdotool"), arguments);
    const bool finished = process.waitForFinished(60000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (error)
        *error =
            QStringLiteral("xdotool %1: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return false;
}

QString windowId(const QWidget &window)
{
    return QString::number(window.winId());
}

// A point of a widget in the window's device pixels, as xdotool takes it.
QStringList pointIn(const QWidget &widget, QPoint logical)
{
    const QPoint inWindow = widget.mapTo(widget.window(), logical);
    const qreal ratio = widget.devicePixelRatioF();
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(*widget.window()),
            QString::number(qRound(inWindow.x() * ratio)),
            QString::number(qRound(inWindow.y() * ratio))};
}

// WCAG's relative luminance and contrast ratio.
double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels of a widget's rectangle as the X server shows them.
QImage screenPixels(const QWidget &widget, QRect rect)
{
    const QPoint inWindow = widget.mapTo(widget.window(), rect.topLeft());
    QImage image = widget.screen()
                       ->grabWindow(widget.window()->winId(), inWindow.x(), inWindow.y(),
                                    rect.width(), rect.height())
                       .toImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The contrast of a text with its background: the background is the commonest colour of the
// text's rectangle, the text the colour that stands out most from it (the core of a bold
// stroke is drawn in the text's own colour).
struct TextContrast
{
    double ratio = 0;
    QRgb background = 0;
    QRgb text = 0;
};

TextContrast measure(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    TextContrast result;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            result.background = it.key();
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(it.key(), result.background);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.text = it.key();
        }
    }
    return result;
}

// Where a widget draws its text, in its own coordinates.
QRect textRect(const QWidget &widget, const QString &text, Qt::Alignment alignment)
{
    const QFontMetrics metrics(widget.font());
    const QRect inside = widget.contentsRect();
    const int width = std::min(metrics.horizontalAdvance(text), inside.width());
    const int height = std::min(metrics.height(), inside.height());
    const int top = inside.top() + (inside.height() - height) / 2;
    if (alignment & Qt::AlignHCenter)
        return QRect(inside.left() + (inside.width() - width) / 2, top, width, height);
    return QRect(inside.left(), top, width, height);
}

QRect groupBoxTitleRect(const QGroupBox &box)
{
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.text = box.title();
    option.textAlignment = box.alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    return box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                       &box);
}

// Every text of a window, named, with the rectangle it is drawn in.
struct ShownText
{
    QString name;
    const QWidget *widget;
    QRect rect;
};

QList<ShownText> textsOf(const QWidget &window)
{
    QList<ShownText> texts;
    for (const QWidget *child : window.findChildren<QWidget *>()) {
        if (!child->isVisible())
            continue;
        if (auto *button = qobject_cast<const QPushButton *>(child))
            texts.append(
                {button->text(), button, textRect(*button, button->text(), Qt::AlignHCenter)});
        else if (auto *label = qobject_cast<const QLabel *>(child))
            texts.append({label->text().trimmed(), label,
                          textRect(*label, label->text(), label->alignment())});
        else if (auto *edit = qobject_cast<const QLineEdit *>(child)) {
            QRect rect = textRect(*edit, edit->text(), Qt::AlignLeft);
            // The text starts a few pixels inside the field's frame.
            rect.translate(4, 0);
            texts.append({edit->objectName() + QStringLiteral(" ") + edit->text(), edit, rect});
        } else if (auto *box = qobject_cast<const QGroupBox *>(child))
            texts.append({box->title(), box, groupBoxTitleRect(*box)});
    }
    return texts;
}

} // namespace

class TestPreviewHabits : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void wheelScrollsTheSheet_data();
    void wheelScrollsTheSheet();
    void ctrlWheelZoomsAsTheButtons();
    void touchpadPixelStepsScrollSmoothly();
    void keysMoveTheSheet_data();
    void keysMoveTheSheet();
    void keysZoomAsTheButtons_data();
    void keysZoomAsTheButtons();
    void windowShortcutStillReachesTheWindow();
    void focusedControlShowsItsFocus();
    void everyTextStandsOut();
    void windowsFitTheScreen();

private:
    // The preview on screen with a label sheet, the keyboard given to it by the X server.
    Form2 &showSheet(const QImage &picture = PreviewFixture::sheet());
    QScrollBar *bar(const char *name) { return mFixture->child<QScrollBar>(name); }
    QWidget *view() { return mFixture->child<QWidget>("Picture2"); }
    // The view's sizes in twips, as it is on screen (smaller on a small screen).
    double viewOuterWidth() { return view()->width() * PreviewViewport::TwipsPerPixel; }
    double viewOuterHeight() { return view()->height() * PreviewViewport::TwipsPerPixel; }
    double viewInnerHeight() { return viewOuterHeight() - PreviewViewport::ViewBorder; }
    // The wheel over the sheet: BUTTON 4 up, 5 down, 6 left, 7 right, with keys held.
    bool wheel(int button, int notches, const QStringList &held = {});
    bool keys(const QStringList &keys);
    // The holder and the bars agree, as the change handlers leave them.
    void checkBarsFollow();

    std::unique_ptr<PreviewFixture> mFixture;
    QString mError;
};

void TestPreviewHabits::init()
{
    mFixture = std::make_unique<PreviewFixture>();
    mError.clear();
}

void TestPreviewHabits::cleanup()
{
    mFixture.reset();
}

Form2 &TestPreviewHabits::showSheet(const QImage &picture)
{
    Form2 &form = mFixture->showPicture(picture);
    if (!QTest::qWaitForWindowExposed(&form, EventWait))
        qWarning("the preview was not exposed");
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId(form)},
                 &mError))
        qWarning("%s", qPrintable(mError));
    if (!QTest::qWaitFor([&] { return form.isActiveWindow(); }, EventWait))
        qWarning("the preview did not become the active window");
    return form;
}

bool TestPreviewHabits::wheel(int button, int notches, const QStringList &held)
{
    QStringList arguments = pointIn(*view(), view()->rect().center());
    for (const QString &key : held)
        arguments << QStringLiteral("keydown") << key;
    arguments << QStringLiteral("click") << QStringLiteral("--repeat") << QString::number(notches)
              << QStringLiteral("--delay") << QStringLiteral("80") << QString::number(button);
    for (const QString &key : held)
        arguments << QStringLiteral("keyup") << key;
    return xdotool(arguments, &mError);
}

bool TestPreviewHabits::keys(const QStringList &keys)
{
    QStringList arguments = {QStringLiteral("key"), QStringLiteral("--delay"),
                             QStringLiteral("80")};
    arguments << keys;
    return xdotool(arguments, &mError);
}

void TestPreviewHabits::checkBarsFollow()
{
    const PreviewViewport &viewport = mFixture->form->viewport();
    QCOMPARE(bar("HScroll1")->value(), int(viewport.horizontalBar().value));
    QCOMPARE(bar("VScroll1")->value(), int(viewport.verticalBar().value));
    const QWidget *holder = mFixture->child<QWidget>("Picture1");
    QCOMPARE(holder->pos(), QPoint(Numbers::pixelsFromTwips(viewport.holder().left),
                                   Numbers::pixelsFromTwips(viewport.holder().top)));
}

void TestPreviewHabits::wheelScrollsTheSheet_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("direction"); // +1: the sheet moves up or left
    QTest::newRow("down") << 5 << QStringList() << false << 1;
    QTest::newRow("shift: right") << 5 << QStringList{QStringLiteral("shift")} << true << 1;
    QTest::newRow("right (button 7)") << 7 << QStringList() << true << 1;
    QTest::newRow("left (button 6), back from the far end") << 6 << QStringList() << true << -1;
    QTest::newRow("up, back from the far end") << 4 << QStringList() << false << -1;
}

// A notch moves the sheet by the desktop's lines a notch; the scroll bar's value then follows
// through the per-cent rule, as after a drag's release: the holder sits at -(step x value).
void TestPreviewHabits::wheelScrollsTheSheet()
{
    QFETCH(int, button);
    QFETCH(QStringList, held);
    QFETCH(bool, horizontal);
    QFETCH(int, direction);
    Form2 &form = showSheet();
    // At 1.25 the sheet overhangs the view both ways.
    form.PushButton1_Click();
    PreviewViewport &viewport = form.viewport();
    QCOMPARE(viewport.zoom(), 1.25f);
    PreviewViewport::ScrollBar &scroll =
        horizontal ? viewport.horizontalBar() : viewport.verticalBar();
    QVERIFY(scroll.enabled);
    if (direction < 0) {
        std::int16_t percent = 100;
        if (horizontal)
            form.SetHScrollbarByPercent(bar("HScroll1"), percent);
        else
            form.SetVScrollbarByPercent(bar("VScroll1"), percent);
    }
    const auto position = [&] {
        return horizontal ? viewport.holder().left : viewport.holder().top;
    };
    const auto otherPosition = [&] {
        return horizontal ? viewport.holder().top : viewport.holder().left;
    };
    const float start = position();
    const float other = otherPosition();
    const std::int16_t step = horizontal ? viewport.hScrollStep() : viewport.vScrollStep();
    const double overhang = horizontal ? viewport.holder().width - viewOuterWidth()
                                       : viewport.holder().height - viewOuterHeight();
    // The sheet overhangs the view by less than two notches sideways.
    const int notches = horizontal ? 1 : 2;
    const double notch = QApplication::wheelScrollLines() * LineTwips;

    QVERIFY2(wheel(button, notches, held), qPrintable(mError));
    const double expected = start - direction * notches * notch;
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(position() - start) >= notch, EventWait);
    // Both notches have arrived once the sheet has moved by about two.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(position() - expected) <= notches * (overhang / 200 + step),
                             EventWait);
    QCOMPARE(otherPosition(), other);
    QCOMPARE(position(), -float(step * scroll.value));
    checkBarsFollow();
    QCOMPARE(viewport.zoom(), 1.25f);
}

// Ctrl+wheel is a press of "Zoom In" or "Zoom Out" a notch: the same zoom, holder and scroll
// bars, the same limits.
void TestPreviewHabits::ctrlWheelZoomsAsTheButtons()
{
    Form2 &form = showSheet();
    PreviewViewport &viewport = form.viewport();
    struct State
    {
        float zoom;
        std::int32_t width, height;
        PreviewViewport::ScrollBar h, v;
        bool operator==(const State &o) const
        {
            return zoom == o.zoom && width == o.width && height == o.height &&
                   h.enabled == o.h.enabled && h.maximum == o.h.maximum && h.value == o.h.value &&
                   v.enabled == o.v.enabled && v.maximum == o.v.maximum && v.value == o.v.value;
        }
    };
    const auto state = [&] {
        return State{viewport.zoom(), viewport.holder().width, viewport.holder().height,
                     viewport.horizontalBar(), viewport.verticalBar()};
    };
    const QStringList ctrl{QStringLiteral("ctrl")};
    const int scaled = form.scalingCount();

    QVERIFY2(wheel(4, 1, ctrl), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 1.25f, EventWait);
    const State wheelIn = state();
    QCOMPARE(form.scalingCount(), scaled + 1);
    QVERIFY2(wheel(5, 1, ctrl), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 1.0f, EventWait);
    form.PushButton1_Click();
    QVERIFY(state() == wheelIn);
    checkBarsFollow();

    // From 1.25 the next step up reaches the size limit: the zoom goes back to 1.0 and the
    // picture stays as it was, as the button does.
    QVERIFY2(wheel(4, 1, ctrl), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 1.0f, EventWait);
    QCOMPARE(viewport.holder().width, wheelIn.width);

    // Four notches down reach 0.25; a fifth changes nothing.
    QVERIFY2(wheel(5, 5, ctrl), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 0.25f, EventWait);
    QTest::qWait(500);
    QCOMPARE(viewport.zoom(), 0.25f);
    QVERIFY(!viewport.horizontalBar().enabled && !viewport.verticalBar().enabled);
}

// A touchpad scrolls in pixels, not in notches: each small step moves the sheet by its pixels.
// (The X test device has no smooth-scrolling valuators, so these come as Qt's events.)
void TestPreviewHabits::touchpadPixelStepsScrollSmoothly()
{
    Form2 &form = showSheet();
    PreviewViewport &viewport = form.viewport();
    float top = viewport.holder().top;
    QCOMPARE(top, 0.0f);
    for (int i = 0; i < 12; ++i) {
        const QPointF at = view()->rect().center();
        QWheelEvent event(at, view()->mapToGlobal(at), QPoint(0, -4), QPoint(0, -12), Qt::NoButton,
                          Qt::NoModifier, i == 0 ? Qt::ScrollBegin : Qt::ScrollUpdate, false);
        QApplication::sendEvent(view(), &event);
        // Four pixels are 60 twips; the per-cent rule may settle the holder up to a step and a
        // half per cent of the overhang from there, but never back.
        const float now = viewport.holder().top;
        QVERIFY2(now < top,
                 qPrintable(QStringLiteral("step %1: %2 -> %3").arg(i).arg(top).arg(now)));
        QVERIFY(std::fabs(now - (top - 60)) <= 10 + 0.005 * 3915 + 10);
        top = now;
    }
    checkBarsFollow();
}

void TestPreviewHabits::keysMoveTheSheet_data()
{
    QTest::addColumn<QString>("focus"); // the control that has the keyboard
    QTest::addColumn<bool>("arrows");   // on a button the arrows move the focus instead
    QTest::newRow("first focus (a scroll bar)") << QString() << true;
    QTest::newRow("the view, clicked") << QStringLiteral("Picture2") << true;
    QTest::newRow("the vertical scroll bar") << QStringLiteral("VScroll1") << true;
    QTest::newRow("a button") << QStringLiteral("PushButton1") << false;
}

// Down and Up a line, PageDown and PageUp about a view, End and Home to the bottom and the top,
// Right and Left a line; the bars follow as after a drag.
void TestPreviewHabits::keysMoveTheSheet()
{
    QFETCH(QString, focus);
    QFETCH(bool, arrows);
    // A picture longer than three views and wider than the view (beyond the size limit, so it
    // is shown as it is).
    Form2 &form = showSheet(PreviewFixture::pattern(700, 1400));
    PreviewViewport &viewport = form.viewport();
    QVERIFY(viewport.horizontalBar().enabled && viewport.verticalBar().enabled);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, EventWait);
    if (focus.isEmpty()) {
        // The first control in the focus order.
        QCOMPARE(QApplication::focusWidget(), bar("HScroll1"));
    } else if (focus == QLatin1String("Picture2")) {
        QStringList click = pointIn(*view(), QPoint(40, 40));
        click << QStringLiteral("click") << QStringLiteral("1");
        QVERIFY2(xdotool(click, &mError), qPrintable(mError));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view(), EventWait);
    } else {
        mFixture->child<QWidget>(focus.toLatin1().constData())->setFocus(Qt::TabFocusReason);
    }
    QWidget *focused = QApplication::focusWidget();
    const double line = LineTwips;
    const double overhang = viewport.holder().height - viewOuterHeight();
    const double tolerance = overhang / 200 + viewport.vScrollStep();
    const auto top = [&] { return double(viewport.holder().top); };
    const auto press = [&](const char *key) { return keys({QString::fromLatin1(key)}); };
    const double page = viewInnerHeight() - line;

    if (arrows) {
        QVERIFY2(press("Down"), qPrintable(mError));
        QTRY_VERIFY_WITH_TIMEOUT(top() < 0, EventWait);
        QVERIFY2(std::fabs(top() + line) <= tolerance, qPrintable(QString::number(top())));
        checkBarsFollow();
    }

    double before = top();
    QVERIFY2(press("Next"), qPrintable(mError));
    QTRY_VERIFY_WITH_TIMEOUT(top() < before - line, EventWait);
    QVERIFY2(std::fabs(top() - (before - page)) <= tolerance, qPrintable(QString::number(top())));
    checkBarsFollow();

    QVERIFY2(press("End"), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.verticalBar().value, viewport.verticalBar().maximum,
                              EventWait);
    QCOMPARE(top(), -double(viewport.vScrollStep() * viewport.verticalBar().maximum));
    checkBarsFollow();

    before = top();
    QVERIFY2(press("Prior"), qPrintable(mError));
    QTRY_VERIFY_WITH_TIMEOUT(top() > before + line, EventWait);
    QVERIFY2(std::fabs(top() - (before + page)) <= tolerance, qPrintable(QString::number(top())));

    if (arrows) {
        before = top();
        QVERIFY2(press("Up"), qPrintable(mError));
        QTRY_VERIFY_WITH_TIMEOUT(top() > before, EventWait);
        QVERIFY2(std::fabs(top() - (before + line)) <= tolerance,
                 qPrintable(QString::number(top())));
    }

    QVERIFY2(press("Home"), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(top(), 0.0, EventWait);
    QCOMPARE(viewport.verticalBar().value, std::int16_t(0));
    checkBarsFollow();

    if (arrows) {
        const double hTolerance =
            (viewport.holder().width - viewOuterWidth()) / 200.0 + viewport.hScrollStep();
        QVERIFY2(press("Right"), qPrintable(mError));
        QTRY_VERIFY_WITH_TIMEOUT(viewport.holder().left < 0, EventWait);
        QVERIFY(std::fabs(viewport.holder().left + line) <= hTolerance);
        QCOMPARE(top(), 0.0);
        checkBarsFollow();
        QVERIFY2(press("Left"), qPrintable(mError));
        QTRY_COMPARE_WITH_TIMEOUT(viewport.holder().left, 0.0f, EventWait);
    }
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(viewport.zoom(), 1.0f);
}

void TestPreviewHabits::keysZoomAsTheButtons_data()
{
    QTest::addColumn<QString>("inKey");
    QTest::addColumn<QString>("outKey");
    QTest::newRow("ctrl+plus, ctrl+minus") << "ctrl+plus"
                                           << "ctrl+minus";
    QTest::newRow("ctrl+equal, ctrl+minus") << "ctrl+equal"
                                            << "ctrl+minus";
    QTest::newRow("keypad") << "ctrl+KP_Add"
                            << "ctrl+KP_Subtract";
}

void TestPreviewHabits::keysZoomAsTheButtons()
{
    QFETCH(QString, inKey);
    QFETCH(QString, outKey);
    Form2 &form = showSheet();
    PreviewViewport &viewport = form.viewport();
    QVERIFY2(keys({inKey}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 1.25f, EventWait);
    QVERIFY(viewport.horizontalBar().enabled);
    QVERIFY2(keys({outKey, outKey}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 0.75f, EventWait);
    // The size limit strikes as for the button: 1.0, 1.25, then 1.5 is too wide.
    QVERIFY2(keys({inKey, inKey, inKey}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.zoom(), 1.0f, EventWait);
    QCOMPARE(viewport.holder().width, Numbers::wholePart(1.25 * viewport.baseWidth()));
}

// A shortcut of the window (as printing's Ctrl+P is) still gets its keys from the scroll bar and
// the view: the preview takes only the keys it uses. A key of no command of the window's is
// taken here, since two shortcuts of one key would fire neither.
void TestPreviewHabits::windowShortcutStillReachesTheWindow()
{
    Form2 &form = showSheet();
    int fired = 0;
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), &form);
    connect(shortcut, &QShortcut::activated, this, [&] { ++fired; });
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), bar("VScroll1"), EventWait);
    QVERIFY2(keys({QStringLiteral("ctrl+o")}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, EventWait);
    view()->setFocus(Qt::TabFocusReason);
    QVERIFY2(keys({QStringLiteral("ctrl+o")}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(fired, 2, EventWait);
    QCOMPARE(form.viewport().holder().top, 0.0f);
    QCOMPARE(form.viewport().zoom(), 1.0f);
}

// The scroll bar and the view look different on screen while they have the keyboard.
void TestPreviewHabits::focusedControlShowsItsFocus()
{
    Form2 &form = showSheet();
    QWidget *zoomIn = mFixture->child<QWidget>("PushButton1");
    for (QWidget *control : {static_cast<QWidget *>(bar("VScroll1")), view()}) {
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(control->hasFocus(), EventWait);
        QTest::qWait(300);
        const QImage focused = screenPixels(*control, control->rect());
        zoomIn->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(!control->hasFocus(), EventWait);
        QTest::qWait(300);
        const QImage unfocused = screenPixels(*control, control->rect());
        QVERIFY2(focused != unfocused,
                 qPrintable(control->objectName() + QStringLiteral(" shows no focus")));
        // The mark stands out from what it is drawn on.
        double most = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != unfocused.pixel(x, y))
                    most = std::max(most, contrast(focused.pixel(x, y), unfocused.pixel(x, y)));
        QVERIFY2(most >= 3.0, qPrintable(control->objectName() +
                                         QStringLiteral(" focus contrast %1").arg(most)));
    }
    Q_UNUSED(form);
}

// Every text of both windows stands out from its background by 4.5 or more, under whichever
// style the run gives (QT_STYLE_OVERRIDE); the sheet and the view stay white, as paper.
void TestPreviewHabits::everyTextStandsOut()
{
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    auto main = std::make_unique<Form1>(context);
    QVERIFY(main->startedUp());
    main->PushButton3_Click(); // the fields hold text

    // One window at a time: with no window manager they would lie over each other.
    QStringList failures;
    int measured = 0;
    for (int shown = 0; shown < 2; ++shown) {
        QWidget *window = main.get();
        if (shown == 0) {
            main->show();
            QVERIFY(QTest::qWaitForWindowExposed(main.get(), EventWait));
        } else {
            main->hide();
            window = &showSheet();
        }
        QTest::qWait(500);
        for (const ShownText &text : textsOf(*window)) {
            if (text.name.trimmed().isEmpty() || text.rect.isEmpty())
                continue;
            const TextContrast result = measure(screenPixels(*text.widget, text.rect));
            ++measured;
            if (result.ratio < 4.5)
                failures << QStringLiteral("%1 \"%2\": %3 (text %4 on %5)")
                                .arg(window->objectName(), text.name)
                                .arg(result.ratio, 0, 'f', 2)
                                .arg(QColor(result.text).name(), QColor(result.background).name());
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    QCOMPARE(measured, 4 + 1 + 6 + 6 + 4 + 1);

    // The view's white right of the sheet, and the sheet's own white holder.
    const QImage viewPixels = screenPixels(*view(), QRect(view()->width() - 12, 12, 4, 4));
    QCOMPARE(QColor(viewPixels.pixel(1, 1)), QColor(Qt::white));
    main.reset();
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
}

// Where the screen's available area is smaller than a window, the window fits it and every
// control is on screen; where it fits, the window is as designed.
void TestPreviewHabits::windowsFitTheScreen()
{
    Form2 &form = showSheet();
    const QRect available = form.screen()->availableGeometry();
    const QSize designed(656, 626);
    const bool fits =
        available.width() >= designed.width() && available.height() >= designed.height();
    QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), EventWait);
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(form.frameGeometry().x())
                            .arg(form.frameGeometry().y())
                            .arg(form.frameGeometry().width())
                            .arg(form.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    for (const QWidget *control : form.findChildren<QWidget *>()) {
        if (!control->isVisible())
            continue;
        const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        // The holder is clipped by the view; the view itself is on screen.
        if (control->objectName() == QLatin1String("Picture1"))
            continue;
        QVERIFY2(available.contains(onScreen),
                 qPrintable(control->objectName() + QStringLiteral(" is off screen")));
    }
    const PreviewViewport &viewport = form.viewport();
    if (fits) {
        QCOMPARE(form.size(), designed);
        QCOMPARE(view()->geometry(), QRect(8, 8, 622, 495));
    } else {
        QVERIFY(form.height() < designed.height() || form.width() < designed.width());
    }
    // The scroll bar covers what is out of sight of the view as it is: a smaller view, more.
    const double overhang = viewport.holder().height - viewOuterHeight();
    QCOMPARE(int(viewport.verticalBar().maximum), int(std::nearbyint(overhang / 10)));
    // The whole sheet can still be reached: at the bottom its lower edge meets the view's.
    QVERIFY2(keys({QStringLiteral("End")}), qPrintable(mError));
    QTRY_COMPARE_WITH_TIMEOUT(viewport.verticalBar().value, viewport.verticalBar().maximum,
                              EventWait);
    const double bottom = viewport.holder().top + viewport.holder().height;
    QVERIFY2(std::fabs(bottom - viewOuterHeight()) <= viewport.vScrollStep(),
             qPrintable(QString::number(bottom)));

    // The main window too.
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    auto main = std::make_unique<Form1>(context);
    QVERIFY(main->startedUp());
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get(), EventWait));
    QVERIFY(available.contains(main->frameGeometry()));
    for (const QWidget *control : main->findChildren<QWidget *>())
        if (control->isVisible())
            QVERIFY2(available.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())),
                     qPrintable(control->objectName() + QStringLiteral(" is off screen")));
    main.reset();
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
}

QTEST_MAIN(TestPreviewHabits)
#include "TestPreviewHabits.moc"
