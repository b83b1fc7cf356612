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
        QCOMPARE(a.moreInfo.secret_level, -1);
        QCOMPARE(a.moreInfo.disk_quota, qint64(0));
    }

    void loggedInMeansToken()
    {
        Account a(QUrl("https://files.example.test"), QString(), 7, "ann", "Ann", "rw", 1);
        QVERIFY(!a.isValid());
        QVERIFY(a.hasServerUrl());
        a.token = "t";
        QVERIFY(a.isValid());
    }

    void lookupKeyIsUrlAndLoginName()
    {
        const Account a(QUrl("https://files.example.test:8443"), "t", 7, "ann", "Ann", "rw", 1);
        QCOMPARE(a.lookupKey(), QString("https://files.example.test:8443ann"));
    }
};

TOVRIN_TEST_MAIN(TestAccount)
#include "tst_account.moc"
