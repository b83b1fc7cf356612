#pragma once
// Local paths and folders, and random names. Stateless; any thread.

#include <QString>
#include <QStringList>

// Every "/" turned into the platform's separator; nothing else changes.
QString toNativePath(const QString &path);

// Makes the absolute folder path and its missing parents. True when something
// exists there afterwards (an existing file counts).
bool makePath(const QString &path);

// Removes a file, a link (never what it points to) or a folder with everything
// in it. False only for an empty or missing path, or one that climbs with "..";
// single removals that fail are not reported.
bool removePath(const QString &path);

// Whether anything is at path, a link that leads nowhere included.
bool somethingAt(const QString &path);

// The longest file name that local file systems take, in bytes.
const int kMaxNameBytes = 255;

// Which part of a text a cut keeps.
enum class Keep { Start, End };
// text cut, whole characters at a time, from its other side until it takes at
// most maxBytes of UTF-8 and maxUnits of UTF-16.
QString cutToFit(const QString &text, int maxBytes, int maxUnits, Keep keep);

// length letters and digits from the system's secure random source.
QString randomString(int length);

QString sha1Hex(const QString &text);
// A new random UUID text; the argument is not used.
QString uuidStringFor(const QString &text);

// Splits a "/"-separated path at its last "/": the folder holding the item
// ("/" for an item at the top, also after a doubled leading "/") and its name.
void splitFolderAndName(const QString &path, QString *folder, QString *name);

// Joins with exactly one "/" where base or part has none or both have one.
QString pathJoin(const QString &base, const QStringList &parts);
QString pathJoin(const QString &base, const QString &part);
QString pathJoin(const QString &base, const QString &part1, const QString &part2);
QString pathJoin(const QString &base, const QString &part1, const QString &part2,
                 const QString &part3);

// Makes path and its missing parents (0755), ignoring trailing "/"; 0 or -1.
int mkdirWithParents(const char *path);

// True only when the folder did not exist and was made now.
bool makePathIfMissing(const QString &path, int unused);
