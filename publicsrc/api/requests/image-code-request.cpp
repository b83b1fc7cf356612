#include "api/requests/image-code-request.h"

#include "utils/utils.h"

ImageCodeRequest::ImageCodeRequest(const QUrl &serverUrl)
    : CorvaneApiRequest(urlJoin(serverUrl, QStringLiteral("api2/captcha-refresh/")), Get,
                        QString())
{
    // The login page waits on the captcha; a slow server should not hold it long.
    setTimeout(3000);
}

ImageCodeRequest::~ImageCodeRequest() = default;

// An unreadable reply still succeeds, with empty texts: the page then shows no image.
void ImageCodeRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    json_t *root = parseReplyJson(reply, &error);
    const QString key = jsonGetString(root, "key");
    const QString imageUrl = jsonGetString(root, "image_url");
    if (root)
        json_decref(root);
    emit success(key, imageUrl);
}
