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
//
// Many file systems keep no user attributes (vfat, exFAT, NFSv3, older tmpfs,
// many FUSE mounts): there the creation time is left out and the other two
// are set all the same.

#include <QString>

#include <limits>

// Given for the access or the write time: that time stays as it is.
constexpr qint64 kKeepFileTime = std::numeric_limits<qint64>::min();

// Sets the times of an existing file or folder. False when any that the file
// system keeps cannot be set (no file, no permission); error, when given,
// then receives the errno of the call that failed.
bool setFileTimes(const QString &path, qint64 creation, qint64 access, qint64 write, int *error = nullptr);

// The creation time set above; without one, the birth time when the file
// system reports it, else the last write time. -1 when the path cannot be examined.
qint64 fileCreationTime(const QString &path);
