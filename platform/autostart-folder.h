#pragma once
// Per-user autostart as XDG autostart entries:
// $XDG_CONFIG_HOME/autostart/<name>.desktop (default ~/.config/autostart).

#include <QString>

namespace platform {

QString autostartFolder();

// Whether the folder can hold entries: it is a searchable folder, or missing
// (it is made on write).
bool autostartFolderUsable();

// 1 when an entry of that name stands in the folder and the desktop starts
// it (whatever program it names), 0 when there is none or the desktop skips
// it (Hidden=true, X-GNOME-Autostart-enabled=false), -1 when the folder cannot
// be used or the name could leave it (empty, ".", "..", or holding "/").
int queryAutostartEntry(const QString &name);
// The same, 1 for any entry of that name, started or skipped.
int autostartEntryStands(const QString &name);

// Writes the entry starting program (a path, run without arguments).
// 0 on success, -1 on failure.
int writeAutostartEntry(const QString &name, const QString &program);

// 0 when the entry (started or skipped) was removed; -1 when it could not
// be, including when there is none.
int removeAutostartEntry(const QString &name);

} // namespace platform
