// Notifications, the newest client version, messages, account details and file
// previews, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/file-preview-request.h"
#include "api/requests/get-account-info-by-login-name-request.h"
#include "api/requests/get-capacity-rate-request.h"
#include "api/requests/get-latest-version-request.h"
#include "api/requests/get-msg-list-request.h"
#include "api/requests/get-unseen-dravel-notifications-request.h"
#include "api/requests/post-msg-seen-request.h"
#include "mgr/settingmg.h"
#include "utils/utils.h"

using namespace requestharness;

namespace {

// Tests the client's notification, version, message, account and preview requests against the fake
// server through the shared request harness. cases() builds a table keyed by case name; each entry
// holds the server route, a factory that builds the request for an account, and a converter that
// turns the request's result values into comparable text. The _data functions add rows that name a
// case by its key, together with the expected method, URL and body, or the reply status, body and
// expected outcome. The harness runs those rows against the table. The helpers above the class
// render hashes and MsgInfo records as flat text. initTestCase seeds the fake server and points
// the update-server setting at it, and init resets the harness before every test function.
QString hashText(const QVariant &value)
{
    // A value that is not a hash converts to an empty hash, so the result is then an empty string.
    const QVariantHash hash = value.toHash();
    QStringList keys = hash.keys();
    // Sorting makes the text independent of QHash iteration order, e.g. {"login_name": "bob",
    // "id": 8} always renders as "id=8 login_name=bob".
    keys.sort();
    QStringList parts;
    for (const QString &key : keys)
        parts << key + "=" + hash.value(key).toString();
    return parts.join(' ');
}

QString messageText(const MsgInfo &m)
{
    // The fifteen fields are joined with '|' in this fixed order, and every expected message row
    // in readsReplies follows it, so adding or reordering a field means rewriting those rows.
    // Numeric fields render as digits, so a sender given as text (msg_from "ann") shows as 0.
    return QStringList{m.msg_type,
                       m.detail,
                       m.message,
                       m.file_name,
                       m.priv_share_token,
                       QString::number(m.msg_from),
                       QString::number(m.group_id),
                       QString::number(m.share_from),
                       QString::number(m.user_id),
                       m.seen ? "seen" : "unseen",
                       QString::number(m.id),
                       m.repo_id,
                       m.grpmsg_topic,
                       m.reply_msg,
                       QString::number(m.reply_from)}
        .join('|');
}

QString messagesText(const QList<QVariant> &values)
{
    // Only the first result value is read. The rows with two records expect them on separate
    // lines, and a reply with no records expects an empty string.
    return recordsText<MsgInfo>(values.at(0), messageText);
}

// The server's message details use single quotes; moc cannot read them in raw strings.
QByteArray singleQuoted(QByteArray text)
{
    // The parameter is taken by value, so the caller's array is unchanged. For example,
    // "{`msg_from`: `ann`}" becomes "{'msg_from': 'ann'}".
    return text.replace('`', '\'');
}

// The prefix is shared by the preview case's route and its wire row, which appends the query to
// it.
const QString Preview = "/api2/check_file_preview/" + LibraryId + "/";

// The table is rebuilt on every call. Renaming a key means updating every _data row and every at()
// lookup that uses it.
RequestCases cases()
{
    // This is the converter shared by the account-lookup and preview cases, whose first result
    // value is a hash.
    const auto hash = [](const QList<QVariant> &v) { return hashText(v.at(0)); };
    // The three mark-seen cases pass 1, 0 and 2, so the wire rows can check which values produce a
    // body. The account-details entry reuses GetCapacityRateRequest with a different converter.
    return {
        {"unseen count",
         {"/api2/unseen_messages/",
          [](const Account &a) { return new GetUnseenDravelNotificationsRequest(a); }, firstValue}},
        {"latest version, long id",
         {"/api/client-versions/",
          [](const Account &) {
              // The id is longer than eight characters, so the wire row can check that only
              // "0123abcd" is sent.
              return new GetLatestVersionRequest("0123abcd4567ef89", "4.7.8.201130");
          },
          firstValue}},
        {"latest version, short id with delimiters",
         {"/api/client-versions/",
          [](const Account &) { return new GetLatestVersionRequest("a&b=c", "1 2"); }, firstValue}},
        {"mark seen",
         {"/api2/messages/", [](const Account &a) { return new PostMsgSeenRequest(a, 1); }, done}},
        {"mark unseen",
         {"/api2/messages/", [](const Account &a) { return new PostMsgSeenRequest(a, 0); }, done}},
        {"mark seen, other value",
         {"/api2/messages/", [](const Account &a) { return new PostMsgSeenRequest(a, 2); }, done}},
        {"unseen messages",
         {"/api2/messages/", [](const Account &a) { return new GetMsgListRequest(a, 0); },
          messagesText}},
        {"all messages",
         {"/api2/messages/", [](const Account &a) { return new GetMsgListRequest(a, 2); },
          messagesText}},
        {"account by name",
         {"/api2/accounts/bob/",
          [](const Account &a) { return new GetAccountInfoByLoginNameRequest(a, "bob"); }, hash}},
        {"account by name with a blank",
         {"/api2/accounts/a b/",
          [](const Account &a) { return new GetAccountInfoByLoginNameRequest(a, "a b"); }, hash}},
        {"account by name with separators",
         {"/api2/accounts/x%2F..%2Fy/",
          [](const Account &a) { return new GetAccountInfoByLoginNameRequest(a, "x/../y"); },
          hash}},
        {"account by name, dot dot",
         {"/api2/accounts/%2E%2E/",
          [](const Account &a) { return new GetAccountInfoByLoginNameRequest(a, ".."); }, hash}},
        {"preview",
         {Preview,
          [](const Account &a) {
              // The path contains a blank and the version contains '&', so the wire row checks
              // that they arrive as %2Fa%20b.txt and v%261.
              return new FilePreviewRequest(a, LibraryId, "/a b.txt", "v&1", "c1");
          },
          hash}},
        {"capacity",
         {"/api2/account/info/", [](const Account &a) { return new GetCapacityRateRequest(a); },
          [](const QList<QVariant> &v) { return v.at(0).toString() + "/" + v.at(1).toString(); }}},
        {"account details",
         {"/api2/account/info/", [](const Account &a) { return new GetCapacityRateRequest(a); },
          [](const QList<QVariant> &v) {
              // Every member is listed so that the rows can check both type strictness and
              // defaults; the order here is the order of the expected strings.
              const AccountMoreInfo i = v.at(0).value<AccountMoreInfo>();
              return fieldsText({{"secret_level", i.secret_level},
                                 {"avatar_upload_date", i.avatar_upload_date},
                                 {"disk_usage", i.disk_usage},
                                 {"disk_quota", i.disk_quota},
                                 {"user_id", i.user_id},
                                 {"org_name", i.org_name},
                                 {"dept_name", i.dept_name},
                                 {"telephone", i.telephone},
                                 {"real_name", i.real_name},
                                 {"email", i.email},
                                 {"intro", i.intro},
                                 {"avatars", i.avatars}});
          },
          "success2"}},
    };
}

} // namespace

// The harness member is shared by every slot. Qt Test calls initTestCase once and init before each
// test function.
class TestMessageRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        // The harness must be started before harness.server is used below.
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        // This file is the one the preview case asks for, in the library registered on the next
        // line.
        docs.writeFile("/a b.txt", "hello", 1600000000, false);
        harness.server->model().addLibrary(docs);
        // The update server is a setting: here the fake server stands in for it.
        SettingMg::instance()->setUpdateServer("127.0.0.1", harness.server->port());
    }

    // Without this reset, a fault or reply prepared by one test function could affect the next.
    void init() { harness.reset(); }

    void updateServerIsASetting()
    {
        // Port 0 is passed so that the next line can check it is replaced by the default port.
        SettingMg::instance()->setUpdateServer("updates.example", 0);
        QCOMPARE(SettingMg::instance()->updateServerPort(), SettingMg::defaultUpdateServerPort);
        // The host must survive a reload from the stored settings, not just live in memory.
        SettingMg::instance()->loadSettings();
        QCOMPARE(SettingMg::instance()->updateServerHost(), QString("updates.example"));
        // This restores the fake server; without it, the later version requests would go to
        // updates.example.
        SettingMg::instance()->setUpdateServer("127.0.0.1", harness.server->port());
    }

    // Each row gives a case key, an HTTP method, the path with its query, and the body. An empty
    // QByteArray expects no body.
    void sendsWhatTheServerExpects_data()
    {
        Harness::wireColumns();
        QTest::newRow("unseen count") << "unseen count"
                                      << "GET"
                                      << "/api2/unseen_messages/" << QByteArray();
        // Besides truncating the id, the version gains a "windows-" prefix.
        QTest::newRow("latest version: the first 8 of the id")
            << "latest version, long id"
            << "GET"
            << "/api/client-versions/?id=0123abcd&v=windows-4.7.8.201130" << QByteArray();
        // '&' and '=' inside the id are encoded so they cannot split the query, and the blank
        // becomes %20.
        QTest::newRow("latest version: a short id whole, each value one value")
            << "latest version, short id with delimiters"
            << "GET"
            << "/api/client-versions/?id=a%26b%3Dc&v=windows-1%202" << QByteArray();
        QTest::newRow("mark seen") << "mark seen"
                                   << "POST"
                                   << "/api2/messages/" << QByteArray("seen=1");
        // With 2 the request is still sent, but with an empty body.
        QTest::newRow("mark seen: only 0 and 1 are sent") << "mark seen, other value"
                                                          << "POST"
                                                          << "/api2/messages/" << QByteArray();
        // Value 0 adds ?seen=0, while value 2 (next row) sends no query at all.
        QTest::newRow("unseen messages") << "unseen messages"
                                         << "GET"
                                         << "/api2/messages/?seen=0" << QByteArray();
        QTest::newRow("all messages") << "all messages"
                                      << "GET"
                                      << "/api2/messages/" << QByteArray();
        QTest::newRow("account lookup") << "account by name with a blank"
                                        << "GET"
                                        << "/api2/accounts/a%20b/" << QByteArray();
        // The server decodes once before routing: a name stays one path segment.
        QTest::newRow("account lookup: separators stay in the segment")
            << "account by name with separators"
            << "GET"
            << "/api2/accounts/x%252F..%252Fy/" << QByteArray();
        // ".." is encoded twice, so after the server's single decode it is %2E%2E, which matches
        // the case route instead of being resolved as a dot segment.
        QTest::newRow("account lookup: no dot segment")
            << "account by name, dot dot"
            << "GET"
            << "/api2/accounts/%252E%252E/" << QByteArray();
        // The query order is p, t, commit_id, and each value is percent-encoded.
        QTest::newRow("preview") << "preview"
                                 << "GET" << Preview + "?p=%2Fa%20b.txt&t=v%261&commit_id=c1"
                                 << QByteArray();
        QTest::newRow("capacity") << "capacity"
                                  << "GET"
                                  << "/api2/account/info/" << QByteArray();
    }

    void sendsWhatTheServerExpects() { harness.checkWire(cases()); }

    // Each row gives a case key, a reply status, a reply body and the expected outcome text. A
    // reply that cannot be used shows as "failed 500" even when the status was 200.
    void readsReplies_data()
    {
        Harness::replyColumns();
        QTest::newRow("count") << "unseen count" << 200 << QByteArray(R"({"count": 3})") << "3";
        // The count is accepted both as a number and as a string of digits.
        QTest::newRow("count as digits")
            << "unseen count" << 200 << QByteArray(R"({"count": "12"})") << "12";
        QTest::newRow("no count") << "unseen count" << 200 << QByteArray("{}") << "failed 500";
        QTest::newRow("count: broken")
            << "unseen count" << 200 << QByteArray("{\"count\":") << "failed 500";
        // A non-200 status is reported as is, without reading the body.
        QTest::newRow("count: refused") << "unseen count" << 404 << QByteArray() << "failed 404";
        // Only the "windows" member is read; the mac member is ignored.
        QTest::newRow("version") << "latest version, long id" << 200
                                 << QByteArray(R"({"windows": "4.9.0", "mac": "1"})") << "4.9.0";
        // Status 0: the fake server's own answer.
        QTest::newRow("version: served")
            << "latest version, long id" << 0 << QByteArray() << "4.8.0.210101";
        // Without a windows member there is no version, so this fails even though the JSON is
        // valid.
        QTest::newRow("version: other platform only")
            << "latest version, long id" << 200 << QByteArray(R"({"mac": "1"})") << "failed 500";
        QTest::newRow("version: broken")
            << "latest version, long id" << 200 << QByteArray("<html>") << "failed 500";
        // Any 200 reply completes the mark-seen request, since its body is not parsed.
        QTest::newRow("seen: body not read")
            << "mark seen" << 200 << QByteArray("garbage") << "done";
        QTest::newRow("seen: refused") << "mark seen" << 403 << QByteArray() << "failed 403";
        // The rendered detail is built from the sender and message, with the message appended
        // after two blanks. The message field also holds "hi", and id 7 and seen true come from
        // the outer object.
        QTest::newRow("user message")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "user_message", "detail": "{`msg_from`: `ann`, `message`: `hi`}",
                               "seen": true, "id": 7}])"))
            << "user_message|You have received a new message from ann.  hi|hi|||0|0|0|0|seen|7||||0";
        // The group id is a number, so it fills the group_id column, and the detail names the
        // group as group_12.
        QTest::newRow("group message")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "group_msg", "detail": "{`msg_from`: `bob`, `group_id`: 12, `message`: `x`}"}])"))
            << "group_msg|bob posted a new discussion in group_12. x|x|||0|12|0|0|unseen|0||||0";
        // The topic and the reply are copied into their own columns as well as into the detail.
        // reply_from stays 0 because the sender is text.
        QTest::newRow("group reply")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "grpmsg_reply", "detail": "{`reply_from`: `cy`, `grpmsg_topic`: `t`, `reply_msg`: `r`}"}])"))
            << "grpmsg_reply|cy replied the group discussion.\r\nt  r||||0|0|0|0|unseen|0||t|r|0";
        // A numeric sender fills reply_from with 4 but leaves the name in the detail empty.
        QTest::newRow("group reply, sender as a number")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "grpmsg_reply", "detail": "{`reply_from`: 4, `grpmsg_topic`: `t`, `reply_msg`: `r`}"}])"))
            << "grpmsg_reply| replied the group discussion.\r\nt  r||||0|0|0|0|unseen|0||t|r|4";
        // share_from is read as the number 5, so the sharer name in the detail is empty. user_id 8
        // comes from the outer object.
        QTest::newRow("library share")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "repo_share", "detail": "{`share_from`: 5, `repo_id`: `r`}", "user_id": 8}])"))
            << "repo_share| has shared a repository to you||||0|0|5|8|unseen|0|r|||0";
        // A sender given as text leaves share_from at 0 but appears in the detail. The file name
        // and token get their own columns.
        QTest::newRow("file share")
            << "all messages" << 200
            << QByteArray(singleQuoted(
                   R"([{"msg_type": "priv_file_share", "detail": "{`share_from`: `bob`, `file_name`: `p.txt`, `priv_share_token`: `tk`}"}])"))
            << "priv_file_share|bob has shared a file named p.txt to "
               "you.||p.txt|tk|0|0|0|0|unseen|0||||0";
        // A detail that is not JSON is kept verbatim. seen 1 still counts as unseen, and the
        // string id "x" gives 0. An object with no usable members still yields a record.
        QTest::newRow("detail not json, seen not true")
            << "all messages" << 200
            << QByteArray(
                   R"([{"msg_type": "user_message", "detail": "not json", "seen": 1}, {"id": "x"}])")
            << "user_message|not json||||0|0|0|0|unseen|0||||0\n"
               "|||||0|0|0|0|unseen|0||||0";
        // For a type without its own format, the detail is kept, but the expected text has double
        // quotes where the reply had single ones.
        QTest::newRow("other type keeps the detail")
            << "all messages" << 200
            << QByteArray(
                   singleQuoted(R"([{"msg_type": "file_uploaded", "detail": "{`file`: `a`}"}])"))
            << "file_uploaded|{\"file\": \"a\"}||||0|0|0|0|unseen|0||||0";
        // An object instead of an array succeeds with no records.
        QTest::newRow("messages: an object") << "all messages" << 200 << QByteArray("{}") << "";
        QTest::newRow("messages: broken")
            << "all messages" << 200 << QByteArray("[{") << "failed 500";
        // The account hash keeps the reply's members as they are.
        QTest::newRow("account") << "account by name" << 200
                                 << QByteArray(R"({"id": 8, "login_name": "bob"})")
                                 << "id=8 login_name=bob";
        QTest::newRow("account: no id")
            << "account by name" << 200 << QByteArray(R"({"login_name": "bob"})") << "failed 500";
        // The id must be a JSON number; the string "8" is rejected just like a missing id.
        QTest::newRow("account: id as text")
            << "account by name" << 200 << QByteArray(R"({"id": "8"})") << "failed 500";
        QTest::newRow("account: broken")
            << "account by name" << 200 << QByteArray("{") << "failed 500";
        QTest::newRow("account: unknown")
            << "account by name" << 404 << QByteArray() << "failed 404";
        // Only status, token, commit_id and err are kept, so "zipped" is dropped.
        QTest::newRow("preview")
            << "preview" << 200
            << QByteArray(
                   R"({"status": 1, "token": "t", "commit_id": "c", "err": "", "zipped": true})")
            << "commit_id=c err= status=1 token=t";
        // Members of the wrong type fall back to 0 or empty, but the request still succeeds.
        QTest::newRow("preview: members of other types")
            << "preview" << 200 << QByteArray(R"({"status": "1", "token": 5})")
            << "commit_id= err= status=0 token=";
        // An array parses as JSON, so every member takes its default rather than failing.
        QTest::newRow("preview: an array")
            << "preview" << 200 << QByteArray("[]") << "commit_id= err= status=0 token=";
        QTest::newRow("preview: broken") << "preview" << 200 << QByteArray("") << "failed 500";
        // Both values exceed 32 bits, so a narrower type would show here as a wrong number.
        QTest::newRow("capacity") << "capacity" << 200
                                  << QByteArray(
                                         R"({"disk_usage": 5000000000, "disk_quota": 10000000000})")
                                  << "5000000000/10000000000";
        // Missing members give 0/0, not a failure.
        QTest::newRow("capacity: empty") << "capacity" << 200 << QByteArray("{}") << "0/0";
        QTest::newRow("capacity: broken") << "capacity" << 200 << QByteArray("x") << "failed 500";
        // The 64-bit fields use values above 2^32 so that truncation would show.
        QTest::newRow("details")
            << "account details" << 200
            << QByteArray(R"({"disk_usage": 5000000001, "disk_quota": 5000000002,
                "avatar_upload_date": 5000000003, "user_id": 5000000004, "secret_level": 3,
                "org_name": "O", "dept_name": "D", "telephone": "T", "real_name": "Al",
                "email": "a@b", "intro": "I", "avatars": "A"})")
            << "secret_level=3, avatar_upload_date=5000000003, disk_usage=5000000001, "
               "disk_quota=5000000002, user_id=5000000004, org_name=O, dept_name=D, "
               "telephone=T, real_name=Al, email=a@b, intro=I, avatars=A";
        // Strings, floats, booleans and containers are all rejected per member, so each field
        // takes its default.
        QTest::newRow("details: members of other types")
            << "account details" << 200
            << QByteArray(R"({"disk_usage": "1", "disk_quota": 2.5, "avatar_upload_date": true,
                "user_id": "7", "secret_level": "3", "org_name": 1, "dept_name": 2,
                "telephone": 5, "real_name": [], "email": {}, "intro": 3, "avatars": 4})")
            << "secret_level=0, avatar_upload_date=0, disk_usage=0, disk_quota=0, user_id=0, "
               "org_name=, dept_name=, telephone=, real_name=, email=, intro=, avatars=";
        // A missing secret_level gives -1, while one of the wrong type in the row above gives 0.
        QTest::newRow("details: empty")
            << "account details" << 200 << QByteArray("{}")
            << "secret_level=-1, avatar_upload_date=0, disk_usage=0, disk_quota=0, user_id=0, "
               "org_name=, dept_name=, telephone=, real_name=, email=, intro=, avatars=";
    }

    void readsReplies() { harness.checkReply(cases()); }

    void parseFailureIsLoggedButNoVersion()
    {
        LogCapture log;
        // Valid JSON without a windows member fails but must not log a parse error.
        QCOMPARE(harness.outcomeOf(cases().at("latest version, long id"), 200, "{}"),
                 QString("failed 500"));
        QVERIFY(!log.text().contains("failed to parse json"));
        // Unparseable text fails the same way and is logged with the request's name.
        QCOMPARE(harness.outcomeOf(cases().at("latest version, long id"), 200, "nope"),
                 QString("failed 500"));
        QVERIFY(log.text().contains("GetLatestVersionRequest: failed to parse json"));
    }

    // Neither the share token in a message, nor the preview token, nor the account token may
    // appear in the log.
    void repliesWithTokensAreNotLogged()
    {
        LogCapture log;
        harness.outcomeOf(
            cases().at("all messages"), 200,
            singleQuoted(
                R"([{"msg_type": "priv_file_share", "detail": "{`priv_share_token`: `sekrit-tok`}"}])"));
        harness.outcomeOf(cases().at("preview"), 200, R"({"token": "sekrit-preview"})");
        QVERIFY(!log.text().contains("sekrit"));
        QVERIFY(!log.text().contains(Token));
    }

    void messagesRoundTrip()
    {
        // The round trip needs the server's real answers, so any injected faults are cleared
        // first.
        harness.server->clearFaults();
        const auto run = [this](const QString &name) { return harness.run(cases().at(name)); };
        // The checks below depend on this order: mark everything unseen, count and list, then mark
        // seen and expect zero.
        QVERIFY(run("mark unseen").succeeded);
        QCOMPARE(run("unseen count").values.value(0).toInt(), 2);
        // These two records and the token on the next line come from the fake server's own message
        // data.
        const auto messages = run("unseen messages").values.value(0).value<std::vector<MsgInfo>>();
        QCOMPARE(int(messages.size()), 2);
        QCOMPARE(messages[1].priv_share_token, QString("f00dfeedcafe"));
        QVERIFY(run("mark seen").succeeded);
        QCOMPARE(run("unseen count").values.value(0).toInt(), 0);
        QCOMPARE(int(run("unseen messages").values.value(0).value<std::vector<MsgInfo>>().size()),
                 0);
        QCOMPARE(hashText(run("account by name").values.value(0)), QString("id=8 login_name=bob"));
        // The preview of the file seeded in initTestCase reports status 0.
        QCOMPARE(run("preview").values.value(0).toHash().value("status").toInt(), 0);
        QVERIFY(run("capacity").values.value(0).toLongLong() > 0);
    }

    // Each row gives a reader key, a JSON object and the expected text.
    void readersOfMessages_data()
    {
        recordColumns();
        // The ids exceed 32 bits. repo_id and message are present in the JSON, yet the expected
        // text shows them empty.
        QTest::newRow("every member")
            << "from JSON"
            << QByteArray(R"({"msg_type": "t", "timestamp": "ts", "detail": "d",
                "user_id": 5000000001, "user_type": 2, "user_name": "un", "seen": true,
                "id": 5000000002, "repo_id": "r", "message": "m"})")
            << "msg_type=t, timestamp=ts, detail=d, user_id=5000000001, user_type=2, "
               "user_name=un, seen=true, id=5000000002, repo_id=, message=";
        // The JSON reader keeps a member only when it has the expected JSON type, so seen 1 is
        // false and "3" gives 0.
        QTest::newRow("members of other types")
            << "from JSON"
            << QByteArray(R"({"msg_type": 1, "timestamp": 2, "detail": {}, "user_id": "3",
                "user_type": "2", "user_name": 4, "seen": 1, "id": "5"})")
            << "msg_type=, timestamp=, detail=, user_id=0, user_type=0, user_name=, seen=false, "
               "id=0, repo_id=, message=";
        // Through Qt's conversions: numbers and texts turn into each other.
        QTest::newRow("map: every member")
            << "from a map"
            << QByteArray(R"({"msg_type": "t", "timestamp": "ts", "detail": "d", "user_id": "7",
                "user_type": 2, "user_name": "un", "seen": 1, "id": "9", "repo_id": "r"})")
            << "msg_type=t, timestamp=ts, detail=d, user_id=7, user_type=2, user_name=un, "
               "seen=true, id=9, repo_id=, message=";
        // An empty map leaves every field at its default.
        QTest::newRow("map: none")
            << "from a map" << QByteArray("{}")
            << "msg_type=, timestamp=, detail=, user_id=0, user_type=0, user_name=, seen=false, "
               "id=0, repo_id=, message=";
    }

    void readersOfMessages()
    {
        // Renders the ten fields compared in readersOfMessages_data, in the same order as the
        // expected strings.
        const auto text = [](const MsgInfo &m) {
            return fieldsText({{"msg_type", m.msg_type},
                               {"timestamp", m.timestamp},
                               {"detail", m.detail},
                               {"user_id", m.user_id},
                               {"user_type", m.user_type},
                               {"user_name", m.user_name},
                               {"seen", m.seen},
                               {"id", m.id},
                               {"repo_id", m.repo_id},
                               {"message", m.message}});
        };
        checkRecord({{"from JSON", [&](const json_t *o) { return text(MsgInfo::fromJsonObject(o)); }},
                     {"from a map", [&](const json_t *o) {
                          // The object is first turned into a map, so this path goes through the
                          // Qt conversions named in the comment above the map rows.
                          return text(MsgInfo::fromMap(jsonObjectToMap(o)));
                      }}});
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so the moc output included next is needed
// for it to link.
TOVRIN_TEST_MAIN(TestMessageRequests)
#include "tst_messagerequests.moc"
