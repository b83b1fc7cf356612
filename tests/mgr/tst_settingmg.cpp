/*
 * Drives the SettingMg singleton, which keeps its settings in setting.ini under the configuration
 * folder and derives the cache folders from a root path. The test functions share that file and
 * object and run in declared order: the first expects no file yet, and most later ones reload or
 * rewrite it. The helpers open a new QSettings on each call, so every check reads what is on disk
 * at that moment. Autostart is read from the platform entry kept by writeAutoStartValue and
 * queryAutoStartValue, not from the file.
 */
#include "mgr/settingmg.h"
#include "common/filemode.h"
#include "common/testmain.h"
#include "mgr/configmsg.h"
#include "utils/autostart-utils.h"

#include <QSettings>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

QString iniPath()
{
    return configMsg::instance()->configDir() + "/setting.ini";
}

QStringList iniKeys()
{
    return QSettings(iniPath(), QSettings::IniFormat).allKeys();
}

void setIni(const QString &key, const QVariant &value)
{
    // The QSettings goes out of scope at return, which writes the value to disk before SettingMg
    // reads it.
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

QString iniText(const QString &key)
{
    return QSettings(iniPath(), QSettings::IniFormat).value(key).toString();
}

} // namespace

class TestSettingMg : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: no setting.ini exists yet.
    void freshLoadMakesOnlyTheDriveId()
    {
        // Loading on first use makes a random 40-character lowercase hex drive id and writes it as
        // the only key; every other setting keeps its default without being written.
        QVERIFY(!QFileInfo::exists(iniPath()));
        SettingMg *s = SettingMg::instance();
        QVERIFY(!s->showNotifications());
        QVERIFY(!s->autoStart());
        QVERIFY(!s->checkVersionOnStart());
        QVERIFY(s->driveName().isEmpty());
        // With nothing stored, the cache root is the configuration folder and the bridge port is
        // 62541.
        QCOMPARE(s->cachePath(), configMsg::instance()->configDir());
        QCOMPARE(s->bridgePort(), 62541);
        QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(s->driveId()).hasMatch());
        QCOMPARE(iniKeys(), QStringList{"drive_id"});
        QCOMPARE(iniText("drive_id"), s->driveId());
        QCOMPARE(testenv::fileMode(iniPath()), 0600);
        QCOMPARE(testenv::fileMode(configMsg::instance()->configDir()), 0700);
        // The singleton lives in the GUI thread, although worker threads call its folder getters.
        QCOMPARE(s->thread(), qApp->thread());
    }

    void driveIdIsMadeOnlyWhenNot40Long_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        // Only the length decides: 39 or 41 characters are replaced by a new hex id that is
        // written back, while 40 characters of any kind are kept as they are.
        QTest::newRow("39") << QString(39, 'a') << false;
        QTest::newRow("41") << QString(41, 'a') << false;
        QTest::newRow("40 of anything") << QString(40, 'Z') << true;
    }
    void driveIdIsMadeOnlyWhenNot40Long()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        setIni("drive_id", stored);
        SettingMg::instance()->loadSettings();
        const QString id = SettingMg::instance()->driveId();
        QCOMPARE(id == stored, kept);
        QCOMPARE(id.size(), 40);
        QCOMPARE(iniText("drive_id"), id);
        if (!kept)
            QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(id).hasMatch());
    }

    // The autostart entry decides, whatever setting.ini says.
    void autostartComesFromThePlatform_data()
    {
        QTest::addColumn<bool>("inIni");
        QTest::addColumn<bool>("entryPresent");
        QTest::newRow("ini on, no entry") << true << false;
        QTest::newRow("ini off, entry") << false << true;
        QTest::newRow("both on") << true << true;
    }
    void autostartComesFromThePlatform()
    {
        QFETCH(bool, inIni);
        QFETCH(bool, entryPresent);
        // In two rows the file's auto_star value contradicts the entry, so only reading the
        // platform can pass all three.
        setIni("auto_star", inIni);
        writeAutoStartValue(entryPresent);
        QCOMPARE(queryAutoStartValue(), entryPresent ? 1 : 0);
        SettingMg::instance()->loadSettings();
        QCOMPARE(SettingMg::instance()->autoStart(), entryPresent);
    }

    void setAutoStartWritesThePlatformOnlyOnChange()
    {
        SettingMg *s = SettingMg::instance();
        writeAutoStartValue(false);
        s->loadSettings();
        // Turning autostart on from off creates the platform entry and writes true to auto_star.
        s->setAutoStart(true);
        QVERIFY(s->autoStart());
        QCOMPARE(queryAutoStartValue(), 1);
        QCOMPARE(iniText("auto_star"), QString("true"));

        // Same value again: the entry removed behind our back stays removed,
        // but setting.ini is still rewritten.
        writeAutoStartValue(false);
        // The file is removed first, so auto_star can only be back if this setter saved.
        QFile::remove(iniPath());
        s->setAutoStart(true);
        QCOMPARE(queryAutoStartValue(), 0);
        QCOMPARE(iniText("auto_star"), QString("true"));

        // Reloading reads the missing entry as off; setting false then matches and still writes
        // false to the file.
        s->loadSettings();
        QVERIFY(!s->autoStart());
        s->setAutoStart(false);
        QVERIFY(!s->autoStart());
        QCOMPARE(iniText("auto_star"), QString("false"));
    }

    // No usable autostart place at all: loads as off, and a failed write keeps
    // the flag while setting.ini is rewritten all the same.
    void unusableAutostartPlace()
    {
        SettingMg *s = SettingMg::instance();
        writeAutoStartValue(true);
        // A regular file where the autostart folder belongs leaves no place for the entry, so
        // loading reads off even with auto_star true in the file.
        const QString folder = QDir::homePath() + "/.config/autostart";
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        setIni("auto_star", true);
        s->loadSettings();
        QVERIFY(!s->autoStart());

        QFile::remove(iniPath());
        // The file gets false, the flag as kept, not the requested true.
        s->setAutoStart(true);
        QVERIFY(!s->autoStart());
        QCOMPARE(iniText("auto_star"), QString("false"));
        QVERIFY(blocker.remove());
    }

    void settersSaveEveryKeyButTheDriveId()
    {
        SettingMg *s = SettingMg::instance();
        QFile::remove(iniPath());
        s->setShowNotifications(true);
        // One setter writes the whole set of keys except drive_id, so after the file was removed
        // these five appear, in QSettings' sorted order.
        QCOMPARE(iniKeys(), (QStringList{"auto_star", "catch_path", "chech_version", "drive_name", "dubble"}));
        QCOMPARE(iniText("dubble"), QString("true"));
        s->setCheckVersionOnStart(true);
        s->setDriveName("My drive");
        QCOMPARE(iniText("chech_version"), QString("true"));
        QCOMPARE(iniText("drive_name"), QString("My drive"));

        const QString id = s->driveId();
        s->loadSettings();
        QVERIFY(s->showNotifications());
        QVERIFY(s->checkVersionOnStart());
        QCOMPARE(s->driveName(), QString("My drive"));
        // The reload finds no drive_id, so a new one is made.
        QVERIFY(s->driveId() != id); // the removed file held no id, so a new one is made
        s->setShowNotifications(false);
        s->setCheckVersionOnStart(false);
        QCOMPARE(iniText("dubble"), QString("false"));
    }

    void cacheFoldersLieUnderTheCacheRoot()
    {
        SettingMg *s = SettingMg::instance();
        const QString config = configMsg::instance()->configDir();
        // Each cache folder is a fixed name under the cache root and exists once its getter has
        // answered.
        QCOMPARE(s->fileDataDir(), config + "/file_data");
        QCOMPARE(s->tmpDataDir(), config + "/tmp_data");
        QCOMPARE(s->dbDataDir(), config + "/db_data");
        QVERIFY(QFileInfo(config + "/file_data").isDir());

        const QString other = QDir::homePath() + "/elsewhere/cache";
        QFile::remove(iniPath());
        // setCachePath writes only its own key, catch_path, unlike the flag setters, and every
        // folder then lies under the new root.
        s->setCachePath(other);
        QCOMPARE(iniKeys(), QStringList{"catch_path"});
        QCOMPARE(s->fileDataDir(), other + "/file_data");
        QVERIFY(QFileInfo(other + "/file_data").isDir());

        // A root that cannot hold folders gives empty paths.
        QFile blocker(QDir::homePath() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A regular file as the root cannot hold folders, so the getters give empty strings; the
        // root is then set back for later tests.
        s->setCachePath(blocker.fileName());
        QCOMPARE(s->tmpDataDir(), QString());
        s->setCachePath(config);
    }

    void bridgePort_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << QVariant() << 62541;
        QTest::newRow("set") << QVariant(40123) << 40123;
        // Zero, values above 65535 and text that is not a number all fall back to 62541, as does a
        // missing key.
        QTest::newRow("zero") << QVariant(0) << 62541;
        QTest::newRow("too large") << QVariant(70000) << 62541;
        QTest::newRow("not a number") << QVariant("abc") << 62541;
    }
    void bridgePort()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        {
            QSettings ini(iniPath(), QSettings::IniFormat);
            // For the missing row the key is removed instead of written.
            if (stored.isValid())
                ini.setValue("bridgePort", stored);
            else
                ini.remove("bridgePort");
        }
        SettingMg::instance()->loadSettings();
        QCOMPARE(SettingMg::instance()->bridgePort(), expected);
    }

    void setBridgePortWritesItsKey()
    {
        SettingMg::instance()->setBridgePort(50001);
        QCOMPARE(iniText("bridgePort"), QString("50001"));
        SettingMg::instance()->loadSettings();
        QCOMPARE(SettingMg::instance()->bridgePort(), 50001);
    }

    // setting.ini that cannot be written (here a folder stands in its place):
    // each setter says so and leaves its setting as it was, rather than
    // holding a change that is gone at the next start.
    void settersThatCannotSaveSaySoAndChangeNothing()
    {
        SettingMg *s = SettingMg::instance();
        const QString root = s->cachePath();
        // Known values are saved first; each setter that later fails must leave these in place.
        QVERIFY(s->setShowNotifications(false) && s->setCheckVersionOnStart(false) && s->setDriveName("kept")
                && s->setBridgePort(50002) && s->setUpdateServer("kept.example", 8086));
        QVERIFY(QFile::remove(iniPath()) && QDir().mkdir(iniPath()));
        QVERIFY(!s->setShowNotifications(true));
        QVERIFY(!s->setCheckVersionOnStart(true));
        QVERIFY(!s->setDriveName("lost"));
        QVERIFY(!s->setCachePath(QDir::homePath() + "/lost"));
        QVERIFY(!s->setBridgePort(50003));
        QVERIFY(!s->setUpdateServer("lost.example", 9000));
        QVERIFY(!s->saveSettings());
        QVERIFY(QDir().rmdir(iniPath()));

        // Every setting still holds the value saved before, and once the folder is gone saving
        // works again.
        QVERIFY(!s->showNotifications());
        QVERIFY(!s->checkVersionOnStart());
        QCOMPARE(s->driveName(), QString("kept"));
        QCOMPARE(s->cachePath(), root);
        QCOMPARE(s->bridgePort(), 50002);
        QCOMPARE(s->updateServerHost(), QString("kept.example"));
        QVERIFY(s->saveSettings());
    }

    // Worker threads map paths while the GUI thread changes settings.
    void folderGettersFromWorkerThreads()
    {
        SettingMg *s = SettingMg::instance();
        const QString a = QDir::homePath() + "/root-a";
        const QString b = QDir::homePath() + "/root-b";
        s->setCachePath(a);
        // Four workers read fileDataDir in a loop while this thread switches the root twenty
        // times. Any result other than one of the two full paths, such as an empty or mixed one,
        // counts as bad.
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&] {
                while (!stop) {
                    const QString dir = s->fileDataDir();
                    if (dir != a + "/file_data" && dir != b + "/file_data")
                        ++bad;
                }
            });
        for (int i = 0; i < 20; ++i) {
            s->setCachePath(i % 2 ? a : b);
            s->setShowNotifications(i % 2);
        }
        stop = true;
        for (auto &w : workers)
            w.join();
        QCOMPARE(bad.load(), 0);
        // Sets the root back to the configuration folder.
        s->setCachePath(configMsg::instance()->configDir());
    }
};

TOVRIN_TEST_MAIN(TestSettingMg)
#include "tst_settingmg.moc"
