#pragma once
// Everything the fake server's endpoints share: options, libraries, accounts,
// transfer links and the request log, with the access rules they all apply.

#include "apianswer.h"
#include "fakeaccounts.h"
#include "fakemodel.h"
#include "fakeserveroptions.h"
#include "recordedrequest.h"
#include "requestlog.h"
#include "transferlinks.h"

#include <mutex>

#include <optional>

class ServerState
{
public:
    explicit ServerState(const FakeServerOptions &options);

    FakeServerOptions options() const;
    void setOptions(const FakeServerOptions &options);

    FakeModel model;
    FakeAccounts accounts;
    TransferLinks links;
    RequestLog log;

    // Why the caller may not use the library: 404 unknown, 468 locked, 403 read-only.
    std::optional<ApiAnswer> refusal(const RecordedRequest &request, const QString &libraryId,
                                     bool write,
                                     const QString &denied = "You do not have permission to perform this action.");
    // A password field wrapped by the client; a bad wrapper is a client fault,
    // reported like a bad signature and answered 400 through *refusal.
    std::optional<QString> unwrapField(const RecordedRequest &request, const QString &field,
                                       ApiAnswer *refusal);

private:
    mutable std::mutex m_mutex;
    FakeServerOptions m_options;
};
