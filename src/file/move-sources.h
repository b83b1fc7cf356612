#pragma once
// The source list of a copy or move as the drive sends it: paths joined by
// "&", drive items (full drive paths, or paths below the drive's folder, "/"
// and a type folder first) or local files, where a name may hold "&" too.
// GUI thread only.

#include "file/repo-tree.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>

class MoveSources
{
public:
    // No source, nor the destination, is longer than a drive path can be.
    static constexpr int kMaxSource = RepoTree::kMaxDrivePath;

    // The drive's folder as a drive path: a source below it is read after it.
    static QString drivePrefix();
    // Whether no run of text between "&" and "|" is longer than kMaxSource:
    // one look at each character, before anything else is done with it.
    static bool piecesFit(const QString &text);
    // The list as it splits at "&", with a library name's "&" put back;
    // false, the reason logged, when a piece is longer than kMaxSource or
    // the list does not split into whole paths (a name holding "&"): such
    // a list names other items than the user's.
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
