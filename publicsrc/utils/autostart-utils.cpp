#include "utils/autostart-utils.h"

#include "mgr/vekconfig.h"
#include "platform/autostart-folder.h"
#include "platform/process-table.h"
#include "utils/wide-text.h"
#include "view/kitresources.h"

#include <QDir>
#include <QTranslator>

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

// Untranslated, so that the entry written under one interface language is
// found under any other.
QString autoStartEntryName()
{
    return QString::fromLatin1(appTitleText);
}

// Earlier clients named the entry by the title in the interface's language:
// the title in each shipped translation, read once.
QStringList readOlderAutoStartEntryNames()
{
    initKitResources();
    QStringList names;
    const QDir translations(QStringLiteral(":/"), QStringLiteral("*.qm"), QDir::Name, QDir::Files);
    for (const QString &file : translations.entryList()) {
        QTranslator translator;
        if (!translator.load(translations.filePath(file)))
            continue;
        const QString title = translator.translate("QObject", appTitleText);
        if (!title.isEmpty() && title != autoStartEntryName() && !names.contains(title))
            names << title;
    }
    return names;
}

const QStringList &olderAutoStartEntryNames()
{
    static const QStringList names = readOlderAutoStartEntryNames();
    return names;
}

// Removes those of the entries that stand, the ones the desktop skips too:
// 0, or -1 when one could not be removed.
int removeAutoStartEntries(const QStringList &names)
{
    if (openRunKey() != 0)
        return -1;
    for (const QString &name : names) {
        if (platform::autostartEntryStands(name) == 1 && deleteRunValue(name) != 0)
            return -1;
    }
    return 0;
}

} // namespace

int queryAutoStartValue()
{
    const int entry = queryRunValueWith(openRunKey, autoStartEntryName());
    if (entry != 0)
        return entry;
    for (const QString &name : olderAutoStartEntryNames()) {
        if (queryRunValueWith(openRunKey, name) == 1)
            return 1;
    }
    return 0;
}

int writeAutoStartValue(bool enable)
{
    if (enable) {
        // An entry left under an older name goes, so that the client starts once.
        if (setRunValueWith(openRunKey, true, autoStartEntryName()) != 0)
            return -1;
        return removeAutoStartEntries(olderAutoStartEntryNames()) < 0 ? -1 : 0;
    }
    // Off is off however it came about: an entry already gone is no failure.
    return removeAutoStartEntries(QStringList(autoStartEntryName()) + olderAutoStartEntryNames());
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
