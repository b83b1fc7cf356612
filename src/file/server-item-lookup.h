#pragma once
// Whether the server holds one item, asked of the server itself: a folder's
// listing cut short (the server holds more than it sent) cannot tell it of
// an item it leaves out. The file's detail is asked first, then the
// folder's. Only an answer that names the item says it is there, and only
// "not found" to both says it is not; anything else (a failure, an answer
// about another name, no answer by the deadline) leaves it unknown.
// The job answers once and then deletes itself. GUI thread only.

#include "mgr/account.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class ApiError;
class CorvaneApiRequest;
class ListFilesInfo;

class ServerItemLookup : public QObject
{
    Q_OBJECT
public:
    enum class Found { File, Folder, Absent, Unknown };
    using Done = std::function<void(Found found)>;

    static void start(const Account &account, const QString &repoId, const QString &repoPath,
                      const QDeadlineTimer &deadline, Done done);
    ~ServerItemLookup() override;

private:
    ServerItemLookup(const Account &account, const QString &repoId, const QString &repoPath, Done done);
    void askFile();
    void askFolder();
    // An answer to one detail request: the item (named as asked) or not found.
    void detailFound(const ListFilesInfo &detail, Found as);
    void detailFailed(const ApiError &error, const std::function<void()> &whenNotFound);
    void finish(Found found);

    const Account m_account;
    const QString m_repoId;
    const QString m_repoPath;
    QString m_name;
    Done m_done;
    QPointer<CorvaneApiRequest> m_request;
    bool m_over = false;
};
