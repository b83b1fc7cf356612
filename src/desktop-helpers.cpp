/*
 * Looks up a file type's description in the MIME database by extension, and sets the desktop
 * wallpaper through the platform layer.
 */
#include "desktop-helpers.h"

#include "platform/desktop-wallpaper.h"

#include <QMimeDatabase>

QString fileTypeDescription(const QString &extension)
{
    QString suffix = extension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (suffix.isEmpty())
        return QString();
    // The match is by file name alone, so a fixed base name with the suffix is enough; the first
    // type found wins.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + suffix);
    return types.isEmpty() ? QString() : types.first().comment();
}

void setWallpaper(const QString &imageFile)
{
    if (!platform::setDesktopWallpaper(imageFile))
        qDebug("error");
}
