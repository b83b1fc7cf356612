#pragma once
// The entries of an open folder, taken as they are: no link is followed.

#include <QByteArray>
#include <QList>

#include <fcntl.h>

namespace platform {

// Opens a folder below another (openat), never a link in its place.
constexpr int kFolderBelowFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the open folder ("." and ".." aside), read in full before
// anything changes it; false (with errno) where it cannot be read.
bool listFolder(int folder, QList<QByteArray> *names);

// Removes name below folder, a folder with all it holds: true once nothing
// is there.
bool removeEntry(int folder, const QByteArray &name);

} // namespace platform
