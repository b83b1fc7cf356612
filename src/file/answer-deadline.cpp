/*
 * Each AnswerDeadline puts itself in front of its thread's innermost one and restores that one
 * when it ends, so deadlines must end in reverse order.
 */
#include "file/answer-deadline.h"

#include <QtGlobal>

namespace {

thread_local AnswerDeadline *innermost = nullptr;

} // namespace

AnswerDeadline::AnswerDeadline(int ms) : m_deadline(ms), m_outer(innermost)
{
    innermost = this;
}

AnswerDeadline::~AnswerDeadline()
{
    innermost = m_outer;
}

int AnswerDeadline::bound(int ms)
{
    if (!innermost)
        return ms;
    return int(qBound<qint64>(0, innermost->m_deadline.remainingTime(), ms));
}

bool AnswerDeadline::passed()
{
    return innermost && innermost->m_deadline.hasExpired();
}
