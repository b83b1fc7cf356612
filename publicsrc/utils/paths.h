#pragma once
// Local paths and folders, and random names. Stateless; any thread.

#include "platform/path-text.h"

#include <QString>
#include <QStringList>

// Joining and cutting to fit live in platform/, which may not include this
// floor; these names keep callers here unchanged.
using platform::cutToFit;
using platform::Keep;
using platform::kMaxNameBytes;
using platform::pathJoin;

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

// length letters and digits from the system's secure random source
// (platform::randomText).
QString randomString(int length);

QString sha1Hex(const QString &text);
// A new random UUID text; the argument is not used.
QString uuidStringFor(const QString &text);

// Splits a "/"-separated path at its last "/": the folder holding the item
// ("/" for an item at the top, also after a doubled leading "/") and its name.
void splitFolderAndName(const QString &path, QString *folder, QString *name);

// Makes path and its missing parents (0755), ignoring trailing "/"; 0 or -1.
int mkdirWithParents(const char *path);

// True only when the folder did not exist and was made now.
bool makePathIfMissing(const QString &path, int unused);
