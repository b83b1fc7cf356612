#pragma once
// A second connection to a database file, the way another process would see it.

#include <QString>
#include <QStringList>
#include <sqlite3.h>

namespace testenv {

class SqliteFile
{
public:
    explicit SqliteFile(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~SqliteFile() { sqlite3_close(db); }
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    bool exec(const QString &sql)
    {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The first column of every row, as text.
    QStringList column(const QString &sql)
    {
        QStringList values;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return values;
    }

private:
    sqlite3 *db = nullptr;
};

} // namespace testenv
