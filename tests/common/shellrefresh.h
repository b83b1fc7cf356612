#pragma once
// Which folders of the drive the controller asked the shell to refresh: a
// window is opened on each folder, one refresh pass of the queue runs, and
// the windows it reloaded are told.

#include "file/winfileoperationmgr.h"
#include "platform/shell-windows.h"

#include <QHash>
#include <QStringList>
#include <functional>

// folders are labels that drivePathOf turns into drive paths; the refreshed
// ones come back as their labels, in the order their windows were opened.
inline QStringList refreshedFolders(const QStringList &folders, const std::function<QString(QString)> &drivePathOf)
{
    QHash<int, QString> windows;
    for (const QString &folder : folders)
        windows.insert(ShellWindows::instance()->open(drivePathOf(folder)), folder);
    WinFileOperationMgr::instance()->refreshPending();
    QStringList refreshed;
    for (int id : ShellWindows::instance()->takeRefreshed())
        refreshed << windows.value(id);
    for (int id : windows.keys())
        ShellWindows::instance()->close(id);
    return refreshed;
}
