#include "platform/shell-windows.h"

#include <QMutexLocker>

namespace {
// Nobody may ever take the record; it keeps the latest refreshes only.
constexpr int kMaxRecorded = 1024;
}

// Never destroyed: the refresh thread may still walk the list while the process ends.
ShellWindows *ShellWindows::instance()
{
    static ShellWindows *const windows = new ShellWindows;
    return windows;
}

int ShellWindows::open(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    ShellWindow window;
    window.id = ++m_lastId;
    window.folder = folder;
    m_windows.append(window);
    return window.id;
}

void ShellWindows::close(int id)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_windows.size(); ++i) {
        if (m_windows.at(i).id == id) {
            m_windows.removeAt(i);
            return;
        }
    }
}

QList<ShellWindow> ShellWindows::windows() const
{
    QMutexLocker lock(&m_mutex);
    return m_windows;
}

bool ShellWindows::refresh(int id)
{
    QMutexLocker lock(&m_mutex);
    for (const ShellWindow &window : qAsConst(m_windows)) {
        if (window.id == id) {
            if (m_refreshed.size() == kMaxRecorded)
                m_refreshed.removeFirst();
            m_refreshed.append(id);
            return true;
        }
    }
    return false;
}

QList<int> ShellWindows::takeRefreshed()
{
    QMutexLocker lock(&m_mutex);
    QList<int> refreshed;
    refreshed.swap(m_refreshed);
    return refreshed;
}
