#pragma once
// Drive letters and whether one is taken by a drive.

#include <QChar>

namespace platform {

// True when a drive uses the letter. There are no drive letters here: file
// systems are mounted into the one tree, so every letter is free.
bool driveLetterInUse(QChar letter);

} // namespace platform
