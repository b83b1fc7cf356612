#pragma once
// A wait cut to what is left before a deadline.

#include <QDeadlineTimer>

// ms, or less when the deadline comes first; 0 once it has passed.
inline int msWithin(const QDeadlineTimer &deadline, int ms)
{
    if (deadline.isForever())
        return ms;
    return int(qBound<qint64>(0, deadline.remainingTime(), ms));
}
