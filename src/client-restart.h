#pragma once
// Brings the drive back when update mode ends: the copy that served the drive
// ended to make room for update mode, and nothing else would start one again
// (the installer here installs nothing, so neither does its last step). The
// new copy starts in normal mode once no copy holds the per-user lock any more
// (the one that started update mode may still be ending when an update ends
// at once); a copy that still holds it after the wait serves the drive itself.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class ClientRestart : public QObject
{
    Q_OBJECT
public:
    static constexpr int pollMs = 100;
    static constexpr int defaultWaitMs = 10000;

    explicit ClientRestart(QObject *parent = nullptr, int waitMs = defaultWaitMs);

    // The program to start; nothing starts while it is empty.
    void setProgram(const QString &path) { m_program = path; }
    // Starts the program once the lock is free; later calls do nothing.
    void request();
    // Returns once a requested start was made or given up.
    void finish();
    bool hasStarted() const { return m_started; }
    // True from a request until the start was made or given up.
    bool isWaiting() const { return m_poll.isActive(); }

signals:
    void settled();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void tryStart();
    void settle();

    QString m_program;
    const int m_waitMs;
    QBasicTimer m_poll;
    QElapsedTimer m_waited;
    bool m_requested = false;
    bool m_started = false;
};
