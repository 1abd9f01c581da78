#include "shell/Form1.h"

#include "core/Appearance.h"
#include "core/FileRoutines.h"
#include "core/Guard.h"
#include "core/PointerMode.h"
#include "core/ProgramContext.h"
#include "core/WindowGeometry.h"
#include "labels/LabelTemplate.h"
#include "platform/BuildSettings.h"
#include "platform/Failure.h"
#include "platform/Prompter.h"
#include "platform/SkinFramework.h"
#include "platform/WebAddress.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "shell/ApplicationTitle.h"
#include "shell/HomePageChance.h"
#include "shell/WordCheck.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// The design's geometry is given in twips.
QRect twips(int left, int top, int width, int height)
{
    return WindowGeometry::fromTwips(left, top, width, height);
}

// "Load Sample/Example Data", in field order.
const std::array<const char *, 6> SampleValues = {
    "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};

QString settingsKey(int field)
{
    return QStringLiteral("Text%1").arg(field);
}

} // namespace

Form1::Form1(ProgramContext &context, QWidget *parent)
    : QWidget(parent), mContext(context), mRun(context, *this)
{
    buildControls();
    Form_Load();
    // While a press waits on an office that has not answered (one starting, one kept ready on
    // its way up), a close of this window or a signal still ends the program at once.
    WordApplication::whileWaiting(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

Form1::~Form1()
{
    WordApplication::dropSpares();
}

void Form1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(WindowGeometry::fromTwips(8040, 3975));
    QFont windowFont(QStringLiteral("Arial"), 9);
    windowFont.setBold(true);
    setFont(windowFont);
    mPointer = new PointerMode(this);
    mPointer->watchBackground(this);

    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPointSizeF(11.25);
    buttonFont.setBold(true);
    auto makeButton = [&](const char *name, const char *caption, QRect geometry) {
        auto *button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(buttonFont);
        button->setGeometry(geometry);
        mPointer->watchButton(button);
        return button;
    };
    QPushButton *help = makeButton("PushButton1", "Help", twips(120, 120, 7800, 405));
    QPushButton *start =
        makeButton("PushButton6", "Start Creating Template", twips(120, 630, 7800, 405));
    QPushButton *clear = makeButton("PushButton2", "Clear/Reset Data", twips(120, 1140, 3840, 405));
    QPushButton *sample =
        makeButton("PushButton3", "Load Sample/Example Data", twips(4080, 1140, 3840, 405));
    connect(help, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(start, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(clear, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(sample, &QPushButton::clicked, this, &Form1::PushButton3_Click);

    mFrame = new QGroupBox(QStringLiteral("Label Data"), this);
    mFrame->setObjectName(QStringLiteral("Frame1"));
    mFrame->setGeometry(twips(120, 1620, 7800, 2235));
    mFrame->setFocusPolicy(Qt::NoFocus);
    mPointer->watchBackground(mFrame);

    struct FieldPlace
    {
        const char *caption;
        QRect label;
        QRect field;
    };
    const std::array<FieldPlace, 6> places = {{
        {"                    Name:", twips(240, 345, 1500, 225), twips(1800, 300, 5760, 345)},
        {"Street Address:", twips(330, 795, 1500, 225), twips(1800, 750, 5760, 345)},
        {"Address 2:", twips(750, 1245, 1500, 225), twips(1800, 1200, 5760, 345)},
        {"City:", twips(1305, 1695, 1500, 225), twips(1800, 1650, 2760, 345)},
        {"State:", twips(4680, 1695, 495, 225), twips(5295, 1650, 600, 345)},
        {"Zip:", twips(6120, 1695, 300, 225), twips(6510, 1650, 1065, 345)},
    }};
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(QString::fromLatin1(places[i].caption), mFrame);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        // Arial's stand-in here draws a pixel or two wider than the original, which would clip
        // the colons: each label may reach up to its field, which keeps them reading as
        // right-aligned captions.
        QRect labelPlace = places[i].label;
        labelPlace.setRight(places[i].field.left() - 1);
        label->setGeometry(labelPlace);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        mPointer->watchInert(label);

        auto *edit = new QLineEdit(mFrame);
        edit->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        edit->setGeometry(places[i].field);
        edit->setMaxLength(std::numeric_limits<int>::max());
        Appearance::setFieldBackground(edit, Qt::white);
        edit->installEventFilter(this);
        mPointer->watchBackground(edit);
        const int number = i + 1;
        connect(edit, &QLineEdit::textChanged, this, [this, number](const QString &text) {
            // Every change is stored at once; there is no save command.
            mSettings.setValue(settingsKey(number), text);
        });
        mFields[i] = edit;
        // A screen reader names each field by its caption, without the blanks and the colon.
        label->setBuddy(edit);
        edit->setAccessibleName(QString::fromLatin1(places[i].caption).trimmed().chopped(1));
    }
    Appearance::paintWhite(this);

    // Fields first, then the buttons in reading order.
    QWidget *order[] = {mFields[0], mFields[1], mFields[2], mFields[3], mFields[4],
                        mFields[5], help,       start,      clear,      sample};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    mFields[0]->setFocus();
}

void Form1::Form_Load()
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("Form_Load"));
    guard.step(100, [&] { ApplySkin(); });
    guard.step(104, [&] { setWindowTitle(QString::fromLatin1(Appearance::ProductName)); });
    guard.step(104, [&] { setWindowIcon(Appearance::applicationIcon()); });
    guard.step(104, [&] {
        mContext.prompter->setApplicationTitle(
            ApplicationTitle::fromProductName(QString::fromLatin1(Appearance::ProductName)));
    });
    const QString cursorPath = PointerMode::handCursorPath(mContext.programFolder);
    if (guard.test(122, [&] { return FileRoutines::FileExists(cursorPath); }))
        guard.step(124, [&] { mPointer->loadCustomImage(cursorPath); });
    guard.step(126, [&] { HomePageChance::run(mContext.random); });
    for (int number = 1; number <= 6; ++number)
        guard.step(126 + 2 * number,
                   [&] { setField(number, mSettings.value(settingsKey(number))); });
    // All but the answer is ready before the start-up check waits for its office, which has been
    // starting since the program did: the window only has to appear when the answer comes.
    prepareToShow();
    guard.step(140, [&] { mStartedUp = WordCheck::CheckWordInstalled(mContext); });
}

void Form1::prepareToShow()
{
    // Styled, laid out, given its native window (not mapped) and drawn once off screen, which
    // loads the fonts and the skin's pictures its first painting needs.
    ensurePolished();
    winId();
    grab();
}

void Form1::ApplySkin()
{
    const QString path = mContext.programFolder + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(path).isFile())
        return; // no skin: the white design colours stay
    // The window, then its frames, labels and picture boxes, take the button-face colour.
    Appearance::paintButtonFaceWithPictures(this);
    auto skin = std::make_unique<SkinFramework>();
    skin->loadSkin(path, QString());
    skin->setOptions(skin->options() | SkinFramework::OptionRepolishAtOnce);
    skin->setEnabled(true);
    skin->setKeepFixedMetrics(true);
    skin->applyWindow(this);
    mSkin = std::move(skin);
}

void Form1::setField(int number, const QString &text)
{
    field(number)->setText(text);
}

void Form1::PushButton1_Click()
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("PushButton1_Click"));
    const QString question =
        QStringLiteral("The Word document that is created with this software is compatible with "
                       "Avery 5160 and 8160 labels. Would you like to see what these labels look "
                       "like?") +
        QStringLiteral("\r\n\r\n") +
        QStringLiteral("Questions? Please contact Team Quellmark at ") +
        QString::fromUtf8(BuildSettings::ContactPageAddress);
    if (guard.test(100, [&] {
            return mContext.prompter->messageBox(question, Prompter::StyleYesNo) ==
                   Prompter::AnswerYes;
        }))
        guard.step(102, [&] {
            WebAddress::open(QString::fromUtf8(BuildSettings::LabelStockSearchAddress));
        });
}

void Form1::PushButton2_Click()
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    for (int number = 1; number <= 6; ++number)
        guard.step(98 + 2 * number, [&] { setField(number, QString()); });
}

void Form1::PushButton3_Click()
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("PushButton3_Click"));
    for (int number = 1; number <= 6; ++number)
        guard.step(98 + 2 * number,
                   [&] { setField(number, QString::fromUtf8(SampleValues[number - 1])); });
}

void Form1::PushButton6_Click()
{
    mRun.PushButton6_Click();
}

int Form1::pointerMode() const
{
    return mPointer->mode();
}

void Form1::closeShownWindow()
{
    if (mPreview && mPreview->isVisible())
        mPreview->close();
    else
        close();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program at once, whatever is under way.
    event->accept();
    mContext.endProgram();
}

void Form1::showEvent(QShowEvent *event)
{
    // In the centre of the screen the first time; where the user left it after that.
    if (!mPlaced) {
        mPlaced = true;
        WindowGeometry::centreOnScreen(*this);
    }
    QWidget::showEvent(event);
}

void Form1::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Once the window is on screen, the offices of the next press start while the user types;
    // start-up does not wait for them, and a press made before they are up waits for them. Not
    // for the drawing off screen before the start-up check has answered (whose message may
    // then be shown, and the program end).
    if (!mSparesAsked && mStartedUp && isVisible()) {
        mSparesAsked = true;
        QTimer::singleShot(0, this, [this] {
            QByteArray document;
            try {
                document = LabelTemplate::bytes();
            } catch (...) {
                // Started but not warmed: the press still finds them up.
            }
            WordApplication::keepSpares(mContext.office, document);
        });
    }
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto *edit = qobject_cast<QLineEdit *>(watched)) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (selectsAllOnFocus(edit, reason)) {
                // The whole text is selected, so the next keystroke replaces it.
                edit->setSelection(0, int(edit->text().size()));
                // A click places the cursor after focusing: select again once it is handled.
                if (reason == Qt::MouseFocusReason)
                    QTimer::singleShot(0, edit, [edit] {
                        if (edit->hasFocus())
                            edit->setSelection(0, int(edit->text().size()));
                    });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Form1::selectsAllOnFocus(const QLineEdit *edit, Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
        return true; // the user moves into the field
    case Qt::ActiveWindowFocusReason: {
        // Only the window's first activation, which puts the focus in the name field. Coming
        // back from another window, or shown again by "< Back", the window is as it was left:
        // caret and selection stay.
        const bool first = !mActivated;
        mActivated = true;
        return first && edit == mFields[0];
    }
    default:
        // Back from the field's own menu, or moved there by the program: nothing changes.
        return false;
    }
}

QString Form1::fieldText(int number) const
{
    return field(number)->text();
}

void Form1::setPointerBusy(bool busy)
{
    mPointer->set(busy ? PointerMode::Busy : PointerMode::Default);
}

void Form1::loadPreviewPicture(const QString &picturePath, const QStringList &labelLines,
                               const QByteArray &printedSheet)
{
    if (!mPreview)
        mPreview = std::make_unique<Form2>(mContext, this);
    mPreview->loadPicture(picturePath);
    // What prints is what is shown: a picture that could not be read takes the sheet with it.
    mPreview->setPrintedSheet(printedSheet);
    // Said of the picture only once it is shown: a picture that could not be read leaves the
    // holder empty, and nothing is said of it.
    mPreview->describeSheet(labelLines);
}

Form2 &Form1::preview()
{
    // Only a failed creation at the picture step leaves no window; later steps then fail too.
    if (!mPreview)
        throw Failure(QStringLiteral("The preview window is not loaded."));
    return *mPreview;
}

void Form1::setPreviewDocument(const QString &documentPath)
{
    preview().mWordFile = documentPath;
}

void Form1::showPreview()
{
    preview().showPreview();
    // The offices the press took over are started again once its window has been drawn and set
    // up (queued behind those), so that a press made at once after "< Back" finds them well on
    // their way, and none of them slowed this press down.
    QMetaObject::invokeMethod(
        this, [] { WordApplication::startReplacements(); }, Qt::QueuedConnection);
}

void Form1::hideMainWindow()
{
    hide();
}
