#pragma once
// The user settings in setting.ini and the cache folders below the cache root.
// Every accessor locks, because the folder getters are reached from worker threads.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

class SettingMg : public QObject
{
    Q_OBJECT
public:
    static SettingMg *instance();
    static constexpr int defaultBridgePort = 62541;
    static const QString defaultUpdateServerHost;
    static constexpr int defaultUpdateServerPort = 8086;

    void init();
    void loadSettings();
    void saveSettings();

    bool showNotifications() const;
    void setShowNotifications(bool on);
    bool autoStart() const;
    void setAutoStart(bool on);
    bool checkVersionOnStart() const;
    void setCheckVersionOnStart(bool on);
    QString driveId() const;
    QString driveName() const;
    void setDriveName(const QString &name);
    QString cachePath() const;
    void setCachePath(const QString &path);
    // Local TCP port of the bridge to the shell extension.
    int bridgePort() const;
    void setBridgePort(int port);

    // The server that publishes the newest client versions (plain HTTP).
    QString updateServerHost() const;
    int updateServerPort() const;
    void setUpdateServer(const QString &host, int port);

    QString fileDataDir() const;
    QString tmpDataDir() const;
    QString dbDataDir() const;

private:
    SettingMg();
    void writeLocked(const QList<QPair<QString, QVariant>> &values);
    void saveLocked();
    QString cacheFolder(const QString &name) const;

    mutable QMutex mutex;
    bool dubble = false;
    bool auto_star = false;
    bool chech_version = false;
    QString drive_name;
    QString settingsPath;
    QString drive_id;
    QString catch_path;
    int bridge_port = defaultBridgePort;
    QString update_host;
    int update_port = defaultUpdateServerPort;
};
