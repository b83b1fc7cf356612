// Starred files, the activity feed, commit changes and pictures, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/fetch-image-request.h"
#include "api/requests/get-avatar-request.h"
#include "api/requests/get-commit-details-request.h"
#include "api/requests/get-events-request.h"
#include "api/requests/get-starred-files-request.h"
#include "api/requests/star-file-request.h"
#include "api/requests/unstar-file-request.h"
#include "pngimage.h"

#include <QTemporaryDir>

using namespace requestharness;

namespace {

// Each starred file becomes one line of six |-joined fields; the numbers go through
// QString::number, so a size that was never read shows as 0.
QString starsText(const QList<QVariant> &values)
{
    return recordsText<StarredFile>(values.at(0), [](const StarredFile &f) {
        return QStringList{f.repo,
                           f.repo_name,
                           f.path,
                           QString::number(f.size),
                           QString::number(f.mtime),
                           QString::number(f.secret_level)}
            .join('|');
    });
}

// The event lines come first, then " more=" and the signal's second argument; with no events the
// text starts with " more=", as in " more=0".
QString eventsText(const QList<QVariant> &values)
{
    return recordsText<CorvEvent>(values.at(0),
                                  [](const CorvEvent &e) {
                                      return QStringList{e.author,
                                                         e.nick,
                                                         e.anonymous ? "anonymous" : "named",
                                                         e.repo_name,
                                                         e.etype,
                                                         e.desc,
                                                         QString::number(e.time)}
                                          .join('|');
                                  })
           + " more=" + values.at(1).toString();
}

QString listText(const std::vector<QString> &texts)
{
    return QStringList(texts.begin(), texts.end()).join(',');
}

// Six comma lists in a fixed order: added files, deleted files, modified files, added dirs,
// deleted dirs and renamed files, where each rename reads "old>new".
QString commitText(const QList<QVariant> &values)
{
    const CommitDetails d = values.at(0).value<CommitDetails>();
    QStringList renamed;
    for (const auto &pair : d.renamed_files)
        renamed << pair.first + ">" + pair.second;
    return QStringList{listText(d.added_files),    listText(d.deleted_files),
                       listText(d.modified_files), listText(d.added_dirs),
                       listText(d.deleted_dirs),   renamed.join(',')}
        .join('|');
}

// "null" for an image that could not be read, otherwise width x height, as in "3x3".
QString imageText(const QImage &image)
{
    return image.isNull() ? QString("null")
                          : QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// Each key names a request case for the table rows; path is where answer() hangs its canned reply,
// and describe turns the success signal's arguments into the text the rows expect.
RequestCases cases()
{
    const QString commits = "/api2/repo_history_changes/" + LibraryId + "/";
    return {
        {"stars",
         {"/api2/starredfiles/", [](const Account &a) { return new GetStarredFilesRequest(a); },
          starsText}},
        {"star",
         {"/api2/starredfiles/",
          [](const Account &a) { return new StarFileRequest(a, LibraryId, "/a b/ü.txt"); }, done}},
        {"star, id with delimiters",
         {"/api2/starredfiles/",
          [](const Account &a) { return new StarFileRequest(a, "x&p=/y", "/a+b.txt"); }, done}},
        {"unstar",
         {"/api2/starredfiles/",
          [](const Account &a) { return new UnstarFileRequest(a, LibraryId, "/a b/ü.txt"); },
          done}},
        {"events",
         {"/api2/events/", [](const Account &a) { return new GetEventsRequest(a, 0); },
          eventsText}},
        {"events from 25",
         {"/api2/events/", [](const Account &a) { return new GetEventsRequest(a, 25); },
          eventsText}},
        {"events, negative start",
         {"/api2/events/", [](const Account &a) { return new GetEventsRequest(a, -3); },
          eventsText}},
        {"commit",
         {commits,
          [](const Account &a) { return new GetCommitDetailsRequest(a, LibraryId, "c1&x"); },
          commitText}},
        {"commit of an odd library",
         {"/api2/repo_history_changes/../",
          [](const Account &a) { return new GetCommitDetailsRequest(a, "../events", "c"); },
          commitText}},
        {"avatar",
         {"/api2/avatars/user/alice@example.com/resized/72/",
          [](const Account &a) { return new GetAvatarRequest(a, "alice@example.com", 72); },
          [](const QList<QVariant> &v) {
              return imageText(v.at(0).value<QImage>()) + " " + v.at(1).toString();
          }}},
        {"avatar of an odd address",
         {"/api2/avatars/user/a/b/resized/72/",
          [](const Account &a) { return new GetAvatarRequest(a, "a/b", 72); },
          [](const QList<QVariant> &v) { return imageText(v.at(0).value<QImage>()); }}},
        {"image",
         {"/media/pic.png",
          [](const Account &a) {
              return new FetchImageRequest(a.url.toString() + "/media/pic.png");
          },
          [](const QList<QVariant> &v) { return imageText(v.at(0).value<QImage>()); }}},
    };
}

// Readers turn one JSON object into the whole field list, so a field read from the wrong key shows
// up as a wrong name=value pair.
RecordReaders recordReaders()
{
    return {
        {"starred file",
         [](const json_t *o) {
             const StarredFile f = StarredFile::fromJsonObject(o);
             return fieldsText({{"repo", f.repo},
                                {"repo_name", f.repo_name},
                                {"path", f.path},
                                {"size", f.size},
                                {"mtime", f.mtime},
                                {"secret_level", f.secret_level}});
         }},
        {"event",
         [](const json_t *o) {
             const CorvEvent e = CorvEvent::fromJsonObject(o);
             return fieldsText({{"author", e.author},
                                {"nick", e.nick},
                                {"repo_id", e.repo_id},
                                {"repo_name", e.repo_name},
                                {"etype", e.etype},
                                {"commit_id", e.commit_id},
                                {"desc", e.desc},
                                {"time", e.time},
                                {"anonymous", e.anonymous}});
         }},
    };
}

} // namespace

class TestActivityRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    // QImage is registered so that QSignalSpy can record the avatar and image signals. Docs gets
    // one file and one folder, and two empty libraries follow, which makes the three libraries
    // that eventsPageThroughTheFeed pages through.
    void initTestCase()
    {
        qRegisterMetaType<QImage>("QImage");
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.writeFile("/a b/ü.txt", "four", 1600000000, true);
        docs.makeFolder("/sub", 1600000000);
        harness.server->model().addLibrary(docs);
        for (int i = 0; i < 2; ++i)
            harness.server->model().addLibrary(
                FakeLibrary(QString("lib-%1").arg(i), QString("L%1").arg(i)));
    }

    // Faults and recorded requests are cleared before each test; the fake server's model is kept,
    // so libraries and stars carry over.
    void init() { harness.reset(); }

    void sendsWhatTheServerExpects_data()
    {
        Harness::wireColumns();
        QTest::newRow("stars") << "stars"
                               << "GET"
                               << "/api2/starredfiles/" << QByteArray();
        // The body is form-encoded: slashes, the space and the UTF-8 bytes of ü are
        // percent-escaped.
        QTest::newRow("star") << "star"
                              << "POST"
                              << "/api2/starredfiles/"
                              << QByteArray("repo_id=" + LibraryId.toLatin1()
                                            + "&p=%2Fa%20b%2F%C3%BC.txt");
        // The & and = inside the id are escaped so they cannot start a new field, and + is escaped
        // as %2B.
        QTest::newRow("star: values stay values")
            << "star, id with delimiters"
            << "POST"
            << "/api2/starredfiles/" << QByteArray("repo_id=x%26p%3D%2Fy&p=%2Fa%2Bb.txt");
        // DELETE carries the same two fields in the query and sends no body.
        QTest::newRow("unstar") << "unstar"
                                << "DELETE"
                                << "/api2/starredfiles/?repo_id=" + LibraryId
                                       + "&p=%2Fa%20b%2F%C3%BC.txt"
                                << QByteArray();
        QTest::newRow("events") << "events"
                                << "GET"
                                << "/api2/events/" << QByteArray();
        QTest::newRow("events from 25") << "events from 25"
                                        << "GET"
                                        << "/api2/events/?start=25" << QByteArray();
        // A negative start is sent with no start field at all, just like start 0.
        QTest::newRow("events: no negative start") << "events, negative start"
                                                   << "GET"
                                                   << "/api2/events/" << QByteArray();
        QTest::newRow("commit") << "commit"
                                << "GET"
                                << "/api2/repo_history_changes/" + LibraryId + "/?commit_id=c1%26x"
                                << QByteArray();
        // The dots and slash of "../events" are escaped and those escapes escaped again, so the id
        // cannot leave its path segment.
        QTest::newRow("commit: the library id stays one segment")
            << "commit of an odd library"
            << "GET"
            << "/api2/repo_history_changes/%252E%252E%252Fevents/?commit_id=c" << QByteArray();
        QTest::newRow("avatar") << "avatar"
                                << "GET"
                                << "/api2/avatars/user/alice%40example.com/resized/72/"
                                << QByteArray();
        QTest::newRow("avatar: the address stays one segment")
            << "avatar of an odd address"
            << "GET"
            << "/api2/avatars/user/a%252Fb/resized/72/" << QByteArray();
        QTest::newRow("image") << "image"
                               << "GET"
                               << "/media/pic.png" << QByteArray();
    }

    void sendsWhatTheServerExpects() { harness.checkWire(cases()); }

    void readsReplies_data()
    {
        Harness::replyColumns();
        // Wrong-typed members read as empty text or 0, and so does a null secret_level, while an
        // absent secret_level reads -1. The size of 5000000000 checks values beyond 32 bits.
        QTest::newRow("stars")
            << "stars" << 200
            << QByteArray(R"([{"repo": "r", "repo_name": "R", "path": "/a", "size": 5000000000,
                                                  "mtime": 9, "secret_level": 2},
                                                 {"repo": "", "path": 7, "size": "5", "secret_level": null}, {}])")
            << "r|R|/a|5000000000|9|2\n|||0|0|0\n|||0|0|-1";
        QTest::newRow("stars: empty") << "stars" << 200 << QByteArray("[]") << "";
        // An object where a list is expected gives an empty list, not a failure, whereas
        // unparsable JSON fails with 500 even though the server sent 200.
        QTest::newRow("stars: an object") << "stars" << 200 << QByteArray(R"({"repo": "r"})") << "";
        QTest::newRow("stars: broken") << "stars" << 200 << QByteArray("[{]") << "failed 500";
        QTest::newRow("stars: refused") << "stars" << 401 << QByteArray() << "failed 401";
        // These rows fix which 200 bodies count as success for star: the text "it was a success!"
        // and an error object do, plain "ok" does not.
        QTest::newRow("star: the word")
            << "star" << 200 << QByteArray("it was a success!") << "done";
        QTest::newRow("star: an error object")
            << "star" << 200 << QByteArray(R"({"error": "x"})") << "done";
        QTest::newRow("star: neither") << "star" << 200 << QByteArray("ok") << "failed 500";
        QTest::newRow("unstar: neither") << "unstar" << 200 << QByteArray("\"ok\"") << "failed 500";
        QTest::newRow("unstar: refused") << "unstar" << 404 << QByteArray() << "failed 404";
        // An empty or non-text author or nick reads as "anonymous", and the anonymous flag follows
        // the author. For repo-create and repo-delete the description is built from the library
        // name and the server's desc is dropped, while repo-update keeps its own. A time given as
        // text reads 0, and more reports more_offset.
        QTest::newRow("events")
            << "events" << 200 << QByteArray(R"({"events": [
                   {"author": "a@x", "nick": "", "repo_name": "Photos", "etype": "repo-create",
                    "desc": "ignored", "time": 5},
                   {"author": "", "nick": "N", "etype": "repo-delete", "repo_name": "Old"},
                   {"author": 3, "etype": "repo-update", "desc": "Something else", "time": "7"}],
                 "more": true, "more_offset": 25})")
            << "a@x|anonymous|named|Photos|repo-create|Created repository \"Photos\"|5\n"
               "anonymous|N|anonymous|Old|repo-delete|Deleted repository \"Old\"|0\n"
               "anonymous|anonymous|anonymous||repo-update|Something else|0 more=25";
        // When more is true but more_offset is missing, 0 is reported; when more is anything other
        // than JSON true, -1 is reported whatever the offset.
        QTest::newRow("events: more without offset")
            << "events" << 200 << QByteArray(R"({"events": [], "more": true})") << " more=0";
        QTest::newRow("events: more not JSON true")
            << "events" << 200 << QByteArray(R"({"more": 1, "more_offset": 9})") << " more=-1";
        QTest::newRow("events: events not an array")
            << "events" << 200 << QByteArray(R"({"events": {"author": "a"}})") << " more=-1";
        QTest::newRow("events: broken") << "events" << 200 << QByteArray("{") << "failed 500";
        QTest::newRow("events: refused") << "events" << 500 << QByteArray() << "failed 500";
        // A non-text list member stays in the list as an empty entry; renamed_files is read in
        // pairs, and a leftover last name gets an empty target.
        QTest::newRow("commit")
            << "commit" << 200
            << QByteArray(
                   R"({"added_files": ["/a", 5, "/b"], "deleted_files": ["/c"], "modified_files": ["/m"],
                              "added_dirs": ["/d"], "deleted_dirs": ["/e"],
                              "renamed_files": ["/r1", "/r2", "/r3"]})")
            << "/a,,/b|/c|/m|/d|/e|/r1>/r2,/r3>";
        // Missing or non-list members give empty lists, so only the five separators remain.
        QTest::newRow("commit: empty") << "commit" << 200 << QByteArray("{}") << "|||||";
        QTest::newRow("commit: not lists")
            << "commit" << 200 << QByteArray(R"({"added_files": "/a"})") << "|||||";
        QTest::newRow("commit: broken") << "commit" << 200 << QByteArray("nope") << "failed 500";
        // avatar_data is base64 for the picture, and mtime arrives as the second value. Without
        // usable picture data the image is null but the request still succeeds; a missing or
        // non-text url fails it.
        QTest::newRow("avatar") << "avatar" << 200
                                << QByteArray(R"({"url": "/a.png", "avatar_data": ")"
                                              + squarePng(3).toBase64() + R"(", "mtime": 42})")
                                << "3x3 42";
        QTest::newRow("avatar: no picture data")
            << "avatar" << 200 << QByteArray(R"({"url": "/a.png", "mtime": "x"})") << "null 0";
        QTest::newRow("avatar: data that is no picture")
            << "avatar" << 200 << QByteArray(R"({"url": "/a.png", "avatar_data": "bm9wZQ=="})")
            << "null 0";
        QTest::newRow("avatar: no url")
            << "avatar" << 200 << QByteArray(R"({"avatar_data": ""})") << "failed 500";
        QTest::newRow("avatar: url not a text")
            << "avatar" << 200 << QByteArray(R"({"url": 1})") << "failed 500";
        QTest::newRow("avatar: broken") << "avatar" << 200 << QByteArray("{") << "failed 500";
        // Status 0 lets the fake server give its own avatar answer.
        QTest::newRow("avatar: served") << "avatar" << 0 << QByteArray() << "72x72 1600000000";
        QTest::newRow("image") << "image" << 200 << squarePng(4) << "4x4";
        // An empty body or one that is not a picture fails with 400, not 500.
        QTest::newRow("image: empty") << "image" << 200 << QByteArray() << "failed 400";
        QTest::newRow("image: not a picture")
            << "image" << 200 << QByteArray("<html/>") << "failed 400";
        QTest::newRow("image: refused") << "image" << 404 << QByteArray() << "failed 404";
    }

    void readsReplies() { harness.checkReply(cases()); }

    void readsEveryField_data()
    {
        recordColumns();
        QTest::newRow("starred file")
            << "starred file"
            << QByteArray(R"({"repo": "r", "repo_name": "R", "path": "/p", "size": 5000000001,
                "mtime": 5000000002, "secret_level": 3})")
            << "repo=r, repo_name=R, path=/p, size=5000000001, mtime=5000000002, secret_level=3";
        QTest::newRow("starred file: members of other types")
            << "starred file"
            << QByteArray(R"({"repo": 1, "repo_name": true, "path": [], "size": "5",
                "mtime": 1.5, "secret_level": "3"})")
            << "repo=, repo_name=, path=, size=0, mtime=0, secret_level=0";
        QTest::newRow("event")
            << "event"
            << QByteArray(R"({"author": "a@x", "nick": "Al", "repo_id": "r", "repo_name": "R",
                "etype": "repo-update", "commit_id": "c1", "desc": "Something else",
                "time": 5000000001})")
            << "author=a@x, nick=Al, repo_id=r, repo_name=R, etype=repo-update, commit_id=c1, "
               "desc=Something else, time=5000000001, anonymous=false";
        QTest::newRow("event: members of other types")
            << "event"
            << QByteArray(R"({"author": 1, "nick": 2, "repo_id": 3, "repo_name": 4, "etype": 5,
                "commit_id": 6, "desc": 7, "time": "8"})")
            << "author=anonymous, nick=anonymous, repo_id=, repo_name=, etype=, commit_id=, "
               "desc=, time=0, anonymous=true";
    }

    void readsEveryField() { checkRecord(recordReaders()); }

    void fetchesImagesOnlyFromTheWeb_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("a local file") << "file://%1";
        QTest::newRow("a local file, upper-case scheme") << "FILE://%1";
        QTest::newRow("a resource") << "qrc:/images/pic.png";
        QTest::newRow("no scheme") << "%1";
    }

    // A real PNG is written first, so the failure cannot come from a missing file; %1 in the
    // address is filled with that file's path.
    void fetchesImagesOnlyFromTheWeb()
    {
        QFETCH(QString, address);
        QTemporaryDir folder;
        QFile picture(folder.filePath("pic.png"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(squarePng(2));
        picture.close();
        FetchImageRequest request(address.contains("%1") ? address.arg(picture.fileName())
                                                         : address);
        // Harness::run is static and needs no account, because FetchImageRequest is built from the
        // address alone.
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.failed);
        QVERIFY(!outcome.succeeded);
    }

    // The capture gathers every line written while it lives, so each check searches all the text
    // written since the test began.
    void warnsAboutUnusableReplies()
    {
        LogCapture log;
        harness.outcomeOf(cases().at("avatar"), 200, "{}");
        QVERIFY(log.text().contains("GetAvatarRequest: no 'url' value in response"));
        harness.outcomeOf(cases().at("image"), 200, "x");
        QVERIFY(log.text().contains("FetchImageRequest: invalid image data"));
        harness.outcomeOf(cases().at("events"), 200, "x");
        QVERIFY(log.text().contains("GetEventsRequest: failed to parse json"));
        harness.outcomeOf(cases().at("unstar"), 200, "x");
        QVERIFY(log.text().contains("UnstarFileRequest: failed to parse json"));
    }

    // The calls depend on their order, because each star or unstar changes the fake server's model
    // and later listings see it: empty, star, the Docs file with size 4 and secret level -1,
    // unstar, empty again, and a second unstar answered 404.
    void starsRoundTrip()
    {
        const auto served = [this](const QString &name) {
            return harness.served(cases().at(name));
        };
        QCOMPARE(served("stars"), QString());
        QCOMPARE(served("star"), QString("done"));
        QCOMPARE(served("stars"), "" + LibraryId + "|Docs|/a b/ü.txt|4|1600000000|-1");
        QCOMPARE(served("unstar"), QString("done"));
        QCOMPARE(served("stars"), QString());
        QCOMPARE(served("unstar"), QString("failed 404"));
    }

    void eventsPageThroughTheFeed()
    {
        // Three libraries, two events a page.
        QCOMPARE(harness.served(cases().at("events")).section(" more=", 1), QString("2"));
        // The text after " more=" is the next page's offset. The Docs head commit is then expected
        // to list the folders "/a b" and "/sub" as added dirs and no files at all.
        const QString head = harness.server->model().library(LibraryId)->headCommit;
        const RequestCase commit{
            "/api2/repo_history_changes/" + LibraryId + "/",
            [head](const Account &a) { return new GetCommitDetailsRequest(a, LibraryId, head); },
            commitText};
        QCOMPARE(harness.served(commit), QString("|||/a b,/sub||"));
    }

    // displayName is the last path segment, and key joins repo and path. toString leaves "%2" in
    // repo_name untouched, so placeholders inside values are never filled.
    void recordHelpers()
    {
        StarredFile star;
        QCOMPARE(star.displayName(), QString());
        star.repo = "r";
        star.path = "/docs/report.txt";
        QCOMPARE(star.displayName(), QString("report.txt"));
        QCOMPARE(star.key(), QString("r/docs/report.txt"));

        CorvEvent event;
        QVERIFY(!event.hasCommit());
        event.etype = "t";
        event.author = "a";
        event.repo_name = "%2";
        event.desc = "d";
        event.commit_id = "c";
        QVERIFY(event.hasCommit());
        QCOMPARE(event.toString(),
                 QString(R"(type="t",author="a",repo_name="%2",desc="d",commit="c")"));
    }
};

TOVRIN_TEST_MAIN(TestActivityRequests)
#include "tst_activityrequests.moc"
