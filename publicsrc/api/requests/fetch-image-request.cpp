#include "api/requests/fetch-image-request.h"

#include "api/requests/request-helpers.h"

namespace {

// Only web addresses: a local file or resource is not fetched, the request fails.
QUrl webUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : QUrl();
}

} // namespace

FetchImageRequest::FetchImageRequest(const QString &url)
    : CorvaneApiRequest(webUrl(url), Get, QString())
{
}

FetchImageRequest::~FetchImageRequest() = default;

void FetchImageRequest::requestSuccess(QNetworkReply &)
{
    const QImage image = QImage::fromData(readBody());
    if (image.isNull()) {
        qWarning("%s(%d): FetchImageRequest: invalid image data\n", __FILE_NAME__, __LINE__);
        // The server answered well, but with no picture.
        emit failed(ApiError::makeHttpError(400));
        return;
    }
    emit success(image);
}
