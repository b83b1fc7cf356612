#pragma once
// Permission bits of a path as the kernel reports them (-1 when it is missing).

#include <QFile>
#include <QString>
#include <sys/stat.h>

namespace testenv {

inline int fileMode(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace testenv
