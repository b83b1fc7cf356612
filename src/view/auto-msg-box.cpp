/*
 * A popup holding one plain-text label. showText sizes the popup to the text and fades it from
 * opaque to clear over 2000 ms, then closes it; hiding schedules its deletion, so a box is shown
 * only once.
 */
#include "view/auto-msg-box.h"

#include <QLabel>
#include <QPropertyAnimation>

AutoMsgBox::AutoMsgBox(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this))
{
    setWindowFlags(Qt::Popup);
    setFixedHeight(32);
    resize(200, 32);
    m_label->setGeometry(10, 0, 180, 32);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
}

void AutoMsgBox::showText(const QString &text)
{
    const int width = m_label->fontMetrics().boundingRect(text).width();
    // Text 240 px wide makes the popup 260×48 with the label at x 10. Text up to 180 px keeps
    // 200×32.
    if (width > 180) {
        resize(width + 20, 48);
        m_label->setGeometry(10, 0, width, 48);
    }
    m_label->setText(text);

    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(2000);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AutoMsgBox::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    deleteLater();
}
