#pragma once
// Local paths and file names as text: joining them, and cutting names to
// what local file systems take. Stateless; any thread.

#include <QString>
#include <QStringList>

namespace platform {

// The longest file name that local file systems take, in bytes.
const int kMaxNameBytes = 255;

// Which part of a text a cut keeps.
enum class Keep { Start, End };
// text cut, whole characters at a time, from its other side until it takes at
// most maxBytes of UTF-8 and maxUnits of UTF-16.
QString cutToFit(const QString &text, int maxBytes, int maxUnits, Keep keep);

// The name an item takes at its attempt-th try where its own is taken:
// name, then "name (1)", "name (2)"... with a file's extension kept last.
// Where that would pass kMaxNameBytes, the stem gives way; empty where
// the number and the extension alone leave no room for it.
QString numberedName(const QString &name, int attempt, bool folder);

// Joins with exactly one "/" where base or part has none or both have one.
QString pathJoin(const QString &base, const QStringList &parts);
QString pathJoin(const QString &base, const QString &part);
QString pathJoin(const QString &base, const QString &part1, const QString &part2);
QString pathJoin(const QString &base, const QString &part1, const QString &part2,
                 const QString &part3);

} // namespace platform
