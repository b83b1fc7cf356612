#pragma once
// The application's controller: one per process, made on first use. It hands
// the current account to the folder and transfer managers as logins and
// logouts come, opens the drive, ends the process, links the tray icon,
// carries out the drive's file commands, and keeps the cached listings and
// the shell's folder windows up to date after deletes, renames, transfers,
// copies and moves.
//
// GUI thread only. A command that waits for the server (remove, rename, copy
// or move) returns at once and gives its result to a continuation once the
// folder manager has answered or its deadline passed; other commands and
// the queued done slots run meanwhile, so nothing of the world is taken as
// it was before the wait, and an account change meanwhile fails the command.

#include "mgr/account.h"
#include "mgr/fileblock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

struct DriveItem;

class APPProgram : public QObject
{
    Q_OBJECT
public:
    static APPProgram *instance();

    void setTrayIcon(QSystemTrayIcon *tray);
    void setTrayToolTip(const QString &text);
    // A balloon message of the linked tray icon; nothing while none is linked.
    void showTrayMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                         int msecs);
    // Hands the account to the folder and the transfer manager; an empty one
    // logs them out. Done reports of the account before are dropped.
    void setAccount(const Account &account);
    // The modal login page, or the one open already brought to the front;
    // after a login on a page of its own the drive opens a second later.
    void loginAndOpenDrive();
    // Forgets every saved account; the managers follow through the store's signal.
    void logout();
    // Begins the process's end, hides and releases the tray icon, starts a
    // program when the code asks for it (1000: this executable again, 1001:
    // program with arguments) and ends the application's event loop with
    // code. Before that loop runs it does nothing of the end.
    void exitApp(int code, const QString &program, const QStringList &arguments);
    // Tells the shell that file associations changed: it draws its views again.
    void refreshShellAssociations();

    // The drive's file commands, by drive path. A path that names no item of
    // a known library fails (-1) and touches nothing. Block commands answer
    // the bytes read or written, 0 when there is nothing there (yet), -1 on
    // failure; the others 0, or -1 on failure.
    int readFile(QByteArray &out, quint64 length, quint64 offset, const QString &drivePath);
    int writeFile(const QByteArray &data, quint64 length, quint64 offset, const QString &drivePath);
    // "open", "download" or "upload"; any other word does nothing.
    int fileAction(const QString &action, const QString &drivePath);
    int createFile(const QString &drivePath, quint32 attributes, quint64 number);
    using Done = std::function<void(int result)>;
    // createFile once no other change of the item's folder is under way,
    // nor anything holds the item (Grants): a local copy that fills it, an
    // item that may arrive under its name, a change of it or above it.
    void createFileInTurn(const QString &drivePath, quint32 attributes, quint64 number,
                          const QDeadlineTimer &deadline, Done done);
    void removeFile(const QString &drivePath, const QDeadlineTimer &deadline, Done done);
    void renameFile(const QString &drivePath, const QString &newName, const QDeadlineTimer &deadline, Done done);
    // sources, joined by "&": drive items (full drive paths, or paths below
    // the drive's folder, "/" and a type folder first), or else local files;
    // copy non-zero copies, 0 moves. A list that does not split into whole
    // paths (a name holding "&"), or holds a source longer than a drive
    // path, is refused; a source named twice is one item. The work
    // (CopyMoveJob) ends with owner, when one is given.
    void moveFiles(const QString &sources, const QString &destination, int copy, const QDeadlineTimer &deadline,
                   Done done, QObject *owner = nullptr);
    // done(true) once no local copy into the cache runs that a read
    // (change false) or a write (change true) of the item would meet: the
    // item's arrival, or for a write also a copy of the item itself, or of
    // items arriving in it; at once when none does. done(false) when the
    // deadline passed first.
    void whenLocalCopiesAllow(const QString &drivePath, bool change, const QDeadlineTimer &deadline,
                              std::function<void(bool)> done);
    // readFile without the reading: the range of a local file that holds the
    // data (block.count bytes when the result is above 0), for the bridge to
    // send from the file itself.
    int locateReadBlock(quint64 length, quint64 offset, const QString &drivePath, FileBlock &block);
    // A block of a regular local file (never through a link), at most
    // AppMgr::kMaxReadBlock bytes; 0 at or past its end.
    static int readLocalBlock(QByteArray &out, quint64 length, quint64 offset, const QString &path);
    // readLocalBlock without the reading.
    static int localBlock(quint64 length, quint64 offset, const QString &path, FileBlock &block);
    // Writes the whole of data at offset into an existing regular local file
    // below root, reached through no link (a gap past its end reads as
    // zeros); length is not consulted.
    static int writeLocalBlock(const QByteArray &data, quint64 length, quint64 offset, const QString &path,
                               const QString &root);

signals:
    void async_await_open(QString repo_id, QString repo_path, QString local_file_path);

public slots:
    void slot_open_drive();
    void slot_start();
    void slot_login();
    void slot_logout();
    void slot_async_await_open(QString repo_id, QString repo_path, QString local_file_path);
    // Each keeps the cached listing of the item's folder up to date and
    // refreshes the shell windows that show that folder.
    void slot_download_done(QString repo_id, QString repo_path);
    void slot_upload_done(QString repo_id, QString repo_path);
    void slot_delete_done(QString repo_id, QString repo_path);
    void slot_rename_done(QString repo_id, QString repo_path, QString new_name, bool could_change);
    void slot_copy_done(QString repo_id, QString repo_path);
    void slot_move_done(QString repo_id, QString repo_path);

private:
    // The account's cache folder, below which no folder is followed through a link.
    static QString cacheRoot();
    // The local copy holds a save that the server has not got: changed since
    // its last transfer, never transferred, or with an upload still to go.
    static bool hasUnsentChanges(const DriveItem &item);

    APPProgram();
    template <typename Sender, typename... Args>
    void followDone(Sender *sender, void (Sender::*signal)(Args...), void (APPProgram::*slot)(Args...));
    // Asks for the item's download at the urgent level, at once.
    static void askUrgently(const DriveItem &item);
    // The block's bytes; -1 when the file cannot be opened or positioned.
    static int readBlock(const FileBlock &block, QByteArray &out);
    static void refreshFolder(const QString &repoId, const QString &folder);
    // The drive folder that holds the item a drive path names.
    static QString parentDrivePath(const QString &drivePath);

    QPointer<QSystemTrayIcon> trayIcon;
    // Counts the accounts handed to the managers.
    quint64 accountGeneration = 0;
};
