#pragma once
// Paths, each counted as often as it was put in, looked up by path: whether
// a path or a folder above it is in the set, and whether anything below it
// is, each in a few hash look-ups however many paths the set holds. A
// folder of a path is what comes before one of its "/": "/a/b" lies below
// "/a", not below "/a/b" nor beside it as "/a/bc" does. Paths are taken as
// given; callers clean them ("b/" and "b" differ here).

#include <QHash>
#include <QString>

class PathSet
{
public:
    void insert(const QString &path);
    // Takes one of the path's insertions out; nothing when there is none.
    void remove(const QString &path);
    bool isEmpty() const { return m_paths.isEmpty(); }

    // The path itself, or a folder above it, is in the set.
    bool containsOrAbove(const QString &path) const;
    // Something below the path is in the set.
    bool containsBelow(const QString &path) const;

private:
    QHash<QString, int> m_paths; // each path and its count
    QHash<QString, int> m_below; // each folder of a path in the set and the count of those below it
};
