#include "utils/settings-file.h"

#include "platform/privatepaths.h"

#include <QSettings>

namespace {

// Only the first error counts in the status: one met in reading (a file that
// does not parse) is no failure to write, as the whole file is written anew.
bool synced(QSettings &settings)
{
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

} // namespace

bool writeSettingsFile(const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    QSettings settings(path, QSettings::IniFormat);
    QList<QPair<QString, QVariant>> before;
    for (const auto &value : values) {
        before.append({value.first, settings.contains(value.first) ? settings.value(value.first) : QVariant()});
        settings.setValue(value.first, value.second);
    }
    if (synced(settings)) {
        makePrivateFile(path);
        return true;
    }
    qWarning("%s(%d): %s cannot be written (%d)", __FILE_NAME__, __LINE__, qUtf8Printable(path),
             int(settings.status()));
    // Qt keeps unwritten changes for every reader of the file: back to what it holds.
    for (const auto &value : qAsConst(before)) {
        if (value.second.isValid())
            settings.setValue(value.first, value.second);
        else
            settings.remove(value.first);
    }
    return false;
}
