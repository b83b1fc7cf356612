/*
 * Cuts text to limits by counting, for each code point, its UTF-8 bytes and UTF-16 units, and
 * numbers clashing names with that cut so they stay within kMaxNameBytes. Joins path parts one at
 * a time so that exactly one slash ends up between each pair.
 */
#include "platform/path-text.h"

#include <QVector>

#include <limits>

namespace platform {

QString cutToFit(const QString &text, int maxBytes, int maxUnits, Keep keep)
{
    const QVector<uint> points = text.toUcs4();
    int count = 0;
    for (int bytes = 0, units = 0; count < points.size(); ++count) {
        const uint point = points.at(keep == Keep::End ? points.size() - 1 - count : count);
        // The UTF-8 length follows the code point's range, and points above U+FFFF take two UTF-16
        // units: "é" (U+00E9) costs 2 bytes and 1 unit, an emoji 4 bytes and 2 units.
        bytes += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        units += point < 0x10000 ? 1 : 2;
        // The loop stops before the first character that would pass either limit, so count is the
        // number of whole characters that fit.
        if (bytes > maxBytes || units > maxUnits)
            break;
    }
    // For Keep::End the loop counted from the back, so the kept characters are the last count of
    // them.
    const int first = keep == Keep::End ? points.size() - count : 0;
    return QString::fromUcs4(points.constData() + first, count);
}

QString pathJoin(const QString &base, const QStringList &parts)
{
    const QChar slash = QLatin1Char('/');
    QString joined = base;
    for (const QString &part : parts) {
        const bool baseHasSlash = joined.endsWith(slash);
        const bool partHasSlash = part.startsWith(slash);
        // Both sides have a slash, so one is dropped: "a/" and "/b" give "a/b".
        if (baseHasSlash && partHasSlash)
            joined += part.midRef(1);
        else if (baseHasSlash || partHasSlash)
            joined += part;
        else
            joined += slash + part;
    }
    return joined;
}

QString numberedName(const QString &name, int attempt, bool folder)
{
    if (attempt == 0)
        return name;
    // Folders never split off an extension, and dot > 0 keeps a leading-dot name such as
    // ".profile" whole. For "report.txt" at attempt 2 the tail is " (2).txt", 8 bytes, so the stem
    // may take up to 247 bytes, and the result is "report (2).txt".
    const int dot = folder ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const bool extension = dot > 0;
    const QString tail = QStringLiteral(" (%1)").arg(attempt) + (extension ? name.mid(dot) : QString());
    // The unit limit is left open, so only the UTF-8 byte budget cuts the stem.
    const QString stem = cutToFit(extension ? name.left(dot) : name, kMaxNameBytes - tail.toUtf8().size(),
                                  std::numeric_limits<int>::max(), Keep::Start);
    return stem.isEmpty() ? QString() : stem + tail;
}

QString pathJoin(const QString &base, const QString &part)
{
    return pathJoin(base, QStringList{part});
}

QString pathJoin(const QString &base, const QString &part1, const QString &part2)
{
    return pathJoin(base, QStringList{part1, part2});
}

QString pathJoin(const QString &base, const QString &part1, const QString &part2,
                 const QString &part3)
{
    return pathJoin(base, QStringList{part1, part2, part3});
}

} // namespace platform
