/*
 * Requests a user's avatar resized to size, then decodes the base64 avatar_data field of the JSON
 * reply into a QImage, which is sent along with mtime.
 */
#include "api/requests/get-avatar-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// For example, a size of 64 gives .../resized/64/ after the email, which has passed through
// pathText.
GetAvatarRequest::GetAvatarRequest(const Account &account, const QString &email, int size)
    : CorvaneApiRequest(account.apiUrl(QStringLiteral("api2/avatars/user/") + pathText(email)
                                       + QStringLiteral("/resized/%1/").arg(size)),
                        Get, account.token),
      email(email),
      account(account)
{
}

GetAvatarRequest::~GetAvatarRequest() = default;

void GetAvatarRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetAvatarRequest: ");
    if (!root)
        return;
    // A reply without a string url fails here, even though the picture itself is read from
    // avatar_data.
    if (!json_is_string(json_object_get(root.get(), "url"))) {
        qWarning("%s(%d): GetAvatarRequest: no 'url' value in response\n", __FILE_NAME__, __LINE__);
        emit failed(ApiError::makeJsonError());
        return;
    }
    const QByteArray data
        = QByteArray::fromBase64(jsonGetString(root.get(), "avatar_data").toUtf8());
    // An avatar that is no readable picture comes out as a null image.
    emit success(QImage::fromData(data), jsonGetInt64(root.get(), "mtime"));
}
