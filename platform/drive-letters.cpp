/*
 * Answers false for any letter, without looking at it.
 */
#include "platform/drive-letters.h"

namespace platform {

bool driveLetterInUse(QChar)
{
    return false;
}

} // namespace platform
