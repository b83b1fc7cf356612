// Share records, the sharing requests and the share controls of an item, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/del-be-shared-repos-request.h"
#include "api/requests/del-file-priv-share-request.h"
#include "api/requests/del-shared-repos-request.h"
#include "api/requests/get-be-shared-repos-request.h"
#include "api/requests/get-one-share-to-object.h"
#include "api/requests/get-share-to-objects.h"
#include "api/requests/get-shared-files-request.h"
#include "api/requests/get-shared-link-list-request.h"
#include "api/requests/get-shared-repos-request.h"
#include "api/requests/get-shared-upload-link-list-request.h"
#include "api/requests/share-repos-request.h"
#include "api/requests/update-share-repos-request.h"
#include "api/requests/request-helpers.h"
#include "api/shared-item-info.h"
#include "utils/utils.h"

using namespace requestharness;

namespace {

// Path prefix for the unshare, update and share cases. It is built from LibraryId, so those
// requests address the library that initTestCase adds to the fake server.
const QString Shared = "/api2/shared-repos/" + LibraryId + "/";

// Turns the list from the first emitted value into one pipe-separated line per ShareFile, using
// recordsText. The column order is fixed and the expected strings in readsReplies_data rely on it.
// For example, the first record of the files reply gives "1|r|/a|tk|f|2|1|cancel" for a type 0
// request.
QString sharedFilesText(const QList<QVariant> &values)
{
    return recordsText<ShareFile>(values.at(0), [](const ShareFile &f) {
        // only_cancel is written as "cancel" or "-" so that a false flag shows as a visible column
        // rather than an empty one.
        return QStringList{QString::number(f.id),
                           f.repo_id,
                           f.path,
                           f.token,
                           f.s_type,
                           QString::number(f.secret_level),
                           QString::number(f.list_type_zero),
                           f.only_cancel ? "cancel" : "-"}
            .join('|');
    });
}

// Renders ShareLink records the same way and ends each line with key(). The expected rows show a
// download link keyed as repo_id, path, "down_link" and l_type ("r/adown_link2"). An upload link
// uses "upload_link" instead ("r/aupload_link0").
QString linksText(const QList<QVariant> &values)
{
    return recordsText<ShareLink>(values.at(0), [](const ShareLink &l) {
        return QStringList{l.repo_id,
                           l.path,
                           l.s_type,
                           QString::number(l.link_kind),
                           QString::number(l.secret_level),
                           QString::number(l.view_cnt),
                           l.key()}
            .join('|');
    });
}

// The virtual_repo columns let the reply rows show that origin id and path are kept only for
// entries whose is_virtual is true. The "s" entry has an origin "o" but prints "real|||".
QString sharedReposText(const QList<QVariant> &values)
{
    return recordsText<SharedReposFolder>(values.at(0), [](const SharedReposFolder &f) {
        return QStringList{QString::number(f.share_id),
                           f.repo_id,
                           f.name,
                           f.permission,
                           f.is_virtual ? "virtual" : "real",
                           f.virtual_repo.origin_repo_id,
                           f.virtual_repo.path,
                           QString::number(f.object_id),
                           f.expire_date}
            .join('|');
    });
}

// One line per library shared with the account. encrypted is shown as a word, so the reply rows
// can prove that a JSON 1 does not count as encrypted.
QString beSharedText(const QList<QVariant> &values)
{
    return recordsText<BeSharedReposFolder>(values.at(0), [](const BeSharedReposFolder &f) {
        return QStringList{f.repo_id, f.name, f.owner_name, QString::number(f.type),
                           f.encrypted ? "encrypted" : "plain"}
            .join('|');
    });
}

// Prints the header fields, then one comma-separated entry per control, prefixed by its key in
// d.controls. The expected text shows how controls are keyed by share_to. An entry whose
// share_object is missing or not an object falls under key 0. A later entry with the same key
// replaces an earlier one, so key 8 ends up holding "bob again".
QString controlsText(const QList<QVariant> &values)
{
    const ShareToObjectDatas d = values.at(0).value<ShareToObjectDatas>();
    QStringList texts{d.message,
                      d.repoId,
                      d.path,
                      QString::number(d.type),
                      QString::number(d.shareType),
                      d.canMultipleShare ? "multiple" : "single"};
    // Entries follow the container's iteration order. The expected "controls" text lists key 0
    // before key 8.
    for (auto c = d.controls.cbegin(); c != d.controls.cend(); ++c)
        texts << QStringList{QString::number(c.key()),       c->shareName,       c->permission,
                             QString::number(c->canInherit), c->startExpireDate, c->expireDate}
                     .join(',');
    return texts.join('|');
}

// Flattens a single control into one pipe-separated line. canInherit is printed as a number, and
// empty date fields stay as empty columns.
QString controlText(const QList<QVariant> &values)
{
    const OneShareToObjectData d = values.at(0).value<OneShareToObjectData>();
    return QStringList{d.message,
                       d.repoId,
                       d.path,
                       QString::number(d.type),
                       d.permission,
                       QString::number(d.canInherit),
                       d.startExpireDate,
                       d.expireDate}
        .join('|');
}

// Named request cases shared by every test here through cases().at(name). Each holds the path the
// fake server routes, a factory that builds the request for an account, and the formatter for the
// success values. The reply rows expect the done formatter to yield "done".
RequestCases cases()
{
    // The wire rows fix the argument meaning of several cases. GetSharedFilesRequest's second
    // argument becomes type in the query, with -1 passed through unchanged. "unshare 42" sends
    // share_type=1 before share_id=42. The "t&k" token must arrive escaped as t%26k.
    return {
        {"shared files",
         {"/api2/shared-files/", [](const Account &a) { return new GetSharedFilesRequest(a, 0); },
          sharedFilesText}},
        {"shared files of type 2",
         {"/api2/shared-files/", [](const Account &a) { return new GetSharedFilesRequest(a, 2); },
          sharedFilesText}},
        {"shared files of type -1",
         {"/api2/shared-files/", [](const Account &a) { return new GetSharedFilesRequest(a, -1); },
          sharedFilesText}},
        {"shared with me",
         {"/api2/beshared-repos/", [](const Account &a) { return new GetBeSharedReposRequest(a); },
          beSharedText}},
        {"shared by me",
         {"/api2/shared-repos/", [](const Account &a) { return new GetSharedReposRequest(a); },
          sharedReposText}},
        {"download links",
         {"/api2/shared-links/", [](const Account &a) { return new GetSharedLinkListRequest(a); },
          linksText}},
        {"upload links",
         {"/api2/shared-uploadlinks/",
          [](const Account &a) { return new GetSharedUploadLinkListRequest(a); }, linksText}},
        {"unshare",
         {Shared,
          [](const Account &a) { return new DelSharedReposRequest(a, LibraryId, 1, 1, {}); },
          done}},
        {"unshare 42",
         {Shared,
          [](const Account &a) { return new DelSharedReposRequest(a, LibraryId, 42, 1, {}); },
          done}},
        {"leave share",
         {"/api2/beshared-repos/",
          [](const Account &a) { return new DelBeSharedReposRequest(a, 9, {}); }, done}},
        {"withdraw private share",
         {"/api2/repos/" + LibraryId + "/file-priv-share/",
          [](const Account &a) { return new DelFilePrivShareRequest(a, LibraryId, "t&k", {}); },
          done}},
        {"update share",
         {Shared,
          [](const Account &a) {
              // The wire row expects a POST form body of share_id=1, share_to_type=0,
              // can_inherit=1, permission=r, the start date and an empty expire_date, in that
              // order. LibraryId travels only in the Shared path.
              return new UpdateShareReposRequest(a, 1, 0, 1, LibraryId, "r", "2020-01-01 10:00",
                                                 "");
          },
          done}},
        {"share",
         {Shared,
          [](const Account &a) {
              // Expects a PUT whose parameters all sit in the query with an empty body:
              // permission=rw, share_to_id=8, share_to_type=0, an empty start_date, then the
              // escaped expire_date.
              return new ShareReposRequest(a, LibraryId, "rw", 8, 0, "", "2030-01-01 10:00");
          },
          done}},
        {"share, values with delimiters",
         {Shared,
          [](const Account &a) {
              // Each value holds a query delimiter, so every one must be escaped whole. permission
              // becomes r%26share_to_id%3D1, which keeps the extra share_to_id inside the value
              // rather than adding a parameter. start_date becomes a%2Bb and expire_date becomes
              // %23.
              return new ShareReposRequest(a, LibraryId, "r&share_to_id=1", 8, 0, "a+b", "#");
          },
          done}},
        {"controls",
         {"/api2/share/to/objects/",
          [](const Account &a) { return new GetShareToObjects(a, LibraryId, "/a b", 1, 2); },
          controlsText}},
        {"control",
         {"/api2/share/control/",
          [](const Account &a) { return new GetOneShareToObject(a, LibraryId, "/a", 1, 2, 8); },
          controlText}},
        {"control of the root",
         {"/api2/share/control/",
          [](const Account &a) { return new GetOneShareToObject(a, LibraryId, "/", 1, 2, 8); },
          controlText}},
    };
}

// One reader per record type. Each parses a single JSON object with the type's own fromJsonObject
// and lists every member through fieldsText. This lets readsEveryField check the fields that the
// list formatters above leave out.
RecordReaders recordReaders()
{
    return {
        {"shared file",
         [](const json_t *o) {
             // list_type_zero is not a JSON member. The expected text shows 0 for it when a record
             // is read alone, while the list replies set it from the request type.
             const ShareFile f = ShareFile::fromJsonObject(o);
             return fieldsText({{"id", f.id},
                                {"creator", f.creator},
                                {"object_name", f.object_name},
                                {"object_type", f.object_type},
                                {"secret_level", f.secret_level},
                                {"repo_id", f.repo_id},
                                {"repo_name", f.repo_name},
                                {"path", f.path},
                                {"token", f.token},
                                {"permission", f.permission},
                                {"s_type", f.s_type},
                                {"expire_date", f.expire_date},
                                {"start_date", f.start_date},
                                {"object", f.object},
                                {"size", f.size},
                                {"mtime", f.mtime},
                                {"source_name", f.source_name},
                                {"source_type", f.source_type},
                                {"source_id", f.source_id},
                                {"owner_name", f.owner_name},
                                {"owner_type", f.owner_type},
                                {"owner_id", f.owner_id},
                                {"only_cancel", f.only_cancel},
                                {"list_type_zero", f.list_type_zero}});
         }},
        {"link",
         [](const json_t *o) {
             // s_type arrives as a number but is stored as a letter: 1 gives "d", while 0 or a
             // non-number gives "f". link_kind reads as 0 here. The upload list reply shows 1 for
             // it.
             const ShareLink l = ShareLink::fromJsonObject(o);
             return fieldsText({{"user_id", l.user_id},
                                {"creator", l.creator},
                                {"view_cnt", l.view_cnt},
                                {"l_type", l.l_type},
                                {"secret_level", l.secret_level},
                                {"ctime", l.ctime},
                                {"s_type", l.s_type},
                                {"token", l.token},
                                {"repo_id", l.repo_id},
                                {"path", l.path},
                                {"repo_name", l.repo_name},
                                {"only_cancel", l.only_cancel},
                                {"link_kind", l.link_kind}});
         }},
        {"shared library",
         [](const json_t *o) {
             const SharedReposFolder f = SharedReposFolder::fromJsonObject(o);
             // Reads the nested virtual_repo object separately. The expected text shows
             // fromJsonObject alone leaving virtual_repo's origin id empty, while this call fills
             // origin id, path, name and desc.
             const VirtualRepoInfo v = SharedReposFolder::virtualRepoFromJsonObject(o);
             return fieldsText({{"share_id", f.share_id},
                                {"repo_id", f.repo_id},
                                {"name", f.name},
                                {"desc", f.desc},
                                {"mtime", f.mtime},
                                {"encrypted", f.encrypted},
                                {"permission", f.permission},
                                {"is_virtual", f.is_virtual},
                                {"object_id", f.object_id},
                                {"object_type", f.object_type},
                                {"object_name", f.object_name},
                                {"start_date", f.start_date},
                                {"expire_date", f.expire_date},
                                {"only_cancel", f.only_cancel},
                                {"virtual_repo", f.virtual_repo.origin_repo_id},
                                {"virtual", QStringList{v.origin_repo_id, v.path, v.name, v.desc}
                                                .join(';')}});
         }},
        {"library shared with me",
         [](const json_t *o) {
             const BeSharedReposFolder f = BeSharedReposFolder::fromJsonObject(o);
             // The expected rows hold ids and type of 5000000001 and above. These fields must keep
             // values beyond 32 bits, and string-typed members must read as 0.
             return fieldsText({{"share_id", f.share_id},
                                {"repo_id", f.repo_id},
                                {"name", f.name},
                                {"desc", f.desc},
                                {"last_modified", f.last_modified},
                                {"encrypted", f.encrypted},
                                {"permission", f.permission},
                                {"is_virtual", f.is_virtual},
                                {"owner_id", f.owner_id},
                                {"owner_type", f.owner_type},
                                {"owner_name", f.owner_name},
                                {"source_id", f.source_id},
                                {"source_type", f.source_type},
                                {"source_name", f.source_name},
                                {"expire_date", f.expire_date},
                                {"start_date", f.start_date},
                                {"type", f.type}});
         }},
        {"shared item",
         [](const json_t *o) {
             // The second argument becomes list_flag and sets list_flag_set, as the expected
             // "list_flag=3, list_flag_set=true" shows. reserved_text is expected empty even when
             // the JSON supplies one.
             const SharedItemInfo i = SharedItemInfo::fromJsonObject(o, 3);
             return fieldsText({{"repo_id", i.repo_id},
                                {"s_type", i.s_type},
                                {"permission", i.permission},
                                {"token", i.token},
                                {"path", i.path},
                                {"reserved_text", i.reserved_text},
                                {"repo_name", i.repo_name},
                                {"repo_desc", i.repo_desc},
                                {"share_type", i.share_type},
                                {"encrypted", i.encrypted},
                                {"enc_version", i.enc_version},
                                {"last_modified", i.last_modified},
                                {"is_virtual", i.is_virtual},
                                {"group_id", i.group_id},
                                {"expire_date", i.expire_date},
                                {"file_or_dir", i.file_or_dir},
                                {"list_flag", i.list_flag},
                                {"view_cnt", i.view_cnt},
                                {"list_flag_set", i.list_flag_set},
                                {"shared_id", i.shared_id},
                                {"user_id", i.user_id},
                                {"user_type", i.user_type},
                                {"user_name", i.user_name}});
         }},
    };
}

} // namespace

// Runs the sharing request tests against the harness's fake server. The Harness member lives for
// the whole test run, and init() resets it before each test function.
class TestSharingRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    // Starts the harness once. It then adds library LibraryId named "Docs" holding /a/f.txt.
    // sharesRoundTrip expects that name back, so the library must survive the reset done before
    // each test.
    void initTestCase()
    {
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.writeFile("/a/f.txt", "f", 1600000000, true);
        harness.server->model().addLibrary(docs);
    }

    // Called before each test function so server state left by one test, such as shares from
    // sharesRoundTrip, does not affect the next.
    void init() { harness.reset(); }

    // Each row gives the case name, the HTTP method, the expected path with query, and the
    // expected body (empty for GET, DELETE and the query-only PUT).
    void sendsWhatTheServerExpects_data()
    {
        Harness::wireColumns();
        // The shared-files type is always sent in the query, including 0.
        QTest::newRow("shared files") << "shared files"
                                      << "GET"
                                      << "/api2/shared-files/?type=0" << QByteArray();
        QTest::newRow("shared files, negative type")
            << "shared files of type -1"
            << "GET"
            << "/api2/shared-files/?type=-1" << QByteArray();
        QTest::newRow("shared with me") << "shared with me"
                                        << "GET"
                                        << "/api2/beshared-repos/" << QByteArray();
        QTest::newRow("shared by me") << "shared by me"
                                      << "GET"
                                      << "/api2/shared-repos/" << QByteArray();
        QTest::newRow("download links") << "download links"
                                        << "GET"
                                        << "/api2/shared-links/" << QByteArray();
        QTest::newRow("upload links") << "upload links"
                                      << "GET"
                                      << "/api2/shared-uploadlinks/" << QByteArray();
        // Parameter order is part of the expectation: share_type must come before share_id.
        QTest::newRow("unshare: share type first")
            << "unshare 42"
            << "DELETE" << Shared + "?share_type=1&share_id=42" << QByteArray();
        QTest::newRow("leave share") << "leave share"
                                     << "DELETE"
                                     << "/api2/beshared-repos/?share_id=9" << QByteArray();
        // The & inside the token is escaped so it cannot split the query into a second parameter.
        QTest::newRow("withdraw private share")
            << "withdraw private share"
            << "DELETE"
            << "/api2/repos/" + LibraryId + "/file-priv-share/?t=t%26k" << QByteArray();
        // The empty expire_date is still sent as an empty field. The space and colon in the start
        // date are escaped as %20 and %3A.
        QTest::newRow("update share: six fields")
            << "update share"
            << "POST" << Shared
            << QByteArray("share_id=1&share_to_type=0&can_inherit=1&permission=r"
                          "&start_date=2020-01-01%2010%3A00&expire_date=");
        // start_date appears even though it is empty, so the server sees every field.
        QTest::newRow("share: all in the query")
            << "share"
            << "PUT"
            << Shared
                   + "?permission=rw&share_to_id=8&share_to_type=0&start_date=&expire_date=2030-01-"
                     "01%2010%3A00"
            << QByteArray();
        QTest::newRow("share: each value one value")
            << "share, values with delimiters"
            << "PUT"
            << Shared
                   + "?permission=r%26share_to_id%3D1&share_to_id=8&share_to_type=0&start_date=a%"
                     "2Bb&expire_date=%23"
            << QByteArray();
        // The path is escaped whole, including its leading slash, giving %2Fa%20b for "/a b".
        QTest::newRow("controls") << "controls"
                                  << "GET"
                                  << "/api2/share/to/objects/?repo_id=" + LibraryId
                                         + "&path=%2Fa%20b&type=1&share_type=2"
                                  << QByteArray();
        QTest::newRow("control") << "control"
                                 << "GET"
                                 << "/api2/share/control/?repo_id=" + LibraryId
                                        + "&path=%2Fa&type=1&share_type=2&share_to=8"
                                 << QByteArray();
        // Asking for the root "/" leaves out the path parameter entirely, while "/a" sends
        // path=%2Fa.
        QTest::newRow("control: no path for the root")
            << "control of the root"
            << "GET"
            << "/api2/share/control/?repo_id=" + LibraryId + "&type=1&share_type=2&share_to=8"
            << QByteArray();
    }

    // Sends each wire row's named case and compares what reached the server.
    void sendsWhatTheServerExpects() { harness.checkWire(cases()); }

    // Each row gives the case name, the reply status, the body and the expected outcome text. A
    // non-200 status gives "failed" plus that status. A 200 body that fails to parse gives "failed
    // 500".
    void readsReplies_data()
    {
        Harness::replyColumns();
        // The record without repo_id is dropped. The third record reads its string id as 0, its
        // numeric s_type as empty and its null secret_level as 0.
        const QByteArray files
            = R"([{"id": 1, "repo_id": "r", "path": "/a", "token": "tk", "s_type": "f",
                                      "secret_level": 2, "only_cancel": true},
                                     {"id": 2, "path": "/no-library"},
                                     {"id": "3", "repo_id": "q", "s_type": 1, "secret_level": null}])";
        // A type 0 request sets list_type_zero to 1 on every record, and type 2 leaves it 0. Only
        // that column differs between the two rows.
        QTest::newRow("shared files, type 0")
            << "shared files" << 200 << files << "1|r|/a|tk|f|2|1|cancel\n0|q||||0|1|-";
        QTest::newRow("shared files, type 2")
            << "shared files of type 2" << 200 << files << "1|r|/a|tk|f|2|0|cancel\n0|q||||0|0|-";
        // An object where an array is expected yields no records and still counts as success.
        QTest::newRow("shared files: an object") << "shared files" << 200 << QByteArray("{}") << "";
        // Unparseable JSON reports failed 500 even though the status was 200.
        QTest::newRow("shared files: broken")
            << "shared files" << 200 << QByteArray("[") << "failed 500";
        QTest::newRow("shared files: refused")
            << "shared files" << 403 << QByteArray() << "failed 403";
        // The entry with an empty repo_id is dropped. The third entry's encrypted of 1 is shown as
        // plain, and its missing type reads as 0.
        QTest::newRow("shared with me")
            << "shared with me" << 200
            << QByteArray(
                   R"([{"repo_id": "r", "name": "N", "owner_name": "bob", "type": 3, "encrypted": true},
                              {"repo_id": "", "name": "gone"}, {"repo_id": "s", "encrypted": 1}])")
            << "r|N|bob|3|encrypted\ns|||0|plain";
        QTest::newRow("shared with me: broken")
            << "shared with me" << 200 << QByteArray("]") << "failed 500";
        // The "t" entry is virtual but has no virtual_repo, so its columns stay empty. The entry
        // without repo_id is dropped.
        QTest::newRow("shared by me")
            << "shared by me" << 200
            << QByteArray(
                   R"([{"share_id": 4, "repo_id": "r", "name": "N", "permission": "rw", "is_virtual": true,
                               "virtual_repo": {"origin_repo_id": "o", "path": "/p"}, "object_id": 8,
                               "expire_date": "2030"},
                              {"repo_id": "s", "is_virtual": false, "virtual_repo": {"origin_repo_id": "o"}},
                              {"repo_id": "t", "is_virtual": true},
                              {"name": "no library"}])")
            << "4|r|N|rw|virtual|o|/p|8|2030\n0|s|||real|||0|\n0|t|||virtual|||0|";
        QTest::newRow("shared by me: an object")
            << "shared by me" << 200 << QByteArray(R"({"repo_id": "r"})") << "";
        QTest::newRow("shared by me: broken")
            << "shared by me" << 200 << QByteArray("x") << "failed 500";
        // Download links are read from the fileshares member. A missing secret_level reads as -1
        // and a null one as 0, and the entry without repo_id is dropped.
        QTest::newRow("download links")
            << "download links" << 200
            << QByteArray(
                   R"({"fileshares": [{"repo_id": "r", "path": "/a", "s_type": 0, "l_type": 2, "view_cnt": 3},
                                             {"repo_id": "r", "path": "/d", "s_type": 1, "secret_level": null},
                                             {"path": "/x"}]})")
            << "r|/a|f|0|-1|3|r/adown_link2\nr|/d|d|0|0|0|r/ddown_link0";
        // A bare array or an object without fileshares gives an empty list rather than a failure.
        QTest::newRow("download links: an array")
            << "download links" << 200 << QByteArray(R"([{"repo_id": "r"}])") << "";
        QTest::newRow("download links: no member")
            << "download links" << 200 << QByteArray("{}") << "";
        QTest::newRow("download links: broken")
            << "download links" << 200 << QByteArray("{") << "failed 500";
        // Only the uploadlinks member is read. Its entries show s_type "d" even for 0, and
        // link_kind 1.
        QTest::newRow("upload links: always folders")
            << "upload links" << 200
            << QByteArray(R"({"uploadlinks": [{"repo_id": "r", "path": "/a", "s_type": 0}],
                              "fileshares": [{"repo_id": "q"}]})")
            << "r|/a|d|1|-1|0|r/aupload_link0";
        // An empty body is unparseable and reports failed 500.
        QTest::newRow("upload links: broken")
            << "upload links" << 200 << QByteArray("") << "failed 500";
        // Each success-only request accepts the word success or any valid JSON. Any other text is
        // failed 500, and a non-200 status fails with that status.
        for (const char *name :
             {"unshare", "leave share", "withdraw private share", "update share", "share"}) {
            QTest::addRow("%s: the word", name) << name << 200 << QByteArray("success") << "done";
            QTest::addRow("%s: any JSON", name) << name << 200 << QByteArray("[]") << "done";
            QTest::addRow("%s: neither", name) << name << 200 << QByteArray("done") << "failed 500";
            QTest::addRow("%s: refused", name) << name << 404 << QByteArray() << "failed 404";
        }
        // The first control is replaced by the second, which has the same share_to 8. The third
        // and fourth both fall under key 0, and the fourth wins with an empty permission because 5
        // is not a string. A JSON true can_multiple_share gives "multiple".
        QTest::newRow("controls")
            << "controls" << 200
            << QByteArray(
                   R"({"message": "m", "data": {"repo_id": "r", "path": "/a", "type": 1, "share_type": 2,
                              "can_multiple_share": true, "share_controls": [
                  {"permission": "r", "can_inherit": 1, "start_expire_date": "NONE", "expire_date": "2030",
                   "share_object": {"share_to": 8, "share_name": "bob"}},
                  {"permission": "rw", "share_object": {"share_to": 8, "share_name": "bob again"}},
                  {"permission": "w", "expire_date": "none", "share_object": "not an object"},
                  {"permission": 5, "can_inherit": "1"}]}})")
            << "m|r|/a|1|2|multiple|0,,,0,,|8,bob again,rw,0,,";
        // Without data the header is empty, type and share type read as 0, and "single" is shown.
        QTest::newRow("controls: no data")
            << "controls" << 200 << QByteArray(R"({"message": "m"})") << "m|||0|0|single";
        // A can_multiple_share of 1 still reads as single. A share_controls object instead of an
        // array gives no entries.
        QTest::newRow("controls: controls not an array")
            << "controls" << 200
            << QByteArray(R"({"data": {"can_multiple_share": 1, "share_controls": {}}})")
            << "|||0|0|single";
        QTest::newRow("controls: broken") << "controls" << 200 << QByteArray("{") << "failed 500";
        QTest::newRow("controls: refused") << "controls" << 401 << QByteArray() << "failed 401";
        // The start_expire_date placeholder "None" reads as an empty date.
        QTest::newRow("control")
            << "control" << 200
            << QByteArray(
                   R"({"message": "ok", "data": {"repo_id": "r", "path": "/a", "type": 1, "permission": "r",
                              "can_inherit": 1, "start_expire_date": "None", "expire_date": "2030-01-01"}})")
            << "ok|r|/a|1|r|1||2030-01-01";
        QTest::newRow("control: no data") << "control" << 200 << QByteArray("{}") << "|||0||0||";
        // A wrong-typed message, type or permission falls back to empty or 0, the same as missing
        // members.
        QTest::newRow("control: wrong types")
            << "control" << 200
            << QByteArray(R"({"message": 1, "data": {"type": "1", "permission": []}})")
            << "|||0||0||";
        QTest::newRow("control: broken") << "control" << 200 << QByteArray("nope") << "failed 500";
    }

    void readsReplies() { harness.checkReply(cases()); }

    // Each row gives the reader name, one JSON object and the expected "name=value" list in the
    // reader's order. Each record type gets a row with well-typed members and a row where every
    // member has another type.
    void readsEveryField_data()
    {
        recordColumns();
        QTest::newRow("shared file")
            << "shared file"
            << QByteArray(R"({"id": 5000000001, "creator": 5000000002, "object_name": "on",
                "object_type": 3, "secret_level": 4, "repo_id": "r", "repo_name": "R", "path": "/p",
                "token": "tk", "permission": "rw", "s_type": "d", "expire_date": "e",
                "start_date": "s", "object": 5000000003, "size": 5000000004, "mtime": 5000000005,
                "source_name": "sn", "source_type": 6, "source_id": 5000000006, "owner_name": "own",
                "owner_type": 7, "owner_id": 5000000007, "only_cancel": true})")
            << "id=5000000001, creator=5000000002, object_name=on, object_type=3, secret_level=4, "
               "repo_id=r, repo_name=R, path=/p, token=tk, permission=rw, s_type=d, "
               "expire_date=e, start_date=s, object=5000000003, size=5000000004, "
               "mtime=5000000005, source_name=sn, source_type=6, source_id=5000000006, "
               "owner_name=own, owner_type=7, owner_id=5000000007, only_cancel=true, "
               "list_type_zero=0";
        // No member is converted between types: "1" and 2.5 give 0 for ids, and only_cancel of 1
        // gives false.
        QTest::newRow("shared file: members of other types")
            << "shared file"
            << QByteArray(R"({"id": "1", "creator": 2.5, "object_name": 3, "object_type": "3",
                "secret_level": "4", "repo_id": 5, "repo_name": [], "path": {}, "token": 6,
                "permission": 7, "s_type": 1, "expire_date": 8, "start_date": 9, "object": "3",
                "size": "4", "mtime": true, "source_name": 1, "source_type": "6", "source_id": "6",
                "owner_name": 2, "owner_type": "7", "owner_id": "7", "only_cancel": 1})")
            << "id=0, creator=0, object_name=, object_type=0, secret_level=0, repo_id=, "
               "repo_name=, path=, token=, permission=, s_type=, expire_date=, start_date=, "
               "object=0, size=0, mtime=0, source_name=, source_type=0, source_id=0, owner_name=, "
               "owner_type=0, owner_id=0, only_cancel=false, list_type_zero=0";
        QTest::newRow("link")
            << "link"
            << QByteArray(R"({"user_id": 5000000001, "creator": 5000000002, "view_cnt": 3,
                "l_type": 4, "secret_level": 5, "ctime": "c", "s_type": 1, "token": "tk",
                "repo_id": "r", "path": "/p", "repo_name": "R", "only_cancel": true})")
            << "user_id=5000000001, creator=5000000002, view_cnt=3, l_type=4, secret_level=5, "
               "ctime=c, s_type=d, token=tk, repo_id=r, path=/p, repo_name=R, only_cancel=true, "
               "link_kind=0";
        // A string s_type "d" does not count as a folder and reads as "f".
        QTest::newRow("link: members of other types")
            << "link"
            << QByteArray(R"({"user_id": "1", "creator": "2", "view_cnt": "3", "l_type": 4.5,
                "secret_level": "5", "ctime": 1, "s_type": "d", "token": 2, "repo_id": 3,
                "path": 4, "repo_name": 5, "only_cancel": "true"})")
            << "user_id=0, creator=0, view_cnt=0, l_type=0, secret_level=0, ctime=, s_type=f, "
               "token=, repo_id=, path=, repo_name=, only_cancel=false, link_kind=0";
        // virtual_repo prints empty while virtual carries all four nested members, showing that
        // the two reads differ.
        QTest::newRow("shared library")
            << "shared library"
            << QByteArray(R"({"share_id": 5000000001, "repo_id": "r", "name": "N", "desc": "D",
                "mtime": 5000000002, "encrypted": true, "permission": "rw", "is_virtual": true,
                "object_id": 5000000003, "object_type": 4, "object_name": "on", "start_date": "s",
                "expire_date": "e", "only_cancel": true, "virtual_repo": {"origin_repo_id": "o",
                "path": "/v", "name": "VN", "desc": "VD"}})")
            << "share_id=5000000001, repo_id=r, name=N, desc=D, mtime=5000000002, encrypted=true, "
               "permission=rw, is_virtual=true, object_id=5000000003, object_type=4, "
               "object_name=on, start_date=s, expire_date=e, only_cancel=true, virtual_repo=, "
               "virtual=o;/v;VN;VD";
        // The nested members of the wrong type give empty parts, so virtual is printed as three
        // separators only.
        QTest::newRow("shared library: members of other types")
            << "shared library"
            << QByteArray(R"({"share_id": "1", "repo_id": 2, "name": 3, "desc": 4, "mtime": "5",
                "encrypted": 1, "permission": 6, "is_virtual": 1, "object_id": "7",
                "object_type": "4", "object_name": 8, "start_date": 9, "expire_date": 10,
                "only_cancel": 1, "virtual_repo": {"origin_repo_id": 1, "path": 2, "name": 3,
                "desc": 4}})")
            << "share_id=0, repo_id=, name=, desc=, mtime=0, encrypted=false, permission=, "
               "is_virtual=false, object_id=0, object_type=0, object_name=, start_date=, "
               "expire_date=, only_cancel=false, virtual_repo=, virtual=;;;";
        QTest::newRow("library shared with me")
            << "library shared with me"
            << QByteArray(R"({"share_id": 5000000001, "repo_id": "r", "name": "N", "desc": "D",
                "last_modified": 5000000002, "encrypted": true, "permission": "r",
                "is_virtual": true, "owner_id": 5000000003, "owner_type": 4, "owner_name": "on",
                "source_id": 5000000005, "source_type": 6, "source_name": "sn", "expire_date": "e",
                "start_date": "s", "type": 5000000007})")
            << "share_id=5000000001, repo_id=r, name=N, desc=D, last_modified=5000000002, "
               "encrypted=true, permission=r, is_virtual=true, owner_id=5000000003, "
               "owner_type=4, owner_name=on, source_id=5000000005, source_type=6, "
               "source_name=sn, expire_date=e, start_date=s, type=5000000007";
        // A string "true" is_virtual reads as false, just as 1 does for encrypted.
        QTest::newRow("library shared with me: members of other types")
            << "library shared with me"
            << QByteArray(R"({"share_id": "1", "repo_id": 2, "name": 3, "desc": 4,
                "last_modified": "5", "encrypted": 1, "permission": 6, "is_virtual": "true",
                "owner_id": "3", "owner_type": "4", "owner_name": 5, "source_id": "5",
                "source_type": "6", "source_name": 7, "expire_date": 8, "start_date": 9,
                "type": "7"})")
            << "share_id=0, repo_id=, name=, desc=, last_modified=0, encrypted=false, "
               "permission=, is_virtual=false, owner_id=0, owner_type=0, owner_name=, "
               "source_id=0, source_type=0, source_name=, expire_date=, start_date=, type=0";
        // encrypted of 1 and enc_version of 2 both read as true here. reserved_text stays empty
        // although "x" is supplied.
        QTest::newRow("shared item")
            << "shared item"
            << QByteArray(R"({"repo_id": "r", "s_type": "d", "permission": "rw", "token": "tk",
                "path": "/p", "reserved_text": "x", "repo_name": "R", "repo_desc": "D",
                "share_type": "personal", "encrypted": 1, "enc_version": 2,
                "last_modified": 5000000001, "is_virtual": 1, "group_id": 4, "expire_date": "e",
                "file_or_dir": "f", "view_cnt": 5, "shared_id": 5000000002, "user_id": 5000000003,
                "user_type": 6, "user_name": "un"})")
            << "repo_id=r, s_type=d, permission=rw, token=tk, path=/p, reserved_text=, "
               "repo_name=R, repo_desc=D, share_type=personal, encrypted=true, "
               "enc_version=true, last_modified=5000000001, is_virtual=true, group_id=4, "
               "expire_date=e, file_or_dir=f, list_flag=3, view_cnt=5, list_flag_set=true, "
               "shared_id=5000000002, user_id=5000000003, user_type=6, user_name=un";
        // In this record a JSON true encrypted reads as false and a string enc_version as false.
        // sharedItemRecord checks the same true-versus-1 behaviour for encrypted.
        QTest::newRow("shared item: members of other types")
            << "shared item"
            << QByteArray(R"({"repo_id": 1, "s_type": 1, "permission": 2, "token": 3, "path": 4,
                "repo_name": 5, "repo_desc": 6, "share_type": 7, "encrypted": true,
                "enc_version": "2", "last_modified": "1", "is_virtual": true, "group_id": "4",
                "expire_date": 8, "file_or_dir": 9, "view_cnt": "5", "shared_id": "2",
                "user_id": "3", "user_type": "6", "user_name": 10})")
            << "repo_id=, s_type=, permission=, token=, path=, reserved_text=, repo_name=, "
               "repo_desc=, share_type=, encrypted=false, enc_version=false, last_modified=0, "
               "is_virtual=false, group_id=0, expire_date=, file_or_dir=, list_flag=3, "
               "view_cnt=0, list_flag_set=true, shared_id=0, user_id=0, user_type=0, user_name=";
    }

    // Parses each row's JSON with the named reader and compares the field list.
    void readsEveryField() { checkRecord(recordReaders()); }

    // Runs three list replies carrying link tokens and one withdraw request that sends a token,
    // all while the log is captured. The test passes only if no token text and no account Token
    // appear in the log. All four tokens share one prefix, so a single contains check covers them.
    void linkTokensAreNotLogged()
    {
        LogCapture log;
        harness.outcomeOf(cases().at("download links"), 200,
                          R"({"fileshares": [{"repo_id": "r", "token": "sekrit1"}]})");
        harness.outcomeOf(cases().at("upload links"), 200,
                          R"({"uploadlinks": [{"repo_id": "r", "token": "sekrit2"}]})");
        harness.outcomeOf(cases().at("shared files"), 200,
                          R"([{"repo_id": "r", "token": "sekrit3"}])");
        // A private share is withdrawn by its token.
        const RequestCase withdraw{"/api2/repos/" + LibraryId + "/file-priv-share/",
                                   [](const Account &a) {
                                       return new DelFilePrivShareRequest(a, LibraryId, "sekrit4",
                                                                          {});
                                   },
                                   done};
        // The withdraw must succeed, which shows the request was actually sent and its token had a
        // chance to reach the log.
        QCOMPARE(harness.outcomeOf(withdraw, 200, "success"), QString("done"));
        QVERIFY(!log.text().contains("sekrit"));
        QVERIFY(!log.text().contains(Token));
    }

    // Steps run in order against the fake server's shared state: share, list, read the controls,
    // update, list, unshare twice, then list shares from others. Each expected line depends on the
    // steps before it.
    void sharesRoundTrip()
    {
        const auto served = [this](const QString &name) {
            return harness.served(cases().at(name));
        };
        QCOMPARE(served("share"), QString("done"));
        // The new share gets share_id 1 and object_id 8 from share_to_id 8. Its empty start_date
        // gives the empty column.
        QCOMPARE(served("shared by me"), "1|" + LibraryId + "|Docs|rw|real|||8|2030-01-01 10:00");
        QCOMPARE(served("control"), "ok|" + LibraryId + "|/a|1|rw|1||2030-01-01 10:00");
        // The fake server names the share target "user 8", and the control carries the share's
        // permission and expiry.
        QCOMPARE(served("controls"),
                 "ok|" + LibraryId + "|/a b|1|2|multiple|8,user 8,rw,1,,2030-01-01 10:00");
        QCOMPARE(served("update share"), QString("done"));
        // The update to "r" with an empty expire_date replaces both values on the same share_id 1.
        QCOMPARE(served("shared by me"), "1|" + LibraryId + "|Docs|r|real|||8|");
        QCOMPARE(served("unshare"), QString("done"));
        QCOMPARE(served("shared by me"), QString());
        // The share is already gone, so the second unshare is refused with 404.
        QCOMPARE(served("unshare"), QString("failed 404"));
        // The round trip only shares outward, so nothing is shared with the account.
        QCOMPARE(served("shared with me"), QString());
    }

    // Checks the record helpers on hand-filled values, without parsing or the server.
    void recordQueries()
    {
        SharedReposFolder folder;
        // "-r" contains "r" yet is refused, which rules out a plain substring test in
        // hasPermission.
        for (const auto &[permission, granted] :
             std::vector<std::pair<QString, bool>>{{"rw", true}, {"-r", false}, {"w", false}}) {
            folder.permission = permission;
            QCOMPARE(folder.hasPermission("r"), granted);
        }

        ShareLink link;
        link.repo_id = "R";
        link.path = "/a";
        link.l_type = 2;
        // The key joins repo_id, path, "down_link" and l_type.
        QCOMPARE(link.key(), QString("R/adown_link2"));
        link.s_type = "f";
        link.path = "/d/f.txt";
        // A file link shows the last path component.
        QCOMPARE(link.displayName(), QString("f.txt"));
        // A folder link shows the folder's own name.
        link.s_type = "d";
        link.path = "/d/sub";
        QCOMPARE(link.displayName(), QString("sub"));
        // A trailing slash on a folder path still gives the folder's name, not an empty one.
        link.path = "/d/sub/";
        QCOMPARE(link.displayName(), QString("sub"));

        BeSharedReposFolder share;
        share.repo_id = "R";
        // The key starts with repo_id and "*". Changing name or start_date leaves it unchanged,
        // while changing owner_id changes it, down to the exact md5Hex value compared below.
        const QString key = share.key();
        QVERIFY(key.startsWith("R*"));
        share.name = "other";
        share.start_date = "2020";
        QCOMPARE(share.key(), key);
        share.owner_id = 1;
        QVERIFY(share.key() != key);
        QCOMPARE(share.key(), "R*" + md5Hex("0001"));

        ShareFile file;
        file.repo_id = "R";
        file.path = "/x/y.txt";
        file.id = 3;
        file.object_type = 1;
        file.object = 4;
        file.creator = 5;
        // key joins repo_id, path and id. objectKey joins repo_id, path, object_type, object and
        // creator, giving "R/x/y.txt" followed by 1, 4 and 5.
        QCOMPARE(file.key(), QString("R/x/y.txt3"));
        QCOMPARE(file.objectKey(), QString("R/x/y.txt145"));
        QCOMPARE(file.displayName(), QString("y.txt"));
    }

    void sharedItemRecord()
    {
        // The second item has an empty repo_id and must be dropped. The third has encrypted 1 and
        // a numeric s_type.
        const JsonPtr items(
            parsedJson(R"([{"repo_id": "r", "encrypted": true, "is_virtual": 1, "enc_version": 2,
                                       "s_type": "d", "share_type": "personal", "path": "/a/b", "view_cnt": 3},
                                      {"repo_id": ""}, {"repo_id": "s", "encrypted": 1, "s_type": 1}])"));
        // The second argument becomes each item's list_flag, here 2.
        const std::vector<SharedItemInfo> list = SharedItemInfo::listFromJsonArray(items.get(), 2);
        QCOMPARE(int(list.size()), 2);
        // A JSON true encrypted reads as false while 1 below reads as true, the opposite of
        // is_virtual's handling of 1 in the same item.
        QVERIFY(!list[0].encrypted);
        QVERIFY(list[0].is_virtual);
        QVERIFY(list[0].enc_version);
        QCOMPARE(list[0].displayName(), QString("b"));
        QCOMPARE(list[0].view_cnt, 3);
        QCOMPARE(list[0].list_flag, 2);
        QVERIFY(list[0].list_flag_set);
        QVERIFY(list[1].encrypted);
        QCOMPARE(list[1].s_type, QString());
        // A list flag of 0 leaves list_flag_set false. A null array yields an empty list rather
        // than failing.
        QVERIFY(!SharedItemInfo::fromJsonObject(items.get(), 0).list_flag_set);
        QVERIFY(SharedItemInfo::listFromJsonArray(nullptr, 0).empty());
    }
};

// Runs the test class as the program's main. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
TOVRIN_TEST_MAIN(TestSharingRequests)
#include "tst_sharingrequests.moc"
