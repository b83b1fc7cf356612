// The shell extension's registration, checked and repaired through the
// registry stand-in, with its batch files written as the extension expects.

#include "common/apitestsupport.h"
#include "common/testmain.h"
#include "platform/inproc-server.h"
#include "platform/registry-store.h"
#include "shell-extension.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using platform::RegistryRoot;
namespace registry = platform::registry;

// Each row sets the two class identifiers on its own, which is how the tests reach mixed states
// such as one key missing or the two keys naming different files.
const QString firstClass = QStringLiteral("{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}");
const QString secondClass = QStringLiteral("{C47E9B12-5A3F-4D86-B2E0-1F8A6C3D9E57}");

// Every file the tests create or check sits under this folder: the batch files, the marker, the
// registry file and the program folder. It is read at each call, not kept.
QString home()
{
    return QDir::homePath();
}

// The folder name holds a space, so each batch line built from it must quote the extension's path.
QString programFolder()
{
    return home() + QStringLiteral("/My Programs");
}

// The extension file sits next to this path, so the extension path worked out from it matches
// extensionFile().
QString appPath()
{
    return programFolder() + QStringLiteral("/tovrin-driver");
}

QString extensionFile()
{
    return programFolder() + QStringLiteral("/quendelexplorer.dll");
}

// Reads the default (unnamed) value of the class's server key. An absent value comes back as an
// empty string, which the rows use to mean not registered.
QString registered(const QString &classId)
{
    return registry::readValue(RegistryRoot::CurrentUser, platform::inprocserver::serverKeyPath(classId), QString())
        .toString();
}

// QVERIFY here returns only from this helper. A failed write is still recorded, but the calling
// test goes on.
void setRegistered(const QString &classId, const QString &module)
{
    QVERIFY(registry::writeValue(RegistryRoot::CurrentUser, platform::inprocserver::serverKeyPath(classId),
                                 QString(), module));
}

// Creates the file, or empties it if it exists. The checks look only at whether it exists.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Batch lines and log entries carry backslash separators, so expected values are turned the same
// way, home part included.
QString withBackslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The marker the fake system tools leave when anything runs them.
QString toolMarker()
{
    return home() + QStringLiteral("/tool-ran");
}

} // namespace

// Checks how the extension's paths and batch lines are built, what ends up in the batch files and
// the registry, and what is logged. Every test must also leave the batch files deleted and none of
// the recording tools run.
class TestShellExtension : public QObject
{
    Q_OBJECT

private slots:
    // Runs once per test case. The program folder and the tool scripts persist across tests, while
    // init() resets only the registry and the extension.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(programFolder()));
        // Tools a batch line names: running one through a shell would leave the marker.
        const QString bin = home() + QStringLiteral("/fake-bin");
        QVERIFY(QDir().mkpath(bin));
        // Each name a batch line could run gets a script. If a shell ever ran the line, one of
        // these would be found first and would write to the marker.
        for (const char *tool : {"regsvr32", "taskkill", "start", "explorer.exe", "cmd", "cmd.exe"}) {
            QFile script(bin + QLatin1Char('/') + QLatin1String(tool));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Appends its own path and arguments to the marker, so a failing cleanup shows what
            // was run.
            script.write("#!/bin/sh\necho \"$0 $*\" >> '" + toolMarker().toUtf8() + "'\n");
            script.close();
            // Without the owner execute bit a shell would skip the script and could reach a real
            // tool instead.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Prepended, so these scripts win over any same-named program. Children of the test
        // inherit the changed PATH.
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    }

    // Each test starts with no registrations and no extension file. The rows then decide what
    // exists.
    void init()
    {
        QFile::remove(registry::filePath());
        QFile::remove(extensionFile());
    }

    // Checked after every test: the batch files must have been deleted after use, and nothing they
    // name may have run.
    void cleanup()
    {
        QVERIFY(!QFile::exists(toolMarker()));
        QVERIFY(!QFile::exists(home() + QStringLiteral("/debug-register.bat")));
        QVERIFY(!QFile::exists(home() + QStringLiteral("/debug-unregister.bat")));
    }

    // Spacing is compared exactly: two spaces after /im, " & " between register steps, and bare
    // "&" between unregister steps.
    void batchLines_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("extensionPath");
        QTest::addColumn<QString>("registerLine");
        QTest::addColumn<QString>("unregisterLine");
        // Forward slashes become backslashes, and the program's file name is replaced by the
        // extension's in the same folder.
        QTest::newRow("drive path") << "C:/Program Files/Tovrin/tovrin-driver.exe"
                                    << R"(C:\Program Files\Tovrin\quendelexplorer.dll)"
                                    << R"(regsvr32 /s "C:\Program Files\Tovrin\quendelexplorer.dll" & taskkill /f /im  explorer.exe & start explorer.exe)"
                                    << R"(regsvr32 /s /u "C:\Program Files\Tovrin\quendelexplorer.dll"&taskkill /f /im  explorer.exe&start explorer.exe)";
        // A path without a drive keeps its leading separator as a backslash.
        QTest::newRow("local path") << "/opt/tovrin/tovrin-driver"
                                    << R"(\opt\tovrin\quendelexplorer.dll)"
                                    << R"(regsvr32 /s "\opt\tovrin\quendelexplorer.dll" & taskkill /f /im  explorer.exe & start explorer.exe)"
                                    << R"(regsvr32 /s /u "\opt\tovrin\quendelexplorer.dll"&taskkill /f /im  explorer.exe&start explorer.exe)";
    }
    void batchLines()
    {
        QFETCH(QString, appPath);
        QFETCH(QString, extensionPath);
        QFETCH(QString, registerLine);
        QFETCH(QString, unregisterLine);
        QCOMPARE(shellExtensionPath(appPath), extensionPath);
        QCOMPARE(registerBatchLine(extensionPath), registerLine);
        QCOMPARE(unregisterBatchLine(extensionPath), unregisterLine);
    }

    // The batch file is deleted after use; a second link to it keeps what was written.
    void batchFileHoldsExactlyTheLine_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("batchName");
        QTest::addColumn<QByteArray>("content");
        // Computed when the data is built, from the home folder then in force.
        const QByteArray extension = withBackslashes(extensionFile()).toUtf8();
        QTest::newRow("register") << true << "debug-register.bat"
                                  << "regsvr32 /s \"" + extension
                                         + "\" & taskkill /f /im  explorer.exe & start explorer.exe";
        QTest::newRow("unregister") << false << "debug-unregister.bat"
                                    << "regsvr32 /s /u \"" + extension
                                           + "\"&taskkill /f /im  explorer.exe&start explorer.exe";
    }
    void batchFileHoldsExactlyTheLine()
    {
        QFETCH(bool, registering);
        QFETCH(QString, batchName);
        QFETCH(QByteArray, content);
        // A second name for the batch file. It keeps the written bytes after the call deletes the
        // batch file's own name.
        const QString kept = home() + QStringLiteral("/kept-batch");
        QFile::remove(kept);
        QFile stale(kept);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // Longer than the expected line. If the call wrote over the file without truncating it,
        // the tail of this text would remain and the compare would fail.
        stale.write("an older and much longer batch text that must not survive\r\n");
        stale.close();
        // A hard link, so the batch file and kept share one file. The call therefore writes into
        // kept, and cleanup still finds the batch name gone.
        QCOMPARE(::link(QFile::encodeName(kept).constData(),
                        QFile::encodeName(home() + QLatin1Char('/') + batchName).constData()),
                 0);

        if (registering)
            registerShellExtension(appPath());
        else
            unregisterShellExtension(appPath());

        QFile written(kept);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The exact bytes: no trailing line break and no text left from before.
        QCOMPARE(written.readAll(), content);
    }

    void registrationIsCheckedAndRepaired_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("extensionPresent");
        QTest::addColumn<bool>("repairs");
        QTest::addColumn<QString>("firstAfter");
        QTest::addColumn<QString>("secondAfter");
        const QString other = QDir::homePath() + QStringLiteral("/other.dll");
        const QString deleted = QDir::homePath() + QStringLiteral("/deleted.dll");
        const QString ext = extensionFile();
        // Both keys name a file that exists, so nothing is repaired. The only trace is one "reg
        // table ok" line.
        QTest::newRow("both in order") << other << other << true << false << other << other;
        // A key naming a file that does not exist counts as broken, and both keys are rewritten to
        // the extension.
        QTest::newRow("first names a deleted file") << deleted << other << true << true << ext << ext;
        QTest::newRow("second missing") << other << QString() << true << true << ext << ext;
        QTest::newRow("nothing registered") << QString() << QString() << true << true << ext << ext;
        // Repair is still attempted and the batch line still logged, but with no extension file
        // nothing is written to either key.
        QTest::newRow("extension not installed") << QString() << QString() << false << true << QString() << QString();
    }
    void registrationIsCheckedAndRepaired()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, extensionPresent);
        QFETCH(bool, repairs);
        QFETCH(QString, firstAfter);
        QFETCH(QString, secondAfter);
        // other.dll exists in every row, while deleted.dll is never created. This is what
        // separates the first two rows.
        touch(home() + QStringLiteral("/other.dll"));
        if (extensionPresent)
            touch(extensionFile());
        if (!first.isEmpty())
            setRegistered(firstClass, first);
        if (!second.isEmpty())
            setRegistered(secondClass, second);

        // Made just before the call, so only the call's lines are counted.
        apitest::LogCapture log;
        registerShellExtension(appPath());

        // The log entry naming the batch file: a fixed prefix joined directly to the backslashed
        // path, with no separator.
        const QString batchLine = "zcbsz" + withBackslashes(home() + QStringLiteral("/debug-register.bat"));
        QCOMPARE(log.linesWith(QStringLiteral("reg table ok")).size(), repairs ? 0 : 1);
        QCOMPARE(log.linesWith(batchLine), repairs ? QStringList{batchLine} : QStringList());
        QCOMPARE(registered(firstClass), firstAfter);
        QCOMPARE(registered(secondClass), secondAfter);
    }

    void unregisteringRemovesBothClassesAndLogsEachStep()
    {
        touch(extensionFile());
        setRegistered(firstClass, extensionFile());
        setRegistered(secondClass, extensionFile());

        apitest::LogCapture log;
        unregisterShellExtension(appPath());

        QCOMPARE(registered(firstClass), QString());
        QCOMPARE(registered(secondClass), QString());
        const QString batch = home() + QStringLiteral("/debug-unregister.bat");
        const QString extension = withBackslashes(extensionFile());
        // The whole log, in order: one line per step, from the app path through the written text
        // to opening the batch file.
        QCOMPARE(log.lines(), (QStringList{"unzcbsz:" + appPath(), "app_path:" + programFolder(),
                                           "app_path_unregedit_file:" + extension, "tmp_new_bat_file:" + batch,
                                           "bat_data:" + unregisterBatchLine(extension), "open1:" + batch}));
    }

    void unwritableBatchFileStopsTheCall_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("batchName");
        QTest::newRow("register") << true << "debug-register.bat";
        QTest::newRow("unregister") << false << "debug-unregister.bat";
    }
    void unwritableBatchFileStopsTheCall()
    {
        QFETCH(bool, registering);
        QFETCH(QString, batchName);
        touch(extensionFile());
        // Both keys name a missing file, so a register call would otherwise repair them.
        const QString other = QDir::homePath() + QStringLiteral("/deleted.dll");
        setRegistered(firstClass, other);
        setRegistered(secondClass, other);
        const QString batch = home() + QLatin1Char('/') + batchName;
        QVERIFY(QDir().mkdir(batch)); // a folder in the batch file's place cannot be opened as a file

        apitest::LogCapture log;
        if (registering)
            registerShellExtension(appPath());
        else
            unregisterShellExtension(appPath());
        // Removed before any compare, because a failing compare returns early and the folder would
        // then also fail cleanup's check.
        QVERIFY(QDir().rmdir(batch));

        // Neither call touched the registry, since writing the batch file failed first.
        QCOMPARE(registered(firstClass), other);
        QCOMPARE(registered(secondClass), other);
        QVERIFY(log.linesWith(QStringLiteral("zcbsz\\")).isEmpty());
        QVERIFY(log.linesWith(QStringLiteral("open1:")).isEmpty());
        // Only unregistering logs the failure to open its batch file. Registering logs nothing
        // about it.
        QCOMPARE(log.linesWith(QStringLiteral("open2:")), registering ? QStringList() : QStringList{"open2:" + batch});
    }
};

TOVRIN_TEST_MAIN(TestShellExtension)
#include "tst_shellextension.moc"
