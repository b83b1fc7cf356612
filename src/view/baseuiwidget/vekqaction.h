#pragma once
// A menu action in the configured UI font that also reports its trigger with an id.

#include <QAction>

class VekQAction : public QAction
{
    Q_OBJECT
public:
    VekQAction(const QString &text, QObject *parent);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Kept for callers that mark an action; it changes nothing.
    void setFlag(bool) {}

signals:
    void signal_event(int id);

private:
    int m_id = 0;
    bool m_selected = false;
};
