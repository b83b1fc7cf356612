#pragma once
// One chunk of a new version of a file sent to its update address.

#include "api/api-request.h"
#include "mgr/account.h"

class UpdateFileRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // targetFile is the file's path in the library; the caller sets the
    // upload id and the chunk before sending.
    UpdateFileRequest(const Account &account, const QString &fileName, const QString &localPath,
                      const QString &targetFile, const QString &link, const int &makeParentDir);
    ~UpdateFileRequest() override;

signals:
    void success(bool send_over, QString file_id, QString file_name, qlonglong file_time);

public slots:
    void cancelUpload();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
