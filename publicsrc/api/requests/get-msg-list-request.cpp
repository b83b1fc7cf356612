/*
 * Asks the server for the user's messages and turns each one into a MsgInfo whose detail is a
 * readable sentence. The constructor picks the URL from the seen filter. requestSuccess parses the
 * reply without logging its body and maps each array element through readMessage. readMessage
 * turns the raw detail into JSON, parses it and, when that works, hands it to readDetail, which
 * fills the fields for that type and replaces detail with translated wording.
 */
#include "api/requests/get-msg-list-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

namespace {

// Fills the fields of the message's type from its parsed detail and words the detail.
void readDetail(MsgInfo &info, const json_t *detail)
{
    // The wording reads every field, ids included, through this string helper; the typed fields
    // beside it are read separately with jsonGetInt64.
    const auto text = [detail](const char *key) { return jsonGetString(detail, key); };
    const QString &type = info.msg_type;
    // Types not listed here keep the quote-replaced raw detail and leave the typed fields unset.
    if (type == QLatin1String("group_msg")) {
        info.msg_from = jsonGetInt64(detail, "msg_from");
        info.group_id = jsonGetInt64(detail, "group_id");
        info.message = text("message");
        // With group_id 7, the text is the msg_from value, the translated phrase, then " group_7.
        // " and the message.
        info.detail = text("msg_from") + QLatin1Char(' ')
                      + GetMsgListRequest::tr("posted a new discussion in")
                      + QStringLiteral(" group_") + QString::number(info.group_id)
                      + QStringLiteral(". ") + text("message");
    } else if (type == QLatin1String("grpmsg_reply")) {
        info.reply_from = jsonGetInt64(detail, "reply_from");
        info.grpmsg_topic = text("grpmsg_topic");
        info.reply_msg = text("reply_msg");
        // "\r\n" puts the topic and the reply on a line below the header, with two spaces between
        // topic and reply.
        info.detail = text("reply_from") + QLatin1Char(' ')
                      + GetMsgListRequest::tr("replied the group discussion.")
                      + QStringLiteral("\r\n") + text("grpmsg_topic") + QStringLiteral("  ")
                      + text("reply_msg");
    } else if (type == QLatin1String("user_message")) {
        info.msg_from = jsonGetInt64(detail, "msg_from");
        info.message = text("message");
        info.detail = GetMsgListRequest::tr("You have received a new message from")
                      + QLatin1Char(' ') + text("msg_from") + QStringLiteral(".  ")
                      + text("message");
    } else if (type == QLatin1String("repo_share")) {
        info.share_from = jsonGetInt64(detail, "share_from");
        info.repo_id = text("repo_id");
        info.detail = text("share_from") + QLatin1Char(' ')
                      + GetMsgListRequest::tr("has shared a repository to you");
    } else if (type == QLatin1String("priv_file_share")) {
        info.share_from = jsonGetInt64(detail, "share_from");
        info.file_name = text("file_name");
        info.priv_share_token = text("priv_share_token");
        info.detail = text("share_from") + QLatin1Char(' ')
                      + GetMsgListRequest::tr("has shared a file named") + QLatin1Char(' ')
                      + text("file_name") + QLatin1Char(' ') + GetMsgListRequest::tr("to you.");
    }
}

MsgInfo readMessage(const json_t *item)
{
    // msg_type, which readDetail branches on, and the raw detail both come from this result.
    MsgInfo info = MsgInfo::fromJsonObject(item);
    // The server writes the detail with single quotes.
    info.detail.replace(QLatin1Char('\''), QLatin1Char('"'));
    const QByteArray detailText = info.detail.toUtf8();
    json_error_t error;
    // The size is passed, so the buffer needs no terminator. On a parse error detail is null,
    // readDetail is skipped and the message keeps its quote-replaced detail.
    const JsonPtr detail(json_loadb(detailText.constData(), size_t(detailText.size()), 0, &error));
    if (detail)
        readDetail(info, detail.get());
    return info;
}

} // namespace

// seen 0 or 1 adds that filter; any other value, e.g. -1, asks for every message with no seen
// parameter.
GetMsgListRequest::GetMsgListRequest(const Account &account, int seen)
    : CorvaneApiRequest(account.apiUrl(seen == 0 || seen == 1
                                           ? QStringLiteral("api2/messages/?seen=%1").arg(seen)
                                           : QStringLiteral("api2/messages/")),
                        Get, account.token)
{
}

GetMsgListRequest::~GetMsgListRequest() = default;

void GetMsgListRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // Messages carry share tokens: keep the body out of the log.
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error, false), error, "GetMsgListRequest: ");
    // A null root means the reply could not be taken as JSON, and no success is emitted from here.
    if (root)
        emit success(jsonReadArray(root.get(), readMessage));
}
