#pragma once
// Writes to the program's INI files (setting.ini, localinfo.ini) that are
// checked: a file that cannot be written (a full disk, a read-only home, a
// file of another user) is reported instead of looking saved.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Writes the keys into the INI file at path and restricts it to the owner.
// True once they are on disk. On failure nothing of them is left pending in
// Qt's cache of the file, where later readers in this process would take it
// for stored.
bool writeSettingsFile(const QString &path, const QList<QPair<QString, QVariant>> &values);
