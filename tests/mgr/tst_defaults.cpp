/*
 * Checks three constants: the configuration folder name, the starting device type, and that the
 * two scroll-bar styles differ only in their sizes.
 */
#include "common/testmain.h"
#include "mgr/defaults.h"

class TestDefaults : public QObject
{
    Q_OBJECT
private slots:
    void configFolderIsDotQuendel() { QCOMPARE(configDirName, QStringLiteral(".quendel")); }
    void deviceTypeStartsAsPc() { QCOMPARE(deviceType, QStringLiteral("PC")); }
    void wideScrollBarOnlyChangesSizes()
    {
        QString narrowed = scrollBarStyle10;
        narrowed.replace("width:10px", "width:5px").replace("9px", "5px");
        QCOMPARE(narrowed, scrollBarStyle5);
    }
};

TOVRIN_TEST_MAIN(TestDefaults)
#include "tst_defaults.moc"
