#pragma once
// How much memory a process holds as its own.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace processmemory {

// Memory that is a process's own, not shared with others: the private pages
// of its mappings, in KiB; -1 when they cannot be read.
inline qint64 privateKiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_"))
            total += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

} // namespace processmemory
