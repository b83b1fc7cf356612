/*
 * Records install requests instead of running an installer. startPackageInstaller appends one
 * tab-separated line per package to a journal file in the user's data folder,
 * packageInstallerRequests reads those lines back, and clearPackageInstallerJournal deletes the
 * journal and its folder.
 */
#include "platform/package-installer.h"

#include "platform/privatepaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

const QString installArgument = QStringLiteral("/i");
const QString progressArgument = QStringLiteral("/qb");

} // namespace

QString packageInstallerJournal()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/tovrin-installer/requests");
}

void clearPackageInstallerJournal()
{
    removeFileAndItsFolder(packageInstallerJournal());
}

bool startPackageInstaller(const QString &packagePath)
{
    const QString journal = packageInstallerJournal();
    if (!makePrivateDir(QFileInfo(journal).path()))
        return false;
    QFile file(journal);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The package /opt/a.msi is written as /i, tab, /opt/a.msi, tab, /qb, newline.
    const QString line = installArgument + QLatin1Char('\t') + packagePath + QLatin1Char('\t')
                         + progressArgument + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    return file.write(bytes) == bytes.size();
}

QStringList packageInstallerRequests()
{
    QFile file(packageInstallerJournal());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList packages;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Only lines of exactly three fields that begin with /i count, so the empty piece after
        // the final newline is skipped.
        if (fields.size() == 3 && fields.first() == installArgument)
            packages.append(fields.at(1));
    }
    return packages;
}

} // namespace platform
