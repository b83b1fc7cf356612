#pragma once
// The process's ways of running, called from main once the application object
// exists. Each returns the process's exit code.

#include <QAbstractSocket>
#include <QString>
#include <QStringList>

class QApplication;
class QProcessEnvironment;
class QSystemTrayIcon;

// The executable name every copy of the program runs under.
extern const char executableName[];

// Registers ApiError with Qt's meta-type system as "ApiError"; call before
// the application object exists.
void registerApiErrorMetaType();

// True when nothing names a display or a Qt platform for this process:
// neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM set (an empty value
// counts as unset), and no -platform argument. Qt's desktop platforms abort
// at start there.
bool noDisplayFor(const QProcessEnvironment &environment, const QStringList &arguments);
// Says in one line on the terminal that there is no display and the client
// runs without windows.
void tellNoDisplay();

// The application font and text palette of the look configuration.
void setApplicationLook(QApplication &app);
// True for a language name (as Qt gives it in English) that asks for the
// Chinese texts: one beginning "zh", "Chinese" or "chinese".
bool isChineseLanguageName(const QString &name);
// Installs the Chinese translation when the system's language asks for it.
void installTranslation(QApplication &app);

// Unregisters the shell extension, removes the autostart entry, ends the
// other copies of the program, asks whether to clear the user data, and ends
// every copy left, this one last; returns 0 only when this copy was not among
// them.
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
// logged in it says how to log in and returns noAccountExitCode.
int runNormalStart(QApplication &app, const QString &appPath, bool withoutDisplay = false);
constexpr int noAccountExitCode = 1;
