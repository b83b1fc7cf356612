#pragma once
// Opening the drive's folder and local files on the desktop.
//
// The drive's folder is drawn by the shell extension under the computer
// folder; there is no such folder here, so the desktop's file manager shows
// the drive's local cache folder in its place. Files open in their default
// applications. Every request is recorded and logged ("shell open: " and
// what was asked); where no desktop runs (the offscreen and minimal
// platforms) nothing more happens. GUI thread only.

#include <QString>
#include <QStringList>

namespace platform {

// shellPath names the drive's folder as the shell does; the file manager
// shows cacheFolder, made when missing, instead.
void shellOpenDrive(const QString &shellPath, const QString &cacheFolder);
// Opens a local file (or folder) with the desktop's default application.
void shellOpenFile(const QString &path);
// What was asked to open since the last call, oldest first (the latest 1024
// only): the drive's shell paths and the local paths of files.
QStringList takeShellOpened();

} // namespace platform
