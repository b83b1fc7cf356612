/*
 * Holds one registry value (root, key path, name, and either a string or a DWORD) and writes it
 * through the platform registry layer, making the key first when needed; removeKey is a separate
 * static deletion. Results from the layer map to 0 for success and -1 for failure.
 */
#include "utils/registry-value-entry.h"

RegistryValueEntry::RegistryValueEntry(platform::RegistryRoot root, const QString &keyPath,
                                       const QString &valueName, const QString &value, bool expandable)
    : root(root), keyPath(keyPath), valueName(valueName), stringValue(value), dwordValue(0),
      kind(expandable ? ExpandableString : String)
{
}

// stringValue is left empty; write uses only dwordValue for this kind.
RegistryValueEntry::RegistryValueEntry(platform::RegistryRoot root, const QString &keyPath,
                                       const QString &valueName, quint32 value)
    : root(root), keyPath(keyPath), valueName(valueName), dwordValue(value), kind(Dword)
{
}

int RegistryValueEntry::openOrCreateKey(platform::RegistryKey *key) const
{
    return platform::registry::createKey(root, keyPath, key) ? 0 : -1;
}

int RegistryValueEntry::write() const
{
    platform::RegistryKey key;
    if (openOrCreateKey(&key) != 0)
        return -1;
    // Any kind other than the two string kinds is written as a DWORD.
    const QVariant value = kind == String || kind == ExpandableString ? QVariant(stringValue)
                                                                      : QVariant(uint(dwordValue));
    // Writes to the root and path that openOrCreateKey filled in.
    return platform::registry::writeValue(key.root, key.path, valueName, value) ? 0 : -1;
}

int RegistryValueEntry::removeKey(platform::RegistryRoot root, const QString &keyPath,
                                  const QString &subKey)
{
    return platform::registry::removeKey(root, keyPath, subKey) ? 0 : -1;
}
