#include "file/copy-move-job.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/folder-mgr.h"
#include "file/local-drop.h"
#include "file/main-thread-slice.h"
#include "file/move-sources.h"

#include <QDebug>
#include <QElapsedTimer>
#include <utility>

template <typename Step>
auto CopyMoveJob::then(Step step)
{
    const QPointer<CopyMoveJob> self(this);
    return [self, step = std::move(step)](auto &&...args) {
        if (self && !self->m_over)
            step(std::forward<decltype(args)>(args)...);
    };
}

void CopyMoveJob::start(const QString &sources, const QString &destination, int copy,
                        const QDeadlineTimer &deadline, Done done, QObject *owner)
{
    QStringList pieces;
    if (!MoveSources::split(sources, &pieces)) {
        done(-1);
        return;
    }
    QStringList driveSources;
    QStringList localSources;
    MoveSources::sort(pieces, &driveSources, &localSources);
    // A file named twice is copied once.
    localSources.removeDuplicates();
    DriveItem target;
    if (FolderMgr::instance()->mapDrivePath(destination, target.repoId, target.repoPath, target.localPath) != 0
        || target.localPath.isEmpty()) {
        done(-1);
        return;
    }
    auto *job = new CopyMoveJob(destination, copy, deadline, std::move(done), owner);
    job->m_target = target;
    job->m_pieces = pieces;
    // Files from the local disk dropped onto the drive go into its cache only.
    if (driveSources.isEmpty()) {
        MoveSources::checkPiecesAreWhole(pieces, deadline, job->then([job, localSources](bool whole) {
            if (!whole) {
                job->finish(-1);
                return;
            }
            const LocalDrop::Target target{job->m_target.repoId, job->m_target.repoPath, job->m_target.localPath};
            LocalDrop::start(job->m_destination, localSources, target, job->m_copy, job->m_deadline, job,
                             job->then([job](int result) { job->finish(result); }));
        }));
        return;
    }
    // Drive items: local-disk sources among them are left out. The items of
    // one call lie in one folder; sources from several folders are refused,
    // as one server call names its items by folder.
    job->m_drive_sources = driveSources;
    job->lookUpSources();
}

CopyMoveJob::CopyMoveJob(const QString &destination, int copy, const QDeadlineTimer &deadline, Done done,
                         QObject *owner)
    : QObject(owner),
      m_destination(destination),
      m_copy(copy),
      m_deadline(deadline),
      m_done(std::move(done)),
      m_generation(FolderMgr::instance()->generation())
{
}

CopyMoveJob::~CopyMoveJob()
{
    if (!m_over)
        qInfo("%s(%d): copy or move ended with its request (peer gone or time over)", __FILE_NAME__, __LINE__);
}

void CopyMoveJob::finish(int result)
{
    if (m_over)
        return;
    m_over = true;
    deleteLater();
    const Done done = std::move(m_done);
    done(result);
}

// A login or logout makes the items' paths those of another account.
bool CopyMoveJob::isCurrent() const
{
    return m_generation == FolderMgr::instance()->generation();
}

void CopyMoveJob::lookUpSources()
{
    if (m_over)
        return;
    // Cached folders answer at once: the sources are looked up in a loop,
    // never one inside the continuation of another, and the loop hands the
    // event loop a turn now and then, so that other peers are served meanwhile.
    QElapsedTimer slice;
    slice.start();
    while (m_looked < m_drive_sources.size()) {
        if (m_deadline.hasExpired()) {
            finish(-1);
            return;
        }
        if (slice.hasExpired(kMainThreadSliceMs)) {
            QMetaObject::invokeMethod(this, [this] { lookUpSources(); }, Qt::QueuedConnection);
            return;
        }
        enum Step { Running, AnsweredAtOnce, Left };
        const auto step = std::make_shared<Step>(Running);
        lookUpSource(m_looked, [this, step] {
            ++m_looked;
            if (*step == Running)
                *step = AnsweredAtOnce;
            else
                lookUpSources();
        });
        if (*step != AnsweredAtOnce) {
            // Goes on from the continuation, or ended with the command's failure.
            *step = Left;
            return;
        }
    }
    // Looking at the sources' folders may wait for the server: only once
    // the items are held, so that no upload of theirs starts meanwhile.
    MoveSources::checkPiecesAreWhole(m_pieces, m_deadline, then([this](bool whole) {
                                         if (whole)
                                             lookUpTarget();
                                         else
                                             finish(-1);
                                     }));
}

void CopyMoveJob::lookUpSource(int index, const std::function<void()> &next)
{
    FolderMgr *folders = FolderMgr::instance();
    DriveItem item;
    if (!folders->mapItem(m_drive_sources.at(index), &item)) {
        finish(-1);
        return;
    }
    QString name;
    const QString folder = DrivePaths::folderOf(item.repoPath, &name);
    // The server's list separates names by ":".
    if (name.contains(QLatin1Char(':'))) {
        finish(-1);
        return;
    }
    if (!m_source_repo.isEmpty() && (item.repoId != m_source_repo || folder != m_source_folder)) {
        finish(-1);
        return;
    }
    m_source_repo = item.repoId;
    m_source_folder = folder;
    // An item named twice is one item: it is sent and followed once.
    if (m_names.contains(name)) {
        next();
        return;
    }
    m_names.insert(name);
    // Moved into its own folder, a local item alone stays where it is: it
    // is held only until that is known.
    const bool inPlace = CopyMoveFollowUp::isInPlace(m_copy != 0, item.repoId, folder, followUpTarget());
    // A copy takes the server's version as its local copy's: no upload
    // makes that version another until the copy is over.
    m_source_holds->emplace_back(item.repoId, item.repoPath,
                           m_copy == 0 ? FileMgr::Hold::Keeps::Transfers : FileMgr::Hold::Keeps::Uploads);
    const auto held = std::prev(m_source_holds->end());
    // An item that the server may have or not is neither moved nor copied.
    const auto lookUp = [this, item, name, next, inPlace, held] {
        FolderMgr::instance()->pathStatus(
            item.repoId, item.repoPath, item.localPath, false, m_deadline,
            then([this, item, name, next, inPlace, held](int result, const PathInfo &info) {
                if (result < 0) {
                    finish(-1);
                    return;
                }
                // Left out of a listing cut short, the item is unknown, not
                // absent: neither skipped nor carried as a local item alone.
                if (result > 0) {
                    qWarning("%s(%d): copy or move refused: %s is not among the entries its folder's listing shows",
                             __FILE_NAME__, __LINE__, qUtf8Printable(item.repoPath));
                    finish(-1);
                    return;
                }
                if (info.remote_exists || info.local_exists) {
                    CopyMoveFollowUp::Source found;
                    found.item.name = name;
                    found.item.folder = info.is_dir != 0;
                    found.item.onServer = info.remote_exists;
                    found.repoPath = item.repoPath;
                    found.localPath = info.local_exists ? item.localPath : QString();
                    found.cachePath = item.localPath;
                    m_items.push_back(found);
                }
                if (inPlace && !info.remote_exists)
                    m_source_holds->erase(held);
                next();
            }));
    };
    // The bytes of an upload under way would reach the old place after the
    // move, or a version other than the one copied.
    folders->settleUploads(item.repoId, item.repoPath, m_deadline, then([this, lookUp](bool settled) {
                               if (settled)
                                   lookUp();
                               else
                                   finish(-1);
                           }));
}

CopyMoveFollowUp::Target CopyMoveJob::followUpTarget() const
{
    return {m_target.repoId, m_target.repoPath, m_target.localPath, m_destination};
}

void CopyMoveJob::lookUpTarget()
{
    // Nor does anything go to a folder whose state on the server is unknown.
    FolderMgr::instance()->pathStatus(m_target.repoId, m_target.repoPath, m_target.localPath, true, m_deadline,
                                      then([this](int result, const PathInfo &) {
                                          if (result < 0) {
                                              finish(-1);
                                              return;
                                          }
                                          prepareFollowUp();
                                      }));
}

void CopyMoveJob::prepareFollowUp()
{
    // The status may have waited for listings: a login or logout meanwhile
    // makes the items' paths those of another account.
    if (!isCurrent()) {
        finish(-1);
        return;
    }
    // Before anything is sent: the names the items will have must be ones
    // that can be told afterwards.
    const CopyMoveFollowUp::Target to = followUpTarget();
    const QPointer<CopyMoveJob> self(this);
    CopyMoveFollowUp::prepare(m_copy != 0, m_source_repo, m_source_folder, to, m_items, m_source_holds, m_deadline, this,
                              [self](const QPointer<CopyMoveFollowUp> &followUp) {
                                  // A follow-up that no job sends ends here: its turn is the next one's.
                                  const bool going = self && !self->m_over && self->isCurrent();
                                  if (followUp && !going)
                                      followUp->serverFailed();
                                  if (!self || self->m_over)
                                      return;
                                  if (!followUp || !going) {
                                      self->finish(-1);
                                      return;
                                  }
                                  self->send(followUp);
                              });
}

void CopyMoveJob::send(const QPointer<CopyMoveFollowUp> &followUp)
{
    QStringList serverNames;
    for (const CopyMoveFollowUp::Source &item : m_items) {
        if (item.item.onServer)
            serverNames << item.item.name;
    }
    if (serverNames.isEmpty()) {
        followUp->serverDone();
        finish(0);
        return;
    }
    qDebug() << "is VekDrive API Move/Copy ";
    // After success, in time or late: the local side follows the names read back.
    const auto outcome = [followUp](bool done) {
        if (followUp && done)
            followUp->serverDone();
        else if (followUp)
            followUp->serverFailed();
    };
    FolderMgr::instance()->copyOrMoveFiles(
        m_source_repo, m_source_folder, serverNames.join(QLatin1Char(':')), m_target.repoId, m_target.repoPath,
        m_copy, m_deadline,
        then([this, followUp](int moved) {
            // The local copies stay where they are, unless a late success moves them.
            if (moved == 0) {
                finish(-1);
                return;
            }
            // So may the server's answer: the local copies and listings are
            // then no longer the current account's to change.
            if (!isCurrent()) {
                finish(-1);
                return;
            }
            // Answered once the names are known, so that nothing fetches an
            // arrived item before its local copy gets there.
            CopyMoveFollowUp::whenNamesKnown(followUp, m_deadline, then([this] { finish(0); }));
        }),
        outcome);
}
