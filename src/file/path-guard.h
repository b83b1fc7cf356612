#pragma once
// Checks on library ids, paths inside a library and item names that reach
// the folder manager from the bridge or the server. Every local path of the
// cache is built from these three, so a value that passes cannot lead a local
// path out of the account's cache folder or a URL to another endpoint.

#include <QString>

class PathGuard
{
public:
    // Letters, digits and "-" only, not empty.
    static bool isRepoId(const QString &id);
    // No NUL and no "." or ".." component, with "/" and "\" both counted as separators.
    static bool isSafeRepoPath(const QString &path);
    // One name: not empty, not "." or "..", without "/", "\" or NUL.
    static bool isSafeName(const QString &name);
    // Every name of a "/"-separated path fits the local file system (255 bytes).
    static bool namesFitFileSystem(const QString &path);
    // The longest path the file system takes, in UTF-8 bytes; it also
    // bounds how deep a path may go.
    static constexpr int kMaxPathBytes = 4096;
    // The path fits in kMaxPathBytes; told without building its UTF-8 form.
    static bool fitsPathLimit(const QString &path);
    // A name of the path is that of a hidden copy (platform/hidden-copies.h),
    // which is no item: written by a copy under way, or left by one.
    static bool holdsHiddenCopy(const QString &path);
};
