#pragma once
// Fetches a new image captcha: its key and the address of its image.

#include "api/api-request.h"

class ImageCodeRequest : public CorvaneApiRequest
{
    Q_OBJECT
public:
    explicit ImageCodeRequest(const QUrl &serverUrl);
    ~ImageCodeRequest() override;

signals:
    void success(QString image_key, QString image_url);

protected slots:
    void requestSuccess(QNetworkReply &reply) override;
};
