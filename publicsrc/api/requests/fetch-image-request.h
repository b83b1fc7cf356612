/*
 * Needs no account and sends no token; success carries the decoded picture, and a body that is no
 * image emits failed.
 */
#pragma once
// Downloads an image from any address.

#include "api/api-request.h"
#include "mgr/account.h"

#include <QImage>

class FetchImageRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    FetchImageRequest(const QString &url);
    ~FetchImageRequest() override;

signals:
    void success(QImage avatar);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
