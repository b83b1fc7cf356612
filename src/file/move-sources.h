#pragma once
// The source list of a copy or move as the drive sends it: paths joined by
// "&", drive items (full drive paths, or paths below the drive's folder, "/"
// and a type folder first) or local files, where a name may hold "&" too.
// GUI thread only.

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>

class MoveSources
{
public:
    // The drive's folder as a drive path: a source below it is read after it.
    static QString drivePrefix();
    // The list as it splits at "&", with a library name's "&" put back;
    // false when it does not split into whole paths (a name holding "&"):
    // such a list names other items than the user's.
    static bool split(const QString &sources, QStringList *pieces);
    // The pieces as full drive paths of drive items, and as local files.
    static void sort(const QStringList &pieces, QStringList *driveSources, QStringList *localSources);
    // done(true) once every piece is known to be a whole source: none that
    // "&" follows names only the start of an item of its folder. The
    // sources' folders are listed in turn, once each; one that cannot be
    // listed by the deadline leaves it unknown (false).
    static void checkPiecesAreWhole(const QStringList &pieces, const QDeadlineTimer &deadline,
                                    std::function<void(bool whole)> done);
};
