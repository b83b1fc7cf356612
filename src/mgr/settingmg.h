#pragma once
// The user settings in setting.ini and the cache folders below the cache root.
// Every accessor locks, because the folder getters are reached from worker threads.
// A setter returns false, and leaves the setting as it was, when setting.ini
// cannot be written.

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
    bool saveSettings();
    QString settingsFile() const { return settingsPath; }

    bool showNotifications() const;
    bool setShowNotifications(bool on);
    bool autoStart() const;
    // setting.ini only mirrors the autostart entry, which decides at every
    // start: false when the entry could not be changed.
    bool setAutoStart(bool on);
    bool checkVersionOnStart() const;
    bool setCheckVersionOnStart(bool on);
    QString driveId() const;
    QString driveName() const;
    bool setDriveName(const QString &name);
    QString cachePath() const;
    bool setCachePath(const QString &path);
    // Local TCP port of the bridge to the shell extension.
    int bridgePort() const;
    bool setBridgePort(int port);

    // The server that publishes the newest client versions (plain HTTP).
    QString updateServerHost() const;
    int updateServerPort() const;
    bool setUpdateServer(const QString &host, int port);

    QString fileDataDir() const;
    QString tmpDataDir() const;
    QString dbDataDir() const;

private:
    SettingMg();
    bool writeLocked(const QList<QPair<QString, QVariant>> &values);
    bool saveLocked();
    // Sets the member and saves every setting; undone when that fails.
    template <typename T>
    bool saveChanged(T &member, const T &value);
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
