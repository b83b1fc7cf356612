#include "platform/autostart-folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

bool usableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString entryPath(const QString &name)
{
    return autostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// Escapes for a desktop entry string value.
QString entryString(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            escaped += QLatin1String("\\t");
        else
            escaped += c;
    }
    return escaped;
}

// The program as one quoted Exec argument: quotes, backquotes, dollars and
// backslashes escaped inside the quotes, "%" doubled so it is no field code.
QString execArgument(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart");
}

bool autostartFolderUsable()
{
    const QFileInfo folder(autostartFolder());
    return !folder.exists() || (folder.isDir() && folder.isExecutable());
}

int queryAutostartEntry(const QString &name)
{
    if (!usableName(name) || !autostartFolderUsable())
        return -1;
    return QFileInfo::exists(entryPath(name)) ? 1 : 0;
}

int writeAutostartEntry(const QString &name, const QString &program)
{
    if (!usableName(name) || !autostartFolderUsable() || program.isEmpty()
        || !QDir().mkpath(autostartFolder()))
        return -1;
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + entryString(name)
                          + QStringLiteral("\nExec=") + entryString(execArgument(program))
                          + QStringLiteral("\nTerminal=false\n");
    file.write(entry.toUtf8());
    return file.commit() ? 0 : -1;
}

int removeAutostartEntry(const QString &name)
{
    if (queryAutostartEntry(name) != 1)
        return -1;
    return QFile::remove(entryPath(name)) ? 0 : -1;
}

} // namespace platform
