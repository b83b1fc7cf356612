/*
 * Builds a random string of the given length from letters and digits, drawing each character from
 * the system random generator.
 */
#include "platform/random-text.h"

#include <QRandomGenerator>

namespace platform {

QString randomText(int length)
{
    static const char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // sizeof also counts the string's closing NUL, hence the minus one: 62 symbols, and
    // bounded(62) gives 0 to 61.
    const int alphabetSize = int(sizeof(alphabet)) - 1;
    QString text;
    if (length <= 0)
        return text;
    text.reserve(length);
    QRandomGenerator *generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[generator->bounded(alphabetSize)]);
    return text;
}

} // namespace platform
