/*
 * Runs sqliteExec, sqliteExecEach, sqliteForEachRow and sqlitePrepare against an on-disk database
 * that init rebuilds before each test: table t holding a, b and c and an empty table v. The tests
 * check the return values, which are a row count or 0 on success and -1 on failure. They check
 * that each failure writes one warning line in a fixed format, with quoted literals masked. They
 * check that no failure or stop leaves the connection inside a transaction, using
 * sqlite3_get_autocommit. Locking and corruption cases open a second connection to the same file
 * or overwrite the file between connections.
 */
#include "common/testmain.h"
#include "common/warning-log.h"
#include "utils/sqlite-utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

// Collects first-column text; stopAfter is the row count at which collecting stops, and the
// default -1 never matches a size, which is at least 1 after an append, so every row is taken.
struct Rows
{
    QStringList values;
    int stopAfter = -1;
};

// Appends column 0 as UTF-8 and returns false to ask sqliteForEachRow to stop; with stopAfter = 1
// it returns false right after the first append, so only "a" is seen.
bool collectRow(sqlite3_stmt *statement, void *data)
{
    auto *rows = static_cast<Rows *>(data);
    rows->values.append(QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    return rows->values.size() != rows->stopAfter;
}

// sqlite3_open can hand back a handle even when it fails, so that handle is closed before null is
// returned to mean failure.
sqlite3 *openDb(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// With no callback every row is still stepped, and the returned count is the answer the callers
// compare to row counts in t.
int countRows(sqlite3 *db, const char *sql)
{
    return sqliteForEachRow(db, sql, nullptr, nullptr);
}

} // namespace

class TestSqliteUtils : public QObject
{
    Q_OBJECT

private:
    // The directory lives as long as the test object, so every test function reuses the same t.db
    // path.
    QTemporaryDir dir_;
    sqlite3 *db_ = nullptr;

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // The previous test's file is removed so each test starts from the same three rows in t
        // and an empty v.
        QFile::remove(dir_.filePath("t.db"));
        db_ = openDb(dir_.filePath("t.db"));
        QVERIFY(db_);
        // All five statements go through one sqliteExec call; 0 means every one ran.
        QCOMPARE(sqliteExec(db_, "CREATE TABLE t(name TEXT PRIMARY KEY, n INTEGER);"
                                 "INSERT INTO t VALUES('a', 1);"
                                 "INSERT INTO t VALUES('b', 2);"
                                 "INSERT INTO t VALUES('c', 3);"
                                 "CREATE TABLE v(value, n INTEGER);"),
                 0);
    }

    // Closing here also ends the connection failedStepIsAFailure reopens; nulling keeps the closed
    // handle from being reused.
    void cleanup()
    {
        sqlite3_close(db_);
        db_ = nullptr;
    }

    void rowsReachTheCallback_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("seen");
        // The result column is the count sqliteForEachRow returns; "stop at first" expects 1, so
        // the row whose callback asked to stop is counted, and stopping on the third row looks the
        // same as reading all three.
        QTest::newRow("no rows") << QByteArray("SELECT name FROM t WHERE n > 9") << -1 << 0
                                 << QStringList();
        QTest::newRow("every row") << QByteArray("SELECT name FROM t ORDER BY n") << -1 << 3
                                   << QStringList{"a", "b", "c"};
        QTest::newRow("stop at first") << QByteArray("SELECT name FROM t ORDER BY n") << 1 << 1
                                       << QStringList{"a"};
        QTest::newRow("stop at last") << QByteArray("SELECT name FROM t ORDER BY n") << 3 << 3
                                      << QStringList{"a", "b", "c"};
    }

    void rowsReachTheCallback()
    {
        QFETCH(QByteArray, sql);
        QFETCH(int, stopAfter);
        Rows rows;
        rows.stopAfter = stopAfter;
        WarningLog log;
        QTEST(sqliteForEachRow(db_, sql.constData(), collectRow, &rows), "result");
        QTEST(rows.values, "seen");
        QVERIFY(log.lines.isEmpty());
        // Even a read stopped early must leave no transaction open.
        QVERIFY(sqlite3_get_autocommit(db_));
    }

    void syntaxErrorLogsSqlitesOwnMessage()
    {
        WarningLog log;
        Rows rows;
        QCOMPARE(sqliteForEachRow(db_, "SELEC name FROM t", collectRow, &rows), -1);
        QVERIFY(rows.values.isEmpty());
        QCOMPARE(log.lines.size(), 1);
        // Prepare failures log a prefix, SQLite's code and its message in quotes, then the failing
        // statement on its own tab-indented line.
        QVERIFY2(log.lines[0].contains("Couldn't prepare query, error:1->'near \"SELEC\": syntax error'"
                                       "\n\tSELEC name FROM t\n"),
                 qPrintable(log.lines[0]));
        QVERIFY(sqlite3_get_autocommit(db_));
    }

    void failedExecLeavesTheHandleUsable()
    {
        {
            WarningLog log;
            // The first INSERT is valid; only the second names a table that does not exist.
            QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES('d', 4); INSERT INTO missing VALUES(1)"), -1);
            QCOMPARE(log.lines.size(), 1);
            // Exec failures use another format: code, dash and message, then the statement after
            // ":\t".
            QVERIFY2(log.lines[0].contains("SQL error: 1 - no such table: missing\n:\t"),
                     qPrintable(log.lines[0]));
        }
        QVERIFY(sqlite3_get_autocommit(db_));
        // The failed text left none of its statements behind.
        QCOMPARE(countRows(db_, "SELECT name FROM t WHERE name = 'd'"), 0);
        QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES('e', 5)"), 0);
        // The handle still accepts writes: 'e' brings t to four rows while 'd' stayed out.
        QCOMPARE(countRows(db_, "SELECT name FROM t"), 4);
    }

    // One statement for many rows: every row, or none when one fails.
    void execEachRunsEveryRowOrNone_data()
    {
        // Each inner list is the set of values bound to the DELETE's one parameter for one run.
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("no rows") << QList<QVariantList>{} << 0 << QStringList{"a", "b", "c"};
        QTest::newRow("one row") << QList<QVariantList>{{"b"}} << 0 << QStringList{"a", "c"};
        // A name that matches nothing deletes nothing yet is no error, so the result stays 0.
        QTest::newRow("every row") << QList<QVariantList>{{"a"}, {"c"}, {"missing"}} << 0 << QStringList{"b"};
        QTest::newRow("a row with too many values")
            << QList<QVariantList>{{"a"}, {"b", 2}} << -1 << QStringList{"a", "b", "c"};
        // An empty row gives zero values for one parameter, so failing on the very first row also
        // deletes nothing.
        QTest::newRow("a first row with none") << QList<QVariantList>{{}, {"a"}} << -1 << QStringList{"a", "b", "c"};
    }
    void execEachRunsEveryRowOrNone()
    {
        QFETCH(QList<QVariantList>, rows);
        QFETCH(int, result);
        QFETCH(QStringList, left);
        WarningLog log;
        const std::vector<QVariantList> values(rows.begin(), rows.end());
        QCOMPARE(sqliteExecEach(db_, "DELETE FROM t WHERE name = ?", values), result);
        // A failure writes exactly one warning line and success writes none.
        QCOMPARE(log.lines.size(), result == 0 ? 0 : 1);
        QVERIFY(sqlite3_get_autocommit(db_));
        Rows names;
        // The expected list's size is the row count sqliteForEachRow returns for the read-back.
        QCOMPARE(sqliteForEachRow(db_, "SELECT name FROM t ORDER BY name", collectRow, &names), left.size());
        QCOMPARE(names.values, left);
    }

    void loggedStatementsHideTheirLiterals_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("logged");
        // Each single-quoted literal in the logged statement becomes '***'; numbers and other
        // tokens stay as written.
        QTest::newRow("one value") << QByteArray("INSERT INTO missing VALUES('secret-token')")
                                   << "INSERT INTO missing VALUES('***')";
        // The doubled quote belongs to the first literal, so all of it is masked rather than split
        // at the inner quote.
        QTest::newRow("doubled quotes") << QByteArray("INSERT INTO missing VALUES('it''s secret', 7, 'x')")
                                        << "INSERT INTO missing VALUES('***', 7, '***')";
        QTest::newRow("empty literal") << QByteArray("INSERT INTO missing VALUES('')")
                                       << "INSERT INTO missing VALUES('***')";
        QTest::newRow("no literal") << QByteArray("DELETE FROM missing WHERE n = 1")
                                    << "DELETE FROM missing WHERE n = 1";
        // An unterminated literal is masked up to the end of the text.
        QTest::newRow("unterminated") << QByteArray("INSERT INTO t VALUES('secret")
                                      << "INSERT INTO t VALUES('***";
        // SQLite quotes the offending token in its own message: masked too.
        QTest::newRow("literal in the error") << QByteArray("SELECT 'x' 'y' 'secret'")
                                              << "SELECT '***' '***' '***'";
    }

    void loggedStatementsHideTheirLiterals()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QString, logged);
        WarningLog log;
        QCOMPARE(sqliteExec(db_, sql.constData()), -1);
        QCOMPARE(log.lines.size(), 1);
        // The statement is the last part of the line, after ":\t" and before the closing newline.
        QVERIFY2(log.lines[0].endsWith(":\t" + logged + "\n"), qPrintable(log.lines[0]));
        // Covers the whole line, SQLite's message included, not only the statement part.
        QVERIFY(!log.lines[0].contains("secret"));
    }

    void boundValuesStayValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and a second statement")
            << QVariant("x'); DROP TABLE t; --") << "text" << "x'); DROP TABLE t; --";
        QTest::newRow("empty text") << QVariant(QString("")) << "text" << "";
        // A null QString binds as empty text, not NULL, so typeof reports "text".
        QTest::newRow("null text is empty text") << QVariant(QString()) << "text" << "";
        QTest::newRow("unicode") << QVariant(QStringLiteral("Zoë ✓")) << "text" << QStringLiteral("Zoë ✓");
        // 1 << 40 = 1099511627776 needs more than 32 bits, so the full 64-bit value must survive.
        QTest::newRow("int64") << QVariant(qint64(1) << 40) << "integer" << "1099511627776";
        QTest::newRow("bool") << QVariant(true) << "integer" << "1";
        QTest::newRow("double") << QVariant(2.5) << "real" << "2.5";
        // The blob holds a, NUL, b; read back as text through sqlite3_column_text and
        // QString::fromUtf8 it ends at the NUL, so only "a" shows.
        QTest::newRow("blob") << QVariant(QByteArray("a\0b", 3)) << "blob" << "a";
        // An invalid QVariant binds as NULL, which coalesce below turns into "".
        QTest::newRow("invalid is null") << QVariant() << "null" << "";
    }

    void boundValuesStayValues()
    {
        QFETCH(QVariant, value);
        QCOMPARE(sqliteExec(db_, "INSERT INTO v VALUES(?, 7)", {value}), 0);
        Rows types;
        // Values fill parameters by position, so {7} serves the ? here and the named :n below
        // alike.
        QCOMPARE(sqliteForEachRow(db_, "SELECT typeof(value) FROM v WHERE n = ?", {7}, collectRow, &types), 1);
        QTEST(types.values.value(0), "type");
        Rows texts;
        QCOMPARE(sqliteForEachRow(db_, "SELECT coalesce(value, '') FROM v WHERE n = :n", {7},
                                  collectRow, &texts),
                 1);
        QTEST(texts.values.value(0), "text");
        QCOMPARE(countRows(db_, "SELECT name FROM t"), 3); // nothing in a value ran as SQL
    }

    void boundFormsRefuseWhatTheyCannotBind_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("reason");
        // The count of values must equal the count of parameters; too few or too many is refused
        // before anything runs.
        QTest::newRow("too few values") << QByteArray("DELETE FROM t WHERE name = ? AND n = ?")
                                        << QVariantList{"a"} << "1 values for 2 parameters";
        QTest::newRow("too many values") << QByteArray("DELETE FROM t WHERE name = ?")
                                         << QVariantList{"a", 1} << "2 values for 1 parameters";
        // Bound forms take a single statement; a trailing second statement is refused, not run
        // unbound.
        QTest::newRow("two statements") << QByteArray("DELETE FROM t WHERE name = ?; DELETE FROM t")
                                        << QVariantList{"a"} << "single statement only";
        QTest::newRow("syntax error") << QByteArray("DELETE t WHERE name = ?") << QVariantList{"a"}
                                      << "syntax error";
    }

    void boundFormsRefuseWhatTheyCannotBind()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QVariantList, params);
        QFETCH(QString, reason);
        WarningLog log;
        QCOMPARE(sqliteExec(db_, sql.constData(), params), -1);
        // sqliteForEachRow with values refuses the same texts, writing the second of the two log
        // lines.
        QCOMPARE(sqliteForEachRow(db_, sql.constData(), params, nullptr, nullptr), -1);
        QCOMPARE(log.lines.size(), 2);
        QVERIFY2(log.lines[0].contains("Couldn't prepare query") && log.lines[0].contains(reason),
                 qPrintable(log.lines[0]));
        QCOMPARE(countRows(db_, "SELECT name FROM t"), 3);
        QVERIFY(sqlite3_get_autocommit(db_));
    }

    void boundExecFailureRollsBack()
    {
        WarningLog log;
        // 'a' already exists and name is the primary key, so this insert breaks the UNIQUE
        // constraint.
        QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES(?, ?)", {"a", 9}), -1);
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].contains("UNIQUE constraint failed"), qPrintable(log.lines[0]));
        QVERIFY(sqlite3_get_autocommit(db_));
        QCOMPARE(countRows(db_, "SELECT name FROM t WHERE n = 9"), 0);
    }

    // A step that ends in busy, I/O error or corruption is a failed query.
    void failedStepIsAFailure_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("locked by a writer") << false;
        QTest::newRow("corrupted file") << true;
    }

    void failedStepIsAFailure()
    {
        QFETCH(bool, corrupt);
        // 200 names of over 300 bytes grow the file past eight 4096-byte pages, which the size
        // check confirms before overwriting.
        const QByteArray filler(300, 'x');
        for (int i = 0; i < 200; ++i)
            QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES(?, ?)", {filler + QByteArray::number(i), i}), 0);
        sqlite3 *other = nullptr;
        if (corrupt) {
            sqlite3_close(db_);
            QFile file(dir_.filePath("t.db"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 8 * 4096);
            file.seek(2 * 4096); // leaves the schema and the table's root page alone
            // Every byte from offset 8192 to the end gets one fill value.
            file.write(QByteArray(int(file.size()) - 2 * 4096, '\xA5'));
            file.close();
            // The reopened connection reads the damaged file, since db_ was closed before the
            // write.
            db_ = openDb(dir_.filePath("t.db"));
            QVERIFY(db_);
        } else {
            other = openDb(dir_.filePath("t.db"));
            QVERIFY(other);
            // BEGIN EXCLUSIVE makes the other connection take the write lock at once, so db_
            // cannot read t.
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        WarningLog log;
        Rows rows;
        // Both cases fail as -1 while stepping, not preparing: the prefix is "Couldn't execute
        // query", with SQLite code 11 for corruption and 5 for busy.
        QCOMPARE(sqliteForEachRow(db_, "SELECT name FROM t", collectRow, &rows), -1);
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].contains(corrupt ? "Couldn't execute query, error: 11->"
                                               : "Couldn't execute query, error: 5->'database is locked'"),
                 qPrintable(log.lines[0]));
        // other is still null in the corrupt case, and sqlite3_close(nullptr) does nothing.
        sqlite3_close(other);
    }

    // A reader on another connection keeps the commit from finishing.
    void commitThatCannotFinishFails_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("statement text") << false;
        QTest::newRow("bound") << true;
    }

    void commitThatCannotFinishFails()
    {
        QFETCH(bool, bound);
        sqlite3 *reader = openDb(dir_.filePath("t.db"));
        QVERIFY(reader);
        sqlite3_stmt *reading = nullptr;
        QCOMPARE(sqlite3_prepare_v2(reader, "SELECT name FROM t", -1, &reading, nullptr), SQLITE_OK);
        // The reader stops after its first row, so its statement stays active and holds a shared
        // lock on the file.
        QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
        {
            WarningLog log;
            // The insert can run, but its commit needs the file to itself, which the open read
            // blocks, so both forms fail with code 5.
            const int result = bound ? sqliteExec(db_, "INSERT INTO t VALUES(?, 4)", {"d"})
                                     : sqliteExec(db_, "INSERT INTO t VALUES('d', 4)");
            QCOMPARE(result, -1);
            QCOMPARE(log.lines.size(), 1);
            QVERIFY2(log.lines[0].contains("SQL error: 5 - database is locked"), qPrintable(log.lines[0]));
        }
        // The failed commit must not leave db_ inside a transaction.
        QVERIFY(sqlite3_get_autocommit(db_));
        sqlite3_finalize(reading);
        sqlite3_close(reader);
        // With the reader gone, 'd' is absent and the same insert succeeds, so nothing was
        // half-committed.
        QCOMPARE(countRows(db_, "SELECT name FROM t WHERE name = 'd'"), 0);
        QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES('d', 4)"), 0);
    }

    void callerTransactionIsLeftToTheCaller()
    {
        // Inside the caller's BEGIN neither form commits or ends the transaction: autocommit stays
        // off and ROLLBACK undoes both inserts.
        QCOMPARE(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES('d', 4)"), 0);
        QCOMPARE(sqliteExec(db_, "INSERT INTO t VALUES(?, 5)", {"e"}), 0);
        QVERIFY(!sqlite3_get_autocommit(db_));
        QCOMPARE(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(countRows(db_, "SELECT name FROM t"), 3);
    }

    void missingHandleFails()
    {
        WarningLog log;
        // Null handle or null SQL each fail, with -1 or a null statement, and each logs one line,
        // four in all.
        QCOMPARE(sqliteExec(nullptr, "SELECT 1"), -1);
        QCOMPARE(sqliteExec(db_, nullptr, {}), -1);
        QCOMPARE(sqliteForEachRow(nullptr, "SELECT 1", nullptr, nullptr), -1);
        QVERIFY(!sqlitePrepare(db_, nullptr));
        QCOMPARE(log.lines.size(), 4);
    }
};

TOVRIN_TEST_MAIN(TestSqliteUtils)
#include "tst_sqliteutils.moc"
