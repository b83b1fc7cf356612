#pragma once
// Facts about the user and the file systems, from the C library.

#include <QString>

namespace platform {

// The login name of the real user id (the password database); empty when
// it cannot be read, with errno telling why.
QString currentUserName();

// Bytes free for an unprivileged user on the file system holding path
// (statvfs); -1 when it cannot be asked.
qint64 freeBytesForUser(const QString &path);

} // namespace platform
