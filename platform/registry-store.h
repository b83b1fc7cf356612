#pragma once
// Registry keys and values kept in a small INI file,
// $XDG_CONFIG_HOME/tovrin-driver/registry.ini. Key paths separate keys with
// "\"; key and value names compare without case, as registry names do; the
// empty value name is the key's default value. A key exists while it or a
// key below it holds a value, or once createKey has made it.

#include <QString>
#include <QVariant>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// An open key: the root and the path it was opened at.
struct RegistryKey
{
    RegistryRoot root = RegistryRoot::CurrentUser;
    QString path;
};

namespace registry {

QString filePath();

// The value as a QString (string values) or a uint (DWORD values); an
// invalid QVariant when the key or the value is missing.
QVariant readValue(RegistryRoot root, const QString &keyPath, const QString &valueName);

// Writes a string value (QString) or a DWORD value (uint, quint32), making
// the key when it is missing. Other value types, an empty key path and a
// file that cannot be written fail.
bool writeValue(RegistryRoot root, const QString &keyPath, const QString &valueName,
                const QVariant &value);

// Opens the key, making it (and so its parents) when missing. Fails for an
// empty key path or a file that cannot be written.
bool createKey(RegistryRoot root, const QString &keyPath, RegistryKey *key);

// Deletes subKey below keyPath with every key and value under it. Fails when
// either key is missing or the file cannot be written.
bool removeKey(RegistryRoot root, const QString &keyPath, const QString &subKey);

} // namespace registry
} // namespace platform
