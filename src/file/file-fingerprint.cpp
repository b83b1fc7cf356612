/*
 * Fills a fingerprint from stat, with the write time in nanoseconds; two are equal only when all
 * four fields match.
 */
#include "file/file-fingerprint.h"

#include <QFile>

#include <sys/stat.h>

FileFingerprint FileFingerprint::of(const QString &path)
{
    FileFingerprint print;
    struct stat info;
    // A file stat cannot read keeps every field -1, so two such fingerprints compare equal.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return print;
    print.device = qint64(info.st_dev);
    print.inode = qint64(info.st_ino);
    print.size = qint64(info.st_size);
    print.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return print;
}

bool FileFingerprint::operator==(const FileFingerprint &other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}
