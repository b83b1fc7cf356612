#pragma once
// The per-user autostart entry: named by the untranslated application title,
// starting the running executable. Earlier clients named it by the title in
// the interface's language; an entry left under such a name counts as set and
// is removed with the entry. The functions taking a name do the same for any
// entry name.
//
// The per-user Run key of the registry is the XDG autostart folder here:
// its values are the folder's entries. Opening the key hands out no handle;
// it checks that the path names the Run key and that the folder can be used.

#include <QString>

// 1 when the entry is set (whatever it holds) and the desktop starts it, 0
// when it is not or the desktop was told to skip it, -1 when the autostart
// folder cannot be used.
int queryAutoStartValue();

// enable writes the entry with the running executable's path, otherwise the
// entry is deleted, also one the desktop skips; either way, entries under
// older names go. 0 on success, also when there was no entry to delete; -1 on
// failure, including an executable path that cannot be read.
int writeAutoStartValue(bool enable);

// 0 when the Run key can be opened, -1 when not.
int openRunKey();
// Writes the entry name starting the program path data; 0 or -1.
int writeRunValue(const QString &name, const QString &data);
// Deletes the entry name; -1 also when it does not exist.
int deleteRunValue(const QString &name);

// The same as above for any entry name, opening the Run key by its path held
// as 8-bit text (converted to wide text first).
int openRunKeyFromAnsi();
int queryRunValue(const QString &name);
int setRunValue(bool enable, const QString &name);
int writeRunValueFromAnsi(const QString &name, const QString &data);
int deleteRunValueFromAnsi(const QString &name);
