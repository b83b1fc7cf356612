#pragma once
// The changes made through the drive for the folder manager: create,
// remove, rename, copy and move. A remove or rename asks for its folder's
// turn and the item at once (Grants), and holds both, and a rename its new
// name, until its answer: no local copy of the item or into it, nor a copy
// or move into it or above it, runs meanwhile. Each waits for the item's
// uploads to settle and for its status, then sends its change and answers
// once, by its deadline; a server success that comes later still does its
// part. GUI thread only.

#include "file/grant.h"
#include "file/folder-types.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <vector>

class FolderMgr;
class FolderChanges
{
public:
    using ChangeDone = foldertypes::ChangeDone;
    using Listing = foldertypes::Listing;

    explicit FolderChanges(FolderMgr &mgr);

    int createFile(const QString &localPath, quint32 attributes, quint64 unused);
    void whenNewNameFree(const QString &repoId, const QString &repoPath, const QString &localPath,
                         const QDeadlineTimer &deadline, std::function<void(bool free)> done);
    void removeFile(const QString &localPath, const QString &repoId, const QString &repoPath,
                    const QDeadlineTimer &deadline, ChangeDone done);
    void renameFile(const QString &localPath, const QString &repoId, const QString &repoPath, const QString &newName,
                    const QDeadlineTimer &deadline, ChangeDone done);
    void copyOrMoveFiles(const QString &srcRepoId, const QString &srcDir, const QString &names,
                         const QString &dstRepoId, const QString &dstDir, qint32 copy, const QDeadlineTimer &deadline,
                         ChangeDone done, const std::function<void(bool)> &outcome);
    // busy, where given, tells a name that is free in entries but held by
    // other work (a local copy fills it): it is skipped as a taken one is.
    static QString uniqueName(const std::vector<ListFilesInfo> &entries, const QString &wanted, bool isFolder,
                              const std::function<bool(const QString &name)> &busy = nullptr);
    static QString copyFailureText(bool copy, const QByteArray &replyBody);
    void settleUploads(const QString &repoId, const QString &repoPath, const QDeadlineTimer &deadline,
                       std::function<void(bool settled)> done);

private:
    void pollSettled(const QString &repoId, const QString &repoPath, const QDeadlineTimer &limit,
                     const std::function<void(bool)> &done);
    // What pathStatus gave (result, info) made final: an item that its
    // folder's listing, cut short, leaves out is unknown, not local, and the
    // server is asked for it, leaving room for the change after. known is
    // false where that stays open; folder where the server told it so.
    using ServerLook = std::function<void(bool known, const PathInfo &info, bool folder)>;
    void lookPastCut(const QString &repoId, const QString &repoPath, int result, const PathInfo &info,
                     const QDeadlineTimer &deadline, const ServerLook &done);
    void removeInTurn(const QString &localPath, const QString &repoId, const QString &repoPath,
                      const QDeadlineTimer &deadline, const GrantPtr &grant, const ChangeDone &done);
    void finishRemove(const QString &localPath, const QString &repoId, const QString &repoPath, quint64 generation,
                      bool known, const PathInfo &info, const QDeadlineTimer &deadline,
                      const GrantPtr &grant, const ChangeDone &done);
    void removeLocalAndSend(const QString &localPath, const QString &repoId, const QString &repoPath,
                            quint64 generation, const PathInfo &info, const QDeadlineTimer &deadline,
                            const GrantPtr &grant, const ChangeDone &done);
    struct RenameLook
    {
        bool found = false;
        PathInfo info;
        bool folderPastCut = false; // the server's own word, for an item its listing left out
        Listing listing;
        bool listed = false;
    };
    void renameInTurn(const QString &localPath, const QString &repoId, const QString &repoPath,
                      const QString &newName, const QDeadlineTimer &deadline, const GrantPtr &grant,
                      const ChangeDone &done);
    void finishRename(const QString &localPath, const QString &repoId, const QString &repoPath,
                      const QString &newName, quint64 generation, const RenameLook &look,
                      const QDeadlineTimer &deadline, const GrantPtr &grant, const ChangeDone &done);
    // The name a rename to wanted takes: one free in listing that nothing
    // holds; past a listing cut short, also one the server says it does not
    // hold. picked gets an empty one where none could be told free.
    void pickNewName(const QString &repoId, const QString &folder, const QString &localFolder,
                     const Listing &listing, const QString &wanted, bool isFolder, const QDeadlineTimer &deadline,
                     const std::function<void(const QString &name)> &picked);
    void renameTo(const QString &localPath, const QString &repoId, const QString &repoPath, const QString &name,
                  bool isFolder, const PathInfo &info, quint64 generation, const QDeadlineTimer &deadline,
                  const GrantPtr &grant, const ChangeDone &done);
    // How long the server may be asked about names before a change to be
    // sent by deadline: its whole wait is left after.
    QDeadlineTimer lookUntil(const QDeadlineTimer &deadline) const;
    // Shown from the event loop, without a loop of its own.
    void showCopyFailure(bool copy, const QByteArray &replyBody);
    // Whether the whole change wait fits before the deadline: a change that
    // does not fit is not sent, and is refused before anything local changes.
    bool changeWaitFits(const QDeadlineTimer &deadline) const;
    // Sends a server change; answered(true) when it succeeded within the
    // change wait, answered(false) on failure, time-out, or when the wait
    // does not fit before the deadline (nothing is sent then). The caller
    // connects the failure handling, which releases the request; success
    // releases it here, also one that comes after the wait.
    template <typename Request, typename OnSuccess>
    void sendChange(Request *request, const QDeadlineTimer &deadline, OnSuccess onSuccess,
                    std::function<void(bool)> answered);
    // The same for a change whose wait was found to fit before its local
    // step: it is sent, and its wait ends by the deadline.
    template <typename Request, typename OnSuccess>
    void sendFitted(Request *request, const QDeadlineTimer &deadline, OnSuccess onSuccess,
                    std::function<void(bool)> answered);

    FolderMgr &mgr;
};
