/*
 * Keeps registry-style keys and values as entries of one INI file read and written through
 * QSettings. Each key path becomes a settings group made of the root's name and each encoded path
 * part joined by "/". Each value sits at "@" plus its encoded name inside that group, stored as
 * text with a type prefix. Every write first makes the file's folder, then syncs and reports
 * whether the file could be written.
 */
#include "platform/registry-store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace platform {
namespace registry {

namespace {

// The prefix records the value's type so readValue can hand back a QString or a uint; the uint 5
// is stored as "dword:5".
const QString kStringPrefix = QStringLiteral("sz:");
const QString kDwordPrefix = QStringLiteral("dword:");
// Marks a key made without values; "!" is encoded in every name, so no key or
// value name can take this entry's place.
const QString kEmptyKeyMark = QStringLiteral("/!key");

QString rootName(RegistryRoot root)
{
    return root == RegistryRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                             : QStringLiteral("HKEY_LOCAL_MACHINE");
}

// Names are folded to lower case and percent-encoded, so no name can hold a
// settings separator and a value entry ("@...") never looks like a key.
QString encodedName(const QString &name)
{
    // Braces stay as they are; "Run Once" becomes "run%20once".
    return QString::fromLatin1(QUrl::toPercentEncoding(name.toLower(), "{}"));
}

// The settings group of a key, or an empty text for a path naming no key.
QString keyGroup(RegistryRoot root, const QString &keyPath)
{
    // Empty parts are skipped, so "Software\\\\Tovrin\\" gives
    // "HKEY_CURRENT_USER/software/tovrin", while "" or "\\" leaves only the root and yields an
    // empty text.
    QStringList group{rootName(root)};
    for (const QString &part : keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        group.append(encodedName(part));
    return group.size() > 1 ? group.join(QLatin1Char('/')) : QString();
}

QString valueKey(const QString &group, const QString &valueName)
{
    // The empty value name gives "group/@", the key's default value.
    return group + QStringLiteral("/@") + encodedName(valueName);
}

bool keyExists(const QSettings &settings, const QString &group)
{
    // The trailing slash keeps group "a/b" from matching a sibling such as "a/bc".
    const QString prefix = group + QLatin1Char('/');
    const QStringList keys = settings.allKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return key.startsWith(prefix); });
}

bool synced(QSettings &settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/tovrin-driver/registry.ini");
}

QVariant readValue(RegistryRoot root, const QString &keyPath, const QString &valueName)
{
    const QString group = keyGroup(root, keyPath);
    if (group.isEmpty())
        return QVariant();
    const QSettings settings(filePath(), QSettings::IniFormat);
    // A missing entry reads as an empty text, which matches neither prefix and so gives an invalid
    // QVariant.
    const QString stored = settings.value(valueKey(group, valueName)).toString();
    if (stored.startsWith(kStringPrefix))
        return stored.mid(kStringPrefix.size());
    bool isNumber = false;
    // The number is parsed before the prefix is checked, but it is used only when the prefix
    // matched, so "dword:x" reads as missing.
    const uint number = stored.mid(kDwordPrefix.size()).toUInt(&isNumber);
    if (stored.startsWith(kDwordPrefix) && isNumber)
        return number;
    return QVariant();
}

bool writeValue(RegistryRoot root, const QString &keyPath, const QString &valueName,
                const QVariant &value)
{
    const QString group = keyGroup(root, keyPath);
    QString stored;
    // Only an exact QString or uint fills stored; any other type, signed int included, leaves it
    // empty and the write fails.
    if (value.userType() == QMetaType::QString)
        stored = kStringPrefix + value.toString();
    else if (value.userType() == QMetaType::UInt)
        stored = kDwordPrefix + QString::number(value.toUInt());
    if (group.isEmpty() || stored.isEmpty() || !QDir().mkpath(QFileInfo(filePath()).path()))
        return false;
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(valueKey(group, valueName), stored);
    return synced(settings);
}

bool createKey(RegistryRoot root, const QString &keyPath, RegistryKey *key)
{
    const QString group = keyGroup(root, keyPath);
    if (group.isEmpty() || !QDir().mkpath(QFileInfo(filePath()).path()))
        return false;
    QSettings settings(filePath(), QSettings::IniFormat);
    if (!keyExists(settings, group)) {
        // The mark is written only when nothing lies below the group, since a key holding values
        // exists already.
        settings.setValue(group + kEmptyKeyMark, true);
        if (!synced(settings))
            return false;
    }
    key->root = root;
    key->path = keyPath;
    return true;
}

bool removeKey(RegistryRoot root, const QString &keyPath, const QString &subKey)
{
    const QString group = keyGroup(root, keyPath);
    // A subKey with no non-empty parts gives the key's own group, which is refused rather than
    // removing the key itself.
    const QString subGroup = keyGroup(root, keyPath + QLatin1Char('\\') + subKey);
    QSettings settings(filePath(), QSettings::IniFormat);
    if (group.isEmpty() || subGroup == group || !keyExists(settings, group)
        || !keyExists(settings, subGroup))
        return false;
    // Removing the group drops every entry below it, values, mark and deeper keys alike.
    settings.remove(subGroup);
    return synced(settings);
}

} // namespace registry
} // namespace platform
