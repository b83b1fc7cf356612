#pragma once
// The folder manager's calls that answer later, waited for the way a test
// may: events are served until the continuation has come.

#include "common/waits.h"
#include "file/folder-mgr.h"

#include <QDeadlineTimer>
#include <QTest>
#include <memory>

namespace folderwait {

// Long enough for any wait of the manager's own (the fixture gives it
// waits::kSucceedsMs) to end first.
const int kWaitMs = 2 * waits::kSucceedsMs;

// Starts the call with a continuation that stores what it gives, and
// serves events until it came. A wait that ends without it fails the test:
// the default value it would give could pass for an answer. What comes
// later still finds its place, not this frame's.
template <typename Result, typename Start>
Result waitFor(Start start, int waitMs = kWaitMs)
{
    struct Answer
    {
        bool came = false;
        Result result{};
    };
    const auto answer = std::make_shared<Answer>();
    start([answer](Result given) {
        answer->result = std::move(given);
        answer->came = true;
    });
    const bool came = QTest::qWaitFor([&] { return answer->came; }, waitMs);
    QTest::qVerify(came, "came", "the folder manager did not answer", __FILE__, __LINE__);
    return answer->result;
}

inline std::vector<ListFilesInfo> getFiles(FolderMgr *mgr, const QString &repoId, const QString &path, qint32 &code,
                                           bool *answered = nullptr)
{
    const FolderMgr::Listing listing = waitFor<FolderMgr::Listing>(
        [&](auto done) { mgr->getFiles(repoId, path, QDeadlineTimer::Forever, done); });
    code = listing.code;
    if (answered)
        *answered = listing.answered;
    return listing.entries;
}

inline std::vector<ListFilesInfo> getAllRepoFiles(FolderMgr *mgr, const QString &repoId, const QString &path,
                                                  bool withLocal, bool withStatus, qint32 *code,
                                                  bool *known = nullptr)
{
    using Merged = std::pair<FolderMgr::Listing, bool>;
    const Merged merged = waitFor<Merged>([&](auto done) {
        mgr->getAllRepoFiles(
            repoId, path, withLocal, withStatus, QDeadlineTimer::Forever,
            [done](const FolderMgr::Listing &listing, bool isKnown) { done(Merged(listing, isKnown)); },
            known != nullptr);
    });
    *code = merged.first.code;
    if (known)
        *known = merged.second;
    return merged.first.entries;
}

inline int pathStatus(FolderMgr *mgr, const QString &repoId, const QString &repoPath, const QString &localPath,
                      PathInfo &info, bool existenceOnly)
{
    using Status = std::pair<int, PathInfo>;
    const Status status = waitFor<Status>([&](auto done) {
        mgr->pathStatus(repoId, repoPath, localPath, existenceOnly, QDeadlineTimer::Forever,
                        [done](int result, const PathInfo &found) { done(Status(result, found)); });
    });
    info = status.second;
    return status.first;
}

inline int getPathInfo(FolderMgr *mgr, const QString &drivePath, PathInfo &info, bool existenceOnly)
{
    using Status = std::pair<int, PathInfo>;
    const Status status = waitFor<Status>([&](auto done) {
        mgr->getPathInfo(drivePath, existenceOnly, QDeadlineTimer::Forever,
                         [done](int result, const PathInfo &found) { done(Status(result, found)); });
    });
    info = status.second;
    return status.first;
}

inline int removeFile(FolderMgr *mgr, const QString &localPath, const QString &repoId, const QString &repoPath)
{
    return waitFor<int>(
        [&](auto done) { mgr->removeFile(localPath, repoId, repoPath, QDeadlineTimer::Forever, done); });
}

inline int renameFile(FolderMgr *mgr, const QString &localPath, const QString &repoId, const QString &repoPath,
                      const QString &newName)
{
    return waitFor<int>(
        [&](auto done) { mgr->renameFile(localPath, repoId, repoPath, newName, QDeadlineTimer::Forever, done); });
}

inline int copyOrMoveFiles(FolderMgr *mgr, const QString &srcRepoId, const QString &srcDir, const QString &names,
                           const QString &dstRepoId, const QString &dstDir, qint32 copy)
{
    return waitFor<int>([&](auto done) {
        mgr->copyOrMoveFiles(srcRepoId, srcDir, names, dstRepoId, dstDir, copy, QDeadlineTimer::Forever, done);
    });
}

} // namespace folderwait
