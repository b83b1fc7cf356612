#pragma once
// The application's only lasting window: the icon in the notification area,
// its menu (login or logout, open the drive, the log folder, settings, about,
// quit), a double click that opens the drive, and balloon messages about
// transfers while the user wants them.

#include <QSystemTrayIcon>

#include <functional>

class APPProgram;
class VekMenu;
class VekQAction;

class CorvaneTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    // Where a balloon goes.
    using BalloonSink = std::function<void(const QString &title, const QString &message,
                                           QSystemTrayIcon::MessageIcon icon, int msecs)>;

    explicit CorvaneTrayIcon(QObject *parent = nullptr);
    ~CorvaneTrayIcon() override;

    // Shows the icon; where the desktop has no notification area, says so in the log.
    void showTrayIcon();
    void setApp(APPProgram *app);
    // A balloon message, only while notifications are switched on; true when shown.
    bool showMessage(const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon,
                     int msecs);
    bool showMessage(const QString &title, const QString &message);
    // Qt's balloon unless set (tests record the balloons); an empty sink restores it.
    void setBalloonSink(BalloonSink sink);

public slots:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void prepareContextMenu();
    void onClick();
    void slot_login();
    void slot_logout();
    void slot_openvekdrive();
    void slot_openLogdirectory();
    void slot_setting();
    void slot_about();
    void slot_quitcorvane();

private:
    VekQAction *addAction(const QString &text, void (CorvaneTrayIcon::*slot)());
    void openDrive();

    VekMenu *m_contextMenu;
    VekQAction *m_loginAction;
    VekQAction *m_logoutAction;
    VekQAction *m_openDriveAction;
    VekQAction *m_logFolderAction;
    VekQAction *m_settingsAction;
    VekQAction *m_aboutAction;
    VekQAction *m_quitAction;
    APPProgram *m_app = nullptr;
    BalloonSink m_balloonSink;
};
