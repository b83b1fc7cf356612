/*
 * Creates folders and marks files so that only their owner can use them, and removes a file
 * together with its folder once that folder is empty.
 */
#include "platform/privatepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool makePrivateDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The result of mkpath is not used; the isDir check that follows decides, so a folder that
    // already exists also succeeds.
    QDir().mkpath(path);
    if (!QFileInfo(path).isDir())
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

void makePrivateFile(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

void removeFileAndItsFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).path()); // fails, as it should, while it holds anything
}
