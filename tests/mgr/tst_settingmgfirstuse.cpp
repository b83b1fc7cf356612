#include "mgr/settingmg.h"
#include "common/testmain.h"

#include <thread>
#include <vector>

class TestSettingMgFirstUse : public QObject
{
    Q_OBJECT
private slots:
    // The first use may come from several worker threads at once: all get the
    // same complete store, and it belongs to the GUI thread.
    void firstUseFromWorkerThreads()
    {
        std::vector<SettingMg *> seen(8, nullptr);
        std::vector<QString> ids(8);
        std::vector<std::thread> workers;
        for (size_t i = 0; i < seen.size(); ++i)
            workers.emplace_back([&, i] {
                seen[i] = SettingMg::instance();
                ids[i] = seen[i]->driveId();
            });
        for (auto &w : workers)
            w.join();
        for (size_t i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i], SettingMg::instance());
            QCOMPARE(ids[i].size(), 40);
            QCOMPARE(ids[i], ids[0]);
        }
        QCOMPARE(SettingMg::instance()->thread(), qApp->thread());
    }
};

TOVRIN_TEST_MAIN(TestSettingMgFirstUse)
#include "tst_settingmgfirstuse.moc"
