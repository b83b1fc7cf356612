#pragma once
// The per-user lock that decides which copy of the program serves the drive:
// a lock file in the user's runtime folder, held until the process ends.

#include <QString>

class InstanceLock
{
public:
    enum State { Taken, HeldByAnother, Unavailable };

    // Takes the lock of that name for this process, which keeps it until it
    // exits (a lock left by a copy that died is taken over); call once.
    // Unavailable when there is no runtime folder or the lock file cannot be
    // made.
    static State take(const QString &name);
    // The process id of the running copy that holds the lock of that name: 0
    // when none does or there is no runtime folder to tell, -1 when one does
    // but its id cannot be read.
    static qint64 holder(const QString &name);
    static QString path(const QString &name);
};
