#include "core/PointerMode.h"

#include "platform/CursorFile.h"

#include <QMouseEvent>
#include <QWidget>

namespace {
const char RoleProperty[] = "corvennaPointerRole";
}

PointerMode::PointerMode(QWidget *window) : QObject(window), mWindow(window) {}

void PointerMode::set(int mode)
{
    mMode = mode;
    apply();
}

void PointerMode::setCustomImage(const QCursor &cursor)
{
    mCustomImage = cursor;
    mHasCustomImage = true;
    apply();
}

QString PointerMode::handCursorPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/HAND-M.CUR");
}

void PointerMode::loadCustomImage(const QString &path)
{
    setCustomImage(CursorFile::load(path));
}

void PointerMode::overButton()
{
    if (mMode != Busy)
        set(Custom);
}

void PointerMode::overBackground()
{
    if (mMode != Busy)
        set(Default);
}

void PointerMode::watchButton(QWidget *button)
{
    watch(button, Role::Button);
}
void PointerMode::watchBackground(QWidget *widget)
{
    watch(widget, Role::Background);
}
void PointerMode::watchInert(QWidget *widget)
{
    watch(widget, Role::Inert);
}

void PointerMode::watch(QWidget *widget, Role role)
{
    widget->setMouseTracking(true);
    widget->setProperty(RoleProperty, static_cast<int>(role));
    widget->installEventFilter(this);
}

bool PointerMode::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseMove)
        return false;
    switch (static_cast<Role>(watched->property(RoleProperty).toInt())) {
    case Role::Button:
        overButton();
        return false;
    case Role::Background: {
        // A movement that a child did not take comes on to its parent: only the widget right
        // under the pointer counts, so a button's movement is not also the background's.
        auto *widget = static_cast<QWidget *>(watched);
        const auto *move = static_cast<QMouseEvent *>(event);
        if (!widget->childAt(move->position().toPoint()))
            overBackground();
        return false;
    }
    case Role::Inert:
        return true; // a label: swallow it so the frame beneath does not see it either
    }
    return false;
}

void PointerMode::apply()
{
    if (!mWindow)
        return;
    switch (mMode) {
    case Custom:
        // Without a cursor file the custom mode has no image of its own: the arrow stays.
        if (mHasCustomImage)
            mWindow->setCursor(mCustomImage);
        else
            mWindow->unsetCursor();
        break;
    case Busy:
        mWindow->setCursor(Qt::WaitCursor);
        break;
    default:
        mWindow->unsetCursor();
        break;
    }
}
