/*
 * Writes and removes the per-user registry entries that name a module as the in-process server of
 * each class id, all under the current user root through the registry store's functions.
 */
#include "platform/inproc-server.h"

#include "platform/registry-store.h"

#include <QFileInfo>

namespace platform {
namespace inprocserver {

namespace {

const QString classesKey = QStringLiteral("Software\\Classes\\CLSID");

} // namespace

QString serverKeyPath(const QString &classId)
{
    return classesKey + QLatin1Char('\\') + classId + QStringLiteral("\\InProcServer32");
}

bool registerServer(const QString &modulePath, const QStringList &classIds)
{
    if (!QFileInfo(modulePath).isFile())
        return false;
    for (const QString &classId : classIds) {
        if (!registry::writeValue(RegistryRoot::CurrentUser, serverKeyPath(classId), QString(), modulePath))
            return false;
    }
    return true;
}

bool unregisterServer(const QStringList &classIds)
{
    bool allGone = true;
    for (const QString &classId : classIds) {
        registry::removeKey(RegistryRoot::CurrentUser, classesKey, classId);
        // The result of the removal itself is not used. Each class counts as gone only when its
        // default value can no longer be read afterwards.
        allGone = allGone && !registry::readValue(RegistryRoot::CurrentUser, serverKeyPath(classId), QString()).isValid();
    }
    return allGone;
}

} // namespace inprocserver
} // namespace platform
