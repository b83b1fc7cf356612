#include "utils/autostart-utils.h"

#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "platform/process-table.h"
#include "utils/wide-text.h"

namespace {

const wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunKeyPathAnsi[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr int kWidePathCapacity = 2048;

using KeyOpener = int (*)();

// Registry paths compare without case.
int openRunKeyAt(const wchar_t *keyPath)
{
    const bool namesRunKey = QString::fromWCharArray(keyPath).compare(QString::fromWCharArray(kRunKeyPath),
                                                                     Qt::CaseInsensitive) == 0;
    return namesRunKey && platform::autostartFolderUsable() ? 0 : -1;
}

int queryRunValueWith(KeyOpener open, const QString &name)
{
    return open() == 0 ? platform::queryAutostartEntry(name) : -1;
}

int writeRunValueWith(KeyOpener open, const QString &name, const QString &data)
{
    return open() == 0 ? platform::writeAutostartEntry(name, data) : -1;
}

int deleteRunValueWith(KeyOpener open, const QString &name)
{
    return open() == 0 ? platform::removeAutostartEntry(name) : -1;
}

int setRunValueWith(KeyOpener open, bool enable, const QString &name)
{
    if (!enable)
        return deleteRunValueWith(open, name);
    const QString executable = platform::currentExecutablePath();
    return executable.isEmpty() ? -1 : writeRunValueWith(open, name, executable);
}

} // namespace

int queryAutoStartValue()
{
    return queryRunValueWith(openRunKey, appTitle());
}

int writeAutoStartValue(bool enable)
{
    return setRunValueWith(openRunKey, enable, appTitle());
}

int openRunKey()
{
    return openRunKeyAt(kRunKeyPath);
}

int writeRunValue(const QString &name, const QString &data)
{
    return writeRunValueWith(openRunKey, name, data);
}

int deleteRunValue(const QString &name)
{
    return deleteRunValueWith(openRunKey, name);
}

int openRunKeyFromAnsi()
{
    wchar_t keyPath[kWidePathCapacity];
    if (ansiToWideN(kRunKeyPathAnsi, keyPath, kWidePathCapacity) < 0)
        return -1;
    return openRunKeyAt(keyPath);
}

int queryRunValue(const QString &name)
{
    return queryRunValueWith(openRunKeyFromAnsi, name);
}

int setRunValue(bool enable, const QString &name)
{
    return setRunValueWith(openRunKeyFromAnsi, enable, name);
}

int writeRunValueFromAnsi(const QString &name, const QString &data)
{
    return writeRunValueWith(openRunKeyFromAnsi, name, data);
}

int deleteRunValueFromAnsi(const QString &name)
{
    return deleteRunValueWith(openRunKeyFromAnsi, name);
}
