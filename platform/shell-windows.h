#pragma once
// The open folder windows of the desktop shell and the refresh of their views.
//
// There is no Explorer with a window list to walk here, so this keeps the
// list itself: whoever shows a folder registers the window under that
// folder's full parsing name (a drive path for the drive's folders), and a
// refresh is recorded against the window, where a file manager would reload
// its view. Safe to use from any thread.

#include <QList>
#include <QMutex>
#include <QString>

struct ShellWindow {
    int id = 0;
    QString folder;
};

class ShellWindows
{
public:
    static ShellWindows *instance();

    // A window now showing folder; returns its id.
    int open(const QString &folder);
    void close(int id);
    // The windows open now, in the order they were opened.
    QList<ShellWindow> windows() const;

    // Reloads the window's view; false when it is no longer open.
    bool refresh(int id);
    // The ids of the views refreshed since the last call, in order, once per
    // refresh (the latest 1024 only).
    QList<int> takeRefreshed();

private:
    ShellWindows() = default;

    mutable QMutex m_mutex;
    QList<ShellWindow> m_windows;
    QList<int> m_refreshed;
    int m_lastId = 0;
};
