/*
 * Answers OS and desktop questions for the rest of the program. The version checks share one
 * file-wide record that loadOsVersion fills once. Here it only marks that record failed, so every
 * version check returns false and getOsVersion gives its defaults. The other helpers stand alone,
 * asking the platform layer, the environment, the primary screen or QDesktopServices.
 */
#include "utils/system-utils.h"

#include "platform/system-info.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <cerrno>

namespace {

// loaded says an attempt was made and failed says it gave nothing; the numbers are read only when
// failed is false.
struct OsVersion
{
    bool loaded = false;
    bool failed = false;
    int major = 0;
    int minor = 0;
    unsigned servicePackMajor = 0;
};

// Filled once, meant for the start-up thread.
OsVersion osVersion;

// Packs one version into a number that compares in order while minor and servicePackMajor stay
// below 1024; 6.1 with service pack 0 gives 6·2^20 + 1·2^10 = 6292480.
quint32 foldVersion(int major, int minor, unsigned servicePackMajor)
{
    return (quint32(major) << 20) + (quint32(minor) << 10) + servicePackMajor;
}

// 20·2^40 bytes, the answer when free space cannot be asked.
const qint64 kUnknownFreeBytes = qint64(20) << 40;
const qreal kBaseDpi = 96.0;

} // namespace

void loadOsVersion()
{
    if (osVersion.loaded)
        return;
    osVersion.loaded = true; // a failed attempt is not repeated
    osVersion.failed = true;
    qWarning("%s(%d): failed to get OS version.", __FILE_NAME__, __LINE__);
}

bool isOsVersionLoaded()
{
    return osVersion.loaded;
}

bool isWindowsVersionOrGreater(int major, int minor, unsigned servicePackMajor)
{
    loadOsVersion();
    if (osVersion.failed)
        return false;
    return foldVersion(osVersion.major, osVersion.minor, osVersion.servicePackMajor)
           >= foldVersion(major, minor, servicePackMajor);
}

void getOsVersion(int *major, int *minor, int *servicePackMajor)
{
    loadOsVersion();
    if (major)
        *major = osVersion.failed ? 5 : osVersion.major;
    if (minor)
        *minor = osVersion.failed ? 1 : osVersion.minor;
    if (servicePackMajor)
        *servicePackMajor = osVersion.failed ? 0 : int(osVersion.servicePackMajor);
}

bool isWindowsVistaOrGreater() { return isWindowsVersionOrGreater(6, 0, 0); }
bool isWindows7OrGreater() { return isWindowsVersionOrGreater(6, 1, 0); }
bool isWindows8OrGreater() { return isWindowsVersionOrGreater(6, 2, 0); }
bool isWindows8Point1OrGreater() { return isWindowsVersionOrGreater(6, 3, 0); }
bool isWindows10OrGreater() { return isWindowsVersionOrGreater(10, 0, 0); }
bool isVistaOrLater() { return isWindowsVistaOrGreater(); }
bool isWin7OrLater() { return isWindows7OrGreater(); }
bool isWin8OrLater() { return isWindows8OrGreater(); }
bool isWin8Point1OrLater() { return isWindows8Point1OrGreater(); }
bool isWin10OrLater() { return isWindows10OrGreater(); }

bool isVersionOrLater(int major, int minor, unsigned servicePackMajor)
{
    return isWindowsVersionOrGreater(major, minor, servicePackMajor);
}

bool setupHighDpiScaling()
{
    // If the user has set any of these three variables, it wins and nothing is changed.
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")
        || !qEnvironmentVariableIsEmpty("QT_SCREEN_SCALE_FACTORS")
        || !qEnvironmentVariableIsEmpty("QT_AUTO_SCREEN_SCALE_FACTOR"))
        return true;
    // Without a QGuiApplication there is no screen to ask, dpi stays 0 and the result is false.
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QScreen *screen = app ? QGuiApplication::primaryScreen() : nullptr;
    const qreal dpi = screen ? screen->logicalDotsPerInchX() : 0;
    if (dpi <= kBaseDpi)
        return false;
    // For example, a 144 DPI screen gives 1.5; at most six significant digits are written.
    qputenv("QT_SCREEN_SCALE_FACTORS", QString::number(dpi / kBaseDpi, 'g', 6).toUtf8());
    return true;
}

QByteArray userNameBase64(const char *fallback)
{
    const QString name = platform::currentUserName();
    if (name.isEmpty()) {
        qWarning("%s(%d): Failed to get user name, GLE=%lu\n", __FILE_NAME__, __LINE__, ulong(errno));
        return QByteArray(fallback);
    }
    QByteArray utf16le;
    // Each UTF-16 unit is written low byte first, so "ab" gives the bytes 61 00 62 00 and the
    // result "YQBiAA==".
    for (const QChar c : name) {
        utf16le += char(c.unicode() & 0xff);
        utf16le += char(c.unicode() >> 8);
    }
    return utf16le.toBase64();
}

unsigned runElevated(const char *, const char *, int)
{
    return 0;
}

qint64 diskFreeBytes(const QString &path)
{
    // A negative answer from the platform layer means unknown.
    const qint64 free = platform::freeBytesForUser(path.isEmpty() ? QStringLiteral("/") : path);
    return free < 0 ? kUnknownFreeBytes : free;
}

bool openLocalFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool showInExplorer(const QString &path)
{
    const QFileInfo item(path);
    const QString folder = item.isDir() ? item.absoluteFilePath() : item.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void openOrShowInExplorer(const QString &path)
{
    // The folder is opened only when the desktop could not open the file itself.
    if (!openLocalFile(path))
        showInExplorer(path);
}

void selectInExplorer(const QString &path)
{
    QString folded = path;
    // QString::replace makes one pass, so a run of three slashes becomes two.
    folded.replace(QStringLiteral("//"), QStringLiteral("/"));
    folded.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    showInExplorer(folded);
}

int returnZero(int)
{
    return 0;
}

void doNothing(const void *)
{
}
