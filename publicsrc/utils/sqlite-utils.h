#pragma once
// Statement helpers for the local SQLite databases. The stores own the
// handles; these functions only use them. Failures are logged as warnings
// (statement literals masked) and returned as -1 or a null statement.

#include <QVariantList>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Reads the row the statement stands on into data; false stops the walk.
using SqliteRowCallback = bool (*)(sqlite3_stmt *statement, void *data);

// Prepares sql inside its own begin/commit; the caller finalizes the result.
sqlite3_stmt *sqlitePrepare(sqlite3 *db, const char *sql);

// Runs a statement text that returns no rows. 0 on success, -1 on failure.
int sqliteExec(sqlite3 *db, const char *sql);

// Hands each row of a query to callback. The number of rows handed over
// (the one that stopped the walk included), or -1 on failure. A null
// callback only counts the rows.
int sqliteForEachRow(sqlite3 *db, const char *sql, SqliteRowCallback callback, void *data);

// Bound forms for statements that carry outside values: sql holds exactly one
// statement with one parameter (?, ?NNN, :name) per entry of params, in order.
// An invalid QVariant binds NULL, integers and bools bind as integers, doubles
// as reals, QByteArray as a blob and everything else as UTF-8 text.
int sqliteExec(sqlite3 *db, const char *sql, const QVariantList &params);
int sqliteForEachRow(sqlite3 *db, const char *sql, const QVariantList &params,
                     SqliteRowCallback callback, void *data);
// One statement run once per row of values, prepared once, all in one
// transaction that a failure rolls back. 0 on success, -1 on failure.
int sqliteExecEach(sqlite3 *db, const char *sql, const std::vector<QVariantList> &rows);
