#pragma once
// Change notifications to the desktop shell about items of the drive.
//
// The shell names an item by an item id list that its owner frees; here that
// list is a small record of the item's path, made by shellItemIdList and freed
// by shellFreeItemIdList. No shell listens on this system, so notifications
// are recorded for whoever wants to follow them. Safe from any thread.

#include <QList>
#include <QString>

// Event values as the shell numbers them.
enum ShellChangeEvent : long {
    ShellChangeCreate = 0x2,
    ShellChangeMkdir = 0x8,
    ShellChangeAttributes = 0x800,
    ShellChangeUpdateDir = 0x1000,
    ShellChangeUpdateItem = 0x2000,
    ShellChangeDriveAddGui = 0x10000,
    ShellChangeAssocChanged = 0x8000000,
};

struct ShellItemIdList {
    QString path;
};

struct ShellChange {
    long event = 0;
    QString path;
};

ShellItemIdList *shellItemIdList(const QString &path);
void shellFreeItemIdList(ShellItemIdList *list);

// Announces event for the item; a null item announces nothing.
void shellChangeNotify(long event, const ShellItemIdList *item);
// Announces an event that concerns no single item (file associations
// changed: every open view is drawn again); recorded with an empty path.
void shellChangeNotifyAll(long event);
// The notifications since the last call, in order (the latest 1024 only).
QList<ShellChange> takeShellChanges();
