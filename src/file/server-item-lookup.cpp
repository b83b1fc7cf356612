/*
 * A job that owns itself: start creates it, arms a deadline timer whose context is the job, and
 * sends the file-detail request. A not-found reply there sends the folder-detail request, and a
 * not-found reply to that answers Absent. A matching detail answers File or Folder. finish is the
 * one exit, and m_over lets only the first of the timer and the replies answer.
 */
#include "file/server-item-lookup.h"

#include "api/api-error.h"
#include "api/requests/get-dir-detail-request.h"
#include "api/requests/get-file-detail-request.h"
#include "utils/paths.h"

#include <QDebug>
#include <QTimer>

void ServerItemLookup::start(const Account &account, const QString &repoId, const QString &repoPath,
                             const QDeadlineTimer &deadline, Done done)
{
    auto *job = new ServerItemLookup(account, repoId, repoPath, std::move(done));
    // An expired deadline answers Unknown without sending any request.
    if (deadline.hasExpired()) {
        job->finish(Found::Unknown);
        return;
    }
    // The remaining time is capped at INT_MAX milliseconds for singleShot, and the timer is gone
    // once the job is.
    if (!deadline.isForever())
        QTimer::singleShot(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)), job, [job] {
            qDebug("%s(%d): the server did not say in time whether it holds the item", __FILE_NAME__, __LINE__);
            job->finish(Found::Unknown);
        });
    job->askFile();
}

ServerItemLookup::ServerItemLookup(const Account &account, const QString &repoId, const QString &repoPath,
                                   Done done)
    : m_account(account), m_repoId(repoId), m_repoPath(repoPath), m_done(std::move(done))
{
    QString folder;
    // Only the last component is kept, so that detailFound can compare it with the name the server
    // reports.
    splitFolderAndName(repoPath, &folder, &m_name);
}

ServerItemLookup::~ServerItemLookup()
{
    // A request still out when the job ends answers no one.
    if (m_request)
        m_request->deleteLater();
}

void ServerItemLookup::askFile()
{
    auto *request = new GetFileDetailRequest(m_account, m_repoId, m_repoPath);
    m_request = request;
    connect(request, &GetFileDetailRequest::success, this,
            [this](const ListFilesInfo &detail) { detailFound(detail, Found::File); });
    connect(request, &CorvaneApiRequest::failed, this,
            [this](const ApiError &error) { detailFailed(error, [this] { askFolder(); }); });
    request->send();
}

void ServerItemLookup::askFolder()
{
    auto *request = new GetDirDetailRequest(m_account, m_repoId, m_repoPath);
    m_request = request;
    connect(request, &GetDirDetailRequest::success, this,
            [this](const ListFilesInfo &detail) { detailFound(detail, Found::Folder); });
    connect(request, &CorvaneApiRequest::failed, this,
            [this](const ApiError &error) { detailFailed(error, [this] { finish(Found::Absent); }); });
    request->send();
}

void ServerItemLookup::detailFound(const ListFilesInfo &detail, Found as)
{
    // Any difference in the name answers Unknown.
    if (detail.name != m_name) {
        qDebug("%s(%d): the server's detail names another item than the one asked for", __FILE_NAME__, __LINE__);
        finish(Found::Unknown);
        return;
    }
    finish(as);
}

void ServerItemLookup::detailFailed(const ApiError &error, const std::function<void()> &whenNotFound)
{
    // The request reports once; the next one, if any, takes its place.
    m_request->deleteLater();
    // Clearing m_request keeps the destructor from scheduling this request again, and it lets the
    // next request take the field.
    m_request = nullptr;
    if (error.isNotFound()) {
        whenNotFound();
        return;
    }
    qDebug("%s(%d): whether the server holds the item is unknown: %s", __FILE_NAME__, __LINE__,
           qUtf8Printable(error.toString()));
    finish(Found::Unknown);
}

void ServerItemLookup::finish(Found found)
{
    if (m_over)
        return;
    m_over = true;
    // done is moved out and deletion is only scheduled before done runs. The job therefore stays
    // valid through the call, and a second finish does nothing.
    const Done done = std::move(m_done);
    deleteLater();
    done(found);
}
