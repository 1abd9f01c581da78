#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// One pointer mode for a whole window: 0 the default pointer, 99 the custom hand image, 11 the
// hourglass. Moving over a push button asks for 99, over the background, a frame or a text
// field for 0; neither replaces 11. Widgets that are watched for neither (labels) leave the
// mode as the last movement made it.
class PointerMode : public QObject
{
    Q_OBJECT
public:
    static constexpr int Default = 0;
    static constexpr int Custom = 99;
    static constexpr int Busy = 11;

    explicit PointerMode(QWidget *window);

    int mode() const { return mMode; }
    void set(int mode);
    void setCustomImage(const QCursor &cursor);
    // The hand image's file, beside the program.
    static QString handCursorPath(const QString &programFolder);
    // Reads the cursor file (a Failure when it cannot) and takes it as the custom image.
    void loadCustomImage(const QString &path);
    bool hasCustomImage() const { return mHasCustomImage; }

    void overButton();
    void overBackground();

    // Mouse movements over these widgets follow the rules above.
    void watchButton(QWidget *button);
    void watchBackground(QWidget *widget);
    // Movements over this widget change nothing and do not reach the widget beneath it.
    void watchInert(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Role { Button, Background, Inert };
    void watch(QWidget *widget, Role role);
    void apply();

    QPointer<QWidget> mWindow;
    int mMode = Default;
    QCursor mCustomImage;
    bool mHasCustomImage = false;
};
