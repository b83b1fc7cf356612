/*
 * Waits for the copy that held the per-user lock when this object was made to let go of it, then
 * starts the program detached, or gives up. request tries at once and otherwise polls every pollMs
 * from the event loop; tryStart compares the lock's holder with the one noted at construction.
 * settle stops the poll and emits settled, which finish waits for in a nested loop and which
 * abandon brings about early.
 */
#include "client-restart.h"

#include "instance-lock.h"
#include "mgr/configmsg.h"
#include "platform/privatepaths.h"
#include "startup.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimerEvent>

ClientRestart::ClientRestart(QObject *parent)
    : QObject(parent), m_before(InstanceLock::holder(QString::fromLatin1(executableName)))
{
}

// The poll runs only while the copy before still holds the lock, so isWaiting and finish see
// nothing to wait for when the first try settled or no program was set.
void ClientRestart::request()
{
    if (m_requested)
        return;
    m_requested = true;
    if (m_program.isEmpty())
        return;
    qDebug("%s(%d): the client starts again once the copy before has ended", __FILE_NAME__, __LINE__);
    m_waited.start();
    if (!tryStart())
        m_poll.start(pollMs, this);
}

void ClientRestart::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_poll.timerId())
        tryStart();
    else
        QObject::timerEvent(event);
}

bool ClientRestart::tryStart()
{
    const qint64 holder = InstanceLock::holder(QString::fromLatin1(executableName));
    // The same process still holds the lock, so the wait goes on; a holder of 0 means nobody does.
    if (holder != 0 && holder == m_before) {
        if (!m_noticed && m_waited.elapsed() >= noticeMs) {
            m_noticed = true;
            qDebug("%s(%d): the copy before (process %lld) has not ended after %d s: the client starts once it has",
                   __FILE_NAME__, __LINE__, m_before, noticeMs / 1000);
        }
        return false;
    }
    // A different process took the lock meanwhile and serves the drive, so nothing starts, yet the
    // wait still settles.
    if (holder != 0) {
        qWarning("%s(%d): another copy serves the drive: the client is not started again", __FILE_NAME__, __LINE__);
    } else {
        m_started = startClient();
        qDebug("%s(%d): the client started again in normal mode: %d", __FILE_NAME__, __LINE__, int(m_started));
    }
    settle();
    return true;
}

QString ClientRestart::outputPath()
{
    return configMsg::instance()->configDir() + QLatin1Char('/') + QLatin1String(outputName);
}

bool ClientRestart::startClient() const
{
    // Not this process's output: the terminal or pipe of whoever started
    // update mode goes when update mode ends, and the client runs on. Its
    // lines (and a sanitizer's report) are kept in a file of its own instead.
    QProcess client;
    client.setProgram(m_program);
    client.setStandardInputFile(QProcess::nullDevice());
    client.setStandardOutputFile(QProcess::nullDevice());
    const QString output = outputPath();
    makePrivateDir(configMsg::instance()->configDir());
    QDir().mkpath(QFileInfo(output).path());
    client.setStandardErrorFile(output);
    // The log file is made private only once a start has created it.
    if (client.startDetached()) {
        makePrivateFile(output);
        return true;
    }
    qWarning("%s(%d): %s cannot take the client's output: %s", __FILE_NAME__, __LINE__, qUtf8Printable(output),
             qUtf8Printable(client.errorString()));
    // Without a usable log file the client still starts, its errors dropped.
    client.setStandardErrorFile(QProcess::nullDevice());
    return client.startDetached();
}

void ClientRestart::settle()
{
    m_poll.stop();
    emit settled();
}

void ClientRestart::abandon()
{
    if (!m_poll.isActive())
        return;
    qWarning("%s(%d): the client is not started again: the wait for the copy before was given up", __FILE_NAME__,
             __LINE__);
    settle();
}

// Returns at once when nothing waits; otherwise the nested loop runs until the poll or abandon
// emits settled.
void ClientRestart::finish()
{
    if (!m_poll.isActive())
        return;
    qDebug("%s(%d): ending once the copy before has ended", __FILE_NAME__, __LINE__);
    QEventLoop loop;
    connect(this, &ClientRestart::settled, &loop, &QEventLoop::quit);
    loop.exec();
}
