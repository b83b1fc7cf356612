#pragma once
// System helpers that the drive itself does not call: OS version checks,
// screen scaling, user name, elevated start, free space and opening files.
// Where this platform has no equivalent they give a clear failure result.

#include <QByteArray>
#include <QString>

// Reads the Windows version into the process-wide record once. There is no
// Windows version to read here, so the first call logs a warning and every
// check below answers false.
void loadOsVersion();
bool isOsVersionLoaded();
bool isWindowsVersionOrGreater(int major, int minor, unsigned servicePackMajor);
// Major, minor and service-pack major; 5, 1 and 0 when unknown.
void getOsVersion(int *major, int *minor, int *servicePackMajor);

bool isWindowsVistaOrGreater();
bool isWindows7OrGreater();
bool isWindows8OrGreater();
bool isWindows8Point1OrGreater();
bool isWindows10OrGreater();
bool isVistaOrLater();
bool isWin7OrLater();
bool isWin8OrLater();
bool isWin8Point1OrLater();
bool isWin10OrLater();
bool isVersionOrLater(int major, int minor, unsigned servicePackMajor);

// Sets QT_SCREEN_SCALE_FACTORS from the primary screen's DPI (dpi / 96) when
// it is above 96. True without change when a scale variable is already set;
// false when there is no screen to ask or its DPI is at most 96.
bool setupHighDpiScaling();

// Base64 of the user name's UTF-16LE bytes, or fallback (with a warning)
// when the name cannot be read.
QByteArray userNameBase64(const char *fallback);

// Starting a program elevated is not offered here: nothing is started and
// the result is 0, as when no process could be started.
unsigned runElevated(const char *file, const char *parameters, int showCommand);

// Bytes free for the user on the file system holding path ("/" when it is
// empty); 21990232555520 when that cannot be asked.
qint64 diskFreeBytes(const QString &path);

// Opens the file with the desktop's default application.
bool openLocalFile(const QString &path);

// Opens the folder that holds path (path itself when it is a folder) in the
// desktop's file manager; selecting one item is not offered here.
bool showInExplorer(const QString &path);
void openOrShowInExplorer(const QString &path);
// showInExplorer after folding doubled separators.
void selectInExplorer(const QString &path);

int returnZero(int);
void doNothing(const void *);
