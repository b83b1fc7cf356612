/*
 * Unit tests for the free helper functions: reading scalar members of jansson objects into Qt
 * values, random token and UUID strings, MD5 hex digests, URL joining, percent encoding, SQL quote
 * escaping, choosing a free local file or folder name, the downloads folder and server-address
 * normalization. Most tests are data driven: each *_data slot fills rows, and QTest feeds them one
 * at a time to the slot of the same name through QFETCH. Parsed JSON is held in owning pointers,
 * and the path tests build real entries in a fresh temporary directory for each row.
 */
#include "common/testmain.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Releases the reference returned by json_loads, so the parsed tree is freed even when a check
// ends the test early.
struct JsonDeleter {
    void operator()(json_t *json) const { json_decref(json); }
};
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

// Returns a null pointer when jansson cannot parse the text, and callers check it with QVERIFY
// before use. The error details are discarded.
JsonPtr parse(const char *text)
{
    json_error_t error;
    return JsonPtr(json_loads(text, 0, &error));
}

// Creates the entries below root; a name ending in "/" is a folder.
void createEntries(const QString &root, const QStringList &names)
{
    for (const QString &name : names) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(root).mkpath(name));
        } else {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
}

// The 62 characters a token may contain: both letter cases and the ten digits. The set is used
// both to check membership and as the target count of distinct characters.
const QString kAlphabet =
    QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void jsonObjectToMapKeepsOnlyScalarMembers()
    {
        // Holds one member of each JSON type. The integer is 2^53 + 1, which a double cannot hold
        // exactly, so the exact comparison below fails if the value passes through floating point.
        JsonPtr json = parse(R"({"s":"t\u00e9xt","i":9007199254740993,"r":1.5,"b":true,
                                 "n":null,"a":[1],"o":{"x":1},"f":false})");
        QVERIFY(json);
        const QVariantMap map = jsonObjectToMap(json.get());
        // QVariantMap keeps its keys sorted. The null, array and object members are absent,
        // leaving only strings, integers, reals and booleans.
        QCOMPARE(map.keys(), QStringList({"b", "f", "i", "r", "s"}));
        QCOMPARE(map.value("s").userType(), int(QMetaType::QString));
        QCOMPARE(map.value("s").toString(), QString::fromUtf8("t\xc3\xa9xt"));
        QCOMPARE(map.value("i").userType(), int(QMetaType::LongLong));
        QCOMPARE(map.value("i").toLongLong(), 9007199254740993LL);
        QCOMPARE(map.value("r").userType(), int(QMetaType::Double));
        QCOMPARE(map.value("r").toDouble(), 1.5);
        QCOMPARE(map.value("b").userType(), int(QMetaType::Bool));
        QCOMPARE(map.value("b").toBool(), true);
        QCOMPARE(map.value("f").toBool(), false);
    }

    void jsonObjectToMapOfNullOrNonObjectIsEmpty()
    {
        // A null pointer and a top-level array both give an empty map rather than an error.
        QVERIFY(jsonObjectToMap(nullptr).isEmpty());
        JsonPtr array = parse(R"([1, 2])");
        QVERIFY(jsonObjectToMap(array.get()).isEmpty());
    }

    void jsonGetBool_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        // Only a JSON true or false counts as a boolean. A present member of another type, even 1,
        // "true" or null, yields false rather than the default. The default is returned only when
        // the key is missing or the value is not an object.
        QTest::newRow("true") << QByteArray(R"({"k":true})") << false << true;
        QTest::newRow("false") << QByteArray(R"({"k":false})") << true << false;
        QTest::newRow("number 1") << QByteArray(R"({"k":1})") << true << false;
        QTest::newRow("string true") << QByteArray(R"({"k":"true"})") << true << false;
        QTest::newRow("null") << QByteArray(R"({"k":null})") << true << false;
        QTest::newRow("missing, default true") << QByteArray(R"({})") << true << true;
        QTest::newRow("missing, default false") << QByteArray(R"({})") << false << false;
        QTest::newRow("not an object") << QByteArray(R"([true])") << true << true;
    }
    void jsonGetBool()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        JsonPtr object = parse(json.constData());
        QVERIFY(object);
        QCOMPARE(::jsonGetBool(object.get(), "k", defaultValue), expected);
    }

    void jsonGetInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("expected");
        // Non-integer members give 0, not the default. Only a missing key gives the 77 passed
        // below. Large values are cut to 32 bits: 4294967301 is 2^32 + 5, so 5 remains, and 2^31
        // becomes the most negative int.
        QTest::newRow("integer") << QByteArray(R"({"k":-42})") << -42;
        QTest::newRow("real") << QByteArray(R"({"k":3.7})") << 0;
        QTest::newRow("string") << QByteArray(R"({"k":"5"})") << 0;
        QTest::newRow("above 2^32 keeps low bits") << QByteArray(R"({"k":4294967301})") << 5;
        QTest::newRow("2^31 wraps") << QByteArray(R"({"k":2147483648})") << int(0x80000000u);
        QTest::newRow("missing") << QByteArray(R"({})") << 77;
    }
    void jsonGetInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, expected);
        JsonPtr object = parse(json.constData());
        QVERIFY(object);
        QCOMPARE(::jsonGetInt(object.get(), "k", 77), expected);
    }

    void jsonGetString_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QByteArray(R"({"k":"\u65e5\u672c"})")
                                << QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac");
        QTest::newRow("number") << QByteArray(R"({"k":5})") << QString();
        QTest::newRow("missing") << QByteArray(R"({})") << QString();
    }
    void jsonGetString()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        JsonPtr object = parse(json.constData());
        QVERIFY(object);
        QCOMPARE(::jsonGetString(object.get(), "k"), expected);
        // A null object is accepted and treated like a missing key.
        QCOMPARE(::jsonGetString(nullptr, "k"), QString());
    }

    void randomStringForTokenUsesTheWholeAlphabet()
    {
        // Zero and negative lengths give an empty string instead of failing.
        QCOMPARE(randomStringForToken(0), QString());
        QCOMPARE(randomStringForToken(-3), QString());
        QCOMPARE(randomStringForToken(11).size(), 11);
        // 6200 draws miss one of 62 characters with a chance of about e^-100.
        const QString text = randomStringForToken(6200);
        QSet<QChar> seen;
        for (QChar c : text) {
            QVERIFY2(kAlphabet.contains(c), qPrintable(QString(c)));
            seen.insert(c);
        }
        // Every character was already checked against the alphabet, so a set as large as the
        // alphabet proves that each of the 62 characters appeared.
        QCOMPARE(seen.size(), kAlphabet.size());
    }

    void randomStringForTokenDiffersWithinOneMillisecond()
    {
        QString first, second;
        qint64 before, after;
        // Repeats until both tokens are drawn within a single reading of the millisecond clock, so
        // the test catches output that depends only on the current time.
        do {
            before = QDateTime::currentMSecsSinceEpoch();
            first = randomStringForToken(11);
            second = randomStringForToken(11);
            after = QDateTime::currentMSecsSinceEpoch();
        } while (before != after);
        QVERIFY(first != second);
    }

    void uuidStringIsFreshLowerCaseHex()
    {
        // Expects exactly 32 lowercase hex digits, with no hyphens or braces.
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
        const QString first = uuidString();
        const QString second = uuidString();
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(second).hasMatch(), qPrintable(second));
        QVERIFY(first != second);
    }

    void md5Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("ascii") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        // The row name states that the hash is taken over the UTF-8 encoding of the text. Every
        // digest is compared as lowercase hex.
        QTest::newRow("utf-8 bytes") << QString::fromUtf8("\xc3\xa9")
                                     << "66ddcd97cfdeabb2f6fb8a999b4bc76f";
    }
    void md5Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::md5Hex(text), expected);
    }

    void urlJoin_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no slashes") << "https://h.example" << "api2/repos/"
                                    << "https://h.example/api2/repos/";
        QTest::newRow("both slashes") << "https://h.example/" << "/api2/x"
                                      << "https://h.example/api2/x";
        QTest::newRow("several leading") << "https://h.example/sub" << "///api2/x"
                                         << "https://h.example/sub/api2/x";
        QTest::newRow("empty path") << "https://h.example:8080" << ""
                                    << "https://h.example:8080/";
        QTest::newRow("only slashes") << "https://h.example/" << "//" << "https://h.example/";
        QTest::newRow("query kept as given") << "http://h" << "api2/f/?p=/a b"
                                             << "http://h/api2/f/?p=/a%20b";
    }
    void urlJoin()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::urlJoin(QUrl(base), path).toString(QUrl::FullyEncoded), expected);
    }

    void percentEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray();
        // The RFC 3986 unreserved characters pass unchanged. Everything else, slash included,
        // becomes %XX with uppercase hex, one escape per UTF-8 byte, so a two-byte and a
        // three-byte character give five escapes.
        QTest::newRow("unreserved kept") << "AZaz09-._~" << QByteArray("AZaz09-._~");
        QTest::newRow("blank and slash") << "/a b" << QByteArray("%2Fa%20b");
        QTest::newRow("reserved") << "?&=+%#" << QByteArray("%3F%26%3D%2B%25%23");
        QTest::newRow("non-ascii upper hex") << QString::fromUtf8("\xc3\xa9\xe6\x97\xa5")
                                             << QByteArray("%C3%A9%E6%97%A5");
    }
    void percentEncode()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(::percentEncode(text), expected);
    }

    void sqlEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "plain" << "plain";
        // Only single quotes are doubled, each adjacent quote on its own. Double quotes and
        // backslashes are left as they are.
        QTest::newRow("one") << "it's" << "it''s";
        QTest::newRow("adjacent") << "''" << "''''";
        QTest::newRow("double quotes and backslash") << "\"a\\b\"" << "\"a\\b\"";
        QTest::newRow("injection") << "x'); DROP TABLE t;--" << "x''); DROP TABLE t;--";
    }
    void sqlEscape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::sqlEscape(text), expected);
    }

    void uniqueLocalPath_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("expected");
        // The counter goes before the last dot, and its value is one more than the number of
        // existing name(n) variants with a matching suffix, compared without case. If that name is
        // taken anyway, a counter is added to it again. For example, with report.txt and
        // report(2).txt one variant exists, so report(2).txt is chosen; it is taken, so the result
        // is report(2)(1).txt. A folder with the file's name is not counted but still blocks that
        // name.
        QTest::newRow("free file") << QStringList() << "a.txt" << true << "a.txt";
        QTest::newRow("first variant") << QStringList({"report.txt"}) << "report.txt" << true
                                       << "report(1).txt";
        QTest::newRow("second variant") << QStringList({"report.txt", "report(1).txt"})
                                        << "report.txt" << true << "report(2).txt";
        QTest::newRow("gap gives nested") << QStringList({"report.txt", "report(2).txt"})
                                          << "report.txt" << true << "report(2)(1).txt";
        QTest::newRow("suffix compared without case")
            << QStringList({"report.txt", "report(1).TXT"}) << "report.txt" << true
            << "report(2).txt";
        QTest::newRow("no suffix, no trailing dot") << QStringList({"notes"}) << "notes" << true
                                                    << "notes(1)";
        QTest::newRow("folder is not counted but avoided")
            << QStringList({"report.txt", "report(1).txt/"}) << "report.txt" << true
            << "report(1)(1).txt";
        // Dots, brackets and parentheses in the name are matched as plain text. For
        // x[1](2).tar.gz, only the part after the last dot counts as the suffix.
        QTest::newRow("dot compared literally") << QStringList({"a.b.txt", "aXb.txt"})
                                                << "a.b.txt" << true << "a.b(1).txt";
        QTest::newRow("brackets compared literally")
            << QStringList({"x[1](2).tar.gz", "x[1](2).tar(1).gz"}) << "x[1](2).tar.gz" << true
            << "x[1](2).tar(2).gz";
        // For folders the whole name is the base, and only existing folders count as variants, so
        // photos.zip does not raise the counter.
        QTest::newRow("free folder") << QStringList() << "photos" << false << "photos";
        QTest::newRow("folder variant") << QStringList({"photos/"}) << "photos" << false
                                        << "photos(1)";
        QTest::newRow("folder second variant") << QStringList({"photos/", "photos(1)/"})
                                               << "photos" << false << "photos(2)";
        QTest::newRow("files not counted for folders")
            << QStringList({"photos/", "photos.zip", "photos(1)/"}) << "photos" << false
            << "photos(2)";
    }
    void uniqueLocalPath()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        QFETCH(bool, isFile);
        QFETCH(QString, expected);
        // Each row gets its own empty directory, so entries from one row never affect another.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        createEntries(dir.path(), existing);
        QCOMPARE(::uniqueLocalPath(dir.filePath(path), isFile), dir.filePath(expected));
    }

    void downloadsFolderIsUnderHome()
    {
        QCOMPARE(downloadsFolderPath(), QDir::homePath() + QStringLiteral("/Downloads"));
    }

    void normalizeServerAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // The address is treated as colon-separated parts. A single trailing slash is dropped when
        // there are at most two parts but kept with three, as in scheme, host and port. Parts
        // after the third are discarded, and empty parts between colons survive.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("scheme host slash") << "https://h.example/" << "https://h.example";
        QTest::newRow("only one slash removed") << "https://h.example//"
                                                << "https://h.example/";
        QTest::newRow("host port slash") << "h.example:8080/" << "h.example:8080";
        QTest::newRow("scheme host port keeps slash") << "https://h.example:8080/"
                                                      << "https://h.example:8080/";
        QTest::newRow("fourth part dropped") << "https://h:1:2:3" << "https://h:1";
        QTest::newRow("empty parts kept") << "a::b" << "a::b";
        QTest::newRow("plain host") << "h.example" << "h.example";
    }
    void normalizeServerAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(::normalizeServerAddress(address), expected);
    }
};

// The moc file included next supplies the meta-object code for the Q_OBJECT class declared in this
// source file.
TOVRIN_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
