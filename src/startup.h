#pragma once
// The process's ways of running, called from main once the application object
// exists. Each returns the process's exit code.

#include "display-probe.h"

#include <QAbstractSocket>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QProcessEnvironment;
class QSystemTrayIcon;

// The executable name every copy of the program runs under.
extern const char executableName[];

// Registers ApiError with Qt's meta-type system as "ApiError"; call before
// the application object exists.
void registerApiErrorMetaType();

// Whether the process can reach a display, decided before the application
// object exists: Qt's desktop platforms abort at start without one.
struct DisplayCheck
{
    enum Kind {
        Reachable, // a display opened or could not be looked at, or a platform was chosen that needs none we can try
        Unset,     // nothing names a display
        Gone,      // the displays named cannot be opened (a service that kept them after a logout)
    };
    Kind kind = Reachable;
    QString xDisplay;       // the X display named that cannot be opened, for Gone
    QString waylandDisplay; // the Wayland display named that cannot be reached, for Gone
    // What QT_QPA_PLATFORM is to be while the application object is made:
    // the platforms Qt would try whose display opened or could not be looked
    // at (Qt tries that one itself), in Qt's order, with the offscreen one
    // last so that a platform that fails after all is no abort; one after
    // the first kept is kept unopened. Empty: Qt's choice is left alone (a
    // -platform argument).
    QByteArray platforms;

    bool withoutDisplay() const { return kind != Reachable; }
    // Qt fell back to the offscreen platform, which the start did not choose.
    bool fellBack(const QString &platformName) const;
};
// Opens the display of platform ("xcb": an X display name; "wayland": the
// socket's path) as Qt would.
using DisplayProbe = std::function<DisplayOpening(const QString &platform, const QString &display)>;
// Qt's order: QT_QPA_PLATFORM, else Wayland when XDG_SESSION_TYPE says so
// (on GNOME too, as Debian's Qt 5.15 has it), then X; a Wayland display that
// WAYLAND_DISPLAY names is tried after those. Each X or Wayland platform is
// tried with the display Qt would open (a -display argument, else DISPLAY;
// WAYLAND_DISPLAY, else "wayland-0", below XDG_RUNTIME_DIR); other platforms
// are left to Qt, and so is a -platform argument. An empty value counts as
// unset.
DisplayCheck checkDisplay(const QProcessEnvironment &environment, const QStringList &arguments,
                          const DisplayProbe &opens);

// What runs without windows, for the one line that says so.
enum class WindowlessWay { Client, SecondCopy, Uninstall, Update };
QString noDisplayNotice(const DisplayCheck &check, WindowlessWay way);

// The application font and text palette of the look configuration.
void setApplicationLook(QApplication &app);
// True for a language name (as Qt gives it in English) that asks for the
// Chinese texts: one beginning "zh", "Chinese" or "chinese".
bool isChineseLanguageName(const QString &name);
// Installs the Chinese translation when the system's language asks for it.
void installTranslation(QApplication &app);

// Unregisters the shell extension, removes the autostart entry, ends the
// other copies of the program that serve this user's configuration (each
// finishes the local copies it writes first), asks whether to clear the user
// data, and ends any such copy started meanwhile; returns 0.
int runUninstallMode(const QString &appPath);
// Downloads and installs the package at installerUrl, then starts the client
// at appPath again; a failure, Cancel or SIGTERM/SIGINT starts it too.
int runUpdateMode(const QString &appPath, const QString &installerUrl);
// True when another copy of the program serves the drive. The first copy to
// ask takes the per-user lock and keeps it until it exits.
bool anotherCopyRuns();
// Logs, as a configuration error, what makes the settings shared with the
// server unusable and, with the box, tells the user once the event loop runs.
// True when they are usable.
bool checkServerSettings(bool withMessageBox);
// Tells the user once, when the event loop runs, that the drive is not
// available as the bridge cannot listen on port, and why (another program
// when the address is in use, else the system's error): a tray message where
// the desktop shows the tray, otherwise a message box.
void reportBridgeUnavailable(QSystemTrayIcon *tray, quint16 port, QAbstractSocket::SocketError error,
                             const QString &systemError);
// A copy that finds another one running opens the drive and leaves the rest
// to the first: -1.
int runAsSecondCopy();
// The tray application: sets everything up, then runs the event loop.
// Without a display it serves the drive for the saved account; with none
// logged in, or none readable, it says why and returns noAccountExitCode.
int runNormalStart(QApplication &app, const QString &appPath);
constexpr int noAccountExitCode = 1;
