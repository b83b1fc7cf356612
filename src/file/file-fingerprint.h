#pragma once
// What tells one content of a local file from the next: its inode, size and
// write time. A file saved anew (written in place, or replaced by rename)
// gets another fingerprint, so a transfer can see that the file it moved is
// no longer the one on disk; a change of mode or owner is no new content.

#include <QString>
#include <QtGlobal>

struct FileFingerprint {
    // Of the file at path; every field -1 when there is none.
    static FileFingerprint of(const QString &path);

    bool operator==(const FileFingerprint &other) const;
    bool operator!=(const FileFingerprint &other) const { return !(*this == other); }

    qint64 device = -1;
    qint64 inode = -1;
    qint64 size = -1;
    qint64 modifiedNs = -1;
};
