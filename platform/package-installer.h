#pragma once
// The system's package installer, which installs a client package with its basic
// progress interface ("/i <package> /qb").
//
// There is no such installer here. The stand-in records each request as one
// line, "/i<TAB>package<TAB>/qb", in the installer's journal
// ($XDG_DATA_HOME/tovrin-installer/requests), where an installer service would
// pick it up; nothing is executed.

#include <QString>
#include <QStringList>

namespace platform {

// Hands the package to the installer; false when the request could not be recorded.
bool startPackageInstaller(const QString &packagePath);

QString packageInstallerJournal();
// Removes the journal with every request in it.
void clearPackageInstallerJournal();
// The packages asked for, oldest first.
QStringList packageInstallerRequests();

} // namespace platform
