#include "serverstate.h"

#include "tokenunwrapper.h"


ServerState::ServerState(const FakeServerOptions &options) : m_options(options) {}

FakeServerOptions ServerState::options() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

void ServerState::setOptions(const FakeServerOptions &options)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = options;
}

std::optional<ApiAnswer> ServerState::refusal(const RecordedRequest &request,
                                              const QString &libraryId, bool write,
                                              const QString &denied)
{
    const auto library = model.library(libraryId);
    if (!library)
        return ApiAnswer::error(404, "Library not found.");
    if (library->encrypted && !accounts.isUnlocked(request.token, libraryId)) {
        return ApiAnswer::json(QJsonObject{{"repo_id", libraryId},
                                           {"error_msg", "Library password is needed."}},
                               468);
    }
    if (write && !library->permission.contains('w'))
        return ApiAnswer::error(403, denied);
    return std::nullopt;
}

std::optional<QString> ServerState::unwrapField(const RecordedRequest &request,
                                                const QString &field, ApiAnswer *refusal)
{
    QString why;
    const auto text = TokenUnwrapper(options().aesKey).unwrap(request.formValue(field).toLatin1(), &why);
    if (!text) {
        log.addSignatureError(
            QStringLiteral("%1 %2: field %3: %4").arg(request.method, request.path, field, why));
        *refusal = ApiAnswer::error(400, "Invalid " + field + ".");
    }
    return text;
}
