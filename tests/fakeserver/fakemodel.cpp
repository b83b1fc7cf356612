/*
 * Holds the server's libraries behind one mutex; each public call takes the lock for its whole
 * run, so the test and the server threads see each change whole. Lookups by id go through find,
 * which withLibrary uses under the lock. Writes change a library, then call touch to give it a new
 * head commit and change time.
 */
#include "fakemodel.h"

#include <QDateTime>

#include <algorithm>

FakeLibrary *FakeModel::find(Libraries &libraries, const QString &id)
{
    const auto it = std::find_if(libraries.begin(), libraries.end(),
                                 [&](const FakeLibrary &l) { return l.id == id; });
    // A pointer into the vector, usable only while the lock is held and no library is added or
    // removed, since push_back may move elements.
    return it == libraries.end() ? nullptr : &*it;
}

qint64 FakeModel::now()
{
    // Whole seconds since the epoch, the unit used for every mtime here.
    return QDateTime::currentSecsSinceEpoch();
}

void FakeModel::addLibrary(const FakeLibrary &library)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaced in place, so the library keeps its position in the list.
    if (FakeLibrary *old = find(m_libraries, library.id))
        *old = library;
    else
        m_libraries.push_back(library);
}

bool FakeModel::removeLibrary(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every library with that id is removed, not just the first.
    const auto it = std::remove_if(m_libraries.begin(), m_libraries.end(),
                                   [&](const FakeLibrary &l) { return l.id == id; });
    const bool found = it != m_libraries.end();
    m_libraries.erase(it, m_libraries.end());
    return found;
}

std::optional<FakeLibrary> FakeModel::library(const QString &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeLibrary &l : m_libraries) {
        if (l.id == id)
            return l;
    }
    return std::nullopt;
}

QStringList FakeModel::libraryIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList ids;
    for (const FakeLibrary &l : m_libraries)
        ids << l.id;
    return ids;
}

bool FakeModel::writeFile(const QString &libraryId, const QString &path, const QByteArray &content,
                          qint64 mtime)
{
    return withLibrary(libraryId, [&](FakeLibrary *library) {
        // The file's time and the library's change time are separate: a test can give a file an
        // old mtime while the library still counts as changed now.
        const qint64 time = mtime ? mtime : now();
        if (!library || !library->writeFile(path, content, time, true))
            return false;
        // Only a successful change gets a new head commit.
        library->touch(now());
        return true;
    });
}

bool FakeModel::makeFolder(const QString &libraryId, const QString &path)
{
    return withLibrary(libraryId, [&](FakeLibrary *library) {
        if (!library || !library->makeFolder(path, now()))
            return false;
        library->touch(now());
        return true;
    });
}

std::optional<QByteArray> FakeModel::fileContent(const QString &libraryId, const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeLibrary &l : m_libraries) {
        if (l.id == libraryId && l.isFile(path))
            return l.entry(path)->content;
    }
    return std::nullopt;
}

bool FakeModel::exists(const QString &libraryId, const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeLibrary &l : m_libraries) {
        // The first library with the id decides; the root always counts as a folder.
        if (l.id == libraryId)
            return l.isFolder(path) || l.isFile(path);
    }
    return false;
}
