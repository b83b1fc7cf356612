#include "client-restart.h"

#include "instance-lock.h"
#include "startup.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimerEvent>

ClientRestart::ClientRestart(QObject *parent, int waitMs) : QObject(parent), m_waitMs(waitMs) {}

void ClientRestart::request()
{
    if (m_requested)
        return;
    m_requested = true;
    if (m_program.isEmpty())
        return;
    qDebug("%s(%d): the client starts again once no copy serves the drive", __FILE_NAME__, __LINE__);
    m_waited.start();
    tryStart();
    if (!m_started)
        m_poll.start(pollMs, this);
}

void ClientRestart::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_poll.timerId())
        tryStart();
    else
        QObject::timerEvent(event);
}

void ClientRestart::tryStart()
{
    if (InstanceLock::isHeld(QString::fromLatin1(executableName))) {
        if (m_waited.elapsed() < m_waitMs)
            return;
        qWarning("%s(%d): another copy still serves the drive: the client is not started again", __FILE_NAME__,
                 __LINE__);
    } else {
        m_started = QProcess::startDetached(m_program, QStringList());
        qDebug("%s(%d): the client started again in normal mode: %d", __FILE_NAME__, __LINE__, int(m_started));
    }
    settle();
}

void ClientRestart::settle()
{
    m_poll.stop();
    emit settled();
}

void ClientRestart::finish()
{
    if (!m_poll.isActive())
        return;
    QEventLoop loop;
    connect(this, &ClientRestart::settled, &loop, &QEventLoop::quit);
    loop.exec();
}
