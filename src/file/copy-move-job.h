#pragma once
// One copy or move of the drive's "moveFile" command, from its source list
// to its answer. Local files alone go into the target's cache folder. Drive
// items: each source looked up in turn, then the destination, then, in the
// folders' turns, the local copies it would meet waited for and the names
// the items will take (CopyMoveFollowUp), then the server's copy or move;
// the local copies follow the names the server gave, after the answer if
// need be.
//
// The job owns its plan. It answers once and then deletes itself; made
// under an owner (the bridge request it serves), it also ends with it: a
// step that comes after that does nothing. GUI thread only.

#include "file/copy-move-follow-up.h"
#include "file/drive-paths.h"
#include "file/file-mgr.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class CopyMoveJob : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(int result)>;

    // sources as the command gives them; copy non-zero copies, 0 moves.
    // done gets 0, or -1 on failure.
    static void start(const QString &sources, const QString &destination, int copy, const QDeadlineTimer &deadline,
                      Done done, QObject *owner = nullptr);

    ~CopyMoveJob() override;

private:
    CopyMoveJob(const QString &destination, int copy, const QDeadlineTimer &deadline, Done done, QObject *owner);
    // Answers once; the job is over.
    void finish(int result);
    bool isCurrent() const;
    // A step to run later: nothing once the job is over or gone.
    template <typename Step>
    auto then(Step step);

    void lookUpSources();
    void lookUpSource(int index, const std::function<void()> &next);
    CopyMoveFollowUp::Target followUpTarget() const;
    void lookUpTarget();
    void prepareFollowUp();
    void send(const QPointer<CopyMoveFollowUp> &followUp);

    const QString m_destination;
    const int m_copy;
    const QDeadlineTimer m_deadline;
    Done m_done;
    const quint64 m_generation;
    DriveItem m_target;
    QStringList m_pieces; // the source list as it splits at "&"
    QStringList m_drive_sources;
    QString m_source_repo;
    QString m_source_folder;
    std::vector<CopyMoveFollowUp::Source> m_items;
    QSet<QString> m_names; // of the items looked up, all in one folder
    // A moved item is gone from its place, as a removed one: a transfer of it
    // would bring it back there. Its uploads still to go follow it. A copied
    // item's uploads wait until the copy is over.
    CopyMoveFollowUp::Holds m_source_holds = std::make_shared<std::list<FileMgr::Hold>>();
    int m_looked = 0; // the drive sources looked up so far
    bool m_over = false;
};
