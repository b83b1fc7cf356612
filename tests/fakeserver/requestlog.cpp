/*
 * Records requests under one mutex, numbering them from 1 in arrival order, and lets the server
 * later set a request's status and shaped-body outcome by that number. Readers get copies, so a
 * test may inspect the log while the server keeps appending. Signature errors are kept in a
 * separate list that clear() leaves alone.
 */
#include "requestlog.h"


qint64 RequestLog::append(RecordedRequest request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number is given under the lock, so sequences follow the order of the log entries with no
    // gaps or repeats.
    request.sequence = m_nextSequence++;
    m_requests.append(request);
    return request.sequence;
}

void RequestLog::setStatus(qint64 sequence, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown sequence, for example one dropped by clear(), is ignored silently.
    if (RecordedRequest *request = find(sequence))
        request->status = status;
}

void RequestLog::setShapedBodyEnd(qint64 sequence, int end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (RecordedRequest *request = find(sequence))
        request->shapedBodyEnd = end;
}

RecordedRequest *RequestLog::find(qint64 sequence)
{
    // Sequences rise along the log and the request asked for is among the
    // latest: a search from the end stays short however long the log grows.
    for (auto it = m_requests.rbegin(); it != m_requests.rend() && it->sequence >= sequence; ++it) {
        if (it->sequence == sequence)
            return &*it;
    }
    return nullptr;
}

QList<RecordedRequest> RequestLog::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller may read it after the lock is released.
    return m_requests;
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sequence numbers keep rising after a clear, so numbers from before it never match new
    // requests.
    m_requests.clear();
}

void RequestLog::addSignatureError(const QString &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signatureErrors << error;
}

QStringList RequestLog::signatureErrors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signatureErrors;
}

void RequestLog::clearSignatureErrors()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signatureErrors.clear();
}
