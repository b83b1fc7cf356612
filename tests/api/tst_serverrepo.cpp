/*
 * Checks how ServerRepo and ListFilesInfo are read from jansson values and from QVariant maps:
 * which members each reader fills, the defaults used when a member is missing or has another type,
 * and how non-objects are flagged. Lists are read in order while skipping non-objects. ServerRepo
 * permissions are tested letter by letter and merged from several grants under keys. A
 * ListFilesInfo is written to compact JSON and read back. Finally, a vector of entries has to
 * cross threads over a queued connection made by signal name.
 */
#include "common/testmain.h"
#include "common/waits.h"
#include "api/server-repo.h"

#include <QThread>
#include <memory>

namespace {

// Releases a parsed fixture with json_decref when its JsonPtr leaves scope. The readers get only
// the raw pointer.
struct JsonDeleter {
    void operator()(json_t *value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

JsonPtr parse(const char *text)
{
    json_error_t error;
    // JSON_DECODE_ANY lets a top-level array, string, null or number parse, which the flagging
    // test needs.
    JsonPtr value(json_loads(text, JSON_DECODE_ANY, &error));
    // A malformed fixture aborts the whole run, since it is a fault in the test data rather than
    // in the readers.
    if (!value)
        qFatal("bad fixture %s: %s", text, error.text);
    return value;
}

ServerRepo library(const char *text)
{
    // The temporary JsonPtr lives until the end of the full expression, so the value is freed only
    // after fromJsonObject has returned.
    return ServerRepo::fromJsonObject(parse(text).get(), nullptr);
}

ListFilesInfo entry(const char *text)
{
    return ListFilesInfo::fromJsonObject(parse(text).get());
}

// Receives a listing on its own thread, as the folder manager does.
class ListingSink : public QObject
{
    Q_OBJECT
public:
    // Written on the sink's thread and read by the test only after thread.wait returns, which
    // orders the two accesses.
    std::vector<ListFilesInfo> received;
public slots:
    // Stores the listing, then stops the event loop of the thread the sink lives in, so that
    // thread.wait in the test returns.
    void take(std::vector<ListFilesInfo> infos) { received = infos; thread()->quit(); }
};

class ListingSource : public QObject
{
    Q_OBJECT
signals:
    // Carries the vector by value, so a queued delivery needs the type registered under this exact
    // spelling.
    void listed(std::vector<ListFilesInfo> infos);
};

} // namespace

class TestServerRepo : public QObject
{
    Q_OBJECT
private slots:
    void readsEveryLibraryMember()
    {
        const ServerRepo repo = library(R"({
            "id": "4f1c", "name": "Büro", "desc": "team files", "mtime": 1600000000,
            "size": 5000000000, "secret_level": 2, "encrypted": true, "type": 2,
            "permission": "rw", "virtual": true, "source_type": 1, "source_id": 42,
            "source_name": "grp", "owner_id": 7, "owner_type": 2, "owner_name": "bob",
            "dir_count": 9, "file_count": 9})");
        QCOMPARE(repo.id, QStringLiteral("4f1c"));
        QCOMPARE(repo.name, QStringLiteral("Büro"));
        QCOMPARE(repo.description, QStringLiteral("team files"));
        QCOMPARE(repo.mtime, Q_INT64_C(1600000000));
        // The JSON reader copies mtime into ctime and atime.
        QCOMPARE(repo.ctime, repo.mtime);
        QCOMPARE(repo.atime, repo.mtime);
        QCOMPARE(repo.size, Q_INT64_C(5000000000));
        QCOMPARE(repo.secretLevel, 2);
        QVERIFY(repo.encrypted);
        QCOMPARE(repo.repoType, 2);
        QCOMPARE(repo.permission, QStringLiteral("rw"));
        // readable follows from the permission text. The rules table shows "rw" is readable, while
        // "-r", "" and "R" are not.
        QVERIFY(repo.readable);
        QVERIFY(repo.isVirtual);
        QCOMPARE(repo.objectType, QStringLiteral("repo"));
        // Every library read from JSON gets objectType "repo" and attributes 16.
        QCOMPARE(repo.attributes, 16);
        QCOMPARE(repo.sourceType, 1);
        QCOMPARE(repo.sourceId, Q_INT64_C(42));
        QCOMPARE(repo.sourceName, QStringLiteral("grp"));
        QCOMPARE(repo.ownerId, Q_INT64_C(7));
        QCOMPARE(repo.ownerType, 2);
        QCOMPARE(repo.ownerName, QStringLiteral("bob"));
        // Not part of the library list's reading.
        QCOMPARE(repo.dirCount, 0);
        QCOMPARE(repo.fileCount, 0);
        QVERIFY(repo.headCommitId.isEmpty());
    }

    void libraryMemberRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("expected");
        // A missing secret_level gives -1, but a string or null gives 0, so absence and a wrong
        // type stay distinguishable.
        QTest::newRow("secret level missing") << QByteArray("{}") << "secretLevel" << qint64(-1);
        QTest::newRow("secret level text") << QByteArray(R"({"secret_level":"3"})") << "secretLevel" << qint64(0);
        QTest::newRow("secret level null") << QByteArray(R"({"secret_level":null})") << "secretLevel" << qint64(0);
        QTest::newRow("encrypted true") << QByteArray(R"({"encrypted":true})") << "encrypted" << qint64(1);
        // Only a JSON true sets a flag: 1 and the string "true" both leave encrypted, and likewise
        // isVirtual, at 0.
        QTest::newRow("encrypted 1") << QByteArray(R"({"encrypted":1})") << "encrypted" << qint64(0);
        QTest::newRow("encrypted text") << QByteArray(R"({"encrypted":"true"})") << "encrypted" << qint64(0);
        QTest::newRow("virtual 1") << QByteArray(R"({"virtual":1})") << "isVirtual" << qint64(0);
        QTest::newRow("permission rw") << QByteArray(R"({"permission":"rw"})") << "readable" << qint64(1);
        QTest::newRow("permission -r") << QByteArray(R"({"permission":"-r"})") << "readable" << qint64(0);
        QTest::newRow("permission empty") << QByteArray(R"({"permission":""})") << "readable" << qint64(0);
        QTest::newRow("permission upper R") << QByteArray(R"({"permission":"R"})") << "readable" << qint64(0);
        // Times are read only from JSON integers, so a real like 1.5 gives 0.
        QTest::newRow("mtime real") << QByteArray(R"({"mtime":1.5})") << "mtime" << qint64(0);
        // 4294967296000 is 2^32 times 1000 and is kept whole in 64 bits.
        QTest::newRow("mtime beyond 32 bits") << QByteArray(R"({"mtime":4294967296000})") << "mtime" << Q_INT64_C(4294967296000);
        // 4294967299 is 2^32 + 3, and only the low 32 bits survive, leaving 3.
        QTest::newRow("type cut to 32 bits") << QByteArray(R"({"type":4294967299})") << "repoType" << qint64(3);
        QTest::newRow("name not a string") << QByteArray(R"({"name":12})") << "nameLength" << qint64(0);
    }

    void libraryMemberRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(qint64, expected);
        const ServerRepo repo = library(json.constData());
        // Each row names one member to compare. Bools become 0 or 1, and the name's length stands
        // for the name.
        const QMap<QString, qint64> fields{
            {"secretLevel", repo.secretLevel}, {"encrypted", repo.encrypted},
            {"isVirtual", repo.isVirtual},     {"readable", repo.readable},
            {"mtime", repo.mtime},             {"repoType", repo.repoType},
            {"nameLength", repo.name.size()}};
        QCOMPARE(fields.value(field), expected);
    }

    void entryTypeDecidesAttributesAndDescription_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<QString>("description");
        // Only the exact type "file" gets attributes 32; anything else, including "FILE" or no
        // type, gets 16. The description is kept only for type "repo".
        QTest::newRow("file") << QByteArray(R"({"type":"file","desc":"d"})") << 32 << QString();
        QTest::newRow("dir") << QByteArray(R"({"type":"dir","desc":"d"})") << 16 << QString();
        QTest::newRow("repo") << QByteArray(R"({"type":"repo","desc":"d"})") << 16 << QStringLiteral("d");
        QTest::newRow("other type") << QByteArray(R"({"type":"link"})") << 16 << QString();
        QTest::newRow("no type") << QByteArray("{}") << 16 << QString();
        QTest::newRow("upper-case FILE") << QByteArray(R"({"type":"FILE"})") << 16 << QString();
    }

    void entryTypeDecidesAttributesAndDescription()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, attributes);
        QFETCH(QString, description);
        const ListFilesInfo info = entry(json.constData());
        QCOMPARE(info.attributes, attributes);
        QCOMPARE(info.description, description);
    }

    void readsEveryEntryMember()
    {
        const ListFilesInfo info = entry(R"({"path":"/a/b.txt","name":"b.txt","id":"0a1b",
            "type":"file","mtime":1700000000,"size":12,"permission":"rw"})");
        QCOMPARE(info.path, QStringLiteral("/a/b.txt"));
        QCOMPARE(info.name, QStringLiteral("b.txt"));
        QCOMPARE(info.id, QStringLiteral("0a1b"));
        QCOMPARE(info.objectType, QStringLiteral("file"));
        // Entries default secretLevel to -1, as libraries do when the member is missing.
        QCOMPARE(info.secretLevel, -1);
        QCOMPARE(info.mtime, Q_INT64_C(1700000000));
        QCOMPARE(info.atime, info.mtime);
        QCOMPARE(info.ctime, info.mtime);
        QCOMPARE(info.size, Q_INT64_C(12));
        // listFlag starts false for every freshly read entry.
        QVERIFY(!info.listFlag);
        // Library-only members stay untouched for entries.
        QVERIFY(info.permission.isEmpty());
        QVERIFY(info.repoId.isEmpty());
        QVERIFY(info.parentDir.isEmpty());
    }

    void valuesThatAreNotObjectsAreFlagged_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("array") << QByteArray(R"([{"id":"x"}])");
        QTest::newRow("string") << QByteArray(R"("id")");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("number") << QByteArray("7");
    }

    void valuesThatAreNotObjectsAreFlagged()
    {
        QFETCH(QByteArray, json);
        const JsonPtr value = parse(json.constData());
        // ok starts true, so a false proves the reader cleared it.
        bool ok = true;
        const ServerRepo repo = ServerRepo::fromJsonObject(value.get(), nullptr, &ok);
        QVERIFY(!ok);
        QVERIFY(repo.id.isEmpty());
        ok = true;
        const ListFilesInfo info = ListFilesInfo::fromJsonObject(value.get(), &ok);
        QVERIFY(!ok);
        QVERIFY(info.name.isEmpty());

        // A null pointer is flagged too, not only a value of the wrong type.
        bool okFromNull = true;
        ServerRepo::fromJsonObject(nullptr, nullptr, &okFromNull);
        QVERIFY(!okFromNull);
    }

    void libraryListKeepsOrderAndSkipsNonObjects()
    {
        bool ok = false;
        const JsonPtr good = parse(R"([{"id":"b"},{"id":"a"}])");
        std::vector<ServerRepo> repos = ServerRepo::listFromJsonArray(good.get(), nullptr, &ok);
        QVERIFY(ok);
        QCOMPARE(int(repos.size()), 2);
        QCOMPARE(repos[0].id, QStringLiteral("b"));
        QCOMPARE(repos[1].id, QStringLiteral("a"));

        // The number, null and string are skipped and ok turns false, while the two objects keep
        // their order, a then c.
        const JsonPtr mixed = parse(R"([{"id":"a"}, 3, null, "x", {"id":"c"}])");
        repos = ServerRepo::listFromJsonArray(mixed.get(), nullptr, &ok);
        QVERIFY(!ok);
        QCOMPARE(int(repos.size()), 2);
        QCOMPARE(repos[1].id, QStringLiteral("c"));
    }

    void libraryListOfNonArrayIsEmptyNotAnError()
    {
        bool ok = false;
        const JsonPtr object = parse(R"({"id":"a"})");
        // A non-array top-level value gives an empty list with ok still true, unlike a non-object
        // passed to the single reader.
        QVERIFY(ServerRepo::listFromJsonArray(object.get(), nullptr, &ok).empty());
        QVERIFY(ok);
        // A null array also gives an empty list, with the ok pointer left out.
        QVERIFY(ServerRepo::listFromJsonArray(nullptr, nullptr).empty());
    }

    void hasPermission_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("expected");
        QTest::newRow("present") << "rw" << "w" << true;
        QTest::newRow("absent") << "r" << "w" << false;
        // A '-' before a letter negates it, and matching is case-sensitive, so "RW" grants no w.
        QTest::newRow("negated") << "r-w" << "w" << false;
        QTest::newRow("other case") << "RW" << "w" << false;
    }

    void hasPermission()
    {
        QFETCH(QString, permission);
        QFETCH(QString, letter);
        QFETCH(bool, expected);
        ServerRepo repo;
        repo.permission = permission;
        QCOMPARE(repo.hasPermission(letter), expected);
    }

    void ownPermissionKeyHashesSourceAndOwner()
    {
        ServerRepo repo;
        repo.id = "lib";
        repo.sourceType = 1;
        repo.sourceId = 42;
        repo.sourceName = "grp";
        repo.ownerType = 2;
        repo.ownerId = 7;
        repo.ownerName = "bob";
        // The key is the id, then '*', then 32 hex characters derived from the three source and
        // three owner members.
        QCOMPARE(repo.ownPermissionKey(), QStringLiteral("lib*bdf2e6d9dddcd518d29b962c489db18d"));
    }

    void addPermissionMergesGrants()
    {
        ServerRepo repo;
        repo.id = "lib";
        repo.permission = "r";
        // Merging "rw" into "r" gives "rw" and returns true. The library's own grant is stored
        // first under its own key, followed by group-1's grant.
        QVERIFY(repo.addPermission("group-1", "rw"));
        QCOMPARE(repo.permission, QStringLiteral("rw"));
        QCOMPARE(repo.permissionSources.size(), 2);
        QCOMPARE(repo.permissionSources.first(), qMakePair(repo.ownPermissionKey(), QStringLiteral("r")));

        // Nothing new, but the grant replaces the earlier one of the same key.
        QVERIFY(!repo.addPermission("group-1", "r"));
        QCOMPARE(repo.permissionSources.size(), 2);
        QCOMPARE(repo.permissionSources.last(), qMakePair(QStringLiteral("group-1"), QStringLiteral("r")));
        QCOMPARE(repo.permission, QStringLiteral("rw"));
    }

    void readsVariantMaps()
    {
        // From a variant map, mtime keeps 64 bits and atime copies it, dir_count and file_count
        // are read here unlike from JSON, a missing secret level gives -1, and attributes are 16.
        const ServerRepo repo = ServerRepo::fromRepoMap(
            {{"id", "r1"}, {"name", "n"}, {"encrypted", true}, {"type", "repo"},
             {"mtime", Q_INT64_C(5000000000)}, {"size", 9}, {"dir_count", 3}, {"file_count", 4}});
        QCOMPARE(repo.mtime, Q_INT64_C(5000000000));
        QCOMPARE(repo.atime, repo.mtime);
        QVERIFY(repo.encrypted);
        QCOMPARE(repo.dirCount, 3);
        QCOMPARE(repo.fileCount, 4);
        QCOMPARE(repo.secretLevel, -1);
        QCOMPARE(repo.attributes, 16);

        // A newly created library is read from repo_-prefixed keys, and user_id fills both
        // sourceId and ownerId.
        const ServerRepo created = ServerRepo::fromNewRepoMap(
            {{"repo_id", "r2"}, {"repo_name", "new"}, {"user_id", 77}, {"secret_level", 1}});
        QCOMPARE(created.id, QStringLiteral("r2"));
        QCOMPARE(created.name, QStringLiteral("new"));
        QCOMPARE(created.objectType, QStringLiteral("repo"));
        QCOMPARE(created.sourceId, Q_INT64_C(77));
        QCOMPARE(created.ownerId, Q_INT64_C(77));
        QCOMPARE(created.secretLevel, 1);

        // A directory's size is forced to 0 despite size 5. A file keeps its size and takes ctime
        // from mtime.
        const ListFilesInfo dir = ListFilesInfo::fromVariantMap({{"type", "dir"}, {"size", 5}});
        QCOMPARE(dir.size, Q_INT64_C(0));
        QCOMPARE(dir.attributes, 16);
        const ListFilesInfo file = ListFilesInfo::fromVariantMap({{"type", "file"}, {"size", 5}, {"mtime", 11}});
        QCOMPARE(file.size, Q_INT64_C(5));
        QCOMPARE(file.ctime, Q_INT64_C(11));
        QCOMPARE(file.attributes, 32);
    }

    void compactJsonRoundTrip()
    {
        ListFilesInfo info;
        info.size = 5;
        info.atime = 2;
        info.ctime = 3;
        info.mtime = 4;
        info.op = 1;
        info.name = QStringLiteral("ä.txt");
        info.objectType = "file";
        info.path = "/d/ä.txt";
        info.id = "f00";
        const QString text = info.toCompactJson();
        // Two-letter keys appear in a fixed order with ", " and ": " separators, and non-ASCII
        // text is written as it is, not escaped.
        QCOMPARE(text, QStringLiteral(R"({"sz": 5, "at": 2, "ct": 3, "mt": 4, "op": 1, )"
                                      R"("na": "ä.txt", "ty": "file", "pa": "/d/ä.txt", "fi": "f00"})"));

        // Reading the compact form back restores each written member and derives attributes 32
        // from type "file". entryPath then equals the path.
        const ListFilesInfo back = ListFilesInfo::fromCompactJson(parse(text.toUtf8().constData()).get());
        QCOMPARE(back.name, info.name);
        QCOMPARE(back.path, info.path);
        QCOMPARE(back.id, info.id);
        QCOMPARE(back.size, info.size);
        QCOMPARE(back.atime, info.atime);
        QCOMPARE(back.ctime, info.ctime);
        QCOMPARE(back.mtime, info.mtime);
        QCOMPARE(back.op, info.op);
        QCOMPARE(back.attributes, 32);
        QCOMPARE(back.entryPath(), info.path);
    }

    void listingsTravelThroughQueuedConnections()
    {
        QThread thread;
        ListingSink sink;
        // The sink lives on the worker thread, so emitting from the test thread queues the call
        // instead of running it directly.
        sink.moveToThread(&thread);
        ListingSource source;
        // Connected by name, so the type must be known by name to cross threads.
        QVERIFY(connect(&source, SIGNAL(listed(std::vector<ListFilesInfo>)), &sink,
                        SLOT(take(std::vector<ListFilesInfo>))));
        // Started only after the move and the connection, so the first event the loop sees is the
        // queued take.
        thread.start();
        ListFilesInfo info;
        info.name = "x";
        emit source.listed({info});
        // Succeeds only once take has run and quit the loop; a timeout fails the test.
        QVERIFY(thread.wait(waits::kSucceedsMs));
        QCOMPARE(int(sink.received.size()), 1);
        QCOMPARE(sink.received.front().name, QStringLiteral("x"));
    }
};

TOVRIN_TEST_MAIN(TestServerRepo)
#include "tst_serverrepo.moc"
