#include "utils/autostart-utils.h"

#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "platform/process-table.h"

int queryAutoStartValue()
{
    return queryRunValue(appTitle());
}

int writeAutoStartValue(bool enable)
{
    return setRunValue(enable, appTitle());
}

int queryRunValue(const QString &name)
{
    return platform::queryAutostartEntry(name);
}

int setRunValue(bool enable, const QString &name)
{
    if (!enable)
        return deleteRunValue(name);
    const QString executable = platform::currentExecutablePath();
    return executable.isEmpty() ? -1 : writeRunValue(name, executable);
}

int writeRunValue(const QString &name, const QString &data)
{
    return platform::writeAutostartEntry(name, data);
}

int deleteRunValue(const QString &name)
{
    return platform::removeAutostartEntry(name);
}
