#pragma once
// The local copies and moves that run into the cache on threads of their own
// (FileMgr::copyLocalFiles): the items each reads and the arrivals it fills.
// Until one is over, a read or write of an arrival would meet an empty or
// partly copied file, and a write, remove, rename or move of a source would
// change it under the copy: such commands wait, as steps of their own, for
// the copy to end.
//
// So does an item a copy or move of drive items brings into a folder while
// the name the server gave it is not read back: any name it may get there is
// held as an arrival until that copy or move is over, and a rename, remove or
// move of that folder or of one above it waits as a change of the arrival does.
// The items such a copy or move takes are held as its sources from its turn
// on, while the server is asked, until its local step is over.
//
// GUI thread only.

#include "file/path-set.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class LocalCopies : public QObject
{
    Q_OBJECT
public:
    static LocalCopies *instance();

    // A copy or move of sources into targets (absolute local paths) begins;
    // end, with the id it gave, once it is over. Without targets it holds
    // the sources alone, as a copy or move of drive items does while the
    // server is asked.
    quint64 begin(const QStringList &sources, const QStringList &targets);
    // Items named wanted arrive in folder (an absolute local path) under
    // names not known yet: every name a server may give one of them there,
    // those of taken (the folder's items before) aside. End with the id.
    quint64 beginArrivals(const QString &folder, const QStringList &wanted, const QStringList &taken);
    void end(quint64 id);

    enum class Use {
        Read, // busy: the path is an arrival still being filled, or inside one
        Change, // busy: the path, a folder above it or an item below it is a source or an
                // arrival, or a folder that items arrive in (names not read back) lies at or below it
    };
    bool isBusy(const QString &path, Use use) const;
    // No copy runs.
    bool idle() const { return m_running.isEmpty(); }
    // done(true) once no running copy keeps any of paths busy (at once when
    // none does), done(false) when the deadline passes first. own: the id of
    // a hold of the asker itself, which it does not wait for (0: none).
    void whenFree(const QStringList &paths, Use use, const QDeadlineTimer &deadline,
                  std::function<void(bool free)> done, quint64 own = 0);

private:
    struct Running
    {
        QStringList sources;
        QStringList targets;
        // Arrivals whose names are not known yet.
        QString folder;
        QSet<QString> wanted; // in lower case
        QSet<QString> taken; // in lower case
    };
    struct Waiter
    {
        QStringList paths;
        Use use;
        quint64 own;
        std::function<void(bool)> done;
    };

    LocalCopies() = default;
    // Puts the paths of the running copy id into the look-ups, or takes them out.
    void enlist(quint64 id);
    void delist(quint64 id);
    // The first of paths that is busy for use, the copy own aside; null when none is.
    const QString *firstBusy(const QStringList &paths, Use use, quint64 own);
    // An arrival of a running copy may get the path's name, or a folder's above it.
    bool mayArriveAt(const QString &path) const;
    static bool mayArrive(const Running &running, const QString &path);
    void giveUp(quint64 waiter);

    QHash<quint64, Running> m_running;
    // The running copies' paths, looked up by path: a move of thousands of
    // items is asked about each of them.
    PathSet m_sources;
    PathSet m_targets;
    QMultiHash<QString, quint64> m_arrival_folders; // each folder with arrivals, and its copies
    PathSet m_arrival_paths; // the same folders, for what lies above them
    QHash<quint64, Waiter> m_waiters;
    quint64 m_last_id = 0;
};
