#pragma once
// Two desktop helpers of the start-up code that the application does not call.

#include <QString>

// The description of the file type that a file name extension ("txt" or
// ".txt") names, e.g. "plain text document"; empty for an unknown extension.
QString fileTypeDescription(const QString &extension);

// Makes imageFile the desktop wallpaper; logs "error" when the desktop refuses.
void setWallpaper(const QString &imageFile);
