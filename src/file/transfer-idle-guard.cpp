/*
 * Watches one request with a single-shot timer. Once armed, each progress report restarts the idle
 * wait. A fully sent upload body switches to the longer wait for the answer. When the timer runs
 * out, the guard keeps a reason for the user and aborts the request. A failed request stops the
 * timer.
 */
#include "file/transfer-idle-guard.h"

#include "api/api-request.h"
#include "utils/utils.h"

#include <atomic>

namespace {

int answerMsFromEnvironment()
{
    // Tests of the whole program shorten it.
    return msFromEnvironment("TOVRIN_UPLOAD_ANSWER_MS", 300000);
}

// Shared by every guard and read only when a timer starts, so a change applies only to waits begun
// after it.
std::atomic<int> idleLimitMs{60000};
std::atomic<int> answerLimitMs{answerMsFromEnvironment()};

} // namespace

TransferIdleGuard::TransferIdleGuard(CorvaneApiRequest *request)
    : QObject(request), m_request(request)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TransferIdleGuard::onIdle);
    // Progress restarts the idle wait only while the timer runs, so a disarmed guard stays off;
    // arm also ends any answer wait.
    const auto moved = [this] {
        if (m_timer.isActive())
            arm();
    };
    connect(request, &CorvaneApiRequest::downloadProgress, this, moved);
    connect(request, &CorvaneApiRequest::uploadProgress, this, [this, moved](qint64 sent, qint64 total) {
        if (!m_timer.isActive())
            return;
        // A negative total means the size is unknown and never counts as the whole body. For
        // example, 100 of 100 starts the answer wait, and 60 of 100 restarts the idle wait.
        if (total >= 0 && sent >= total)
            awaitAnswer();
        else
            moved();
    });
    connect(request, &CorvaneApiRequest::failed, this, &TransferIdleGuard::disarm);
}

void TransferIdleGuard::arm()
{
    m_awaiting_answer = false;
    m_timer.start(idleLimitMs);
}

void TransferIdleGuard::awaitAnswer()
{
    // Progress may report the whole body more than once: the wait runs from the first.
    if (m_awaiting_answer)
        return;
    m_awaiting_answer = true;
    m_timer.start(answerLimitMs.load());
}

void TransferIdleGuard::disarm()
{
    m_timer.stop();
}

void TransferIdleGuard::setIdleMs(int ms)
{
    idleLimitMs = ms;
}

int TransferIdleGuard::idleMs()
{
    return idleLimitMs;
}

void TransferIdleGuard::setAnswerMs(int ms)
{
    answerLimitMs = ms;
}

int TransferIdleGuard::answerMs()
{
    return answerLimitMs;
}

void TransferIdleGuard::onIdle()
{
    if (m_awaiting_answer) {
        qWarning("%s(%d): no answer %d ms after the transfer was sent, aborted", __FILE_NAME__, __LINE__,
                 m_timer.interval());
        m_fired_text = tr("No answer came within %1 ms after the transfer was sent.").arg(m_timer.interval());
    } else {
        qWarning("%s(%d): transfer stalled for %d ms, aborted", __FILE_NAME__, __LINE__, idleLimitMs.load());
        m_fired_text = tr("No data moved for %1 ms.").arg(idleLimitMs.load());
    }
    m_request->abort();
}
