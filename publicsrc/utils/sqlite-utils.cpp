/*
 * Runs statements for callers that own the SQLite handle. Each public helper checks its handle and
 * text, opens an OwnTransaction, prepares through prepareFirst (or prepareBound when values are
 * bound), steps the statement, then commits or rolls back. When the caller already holds a
 * transaction, every OwnTransaction is a no-op, so commit and rollback stay with the caller.
 * Failures pass both the message and the statement through maskLiterals before they are logged.
 */
#include "utils/sqlite-utils.h"

#include <QByteArray>
#include <QtGlobal>
#include <sqlite3.h>

namespace {

const char kNoError[] = "no error given";

// Every quoted literal becomes '***', so stored values (the session token
// among them) never reach the log. An unterminated literal is masked to the end.
QByteArray maskLiterals(const char *text)
{
    // Outside a literal each character is copied; inside one nothing is. So name='a''b' and x=1
    // becomes name='***' and x=1, with the doubled quote skipped as part of the literal.
    QByteArray masked;
    bool inLiteral = false;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p != '\'') {
            if (!inLiteral)
                masked += *p;
        } else if (!inLiteral) {
            masked += "'***";
            inLiteral = true;
        } else if (p[1] == '\'') {
            ++p; // a doubled quote stays inside the literal
        } else {
            masked += '\'';
            inLiteral = false;
        }
    }
    return masked;
}

QByteArray errorText(sqlite3 *db)
{
    // A null handle and an empty message both give kNoError.
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    return message && *message ? QByteArray(message) : QByteArray(kNoError);
}

void logPrepareFailure(int code, const QByteArray &error, const char *sql)
{
    qWarning("%s(%d): Couldn't prepare query, error:%d->'%s'\n\t%s\n", __FILE_NAME__, __LINE__, code,
             maskLiterals(error.constData()).constData(), maskLiterals(sql).constData());
}

void logExecFailure(int code, const QByteArray &error, const char *sql)
{
    qWarning("%s(%d): SQL error: %d - %s\n:\t%s\n", __FILE_NAME__, __LINE__, code,
             maskLiterals(error.constData()).constData(), maskLiterals(sql).constData());
}

void logStepFailure(int code, const QByteArray &error)
{
    qWarning("%s(%d): Couldn't execute query, error: %d->'%s'\n", __FILE_NAME__, __LINE__, code,
             maskLiterals(error.constData()).constData());
}

// The "begin;" ... "commit;" around one helper call. When the caller already
// holds a transaction, begin fails and that transaction is left to the caller.
class OwnTransaction
{
public:
    // began_ is true only when this object's own begin succeeded, and only then do commit and
    // rollback act. There is no destructor, so each path that builds one must end in commit or
    // rollback, or a transaction it began stays open.
    explicit OwnTransaction(sqlite3 *db)
        : db_(db), began_(sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    OwnTransaction(const OwnTransaction &) = delete;
    OwnTransaction &operator=(const OwnTransaction &) = delete;

    // A commit that fails (another connection still reads the file) rolls
    // back, so no transaction stays open behind a reported failure.
    int commit(QByteArray *error)
    {
        if (!began_)
            return SQLITE_OK;
        began_ = false;
        const int code = sqlite3_exec(db_, "commit;", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            if (error)
                *error = errorText(db_);
            sqlite3_exec(db_, "rollback;", nullptr, nullptr, nullptr);
        }
        return code;
    }

    void rollback()
    {
        if (began_)
            sqlite3_exec(db_, "rollback;", nullptr, nullptr, nullptr);
        began_ = false;
    }

private:
    sqlite3 *db_;
    bool began_;
};

// For example "select 1; \n" leaves "; \n" and passes, while "select 1; select 2" or a trailing
// SQL comment does not.
bool onlyBlanksLeft(const char *tail)
{
    for (const char *p = tail ? tail : ""; *p; ++p) {
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    }
    return true;
}

// Prepares the first statement of sql; *tail receives the rest of the text.
sqlite3_stmt *prepareFirst(sqlite3 *db, const char *sql, const char **tail)
{
    if (!db || !sql) {
        logPrepareFailure(SQLITE_MISUSE, kNoError, sql);
        return nullptr;
    }
    // When a transaction is already open, as in the bound helpers, this begin fails and the commit
    // below is a no-op; the commit's own result is ignored.
    OwnTransaction transaction(db);
    sqlite3_stmt *statement = nullptr;
    const int code = sqlite3_prepare_v2(db, sql, -1, &statement, tail);
    // Taken now: the commit below would replace the message.
    const QByteArray error = code == SQLITE_OK ? QByteArray(kNoError) : errorText(db);
    transaction.commit(nullptr);
    // Text holding no statement, empty or only blanks, prepares without error to a null statement,
    // which is logged here with kNoError.
    if (code == SQLITE_OK && statement)
        return statement;
    logPrepareFailure(code, error, sql);
    return nullptr;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because bytes and text are
// destroyed when this function returns. Parameter indexes start at 1.
int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid())
        return sqlite3_bind_null(statement, index);
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), quint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), quint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// One statement with params bound to it, or null (logged) when sql holds
// more than one statement or the values do not fit its parameters.
sqlite3_stmt *prepareBound(sqlite3 *db, const char *sql, const QVariantList &params)
{
    const char *tail = nullptr;
    sqlite3_stmt *statement = prepareFirst(db, sql, &tail);
    if (!statement)
        return nullptr;
    int code = SQLITE_OK;
    QByteArray error;
    if (!onlyBlanksLeft(tail)) {
        code = SQLITE_MISUSE;
        error = "parameters are bound to a single statement only";
    } else if (sqlite3_bind_parameter_count(statement) != params.size()) {
        code = SQLITE_RANGE;
        error = QByteArray::number(params.size()) + " values for "
                + QByteArray::number(sqlite3_bind_parameter_count(statement)) + " parameters";
    }
    for (int i = 0; code == SQLITE_OK && i < params.size(); ++i) {
        code = bindValue(statement, i + 1, params.at(i));
        if (code != SQLITE_OK)
            error = errorText(db);
    }
    if (code == SQLITE_OK)
        return statement;
    logPrepareFailure(code, error, sql);
    sqlite3_finalize(statement);
    return nullptr;
}

// Steps to the end or until callback says stop; finalizes the statement.
// Any step result other than a row or the end (busy, I/O error, corruption)
// fails the walk with -1.
int walkRows(sqlite3 *db, sqlite3_stmt *statement, SqliteRowCallback callback, void *data)
{
    int count = 0;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        // The row whose callback returned false is counted too; the stop becomes SQLITE_DONE, so
        // it is not logged as a failure.
        ++count;
        if (callback && !callback(statement, data)) {
            code = SQLITE_DONE;
            break;
        }
    }
    if (code != SQLITE_DONE) {
        logStepFailure(code, errorText(db));
        count = -1;
    }
    // Finalized on every path, so the caller never finalizes a statement it passed here.
    sqlite3_finalize(statement);
    return count;
}

} // namespace

sqlite3_stmt *sqlitePrepare(sqlite3 *db, const char *sql)
{
    // Only the first statement of sql is prepared; any further text is ignored.
    return prepareFirst(db, sql, nullptr);
}

int sqliteExec(sqlite3 *db, const char *sql)
{
    if (!db || !sql) {
        logExecFailure(SQLITE_MISUSE, kNoError, sql);
        return -1;
    }
    OwnTransaction transaction(db);
    char *message = nullptr;
    int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    QByteArray error = message ? QByteArray(message) : QByteArray(kNoError);
    sqlite3_free(message);
    // Without its own transaction, commit returns SQLITE_OK and rollback does nothing, so
    // statements that ran before a failure stay in the caller's transaction.
    if (code == SQLITE_OK)
        code = transaction.commit(&error);
    else
        transaction.rollback(); // a failed text leaves none of its statements behind
    if (code == SQLITE_OK)
        return 0;
    logExecFailure(code, error, sql);
    return -1;
}

int sqliteForEachRow(sqlite3 *db, const char *sql, SqliteRowCallback callback, void *data)
{
    // As with sqlitePrepare, only the first statement of sql runs.
    sqlite3_stmt *statement = sqlitePrepare(db, sql);
    return statement ? walkRows(db, statement, callback, data) : -1;
}

int sqliteExec(sqlite3 *db, const char *sql, const QVariantList &params)
{
    if (!db || !sql) {
        logExecFailure(SQLITE_MISUSE, kNoError, sql);
        return -1;
    }
    // Opened before prepareBound, so the begin inside prepareFirst fails, and prepare, step and
    // commit share this one transaction.
    OwnTransaction transaction(db);
    sqlite3_stmt *statement = prepareBound(db, sql, params);
    // Both callees have already logged and released the statement, so only the rollback is left.
    if (!statement || walkRows(db, statement, nullptr, nullptr) < 0) {
        transaction.rollback();
        return -1;
    }
    QByteArray error;
    const int code = transaction.commit(&error);
    if (code == SQLITE_OK)
        return 0;
    logExecFailure(code, error, sql);
    return -1;
}

int sqliteForEachRow(sqlite3 *db, const char *sql, const QVariantList &params,
                     SqliteRowCallback callback, void *data)
{
    // Only the prepare is wrapped in a transaction here; the rows are read in whatever transaction
    // state the caller holds.
    sqlite3_stmt *statement = prepareBound(db, sql, params);
    return statement ? walkRows(db, statement, callback, data) : -1;
}

int sqliteExecEach(sqlite3 *db, const char *sql, const std::vector<QVariantList> &rows)
{
    // Checked before the handle, so an empty batch returns 0 even with a null handle or text.
    if (rows.empty())
        return 0;
    if (!db || !sql) {
        logExecFailure(SQLITE_MISUSE, kNoError, sql);
        return -1;
    }
    OwnTransaction transaction(db);
    sqlite3_stmt *statement = prepareBound(db, sql, rows.front());
    if (!statement) {
        transaction.rollback();
        return -1;
    }
    int code = SQLITE_OK;
    QByteArray error;
    for (size_t i = 0; code == SQLITE_OK && i < rows.size(); ++i) {
        const QVariantList &values = rows[i];
        if (i > 0) {
            // sqlite3_reset keeps the old bindings, but each parameter is rebound because the
            // count check requires one value per parameter.
            sqlite3_reset(statement);
            if (sqlite3_bind_parameter_count(statement) != values.size()) {
                code = SQLITE_RANGE;
                error = "a row's values do not fit the statement's parameters";
            }
            for (int p = 0; code == SQLITE_OK && p < values.size(); ++p)
                code = bindValue(statement, p + 1, values.at(p));
        }
        // Rows the statement returns are stepped past and ignored.
        while (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW)
            code = SQLITE_OK;
        if (code == SQLITE_DONE)
            code = SQLITE_OK;
        // A message set by the count check is kept.
        if (code != SQLITE_OK && error.isEmpty())
            error = errorText(db);
    }
    // Finalized before the rollback. With three rows and a failure on the second, the first row's
    // change is undone too when this call began the transaction.
    sqlite3_finalize(statement);
    if (code != SQLITE_OK) {
        transaction.rollback();
        logExecFailure(code, error, sql);
        return -1;
    }
    code = transaction.commit(&error);
    if (code == SQLITE_OK)
        return 0;
    logExecFailure(code, error, sql);
    return -1;
}
