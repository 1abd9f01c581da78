#pragma once

#include "preview/PreviewSurface.h"
#include "preview/PreviewViewport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class PictureBox;
class PointerMode;
class QKeyEvent;
class QWheelEvent;
class QFrame;
class QGroupBox;
class QImage;
class QPushButton;
class QScrollBar;
struct ProgramContext;

// The preview window: the picture of the filled label sheet in a view that zooms in quarter
// steps, scrolls and drags, and the buttons that save the filled document, go back to the
// main window, or (closing the window) end the program.
//
// The label run loads the window once, hands it each run's picture and document and shows
// it; the first activation after every showing copies the picture into the hidden full-size
// copy and draws it at zoom 1.0. The window keeps the document in the temporary folder until
// it is left: "< Back" and closing the window delete it. Ctrl+P prints the sheet (a tooltip
// over it says so); the window has no control for it.
//
// Positions and sizes live in the viewport in twips; this class turns them into pixels
// (15 twips to one) where it places its widgets.
class Form2 : public QWidget, private PreviewSurface
{
    Q_OBJECT
public:
    // Loads the window (Form_Load) and leaves it hidden. mainWindow is shown again by
    // "< Back"; the context's endProgram runs when the window is closed.
    Form2(ProgramContext &context, QWidget *mainWindow);
    ~Form2() override;

    // One line of scrolling, for the arrow keys and (times the desktop's lines a notch) the
    // wheel: 20 pixels.
    static constexpr std::int32_t LineTwips = 20 * PreviewViewport::TwipsPerPixel;

    // Path of the filled document; save copies it, back and close delete it.
    QString mWordFile;

    // The holder takes the picture and its size at once; a null image leaves it empty. The
    // size is the picture's logical one: its pixels over its device-pixel ratio.
    void setPicture(const QImage &picture);
    // Loads a picture file into the holder, its device-pixel ratio read from its resolution
    // (96 dots per inch to a unit); a file that is missing or cannot be read leaves the holder
    // empty and raises a Failure.
    void loadPicture(const QString &path);
    // The sheet as it prints (the PDF the picture was made from), kept in memory; a picture
    // that is taken away takes it too.
    void setPrintedSheet(const QByteArray &pdf) { mPrintedSheet = pdf; }
    const QByteArray &printedSheet() const { return mPrintedSheet; }
    // What a screen reader says of the picture: every label's lines, in order.
    void describeSheet(const QStringList &labelLines);
    // Shows the window modeless and activates it. Every showing arms the first-display setup.
    void showPreview();

    // The window's procedures, under the program's own names.
    void Form_Activate();
    void RedrawImage();
    void SetHScrollbarByPercent(QScrollBar *HScrollbar, std::int16_t &percent);
    void SetVScrollbarByPercent(QScrollBar *VScrollbar, std::int16_t &percent);
    void PushButton1_Click(); // "Zoom In"
    void PushButton2_Click(); // "Zoom Out"
    void PushButton6_Click(); // "Save Results To Word File"
    void PushButton8_Click(); // "< Back"
    void Form_QueryUnload();
    // Ctrl+P: the print dialog with the default printer chosen, then the sheet at its true
    // size (see SheetPrinter).
    void PrintSheet();

    PreviewViewport &viewport() { return mViewport; }
    PointerMode &pointerMode() { return *mPointerMode; }
    // How often the picture has been scaled into the holder's drawing (never by a repaint).
    int scalingCount() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs once, from the constructor.
    void Form_Load();

    // PreviewSurface
    void keepHolderDrawing() override;
    void whitenHolder() override;
    void hideCopy() override;
    void copyHolderPicture() override;
    void removeHolderPicture() override;
    void drawScaled(std::int32_t baseWidth, std::int32_t baseHeight, std::int32_t zoomWidth,
                    std::int32_t zoomHeight) override;
    void resetPointer() override;

    void buildControls();
    // Places the controls as designed, less what the screen lacks: a smaller view, the scroll
    // bars, the frame and the buttons moved in with its edges.
    void placeControls();
    // Makes the window as small as its screen's available area needs (never smaller than
    // designed otherwise) and keeps it on that screen.
    void fitToScreen(bool place);
    // The wheel and the keys of the view and the scroll bars; true when used.
    bool wheel(QWheelEvent *event, bool sideways);
    bool key(QKeyEvent *event);
    void scrollSheet(float dx, float dy);
    // Puts the viewport's holder, copy and scroll-bar states on the widgets.
    void showViewport();
    void scrollBarChanged(QScrollBar *bar, int value);
    void setByPercent(QScrollBar *bar, std::int16_t &percent);

    ProgramContext &mContext;
    QWidget *mMainWindow;
    PreviewViewport mViewport;
    PointerMode *mPointerMode = nullptr;
    bool mCentred = false;
    bool mActivating = false;
    QByteArray mPrintedSheet;
    // Pixels the window lacks on its screen, taken off the view.
    QSize mShrink{0, 0};
    // Ctrl+wheel angle not yet a whole notch (a wheel with finer steps).
    int mZoomAngle = 0;

    QFrame *mPicture2 = nullptr;
    QWidget *mPicture2Inside = nullptr;
    PictureBox *mPicture1 = nullptr;
    PictureBox *mZoom_Ori = nullptr;
    QScrollBar *mHScroll1 = nullptr;
    QScrollBar *mVScroll1 = nullptr;
    QGroupBox *mFrame1 = nullptr;
    QPushButton *mPushButton1 = nullptr;
    QPushButton *mPushButton2 = nullptr;
    QPushButton *mPushButton6 = nullptr;
    QPushButton *mPushButton8 = nullptr;
};
