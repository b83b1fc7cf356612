#pragma once
// The download address of one file of a library, and the commit it belongs to.

#include "api/api-request.h"
#include "mgr/account.h"

class DownloadLinkRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    // op is the endpoint's kind ("file"); an empty commitId asks for the latest version.
    DownloadLinkRequest(const Account &account, const QString &repoId, const QString &path,
                        const QString &op, const QString &commitId);
    ~DownloadLinkRequest() override;

signals:
    void success(QString download_addr, QString commit_id);

public slots:
    void cancel();

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};

// A link answer: a bare JSON string (the address in quotes) or an object whose
// "url" is the address (object, when given, receives the whole object); false
// after failing request with the JSON error.
bool readLinkAnswer(CorvaneApiRequest &request, const QByteArray &body, bool objectWhenBraced,
                    const char *context, QString *address, QVariantMap *object = nullptr);
