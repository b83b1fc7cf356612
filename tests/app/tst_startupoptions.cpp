// What the command line and the system language choose at start-up.

#include "common/box-answerer.h"
#include "common/descriptors-used-up.h"
#include "common/silent-wayland-display.h"
#include "common/silent-x-display.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "common/waits.h"
#include "common/warning-log.h"
#include "common/weston-display.h"
#include "common/xvfb-display.h"
#include "display-probe.h"
#include "process-mode.h"
#include "startup.h"
#include "terminal-notice.h"
#include "utils/server-secrets.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>

// QTest uses this overload to print DisplayOpening values in failed compares, and frees the string
// with delete[], hence qstrdup. The names follow the enumerators' order, so a new enumerator needs
// its name at the same position.
char *toString(DisplayOpening opening)
{
    const char *const names[] = {"Opens", "Fails", "Unknown"};
    return qstrdup(names[int(opening)]);
}

// Checks the choices made at start-up from the arguments, environment and settings, through free
// functions each called with the row's inputs. Display probes and message boxes are replaced by
// callbacks and helpers the tests control.
class TestStartupOptions : public QObject
{
    Q_OBJECT

private slots:
    // Unusable shared settings are no silent matter: a configuration error in
    // the log and, in a normal start, a message box.
    void unusableServerSettingsAreReported_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("withBox");
        // An empty problem also means checkServerSettings must return true.
        QTest::addColumn<QString>("problem"); // empty: usable
        // A key value the usable row accepts, reused by the rows that lack only the secret.
        const QByteArray key = "aenDkm=So2+bW5jAg4Eo6Ss5Pt7Mm8Np0Es4Wz0\n";
        QTest::newRow("no key, normal start") << QByteArray("authSecret=s\n") << true << "no readable aesKey";
        // Same settings as the row above: the warning is logged either way, and only withBox adds
        // a box.
        QTest::newRow("no key, other modes") << QByteArray("authSecret=s\n") << false << "no readable aesKey";
        QTest::newRow("short key") << QByteArray("aesKey=short\nauthSecret=s\n") << true << "not 32 bytes long";
        QTest::newRow("no secret") << key << true << "no readable authSecret";
        QTest::newRow("usable") << key + "authSecret=s\n" << true << "";
    }

    void unusableServerSettingsAreReported()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, withBox);
        QFETCH(QString, problem);
        const QString path = QDir::homePath() + QStringLiteral("/server.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings);
        file.close();
        // The variable points the settings reader at this row's file. reload() comes after it so
        // the check reads this file, not one read earlier.
        qputenv("TOVRIN_SERVER_CONFIG", QFile::encodeName(path));
        ServerSecrets::reload();

        // Presses OK on any box, so a modal box cannot block the test, and keeps each box's text.
        BoxAnswerer answerer(BoxAnswerer::PressOk);
        QStringList warnings;
        {
            // Scoped to the check alone. Its lines are copied out before it is destroyed.
            WarningLog log;
            QCOMPARE(checkServerSettings(withBox), problem.isEmpty());
            warnings = log.lines;
        }
        QTest::qWait(100); // a box, were there one, has come and gone
        QCOMPARE(warnings.filter(QStringLiteral("configuration error: ")).size(), problem.isEmpty() ? 0 : 1);
        // One box only when there is a problem and the call was asked for a box.
        QCOMPARE(answerer.texts.size(), !problem.isEmpty() && withBox ? 1 : 0);
        if (!problem.isEmpty()) {
            QVERIFY2(warnings.join('\n').contains(problem), qPrintable(warnings.join('\n')));
            if (withBox)
                QVERIFY2(answerer.texts.first().contains(problem), qPrintable(answerer.texts.first()));
        }
    }

    // Without a notification area the user learns it from a message box,
    // once, naming the port, and the cause: another program only when the
    // address is in use, else what the system said.
    void unavailableBridgeIsToldOnce_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("systemError");
        QTest::addColumn<QString>("told");
        // The system's own text is left out when the address is in use. The other rows append it
        // after a colon, with a full stop.
        QTest::newRow("address in use") << int(QAbstractSocket::AddressInUseError)
                                        << "The bound address is already in use"
                                        << "The drive is not available: another program uses port 4242.";
        QTest::newRow("port kept for the system") << int(QAbstractSocket::SocketAccessError)
                                                  << "The address is protected"
                                                  << "The drive is not available: the bridge cannot listen on "
                                                     "port 4242: The address is protected.";
        QTest::newRow("no loopback") << int(QAbstractSocket::SocketAddressNotAvailableError)
                                     << "The address is not available"
                                     << "The drive is not available: the bridge cannot listen on port 4242: The "
                                        "address is not available.";
    }
    void unavailableBridgeIsToldOnce()
    {
        QFETCH(int, error);
        QFETCH(QString, systemError);
        QFETCH(QString, told);
        BoxAnswerer answerer(BoxAnswerer::PressOk);
        // With no tray to show a message in, the report falls back to a box.
        QSystemTrayIcon tray; // the offscreen desktop shows no tray
        reportBridgeUnavailable(&tray, 4242, QAbstractSocket::SocketError(error), systemError);
        // Waits for the first box. The later pause then lets a second box show, should one come,
        // before the list is compared.
        TRY_COMPARE(answerer.texts.size(), 1);
        QTest::qWait(100);
        QCOMPARE(answerer.texts, QStringList{told});
    }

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
        // An empty list, with not even the program's path, is a normal start.
        QTest::newRow("nothing at all") << QStringList() << normal << QString();
        QTest::newRow("uninstall") << QStringList{self, "removeuserdata"} << uninstall << QString();
        // Only the start of the argument is matched, so text after the word still counts.
        QTest::newRow("uninstall with more text") << QStringList{self, "removeuserdata=yes"} << uninstall << QString();
        QTest::newRow("uninstall is case-sensitive") << QStringList{self, "RemoveUserData"} << normal << QString();
        // Both words are present, but neither argument begins with its prefix, so both are
        // ignored.
        QTest::newRow("prefix must start the argument") << QStringList{self, "-removeuserdata", "x-update:a"}
                                                        << normal << QString();
        QTest::newRow("update") << QStringList{self, "update:https://example.com/setup.msi"} << update
                                << "https://example.com/setup.msi";
        // An empty URL still selects an update.
        QTest::newRow("update with empty URL") << QStringList{self, "update:"} << update << QString();
        QTest::newRow("later update URL wins") << QStringList{self, "update:first", "update:second"} << update
                                               << "second";
        // The uninstall kind wins, yet the URL from the update argument is still kept.
        QTest::newRow("uninstall wins over update") << QStringList{self, "update:u", "removeuserdata"} << uninstall
                                                    << "u";
        // The first argument is scanned like the rest, not skipped as the program's path.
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

    // Qt is given the platforms it would try whose display opens, in its
    // order, with the offscreen one last; where none opens the start runs
    // offscreen, naming the displays that are gone. Only the displays Qt
    // would open are tried, none after the one it takes; a platform that
    // needs none of them is Qt's, and so is a display that could not be
    // looked at. (The probe here: ":7" and "gone" fail, ":5" and "unknown"
    // cannot be looked at.)
    void offscreenOnlyWithoutDisplay_data()
    {
        // Each string is split at its first '=' into a variable name and value.
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("tried"); // "platform display", in order
        QTest::addColumn<QString>("platforms");
        QTest::addColumn<QString>("gone"); // the notice's cause, for Gone
        const QString self = QStringLiteral("/opt/tovrin/tovrin-driver");
        // The kinds are held as ints so they can sit in the data table.
        const int reachable = DisplayCheck::Reachable;
        const int unset = DisplayCheck::Unset;
        const int gone = DisplayCheck::Gone;
        const QString run = QStringLiteral("XDG_RUNTIME_DIR=/run/u");
        const QString session = QStringLiteral("XDG_SESSION_TYPE=wayland");
        const QString offscreen = QStringLiteral("offscreen");
        // No display at all: nothing is probed, and only offscreen is given to Qt.
        QTest::newRow("nothing") << QStringList() << QStringList{self} << unset << QStringList() << offscreen << "";
        // An empty DISPLAY counts as unset.
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << QStringList{self} << unset << QStringList()
                                       << offscreen << "";
        QTest::newRow("X display") << QStringList{"DISPLAY=:0"} << QStringList{self} << reachable
                                   << QStringList{"xcb :0"} << "xcb;offscreen" << "";
        // The failed display leaves offscreen alone in the list, and its cause goes into the
        // notice.
        QTest::newRow("X display gone") << QStringList{"DISPLAY=:7"} << QStringList{self} << gone
                                        << QStringList{"xcb :7"} << offscreen << "the X display :7 cannot be opened";
        // The -display argument takes the place of DISPLAY, so :7 is probed instead of :0.
        QTest::newRow("-display gone") << QStringList{"DISPLAY=:0"} << QStringList{self, "-display", ":7"} << gone
                                       << QStringList{"xcb :7"} << offscreen << "the X display :7 cannot be opened";
        QTest::newRow("--display") << QStringList() << QStringList{self, "--display", ":0"} << reachable
                                   << QStringList{"xcb :0"} << "xcb;offscreen" << "";
        // X is Qt's second choice here: it is not waited for.
        QTest::newRow("Wayland session") << QStringList{session, run, "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0"}
                                         << QStringList{self} << reachable << QStringList{"wayland /run/u/wayland-1"}
                                         << "wayland;xcb;offscreen" << "";
        // With no WAYLAND_DISPLAY, the default socket name wayland-0 is used inside the runtime
        // folder.
        QTest::newRow("KDE Wayland session") << QStringList{session, run, "XDG_CURRENT_DESKTOP=KDE", "DISPLAY=:0"}
                                             << QStringList{self} << reachable
                                             << QStringList{"wayland /run/u/wayland-0"} << "wayland;xcb;offscreen"
                                             << "";
        // This Qt takes Wayland first on GNOME as elsewhere, and falls back
        // on X, then offscreen.
        const QStringList gnomeSession{session, run, "WAYLAND_DISPLAY=wayland-1"};
        const QStringList waylandTried{"wayland /run/u/wayland-1"};
        QTest::newRow("GNOME") << gnomeSession + QStringList{"XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:0"}
                               << QStringList{self} << reachable << waylandTried << "wayland;xcb;offscreen" << "";
        QTest::newRow("ubuntu:GNOME") << gnomeSession + QStringList{"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "DISPLAY=:0"}
                                      << QStringList{self} << reachable << waylandTried << "wayland;xcb;offscreen"
                                      << "";
        // Wayland opens first, so the failing X display is never probed, yet xcb stays listed
        // after it.
        QTest::newRow("GNOME-Classic:GNOME, X gone")
            << gnomeSession + QStringList{"XDG_CURRENT_DESKTOP=GNOME-Classic:GNOME", "DISPLAY=:7"} << QStringList{self}
            << reachable << waylandTried << "wayland;xcb;offscreen" << "";
        // With no DISPLAY there is no X display to offer, so xcb is left out.
        QTest::newRow("GNOME session desktop, no DISPLAY")
            << gnomeSession + QStringList{"XDG_SESSION_DESKTOP=gnome"} << QStringList{self} << reachable
            << QStringList{"wayland /run/u/wayland-1"} << "wayland;offscreen" << "";
        // The compositor fails, so X is probed next, and wayland is dropped from the list.
        QTest::newRow("GNOME, no compositor")
            << QStringList{session, run, "WAYLAND_DISPLAY=gone-0", "XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:0"}
            << QStringList{self} << reachable << QStringList{"wayland /run/u/gone-0", "xcb :0"} << "xcb;offscreen"
            << "";
        // Both probes fail, so the notice names both causes in the order tried, joined by "and".
        QTest::newRow("GNOME, both gone")
            << QStringList{session, run, "WAYLAND_DISPLAY=gone-0", "XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:7"}
            << QStringList{self} << gone << QStringList{"wayland /run/u/gone-0", "xcb :7"} << offscreen
            << "the Wayland display gone-0 cannot be opened and the X display :7 cannot be opened";
        // An X session puts xcb first. Wayland is listed after it but not probed, since X opened.
        QTest::newRow("GNOME, X session") << QStringList{"XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=GNOME", run,
                                                         "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0"}
                                          << QStringList{self} << reachable << QStringList{"xcb :0"}
                                          << "xcb;wayland;offscreen" << "";
        // A chosen platform limits the list to that platform and offscreen. The open X display is
        // not offered.
        QTest::newRow("GNOME, Wayland chosen")
            << gnomeSession + QStringList{"XDG_CURRENT_DESKTOP=GNOME", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
            << QStringList{self} << reachable << QStringList{"wayland /run/u/wayland-1"} << "wayland;offscreen" << "";
        QTest::newRow("Wayland session, default socket")
            << QStringList{session, run} << QStringList{self} << reachable << QStringList{"wayland /run/u/wayland-0"}
            << "wayland;offscreen" << "";
        // Gone with no DISPLAY: nothing is left to try, so only offscreen remains.
        QTest::newRow("Wayland session gone, no DISPLAY")
            << QStringList{session, run, "WAYLAND_DISPLAY=gone-0"} << QStringList{self} << gone
            << QStringList{"wayland /run/u/gone-0"} << offscreen << "the Wayland display gone-0 cannot be opened";
        QTest::newRow("Wayland gone, no session, no DISPLAY")
            << QStringList{run, "WAYLAND_DISPLAY=gone-0"} << QStringList{self} << gone
            << QStringList{"wayland /run/u/gone-0"} << offscreen << "the Wayland display gone-0 cannot be opened";
        QTest::newRow("Wayland and X gone")
            << QStringList{session, run, "WAYLAND_DISPLAY=gone-0", "DISPLAY=:7"} << QStringList{self} << gone
            << QStringList{"wayland /run/u/gone-0", "xcb :7"} << offscreen
            << "the Wayland display gone-0 cannot be opened and the X display :7 cannot be opened";
        // Without a Wayland session X is tried first. After it fails, Wayland is probed and opens.
        QTest::newRow("Wayland without a session, X gone")
            << QStringList{run, "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:7"} << QStringList{self} << reachable
            << QStringList{"xcb :7", "wayland /run/u/wayland-1"} << "wayland;offscreen" << "";
        // With no runtime folder no socket path can be formed, so nothing is probed and the
        // display counts as gone.
        QTest::newRow("Wayland without a runtime folder")
            << QStringList{"WAYLAND_DISPLAY=wayland-1"} << QStringList{self} << gone << QStringList() << offscreen
            << "the Wayland display wayland-1 cannot be opened";
        // A socket given as a path is probed as given, without a runtime folder.
        QTest::newRow("Wayland socket by path")
            << QStringList{session, "WAYLAND_DISPLAY=/tmp/w/sock"} << QStringList{self} << reachable
            << QStringList{"wayland /tmp/w/sock"} << "wayland;offscreen" << "";
        // The chosen platform fails, and X is not tried even though its display would open.
        QTest::newRow("Wayland chosen, gone")
            << QStringList{"QT_QPA_PLATFORM=wayland", run, "WAYLAND_DISPLAY=gone-0", "DISPLAY=:0"}
            << QStringList{self} << gone << QStringList{"wayland /run/u/gone-0"} << offscreen
            << "the Wayland display gone-0 cannot be opened";
        QTest::newRow("X chosen, gone") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:7"} << QStringList{self} << gone
                                        << QStringList{"xcb :7"} << offscreen << "the X display :7 cannot be opened";
        // A display that could not be looked at is kept for Qt, and the result counts as
        // reachable.
        QTest::newRow("X not looked at") << QStringList{"DISPLAY=:5"} << QStringList{self} << reachable
                                         << QStringList{"xcb :5"} << "xcb;offscreen" << "";
        // The unknown compositor is kept and probing stops, so the X display that would fail is
        // never probed.
        QTest::newRow("Wayland session not looked at, X gone")
            << QStringList{session, run, "WAYLAND_DISPLAY=unknown-0", "DISPLAY=:7"} << QStringList{self} << reachable
            << QStringList{"wayland /run/u/unknown-0"} << "wayland;xcb;offscreen" << "";
        QTest::newRow("Wayland gone, X not looked at")
            << QStringList{session, run, "WAYLAND_DISPLAY=gone-0", "DISPLAY=:5"} << QStringList{self} << reachable
            << QStringList{"wayland /run/u/gone-0", "xcb :5"} << "xcb;offscreen" << "";
        // A chosen platform that needs no display is passed on alone, without offscreen, and
        // nothing is probed.
        QTest::newRow("platform chosen") << QStringList{"QT_QPA_PLATFORM=vnc", "DISPLAY=:7"} << QStringList{self}
                                         << reachable << QStringList() << "vnc" << "";
        // A platform on the command line leaves the list empty: nothing is set, and the argument
        // decides.
        QTest::newRow("-platform") << QStringList{"DISPLAY=:7"} << QStringList{self, "-platform", "vnc"} << reachable
                                   << QStringList() << "" << "";
        QTest::newRow("--platform") << QStringList() << QStringList{self, "--platform", "vnc"} << reachable
                                    << QStringList() << "" << "";
        // An update argument and an unrelated variable do not make a display.
        QTest::newRow("other arguments") << QStringList{"HOME=/home/u"} << QStringList{self, "update:u"} << unset
                                         << QStringList() << offscreen << "";
    }
    void offscreenOnlyWithoutDisplay()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QStringList, tried);
        QFETCH(QString, platforms);
        QFETCH(QString, gone);
        // Built empty, so only the row's variables are seen, not the test's own environment.
        QProcessEnvironment environment;
        for (const QString &variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        QStringList triedDisplays;
        const DisplayCheck check =
            ::checkDisplay(environment, arguments, [&](const QString &platform, const QString &display) {
                triedDisplays << platform + ' ' + display;
                // Worked through the "GNOME, no compositor" row: gone-0 fails, so :0 is probed
                // next and opens, giving "xcb;offscreen".
                if (display == QLatin1String(":7") || display.contains(QLatin1String("gone")))
                    return DisplayOpening::Fails;
                if (display == QLatin1String(":5") || display.contains(QLatin1String("unknown")))
                    return DisplayOpening::Unknown;
                return DisplayOpening::Opens;
            });
        QCOMPARE(int(check.kind), kind);
        QCOMPARE(triedDisplays, tried);
        QCOMPARE(QString::fromLocal8Bit(check.platforms), platforms);
        // The notice is compared only for Gone rows.
        const QString notice = noDisplayNotice(check, WindowlessWay::Client);
        if (kind == gone)
            QCOMPARE(notice, QStringLiteral("No display (%1): the client runs without windows.").arg(gone));
        // True only when a real platform comes before offscreen. A bare "offscreen" does not end
        // with ";offscreen", so it gives false.
        QCOMPARE(check.fellBack(QStringLiteral("offscreen")), platforms.endsWith(QLatin1String(";offscreen")));
    }

    // An X server is asked as Qt's connection asks it, authorisation included.
    void anXServerThatAnswersOpens()
    {
        const testenv::XvfbDisplay server;
        // An empty name means no server was started here.
        if (server.name().isEmpty())
            SKIP_UNLESS_CI("there is no Xvfb");
        QCOMPARE(displayOpens(QStringLiteral("xcb"), server.name(), waits::kSucceedsMs), DisplayOpening::Opens);
    }

    // A compositor is asked as Qt's connection asks it first: a round trip.
    void aWaylandCompositorThatAnswersOpens()
    {
        const testenv::WestonDisplay compositor;
        if (compositor.path().isEmpty())
            SKIP_UNLESS_CI("there is no weston");
        QCOMPARE(displayOpens(QStringLiteral("wayland"), compositor.path(), waits::kSucceedsMs),
                 DisplayOpening::Opens);
    }

    // A stopped or stalled display server takes the connection and never
    // answers: it counts as not opened, and nothing is left waiting on it.
    void aDisplayThatNeverAnswersCountsAsNotOpened_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("X server") << "xcb";
        QTest::newRow("Wayland compositor") << "wayland";
    }
    void aDisplayThatNeverAnswersCountsAsNotOpened()
    {
        QFETCH(QString, platform);
        // Both silent servers are created for either row, and only the one for the row's platform
        // is used.
        testenv::SilentXDisplay silentX;
        testenv::SilentWaylandDisplay silentWayland;
        const bool x = platform == QLatin1String("xcb");
        const QString display = x ? silentX.name() : silentWayland.path();
        QVERIFY(!display.isEmpty());
        // No answer comes, however long the bound; it grows only until the
        // probe got as far as connecting, which a loaded machine may delay.
        int connected = 0;
        // The bound doubles from 100 ms (100, 200, 400, and so on) up to kSucceedsMs. It stops at
        // the first round in which a probe connected, and every round must still report Fails.
        for (int withinMs = 100; connected == 0 && withinMs <= waits::kSucceedsMs; withinMs *= 2) {
            QCOMPARE(displayOpens(platform, display, withinMs), DisplayOpening::Fails);
            // Counts probes that connected and then went away. A negative count means one is still
            // connected.
            connected = x ? silentX.clientsThatLeft() : silentWayland.clientsThatLeft();
            QVERIFY2(connected >= 0, "a probe is still connected");
        }
        QVERIFY(connected > 0);
    }

    // Without a descriptor to spare no look can be made, which says nothing
    // about the display: a working desktop must not run without windows.
    void aLookThatCannotBeMadeIsUnknown()
    {
        DisplayOpening opening;
        {
            // Scoped so the descriptors are given back before the compare and anything the test
            // needs later.
            const testenv::DescriptorsUsedUp usedUp;
            QVERIFY(usedUp.isFull());
            opening = displayOpens(QStringLiteral("xcb"), QStringLiteral(":0"), waits::kSucceedsMs);
        }
        QCOMPARE(opening, DisplayOpening::Unknown);
    }

    // A line a terminal takes as text alone: escape sequences and other
    // control characters from the server are left out.
    void terminalLinesHoldNoControlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // Only the control characters go: ESC and BEL are dropped, while the printable text of
        // each sequence stays, e.g. "\x1b[2J" becomes "[2J".
        QTest::newRow("escape sequence") << QStringLiteral("Library \x1b]0;owned\x07\x1b[2J\x1b[31mDocs")
                                         << QStringLiteral("Library ]0;owned[2J[31mDocs");
        // C1 controls (U+0080 to U+009F) and DEL are removed, and the letters between them stay
        // joined.
        QTest::newRow("C1 controls and DEL") << QStringLiteral("a\u009b31mb\u007fc\u0085d") << QStringLiteral("a31mbcd");
        // Line breaks, the line separator and tabs each become a space. Runs of spaces collapse to
        // one, and the ends are trimmed.
        QTest::newRow("line breaks and tabs") << QStringLiteral(" one\r\n two\u2028three\tfour ")
                                              << QStringLiteral("one two three four");
        // Letters outside ASCII and ordinary punctuation pass unchanged.
        QTest::newRow("plain text") << QStringLiteral("Bücher & Notizen | 2024") << QStringLiteral("Bücher & Notizen | 2024");
    }
    void terminalLinesHoldNoControlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(terminalLine(text), line);
    }

    void chineseLanguageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chinese");
        // Qt's own English name for the language must be accepted, whatever it is.
        QTest::newRow("Qt's name") << QLocale::languageToString(QLocale::Chinese) << true;
        QTest::newRow("Chinese") << "Chinese" << true;
        QTest::newRow("chinese") << "chinese" << true;
        // A locale name beginning with the language code is accepted too.
        QTest::newRow("zh") << "zh_CN" << true;
        // The match is not case-blind: only these exact spellings are accepted.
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
