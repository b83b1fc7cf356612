#pragma once
// Brings the drive back when update mode ends: the copy that served the drive
// ended to make room for update mode, and nothing else would start one again
// (the installer here installs nothing, so neither does its last step). The
// new copy starts in normal mode once the copy that held the per-user lock
// when update mode began has ended: its end takes a few seconds at most
// (shutdownBoundMs), but one held up before its end begins is waited for
// until update mode is ended from outside once more. A copy that took the
// lock since serves the drive itself.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class ClientRestart : public QObject
{
    Q_OBJECT
public:
    static constexpr int pollMs = 100;
    // A copy before that has not ended after this long is logged, once.
    static constexpr int noticeMs = 10000;

    // Notes the copy that holds the lock now: the one that started update mode.
    explicit ClientRestart(QObject *parent = nullptr);

    // The program to start; nothing starts while it is empty.
    void setProgram(const QString &path) { m_program = path; }
    // Starts the program once the copy before has ended; later calls do nothing.
    void request();
    // Returns once a requested start was made or given up.
    void finish();
    // Gives up a start that still waits.
    void abandon();
    bool hasStarted() const { return m_started; }
    // True from a request until the start was made or given up.
    bool isWaiting() const { return m_poll.isActive(); }
    // Where the started client's error output goes, in the configuration
    // folder, written anew at each start.
    static constexpr char outputName[] = "logs/restarted-client.log";
    static QString outputPath();

signals:
    void settled();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // True once the start was made or given up; false while the copy before runs.
    bool tryStart();
    bool startClient() const;
    void settle();

    QString m_program;
    qint64 m_before = 0; // the lock's holder when update mode began; 0: none
    QBasicTimer m_poll;
    QElapsedTimer m_waited;
    bool m_requested = false;
    bool m_started = false;
    bool m_noticed = false;
};
