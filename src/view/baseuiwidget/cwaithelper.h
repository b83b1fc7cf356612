#pragma once
// Keeps one wait overlay for a widget that is not a dialog of the kit.

#include <QPointer>
#include <QSize>
#include <QString>

class CWaitWidget;
class QWidget;

class CWaitHelper
{
public:
    // Makes the overlay on first use, as a hidden child of parent.
    void attach(QWidget *parent, int topOffset);
    void show(const QString &text);
    void hide();
    bool isShowing() const { return m_showing; }
    // Covers size below the top offset.
    void resize(const QSize &size);

private:
    QPointer<CWaitWidget> m_overlay;
    bool m_showing = false;
    int m_topOffset = 0;
};
