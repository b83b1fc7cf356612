#pragma once
// An X server of the test's own (Xvfb), for what only a real display shows:
// it picks a free display number and ends with the fixture.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

#include <csignal>

namespace testenv {

class XvfbDisplay
{
public:
    static constexpr int kTimeoutMs = 60000;

    XvfbDisplay()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        // The server writes its display number to standard output once it accepts clients.
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("800x600x24")});
        QByteArray number;
        const bool told = QTest::qWaitFor(
            [&] {
                m_server.waitForReadyRead(100);
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            kTimeoutMs);
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (told && ok)
            m_name = QStringLiteral(":%1").arg(display);
    }
    ~XvfbDisplay()
    {
        // A stopped server would never hear the request to end.
        if (m_server.processId() > 0)
            ::kill(pid_t(m_server.processId()), SIGCONT);
        m_server.terminate();
        m_server.waitForFinished(kTimeoutMs);
    }
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":N"; empty when there is no Xvfb or it did not start.
    QString name() const { return m_name; }

    // The server stops (SIGSTOP), as on a frozen desktop: its clients' socket
    // stays open and nothing answers on it. True when it stopped.
    bool freeze()
    {
        return m_server.processId() > 0 && ::kill(pid_t(m_server.processId()), SIGSTOP) == 0;
    }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace testenv
