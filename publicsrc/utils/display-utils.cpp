/*
 * Turns byte counts, speeds, hundredths and timestamps into short texts and reads a size text back
 * into bytes; it also fits texts to a pixel width, escapes ampersands, lists forbidden file-name
 * characters and splits "key value" lines in place. The size and speed formatters share the binary
 * units kKiB, kMiB and kGiB, but their bounds differ. readableSize shows exactly 1024 bytes as
 * "1.0KB", shortSizeText shows it as "1024B", and speedText shows 1048576 B/s as "1.0 MB/s" where
 * readableSize gives "1024.0KB". Eliding and width checks both measure with QFontMetrics.
 */
#include "utils/display-utils.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QRegularExpression>
#include <cstring>
#include <limits>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

QString readableSize(qint64 bytes)
{
    // Zero and negative counts both show as "0B".
    if (bytes <= 0)
        return QStringLiteral("0B");
    if (bytes < kKiB)
        return QStringLiteral("%1B").arg(bytes);
    // Upper bounds are inclusive here, so exactly 1048576 bytes is "1024.0KB" rather than "1.0MB".
    if (bytes <= kMiB)
        return oneDecimal(double(bytes) / kKiB) + QStringLiteral("KB");
    if (bytes <= kGiB)
        return oneDecimal(double(bytes) / kMiB) + QStringLiteral("MB");
    return oneDecimal(double(bytes) / kGiB) + QStringLiteral("GB");
}

QString sizeWithBytes(quint64 bytes)
{
    // Sizes beyond qint64 do not occur; clamp rather than wrap to negative.
    const qint64 clamped = bytes > quint64(std::numeric_limits<qint64>::max())
                               ? std::numeric_limits<qint64>::max()
                               : qint64(bytes);
    // Only the readable part uses the clamped count; %2 prints the original quint64, so the exact
    // figure stays right past the qint64 maximum, e.g. 1536 gives "1.5KB(1536 byte)".
    return QStringLiteral("%1(%2%3)").arg(readableSize(clamped)).arg(bytes).arg(QObject::tr(" byte"));
}

QString shortSizeText(qint64 bytes)
{
    // Integer division truncates, so 1536 gives "1KB", and negative counts fall into this first
    // branch as "-5B".
    if (bytes <= kKiB)
        return QStringLiteral("%1B").arg(bytes);
    if (bytes <= kMiB)
        return QStringLiteral("%1KB").arg(bytes / kKiB);
    if (bytes <= kGiB)
        return QStringLiteral("%1MB").arg(bytes / kMiB);
    return QStringLiteral("%1GB").arg(bytes / kGiB);
}

QString speedText(qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QStringLiteral("0 B/s");
    if (bytesPerSecond < kKiB)
        return QStringLiteral("%1 B/s").arg(bytesPerSecond);
    // Bounds are exclusive here, unlike readableSize, so 1048576 bytes per second reads "1.0
    // MB/s".
    if (bytesPerSecond < kMiB)
        return oneDecimal(double(bytesPerSecond) / kKiB) + QStringLiteral(" KB/s");
    if (bytesPerSecond < kGiB)
        return oneDecimal(double(bytesPerSecond) / kMiB) + QStringLiteral(" MB/s");
    return oneDecimal(double(bytesPerSecond) / kGiB) + QStringLiteral(" GB/s");
}

QString hundredthsText(int value)
{
    const double quotient = value / 100.0;
    // For example, 1234 gives 12.34 and is shown as "12.3", while 999 gives "9.99"; negative
    // values are below 10 and always get two decimals.
    const int decimals = quotient < 10 ? 2 : quotient < 100 ? 1 : 0;
    return QString::number(quotient, 'f', decimals);
}

qint64 parseSizeText(const QString &text)
{
    // The whole text must be digits, an optional fraction, an optional upper-case K, M or G and a
    // final B, with no spaces; "1.5kb" or "1.5 KB" give 0.
    static const QRegularExpression sizeForm(QStringLiteral("^\\d+(\\.\\d+)?[KMG]?B$"));
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)?"));
    if (!sizeForm.match(text).hasMatch())
        return 0;
    // Once the form has matched, the first number is the only one. A float keeps about seven
    // significant digits, so "1.5KB" gives exactly 1536 but large sizes come back rounded.
    const float value = number.match(text).captured().toFloat();
    float factor = 1;
    if (text.endsWith(QLatin1String("KB")))
        factor = float(kKiB);
    else if (text.endsWith(QLatin1String("MB")))
        factor = float(kMiB);
    else if (text.endsWith(QLatin1String("GB")))
        factor = float(kGiB);
    const float bytes = value * factor;
    // A product past 2^63 does not fit the result: give the largest size.
    if (!(bytes < 9.2233720368547758e18f))
        return std::numeric_limits<qint64>::max();
    return qint64(bytes);
}

QString relativeTimeText(qint64 secondsSinceEpoch, qint64 nowMSecs)
{
    // A time at or after now counts as "Just now".
    const qint64 thenMSecs = secondsSinceEpoch * 1000;
    if (thenMSecs >= nowMSecs)
        return QObject::tr("Just now");
    const qint64 seconds = (nowMSecs - thenMSecs) / 1000;
    const qint64 days = seconds / 86400;
    const qint64 rest = seconds % 86400;
    // Whole days are tested before hours, so 90000 seconds ago (one day and 3600 seconds) reads "1
    // day ago".
    if (days >= 14)
        return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd"));
    if (days >= 1)
        return days == 1 ? QObject::tr("1 day ago") : QObject::tr("%1 days ago").arg(days);
    if (rest >= 3600) {
        const qint64 hours = rest / 3600;
        return hours == 1 ? QObject::tr("1 hour ago") : QObject::tr("%1 hours ago").arg(hours);
    }
    // Under a minute of leftover time reads "Just now", while 150 seconds gives "2 minutes ago".
    if (rest < 60)
        return QObject::tr("Just now");
    const qint64 minutes = rest / 60;
    return minutes == 1 ? QObject::tr("1 minute ago") : QObject::tr("%1 minutes ago").arg(minutes);
}

int textWidth(const QString &text, const QFont &font)
{
    return QFontMetrics(font).size(0, text).width();
}

QString elideText(const QString &text, const QFont &font, int maxWidth)
{
    static const QString ellipsis = QStringLiteral("...");
    // Text that already fits comes back unchanged, without an ellipsis.
    if (textWidth(text, font) <= maxWidth)
        return text;
    // room can be negative when even "..." does not fit; then the loop empties kept and the result
    // is "..." alone.
    const int room = maxWidth - textWidth(ellipsis, font);
    QString kept = text;
    // Each pass drops one QChar from the end and measures again, so the number of measurements
    // grows with the number of characters removed.
    while (!kept.isEmpty()) {
        kept.chop(1);
        if (textWidth(kept, font) <= room)
            break;
    }
    return kept + ellipsis;
}

QString escapeAmpersand(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

bool hasInvalidFileNameChars(const QString &name, QString &found)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    found.clear();
    // found follows the order of forbidden, not of name, and lists each character once: "a?b:c?"
    // gives " : ?".
    for (const QChar c : forbidden) {
        if (name.contains(c))
            found += QLatin1Char(' ') + c;
    }
    return !found.isEmpty();
}

bool parseKeyValueLines(char *text, KeyValueCallback callback, void *userData)
{
    if (!text || !callback)
        return false;
    char *line = text;
    while (*line) {
        char *end = std::strchr(line, '\n');
        char *next = end ? end + 1 : line + std::strlen(line);
        // A line that is just "\n" is stepped over without a callback.
        if (end == line) {
            line = next;
            continue;
        }
        // Cutting at the newline is why text must be writable; a last line without one leaves next
        // on the terminating NUL, which ends the loop.
        if (end)
            *end = '\0';
        // Only the first space splits, so "a b c" passes "a" and "b c"; a line without a space
        // returns false after earlier lines were already handed over.
        char *space = std::strchr(line, ' ');
        if (!space)
            return false;
        *space = '\0';
        if (!callback(userData, line, space + 1))
            return false;
        line = next;
    }
    return true;
}
