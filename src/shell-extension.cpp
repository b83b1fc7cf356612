/*
 * Keeps the shell extension's registration in the current user's registry: each class's server key
 * is read to see whether its module file exists, and when either is missing, or on uninstall, a
 * one-line regsvr32 batch is written to the home folder, the classes are registered or
 * unregistered through the in-process server calls, and the batch file is removed again.
 */
#include "shell-extension.h"

#include "platform/inproc-server.h"
#include "platform/registry-store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString extensionName = QStringLiteral("quendelexplorer");
const QString registerBatchName = QStringLiteral("debug-register.bat");
const QString unregisterBatchName = QStringLiteral("debug-unregister.bat");

// Quotes keep a path with spaces as one regsvr32 argument.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString withBackslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString homeFile(const QString &name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// True when the class's registered module names an existing file.
bool classServerExists(const QString &classId)
{
    // A missing value falls back to a null string, so a class with no key counts as having no
    // server.
    const QString module = platform::registry::readValue(platform::RegistryRoot::CurrentUser,
                                                         platform::inprocserver::serverKeyPath(classId),
                                                         QString())
                               .toString();
    return !module.isEmpty() && QFileInfo::exists(module);
}

bool writeBatchFile(const QString &path, const QString &line)
{
    QFile file(path);
    // Truncate empties a file an earlier run left behind.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text))
        return false;
    file.write(line.toUtf8());
    file.close();
    return true;
}

} // namespace

QStringList shellExtensionClassIds()
{
    return {QStringLiteral("{6F2C1A94-3B7D-4E58-A1C6-9D0E7B2F4A31}"),
            QStringLiteral("{C47E9B12-5A3F-4D86-B2E0-1F8A6C3D9E57}")};
}

QString shellExtensionFile(const QString &appPath)
{
    // Takes the folder of the program path, e.g. C:/Prog/app.exe gives
    // C:/Prog/quendelexplorer.dll.
    return QFileInfo(appPath).path() + QStringLiteral("/%1.dll").arg(extensionName);
}

QString shellExtensionPath(const QString &appPath)
{
    return withBackslashes(shellExtensionFile(appPath));
}

QString registerBatchLine(const QString &extensionPath)
{
    // regsvr32 /s registers without dialogs; explorer.exe is then force-closed and started again
    // so the shell loads the module.
    return QStringLiteral("regsvr32 /s ") + quoted(extensionPath) + QLatin1Char(' ')
           + QStringLiteral("& taskkill /f /im  explorer.exe") + QStringLiteral(" & start explorer.exe");
}

QString unregisterBatchLine(const QString &extensionPath)
{
    return QStringLiteral("regsvr32 /s /u ") + quoted(extensionPath)
           + QStringLiteral("&taskkill /f /im  explorer.exe") + QStringLiteral("&start explorer.exe");
}

void registerShellExtension(QString appPath)
{
    const QStringList classIds = shellExtensionClassIds();
    // The second class is only looked at when the first is in order.
    if (classServerExists(classIds.at(0)) && classServerExists(classIds.at(1))) {
        qDebug("reg table ok");
        return;
    }
    const QString batchFile = homeFile(registerBatchName);
    // A batch file that cannot be written stops the repair before anything is registered.
    if (!writeBatchFile(batchFile, registerBatchLine(shellExtensionPath(appPath))))
        return;
    qDebug().noquote() << "zcbsz" + withBackslashes(batchFile);
    // Stands in for running the batch: the module's own registration, no restart.
    platform::inprocserver::registerServer(shellExtensionFile(appPath), classIds);
    // Removed right after, whatever the registration did.
    QFile::remove(batchFile);
}

void unregisterShellExtension(QString appPath)
{
    qDebug().noquote() << "unzcbsz:" + appPath;
    const QString extensionPath = shellExtensionPath(appPath);
    const QString line = unregisterBatchLine(extensionPath);
    const QString batchFile = homeFile(unregisterBatchName);
    qDebug().noquote() << "app_path:" + QFileInfo(appPath).path();
    qDebug().noquote() << "app_path_unregedit_file:" + extensionPath;
    qDebug().noquote() << "tmp_new_bat_file:" + batchFile;
    qDebug().noquote() << "bat_data:" + line;
    // Likewise, an unwritable batch file leaves both classes registered.
    if (!writeBatchFile(batchFile, line)) {
        qDebug().noquote() << "open2:" + batchFile;
        return;
    }
    qDebug().noquote() << "open1:" + batchFile;
    // Every class id the extension serves is unregistered, not only those whose module is missing.
    platform::inprocserver::unregisterServer(shellExtensionClassIds());
    QFile::remove(batchFile);
}
