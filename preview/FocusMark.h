#pragma once

#include <QWidget>

// A ring drawn over a control while it has the keyboard focus, for controls whose style shows
// none (a scroll bar, the view). It lies over the whole control, takes no mouse event and is
// seen only while the control has the focus.
class FocusMark : public QWidget
{
    Q_OBJECT
public:
    // The mark belongs to control and follows its size and focus; ground is what the ring is
    // mostly seen against, so that it is picked to stand out from that.
    FocusMark(QWidget *control, const QColor &ground);

    // The ring's colour: the desktop's highlight where it stands out from the ground by a
    // contrast ratio of 3 or more, else the text colour on that ground.
    QColor colour() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *mControl;
    QColor mGround;
};
