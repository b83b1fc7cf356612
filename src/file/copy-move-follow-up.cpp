#include "file/copy-move-follow-up.h"

#include "file/deadline-ms.h"
#include "file/drive-paths.h"
#include "file/folder-mgr.h"
#include "file/grants.h"
#include "file/stamp-store.h"
#include "utils/paths.h"
#include "utils/utils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <utility>

namespace {

// Names not read back are read again this many times, rereadMs apart.
const int kRereads = 4;
const int kRereadMs = 12000;

} // namespace

void CopyMoveFollowUp::prepare(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                               const Target &target, const std::vector<Source> &sources, const Holds &sourceHolds,
                               const QDeadlineTimer &deadline, QObject *owner, Ready ready)
{
    const QPointer<QObject> wanted(owner);
    Grants::instance()->ask(
        claimsOf(copy, sourceRepo, sourceFolder, target, sources), deadline,
        [=](const GrantPtr &grant) {
            if (!grant || !wanted) {
                ready(nullptr);
                return;
            }
            prepareInTurn(copy, sourceRepo, sourceFolder, target, asTheyAreNow(sources), sourceHolds, deadline, grant,
                          wanted, ready);
        },
        owner);
}

std::vector<CopyMoveFollowUp::Source> CopyMoveFollowUp::asTheyAreNow(std::vector<Source> sources)
{
    for (Source &source : sources)
        source.localPath = FolderMgr::localItemExists(QFileInfo(source.cachePath)) ? source.cachePath : QString();
    return sources;
}

Claims CopyMoveFollowUp::claimsOf(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                                  const Target &target, const std::vector<Source> &sources)
{
    // A move changes the names of the folder it takes its items from as well.
    Claims claims;
    const QString targetKey = DrivePaths::pathKey(target.repoId, target.folder);
    const QString sourceKey = DrivePaths::pathKey(sourceRepo, sourceFolder);
    claims.turn(targetKey);
    if (!copy && sourceKey != targetKey)
        claims.turn(sourceKey);
    // Nothing moved from under a local copy that reads or fills an item,
    // nor put where one fills a name an item may take, nor the target moved.
    claims.into(target.localFolder);
    const bool inPlace = isInPlace(copy, sourceRepo, sourceFolder, target);
    for (const Source &source : sources) {
        if (staysPut(inPlace, source))
            continue;
        if (copy)
            claims.source(source.cachePath);
        else
            claims.own(source.cachePath);
    }
    claims.arrivals(target.localFolder, goingNames(inPlace, sources));
    return claims;
}

bool CopyMoveFollowUp::staysPut(bool inPlace, const Source &source)
{
    return inPlace && !source.item.onServer;
}

QStringList CopyMoveFollowUp::goingNames(bool inPlace, const std::vector<Source> &sources)
{
    QStringList names;
    for (const Source &source : sources) {
        if (!staysPut(inPlace, source))
            names << source.item.name;
    }
    return names;
}

void CopyMoveFollowUp::prepareInTurn(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                                     const Target &target, const std::vector<Source> &sources,
                                     const Holds &sourceHolds, const QDeadlineTimer &deadline,
                                     const GrantPtr &grant, const QPointer<QObject> &owner, const Ready &ready)
{
    FolderMgr *folders = FolderMgr::instance();
    const quint64 generation = folders->generation();
    const auto pending = std::make_shared<Ready>(ready);
    // The grant goes with the follow-up, or ends with the refusal; once
    // answered, it is the follow-up's alone, whatever becomes of the job.
    const auto answer = [pending, grant](CopyMoveFollowUp *followUp) {
        if (!*pending) {
            if (followUp) {
                followUp->takeGrant(grant);
                followUp->finish();
            }
            return;
        }
        if (followUp)
            followUp->takeGrant(grant);
        else
            grant->letGoAll();
        const Ready once = std::move(*pending);
        *pending = nullptr;
        once(followUp);
    };
    // Afresh: a name the cache does not know yet would read as the arrival.
    folders->listAfresh(target.repoId, target.folder,
                        [=](const ArrivalNames::Listing &before) {
                            if (!*pending)
                                return;
                            const QStringList localNames = QDir(target.localFolder)
                                                               .entryList(QDir::AllEntries | QDir::Hidden
                                                                          | QDir::System | QDir::NoDotAndDotDot);
                            const bool inPlace = isInPlace(copy, sourceRepo, sourceFolder, target);
                            std::vector<ArrivalNames::Item> items;
                            for (const Source &source : sources) {
                                if (!staysPut(inPlace, source))
                                    items.push_back(source.item);
                            }
                            const QString why = ArrivalNames::whyUnknowable(before, localNames, items,
                                                                            FolderMgr::listingLimit());
                            if (!why.isEmpty()) {
                                qWarning("%s(%d): copy or move refused: %s", __FILE_NAME__, __LINE__,
                                         qUtf8Printable(why));
                                answer(nullptr);
                                return;
                            }
                            // An account that took over meanwhile owns none of it.
                            if (FolderMgr::instance()->generation() != generation) {
                                answer(nullptr);
                                return;
                            }
                            answer(new CopyMoveFollowUp(copy, sourceRepo, sourceFolder, target, sources, before,
                                                        sourceHolds));
                        });
    if (!*pending)
        return;
    QTimer::singleShot(msWithin(deadline, folders->listingWaitMs()), folders, [answer, pending] {
        if (!*pending)
            return;
        qWarning("%s(%d): copy or move refused: the target folder was not listed in time", __FILE_NAME__, __LINE__);
        answer(nullptr);
    });
    // The listing is not waited for once its job has gone with its peer.
    QObject::connect(owner, &QObject::destroyed, folders, [answer] { answer(nullptr); });
}

CopyMoveFollowUp::CopyMoveFollowUp(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                                   const Target &target, const std::vector<Source> &sources,
                                   const ArrivalNames::Listing &before, const Holds &sourceHolds)
    : m_copy(copy),
      m_source_repo(sourceRepo),
      m_source_folder(sourceFolder),
      m_target(target),
      m_sources(sources),
      m_before(before),
      m_generation(FolderMgr::instance()->generation()),
      m_source_holds(sourceHolds)
{
    // Its work goes on after the command's answer: the log tells when it is over.
    qDebug("%s(%d): the local side of a copy or move into %s begins", __FILE_NAME__, __LINE__,
           qUtf8Printable(target.folder));
    // A free name is where an item arrives: nothing may fetch the server's
    // bytes there before its local copy does.
    QSet<QString> taken;
    for (const ListFilesInfo &entry : before.entries)
        taken.insert(entry.name.toLower());
    for (const Source &source : sources) {
        if (!taken.contains(source.item.name.toLower()) && !staysPut(inPlace(), source))
            m_target_holds.emplace_back(target.repoId, DrivePaths::joinPath(target.folder, source.item.name));
    }
}

CopyMoveFollowUp::~CopyMoveFollowUp()
{
    if (m_grant)
        m_grant->letGoAll();
}

void CopyMoveFollowUp::takeGrant(const GrantPtr &grant)
{
    m_grant = grant;
    // The names the folder held before are no arrivals: a read or change of
    // one goes on, until the names are read back and the local copies there.
    const QStringList wanted = goingNames(inPlace(), m_sources);
    QStringList takenNames;
    for (const ListFilesInfo &entry : m_before.entries)
        takenNames << entry.name;
    m_grant->letGo(Claims().arrivals(m_target.localFolder, wanted));
    m_grant->add(Claims().arrivals(m_target.localFolder, wanted, takenNames));
}

void CopyMoveFollowUp::whenNamesKnown(const QPointer<CopyMoveFollowUp> &followUp, const QDeadlineTimer &deadline,
                                      std::function<void()> then)
{
    if (!followUp || followUp->m_names_known || followUp->m_over) {
        then();
        return;
    }
    const auto pending = std::make_shared<std::function<void()>>(std::move(then));
    const auto once = [pending] {
        if (!*pending)
            return;
        const std::function<void()> run = std::move(*pending);
        *pending = nullptr;
        run();
    };
    connect(followUp, &CopyMoveFollowUp::namesRead, followUp, once);
    connect(followUp, &QObject::destroyed, FolderMgr::instance(), once);
    QTimer::singleShot(msWithin(deadline, FolderMgr::instance()->listingWaitMs()), FolderMgr::instance(),
                       once);
}

bool CopyMoveFollowUp::isCurrent() const
{
    return FolderMgr::instance()->generation() == m_generation;
}

bool CopyMoveFollowUp::isInPlace(bool copy, const QString &sourceRepo, const QString &sourceFolder,
                                 const Target &target)
{
    return !copy && sourceRepo == target.repoId && sourceFolder == target.folder;
}

bool CopyMoveFollowUp::inPlace() const
{
    return isInPlace(m_copy, m_source_repo, m_source_folder, m_target);
}

std::vector<ArrivalNames::Item> CopyMoveFollowUp::items() const
{
    std::vector<ArrivalNames::Item> found;
    for (const Source &source : m_sources)
        found.push_back(source.item);
    return found;
}

QString CopyMoveFollowUp::arrivalLocal(const QString &name) const
{
    return DrivePaths::joinPath(m_target.localFolder, name);
}

void CopyMoveFollowUp::serverDone()
{
    if (!isCurrent()) {
        finish();
        return;
    }
    FolderMgr *folders = FolderMgr::instance();
    // Both folders changed on the server.
    folders->invalidateListing(m_target.repoId, m_target.folder);
    if (!m_copy)
        folders->invalidateListing(m_source_repo, m_source_folder);
    bool sent = false;
    for (const Source &source : m_sources)
        sent = sent || source.item.onServer;
    if (!sent) {
        carry(ArrivalNames::readBack(m_before, m_before, items()));
        return;
    }
    readTarget();
}

int CopyMoveFollowUp::rereadMs()
{
    return msFromEnvironment("TOVRIN_READ_BACK_RETRY_MS", kRereadMs);
}

void CopyMoveFollowUp::readTarget()
{
    const QPointer<CopyMoveFollowUp> self(this);
    FolderMgr::instance()->listAfresh(m_target.repoId, m_target.folder, [self](const ArrivalNames::Listing &after) {
        if (self)
            self->onTargetListed(after);
    });
}

void CopyMoveFollowUp::serverFailed()
{
    finish();
}

void CopyMoveFollowUp::onTargetListed(const ArrivalNames::Listing &after)
{
    if (!isCurrent()) {
        finish();
        return;
    }
    // A move into the folder it is in: the server may leave the item, or
    // give it another name there.
    const QStringList names = inPlace() ? ArrivalNames::readBackInPlace(m_before, after, items())
                                        : ArrivalNames::readBack(m_before, after, items());
    bool unknown = false;
    for (size_t i = 0; i < m_sources.size(); ++i)
        unknown = unknown || (m_sources[i].item.onServer && names.at(int(i)).isEmpty());
    // A listing that failed, was cut or came with another item of the form
    // may do better a little later.
    if (unknown && m_rereads < kRereads) {
        ++m_rereads;
        qDebug("%s(%d): the arrivals' names in %s not read back, read again in %d ms", __FILE_NAME__, __LINE__,
               qUtf8Printable(m_target.folder), rereadMs());
        QTimer::singleShot(rereadMs(), this, &CopyMoveFollowUp::readTarget);
        return;
    }
    carry(names);
}

void CopyMoveFollowUp::carry(const QStringList &names)
{
    QStringList from;
    QStringList to;
    QStringList unstamped;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const Source &source = m_sources[i];
        const QString &name = names.at(int(i));
        // Left where it was: nothing to carry.
        if (inPlace() && name == source.item.name)
            continue;
        // A local copy goes only to a name the server gave it and nothing
        // local holds; else it stays, and a moved item's stamp, which was of
        // the server item that left, goes.
        if (name.isEmpty() || (!source.localPath.isEmpty() && somethingAt(arrivalLocal(name)))) {
            if (source.localPath.isEmpty())
                qWarning("%s(%d): the new name of %s is unknown", __FILE_NAME__, __LINE__,
                         qUtf8Printable(source.repoPath));
            else
                qWarning("%s(%d): the new name of %s is unknown or taken here: its local copy stays at %s",
                         __FILE_NAME__, __LINE__, qUtf8Printable(source.repoPath), qUtf8Printable(source.localPath));
            // The server item left: the local copy's edits are the cache's
            // alone, sent neither to the place the item left nor to one it may be.
            if (!m_copy && source.item.onServer)
                leaveBehind(source, nullptr);
            continue;
        }
        // A local copy alone holds no version of the server's.
        if (!source.item.onServer && !source.localPath.isEmpty())
            unstamped << source.localPath;
        m_target_holds.emplace_back(m_target.repoId, DrivePaths::joinPath(m_target.folder, name));
        m_arrivals.emplace_back(i, name);
        if (!source.localPath.isEmpty()) {
            from << source.localPath;
            to << name;
        }
    }
    StampStore::instance()->forget(unstamped);
    holdArrivedNamesAlone(names);
    if (from.isEmpty()) {
        namesKnown();
        reportDone(true);
        afterLocal(QStringList());
        return;
    }
    const QPointer<CopyMoveFollowUp> self(this);
    FileMgr::instance()->copyLocalFiles(
        m_target.drivePath, from, m_target.localFolder, m_copy ? 1 : 0,
        [self](const QStringList &carried) {
            if (self)
                self->afterLocal(carried);
        },
        to);
    // Only now: what reads or changes the arrivals once the command has
    // answered finds their local copy under way, and waits for it.
    namesKnown();
    // The local copy refreshes the target's view once the copies are there.
    reportDone(false);
}

void CopyMoveFollowUp::holdArrivedNamesAlone(const QStringList &names)
{
    if (!m_grant)
        return;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].item.onServer && names.at(int(i)).isEmpty())
            return;
    }
    Claims arrived;
    for (const auto &arrival : m_arrivals)
        arrived.fill(arrivalLocal(arrival.second));
    Claims guessed;
    guessed.arrivalClaims = m_grant->holds().arrivalClaims;
    m_grant->add(arrived);
    m_grant->letGo(guessed);
}

void CopyMoveFollowUp::namesKnown()
{
    m_names_known = true;
    // The next change into the target lists it with these arrivals.
    if (m_grant)
        m_grant->letGo(m_grant->holds().turnsOnly());
    emit namesRead();
}

void CopyMoveFollowUp::reportDone(bool withTarget)
{
    // "/*" names the folder itself as the item's folder.
    FolderMgr *folders = FolderMgr::instance();
    if (!m_copy)
        emit folders->signal_move_done(m_source_repo, m_source_folder + QStringLiteral("/*"));
    if (withTarget && m_copy)
        emit folders->signal_copy_done(m_target.repoId, m_target.folder + QStringLiteral("/*"));
    else if (withTarget)
        emit folders->signal_move_done(m_target.repoId, m_target.folder + QStringLiteral("/*"));
}

void CopyMoveFollowUp::leaveBehind(const Source &source, const char *why)
{
    if (why)
        qWarning("%s(%d): %s was moved on the server, but not here (%s): its local copy stays at %s", __FILE_NAME__,
                 __LINE__, qUtf8Printable(source.repoPath), why, qUtf8Printable(source.localPath));
    if (!source.localPath.isEmpty())
        StampStore::instance()->forget(source.localPath);
    FileMgr::instance()->dropTasks(m_source_repo, source.repoPath);
}

void CopyMoveFollowUp::afterLocal(const QStringList &carried)
{
    if (!isCurrent()) {
        finish();
        return;
    }
    // The names let go first: the uploads moved there must be taken.
    m_target_holds.clear();
    if (!m_copy) {
        QSet<QString> there;
        for (const QString &path : carried)
            there.insert(QDir::cleanPath(path));
        for (const auto &arrival : m_arrivals) {
            const Source &source = m_sources[arrival.first];
            const bool arrived = source.localPath.isEmpty()
                                 || there.contains(QDir::cleanPath(arrivalLocal(arrival.second)));
            // An upload of a copy that stayed would bring the item back
            // where it left, while its source hold still keeps it waiting.
            if (!arrived && source.item.onServer)
                leaveBehind(source, "the local move did not carry it");
            else if (arrived)
                FileMgr::instance()->moveUploadTasks(m_source_repo, source.repoPath, m_target.repoId,
                                                     DrivePaths::joinPath(m_target.folder, arrival.second));
        }
    }
    finish();
}

void CopyMoveFollowUp::finish()
{
    if (m_over)
        return;
    m_over = true;
    m_target_holds.clear();
    m_source_holds.reset();
    if (m_grant)
        m_grant->letGoAll();
    qDebug("%s(%d): the local side of a copy or move into %s is over", __FILE_NAME__, __LINE__,
           qUtf8Printable(m_target.folder));
    deleteLater();
}
