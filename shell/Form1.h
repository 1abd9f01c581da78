#pragma once

#include "labels/FillInHost.h"
#include "labels/FillInRun.h"
#include "shell/SettingsStore.h"

#include <QWidget>

#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Form2;
class PointerMode;
class SkinFramework;
struct ProgramContext;

// The main window: six fields that hold one address, kept in the settings store as they are
// typed, and the buttons that clear them, fill in a sample, explain the label stock and start
// the label run. Its start-up (Form_Load) runs in the constructor, before the window is shown.
class Form1 : public QWidget, private FillInHost
{
    Q_OBJECT
public:
    explicit Form1(ProgramContext &context, QWidget *parent = nullptr);
    ~Form1() override;

    // False when start-up found no word processor and ended the program (tests only see this).
    bool startedUp() const { return mStartedUp; }

    QLineEdit *field(int number) const { return mFields[number - 1]; }
    int pointerMode() const;
    bool busy() const { return mRun.busy(); }
    Form2 *previewWindow() const { return mPreview.get(); }
    FillInRun &labelRun() { return mRun; }
    const SkinFramework *skin() const { return mSkin.get(); }

    // A way out asked from outside (a signal from the desktop or a terminal): closes the window on
    // screen as the user would, the preview when it is shown (its document goes first), else this
    // window; either ends the program.
    void closeShownWindow();

    void Form_Load();
    void ApplySkin();
    void PushButton1_Click(); // "Help"
    void PushButton2_Click(); // "Clear/Reset Data"
    void PushButton3_Click(); // "Load Sample/Example Data"
    void PushButton6_Click(); // "Start Creating Template"

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    // Readies the window for being shown, without showing it.
    void prepareToShow();
    void setField(int number, const QString &text);
    bool selectsAllOnFocus(const QLineEdit *edit, Qt::FocusReason reason);
    Form2 &preview();

    // What the label run needs of this window.
    QString fieldText(int number) const override;
    void setPointerBusy(bool busy) override;
    void loadPreviewPicture(const QString &picturePath, const QStringList &labelLines,
                            const QByteArray &printedSheet) override;
    void setPreviewDocument(const QString &documentPath) override;
    void showPreview() override;
    void hideMainWindow() override;

    ProgramContext &mContext;
    SettingsStore mSettings;
    FillInRun mRun;
    PointerMode *mPointer = nullptr;
    std::unique_ptr<SkinFramework> mSkin;
    std::unique_ptr<Form2> mPreview;
    std::array<QLineEdit *, 6> mFields{};
    QGroupBox *mFrame = nullptr;
    bool mStartedUp = true;
    bool mPlaced = false;
    bool mActivated = false; // the window has had its first activation
    bool mSparesAsked = false;
};
