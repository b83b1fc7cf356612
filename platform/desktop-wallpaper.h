#pragma once
// The desktop's wallpaper, set through the desktop's settings tool
// ("gsettings"), started directly with the image's file URI as one argument.

#include <QString>

namespace platform {

// False when imageFile is not a readable file, when the tool is missing, or
// when it refuses (does not end with code 0 within timeoutMs).
bool setDesktopWallpaper(const QString &imageFile, int timeoutMs = 10000);

} // namespace platform
