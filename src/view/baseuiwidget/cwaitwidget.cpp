/*
 * Implements the wait overlay. The constructor lays out a centred column with the spinner above
 * the text and makes the spinner frames by turning one image. The spin timer runs only while the
 * widget is visible: showEvent starts it, hideEvent stops it, and each tick moves to the next
 * frame.
 */
#include "view/baseuiwidget/cwaitwidget.h"

#include "mgr/vekconfig.h"
#include "view/kitresources.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>

namespace {

// Eight frames of 45 degrees make a full turn; at 100 ms per frame that is one turn every 0.8 s.
const int frameCount = 8;
const int frameIntervalMs = 100;

// The image turned about its centre on a canvas of its own size, so that the
// spinner does not wobble from frame to frame.
QPixmap turned(const QPixmap &image, qreal degrees)
{
    QPixmap frame(image.size());
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    painter.translate(centre);
    painter.rotate(degrees);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, image);
    return frame;
}

} // namespace

CWaitWidget::CWaitWidget(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(tr("Waiting"), this)), m_spinner(new QLabel(this))
{
    // Alpha 223 of 255 lets the content beneath show faintly.
    setBackgroundRgba(this, 255, 255, 255, 223);

    auto *grid = new QGridLayout(this);
    // Rows 0 and 3 stretch equally, so the spinner row and the text row (at least 40 px) stay
    // vertically centred. The columns do the same for a middle column at least 250 px wide.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowMinimumHeight(1, 0);
    grid->setRowStretch(2, 0);
    grid->setRowMinimumHeight(2, 40);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 250);
    grid->setColumnStretch(2, 1);
    m_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_label, 2, 1);

    // The kit's resources are registered before the image is loaded from them.
    initKitResources();
    const QPixmap image(QStringLiteral(":/images/sync/rotate.png"));
    for (int i = 0; i < frameCount; ++i)
        m_frames.append(turned(image, i * 45));
    m_spinner->setAlignment(Qt::AlignCenter);
    m_spinner->setPixmap(m_frames.first());
    grid->addWidget(m_spinner, 1, 1);
}

void CWaitWidget::showText(const QString &text)
{
    m_label->setText(text.isEmpty() ? tr("Waiting") : text);
    raise();
    show();
}

void CWaitWidget::setText(const QString &text)
{
    m_label->setText(text);
}

void CWaitWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // QBasicTimer::start restarts a running timer, so repeated shows never stack timers.
    m_spinTimer.start(frameIntervalMs, Qt::CoarseTimer, this);
}

void CWaitWidget::hideEvent(QHideEvent *event)
{
    m_spinTimer.stop();
    QWidget::hideEvent(event);
}

void CWaitWidget::timerEvent(QTimerEvent *event)
{
    // Timers other than the spinner's go to the base class.
    if (event->timerId() != m_spinTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The index wraps after the last frame: 7 becomes 0.
    m_frame = (m_frame + 1) % m_frames.size();
    m_spinner->setPixmap(m_frames.at(m_frame));
}
