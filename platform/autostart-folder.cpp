/*
 * Reads, writes and removes a per-user autostart desktop entry, a "<name>.desktop" file in the
 * autostart folder under the generic config location. Every public call first checks that the name
 * is one plain file name and that the folder can be used. The query and stand calls return -1 for
 * a bad name or folder and 0 when no file is there. A file that is there gives 1 from
 * autostartEntryStands, while queryAutostartEntry also reads its Hidden and
 * X-GNOME-Autostart-enabled flags. Write and remove give 0 on success and -1 otherwise.
 */
#include "platform/autostart-folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <glib.h>

namespace platform {

namespace {

// Rejects names that could leave the folder or cut the path short: empty, ".", "..", any slash, or
// a NUL.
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
    // Keeps the value on its one line, since a raw newline would end the key: "a<newline>b"
    // becomes "a\nb".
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
    // For instance, the program /opt/x%y/run becomes "/opt/x%%y/run" with the quotes.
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

// As the desktop's session reads the entry: one it was told to skip, by its
// own settings tool or by hand, starts nothing. Only that counts: an entry
// that cannot be read stands all the same.
bool desktopStarts(const QString &path)
{
    GKeyFile *entry = g_key_file_new();
    bool starts = true;
    // An unreadable file skips this block and keeps starts true.
    if (g_key_file_load_from_file(entry, QFile::encodeName(path).constData(), G_KEY_FILE_NONE, nullptr)) {
        // A key that is missing or not a boolean gives otherwise; the GError is freed.
        const auto flag = [entry](const char *key, bool otherwise) {
            GError *error = nullptr;
            const bool value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, &error);
            if (!error)
                return value;
            g_error_free(error);
            return otherwise;
        };
        starts = !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
    }
    g_key_file_free(entry);
    return starts;
}

} // namespace

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart");
}

bool autostartFolderUsable()
{
    // A missing folder counts as usable because writeAutostartEntry creates it; an existing one
    // must be a directory that can be entered.
    const QFileInfo folder(autostartFolder());
    return !folder.exists() || (folder.isDir() && folder.isExecutable());
}

int queryAutostartEntry(const QString &name)
{
    const int stands = autostartEntryStands(name);
    // -1 and 0 pass through; only an existing file is read for its flags.
    return stands == 1 ? int(desktopStarts(entryPath(name))) : stands;
}

int autostartEntryStands(const QString &name)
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
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write never
    // replaces an existing entry.
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    // Exec gets execArgument's quoting first and string escaping on top, so each backslash ends up
    // doubled twice over.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + entryString(name)
                          + QStringLiteral("\nExec=") + entryString(execArgument(program))
                          + QStringLiteral("\nTerminal=false\n");
    file.write(entry.toUtf8());
    return file.commit() ? 0 : -1;
}

int removeAutostartEntry(const QString &name)
{
    // A bad name, an unusable folder and a missing file all give -1 here.
    if (autostartEntryStands(name) != 1)
        return -1;
    return QFile::remove(entryPath(name)) ? 0 : -1;
}

} // namespace platform
