/*
 * Keeps two counted hashes in step: insert adds the path to m_paths and, for each "/", counts the
 * name after it under the text before it in m_below. remove undoes exactly those counts, dropping
 * any entry that falls to zero, so m_below never holds an empty folder.
 */
#include "file/path-set.h"

namespace {

// The name in path that follows the "/" at slash.
QString nameAfter(const QString &path, int slash)
{
    const int next = path.indexOf(QLatin1Char('/'), slash + 1);
    return path.mid(slash + 1, next < 0 ? -1 : next - slash - 1);
}

} // namespace

void PathSet::insert(const QString &path)
{
    ++m_paths[path];
    // Inserting "/a/b" counts m_below[""]["a"] and m_below["/a"]["b"].
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
        ++m_below[path.left(slash)][nameAfter(path, slash)];
}

void PathSet::remove(const QString &path)
{
    const auto found = m_paths.find(path);
    if (found == m_paths.end())
        return;
    if (--*found == 0)
        m_paths.erase(found);
    // The path was inserted before, so it walks the same slashes and both finds succeed.
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const auto folder = m_below.find(path.left(slash));
        const auto name = folder->find(nameAfter(path, slash));
        if (--*name == 0)
            folder->erase(name);
        if (folder->isEmpty())
            m_below.erase(folder);
    }
}

bool PathSet::containsOrAbove(const QString &path) const
{
    // An empty set skips the scan over every folder of the path.
    if (m_paths.isEmpty())
        return false;
    if (m_paths.contains(path))
        return true;
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        if (m_paths.contains(path.left(slash)))
            return true;
    }
    return false;
}

bool PathSet::containsBelow(const QString &path) const
{
    return m_below.contains(path);
}
