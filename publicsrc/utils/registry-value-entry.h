#pragma once
// One registry value to write: a string or a DWORD under a key.

#include "platform/registry-store.h"

#include <QString>

class RegistryValueEntry
{
public:
    enum Kind { String = 1, ExpandableString = 2, Dword = 4 };

    RegistryValueEntry(platform::RegistryRoot root, const QString &keyPath, const QString &valueName,
                       const QString &value, bool expandable);
    RegistryValueEntry(platform::RegistryRoot root, const QString &keyPath, const QString &valueName,
                       quint32 value);

    // Opens the entry's key, making it when missing; 0 or -1.
    int openOrCreateKey(platform::RegistryKey *key) const;

    // Writes the value through openOrCreateKey; both string kinds are
    // written as plain strings. 0 on success, -1 on failure.
    int write() const;

    // Deletes subKey below keyPath with all its keys and values; 0 or -1.
    static int removeKey(platform::RegistryRoot root, const QString &keyPath, const QString &subKey);

    platform::RegistryRoot root;
    QString keyPath;
    QString valueName;
    QString stringValue;
    quint32 dwordValue;
    int kind;
};
