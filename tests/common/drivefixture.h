#pragma once
// A fake file server with one accepted token, an account for it, and the
// folder manager logged in to it with a clock the test moves by hand.

#include "common/waits.h"
#include "fakeserver.h"
#include "file/folder-mgr.h"
#include "file/stamp-store.h"
#include "mgr/account.h"
#include "mgr/configmsg.h"
#include "platform/filetimes.h"
#include "utils/server-secrets.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

namespace drivefixture {

const QString kToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f001234567");
const qint64 kUserId = 7;

// The client's shared secrets come from the source tree's server.ini.
inline FakeServerOptions serverOptions()
{
    qputenv("TOVRIN_SERVER_CONFIG", qgetenv("TOVRIN_SOURCE_DIR") + "/config/server.ini");
    ServerSecrets::reload();
    FakeServerOptions options;
    options.aesKey = ServerSecrets::aesKey();
    options.authSecret = ServerSecrets::authSecret();
    return options;
}

// A drive path: the drive's own two folders, then rest ("" or "/...").
inline QString drive(const QString &rest)
{
    return "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}/::{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}" + rest;
}

// The names of listed entries, in order.
inline QStringList entryNames(const std::vector<ListFilesInfo> &entries)
{
    QStringList names;
    for (const ListFilesInfo &entry : entries)
        names << entry.name;
    return names;
}

// The account that logs in to a server with the accepted token.
inline Account accountFor(const QUrl &server)
{
    return Account(server, kToken, kUserId, "alice", "Alice", "rw", 0);
}

// The accepted token and one library called "Docs".
inline void serveDocs(FakeServer &server, const QString &libraryId)
{
    server.addToken(kToken);
    server.model().addLibrary(FakeLibrary(libraryId, "Docs"));
}

inline FakeLibrary library(const QString &id, const QString &name, int type = 0)
{
    FakeLibrary lib(id, name);
    lib.type = type;
    return lib;
}

class DriveFixture
{
public:
    DriveFixture() : server(new FakeServer(serverOptions()))
    {
        server->addToken(kToken);
        port = server->start();
        account = accountFor(server->url());
        FolderMgr::instance()->setTimings(timings());
        configMsg::instance()->initDirsAndDb();
        // Every test starts with an empty local cache.
        QDir(configMsg::instance()->configDir() + "/file_data").removeRecursively();
    }

    ~DriveFixture()
    {
        FolderMgr::instance()->setAccount(Account());
        FolderMgr::instance()->setTimings(FolderMgr::Timings());
    }

    // The fixture's clock, quick polls, and a listing wait that a loaded
    // machine never reaches; a test that shortens one wait starts from these.
    FolderMgr::Timings timings()
    {
        FolderMgr::Timings timings;
        timings.nowSeconds = [this] { return clock; };
        timings.pollMs = 10;
        timings.polls = waits::kSucceedsMs / timings.pollMs;
        return timings;
    }

    // Logs in and waits until the folder manager knows `count` libraries and
    // has seen their heads, so that no first head reply drops a listing later.
    bool login(int count)
    {
        FolderMgr *mgr = FolderMgr::instance();
        mgr->setAccount(account);
        const auto ready = [&] {
            const QMap<QString, ServerRepo> repos = mgr->getAllRepo(-1);
            if (repos.size() != count)
                return false;
            for (const ServerRepo &repo : repos) {
                if (repo.headCommitId.isEmpty())
                    return false;
            }
            return true;
        };
        return QTest::qWaitFor(ready, waits::kSucceedsMs);
    }

    // The requests that reached the library's folder-listing endpoint.
    int listingRequests(const QString &repoId) const
    {
        return server->requestsTo("/api2/repos/" + repoId + "/dir/").size();
    }

    QString localPath(const QString &repoId, const QString &path) const
    {
        return FolderMgr::instance()->localCachePath(repoId, path);
    }

    static void writeLocal(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The local copy as a transfer that ended leaves it: the server's time
    // as its times, and recorded as the file that was stamped.
    static void stampLocal(const QString &path, qint64 serverTime)
    {
        QVERIFY(setFileTimes(path, serverTime, serverTime, serverTime));
        QVERIFY(StampStore::instance()->record(path, FileFingerprint::of(path), serverTime));
    }

    std::unique_ptr<FakeServer> server;
    quint16 port = 0;
    Account account;
    // Each fixture starts far after the last one, so failures that an
    // earlier test recorded in the long-lived folder manager have expired.
    qint64 clock = nextStart();

private:
    static qint64 nextStart()
    {
        static qint64 start = 1700000000;
        start += 100000;
        return start;
    }
};

} // namespace drivefixture
