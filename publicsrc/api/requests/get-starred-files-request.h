/*
 * Declares the GET for the user's starred files; success carries one StarredFile per entry.
 */
#pragma once
// The files the user has starred.

#include "api/api-request.h"
#include "api/starred-file.h"
#include "mgr/account.h"

class GetStarredFilesRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    GetStarredFilesRequest(const Account &account);
    ~GetStarredFilesRequest() override;

signals:
    void success(std::vector<StarredFile> starred_files);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
