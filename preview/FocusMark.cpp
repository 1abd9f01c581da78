/*
 * Draws a focus ring as a child widget laid over a control: an event filter on the control shows,
 * hides and resizes it, and each paint picks the colour afresh.
 */
#include "preview/FocusMark.h"

#include "core/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

FocusMark::FocusMark(QWidget *control, const QColor &ground)
    : QWidget(control), mControl(control), mGround(ground)
{
    setObjectName(control->objectName() + QStringLiteral("FocusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control->rect());
    // The filter hears only of later changes, so focus already held is taken up here.
    setVisible(control->hasFocus());
    control->installEventFilter(this);
}

QColor FocusMark::colour() const
{
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (Appearance::contrastRatio(highlight, mGround) >= 3.0)
        return highlight;
    return Appearance::textColourOn(mGround);
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mControl) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Children of the control stacked above the mark would otherwise cover the ring.
            raise();
            show();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(mControl->rect());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QPen pen(colour());
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The two-pixel pen reaches one pixel either side of its line: on a 100-pixel-wide control the
    // line runs from 1 to 99, so the ring stays within 0 to 100.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
