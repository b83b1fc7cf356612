/*
 * The request keeps the folder path and library id it was built with. Receivers get the result
 * through three signals: the entries alone, the entries with total and has-more, or the entries
 * with the commit and folder ids.
 */
#pragma once
// One page of a library folder's entries.

#include "api/api-request.h"
#include "api/server-repo.h"
#include "mgr/account.h"

#include <QString>
#include <vector>

class ListFilesRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // Paged form: at most limit entries, starting at entry page times limit, in the given sort
    // order.
    ListFilesRequest(const Account &account, const QString &repoId, const QString &path, int page,
                     int limit, int sort);
    ListFilesRequest(const Account &account, const QString &repoId, const QString &path,
                     int dirOnly);
    ~ListFilesRequest() override;

signals:
    void success(std::vector<ListFilesInfo> infos);
    void success2(std::vector<ListFilesInfo> infos, int total_size, bool has_more);
    void success3(std::vector<ListFilesInfo> infos, QString com_id, QString dir_id);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;

private:
    std::vector<ListFilesInfo> entriesFromJson(const json_t *entries) const;

    // Copied onto every parsed entry as parentDir and repoId.
    QString path;
    QString repoId;
};
