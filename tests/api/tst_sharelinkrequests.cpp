// Private shares and share links, against the fake server.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/requests/create-private-share-dir-request.h"
#include "api/requests/create-private-share-request.h"
#include "api/requests/create-share-link-request.h"
#include "api/requests/del-share-link-request.h"
#include "api/requests/get-share-link-request.h"
#include "api/requests/update-private-share-request.h"

using namespace requestharness;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Private shares of files, and updates to them, go here; folder shares use their own path.
const QString PrivateShares = "/api2/repos/" + LibraryId + "/file-priv-share/";
// Reading and deleting a link use this one path and differ by method.
const QString Links = "/api2/repos/down-upload-link/";
const QString NewLink = "/api2/repos/" + LibraryId + "/share-link/";

// Only the password, the type flag and the view limit vary between callers; every other argument
// is fixed so the expected bodies can be written out. The caller owns the returned request.
CreateShareLinkRequest *createLink(const Account &a, const QString &password, bool withType,
                                   const QString &maxViews = "")
{
    return new CreateShareLinkRequest(a, LibraryId, "/a/f.txt", "f", "", "2030-01-01", maxViews,
                                      password, "7", "/share-link/", withType, true);
}

// Maps each case name to the path a canned answer is attached to, a factory taking an account, and
// a reader that turns the result values into one text. A new set is built on each call.
RequestCases cases()
{
    // The last signal named success: the link details with the two flags.
    const auto details = [](const QList<QVariant> &v) {
        // All signal values are joined with '|', so a deleted link reads like
        // "deleted|false|false".
        QStringList texts;
        for (const QVariant &value : v)
            texts << value.toString();
        return texts.join('|');
    };
    return {
        {"share folder",
         {"/api2/repos/privshare/dir-priv-share/",
          [](const Account &a) {
              // The expiry holds a space and a colon, which the expected body shows as %20 and
              // %3A.
              return new CreatePrivateShareDirRequest(a, LibraryId, "/a", "rw", 8, 0, "",
                                                      "2030-01-01 10:00");
          },
          firstValue}},
        {"update private share",
         {PrivateShares,
          [](const Account &a) {
              return new UpdatePrivateShareRequest(a, 1, 1, LibraryId, "r", "", "");
          },
          firstValue}},
        {"share file",
         {PrivateShares,
          [](const Account &a) {
              return new CreatePrivateShareRequest(a, LibraryId, "/a/f.txt", "r", "2020-01-01", "",
                                                   8);
          },
          firstValue}},
        {"link",
         {Links,
          [](const Account &a) {
              return new GetShareLinkRequest(a, LibraryId, "/a/f.txt", "f", "download", true);
          },
          details}},
        {"link without ltp",
         {Links,
          [](const Account &a) {
              // The library id "x&p=y" must stay a single value, encoded as x%26p%3Dy, rather than
              // adding a second p to the query.
              return new GetShareLinkRequest(a, "x&p=y", "/a b", "f", "upload", false);
          },
          details}},
        {"delete link",
         {Links,
          [](const Account &a) {
              return new DelShareLinkRequest(a, LibraryId, "/a/f.txt", "f", "download", true, {});
          },
          details}},
        {"create link",
         {NewLink, [](const Account &a) { return createLink(a, "s3cret+/=", true, "10"); },
          firstValue}},
        {"create link without type",
         {NewLink, [](const Account &a) { return createLink(a, "", false); }, firstValue}},
    };
}

} // namespace

class TestShareLinkRequests : public QObject
{
    Q_OBJECT
    Harness harness;

private slots:
    void initTestCase()
    {
        harness.start();
        FakeLibrary docs(LibraryId, "Docs");
        docs.writeFile("/a/f.txt", "f", 1600000000, true);
        harness.server->model().addLibrary(docs);
    }

    void init()
    {
        harness.reset();
        // Signature errors are cleared before each function, so the check in the password test
        // sees only its own request.
        harness.server->clearSignatureErrors();
    }

    void sendsWhatTheServerExpects_data()
    {
        // Rows give the case name, the method, the target with its query, and the form body, empty
        // for GET and DELETE.
        Harness::wireColumns();
        QTest::newRow("share folder")
            << "share folder"
            << "POST"
            << "/api2/repos/privshare/dir-priv-share/"
            << QByteArray("p=%2Fa&repo_id=" + LibraryId.toLatin1()
                          + "&permission=rw&share_to_id=8&share_to_type=0&start_date=&expire_date="
                            "2030-01-01%2010%3A00");
        QTest::newRow("update private share")
            << "update private share"
            << "POST" << PrivateShares
            << QByteArray("share_id=1&can_inherit=1&permission=r&start_date=&expire_date=");
        QTest::newRow("share file") << "share file"
                                    << "PUT" << PrivateShares
                                    << QByteArray("p=%2Fa%2Ff.txt&s_type=f&perm=r&start_date=2020-"
                                                  "01-01&expire_date=&share_to_id=8");
        // ltp is inverted: the request's true is sent as 0, and false as 1.
        QTest::newRow("link: ltp 0 for true")
            << "link"
            << "GET"
            << Links + "?repo_id=" + LibraryId + "&p=%2Fa%2Ff.txt&type=f&link_type=download&ltp=0"
            << QByteArray();
        QTest::newRow("link: ltp 1 for false, each value one value")
            << "link without ltp"
            << "GET" << Links + "?repo_id=x%26p%3Dy&p=%2Fa%20b&type=f&link_type=upload&ltp=1"
            << QByteArray();
        QTest::newRow("delete link")
            << "delete link"
            << "DELETE"
            << Links + "?repo_id=" + LibraryId + "&p=%2Fa%2Ff.txt&type=f&link_type=download&ltp=0"
            << QByteArray();
    }

    void sendsWhatTheServerExpects() { harness.checkWire(cases()); }

    void createsALinkWithAWrappedPassword_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("body"); // the wrapped password left out
        QTest::newRow("with type")
            << "create link"
            << "s3cret+/="
            << QByteArray("p=%2Fa%2Ff.txt&type=f&passwd=*&expire_days=7&start_date="
                          "&expire_date=2030-01-01&max_view_cnt=10&ltp=0");
        QTest::newRow("no type, empty password")
            << "create link without type"
            << ""
            << QByteArray("p=%2Fa%2Ff.txt&passwd=*&expire_days=7&start_date="
                          "&expire_date=2030-01-01&max_view_cnt=&ltp=0");
    }

    void createsALinkWithAWrappedPassword()
    {
        QFETCH(QString, request);
        QFETCH(QString, password);
        QFETCH(QByteArray, body);
        // Collects all log output while in scope, so the checks below can show that no form of the
        // password was logged.
        LogCapture log;
        const RecordedRequest seen = harness.sent(cases().at(request));
        QCOMPARE(seen.method, QString("PUT"));
        QCOMPARE(seen.target, NewLink);
        QList<QByteArray> fields = seen.body.split('&');
        // Finds which field of the expected body holds the password. The sent body must have the
        // same field at the same position.
        const int passwd = body.split('&').indexOf("passwd=*");
        QVERIFY(passwd >= 0 && passwd < fields.size());
        // Wrapped and percent-encoded: Base64's own characters never appear as they are.
        const QByteArray wrapped = fields.at(passwd).mid(7);
        QVERIFY(!wrapped.isEmpty());
        for (const char c : {'+', '/', '='})
            QVERIFY(!wrapped.contains(c));
        // Putting the placeholder back lets every other field be compared in one go.
        fields[passwd] = "passwd=*";
        QCOMPARE(fields.join('&'), body);
        // The fake server reported no signature error on the wrapped value.
        QVERIFY(harness.server->signatureErrors().isEmpty());
        // Neither the decoded form value, the encoded value nor the plain password may appear in
        // the log.
        const QString decoded = seen.formValue("passwd");
        QVERIFY(!log.text().contains(decoded));
        QVERIFY(!log.text().contains(QString::fromLatin1(wrapped)));
        if (!password.isEmpty())
            QVERIFY(!log.text().contains(password));
    }

    void readsHeaderReplies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // The three share requests take their result from the "message" header. With no header, or
        // only another one, the result is "Error Link Address!".
        for (const char *name : {"share folder", "update private share", "share file"}) {
            QTest::addRow("%s: message", name) << name << QByteArray("message")
                                               << QByteArray("Shared to bob.") << "Shared to bob.";
            QTest::addRow("%s: UTF-8", name)
                << name << QByteArray("message") << QByteArray("geteilt mit Jürgen")
                << "geteilt mit Jürgen";
            QTest::addRow("%s: none", name)
                << name << QByteArray() << QByteArray() << "Error Link Address!";
            QTest::addRow("%s: the other header", name)
                << name << QByteArray("location") << QByteArray("x") << "Error Link Address!";
        }
        // A deleted link reports the message followed by two false flags.
        QTest::newRow("delete link") << "delete link" << QByteArray("message")
                                     << QByteArray("deleted") << "deleted|false|false";
        QTest::newRow("delete link: none")
            << "delete link" << QByteArray() << QByteArray() << "Error Link Address!|false|false";
        // Creating a link reads "location", so a "message" header alone gives no result.
        QTest::newRow("create link") << "create link" << QByteArray("location")
                                     << QByteArray("https://s/d/abc/") << "https://s/d/abc/";
        QTest::newRow("create link: none")
            << "create link" << QByteArray("message") << QByteArray("x") << "Error Link Address!";
    }

    void readsHeaderReplies()
    {
        QFETCH(QString, request);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // An empty header column means the reply carries no extra header at all.
        const Headers headers = header.isEmpty() ? Headers() : Headers{{header, value}};
        // The body is never read.
        QCOMPARE(harness.outcomeOf(cases().at(request), 200, "not json", headers), expected);
    }

    void emptyHeaderIsNoResult()
    {
        // A header without a value, however the server spells it.
        QCOMPARE(harness.outcomeOf(cases().at("share file"), 200, "", Headers{{"message", ""}}),
                 QString("Error Link Address!"));
        // A value of only whitespace counts as no value.
        QCOMPARE(harness.outcomeOf(cases().at("create link"), 200, "", Headers{{"location", " "}}),
                 QString("Error Link Address!"));
    }

    void headerRequestsFailOnlyOnStatus()
    {
        // A 404 fails each header request even though the headers could be read.
        for (const char *name : {"share folder", "delete link", "create link"})
            QCOMPARE(harness.outcomeOf(cases().at(name), 404, ""), QString("failed 404"));
    }

    void readsLinkDetails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("second");    // success2
        QTest::addColumn<QStringList>("fiveTexts"); // success with five texts
        QTest::addColumn<QStringList>("withFlags"); // success with the flags
        // Taken from the translator, so the expected texts match whichever translation is loaded.
        const QString unset = GetShareLinkRequest::tr("Unset");
        const QString noLimit = GetShareLinkRequest::tr("No Limit");
        // A null max_view_cnt gives "" in success2 but "3/No Limit" as the fifth text. The start
        // and end dates stay empty here because the password is present.
        QTest::newRow("no limit, no dates")
            << QByteArray("{\"down_upload_link\": \"https://s/d/x/\", \"password\": \"pw\", "
                          "\"max_view_cnt\": null, "
                          "\"view_cnt\": 3}")
            << QStringList{"https://s/d/x/", "pw", "", "", ""}
            << QStringList{"https://s/d/x/", "pw", "", "", "3/" + noLimit}
            << QStringList{"https://s/d/x/", "pw", "", "", "", "false", "false"};
        // A password of "None" comes out empty. In the five-text form the missing end date reads
        // "Unset", while success2 passes the raw view limit.
        QTest::newRow("a limit and a start") << QByteArray(
            R"({"max_view_cnt": 10, "view_cnt": 2, "start_date": "2020-01-01", "password": "None"})")
                                             << QStringList{"", "", "2020-01-01", "", "10"}
                                             << QStringList{"", "", "2020-01-01", unset, "2/10"}
                                             << QStringList{"",   "",      "2020-01-01", "",
                                                            "10", "false", "false"};
        // A link that is a number comes out empty, a view count given as a string or a limit of
        // "x" gives 0, and the missing start date becomes "Unset" in the five-text form.
        QTest::newRow("members missing or of other types") << QByteArray(
            R"({"down_upload_link": 5, "expire_date": "2031", "view_cnt": "2", "max_view_cnt": "x"})")
                                                           << QStringList{"", "", "", "2031", "0"}
                                                           << QStringList{"", "", unset, "2031",
                                                                          "0/0"}
                                                           << QStringList{"",     "",  "",
                                                                          "2031", "0", "false",
                                                                          "false"};
    }

    void readsLinkDetails()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, second);
        QFETCH(QStringList, fiveTexts);
        QFETCH(QStringList, withFlags);
        harness.answer(Links, 200, body);
        LogCapture log;
        const std::unique_ptr<CorvaneApiRequest> request(
            cases().at("link").make(harness.account()));
        // Records each signal in order, tagged by its argument count: "2" for success2, then "5"
        // and "7".
        QList<QStringList> order;
        const auto texts = [](const QList<QString> &values) { return QStringList(values); };
        // The "link" case's factory builds a GetShareLinkRequest.
        auto *link = static_cast<GetShareLinkRequest *>(request.get());
        connect(link, &GetShareLinkRequest::success2, this,
                [&](const QString &a, const QString &b, const QString &c, const QString &d,
                    const QString &e) {
                    order << texts({"2", a, b, c, d, e});
                });
        connect(link,
                qOverload<const QString &, const QString &, const QString &, const QString &,
                          const QString &>(&GetShareLinkRequest::success),
                this,
                [&](const QString &a, const QString &b, const QString &c, const QString &d,
                    const QString &e) {
                    order << texts({"5", a, b, c, d, e});
                });
        connect(
            link,
            qOverload<const QString &, const QString &, const QString &, const QString &,
                      const QString &, bool, bool>(&GetShareLinkRequest::success),
            this,
            [&](const QString &a, const QString &b, const QString &c, const QString &d,
                const QString &e, bool f, bool g) {
                order << texts({"7", a, b, c, d, e, f ? "true" : "false", g ? "true" : "false"});
            });
        QVERIFY(Harness::run(*request).succeeded);
        // Each signal fires exactly once, in the order success2, the five-text success, then the
        // one with flags.
        QCOMPARE(order.size(), 3);
        QCOMPARE(order[0], QStringList{"2"} + second);
        QCOMPARE(order[1], QStringList{"5"} + fiveTexts);
        QCOMPARE(order[2], QStringList{"7"} + withFlags);
        // The reply carries the link and its password.
        QVERIFY(!log.text().contains("down_upload_link"));
        QVERIFY(!log.text().contains("pw"));
    }

    // The reply carries the link's password: its failure line names the file and
    // where the reply broke, and quotes nothing of it.
    void unreadableLinkDetailsFail()
    {
        LogCapture log;
        // The body is cut off inside the password string, so parsing fails and the request fails
        // with 500.
        QCOMPARE(harness.outcomeOf(cases().at("link"), 200, "{\"password\": \"pw"),
                 QString("failed 500"));
        const QStringList lines = log.text().split('\n').filter("failed to parse json");
        QCOMPARE(lines.size(), 1);
        // The failure line starts with the source file and line, and gives the parse position.
        // Column 16 is the last character of the 16-character body.
        QVERIFY2(lines[0].startsWith("request-helpers.cpp("), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains("GetShareLinkRequest: failed to parse json:error at line 1, column 16"),
                 qPrintable(lines[0]));
        QVERIFY(!log.text().contains("pw"));
        QCOMPARE(harness.outcomeOf(cases().at("link"), 404, ""), QString("failed 404"));
    }

    void linksRoundTrip()
    {
        // Runs against the fake server's real state without a canned answer, so the calls depend
        // on one another in the order below.
        const auto served = [this](const QString &name) {
            return harness.served(cases().at(name));
        };
        LogCapture log;
        // No link exists yet, so reading one fails with 404.
        QCOMPARE(served("link"), QString("failed 404"));
        const QString address = served("create link");
        QVERIFY2(address.startsWith(harness.server->url().toString() + "/d/"), qPrintable(address));
        // The server unwrapped the password and hands it back.
        QCOMPARE(served("link"), address + "|s3cret+/=||2030-01-01|10|false|false");
        QCOMPARE(served("delete link"), address + "|false|false");
        QCOMPARE(served("link"), QString("failed 404"));
        QVERIFY(!log.text().contains(address.section('/', -2, -2)));
        QVERIFY(!log.text().contains("s3cret"));

        // These messages come from the fake server, acting on the file registered in initTestCase.
        QCOMPARE(served("share file"), QString("Shared f.txt with 1 user."));
        QCOMPARE(served("share folder"), QString("Shared a with 1 user."));
        QCOMPARE(served("update private share"), QString("Share updated."));
    }
};

TOVRIN_TEST_MAIN(TestShareLinkRequests)
#include "tst_sharelinkrequests.moc"
