/*
 * Fetches a page of events, starting from start when it is above 0, and passes on the parsed list
 * with the offset of the next page.
 */
#include "api/requests/get-events-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

// A start of 0 or less leaves out the query; for example, 30 gives api2/events/?start=30.
GetEventsRequest::GetEventsRequest(const Account &account, int start)
    : CorvaneApiRequest(account.apiUrl(start > 0
                                           ? QStringLiteral("api2/events/?start=%1").arg(start)
                                           : QStringLiteral("api2/events/")),
                        Get, account.token)
{
}

GetEventsRequest::~GetEventsRequest() = default;

void GetEventsRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "GetEventsRequest: ");
    if (!root)
        return;
    const std::vector<CorvEvent> events
        = CorvEvent::listFromJsonArray(json_object_get(root.get(), "events"));
    // -1: there is no further page.
    const int moreOffset = jsonGetBool(root.get(), "more", false)
                               ? int(jsonGetInt64(root.get(), "more_offset"))
                               : -1;
    // For example, more true with more_offset 50 sends 50, while more false or absent sends -1
    // whatever more_offset says.
    emit success(events, moreOffset);
}
