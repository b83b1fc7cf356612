/*
 * Keeps the user settings in memory behind one mutex, loading them from setting.ini when the
 * single instance is made and writing them back through the setters. Notifications, autostart,
 * version check and drive name go through saveChanged and saveLocked, which write all five of
 * those keys together. The cache root, bridge port and update server write only their own keys,
 * and change the member only after the write succeeded. The cache-folder getters build folders
 * under the cache root and create them on demand.
 */
#include "mgr/settingmg.h"

#include "mgr/configmsg.h"
#include "platform/privatepaths.h"
#include "utils/autostart-utils.h"
#include "utils/settings-file.h"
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
// loadSettings replaces a stored id of any other length, a missing one included, with a fresh id
// of this length.
constexpr int driveIdLength = 40;

// Ports outside 1..65535 fall back to the defaults wherever a port is read or set, so 0 and 70000
// both give the default.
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

// The object is moved to the application's thread so that it lives there even when instance() is
// first called on a worker; without an application it stays on the creating thread.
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
    // A missing or empty key puts the cache root in the configuration folder.
    catch_path = cacheRootOrDefault(settings.value(keyCachePath).toString());
    const int port = settings.value(keyBridgePort, defaultBridgePort).toInt();
    bridge_port = isPort(port) ? port : defaultBridgePort;
    update_host = settings.value(keyUpdateHost, defaultUpdateServerHost).toString();
    const int updatePort = settings.value(keyUpdatePort, defaultUpdateServerPort).toInt();
    update_port = isPort(updatePort) ? updatePort : defaultUpdateServerPort;

    // A new id is made from two UUID strings cut to 40 characters and written at once, on its own,
    // so the same id comes back at the next start.
    if (drive_id.size() != driveIdLength) {
        drive_id = (uuidString() + uuidString()).left(driveIdLength);
        writeLocked({{keyDriveId, drive_id}});
    }
    // The system entry overrides the stored value: only a query result of 1 counts as on.
    auto_star = queryAutoStartValue() == 1;
}

bool SettingMg::saveSettings()
{
    QMutexLocker lock(&mutex);
    return saveLocked();
}

// Writes only the five user-facing settings; the drive id, bridge port and update server are
// written by their own code. The caller must hold the mutex.
bool SettingMg::saveLocked()
{
    return writeLocked({{keyNotifications, dubble},
                        {keyAutoStart, auto_star},
                        {keyCheckVersion, chech_version},
                        {keyDriveName, drive_name},
                        {keyCachePath, catch_path}});
}

// The settings folder is made as a private one first, so the first save on a fresh profile has a
// folder to write into.
bool SettingMg::writeLocked(const QList<QPair<QString, QVariant>> &values)
{
    makePrivateDir(QFileInfo(settingsPath).absolutePath());
    return writeSettingsFile(settingsPath, values);
}

// Called with the mutex held. For example, setDriveName("Work") sets the name and saves
// everything; if the write fails, the old name is put back, so memory and file agree.
template <typename T>
bool SettingMg::saveChanged(T &member, const T &value)
{
    const T before = member;
    member = value;
    if (saveLocked())
        return true;
    member = before;
    return false;
}

bool SettingMg::showNotifications() const
{
    QMutexLocker lock(&mutex);
    return dubble;
}

bool SettingMg::setShowNotifications(bool on)
{
    QMutexLocker lock(&mutex);
    return saveChanged(dubble, on);
}

bool SettingMg::autoStart() const
{
    QMutexLocker lock(&mutex);
    return auto_star;
}

// An unchanged value skips the autostart entry. A negative result from writing the entry keeps the
// old value, and setting.ini then gets whatever value is held.
bool SettingMg::setAutoStart(bool on)
{
    QMutexLocker lock(&mutex);
    const bool changed = on == auto_star || writeAutoStartValue(on) >= 0;
    if (changed)
        auto_star = on;
    saveLocked();
    return changed;
}

bool SettingMg::checkVersionOnStart() const
{
    QMutexLocker lock(&mutex);
    return chech_version;
}

bool SettingMg::setCheckVersionOnStart(bool on)
{
    QMutexLocker lock(&mutex);
    return saveChanged(chech_version, on);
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

bool SettingMg::setDriveName(const QString &name)
{
    QMutexLocker lock(&mutex);
    return saveChanged(drive_name, name);
}

QString SettingMg::cachePath() const
{
    QMutexLocker lock(&mutex);
    return catch_path;
}

// The file is written before the member, so a failed write leaves the old root in use.
bool SettingMg::setCachePath(const QString &path)
{
    QMutexLocker lock(&mutex);
    const QString root = cacheRootOrDefault(path);
    if (!writeLocked({{keyCachePath, root}}))
        return false;
    catch_path = root;
    return true;
}

int SettingMg::bridgePort() const
{
    QMutexLocker lock(&mutex);
    return bridge_port;
}

// An out-of-range port is not refused: setBridgePort(0) stores 62541 and returns true.
bool SettingMg::setBridgePort(int port)
{
    QMutexLocker lock(&mutex);
    const int stored = isPort(port) ? port : defaultBridgePort;
    if (!writeLocked({{keyBridgePort, stored}}))
        return false;
    bridge_port = stored;
    return true;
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

bool SettingMg::setUpdateServer(const QString &host, int port)
{
    QMutexLocker lock(&mutex);
    const int storedPort = isPort(port) ? port : defaultUpdateServerPort;
    if (!writeLocked({{keyUpdateHost, host}, {keyUpdatePort, storedPort}}))
        return false;
    update_host = host;
    update_port = storedPort;
    return true;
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

// Takes no lock itself, because cachePath() takes the mutex and a second lock here would deadlock
// the non-recursive mutex. The result is empty when the folder could not be made.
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
