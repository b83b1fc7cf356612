// A bridge whose first failure to take a connection in comes from a process
// out of descriptors: Qt's server stops accepting then, so this runs in a
// process of its own, before the server has met any other failure.

#include "common/clientthread.h"
#include "common/rawpeer.h"
#include "common/testmain.h"
#include "common/warning-log.h"
#include "common/waits.h"
#include "mgr/appmgr.h"
#include "mgr/settingmg.h"

class TestBridgeDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void acceptsAgainOnceDescriptorsAreBack()
    {
        WarningLog log;
        QVERIFY(AppMgr::instance()->socketRunning(0));
        const quint16 port = AppMgr::instance()->serverPort();
        SettingMg::instance()->setBridgePort(port);
        std::vector<int> waiting;
        for (int i = 0; i < 3; ++i)
            waiting.push_back(rawpeer::connectIdle(port));
        {
            const rawpeer::NoFreeDescriptors none;
            QVERIFY(none.exhausted());
            TRY_VERIFY(!log.lines.filter(QStringLiteral("the bridge cannot accept connections")).isEmpty());
        }
        for (const int fd : waiting)
            ::close(fd);
        QCOMPARE(onClientThread([] { return AppMgr::requestMsg(QStringLiteral("printLog|after")); }),
                 QByteArray("s_ok"));
    }
};

TOVRIN_TEST_MAIN(TestBridgeDescriptors)
#include "tst_bridgedescriptors.moc"
