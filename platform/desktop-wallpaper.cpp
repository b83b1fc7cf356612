/*
 * Sets the wallpaper by running gsettings once, synchronously, on the GNOME background key, and
 * judges success only by how that run ends.
 */
#include "platform/desktop-wallpaper.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

bool setDesktopWallpaper(const QString &imageFile, int timeoutMs)
{
    const QFileInfo image(imageFile);
    if (!image.isFile() || !image.isReadable())
        return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"),
                         QStringLiteral("picture-uri"),
                         QUrl::fromLocalFile(image.absoluteFilePath()).toString(QUrl::FullyEncoded)});
    // A tool still running at the deadline is killed and waited for before false is returned.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace platform
