#pragma once
// Asks the server whether a newer client exists and offers the update. One
// object for the process: the checker and the dialog that shows its answer.
// Checks start from a 10-second tick (when the setting is on and the check
// interval has passed) or at once when the server asks for a newer client.

#include "api/api-error.h"
#include "view/basedialog.h"

#include <QVariantHash>
#include <QVariantMap>

#include <functional>

class C_TextButton;
class QLabel;

class VersionDialog : public BaseDialog
{
    Q_OBJECT
public:
    // Seconds since 1970 (UTC).
    using Clock = std::function<qint64()>;
    static constexpr int checkTickMs = 10000;
    // Counted from start-up or the last check: 500 days.
    static constexpr qint64 checkIntervalSeconds = 43200000;

    static VersionDialog *instance();

    // Builds the dialog and starts the check tick, once.
    void startCheckTimer(int tickMs = checkTickMs);
    bool isCheckTimerRunning() const { return m_timerId != 0; }
    void setAutoCheck() { m_autoCheck = true; }
    // Starts one check now.
    void requestVersionCheck();
    // The answer shown: labels and buttons follow its "update_version" and "status".
    void setCheckInfo(const QVariantMap &info);
    QVariantMap checkInfo() const { return m_checkInfo; }
    // Restarts the program in update mode with the offered installer and ends this one.
    void startUpdate();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The program that startUpdate starts; this executable unless set.
    void setProgramPath(const QString &path) { m_programPath = path; }

signals:
    void signal_mainthread_getVersion();

public slots:
    void slot_mainthread_getVersion();
    void slot_version_success(QVariantHash check_info);
    void slot_version_failed(ApiError error);
    void slot_ok();

protected:
    bool initUi() override;
    void timerEvent(QTimerEvent *event) override;

private:
    VersionDialog();
    void checkTick();
    qint64 now() const;

    QLabel *m_logo = nullptr;
    QLabel *m_blank = nullptr;
    QLabel *m_currentVersion = nullptr;
    QLabel *m_serverVersion = nullptr;
    C_TextButton *m_updateButton = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    QVariantMap m_checkInfo;
    bool m_autoCheck = false;
    int m_timerId = 0;
    Clock m_clock;
    qint64 m_lastCheck;
    QString m_programPath;
};
