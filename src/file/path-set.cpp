#include "file/path-set.h"

void PathSet::insert(const QString &path)
{
    ++m_paths[path];
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
        ++m_below[path.left(slash)];
}

void PathSet::remove(const QString &path)
{
    const auto found = m_paths.find(path);
    if (found == m_paths.end())
        return;
    if (--*found == 0)
        m_paths.erase(found);
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const auto folder = m_below.find(path.left(slash));
        if (--*folder == 0)
            m_below.erase(folder);
    }
}

bool PathSet::containsOrAbove(const QString &path) const
{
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
