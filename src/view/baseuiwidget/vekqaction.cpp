/*
 * Creates a menu action in the configured font that reports each trigger as signal_event with its
 * id, and shows a selection mark as its icon.
 */
#include "view/baseuiwidget/vekqaction.h"

#include "mgr/vekconfig.h"

#include <QIcon>

VekQAction::VekQAction(const QString &text, QObject *parent)
    : QAction(text, parent)
{
    setFont(OrlendConfig::instance()->fontPx12(QFont()));
    // The lambda runs in the action's context, so the connection ends with the action.
    connect(this, &QAction::triggered, this, [this] { emit signal_event(m_id); });
}

void VekQAction::setSelected(bool selected)
{
    m_selected = selected;
    setIcon(QIcon(selected ? QStringLiteral(":/images/selected.png") : QStringLiteral(":/synch/synch_null.png")));
}
