/*
 * Gives menus the configured font and black text, and keeps the menu open for actions marked
 * notHideMenu.
 */
#include "view/baseuiwidget/vekmenu.h"

#include "mgr/vekconfig.h"

#include <QMouseEvent>

VekMenu::VekMenu(QWidget *parent)
    : QMenu(parent)
{
    applyLook();
}

VekMenu::VekMenu(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
    applyLook();
}

void VekMenu::applyLook()
{
    setFont(OrlendConfig::instance()->fontPx12(QFont()));
    QPalette black(palette());
    black.setColor(QPalette::WindowText, QColor(0, 0, 0));
    setPalette(black);
}

void VekMenu::mouseReleaseEvent(QMouseEvent *event)
{
    QAction *action = actionAt(event->pos());
    // Such an action is triggered here and QMenu's handler, which would close the menu, is
    // skipped. Disabled and unmarked actions go to QMenu.
    if (action && action->isEnabled() && action->property("notHideMenu").toBool()) {
        action->activate(QAction::Trigger);
        return;
    }
    QMenu::mouseReleaseEvent(event);
}
