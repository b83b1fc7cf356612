#pragma once
// The fake server's libraries, shared between the test thread and the server's
// worker threads. Every call is atomic; the callbacks run under the model's lock
// and must not call back into the model.

#include "fakelibrary.h"

#include <mutex>

#include <optional>
#include <vector>

class FakeModel
{
public:
    using Libraries = std::vector<FakeLibrary>; // in the order of the library list

    void addLibrary(const FakeLibrary &library); // replaces one with the same id
    bool removeLibrary(const QString &id);
    std::optional<FakeLibrary> library(const QString &id) const;
    QStringList libraryIds() const;

    bool writeFile(const QString &libraryId, const QString &path, const QByteArray &content,
                   qint64 mtime = 0); // 0: now; makes missing folders
    bool makeFolder(const QString &libraryId, const QString &path);
    std::optional<QByteArray> fileContent(const QString &libraryId, const QString &path) const;
    bool exists(const QString &libraryId, const QString &path) const;

    template <typename Callback>
    auto withLibraries(Callback &&callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return callback(m_libraries);
    }

    // callback(FakeLibrary *library), null when there is no such library
    template <typename Callback>
    auto withLibrary(const QString &id, Callback &&callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return callback(find(m_libraries, id));
    }

    static FakeLibrary *find(Libraries &libraries, const QString &id);
    static qint64 now();

private:
    mutable std::mutex m_mutex;
    Libraries m_libraries;
};
