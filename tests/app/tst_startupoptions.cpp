// What the command line and the system language choose at start-up.

#include "common/testmain.h"
#include "process-mode.h"
#include "startup.h"

#include <QLocale>

class TestStartupOptions : public QObject
{
    Q_OBJECT

private slots:
    void modeFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        const QString self = QStringLiteral("/opt/tovrin/tovrin-driver");
        const int normal = ProcessMode::Normal;
        const int uninstall = ProcessMode::Uninstall;
        const int update = ProcessMode::Update;
        QTest::newRow("no arguments") << QStringList{self} << normal << QString();
        QTest::newRow("nothing at all") << QStringList() << normal << QString();
        QTest::newRow("uninstall") << QStringList{self, "removeuserdata"} << uninstall << QString();
        QTest::newRow("uninstall with more text") << QStringList{self, "removeuserdata=yes"} << uninstall << QString();
        QTest::newRow("uninstall is case-sensitive") << QStringList{self, "RemoveUserData"} << normal << QString();
        QTest::newRow("prefix must start the argument") << QStringList{self, "-removeuserdata", "x-update:a"}
                                                        << normal << QString();
        QTest::newRow("update") << QStringList{self, "update:https://example.com/setup.msi"} << update
                                << "https://example.com/setup.msi";
        QTest::newRow("update with empty URL") << QStringList{self, "update:"} << update << QString();
        QTest::newRow("later update URL wins") << QStringList{self, "update:first", "update:second"} << update
                                               << "second";
        QTest::newRow("uninstall wins over update") << QStringList{self, "update:u", "removeuserdata"} << uninstall
                                                    << "u";
        QTest::newRow("own path counts too") << QStringList{"update:from-argv0"} << update << "from-argv0";
    }
    void modeFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, url);
        const ProcessMode mode = ProcessMode::fromArguments(arguments);
        QCOMPARE(int(mode.kind), kind);
        QCOMPARE(mode.installerUrl, url);
    }

    void chineseLanguageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("Qt's name") << QLocale::languageToString(QLocale::Chinese) << true;
        QTest::newRow("Chinese") << "Chinese" << true;
        QTest::newRow("chinese") << "chinese" << true;
        QTest::newRow("zh") << "zh_CN" << true;
        QTest::newRow("upper case") << "CHINESE" << false;
        QTest::newRow("English") << "English" << false;
        QTest::newRow("empty") << "" << false;
    }
    void chineseLanguageNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, chinese);
        QCOMPARE(isChineseLanguageName(name), chinese);
    }
};

TOVRIN_TEST_MAIN(TestStartupOptions)
#include "tst_startupoptions.moc"
