#include "file/transfer-idle-guard.h"

#include "api/api-request.h"

#include <atomic>

namespace {
std::atomic<int> idleLimitMs{60000};
}

TransferIdleGuard::TransferIdleGuard(CorvaneApiRequest *request)
    : QObject(request), m_request(request)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TransferIdleGuard::onIdle);
    const auto moved = [this] {
        if (m_timer.isActive())
            arm();
    };
    connect(request, &CorvaneApiRequest::downloadProgress, this, moved);
    connect(request, &CorvaneApiRequest::uploadProgress, this, [this, moved](qint64 sent, qint64 total) {
        if (total >= 0 && sent >= total)
            disarm();
        else
            moved();
    });
    connect(request, &CorvaneApiRequest::failed, this, &TransferIdleGuard::disarm);
}

void TransferIdleGuard::arm()
{
    m_timer.start(idleLimitMs);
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

void TransferIdleGuard::onIdle()
{
    qWarning("%s(%d): transfer stalled for %d ms, aborted", __FILE_NAME__, __LINE__, idleLimitMs.load());
    m_request->abort();
}
