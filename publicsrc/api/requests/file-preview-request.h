/*
 * The argument t is sent as the t query parameter beside path and commit_id; success delivers a
 * QVariantHash keyed status, token, commit_id and err.
 */
#pragma once
// Asks whether a file can be previewed.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QVariantHash>

class FilePreviewRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    FilePreviewRequest(const Account &account, const QString &repoId, const QString &path,
                       const QString &t, const QString &commitId);
    ~FilePreviewRequest() override;

signals:
    void success(QVariantHash result);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
