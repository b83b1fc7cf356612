#pragma once
// The local side of one copy or move of drive items: their local copies,
// stamps and uploads go to the names the server gave the items, read back
// from the target folder's listing once the server reports success, in time
// or after the command has answered. Until it is over, the moved items and
// the names they arrive under get no new transfer, the copied items' uploads
// wait (a local copy carries the version the server copied), and any name an
// item may arrive under is held as an arrival (Grants): reads and changes of
// it wait until the local side is over.
//
// Before: prepare asks for all it holds at once (Grants): the turns of the
// target folder and, for a move, of the source folder, the target as a
// folder items go into, every name the items may arrive under, and the
// items, as sources of a copy or as what a move changes. It waits holding
// nothing, then lists the target afresh and refuses where the names could
// not be told afterwards; all of it ends once the job that asked is gone
// before it sends the request. From the follow-up on, what was granted is
// the follow-up's: a server answer that comes after the command answered,
// or after its peer left, still has it until its local side is over.
// From the grant on, a remove, rename, move or write of an item, or of a
// folder above one, waits (reads do not), so that nothing takes a local
// copy and its edits from under the server's change; so does anything that
// would fill, change or read a name an item may arrive under. A move into
// the folder it is in is read back too: the server may give the item
// another name there, or leave it. After:
// serverDone reads the names back, again a few times within a
// minute where the listing fails or leaves them open, and carries the local
// side; it runs from the request's report, wherever that comes, also once
// the job is gone, so that what the server did is followed here. Everything
// it waits for reaches it by callbacks. The turns end once the names are
// known. It deletes itself once over. GUI thread only.

#include "file/arrival-names.h"
#include "file/claims.h"
#include "file/grant.h"
#include "file/file-mgr.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

class CopyMoveFollowUp : public QObject
{
    Q_OBJECT
public:
    struct Source {
        ArrivalNames::Item item;
        QString repoPath; // inside the source library
        QString localPath; // its local copy; empty when there is none
        QString cachePath; // where its local copy is, or would be
    };
    struct Target {
        QString repoId;
        QString folder; // inside the library
        QString localFolder;
        QString drivePath;
    };
    using Holds = std::shared_ptr<std::list<FileMgr::Hold>>;

    using Ready = std::function<void(const QPointer<CopyMoveFollowUp> &followUp)>;
    // ready gets the follow-up once the target is listed afresh; null, the
    // reason logged, when a name could not be told, or the grant or the
    // listing did not come before the deadline. sourceHolds stay until the follow-up is over. Until ready,
    // the work is owner's: once owner is gone (its peer left), ready gets
    // null at once, nothing is listed and the grant goes.
    static void prepare(bool copy, const QString &sourceRepo, const QString &sourceFolder, const Target &target,
                        const std::vector<Source> &sources, const Holds &sourceHolds, const QDeadlineTimer &deadline,
                        QObject *owner, Ready ready);
    // then runs once: when the names are read back, the follow-up is over,
    // or the deadline passed.
    static void whenNamesKnown(const QPointer<CopyMoveFollowUp> &followUp, const QDeadlineTimer &deadline,
                               std::function<void()> then);

    // The server did it (or nothing was to be sent): the names are read
    // back and the local side follows them.
    void serverDone();
    // The server did not: nothing local changes.
    void serverFailed();
    // What prepare was granted: the follow-up holds it until it is over.
    void takeGrant(const GrantPtr &grant);
    ~CopyMoveFollowUp() override;

    // A move of items into the folder they are in.
    static bool isInPlace(bool copy, const QString &sourceRepo, const QString &sourceFolder, const Target &target);

signals:
    void namesRead();

private:
    CopyMoveFollowUp(bool copy, const QString &sourceRepo, const QString &sourceFolder, const Target &target,
                     const std::vector<Source> &sources, const ArrivalNames::Listing &before,
                     const Holds &sourceHolds);
    static void prepareInTurn(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                              const Target &target, const std::vector<Source> &sources, const Holds &sourceHolds,
                              const QDeadlineTimer &deadline, const GrantPtr &grant,
                              const QPointer<QObject> &owner, const Ready &ready);
    // The sources with their local copies as the disk has them once granted:
    // a local copy under way into one when it was looked up (another copy's
    // local side) is there now, and nothing changes it from now on.
    static std::vector<Source> asTheyAreNow(std::vector<Source> sources);
    // All a copy or move of sources into target holds from its grant on.
    static Claims claimsOf(bool copy, const QString &sourceRepo, const QString &sourceFolder, const Target &target,
                           const std::vector<Source> &sources);
    // The time between two reads of the names; TOVRIN_READ_BACK_RETRY_MS
    // shortens it for the process tests.
    static int rereadMs();
    bool isCurrent() const;
    bool inPlace() const;
    // Moved within its folder, a local item alone stays where it is: nothing
    // of it is held.
    static bool staysPut(bool inPlace, const Source &source);
    // The names of the items that go, each of which may arrive under another.
    static QStringList goingNames(bool inPlace, const std::vector<Source> &sources);
    std::vector<ArrivalNames::Item> items() const;
    QString arrivalLocal(const QString &name) const;
    void readTarget();
    void onTargetListed(const ArrivalNames::Listing &after);
    void carry(const QStringList &names);
    // Once every item's name is read back, what may arrive is what did: the
    // names carried are held as filled until the local side is over, and no
    // other name is held.
    void holdArrivedNamesAlone(const QStringList &names);
    void namesKnown();
    // carried: where the local step put each item (absolute local paths),
    // empty where it did not.
    void afterLocal(const QStringList &carried);
    // A moved item whose local copy did not go with it: the copy stays, its
    // edits the cache's alone, sent to no place.
    void leaveBehind(const Source &source, const char *why);
    // The folders changed: their listings are asked afresh and their views
    // refreshed, the target's unless a local copy into it does so.
    void reportDone(bool withTarget);
    void finish();

    const bool m_copy;
    const QString m_source_repo;
    const QString m_source_folder;
    const Target m_target;
    const std::vector<Source> m_sources;
    const ArrivalNames::Listing m_before;
    const quint64 m_generation;
    Holds m_source_holds;
    std::list<FileMgr::Hold> m_target_holds;
    std::vector<std::pair<size_t, QString>> m_arrivals; // source index and the name it got
    GrantPtr m_grant; // until the local side is over; its turns until the names are read back
    int m_rereads = 0;
    bool m_names_known = false;
    bool m_over = false;
};
