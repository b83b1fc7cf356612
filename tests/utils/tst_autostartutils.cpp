/*
 * Tests the autostart helpers and the registry store as they work here. An autostart entry is a
 * .desktop file in the autostart folder below XDG_CONFIG_HOME, named after the untranslated title,
 * and the Run key calls read and write those same files. Registry keys and values live in one file
 * below the same folder. init clears the folder and that file before each test, so every test
 * starts with no entry and no registry. The calls report 0 for success and -1 for failure, and the
 * queries report 1 for an entry that starts and 0 for none.
 */
#include "common/testmain.h"
#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "platform/registry-store.h"
#include "utils/autostart-utils.h"
#include "utils/registry-value-entry.h"
#include "view/kitresources.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>

using platform::RegistryRoot;

namespace {

// The file that an entry of that name is: "other" gives "<autostart folder>/other.desktop".
QString entryFile(const QString &name)
{
    return platform::autostartFolder() + "/" + name + ".desktop";
}

// Empty where the file cannot be opened, so a missing entry matches no expected text.
QString readEntry(const QString &name)
{
    QFile file(entryFile(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns the text after "Exec=" on the first line that starts with it, or empty when no line
// does, so a missing Exec key fails every comparison that uses it.
QString execLine(const QString &entry)
{
    for (const QString &line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return line.mid(5);
    }
    return QString();
}

// Folders count as well as files, so a folder left under an entry's name shows up in the list.
QStringList entryFiles()
{
    return QDir(platform::autostartFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// The interface in Chinese while it lives.
struct ChineseInterface
{
    // initKitResources is called before the translation is loaded from its resource path. loaded
    // records whether the load worked, and the tests that need a translated title check it before
    // relying on it.
    ChineseInterface()
    {
        initKitResources();
        loaded = translator.load(QStringLiteral(":/vekdrive_zh.qm"));
        QCoreApplication::installTranslator(&translator);
    }
    // Removing the translator here puts appTitle() back to the untranslated title once the object
    // goes out of scope.
    ~ChineseInterface() { QCoreApplication::removeTranslator(&translator); }
    QTranslator translator;
    bool loaded = false;
};

// Returns the translated title, under which earlier clients named their entry, or empty where the
// translation does not load; the translator is gone again once this returns.
QString chineseTitle()
{
    ChineseInterface chinese;
    return chinese.loaded ? appTitle() : QString();
}

// A sample key path below Software\Classes\CLSID, separated by backslashes as the registry
// functions take it.
const QString kClassKey = QStringLiteral(
    "Software\\Classes\\CLSID\\{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}\\InProcServer32");

} // namespace

class TestAutostartUtils : public QObject
{
    Q_OBJECT

private slots:
    // removeRecursively takes the folder, and QFile::remove takes the plain file that
    // unusableFolderFailsEverything leaves in its place. A folder standing where the registry file
    // belongs is not removed here, which is why the tests that make one remove it themselves.
    void init()
    {
        QDir(platform::autostartFolder()).removeRecursively();
        QFile::remove(platform::autostartFolder());
        QFile::remove(platform::registry::filePath());
    }

    void folderFollowsXdgConfigHome()
    {
        // Both paths follow XDG_CONFIG_HOME, so every file these tests touch lies below it.
        QCOMPARE(platform::autostartFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart");
        QCOMPARE(platform::registry::filePath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/tovrin-driver/registry.ini");
    }

    void autostartRoundTrip()
    {
        QCOMPARE(queryAutoStartValue(), 0);
        QCOMPARE(writeAutoStartValue(true), 0);
        QCOMPARE(queryAutoStartValue(), 1);
        // Switching on a second time still leaves a single entry, named after the title.
        QCOMPARE(writeAutoStartValue(true), 0);
        QCOMPARE(QDir(platform::autostartFolder()).entryList(QDir::Files),
                 QStringList{appTitle() + ".desktop"});
        const QString entry = readEntry(appTitle());
        QVERIFY2(entry.startsWith("[Desktop Entry]\nType=Application\nName=" + appTitle() + "\n"),
                 qPrintable(entry));
        // The entry starts this test program itself, with its path quoted.
        QCOMPARE(execLine(entry), "\"" + QCoreApplication::applicationFilePath() + "\"");
        QCOMPARE(writeAutoStartValue(false), 0);
        QCOMPARE(queryAutoStartValue(), 0);
        QCOMPARE(writeAutoStartValue(false), 0); // nothing left to delete: off all the same
        QCOMPARE(queryAutoStartValue(), 0);
    }

    // An entry that the desktop was told to skip (by its own settings tool or
    // by hand) counts as off; switching on makes it start again, and
    // switching off removes it too.
    void anEntryTheDesktopSkipsCountsAsOff_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<int>("starts");
        QTest::newRow("hidden") << false << QByteArray("Hidden=true\n") << 0;
        QTest::newRow("disabled by the session") << false << QByteArray("X-GNOME-Autostart-enabled=false\n") << 0;
        // Spaces around the = are allowed, and an entry under the older, translated name is read
        // the same way.
        QTest::newRow("older name, hidden") << true << QByteArray("Hidden = true\n") << 0;
        QTest::newRow("not hidden") << false << QByteArray("Hidden=false\n") << 1;
        QTest::newRow("enabled by the session") << false << QByteArray("X-GNOME-Autostart-enabled=true\n") << 1;
        // A Hidden key in a group other than [Desktop Entry] does not count, and neither does a
        // value that is neither true nor false.
        QTest::newRow("in another group") << false << QByteArray("[Desktop Action quit]\nHidden=true\n") << 1;
        QTest::newRow("not a truth value") << false << QByteArray("Hidden=maybe\n") << 1;
    }
    void anEntryTheDesktopSkipsCountsAsOff()
    {
        QFETCH(bool, older);
        QFETCH(QByteArray, flags);
        QFETCH(int, starts);
        // The older rows put the entry under the translated title, as earlier clients did.
        const QString name = older ? chineseTitle() : appTitle();
        const auto writeSkipped = [&] {
            QVERIFY(QDir().mkpath(platform::autostartFolder()));
            QFile entry(entryFile(name));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            // The flags come after Exec, so they sit in the [Desktop Entry] group unless they open
            // another group.
            entry.write("[Desktop Entry]\nType=Application\nName=Tovrin Drive\nExec=/opt/tovrin-driver\n" + flags);
        };
        writeSkipped();
        QCOMPARE(queryAutoStartValue(), starts);
        QCOMPARE(writeAutoStartValue(false), 0);
        // Switching off removes the skipped entry whatever its flags said.
        QVERIFY(entryFiles().isEmpty());

        writeSkipped();
        QCOMPARE(writeAutoStartValue(true), 0);
        QCOMPARE(queryAutoStartValue(), 1);
        // Switching on over a skipped entry leaves one entry, under the untranslated title, and it
        // starts: the skip flags do not survive, and an entry under the older name is replaced.
        QCOMPARE(entryFiles(), QStringList{"Tovrin Drive.desktop"});
    }

    // The entry is one file whatever the interface language, so a client
    // switched on under one language is switched off under another.
    void entryNameIsTheSameInEveryLanguage()
    {
        {
            // The translator is installed only inside this block, so the checks after it run in
            // the untranslated interface.
            ChineseInterface chinese;
            QVERIFY(chinese.loaded);
            QVERIFY(appTitle() != "Tovrin Drive");
            QCOMPARE(writeAutoStartValue(true), 0);
            QCOMPARE(queryAutoStartValue(), 1);
        }
        // Although it was written while the interface was in Chinese, the entry has the
        // untranslated file name, so it is still found and removed after the language has changed.
        QCOMPARE(entryFiles(), QStringList{"Tovrin Drive.desktop"});
        QCOMPARE(queryAutoStartValue(), 1);
        QCOMPARE(writeAutoStartValue(false), 0);
        QVERIFY(entryFiles().isEmpty());
    }

    // Earlier clients named the entry by the translated title: such an entry
    // counts as set, and goes when the entry is switched either way.
    void entryUnderAnOlderNameIsFoundAndRemoved_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("switched off") << false << QStringList();
        QTest::newRow("switched on") << true << QStringList{"Tovrin Drive.desktop"};
    }
    void entryUnderAnOlderNameIsFoundAndRemoved()
    {
        QFETCH(bool, enable);
        const QString older = chineseTitle();
        QVERIFY(!older.isEmpty() && older != appTitle());
        // writeRunValue writes an entry under the translated name directly, as an earlier client
        // would have.
        QCOMPARE(writeRunValue(older, QCoreApplication::applicationFilePath()), 0);
        QCOMPARE(queryAutoStartValue(), 1);
        QCOMPARE(writeAutoStartValue(enable), 0);
        // Switched off leaves nothing, and switched on leaves only the current name: the older
        // entry goes either way.
        QTEST(entryFiles(), "left");
        QCOMPARE(queryAutoStartValue(), enable ? 1 : 0);
    }

    // An older entry beside the current one goes with it; either that cannot
    // be removed is a failure.
    void switchingOffRemovesEveryEntry()
    {
        QCOMPARE(writeAutoStartValue(true), 0);
        QCOMPARE(writeRunValue(chineseTitle(), "/opt/old/tovrin-driver"), 0);
        QCOMPARE(entryFiles().size(), 2);
        QCOMPARE(writeAutoStartValue(false), 0);
        QVERIFY(entryFiles().isEmpty());

        // A folder with content under the older name cannot be removed as a file. Switching off
        // then returns -1, and because something still stands at that name the query still reports
        // 1.
        QVERIFY(QDir().mkpath(entryFile(chineseTitle()) + "/held")); // a folder that cannot go as a file
        QCOMPARE(writeAutoStartValue(false), -1);
        QCOMPARE(queryAutoStartValue(), 1);
    }

    void presentEntryCountsWhateverItHolds()
    {
        QVERIFY(QDir().mkpath(platform::autostartFolder()));
        QFile foreign(entryFile(appTitle()));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        // Content that is no desktop entry at all still counts as on: presence decides, unless
        // skip flags say otherwise.
        foreign.write("not an entry at all");
        foreign.close();
        QCOMPARE(queryAutoStartValue(), 1);
        // A path of 259 characters, written only as text into Exec, so no file by that name needs
        // to exist. It comes back whole, and writeRunValue replaces the foreign content.
        const QString longPath = "/" + QString(258, 'p');
        QCOMPARE(writeRunValue(appTitle(), longPath), 0);
        QCOMPARE(queryAutoStartValue(), 1);
        QCOMPARE(execLine(readEntry(appTitle())), "\"" + longPath + "\"");
    }

    void unusableFolderFailsEverything()
    {
        QVERIFY(QDir().mkpath(QFileInfo(platform::autostartFolder()).path()));
        // A plain file where the autostart folder belongs, so nothing can be listed or made there.
        QFile blocker(platform::autostartFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(openRunKey(), -1);
        QCOMPARE(openRunKeyFromAnsi(), -1);
        QCOMPARE(queryAutoStartValue(), -1);
        QCOMPARE(writeAutoStartValue(true), -1);
        // Switching off fails here too, whereas with a usable folder and no entry it gives 0.
        QCOMPARE(writeAutoStartValue(false), -1);
        QCOMPARE(queryRunValue("x"), -1);
        QCOMPARE(setRunValue(true, "x"), -1);
        QCOMPARE(writeRunValueFromAnsi("x", "/bin/true"), -1);
        QCOMPARE(deleteRunValueFromAnsi("x"), -1);
    }

    // Both ways of opening the Run key reach the same entries.
    void ansiVariantsShareTheRunKey()
    {
        QCOMPARE(openRunKey(), 0); // the folder is missing: made on write
        QCOMPARE(openRunKeyFromAnsi(), 0);
        QCOMPARE(writeRunValueFromAnsi("other", "/opt/other"), 0);
        QCOMPARE(execLine(readEntry("other")), "\"/opt/other\"");
        QCOMPARE(queryRunValue("other"), 1);
        QCOMPARE(deleteRunValue("other"), 0);
        QCOMPARE(queryRunValue("other"), 0);
        // Deleting a name that has no entry gives -1, whereas writeAutoStartValue(false) with
        // nothing left gives 0.
        QCOMPARE(deleteRunValueFromAnsi("other"), -1);

        QCOMPARE(setRunValue(true, appTitle()), 0);
        QCOMPARE(queryAutoStartValue(), 1);
        QCOMPARE(execLine(readEntry(appTitle())), "\"" + QCoreApplication::applicationFilePath() + "\"");
        // Deleting the title's entry through the ANSI variant switches autostart off.
        QCOMPARE(deleteRunValueFromAnsi(appTitle()), 0);
        QCOMPARE(queryAutoStartValue(), 0);
    }

    void namesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("parent path") << "../escaped";
        // Each row names no file at all or a file outside the folder; setting, querying and
        // deleting all refuse them with -1.
        QTest::newRow("sub folder") << "a/b";
    }

    void namesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, name);
        QCOMPARE(setRunValue(true, name), -1);
        QCOMPARE(queryRunValue(name), -1);
        QCOMPARE(setRunValue(false, name), -1);
        // Nothing was written beside the autostart folder for "../escaped".
        QVERIFY(!QFile::exists(QFileInfo(platform::autostartFolder()).path() + "/escaped.desktop"));
    }

    // The entry is read back by desktop sessions: the program must stay one
    // argument whatever characters its path holds.
    void programIsQuotedForTheExecKey_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/tovrin/tovrin-driver" << "\"/opt/tovrin/tovrin-driver\"";
        QTest::newRow("blank") << "/opt/My Apps/t" << "\"/opt/My Apps/t\"";
        // There are two layers of escaping. Inside the quotes, a quote, backquote, dollar or
        // backslash gets a backslash; then every backslash is doubled for the value. So a"$b is
        // written as a\\"\\$b, and one backslash becomes four.
        QTest::newRow("quote and dollar") << "/opt/a\"$b" << "\"/opt/a\\\\\"\\\\$b\"";
        QTest::newRow("backquote") << "/opt/`x`" << "\"/opt/\\\\`x\\\\`\"";
        QTest::newRow("backslash") << "/opt/a\\b" << "\"/opt/a\\\\\\\\b\"";
        // A percent sign is doubled, so %u is not read as a field code.
        QTest::newRow("field code") << "/opt/100%u" << "\"/opt/100%%u\"";
        // The line break is written as the two characters \n, which keeps Exec=evil from becoming
        // a line of its own.
        QTest::newRow("line break") << "/opt/a\nExec=evil" << "\"/opt/a\\nExec=evil\"";
    }

    void programIsQuotedForTheExecKey()
    {
        QFETCH(QString, program);
        QCOMPARE(writeRunValue("quoting", program), 0);
        const QString entry = readEntry("quoting");
        // Exactly one Exec line, whatever characters the program path holds.
        QCOMPARE(entry.split('\n').filter(QRegularExpression("^Exec=")).size(), 1);
        QTEST(execLine(entry), "exec");
    }

    void registryValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<QVariant>("value");
        // An empty value name stands for the key's default value.
        QTest::newRow("default value") << kClassKey << "" << QVariant(QString("C:\\x\\quendelexplorer.dll"));
        QTest::newRow("named string") << kClassKey << "ThreadingModel" << QVariant(QString("Apartment"));
        QTest::newRow("empty string") << "Software\\Tovrin" << "Empty" << QVariant(QString(""));
        // The largest 32-bit unsigned value, to show that a dword keeps all its bits.
        QTest::newRow("dword") << "Software\\Tovrin" << "Count" << QVariant(uint(4294967295u));
        // Slashes, at signs, percent signs and backslashes in key and value names come back
        // unchanged.
        QTest::newRow("odd names") << "Software\\a/b\\@c%d" << "x/y\\z@" << QVariant(QString("v"));
    }

    void registryValuesRoundTrip()
    {
        QFETCH(QString, keyPath);
        QFETCH(QString, valueName);
        QFETCH(QVariant, value);
        QVERIFY(platform::registry::writeValue(RegistryRoot::CurrentUser, keyPath, valueName, value));
        // The value is read back with the key path upper-cased and the value name lower-cased, so
        // both are matched without regard to case.
        const QVariant read = platform::registry::readValue(RegistryRoot::CurrentUser, keyPath.toUpper(),
                                                            valueName.toLower());
        QCOMPARE(read, value);
        // The type is kept as well: a uint does not come back as a string, nor a string as a
        // number.
        QCOMPARE(read.userType(), value.userType());
        // Neither another root nor another value name reaches the value.
        QVERIFY(!platform::registry::readValue(RegistryRoot::LocalMachine, keyPath, valueName).isValid());
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, keyPath, valueName + "2").isValid());
    }

    void registryRefusesWhatItCannotHold_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QVariant>("value");
        // A path of two backslashes names no key.
        QTest::newRow("no key") << "\\\\" << QVariant(QString("v"));
        // A signed int, bytes and an invalid variant are refused, while the rows of
        // registryValuesRoundTrip show a QString and a uint being accepted.
        QTest::newRow("signed number") << "Software\\T" << QVariant(-1);
        QTest::newRow("byte array") << "Software\\T" << QVariant(QByteArray("b"));
        QTest::newRow("nothing") << "Software\\T" << QVariant();
    }

    void registryRefusesWhatItCannotHold()
    {
        QFETCH(QString, keyPath);
        QFETCH(QVariant, value);
        QVERIFY(!platform::registry::writeValue(RegistryRoot::CurrentUser, keyPath, "n", value));
        // A refused write leaves nothing behind to read.
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, keyPath, "n").isValid());
    }

    void unwritableRegistryFails()
    {
        QVERIFY(QDir().mkpath(platform::registry::filePath())); // a folder where the file belongs
        QVERIFY(!platform::registry::writeValue(RegistryRoot::CurrentUser, kClassKey, "", QString("x")));
        QCOMPARE(RegistryValueEntry(RegistryRoot::CurrentUser, kClassKey, "", 1u).write(), -1);
        // init only removes a file, so the folder made here is removed by the test itself.
        QVERIFY(QDir(platform::registry::filePath()).removeRecursively());
    }

    void removeKeyTakesItsSubKeysOnly()
    {
        const QString clsid = "Software\\Classes\\CLSID";
        for (const QString &key : {clsid + "\\{A}", clsid + "\\{A}\\InProcServer32", clsid + "\\{B}"})
            QVERIFY(platform::registry::writeValue(RegistryRoot::CurrentUser, key, "", QString(key)));
        // A value named {a} in the parent key, to show that it is not taken for the sub-key {A}.
        QVERIFY(platform::registry::writeValue(RegistryRoot::CurrentUser, clsid, "{a}", QString("value")));

        // The name is matched without regard to case: {a} removes {A} together with its sub-key
        // InProcServer32 and leaves the sibling {B}.
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, clsid, "{a}"), 0);
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, clsid + "\\{A}", "").isValid());
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, clsid + "\\{A}\\InProcServer32", "")
                     .isValid());
        QCOMPARE(platform::registry::readValue(RegistryRoot::CurrentUser, clsid + "\\{B}", ""),
                 QVariant(clsid + "\\{B}"));
        // A value that shares the removed key's name is not a sub-key.
        QCOMPARE(platform::registry::readValue(RegistryRoot::CurrentUser, clsid, "{A}"), QVariant("value"));

        // The key is gone already, so this gives -1; a parent that does not exist, or an empty
        // sub-key name, gives -1 too.
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, clsid, "{A}"), -1);
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, "Software\\Missing", "{B}"), -1);
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, clsid, ""), -1);
    }

    void openOrCreateKeyMakesAnEmptyKey()
    {
        const RegistryValueEntry entry(RegistryRoot::CurrentUser, "Software\\Tovrin\\Empty", "v", quint32(1));
        platform::RegistryKey key;
        // Makes the key and fills in key with its root and path; the value the entry carries is
        // not written.
        QCOMPARE(entry.openOrCreateKey(&key), 0);
        QCOMPARE(key.root, RegistryRoot::CurrentUser);
        QCOMPARE(key.path, QString("Software\\Tovrin\\Empty"));
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, key.path, "v").isValid());
        QVERIFY(!platform::registry::readValue(RegistryRoot::CurrentUser, key.path, "").isValid());
        // The made key and its parent exist without holding a value.
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, "Software", "Tovrin"), 0);
        // A second removal gives -1, which shows the first one took the key.
        QCOMPARE(RegistryValueEntry::removeKey(RegistryRoot::CurrentUser, "Software", "Tovrin"), -1);
    }

    void openOrCreateKeyKeepsWhatTheKeyHolds()
    {
        QVERIFY(platform::registry::writeValue(RegistryRoot::CurrentUser, kClassKey, "", QString("dll")));
        platform::RegistryKey key;
        // Opening an existing key, given in lower case, keeps its default value rather than
        // writing the entry's x.
        QCOMPARE(RegistryValueEntry(RegistryRoot::CurrentUser, kClassKey.toLower(), "", "x", false).openOrCreateKey(&key),
                 0);
        QCOMPARE(platform::registry::readValue(RegistryRoot::CurrentUser, kClassKey, ""), QVariant("dll"));
    }

    void openOrCreateKeyFailures()
    {
        platform::RegistryKey key;
        // A path of a single backslash names no key.
        QCOMPARE(RegistryValueEntry(RegistryRoot::CurrentUser, "\\", "v", quint32(1)).openOrCreateKey(&key), -1);
        QVERIFY(QDir().mkpath(platform::registry::filePath())); // a folder where the file belongs
        QCOMPARE(RegistryValueEntry(RegistryRoot::CurrentUser, "Software\\T", "v", quint32(1)).openOrCreateKey(&key),
                 -1);
        // Removed here, since init only removes a registry file.
        QVERIFY(QDir(platform::registry::filePath()).removeRecursively());
    }

    void valueEntryKinds_data()
    {
        QTest::addColumn<bool>("dword");
        QTest::addColumn<bool>("expandable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("string") << false << false << 1 << QVariant(QString("%HOME%\\x"));
        QTest::newRow("expandable is written as a string") << false << true << 2 << QVariant(QString("%HOME%\\x"));
        QTest::newRow("dword") << true << false << 4 << QVariant(uint(7));
    }

    void valueEntryKinds()
    {
        QFETCH(bool, dword);
        QFETCH(bool, expandable);
        const RegistryValueEntry entry =
            dword ? RegistryValueEntry(RegistryRoot::CurrentUser, "Software\\Tovrin", "v", quint32(7))
                  : RegistryValueEntry(RegistryRoot::CurrentUser, "Software\\Tovrin", "v", "%HOME%\\x", expandable);
        // kind follows the constructor used: the dword one, or the string one with its expandable
        // flag.
        QTEST(entry.kind, "kind");
        QCOMPARE(entry.write(), 0);
        const QVariant read = platform::registry::readValue(RegistryRoot::CurrentUser, "Software\\Tovrin", "v");
        // The expandable entry keeps its own kind, but its value is stored and read back as a
        // plain QString with %HOME% left unexpanded.
        QTEST(read, "stored");
        QCOMPARE(read.userType(), dword ? int(QMetaType::UInt) : int(QMetaType::QString));
    }
};

TOVRIN_TEST_MAIN(TestAutostartUtils)
#include "tst_autostartutils.moc"
