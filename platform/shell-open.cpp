/*
 * Each request is logged and kept in a static list capped at 1024 entries, then passed to
 * QDesktopServices only when a real desktop platform runs; takeShellOpened empties the list.
 */
#include "platform/shell-open.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

namespace platform {

namespace {

constexpr int kMaxRecorded = 1024;

QStringList &opened()
{
    static QStringList list;
    return list;
}

void record(const QString &what)
{
    qDebug().noquote() << "shell open:" << what;
    // At the cap the oldest entry goes, so the list keeps the latest 1024.
    if (opened().size() == kMaxRecorded)
        opened().removeFirst();
    opened().append(what);
}

bool hasDesktop()
{
    const QString platform = QGuiApplication::platformName();
    // A plain QCoreApplication has no desktop, so the cast must succeed too.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && !platform.isEmpty()
           && platform != QLatin1String("offscreen") && !platform.startsWith(QLatin1String("minimal"));
}

} // namespace

void shellOpenDrive(const QString &shellPath, const QString &cacheFolder)
{
    record(shellPath);
    if (!hasDesktop() || cacheFolder.isEmpty())
        return;
    // Made first so the file manager has a folder to show.
    QDir().mkpath(cacheFolder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(cacheFolder));
}

void shellOpenFile(const QString &path)
{
    record(path);
    if (hasDesktop())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QStringList takeShellOpened()
{
    QStringList taken;
    // Swapping hands the record over and empties it in one step.
    taken.swap(opened());
    return taken;
}

} // namespace platform
