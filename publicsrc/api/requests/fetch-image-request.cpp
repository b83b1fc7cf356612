#include "api/requests/fetch-image-request.h"

#include "api/requests/request-helpers.h"

FetchImageRequest::FetchImageRequest(const QString &url)
    : CorvaneApiRequest(QUrl(url, QUrl::TolerantMode), Get, QString(), true)
{
}

FetchImageRequest::~FetchImageRequest() = default;

void FetchImageRequest::requestSuccess(QNetworkReply &)
{
    const QImage image = QImage::fromData(readBody());
    if (image.isNull()) {
        qWarning("%s(%d): FetchImageRequest: invalid image data\n", __FILE__, __LINE__);
        // The server answered well, but with no picture.
        emit failed(ApiError::makeHttpError(400));
        return;
    }
    emit success(image);
}
