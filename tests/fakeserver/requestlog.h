#pragma once
// Every request the fake server saw and every signature fault it found,
// readable from any thread.

#include "recordedrequest.h"

#include <mutex>
#include <QStringList>

class RequestLog
{
public:
    qint64 append(RecordedRequest request); // returns the request's sequence number
    void setStatus(qint64 sequence, int status);
    void setShapedBodyEnd(qint64 sequence, int end);
    QList<RecordedRequest> requests() const;
    void clear();

    void addSignatureError(const QString &error);
    QStringList signatureErrors() const;
    void clearSignatureErrors();

private:
    RecordedRequest *find(qint64 sequence); // with m_mutex held

    mutable std::mutex m_mutex;
    qint64 m_nextSequence = 1;
    QList<RecordedRequest> m_requests;
    QStringList m_signatureErrors;
};
