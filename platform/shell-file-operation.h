#pragma once
// Local copy and move of files and folders into one folder, done here in place
// of the Windows shell's file operation.
//
// The shell would show its progress dialog and ask before replacing a file;
// there are no such dialogs here. A name already taken in the destination
// gets the first free name "name (N).ext" instead of a question, so nothing
// is ever overwritten, and every failure comes back as a status with a text.
//
// A process may die at any instant: every copy (a file, or a folder with all
// it holds) is written under a hidden name in the destination (see
// platform/hidden-copies.h), flushed, its size checked, and only then put
// under its name, never over what appeared there meanwhile. A cut copy
// leaves nothing under the item's name.
//
// Only regular files and folders are carried. A link or special file, at the
// top or anywhere inside a folder, leaves that item where it is, untouched: a
// link carried into the drive's cache would let later writes there land
// outside it, and following one could copy half the disk. Hidden copies
// inside a folder are no items of it: they are never carried.

#include <QString>
#include <QStringList>

#include <atomic>

enum class ShellFileOp { Move = 1, Copy = 2 };

enum class ShellFileStatus {
    Done = 0,
    // A source is not an absolute path, climbs with "..", or is the root
    // folder, or the names are not one for each source: nothing was touched.
    // Or a source is missing, is a hidden copy, or is or holds a link or
    // special file: that item was left as it was.
    BadSource = 1,
    // The destination is not an existing folder, or lies inside a source
    // folder. Nothing was touched.
    BadDestination = 2,
    // Reading, writing or renaming failed, or the name given for an item is
    // taken. The item that failed was undone (its hidden copy removed, its
    // source intact).
    Failed = 3,
    // A move across file systems copied an item, but not all of its source
    // could be removed afterwards: both copies are kept.
    SourceKept = 4,
    // Cancelled: the item under way was undone as a failed one, and none
    // after it was carried.
    Cancelled = 5,
};

// Copies or moves each source (absolute paths of files or folders) into
// destDir. An empty list is done at once. Moving an item into the folder that
// already holds it leaves it there; within one file system a move is one
// rename. An item that cannot be carried stops none of the others: the
// status is then that of the first one that failed, and error holds a text
// for each (for any status other than Done). targets, when given, receives
// one path for each source, in order: where the item now is, or an empty one
// where it was not carried (also one that a move across file systems kept at
// its source). names, when given, holds one name for each source, which it
// takes exactly: a name taken before or while the item is copied fails that
// item (Failed) instead of finding a free one. Once cancel (when given) is
// set, the copy stops at its next block of at most 64 KiB.
ShellFileStatus shellFileOperation(ShellFileOp op, const QStringList &sources,
                                   const QString &destDir, QString *error, QStringList *targets = nullptr,
                                   const QStringList &names = QStringList(),
                                   const std::atomic<bool> *cancel = nullptr);
