#pragma once
// One library of the fake server: what the library list says about it, and its
// tree of folders and files kept in memory. Paths begin with "/"; "/" is the root.

#include "fakeentry.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class FakeLibrary
{
public:
    using Tree = QList<QPair<QString, FakeEntry>>; // paths relative to the tree's top

    FakeLibrary(const QString &id = QString(), const QString &name = QString());

    // What the library list reports; tests set these freely before adding the library.
    QString id;
    QString name;
    QString description;
    int type = 0;               // 0 own, 1 shared, 2 group, 3 department...
    QString permission = "rw";
    bool encrypted = false;
    QString password;           // the library password when encrypted
    qint64 mtime = 0;
    QString headCommit;         // 40 hex digits, new after every change
    QString ownerName;

    // "/a//b/" -> "/a/b"; empty when the path climbs out of the library.
    static QString normalizePath(const QString &path);
    static QString parentOf(const QString &path);
    static QString nameOf(const QString &path);
    static QString childPath(const QString &folder, const QString &name);
    static bool isInside(const QString &path, const QString &top); // top itself included

    bool isFolder(const QString &path) const;
    bool isFile(const QString &path) const;
    const FakeEntry *entry(const QString &path) const;
    QStringList childNames(const QString &folder) const; // folders first, then files, by name

    bool makeFolder(const QString &path, qint64 mtime);
    bool writeFile(const QString &path, const QByteArray &content, qint64 mtime, bool makeParents);
    bool remove(const QString &path);
    bool rename(const QString &path, const QString &newName);
    Tree subtree(const QString &path) const; // the item first, under its own name
    bool insertTree(const QString &folder, const QString &name, const Tree &tree);
    QString freeName(const QString &folder, const QString &name) const; // "a (1).txt" when taken

    QString objectId(const QString &path) const; // content hash: changes with the item
    qint64 totalSize() const;
    QString findByDigest(const QString &sha1Hex, qint64 size) const; // a file path or empty

    void touch(qint64 now); // records a change: new head commit and time

private:
    static bool isNormal(const QString &path); // what normalizePath would give back unchanged
    bool canHold(const QString &path) const; // the parent is a folder and the name is free
    void put(const QString &path, const FakeEntry &entry); // its parent is a folder
    void forget(const QString &path, const FakeEntry &entry); // the index's part; the caller erases it
    void changed(const QString &path); // the ids of the folders that hold it are out of date
    QString folderId(const QString &folder) const; // its children's ids known

    // Every item but the root, by normalised path. The items inside a folder
    // follow one another, from the folder's path + "/" on.
    QMap<QString, FakeEntry> m_entries;
    QHash<QString, QSet<QString>> m_children; // a folder's path -> the names in it
    QMultiHash<QString, QString> m_filesByDigest; // SHA-1 of the content -> file paths
    qint64 m_totalSize = 0;
    mutable QHash<QString, QString> m_folderIds; // path -> objectId, until something inside changes
};
