/*
 * Checks Account's defaults and helpers. An empty Account has no server and is not valid. Once a
 * URL is set, validity depends only on the token. The lookup key joins the URL and the login name,
 * and apiUrl joins server and path with exactly one slash.
 */
#include "mgr/account.h"
#include "common/testmain.h"

class TestAccount : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAreEmpty()
    {
        const Account a;
        QVERIFY(a.url.isEmpty());
        QVERIFY(a.token.isEmpty());
        QCOMPARE(a.user_id, qint64(0));
        QCOMPARE(a.lastVisited, qint64(0));
        QVERIFY(!a.isValid());
        QVERIFY(!a.hasServerUrl());
        // secret_level starts at -1, unlike the other numeric defaults, which start at zero.
        QCOMPARE(a.moreInfo.secret_level, -1);
        QCOMPARE(a.moreInfo.disk_quota, qint64(0));
    }

    void loggedInMeansToken()
    {
        // The token argument is empty, so hasServerUrl holds but isValid only does once a token is
        // assigned.
        Account a(QUrl("https://files.example.test"), QString(), 7, "ann", "Ann", "rw", 1);
        QVERIFY(!a.isValid());
        QVERIFY(a.hasServerUrl());
        a.token = "t";
        QVERIFY(a.isValid());
    }

    void lookupKeyIsUrlAndLoginName()
    {
        const Account a(QUrl("https://files.example.test:8443"), "t", 7, "ann", "Ann", "rw", 1);
        // The URL keeps its port and the login name follows with no separator.
        QCOMPARE(a.lookupKey(), QString("https://files.example.test:8443ann"));
    }

    void apiUrlJoinsWithOneSlash_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://h.test" << "api2/repos/" << "https://h.test/api2/repos/";
        // A trailing and a doubled leading slash collapse to one.
        QTest::newRow("both slashes") << "https://h.test/" << "//api2/repos/" << "https://h.test/api2/repos/";
        // The server's sub path stays, and %2F survives because FullyEncoded output is compared.
        QTest::newRow("sub path and port") << "https://h.test:8443/drive" << "/api2/x/?p=%2Fa" << "https://h.test:8443/drive/api2/x/?p=%2Fa";
    }
    void apiUrlJoinsWithOneSlash()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        Account a;
        a.url = QUrl(server);
        QCOMPARE(a.apiUrl(path).toString(QUrl::FullyEncoded), expected);
    }
};

TOVRIN_TEST_MAIN(TestAccount)
#include "tst_account.moc"
