// Searches, contacts, users and groups, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/all-user-info-request.h"
#include "api/requests/contacts-info-request.h"
#include "api/requests/del-search-task-request.h"
#include "api/requests/get-search-data-request.h"
#include "api/requests/get-search-task-request.h"
#include "api/requests/group-info-request.h"

using namespace requestharness;

namespace {

// Formats the Outcome of a search results request: the two task status values come first, then one
// comma-separated entry per hit with repo_id, path, obj_name, size, mode and secret_level, all
// joined by '|'. For the "results" reply row this gives
// "1|-1|r,/a,,5000000000,16877,2|s,,,0,0,-1".
QString hitsText(const QList<QVariant> &values)
{
    QStringList texts{values.at(0).toString(), values.at(1).toString()};
    for (const SearchDate &hit : values.at(2).value<std::vector<SearchDate>>())
        texts << QStringList{hit.repo_id,
                             hit.path,
                             hit.obj_name,
                             QString::number(hit.size),
                             QString::number(hit.mode),
                             QString::number(hit.secret_level)}
                     .join(',');
    return texts.join('|');
}

// Every request this file exercises, keyed by the name the data rows use; each entry gives the
// path whose reply a row may replace, a factory for the request and the function that turns the
// emitted values into the text the rows compare.
RequestCases cases()
{
    return {
        {"search",
         {"/api2/search/",
          [](const Account &a) {
              // The arguments map to the query in order: type, repo_id, p, name_patt, size_lower,
              // size_upper, modify_lower, modify_upper and limit, so this call yields type=0,
              // p=%2Fx%20y, name_patt=a%20b, size_upper=100 and limit=50.
              return new GetSearchTaskRequest(a, 0, LibraryId, "/x y", "a b", 0, 100, 0, 0, 50);
          },
          firstValue}},
        {"search everything",
         {"/api2/search/",
          [](const Account &a) {
              // -1 and 5000000000 check that both size bounds go out as signed 64-bit numbers; the
              // empty pattern still sends name_patt, with no value.
              return new GetSearchTaskRequest(a, 1, LibraryId, "/", "", -1, 5000000000, 1, 2, 0);
          },
          firstValue}},
        {"results",
         {"/api2/search/result/",
          [](const Account &a) { return new GetSearchDataRequest(a, "t1", LibraryId, 20); },
          hitsText}},
        {"results of an odd task",
         {"/api2/search/result/",
          [](const Account &a) { return new GetSearchDataRequest(a, "t&repo_id=x", "r", 1); },
          hitsText}},
        {"drop search",
         {"/api2/search/", [](const Account &a) { return new DelSearchTaskRequest(a, "t1"); },
          firstValue}},
        {"contacts",
         {"/api2/contacts/", [](const Account &a) { return new ContactsInfoRequest(a); },
          [](const QList<QVariant> &v) {
              // recordsText prints each record of the list on its own line, here a contact's id,
              // email, name, login name and avatar_uploaded.
              return recordsText<ContactsInfo>(v.at(0), [](const ContactsInfo &c) {
                  return QStringList{QString::number(c.contact_id), c.contact_email, c.contact_name,
                                     c.contact_login_name, QString::number(c.avatar_uploaded)}
                      .join(',');
              });
          }}},
        {"users",
         {"/api2/accounts/", [](const Account &a) { return new AllUserInfoRequest(a); },
          [](const QList<QVariant> &v) {
              // Users print as id, email, login name, status and department id.
              return recordsText<UsersInfo>(v.at(0), [](const UsersInfo &u) {
                  return QStringList{QString::number(u.id), u.email, u.login_name,
                                     QString::number(u.status), QString::number(u.dept_id)}
                      .join(',');
              });
          }}},
        {"groups",
         {"/api2/groups/", [](const Account &a) { return new GroupInfoRequest(a); },
          [](const QList<QVariant> &v) {
              // Groups print as id and name.
              return recordsText<GroupInfo>(
                  v.at(0), [](const GroupInfo &g) { return QString::number(g.id) + "," + g.name; });
          }}},
    };
}

// Readers for readsEveryField, keyed by the row's reader name: each parses one JSON object with
// the type's fromJsonObject and prints every field as name=value joined by ", ", so any field the
// parser drops or misreads shows up in the text.
RecordReaders recordReaders()
{
    return {
        {"hit",
         [](const json_t *o) {
             const SearchDate h = SearchDate::fromJsonObject(o);
             // repo prints as its id followed by its name; a plain string under "repo" leaves both
             // empty, as the "hit" row expects.
             return fieldsText({{"repo_id", h.repo_id},
                                {"repo", h.repo.id + h.repo.name},
                                {"path", h.path},
                                {"obj_id", h.obj_id},
                                {"obj_name", h.obj_name},
                                {"size", h.size},
                                {"mtime", h.mtime},
                                {"mode", h.mode},
                                {"last_modifier", h.last_modifier},
                                {"secret_level", h.secret_level}});
         }},
        {"contact",
         [](const json_t *o) {
             const ContactsInfo c = ContactsInfo::fromJsonObject(o);
             return fieldsText({{"contact_email", c.contact_email},
                                {"contact_name", c.contact_name},
                                {"contact_id", c.contact_id},
                                {"avatar_uploaded", c.avatar_uploaded},
                                {"contact_intro", c.contact_intro},
                                {"contact_nick_name", c.contact_nick_name},
                                {"contact_telephone", c.contact_telephone},
                                {"contact_real_name", c.contact_real_name},
                                {"contact_login_name", c.contact_login_name}});
         }},
        {"user",
         [](const json_t *o) {
             const UsersInfo u = UsersInfo::fromJsonObject(o);
             return fieldsText({{"email", u.email},
                                {"dept_name", u.dept_name},
                                {"intro", u.intro},
                                {"telephone", u.telephone},
                                {"nick_name", u.nick_name},
                                {"real_name", u.real_name},
                                {"login_name", u.login_name},
                                {"status", u.status},
                                {"id", u.id},
                                {"dept_id", u.dept_id}});
         }},
        {"group",
         [](const json_t *o) {
             const GroupInfo g = GroupInfo::fromJsonObject(o);
             return fieldsText({{"id", g.id}, {"name", g.name}});
         }},
    };
}

} // namespace

// Checks the search, contact, user and group requests: what they send, how they read good and
// malformed replies, what the fake server answers on its own, and the matching helpers of the
// record types.
class TestDirectoryRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        // The search round trip below runs against these entries: the name pattern "plan" finds
        // the folder /plans, the folder "old plans" and "Plan A.txt", but not other.txt.
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.writeFile("/plans/Plan A.txt", "a", 1600000000, true);
        docs.writeFile("/other.txt", "o", 1600000000, false);
        docs.makeFolder("/plans/old plans", 1600000000);
        harness.server->model().addLibrary(docs);
    }

    void init() { harness.reset(); }

    void sendsWhatTheServerExpects_data()
    {
        // Rows name a case from cases() and give the method, full target and body the server must
        // record for it.
        Harness::wireColumns();
        QTest::newRow("search") << "search"
                                << "GET"
                                << "/api2/search/?type=0&skip_folder=0&repo_id=" + LibraryId
                                       + "&p=%2Fx%20y&name_patt=a%20b&size_lower=0&size_upper=100&"
                                         "modify_lower=0&modify_upper=0&limit=50"
                                << QByteArray();
        QTest::newRow("search: 64-bit sizes")
            << "search everything"
            << "GET"
            << "/api2/search/?type=1&skip_folder=0&repo_id=" + LibraryId
                   + "&p=%2F&name_patt=&size_lower=-1&size_upper=5000000000&modify_lower=1&modify_"
                     "upper=2&limit=0"
            << QByteArray();
        QTest::newRow("results") << "results"
                                 << "GET"
                                 << "/api2/search/result/?task_id=t1&repo_id=" + LibraryId
                                        + "&limit=20"
                                 << QByteArray();
        // The task id "t&repo_id=x" is one value and must stay one parameter after encoding.
        QTest::newRow("results: each value one value")
            << "results of an odd task"
            << "GET"
            << "/api2/search/result/?task_id=t%26repo_id%3Dx&repo_id=r&limit=1" << QByteArray();
        // The delete sends its id under the key tash_id, which this row names as the server's key.
        QTest::newRow("drop search: the server's key")
            << "drop search"
            << "DELETE"
            << "/api2/search/?tash_id=t1" << QByteArray();
        // The directory lists take no query parameters.
        QTest::newRow("contacts") << "contacts"
                                  << "GET"
                                  << "/api2/contacts/" << QByteArray();
        QTest::newRow("users") << "users"
                               << "GET"
                               << "/api2/accounts/" << QByteArray();
        QTest::newRow("groups") << "groups"
                                << "GET"
                                << "/api2/groups/" << QByteArray();
    }

    // The three directory lists must ask for JSON in their Accept header; harness.sent returns the
    // request recorded for one case.
    void directoryListsAskForJson()
    {
        for (const char *name : {"contacts", "users", "groups"})
            QVERIFY(harness.sent(cases().at(name)).header("Accept").startsWith("application/json"));
    }

    void sendsWhatTheServerExpects() { harness.checkWire(cases()); }

    // Rows give a case name, the status to answer with, the body and the expected text. A status
    // of 0 with no body leaves the fake server's own data in place, as the "served" rows show;
    // errors print as "failed" and a code, and a body that is not valid JSON maps to 500.
    void readsReplies_data()
    {
        Harness::replyColumns();
        QTest::newRow("task") << "search" << 200 << QByteArray(R"({"task_id": "t9"})") << "t9";
        // A task_id that is a number, not a string, reads as empty rather than failing.
        QTest::newRow("task: not a text")
            << "search" << 200 << QByteArray(R"({"task_id": 9})") << "";
        QTest::newRow("task: missing") << "search" << 200 << QByteArray("{}") << "";
        QTest::newRow("task: broken") << "search" << 200 << QByteArray("{") << "failed 500";
        QTest::newRow("task: refused") << "search" << 403 << QByteArray() << "failed 403";
        // The hit without a repo_id is left out, an absent secret_level reads -1 and a mode sent
        // as "x" reads 0; done 1 and an absent task_result give the leading "1|-1".
        QTest::newRow("results")
            << "results" << 200
            << QByteArray(
                   R"({"task_status": {"done": 1}, "results": [{"repo_id": "r", "path": "/a", "size": 5000000000,
                              "mode": 16877, "secret_level": 2}, {"path": "/b"}, {"repo_id": "s", "mode": "x"}]})")
            << "1|-1|r,/a,,5000000000,16877,2|s,,,0,0,-1";
        // An absent or non-object task_status gives -1 for both status values.
        QTest::newRow("results: empty") << "results" << 200 << QByteArray("{}") << "-1|-1";
        QTest::newRow("results: status not an object")
            << "results" << 200 << QByteArray(R"({"task_status": 3, "results": {}})") << "-1|-1";
        // Fields that are present but of the wrong type read 0, not -1: done "1" reads 0, as does
        // task_result 0.
        QTest::newRow("results: status of other types")
            << "results" << 200 << QByteArray(R"({"task_status": {"done": "1", "task_result": 0}})")
            << "0|0";
        QTest::newRow("results: broken") << "results" << 200 << QByteArray("[") << "failed 500";
        QTest::newRow("drop") << "drop search" << 200 << QByteArray(R"({"success": true})")
                              << "true";
        // success must be the JSON literal true; 1 reads as false.
        QTest::newRow("drop: not JSON true")
            << "drop search" << 200 << QByteArray(R"({"success": 1})") << "false";
        QTest::newRow("drop: missing") << "drop search" << 200 << QByteArray("[]") << "false";
        // A bare true, not an object, fails with 500, while an empty array reads as false.
        QTest::newRow("drop: broken") << "drop search" << 200 << QByteArray("true") << "failed 500";
        QTest::newRow("contacts")
            << "contacts" << 200
            << QByteArray(R"([{"contact_id": 8, "contact_email": "b@x", "contact_name": "Bob",
                               "contact_login_name": "bob", "avatar_uploaded": 5000000000}, {"contact_id": "9"}])")
            << "8,b@x,Bob,bob,5000000000\n0,,,,0";
        // A single object where a list is expected yields no records.
        QTest::newRow("contacts: an object")
            << "contacts" << 200 << QByteArray(R"({"contact_id": 8})") << "";
        QTest::newRow("contacts: broken")
            << "contacts" << 200 << QByteArray("nope") << "failed 500";
        // A null entry yields a record with every field at its default, printed as "0,,,0,0".
        QTest::newRow("users")
            << "users" << 200
            << QByteArray(
                   R"([{"id": 7, "email": "a@x", "login_name": "al", "status": 1, "dept_id": 3}, null])")
            << "7,a@x,al,1,3\n0,,,0,0";
        QTest::newRow("users: broken") << "users" << 200 << QByteArray("[}") << "failed 500";
        // A number in the list likewise becomes an empty group.
        QTest::newRow("groups") << "groups" << 200 << QByteArray(R"([{"id": 3, "name": "Dev"}, 5])")
                                << "3,Dev\n0,";
        QTest::newRow("groups: refused") << "groups" << 401 << QByteArray() << "failed 401";
        QTest::newRow("groups: served") << "groups" << 0 << QByteArray() << "3,DevOps";
        QTest::newRow("users: served")
            << "users" << 0 << QByteArray()
            << "7,alice@example.com,alice,1,0\n8,bob@example.com,bob,1,3";
        QTest::newRow("contacts: served")
            << "contacts" << 0 << QByteArray() << "8,bob@example.com,Bob,bob,0";
    }

    void readsReplies() { harness.checkReply(cases()); }

    // Rows give a reader name from recordReaders(), one JSON object and the expected field text;
    // each reader has one row with every member of the right type and one with every member of the
    // wrong type.
    void readsEveryField_data()
    {
        recordColumns();
        // Ids, sizes and times past 32 bits come through whole.
        QTest::newRow("hit")
            << "hit"
            << QByteArray(R"({"repo_id": "r", "repo": "x", "path": "/p", "obj_id": "oid",
                "obj_name": "n", "size": 5000000001, "mtime": 5000000002, "mode": 16877,
                "last_modifier": 4, "secret_level": 3})")
            << "repo_id=r, repo=, path=/p, obj_id=oid, obj_name=n, size=5000000001, "
               "mtime=5000000002, mode=16877, last_modifier=4, secret_level=3";
        // None of these values converts: digits in strings, 1.5 for mtime and numbers in place of
        // strings all fall back to empty or 0.
        QTest::newRow("hit: members of other types")
            << "hit"
            << QByteArray(R"({"repo_id": 1, "path": 2, "obj_id": 3, "obj_name": 4, "size": "5",
                "mtime": 1.5, "mode": "16877", "last_modifier": "4", "secret_level": "3"})")
            << "repo_id=, repo=, path=, obj_id=, obj_name=, size=0, mtime=0, mode=0, "
               "last_modifier=0, secret_level=0";
        QTest::newRow("contact")
            << "contact"
            << QByteArray(R"({"contact_email": "e", "contact_name": "n", "contact_id": 5000000001,
                "avatar_uploaded": 5000000002, "contact_intro": "i", "contact_nick_name": "nn",
                "contact_telephone": "t", "contact_real_name": "rn", "contact_login_name": "ln"})")
            << "contact_email=e, contact_name=n, contact_id=5000000001, "
               "avatar_uploaded=5000000002, contact_intro=i, contact_nick_name=nn, "
               "contact_telephone=t, contact_real_name=rn, contact_login_name=ln";
        // An avatar_uploaded of true reads 0, not 1.
        QTest::newRow("contact: members of other types")
            << "contact"
            << QByteArray(R"({"contact_email": 1, "contact_name": 2, "contact_id": "3",
                "avatar_uploaded": true, "contact_intro": 4, "contact_nick_name": 5,
                "contact_telephone": 6, "contact_real_name": 7, "contact_login_name": 8})")
            << "contact_email=, contact_name=, contact_id=0, avatar_uploaded=0, contact_intro=, "
               "contact_nick_name=, contact_telephone=, contact_real_name=, contact_login_name=";
        QTest::newRow("user")
            << "user"
            << QByteArray(R"({"email": "e", "dept_name": "d", "intro": "i", "telephone": "t",
                "nick_name": "nn", "real_name": "rn", "login_name": "ln", "status": 2,
                "id": 5000000001, "dept_id": 5000000002})")
            << "email=e, dept_name=d, intro=i, telephone=t, nick_name=nn, real_name=rn, "
               "login_name=ln, status=2, id=5000000001, dept_id=5000000002";
        QTest::newRow("user: members of other types")
            << "user"
            << QByteArray(R"({"email": 1, "dept_name": 2, "intro": 3, "telephone": 4,
                "nick_name": 5, "real_name": 6, "login_name": 7, "status": "2", "id": "1",
                "dept_id": 2.5})")
            << "email=, dept_name=, intro=, telephone=, nick_name=, real_name=, login_name=, "
               "status=0, id=0, dept_id=0";
        QTest::newRow("group") << "group" << QByteArray(R"({"id": 5000000001, "name": "n"})")
                               << "id=5000000001, name=n";
        QTest::newRow("group: members of other types")
            << "group" << QByteArray(R"({"id": "1", "name": 2})") << "id=0, name=";
    }

    void readsEveryField() { checkRecord(recordReaders()); }

    // The task id from the first request feeds the results and delete requests, all answered by
    // the fake server's own data.
    void searchRoundTrip()
    {
        const RequestCase start{"/api2/search/",
                                [](const Account &a) {
                                    return new GetSearchTaskRequest(a, 0, LibraryId, "/", "plan", 0,
                                                                    0, 0, 0, 10);
                                },
                                firstValue};
        const QString taskId = harness.served(start);
        QVERIFY(!taskId.isEmpty());
        const RequestCase results{"/api2/search/result/",
                                  [taskId](const Account &a) {
                                      return new GetSearchDataRequest(a, taskId, LibraryId, 10);
                                  },
                                  hitsText};
        // The status reads "1|0", and each hit gives its parent path and obj_name; 16877 is 040755
        // in octal, which isDir treats as a folder, and 33188 is 0100644, which it does not.
        QCOMPARE(harness.served(results),
                 "1|0|" + LibraryId + ",/,plans,0,16877,-1|" + LibraryId
                     + ",/plans,old plans,0,16877,-1|" + LibraryId
                     + ",/plans,Plan A.txt,0,33188,-1");
        const RequestCase drop{
            "/api2/search/",
            [taskId](const Account &a) { return new DelSearchTaskRequest(a, taskId); }, firstValue};
        QCOMPARE(harness.served(drop), QString("true"));
        // Deleting the same task a second time reports false.
        QCOMPARE(harness.served(drop), QString("false"));
        // After the delete the task is gone, so its results fail with 404.
        QCOMPARE(harness.served(results), QString("failed 404"));
    }

    // SearchDate takes two shapes: with obj_name empty, path is the full path and name() is its
    // last segment; with obj_name set, path is the parent folder and obj_name is the name.
    void hitHelpers()
    {
        SearchDate whole;
        whole.repo.name = "Docs";
        whole.path = "/docs/a.txt";
        QCOMPARE(whole.name(), QString("a.txt"));
        QCOMPARE(whole.fullPath(), QString("/docs/a.txt"));
        // folderText is the library name followed by the parent folder, so "/docs/a.txt" in "Docs"
        // gives "Docs/docs", while a file at the root gives just "Docs".
        QCOMPARE(whole.folderText(), QString("Docs/docs"));
        // setName replaces only the last segment of path.
        whole.setName("b.txt");
        QCOMPARE(whole.path, QString("/docs/b.txt"));
        whole.path = "/top.txt";
        QCOMPARE(whole.folderText(), QString("Docs"));
        whole.setName("c.txt");
        QCOMPARE(whole.path, QString("/c.txt"));

        SearchDate inside;
        inside.repo.name = "Docs";
        inside.path = "/";
        inside.obj_name = "b";
        // With obj_name set, fullPath joins path and obj_name without doubling the slash at the
        // root: "/" and "b" give "/b".
        QCOMPARE(inside.fullPath(), QString("/b"));
        QCOMPARE(inside.folderText(), QString("Docs"));
        inside.path = "/x";
        QCOMPARE(inside.fullPath(), QString("/x/b"));
        QCOMPARE(inside.folderText(), QString("Docs/x"));
        // In this shape setName changes obj_name and leaves path as it is.
        inside.setName("c");
        QCOMPARE(inside.name(), QString("c"));
        QCOMPARE(inside.path, QString("/x"));

        // Modes with the 040000 folder bits count as folders; 0100644, 0120777 and 0 do not.
        for (const auto &[mode, folder] : std::vector<std::pair<int, bool>>{
                 {040755, true}, {040000, true}, {0100644, false}, {0, false}, {0120777, false}}) {
            inside.mode = mode;
            QCOMPARE(inside.isDir(), folder);
        }
    }

    // Each searched field alone makes a match; the others never do.
    void searchTestsLookAtTheirFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("searched");
        // "name" stands for the group's name.
        for (const char *field : {"contact_email", "contact_name", "contact_nick_name",
                                  "contact_telephone", "contact_real_name", "contact_login_name",
                                  "email", "nick_name", "login_name", "telephone", "name"})
            QTest::newRow(field) << field << true;
        // For users, real_name, intro and dept_name are not searched, and for contacts
        // contact_intro is not.
        for (const char *field : {"contact_intro", "dept_name", "intro", "real_name"})
            QTest::newRow(field) << field << false;
    }

    void searchTestsLookAtTheirFields()
    {
        QFETCH(QString, field);
        QFETCH(bool, searched);
        const QString value = "The Needle";
        // Member pointers let one test body set whichever single string field the row names.
        const std::map<QString, QString ContactsInfo::*> contactFields{
            {"contact_email", &ContactsInfo::contact_email},
            {"contact_name", &ContactsInfo::contact_name},
            {"contact_nick_name", &ContactsInfo::contact_nick_name},
            {"contact_telephone", &ContactsInfo::contact_telephone},
            {"contact_real_name", &ContactsInfo::contact_real_name},
            {"contact_login_name", &ContactsInfo::contact_login_name},
            {"contact_intro", &ContactsInfo::contact_intro}};
        const std::map<QString, QString UsersInfo::*> userFields{
            {"email", &UsersInfo::email},         {"nick_name", &UsersInfo::nick_name},
            {"login_name", &UsersInfo::login_name}, {"telephone", &UsersInfo::telephone},
            {"dept_name", &UsersInfo::dept_name}, {"intro", &UsersInfo::intro},
            {"real_name", &UsersInfo::real_name}};
        // Contact field names are looked up first, then user field names; "name" is in neither map
        // and falls through to the group.
        if (contactFields.count(field)) {
            ContactsInfo contact;
            contact.*contactFields.at(field) = value;
            // "NEEDLE" against "The Needle" passes only when matching ignores case and finds the
            // text inside the field.
            QCOMPARE(contact.matches("NEEDLE"), searched);
        } else if (userFields.count(field)) {
            UsersInfo user;
            user.*userFields.at(field) = value;
            QCOMPARE(user.matches("NEEDLE"), searched);
        } else {
            GroupInfo group;
            group.name = value;
            QCOMPARE(group.matches("NEEDLE"), searched);
        }
    }

    // Each row searches one contact, one user and one group, set up below, and lists which of them
    // match.
    void searchTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("contact");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("group");
        // An empty text matches every record.
        QTest::newRow("empty matches all") << "" << true << true << true;
        // "ANN" matches inside the contact's real name regardless of case; the user's real name
        // also holds it but is not searched.
        QTest::newRow("any case") << "ANN" << true << false << false;
        // "sales" appears only in the intro fields, which none of the types search.
        QTest::newRow("only in the intro") << "sales" << false << false << false;
        // "jo" matches the user's login name and the contact's real name.
        QTest::newRow("user's login") << "jo" << true << true << false;
        QTest::newRow("group") << "dev" << false << false << true;
    }

    void searchTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, contact);
        QFETCH(bool, user);
        QFETCH(bool, group);
        ContactsInfo c;
        c.contact_real_name = "Joanna";
        c.contact_intro = "Sales";
        UsersInfo u;
        u.login_name = "jo";
        u.real_name = "Annabel"; // not searched
        u.intro = "sales";
        GroupInfo g;
        g.name = "DevOps";
        QCOMPARE(c.matches(text), contact);
        QCOMPARE(u.matches(text), user);
        QCOMPARE(g.matches(text), group);
    }
};

TOVRIN_TEST_MAIN(TestDirectoryRequests)
#include "tst_directoryrequests.moc"
