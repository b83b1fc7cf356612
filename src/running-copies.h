#pragma once
// The other running copies of this program that serve this user's drive:
// the same executable, started with the same home folder and so the same
// configuration. A copy of another installation, or one run for another
// configuration, is left alone.

#include "platform/process-table.h"

#include <QString>
#include <QVector>

#include <functional>

// How long a copy asked to end is given before it is killed, not counting
// the time it waited for a processor...
constexpr int kCopyEndGraceMs = 5000;
// ...and how much longer one that says it is ending: the bound of its end
// (shutdownBoundMs) and this margin for the moments around it.
constexpr int kCopyEndingMarginMs = 2000;
int copyEndingBoundMs();

// The pids of the copies of executable, started with home as their home
// folder, but the caller, in pid order.
QVector<qint64> otherRunningCopies(const QString &executable, const QString &home);

// How long a process has waited for a processor so far, in nanoseconds.
using ProcessorWait = std::function<qint64(qint64 pid)>;

// Asks each of those copies to end, looking again until no new one is found;
// kills those left after graceMs (not counting their waits for a processor)
// that do not say they are ending, and every one left after graceMs +
// endingMs (not counting them either); returns once they are gone.
void endOtherRunningCopies(const QString &executable, const QString &home, int graceMs = kCopyEndGraceMs,
                           int endingMs = copyEndingBoundMs(),
                           const ProcessorWait &processorWaitNs = platform::processorWaitNs);
