#include "requestlog.h"

#include <QMutexLocker>

qint64 RequestLog::append(RecordedRequest request)
{
    QMutexLocker lock(&m_mutex);
    request.sequence = m_nextSequence++;
    m_requests.append(request);
    return request.sequence;
}

void RequestLog::setStatus(qint64 sequence, int status)
{
    QMutexLocker lock(&m_mutex);
    for (RecordedRequest &r : m_requests) {
        if (r.sequence == sequence)
            r.status = status;
    }
}

QList<RecordedRequest> RequestLog::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void RequestLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

void RequestLog::addSignatureError(const QString &error)
{
    QMutexLocker lock(&m_mutex);
    m_signatureErrors << error;
}

QStringList RequestLog::signatureErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_signatureErrors;
}

void RequestLog::clearSignatureErrors()
{
    QMutexLocker lock(&m_mutex);
    m_signatureErrors.clear();
}
