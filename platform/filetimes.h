#pragma once
// Creation, access and write times of a local file, in whole seconds since 1970.
//
// Linux keeps a birth time but offers no way to set it, and a downloaded copy
// must carry the server's modification time as its creation time. The
// creation time we set is therefore kept in the user extended attribute
// "user.tovrin.ctime" (decimal seconds). An attribute belongs to the inode, so
// like a creation time it survives renames and writes and goes away with the
// file; a sidecar store would have to follow every rename and delete itself.
// Access and write times are the file's own, set with utimensat.

#include <QString>

// Sets the three times of an existing file or folder. False when any of them
// cannot be set (no file, or a file system without user attributes).
bool setFileTimes(const QString &path, qint64 creation, qint64 access, qint64 write);

// The creation time set above; without one, the birth time when the file
// system reports it, else the last write time. -1 when the path cannot be examined.
qint64 fileCreationTime(const QString &path);
