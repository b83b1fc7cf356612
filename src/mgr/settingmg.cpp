#include "mgr/settingmg.h"

#include "mgr/configmsg.h"
#include "platform/privatepaths.h"
#include "utils/autostart-utils.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString keyNotifications = QStringLiteral("dubble");
const QString keyAutoStart = QStringLiteral("auto_star");
const QString keyCheckVersion = QStringLiteral("chech_version");
const QString keyDriveName = QStringLiteral("drive_name");
const QString keyDriveId = QStringLiteral("drive_id");
const QString keyCachePath = QStringLiteral("catch_path");
const QString keyBridgePort = QStringLiteral("bridgePort");
const QString keyUpdateHost = QStringLiteral("updateServerHost");
const QString keyUpdatePort = QStringLiteral("updateServerPort");
constexpr int driveIdLength = 40;

bool isPort(int port)
{
    return port > 0 && port <= 65535;
}

// An empty root would put the cache folders at the top of the file system.
QString cacheRootOrDefault(const QString &root)
{
    return root.isEmpty() ? configMsg::instance()->configDir() : root;
}

} // namespace

const QString SettingMg::defaultUpdateServerHost = QStringLiteral("update.tovrin.com");

SettingMg *SettingMg::instance()
{
    // The first call may come from a worker thread; the static's guard makes
    // every other caller wait until the store is complete.
    static SettingMg *const store = new SettingMg;
    return store;
}

SettingMg::SettingMg()
    : settingsPath(configMsg::instance()->configDir() + QStringLiteral("/setting.ini"))
{
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    init();
}

void SettingMg::init()
{
    loadSettings();
}

void SettingMg::loadSettings()
{
    QMutexLocker lock(&mutex);
    const QSettings settings(settingsPath, QSettings::IniFormat);
    dubble = settings.value(keyNotifications, false).toBool();
    auto_star = settings.value(keyAutoStart, false).toBool();
    chech_version = settings.value(keyCheckVersion, false).toBool();
    drive_name = settings.value(keyDriveName).toString();
    drive_id = settings.value(keyDriveId).toString();
    catch_path = cacheRootOrDefault(settings.value(keyCachePath).toString());
    const int port = settings.value(keyBridgePort, defaultBridgePort).toInt();
    bridge_port = isPort(port) ? port : defaultBridgePort;
    update_host = settings.value(keyUpdateHost, defaultUpdateServerHost).toString();
    const int updatePort = settings.value(keyUpdatePort, defaultUpdateServerPort).toInt();
    update_port = isPort(updatePort) ? updatePort : defaultUpdateServerPort;

    if (drive_id.size() != driveIdLength) {
        drive_id = (uuidString() + uuidString()).left(driveIdLength);
        writeLocked({{keyDriveId, drive_id}});
    }
    auto_star = queryAutoStartValue() == 1;
}

void SettingMg::saveSettings()
{
    QMutexLocker lock(&mutex);
    saveLocked();
}

void SettingMg::saveLocked()
{
    writeLocked({{keyNotifications, dubble},
                 {keyAutoStart, auto_star},
                 {keyCheckVersion, chech_version},
                 {keyDriveName, drive_name},
                 {keyCachePath, catch_path}});
}

void SettingMg::writeLocked(const QList<QPair<QString, QVariant>> &values)
{
    makePrivateDir(QFileInfo(settingsPath).absolutePath());
    QSettings settings(settingsPath, QSettings::IniFormat);
    for (const auto &value : values)
        settings.setValue(value.first, value.second);
    settings.sync();
    makePrivateFile(settingsPath);
}

bool SettingMg::showNotifications() const
{
    QMutexLocker lock(&mutex);
    return dubble;
}

void SettingMg::setShowNotifications(bool on)
{
    QMutexLocker lock(&mutex);
    dubble = on;
    saveLocked();
}

bool SettingMg::autoStart() const
{
    QMutexLocker lock(&mutex);
    return auto_star;
}

void SettingMg::setAutoStart(bool on)
{
    QMutexLocker lock(&mutex);
    if (on != auto_star && writeAutoStartValue(on) >= 0)
        auto_star = on;
    saveLocked();
}

bool SettingMg::checkVersionOnStart() const
{
    QMutexLocker lock(&mutex);
    return chech_version;
}

void SettingMg::setCheckVersionOnStart(bool on)
{
    QMutexLocker lock(&mutex);
    chech_version = on;
    saveLocked();
}

QString SettingMg::driveId() const
{
    QMutexLocker lock(&mutex);
    return drive_id;
}

QString SettingMg::driveName() const
{
    QMutexLocker lock(&mutex);
    return drive_name;
}

void SettingMg::setDriveName(const QString &name)
{
    QMutexLocker lock(&mutex);
    drive_name = name;
    saveLocked();
}

QString SettingMg::cachePath() const
{
    QMutexLocker lock(&mutex);
    return catch_path;
}

void SettingMg::setCachePath(const QString &path)
{
    QMutexLocker lock(&mutex);
    catch_path = cacheRootOrDefault(path);
    writeLocked({{keyCachePath, catch_path}});
}

int SettingMg::bridgePort() const
{
    QMutexLocker lock(&mutex);
    return bridge_port;
}

void SettingMg::setBridgePort(int port)
{
    QMutexLocker lock(&mutex);
    bridge_port = isPort(port) ? port : defaultBridgePort;
    writeLocked({{keyBridgePort, bridge_port}});
}

QString SettingMg::updateServerHost() const
{
    QMutexLocker lock(&mutex);
    return update_host;
}

int SettingMg::updateServerPort() const
{
    QMutexLocker lock(&mutex);
    return update_port;
}

void SettingMg::setUpdateServer(const QString &host, int port)
{
    QMutexLocker lock(&mutex);
    update_host = host;
    update_port = isPort(port) ? port : defaultUpdateServerPort;
    writeLocked({{keyUpdateHost, update_host}, {keyUpdatePort, update_port}});
}

QString SettingMg::fileDataDir() const
{
    return cacheFolder(QStringLiteral("file_data"));
}

QString SettingMg::tmpDataDir() const
{
    return cacheFolder(QStringLiteral("tmp_data"));
}

QString SettingMg::dbDataDir() const
{
    return cacheFolder(QStringLiteral("db_data"));
}

QString SettingMg::cacheFolder(const QString &name) const
{
    // Cleaned once here, so that every manager builds the same paths from a
    // root written with a trailing or doubled separator.
    const QString root = QDir::cleanPath(cachePath());
    const QString path = root + QLatin1Char('/') + name;
    if (!QFileInfo(path).isDir()) {
        // The cache holds the account's files: a root made here is the
        // user's own, as the configuration folder is.
        if (!QFileInfo::exists(root))
            makePrivateDir(root);
        makePrivateDir(path);
    }
    return QFileInfo(path).isDir() ? path : QString();
}
