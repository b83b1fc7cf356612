#pragma once
// Registering an in-process server module (a shell extension) for the current
// user. Here there is no system tool to load the module and call its own
// registration, so this writes what that registration writes: each class's
// "Software\Classes\CLSID\<class id>\InProcServer32" default value naming the
// module's file, in the registry stand-in. Nothing is started or restarted.

#include <QString>
#include <QStringList>

namespace platform {
namespace inprocserver {

// The key whose default value names the module serving classId.
QString serverKeyPath(const QString &classId);

// Fails, writing nothing, when no file modulePath exists (a module that
// cannot be loaded cannot register itself).
bool registerServer(const QString &modulePath, const QStringList &classIds);

// Removes each class's key with everything under it; true when none is left.
bool unregisterServer(const QStringList &classIds);

} // namespace inprocserver
} // namespace platform
