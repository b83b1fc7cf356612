#pragma once
// The hidden copies that an earlier run left in the cache (it was killed, or
// lost its display, while a local copy or a download's copy across mounts
// was written) are removed once at the start, on a thread of its own: the
// cache may be large and on a slow file system. What copies write now is
// passed by.

#include <QDeadlineTimer>
#include <QString>

class LeftoverSweep
{
public:
    // Walks root and every folder below it that is no link.
    static void start(const QString &root);
    // For the process's end: the walk stops at its next entry, and is waited
    // for until deadline. True once it has ended (or none ran).
    static bool stop(const QDeadlineTimer &deadline);
};
