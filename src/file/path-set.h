#pragma once
// Paths, each counted as often as it was put in, looked up by path: whether
// a path or a folder above it is in the set, whether anything below it is,
// and under which names of a folder, each in a few hash look-ups however
// many paths the set holds. A folder of a path is what comes before one of
// its "/": "/a/b" lies below "/a", not below "/a/b" nor beside it as "/a/bc"
// does. Paths are taken as given; callers clean them ("b/" and "b" differ here).

#include <QHash>
#include <QString>
#include <QStringList>

class PathSet
{
public:
    void insert(const QString &path);
    // Takes one of the path's insertions out; nothing when there is none.
    void remove(const QString &path);
    bool isEmpty() const { return m_paths.isEmpty(); }

    // The path itself is in the set.
    bool contains(const QString &path) const { return m_paths.contains(path); }
    // The path itself, or a folder above it, is in the set.
    bool containsOrAbove(const QString &path) const;
    // Something below the path is in the set.
    bool containsBelow(const QString &path) const;
    // The path, a folder above it or something below it is in the set.
    bool meets(const QString &path) const { return containsOrAbove(path) || containsBelow(path); }
    // The names of the items in folder that are in the set or hold something that is.
    QStringList namesBelow(const QString &folder) const { return m_below.value(folder).keys(); }

private:
    QHash<QString, int> m_paths; // each path and its count
    // Each folder of a path in the set, with the names in it that lead to
    // one and the count of the paths each leads to.
    QHash<QString, QHash<QString, int>> m_below;
};
