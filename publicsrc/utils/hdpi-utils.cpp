/*
 * Makes scaled or resized copies of fonts and finds the "@2x" sibling of an image path for sharper
 * icons. hdpiScaleFactor is fixed at 1.0, so scaledPixels returns its input whether or not
 * CORVANE_HDPI_DEBUG is set; that variable only changes which path hdpiImagePath and hdpiIcon use.
 * iconWithSizes registers the base file and its "@2x" sibling at two sizes and leaves the choice
 * between them to QIcon.
 */
#include "utils/hdpi-utils.h"

#include <QDir>
#include <QFileInfo>

QFont scaledFont(const QFont &font, double factor)
{
    QFont scaled(font);
    // A font set in pixels reports a point size of -1, so this scales whichever unit it was set
    // in; int() truncates, so 9pt times 1.5 gives 13pt.
    if (font.pointSize() > 0)
        scaled.setPointSize(int(font.pointSize() * factor));
    else
        scaled.setPixelSize(int(font.pixelSize() * factor));
    return scaled;
}

QFont fontWithPixelSize(const QFont &font, int pixels)
{
    QFont sized(font);
    sized.setPixelSize(pixels);
    return sized;
}

bool isHdpiDebug()
{
    return qEnvironmentVariableIsSet("CORVANE_HDPI_DEBUG");
}

double hdpiScaleFactor()
{
    return 1.0;
}

int scaledPixels(int pixels)
{
    return isHdpiDebug() ? int(pixels * hdpiScaleFactor()) : pixels;
}

QString at2xPath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.baseName() + QStringLiteral("@2x.") + info.completeSuffix());
}

QString hdpiImagePath(const QString &path)
{
    if (isHdpiDebug()) {
        const QFileInfo variant(at2xPath(path));
        if (variant.exists())
            return variant.absoluteFilePath();
    }
    return path;
}

QIcon hdpiIcon(const QString &path)
{
    return QIcon(hdpiImagePath(path));
}

QIcon iconWithSizes(const QString &path, int width, int height)
{
    if (height <= 0)
        height = width;
    QIcon icon;
    icon.addFile(path, QSize(width, height), QIcon::Normal, QIcon::Off);
    icon.addFile(at2xPath(path), QSize(width * 2, height * 2), QIcon::Normal, QIcon::Off);
    return icon;
}

QIcon iconWithSize(const QString &path, int size)
{
    return iconWithSizes(path, size, size);
}

QIcon icon16(const QString &path)
{
    return iconWithSize(path, 16);
}

QIcon icon24(const QString &path)
{
    return iconWithSize(path, 24);
}
