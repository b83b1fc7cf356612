/*
 * Keeps the options under a mutex and applies the access rules that the endpoints share. refusal
 * checks a library in a fixed order: unknown, then locked for this token, then read-only when
 * writing. unwrapField opens a client-wrapped field, logs a signature error on failure and hands
 * back a ready 400 answer.
 */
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
    struct Access
    {
        bool found = false;
        bool encrypted = false;
        bool writable = false;
    };
    // Only what the rules need: a copy of the library would be copied whole
    // by the next change while it lives.
    const Access access = model.withLibrary(libraryId, [](FakeLibrary *library) {
        // Only three flags leave the model's lock; "w" anywhere in the permission string counts as
        // writable.
        return library ? Access{true, library->encrypted, library->permission.contains('w')} : Access{};
    });
    if (!access.found)
        return ApiAnswer::error(404, "Library not found.");
    // An encrypted library stays locked for each token that has not unlocked it through
    // setPassword. 468 carries a JSON body with the library id instead of the usual error form.
    if (access.encrypted && !accounts.isUnlocked(request.token, libraryId)) {
        return ApiAnswer::json(QJsonObject{{"repo_id", libraryId},
                                           {"error_msg", "Library password is needed."}},
                               468);
    }
    if (write && !access.writable)
        return ApiAnswer::error(403, denied);
    return std::nullopt;
}

std::optional<QString> ServerState::unwrapField(const RecordedRequest &request,
                                                const QString &field, ApiAnswer *refusal)
{
    QString why;
    // The key is taken from a copy of the options, so a concurrent setOptions cannot change it
    // mid-unwrap.
    const auto text = TokenUnwrapper(options().aesKey).unwrap(request.formValue(field).toLatin1(), &why);
    // *refusal is written only on failure; on success the caller's answer is left untouched.
    if (!text) {
        log.addSignatureError(
            QStringLiteral("%1 %2: field %3: %4").arg(request.method, request.path, field, why));
        *refusal = ApiAnswer::error(400, "Invalid " + field + ".");
    }
    return text;
}
