/*
 * Keeps one wait overlay for any widget. attach makes it once and hides it, show and hide do
 * nothing until attach has run, and resize keeps it below the top offset.
 */
#include "view/baseuiwidget/cwaithelper.h"

#include "view/baseuiwidget/cwaitwidget.h"

void CWaitHelper::attach(QWidget *parent, int topOffset)
{
    m_topOffset = topOffset;
    // QPointer turns null if the parent deletes the overlay, so a later attach makes a new one.
    if (!m_overlay) {
        m_overlay = new CWaitWidget(parent);
        // This first geometry holds until resize is called.
        m_overlay->setGeometry(0, 80, 800, 800);
        m_overlay->raise();
    }
    m_overlay->hide();
}

void CWaitHelper::show(const QString &text)
{
    if (!m_overlay)
        return;
    m_showing = true;
    m_overlay->showText(text);
}

void CWaitHelper::hide()
{
    if (!m_overlay)
        return;
    m_overlay->hide();
    m_showing = false;
}

void CWaitHelper::resize(const QSize &size)
{
    // For size 800×600 and offset 40, the overlay covers (0, 40, 800, 560).
    if (m_overlay)
        m_overlay->setGeometry(0, m_topOffset, size.width(), size.height() - m_topOffset);
}
