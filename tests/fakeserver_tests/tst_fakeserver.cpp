// The fake server seen from a plain Qt client that signs its requests itself.

#include "common/testmain.h"
#include "common/waits.h"
#include "fakeserver.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QUrlQuery>

#include <algorithm>
#include <openssl/evp.h>

namespace {

// One fixed key, secret, token and library id, used both by the server's options and by the
// client's signing here, so the two sides agree; the key's 32 bytes match AES-256.
const QByteArray AesKey = "Dzytbf+6i3MLX2K5+65sQXrwrckuYooW";
const QString AuthSecret = "lnly2grxrgugsv4hr";
const QString Token = "0f1e2d3c4b5a69788796a5b4c3d2e1f001234567";
const QString LibraryId = "3c1d9e7a-0b2f-4c6d-8e5a-1f2b3c4d5e6f";

// AES-256 in ECB mode with OpenSSL's default block padding. The buffer gets 16 spare bytes because
// padding adds up to one block, and it is then cut to what was written: 25 plain bytes give 32.
QByteArray aesEcbEncrypt(const QByteArray &key, const QByteArray &plain)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *data = reinterpret_cast<unsigned char *>(out.data());
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
    EVP_EncryptUpdate(ctx, data, &written, reinterpret_cast<const unsigned char *>(plain.constData()),
                      plain.size());
    EVP_EncryptFinal_ex(ctx, data + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(written + last);
    return out;
}

// Eleven characters drawn from letters and digits, so two wraps of the same text differ.
QByteArray randomTail()
{
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray tail;
    for (int i = 0; i < 11; ++i)
        tail += alphabet.at(QRandomGenerator::global()->bounded(alphabet.size()));
    return tail;
}

// The wrapper as the client makes it, written here from its description.
QByteArray wrap(const QString &text, const QByteArray &tail = randomTail(),
                const QByteArray &key = AesKey)
{
    // The plain text is the local time as 14 digits, then the text, then the tail. A wrong key or
    // a tail with punctuation is refused, as the "key" and "tail" rows of badSignatureIsReported
    // check.
    const QByteArray time = QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toLatin1();
    return aesEcbEncrypt(key, time + text.toUtf8() + tail).toBase64();
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

struct Signature
{
    // Defaults to now in UTC, in the basic form with T and Z; the "date" row swaps in local time
    // without them to get a 400.
    QByteArray date = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
    QByteArray wrapped;
    QByteArray digest;
    // False leaves out all three signing headers, which the "unsigned" row uses.
    bool send = true;
};

// The digest is the MD5 hex of host:port, the lower-cased method, the date and the wrapped token,
// each followed by a newline. A digest made for one method therefore fails on a request of
// another.
Signature signatureFor(const QUrl &url, const QByteArray &method, const QString &token)
{
    Signature s;
    s.wrapped = wrap(token);
    const QByteArray host = QStringLiteral("%1:%2").arg(url.host()).arg(url.port()).toLatin1();
    s.digest = md5Hex(host + '\n' + method.toLower() + '\n' + s.date + '\n' + s.wrapped + '\n');
    return s;
}

// Used for requests sent straight through the manager; the case of the method does not matter
// because signatureFor lowers it.
QNetworkRequest signedRequest(const QUrl &url, const QByteArray &method, const QString &token)
{
    QNetworkRequest request(url);
    const Signature s = signatureFor(url, method, token);
    request.setRawHeader("x-share-date", s.date);
    request.setRawHeader("x-share-digest", s.digest);
    request.setRawHeader("Authorization", "Token " + s.wrapped);
    return request;
}

// Each value is percent-encoded before it joins the query, so characters such as '+', '=' and '&'
// in a base64 wrapped value reach the server as data.
QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
    QUrlQuery query;
    for (const auto &field : fields)
        query.addQueryItem(field.first, QString::fromLatin1(QUrl::toPercentEncoding(field.second)));
    return query.query(QUrl::FullyEncoded).toUtf8();
}

struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QNetworkReply *reply = nullptr; // for headers; deleted with the test's manager

    // Both parse the body on every call; a body that is not JSON gives an empty object or array.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

// Connecting before the isFinished check means a reply that finishes in between still ends the
// loop; a reply that has already finished skips the loop.
Answer waitFor(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Answer answer;
    answer.reply = reply;
    // Stays 0 when no HTTP status arrived, for example when the connection closed before the
    // headers.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.error = reply->error();
    return answer;
}

} // namespace

// Lets FaultRule serve as a QTest data column.
Q_DECLARE_METATYPE(FaultRule)

class TestFakeServer : public QObject
{
    Q_OBJECT

private:
    // Only the key and the secret are set; every other option keeps its default.
    FakeServerOptions options() const
    {
        FakeServerOptions o;
        o.aesKey = AesKey;
        o.authSecret = AuthSecret;
        return o;
    }

    // The path and query are appended as given, so a query that is already percent-encoded reaches
    // the server unchanged.
    QUrl urlOf(const QString &pathAndQuery) const { return QUrl(m_server->url().toString() + pathAndQuery); }

    // Signs for the given method and token unless a ready signature is passed. Headers given
    // afterwards replace signing headers of the same name, which the "prefix" row uses to send
    // Authorization without "Token ".
    Answer call(const QByteArray &method, const QString &pathAndQuery, const QString &token = Token,
                const QByteArray &body = QByteArray(), const Signature *signature = nullptr,
                const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        const QUrl url = urlOf(pathAndQuery);
        QNetworkRequest request(url);
        const Signature s = signature ? *signature : signatureFor(url, method, token);
        if (s.send) {
            request.setRawHeader("x-share-date", s.date);
            request.setRawHeader("x-share-digest", s.digest);
            request.setRawHeader("Authorization", "Token " + s.wrapped);
        }
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        // A form content type is added only when there is a body, so GETs go out without one.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // sendCustomRequest takes any verb, so GET, POST and the others all pass through this one
        // path.
        return waitFor(m_manager.sendCustomRequest(request, method, body));
    }

    QNetworkAccessManager m_manager;
    std::unique_ptr<FakeServer> m_server;

private slots:
    // Each test gets a new server holding one library: two 5-byte files and an empty folder. A
    // port of 0 from start() counts as failure.
    void init()
    {
        m_server = std::make_unique<FakeServer>(options());
        FakeLibrary library(LibraryId, "Docs");
        library.writeFile("/a.txt", "alpha", 1600000000, true);
        library.writeFile("/sub/b.txt", "bravo", 1600000000, true);
        library.makeFolder("/other", 1600000000);
        m_server->model().addLibrary(library);
        m_server->addToken(Token);
        QVERIFY(m_server->start() != 0);
    }

    void cleanup()
    {
        // Dropping the server means faults, options and recorded requests never carry over into
        // the next test.
        m_server.reset();
    }

    void signedRequestIsServedAndRecorded()
    {
        const Answer answer = call("GET", "/api2/repos/");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.array().size(), 1);
        QCOMPARE(answer.array().at(0).toObject().value("id").toString(), LibraryId);
        // 10 is "alpha" plus "bravo", the two files made in init.
        QCOMPARE(answer.array().at(0).toObject().value("size").toInt(), 10);

        QVERIFY(m_server->signatureErrors().isEmpty());
        const QList<RecordedRequest> seen = m_server->requestsTo("/api2/repos/");
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().method, QStringLiteral("GET"));
        QCOMPARE(seen.first().token, Token);
        QCOMPARE(seen.first().status, 200);
        // The header is looked up in capitals, so this also checks that the lookup ignores case.
        QVERIFY(seen.first().header("AUTHORIZATION").startsWith("Token "));
    }

    void badSignatureIsReported_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("digest of another method") << "digest";
        QTest::newRow("date in local form") << "date";
        QTest::newRow("token wrapped with another key") << "key";
        QTest::newRow("tail with punctuation") << "tail";
        QTest::newRow("no signing headers") << "unsigned";
        QTest::newRow("no Token prefix") << "prefix";
    }

    void badSignatureIsReported()
    {
        QFETCH(QString, fault);
        const QUrl url = urlOf("/api2/repos/");
        Signature s = signatureFor(url, fault == "digest" ? "post" : "get", Token);
        const auto redigest = [&] {
            const QByteArray host = QStringLiteral("127.0.0.1:%1").arg(url.port()).toLatin1();
            s.digest = md5Hex(host + "\nget\n" + s.date + '\n' + s.wrapped + '\n');
        };
        if (fault == "date") {
            s.date = QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toLatin1();
            redigest();
        } else if (fault == "key") {
            // 32 bytes is the right length for AES-256, so only the key's value is wrong.
            s.wrapped = wrap(Token, randomTail(), QByteArray(32, 'k'));
            redigest();
        } else if (fault == "tail") {
            // Eleven characters, as randomTail makes, but not letters or digits.
            s.wrapped = wrap(Token, "!!!!!!!!!!!");
            redigest();
        } else if (fault == "unsigned") {
            s.send = false;
        }
        // Here the wrapped token alone replaces the Authorization header that call() set.
        const Answer answer = fault == "prefix"
                                  ? call("GET", "/api2/repos/", Token, {}, &s, {{"Authorization", s.wrapped}})
                                  : call("GET", "/api2/repos/", Token, {}, &s);
        // Exactly one error is expected; it begins with the method and path, and the recorded
        // request carries it too.
        QCOMPARE(answer.status, 400);
        QCOMPARE(m_server->signatureErrors().size(), 1);
        QVERIFY(m_server->signatureErrors().first().startsWith("GET /api2/repos/: "));
        QVERIFY(!m_server->requests().first().signatureError.isEmpty());
    }

    // The default secret opens only the open endpoints. An unknown token on an account endpoint is
    // a 401 and no signature error, while a wrong secret is a 400 and is reported as one.
    void tokensDecideAccess_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signatureError");
        QTest::newRow("account endpoint, default secret") << "/api2/repos/" << AuthSecret << 401 << false;
        QTest::newRow("account endpoint, unknown token") << "/api2/repos/" << "expired" << 401 << false;
        QTest::newRow("open endpoint, default secret") << "/api2/check_version/" << AuthSecret << 200 << false;
        QTest::newRow("open endpoint, account token") << "/api2/check_version/" << Token << 200 << false;
        QTest::newRow("open endpoint, wrong secret") << "/api2/check_version/" << "notthesecret12345" << 400 << true;
    }

    void tokensDecideAccess()
    {
        QFETCH(QString, path);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(bool, signatureError);
        QCOMPARE(call("GET", path, token).status, status);
        QCOMPARE(!m_server->signatureErrors().isEmpty(), signatureError);
    }

    // Each row fixes the challenge, the password and any code sent, then gives the status and a
    // key the JSON answer must hold.
    void loginFollowsTheChallenge_data()
    {
        QTest::addColumn<int>("challenge");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("replyKey");
        const int none = int(FakeServerOptions::LoginChallenge::None);
        const int phone = int(FakeServerOptions::LoginChallenge::PhoneCode);
        QTest::newRow("right password") << none << "alice-password" << "" << 200 << "token";
        QTest::newRow("wrong password") << none << "nope" << "" << 400 << "non_field_errors";
        QTest::newRow("phone code asked") << phone << "alice-password" << "" << 490 << "telephone";
        QTest::newRow("phone code wrong") << phone << "alice-password" << "111111" << 491 << "error_msg";
        QTest::newRow("phone code right") << phone << "alice-password" << "246810" << 200 << "token";
        QTest::newRow("captcha asked") << int(FakeServerOptions::LoginChallenge::Captcha)
                                       << "alice-password" << "" << 494 << "image_url";
    }

    void loginFollowsTheChallenge()
    {
        QFETCH(int, challenge);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, replyKey);
        // Options are read, changed and written back whole, so the other settings stay as they
        // were.
        FakeServerOptions o = m_server->options();
        o.loginChallenge = FakeServerOptions::LoginChallenge(challenge);
        m_server->setOptions(o);

        // The password is wrapped the same way as a token; badlyWrappedPasswordIsReported sends it
        // plain.
        QList<QPair<QString, QString>> fields{{"username", "alice@example.com"},
                                              {"password", QString::fromLatin1(wrap(password))}};
        if (!code.isEmpty())
            fields.append({"code", code});
        const Answer answer = call("POST", "/api2/auth-token/", AuthSecret, formBody(fields));
        QCOMPARE(answer.status, status);
        QVERIFY2(answer.object().contains(replyKey), answer.body.constData());
        QVERIFY(m_server->signatureErrors().isEmpty());
        // A token issued at login must then open an account endpoint, with the user id the server
        // gives.
        if (status == 200) {
            const QString issued = answer.object().value("token").toString();
            QCOMPARE(answer.object().value("user_id").toInt(), 7);
            QCOMPARE(call("GET", "/api2/repos/", issued).status, 200);
        }
    }

    // The refresh gives a key and an image address, and the image must start with the PNG
    // signature. A wrong answer is a 497 whose body carries a new key; the right answer under that
    // new key logs in. The first key, already used, is refused.
    void captchaLoginNeedsTheAnswer()
    {
        FakeServerOptions o = m_server->options();
        o.loginChallenge = FakeServerOptions::LoginChallenge::Captcha;
        m_server->setOptions(o);
        const Answer captcha = call("GET", "/api2/captcha-refresh/", AuthSecret);
        const QString key = captcha.object().value("key").toString();
        const Answer image = call("GET", captcha.object().value("image_url").toString(), AuthSecret);
        QCOMPARE(image.status, 200);
        QVERIFY(image.body.startsWith("\x89PNG"));

        const auto logIn = [&](const QString &captchaKey, const QString &text) {
            return call("POST", "/api2/auth-token/", AuthSecret,
                        formBody({{"username", "alice@example.com"},
                                  {"password", QString::fromLatin1(wrap("alice-password"))},
                                  {"captcha_key", captchaKey},
                                  {"captcha_text", text}}));
        };
        const Answer wrong = logIn(key, "zzzz");
        QCOMPARE(wrong.status, 497);
        const Answer right = logIn(wrong.object().value("key").toString(), "7xk2");
        QCOMPARE(right.status, 200);
        QCOMPARE(logIn(key, "7xk2").status, 497); // a key serves once
    }

    // A password that is not wrapped fails with a 400 and one signature error naming the field.
    void badlyWrappedPasswordIsReported()
    {
        const Answer answer = call("POST", "/api2/auth-token/", AuthSecret,
                                   formBody({{"username", "alice@example.com"}, {"password", "alice-password"}}));
        QCOMPARE(answer.status, 400);
        QCOMPARE(m_server->signatureErrors().size(), 1);
        QVERIFY(m_server->signatureErrors().first().contains("field password"));
    }

    // The root holds other, sub and a.txt, and folders come first. So start=1 with limit=1 lists
    // only sub, and has_more is true because a.txt follows.
    void folderListingPagesAndForms()
    {
        Answer answer = call("GET", "/api2/repos/" + LibraryId + "/dir/?p=%2F&start=1&limit=1&sort=0");
        QCOMPARE(answer.status, 200);
        const QJsonObject listing = answer.object();
        QCOMPARE(listing.value("total").toInt(), 3);
        QCOMPARE(listing.value("has_more").toBool(), true);
        QCOMPARE(listing.value("commit_id").toString(), m_server->model().library(LibraryId)->headCommit);
        // 40 characters is the length of a hex SHA-1.
        QCOMPARE(listing.value("dir_id").toString().size(), 40);
        const QJsonObject entry = listing.value("entries").toArray().at(0).toObject();
        QCOMPARE(entry.value("name").toString(), QStringLiteral("sub")); // folders first
        QCOMPARE(entry.value("type").toString(), QStringLiteral("dir"));

        FakeServerOptions o = m_server->options();
        // In the Array form the answer is a bare array, and each entry carries its full path.
        o.listingForm = FakeServerOptions::ListingForm::Array;
        m_server->setOptions(o);
        answer = call("GET", "/api2/repos/" + LibraryId + "/dir/?p=%2Fsub");
        QCOMPARE(answer.array().size(), 1);
        QCOMPARE(answer.array().at(0).toObject().value("path").toString(), QStringLiteral("/sub/b.txt"));
        QCOMPARE(answer.array().at(0).toObject().value("size").toInt(), 5);
        QCOMPARE(call("GET", "/api2/repos/" + LibraryId + "/dir/?p=%2Fnone").status, 404);
    }

    // Pages at the ends of the numbers: the rest of the folder, or nothing.
    void folderListingPagesAtTheEnds_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("more");
        // start 1 plus the largest int limit would pass int's range, yet the rest of the folder is
        // still listed. A start at int's maximum lists nothing with has_more false, a missing
        // limit lists to the end, and a limit of 0 lists nothing while more remain.
        QTest::newRow("the largest limit") << "start=1&limit=2147483647" << QStringList{"sub", "a.txt"} << false;
        QTest::newRow("beyond the end") << "start=2147483647&limit=1" << QStringList{} << false;
        QTest::newRow("no limit") << "start=2" << QStringList{"a.txt"} << false;
        QTest::newRow("a limit of 0") << "start=0&limit=0" << QStringList{} << true;
    }

    void folderListingPagesAtTheEnds()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, names);
        QFETCH(bool, more);
        const Answer answer = call("GET", "/api2/repos/" + LibraryId + "/dir/?p=%2F&" + window);
        QCOMPARE(answer.status, 200);
        QStringList listed;
        for (const QJsonValue &entry : answer.object().value("entries").toArray())
            listed << entry.toObject().value("name").toString();
        QCOMPARE(listed, names);
        QCOMPARE(answer.object().value("total").toInt(), 3);
        QCOMPARE(answer.object().value("has_more").toBool(), more);
    }

    void mutationsChangeTheModel_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("gone");
        const QString lib = "/api2/repos/" + LibraryId;
        // file_names is colon-separated (%3A): a.txt and sub go together and /other stays.
        QTest::newRow("delete two") << lib + "/fileops/delete/?p=%2F" << "file_names=a.txt%3Asub"
                                    << QStringList{"/other"} << QStringList{"/a.txt", "/sub/b.txt"};
        QTest::newRow("copy into a folder") << lib + "/fileops/copy/?p=%2F"
                                            << "dst_repo=" + LibraryId + "&dst_dir=%2Fother&file_names=a.txt&sync=1"
                                            << QStringList{"/a.txt", "/other/a.txt"} << QStringList{};
        // Copying beside itself gives the numbered name "a (1).txt", and the original stays.
        QTest::newRow("copy beside itself") << lib + "/fileops/copy/?p=%2F"
                                            << "dst_repo=" + LibraryId + "&dst_dir=%2F&file_names=a.txt&sync=1"
                                            << QStringList{"/a.txt", "/a (1).txt"} << QStringList{};
        QTest::newRow("move a folder") << lib + "/fileops/move/?p=%2F"
                                       << "dst_repo=" + LibraryId + "&dst_dir=%2Fother&file_names=sub&sync=1"
                                       << QStringList{"/other/sub/b.txt"} << QStringList{"/sub"};
        // The new name is sent with %20, so the space must reach the model decoded.
        QTest::newRow("rename a file") << lib + "/file/?p=%2Fa.txt&reloaddir=false"
                                       << "operation=rename&newname=z%20z.txt"
                                       << QStringList{"/z z.txt"} << QStringList{"/a.txt"};
        QTest::newRow("rename a folder") << lib + "/dir/?p=%2Fsub" << "operation=rename&newname=top"
                                         << QStringList{"/top/b.txt"} << QStringList{"/sub"};
        QTest::newRow("make a folder") << lib + "/dir/?p=%2Fnew&reloaddir=true" << "operation=mkdir"
                                       << QStringList{"/new"} << QStringList{};
    }

    void mutationsChangeTheModel()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, form);
        QFETCH(QStringList, present);
        QFETCH(QStringList, gone);
        // Every change asked for here must move the library's head commit.
        const QString headBefore = m_server->model().library(LibraryId)->headCommit;
        const Answer answer = call("POST", pathAndQuery, Token, form.toUtf8());
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("success"));
        for (const QString &path : present)
            QVERIFY2(m_server->model().exists(LibraryId, path), qPrintable(path));
        for (const QString &path : gone)
            QVERIFY2(!m_server->model().exists(LibraryId, path), qPrintable(path));
        QVERIFY(m_server->model().library(LibraryId)->headCommit != headBefore);
    }

    // The option decides a move into the folder the item is already in. Nothing: 200 with no
    // change. Number: a.txt becomes "a (1).txt". Refuse: 400 with no change.
    void moveIntoItsOwnFolderAsTheOptionSays_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("gone");
        using Way = FakeServerOptions::MoveInPlace;
        QTest::newRow("nothing") << int(Way::Nothing) << 200 << QStringList{"/a.txt"} << QStringList{"/a (1).txt"};
        QTest::newRow("numbered") << int(Way::Number) << 200 << QStringList{"/a (1).txt"} << QStringList{"/a.txt"};
        QTest::newRow("refused") << int(Way::Refuse) << 400 << QStringList{"/a.txt"} << QStringList{"/a (1).txt"};
    }

    void moveIntoItsOwnFolderAsTheOptionSays()
    {
        QFETCH(int, way);
        QFETCH(int, status);
        QFETCH(QStringList, present);
        QFETCH(QStringList, gone);
        FakeServerOptions o = m_server->options();
        o.moveInPlace = FakeServerOptions::MoveInPlace(way);
        m_server->setOptions(o);
        const Answer answer = call("POST", "/api2/repos/" + LibraryId + "/fileops/move/?p=%2F", Token,
                                   ("dst_repo=" + LibraryId + "&dst_dir=%2F&file_names=a.txt&sync=1").toUtf8());
        QCOMPARE(answer.status, status);
        for (const QString &path : present)
            QVERIFY2(m_server->model().exists(LibraryId, path), qPrintable(path));
        for (const QString &path : gone)
            QVERIFY2(!m_server->model().exists(LibraryId, path), qPrintable(path));
    }

    // An encrypted library answers 468 with its id until the wrapped password is posted to the
    // library's address. A wrong password is a 400. lockLibrary brings the 468 back.
    void encryptedLibraryAsksForItsPassword()
    {
        FakeLibrary vault("vault-1", "Vault");
        vault.encrypted = true;
        vault.password = "open sesame";
        vault.writeFile("/s.txt", "s", 1600000000, true);
        m_server->model().addLibrary(vault);

        Answer answer = call("GET", "/api2/repos/vault-1/dir/?p=%2F");
        QCOMPARE(answer.status, 468);
        QCOMPARE(answer.object().value("repo_id").toString(), QStringLiteral("vault-1"));
        QCOMPARE(call("POST", "/api2/repos/vault-1/", Token, formBody({{"password", wrap("wrong")}})).status, 400);
        QCOMPARE(call("POST", "/api2/repos/vault-1/", Token, formBody({{"password", wrap("open sesame")}})).status, 200);
        QCOMPARE(call("GET", "/api2/repos/vault-1/dir/?p=%2F").status, 200);
        m_server->lockLibrary("vault-1");
        QCOMPARE(call("GET", "/api2/repos/vault-1/dir/?p=%2F").status, 468);
    }

    void detailsDescribeFileAndFolder()
    {
        // latest_modify is local time in this form, so the expected value is made the same way.
        const QString modified = QDateTime::fromSecsSinceEpoch(1600000000).toString("yyyy-MM-dd hh:mm:ss");
        Answer answer = call("GET", "/api2/repos/" + LibraryId + "/file/detail/?p=%2Fsub%2Fb.txt");
        QCOMPARE(answer.status, 200);
        QJsonObject data = answer.object().value("data").toObject();
        QCOMPARE(data.value("name").toString(), QStringLiteral("b.txt"));
        QCOMPARE(data.value("size").toInt(), 5);
        QCOMPARE(data.value("latest_modify").toString(), modified);

        answer = call("GET", "/api2/repos/" + LibraryId + "/dir/detail/?p=%2Fsub");
        data = answer.object().value("data").toObject();
        // /sub holds one file and no folders.
        QCOMPARE(data.value("file_counts").toInt(), 1);
        QCOMPARE(data.value("dir_counts").toInt(), 0);
        QCOMPARE(call("GET", "/api2/repos/" + LibraryId + "/file/detail/?p=%2Fmissing.txt").status, 404);
    }

    void fastUploadReusesKnownContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("stored");
        QTest::newRow("content the server holds") << QByteArray("alpha") << true;
        QTest::newRow("unknown content") << QByteArray("zulu") << false;
    }

    // The digest is the SHA-1 hex of the content. "alpha" is already held by /a.txt, so it is
    // stored at the new path and make_parent_dir makes /deep. "zulu" is not held: the answer is
    // still 200, but success is false and no file appears. value_or tells a missing file from an
    // empty one.
    void fastUploadReusesKnownContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, stored);
        const QString digest = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        const Answer answer = call("POST", "/api2/repos/" + LibraryId + "/fast-upload/?p=%2Fdeep%2Fcopy.txt", Token,
                                   formBody({{"d", digest}, {"replace", "0"}, {"dt", "0"},
                                             {"size", QString::number(content.size())}, {"make_parent_dir", "1"}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.object().value("success").toBool(), stored);
        QCOMPARE(m_server->model().fileContent(LibraryId, "/deep/copy.txt").value_or("none"),
                 stored ? content : QByteArray("none"));
        if (stored)
            QCOMPARE(answer.object().value("path").toString(), QStringLiteral("/deep/copy.txt"));
    }

    // A missing file gets a 404. In the Object link form the answer is JSON whose url points at
    // this server.
    void updateLinkNeedsAnExistingFile()
    {
        QCOMPARE(call("GET", "/api2/repos/" + LibraryId + "/update-link/?p=%2Fnone.txt&size=1").status, 404);
        FakeServerOptions o = m_server->options();
        o.linkForm = FakeServerOptions::LinkForm::Object;
        m_server->setOptions(o);
        const Answer answer = call("GET", "/api2/repos/" + LibraryId + "/update-link/?p=%2Fa.txt&size=1");
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.object().value("url").toString().startsWith(m_server->url().toString() + "/"));
    }

    void fileRenameCanAnswerWithARedirect()
    {
        FakeServerOptions o = m_server->options();
        o.renameFileWithRedirect = true;
        m_server->setOptions(o);
        // The answer is a 301 whose Location names the renamed file. The body still reports
        // success, and the model has changed.
        const Answer answer = call("POST", "/api2/repos/" + LibraryId + "/file/?p=%2Fa.txt&reloaddir=false", Token,
                                   formBody({{"operation", "rename"}, {"newname", "b c.txt"}}));
        QCOMPARE(answer.status, 301);
        const QUrl target(QString::fromUtf8(answer.reply->rawHeader("Location")));
        QCOMPARE(target.path(), "/api2/repos/" + LibraryId + "/file/");
        QCOMPARE(QUrlQuery(target).queryItemValue("p", QUrl::FullyDecoded), QStringLiteral("/b c.txt"));
        QVERIFY(answer.body.contains("success"));
        QVERIFY(m_server->model().exists(LibraryId, "/b c.txt"));
    }

    void downloadHonoursRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("ifRange");
        QTest::newRow("whole file") << QByteArray() << 200 << QByteArray("alpha") << QByteArray() << QByteArray();
        QTest::newRow("open range") << QByteArray("bytes=2-") << 206 << QByteArray("pha") << QByteArray("bytes 2-4/5")
                                    << QByteArray();
        QTest::newRow("closed range") << QByteArray("bytes=0-1") << 206 << QByteArray("al") << QByteArray("bytes 0-1/5")
                                      << QByteArray();
        QTest::newRow("past the end") << QByteArray("bytes=5-") << 416 << QByteArray() << QByteArray("bytes */5")
                                      << QByteArray();
        const QByteArray etag = '"' + QCryptographicHash::hash("alpha", QCryptographicHash::Sha1).toHex() + '"';
        QTest::newRow("same content") << QByteArray("bytes=2-") << 206 << QByteArray("pha") << QByteArray("bytes 2-4/5")
                                      << etag;
        QTest::newRow("changed content") << QByteArray("bytes=2-") << 200 << QByteArray("alpha") << QByteArray()
                                         << QByteArray("\"0123\"");
    }

    void downloadHonoursRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, ifRange);
        // The answer is a JSON string, so the quotes are stripped to get the address.
        const Answer link = call("GET", "/api2/repos/" + LibraryId + "/file/?p=%2Fa.txt&commit_id=");
        QCOMPARE(link.status, 200);
        QVERIFY(link.body.startsWith('"') && link.body.endsWith('"'));
        const QString url = QString::fromUtf8(link.body.mid(1, link.body.size() - 2));
        QVERIFY(url.startsWith(m_server->url().toString() + "/"));

        QList<QPair<QByteArray, QByteArray>> headers;
        if (!range.isEmpty())
            headers.append({"RANGE", range});
        if (!ifRange.isEmpty())
            headers.append({"If-Range", ifRange});
        // Only the part after the server's url is passed, so call() signs the request as it does
        // any other.
        const Answer answer = call("GET", url.mid(m_server->url().toString().size()), Token, {}, nullptr, headers);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, body);
        QCOMPARE(answer.reply->rawHeader("Content-Range"), contentRange);
        QVERIFY(m_server->signatureErrors().isEmpty());
    }

    // The link is made for 6 bytes under a folder that does not exist yet; ret-json=1 makes the
    // upload answer a JSON array. The chunks carry no signing headers.
    void chunkedUploadResumesAndStores()
    {
        const Answer link = call("GET", "/api2/repos/" + LibraryId + "/upload-link/?p=%2Fnew%2Fup.bin&size=6&make_parent_dir=1");
        QCOMPARE(link.status, 200);
        const QUrl uploadUrl(QString::fromUtf8(link.body.mid(1, link.body.size() - 2)) + "?ret-json=1");

        const auto sendChunk = [&](const QByteArray &bytes, const QByteArray &contentRange) {
            auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            const auto addPart = [&](const QByteArray &disposition, const QByteArray &content) {
                QHttpPart part;
                part.setRawHeader("Content-Disposition", disposition);
                part.setBody(content);
                multipart->append(part);
            };
            addPart("form-data; name=\"make_parent_dir\"", "1");
            addPart("form-data; name=\"upload_id\"", "u-1");
            addPart("form-data; name=\"parent_dir\"", "/new");
            QHttpPart file;
            file.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"up.bin\"");
            file.setRawHeader("Content-Type", "application/octet-stream");
            file.setBody(bytes);
            multipart->append(file);
            QNetworkRequest request(uploadUrl);
            request.setRawHeader("Content-Range", contentRange);
            QNetworkReply *reply = m_manager.post(request, multipart);
            // The multipart must live until the reply is done, so it is parented to the reply and
            // deleted with it.
            multipart->setParent(reply);
            return waitFor(reply);
        };

        Answer answer = sendChunk("abc", "bytes 0-2/6");
        QCOMPARE(answer.object().value("success").toBool(), true);
        // After the first chunk the server reports 3 bytes received, and the file is not in the
        // model until the last chunk arrives.
        answer = call("GET", "/api2/repos/" + LibraryId + "/partial-upload/?p=%2Fnew%2Fup.bin&size=6&upload_id=u-1");
        QCOMPARE(answer.object().value("received_size").toInt(), 3);
        QVERIFY(!m_server->model().exists(LibraryId, "/new/up.bin"));

        answer = sendChunk("def", "bytes 3-5/6");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.array().at(0).toObject().value("name").toString(), QStringLiteral("up.bin"));
        QCOMPARE(m_server->model().fileContent(LibraryId, "/new/up.bin").value(), QByteArray("abcdef"));

        const RecordedRequest chunk = m_server->requests().last();
        QStringList names;
        for (const RecordedPart &part : chunk.parts)
            names << part.name;
        // Parts are recorded in the order they were sent.
        QCOMPARE(names, (QStringList{"make_parent_dir", "upload_id", "parent_dir", "file"}));
        QCOMPARE(chunk.part("file")->fileName, QStringLiteral("up.bin"));
        QCOMPARE(chunk.header("Content-Range"), QByteArray("bytes 3-5/6"));
        // An upload address is used without a token, so none is recorded.
        QVERIFY(chunk.token.isEmpty());
        QVERIFY(m_server->signatureErrors().isEmpty());
    }

    void faultsOverrideThePath_data()
    {
        QTest::addColumn<FaultRule>("rule");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QByteArray>("firstBody");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QString>("query"); // of both requests
        const QByteArray denied = "system access be denied.";
        // times=1 answers once and then lets requests through; skip=1 lets the first through and
        // answers from the second on. A rule only for POST misses a GET.
        FaultRule once = FaultRule::answer("/api2/repos/", 499);
        once.times = 1;
        FaultRule second = FaultRule::answer("/api2/repos/", 500);
        second.skip = 1;
        FaultRule postOnly = FaultRule::answer("/api2/repos/", 500);
        postOnly.method = "POST";
        FaultRule ofQuery = FaultRule::answer("/api2/repos/", 500);
        // The rule matches when p decodes to "/a b", even beside other items; "/a" or no query
        // misses.
        ofQuery.query = {{"p", "/a b"}};
        QTest::newRow("403 with a body") << FaultRule::answer("/api2/repos/", 403, denied) << 403 << denied << 403
                                         << "";
        QTest::newRow("prefix") << FaultRule::answer("/api2/", 495, {}, FaultRule::Match::Prefix) << 495 << QByteArray()
                                << 495 << "";
        // An exact rule for "/api2/repo" does not take "/api2/repos/".
        QTest::newRow("exact misses a longer path") << FaultRule::answer("/api2/repo", 500) << 200 << QByteArray()
                                                    << 200 << "";
        QTest::newRow("only once") << once << 499 << QByteArray() << 200 << "";
        QTest::newRow("after the first") << second << 200 << QByteArray() << 500 << "";
        QTest::newRow("other method") << postOnly << 200 << QByteArray() << 200 << "";
        // The redirect points at port 1; the test only checks the 301 and that Location equals
        // redirectTo.
        QTest::newRow("redirect") << FaultRule::redirect("/api2/repos/", "http://127.0.0.1:1/x", 301) << 301
                                  << QByteArray() << 301 << "";
        QTest::newRow("its query") << ofQuery << 500 << QByteArray() << 500 << "?x=1&p=%2Fa%20b";
        QTest::newRow("another query") << ofQuery << 200 << QByteArray() << 200 << "?p=%2Fa";
        QTest::newRow("no query") << ofQuery << 200 << QByteArray() << 200 << "";
    }

    void faultsOverrideThePath()
    {
        QFETCH(FaultRule, rule);
        QFETCH(int, firstStatus);
        QFETCH(QByteArray, firstBody);
        QFETCH(int, secondStatus);
        QFETCH(QString, query);
        m_server->addFault(rule);
        const Answer first = call("GET", "/api2/repos/" + query);
        QCOMPARE(first.status, firstStatus);
        if (!firstBody.isEmpty())
            QCOMPARE(first.body, firstBody);
        if (!rule.redirectTo.isEmpty())
            QCOMPARE(first.reply->rawHeader("Location"), rule.redirectTo.toUtf8());
        QCOMPARE(call("GET", "/api2/repos/" + query).status, secondStatus);
        QVERIFY(m_server->signatureErrors().isEmpty());
    }

    // A request served as usual, its answer said in other words; words the
    // answer lacks make it a 500, so that no test passes on an answer it did
    // not shape.
    void swappedAnswerIsServedInOtherWords()
    {
        // The answer is built as usual, then the first text is replaced by the second in its body,
        // so size comes back as a string.
        m_server->addFault(FaultRule::swapInAnswer("/api2/repos/", "\"size\":10", "\"size\":\"10\""));
        const Answer swapped = call("GET", "/api2/repos/");
        QCOMPARE(swapped.status, 200);
        QCOMPARE(swapped.array().at(0).toObject().value("size").toString(), QString("10"));
        m_server->clearFaults();
        m_server->addFault(FaultRule::swapInAnswer("/api2/repos/", "no such words", "x"));
        QCOMPARE(call("GET", "/api2/repos/").status, 500);
    }

    void cutBodyDropsTheConnection()
    {
        // 10 bytes of the body are sent and the connection is then closed: the status still
        // arrives as 200, the reply ends with a closed-connection error, and the body holds 10
        // bytes at most.
        m_server->addFault(FaultRule::cut("/api2/repos/", 10));
        const Answer answer = call("GET", "/api2/repos/");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.error, QNetworkReply::RemoteHostClosedError);
        QVERIFY(answer.body.size() <= 10);
    }

    void delayAnswersNoSoonerThanItSays()
    {
        m_server->addFault(FaultRule::delay("/api2/repos/", 300));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(call("GET", "/api2/repos/").status, 200);
        // The server waits at least 300 ms before answering.
        QVERIFY(clock.elapsed() >= 300);
    }

    // A delay range draws each request's wait from its seed: within the
    // range, varied, and the same waits in the same order for the same seed.
    void delaysBetweenFollowTheirSeed()
    {
        // The plan is used directly: each take draws one request's delay. Forty draws must stay
        // within 100 to 900 ms, differ in more than 20 values, and repeat for seed 7 but not for
        // seed 8.
        const auto drawn = [](quint32 seed) {
            FaultPlan plan;
            plan.add(FaultRule::delayBetween("/api2/repos/", 100, 900, seed));
            QList<int> delays;
            for (int i = 0; i < 40; ++i)
                delays << plan.take("GET", "/api2/repos/", false)->delayMs;
            return delays;
        };
        const QList<int> delays = drawn(7);
        QCOMPARE(drawn(7), delays);
        QVERIFY(drawn(8) != delays);
        QVERIFY(*std::min_element(delays.begin(), delays.end()) >= 100);
        QVERIFY(*std::max_element(delays.begin(), delays.end()) <= 900);
        QVERIFY(QSet<int>(delays.begin(), delays.end()).size() > 20);

        m_server->addFault(FaultRule::delayBetween("/api2/repos/", 200, 300, 7));
        // Through the server, each of two calls still waits at least the lower bound of 200 ms.
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(call("GET", "/api2/repos/").status, 200);
            QVERIFY(clock.elapsed() >= 200);
        }
    }

    // A rule for a share of its requests takes about that share, the same
    // ones for the same seed, and leaves the others to the rules after it.
    void shareTakesItsPartAndLeavesTheRest()
    {
        // About 30% of 200 requests is 60, checked loosely between 40 and 80. Every request the
        // share rule passes over falls to the 403 rule after it.
        const auto drawn = [](quint32 seed) {
            FaultPlan plan;
            plan.add(FaultRule::share(FaultRule::answer("/api2/repos/", 500), 30, seed));
            plan.add(FaultRule::answer("/api2/repos/", 403));
            QList<int> statuses;
            for (int i = 0; i < 200; ++i)
                statuses << plan.take("GET", "/api2/repos/", false)->status;
            return statuses;
        };
        const QList<int> statuses = drawn(7);
        QCOMPARE(drawn(7), statuses);
        QVERIFY(drawn(8) != statuses);
        QCOMPARE(statuses.count(500) + statuses.count(403), statuses.size());
        QVERIFY(statuses.count(500) > 40);
        QVERIFY(statuses.count(500) < 80);
    }

    // The server answers from threads of its own: the test's events go on
    // while it keeps an answer back.
    void heldAnswerKeepsTheEventLoopRunning()
    {
        // A timer ticks every 10 ms. More than five further ticks while the answer is held show
        // that the test's event loop keeps running.
        m_server->addFault(FaultRule::hold("/api2/repos/"));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        QNetworkReply *reply = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
        // Waiting until the request is recorded makes sure the server has it before the ticks are
        // counted.
        TRY_COMPARE(m_server->requests().size(), 1);
        const int seen = ticks;
        TRY_VERIFY(ticks > seen + 5);
        QVERIFY(!reply->isFinished());
        m_server->releaseHeld();
        QCOMPARE(waitFor(reply).status, 200);
    }

    // A late answer comes after the work: the model has changed while the
    // client still waits, as a server that answers slowly after doing it.
    void lateAnswerComesAfterTheWork_data()
    {
        // Both rules do the delete first. One holds the answer until released; the other answers
        // only after ten times the usual success wait.
        QTest::addColumn<FaultRule>("rule");
        const QString path = "/api2/repos/" + LibraryId + "/fileops/delete/";
        QTest::newRow("held") << FaultRule::holdAnswer(path);
        QTest::newRow("late") << FaultRule::answerLate(path, 10 * waits::kSucceedsMs);
    }

    void lateAnswerComesAfterTheWork()
    {
        QFETCH(FaultRule, rule);
        m_server->addFault(rule);
        QNetworkRequest request(urlOf("/api2/repos/" + LibraryId + "/fileops/delete/?p=%2F"));
        const Signature s = signatureFor(request.url(), "POST", Token);
        request.setRawHeader("x-share-date", s.date);
        request.setRawHeader("x-share-digest", s.digest);
        request.setRawHeader("Authorization", "Token " + s.wrapped);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *reply = m_manager.post(request, QByteArray("file_names=a.txt"));
        // The file disappears from the model while the reply is still open.
        TRY_VERIFY(!m_server->model().exists(LibraryId, "/a.txt"));
        QTest::qWait(200);
        QVERIFY(!reply->isFinished());
        if (rule.held)
            m_server->releaseHeld();
        else
            m_server->stop(); // a late answer does not hold the server's end either
        const Answer answer = waitFor(reply);
        // Only the held answer is let go normally; after stop the late answer's status is not
        // checked.
        if (rule.held)
            QCOMPARE(answer.status, 200);
    }

    // A request held back, for a while or for good, lets the server stop at once.
    void stopEndsAWaitAtOnce_data()
    {
        // A long delay and a request never answered must both let stop() return at once.
        QTest::addColumn<FaultRule>("rule");
        QTest::newRow("delay") << FaultRule::delay("/api2/repos/", 10 * waits::kSucceedsMs);
        QTest::newRow("silence") << FaultRule::silence("/api2/repos/");
    }

    void stopEndsAWaitAtOnce()
    {
        QFETCH(FaultRule, rule);
        m_server->addFault(rule);
        QNetworkReply *reply = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
        TRY_COMPARE(m_server->requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        m_server->stop();
        // The delay is ten times kSucceedsMs, yet stop returns in less than that.
        QVERIFY(clock.elapsed() < waits::kSucceedsMs);
        waitFor(reply);
    }

    // A client may keep a connection open and send nothing on it: the stop
    // does not wait for a request there (as long as a slow peer is given).
    void stopEndsAConnectionThatSendsNothing()
    {
        // This socket connects and never sends a byte.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(idle.waitForConnected(waits::kSucceedsMs));
        // Connections are taken in turn: once a later one is answered, the idle one was taken.
        QCOMPARE(waitFor(m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token))).status, 200);
        QElapsedTimer clock;
        clock.start();
        m_server->stop();
        // Even half of kSucceedsMs is enough for stop, although the idle connection is still open.
        QVERIFY(clock.elapsed() < waits::kSucceedsMs / 2);
    }

    // A held request is recorded at once and answered only when let go; the
    // next one waits again.
    void heldRequestWaitsUntilLetGo()
    {
        // The hold stays in force: in each round the request is recorded, stays unanswered for 50
        // ms, and is answered only after releaseHeld.
        m_server->addFault(FaultRule::hold("/api2/repos/"));
        for (int round = 0; round < 2; ++round) {
            QNetworkReply *reply = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
            TRY_COMPARE(m_server->requests().size(), round + 1);
            QTest::qWait(50);
            QVERIFY(!reply->isFinished());
            m_server->releaseHeld();
            QCOMPARE(waitFor(reply).status, 200);
        }
    }

    void concurrentRequestsAreAllRecorded()
    {
        QList<QNetworkReply *> replies;
        // 24 requests are sent before any answer is awaited, so the server handles them
        // concurrently; each must be recorded with a sequence number of its own.
        for (int i = 0; i < 24; ++i) {
            const QUrl url = urlOf(QStringLiteral("/api2/repos/%1/commit/?n=%2").arg(LibraryId).arg(i));
            replies << m_manager.get(signedRequest(url, "get", Token));
        }
        for (QNetworkReply *reply : replies)
            QCOMPARE(waitFor(reply).status, 200);
        const QList<RecordedRequest> seen = m_server->requests();
        QCOMPARE(seen.size(), 24);
        QSet<qint64> sequences;
        for (const RecordedRequest &r : seen)
            sequences.insert(r.sequence);
        QCOMPARE(sequences.size(), 24);
        QVERIFY(m_server->signatureErrors().isEmpty());
    }

    // A request is awaited from when the server takes it until it is
    // answered: held, it is; kept silent, it is not.
    void answersAreAwaitedUntilGiven()
    {
        // A held request counts as awaited, so waitForAnswers(0) is false until it is released.
        // The silenced one is never counted, so after the release all answers come within the wait
        // while the silent reply stays open.
        m_server->addFault(FaultRule::hold("/api2/repos/"));
        m_server->addFault(FaultRule::silence("/api2/unseen_messages/"));
        QNetworkReply *silent = m_manager.get(signedRequest(urlOf("/api2/unseen_messages/"), "get", Token));
        QNetworkReply *held = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, waits::kSucceedsMs);
        QVERIFY(!m_server->waitForAnswers(0));
        m_server->releaseHeld();
        QVERIFY(m_server->waitForAnswers(waits::kSucceedsMs));
        QCOMPARE(waitFor(held).status, 200);
        QVERIFY(!silent->isFinished());
    }

    // The GET of a download link's address on this server, with extra headers.
    QNetworkRequest requestForA(const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // Asks for a download link to /a.txt. The GET built from it carries no signing headers,
        // only the ones passed in.
        const Answer link = call("GET", "/api2/repos/" + LibraryId + "/file/?p=%2Fa.txt&commit_id=");
        QNetworkRequest request(QUrl(QString::fromUtf8(link.body.mid(1, link.body.size() - 2))));
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        return request;
    }
    Answer fetchA(const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return waitFor(m_manager.get(requestForA(headers)));
    }

    // What has come of reply's body so far, once it holds `bytes`.
    static QByteArray bodyOnceItHolds(QNetworkReply *reply, int bytes)
    {
        // Gathers what arrives until it holds at least `bytes` or the wait runs out, and returns
        // whatever came either way.
        QByteArray body;
        (void)QTest::qWaitFor([&] {
            body += reply->readAll();
            return body.size() >= bytes;
        }, waits::kSucceedsMs);
        return body;
    }

    void bodyShapesKeepOrBreakTheConnection_data()
    {
        QTest::addColumn<FaultRule>("rule");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("lengthAnnounced");
        QTest::addColumn<int>("atLeastMs");
        const QString path = "/transfer/down/";
        // Trickle sends "alpha" in pieces of 2, 2 and 1 bytes, 40 ms apart, so it takes at least
        // 120 ms. Chunked sends no Content-Length and uses chunked transfer encoding. A cut at 0
        // sends the headers, Content-Length included, and closes before any body.
        QTest::newRow("trickle") << FaultRule::trickle(path, 2, 40, FaultRule::Match::Prefix) << QByteArray("alpha")
                                 << int(QNetworkReply::NoError) << true << 120;
        QTest::newRow("chunked") << FaultRule::sendChunked(path, FaultRule::Match::Prefix) << QByteArray("alpha")
                                 << int(QNetworkReply::NoError) << false << 0;
        QTest::newRow("reset before the body") << FaultRule::cut(path, 0, FaultRule::Match::Prefix) << QByteArray()
                                               << int(QNetworkReply::RemoteHostClosedError) << true << 0;
    }

    void bodyShapesKeepOrBreakTheConnection()
    {
        QFETCH(FaultRule, rule);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        QFETCH(bool, lengthAnnounced);
        QFETCH(int, atLeastMs);
        m_server->addFault(rule);
        QElapsedTimer clock;
        clock.start();
        const Answer answer = fetchA();
        QCOMPARE(int(answer.error), error);
        QVERIFY(clock.elapsed() >= atLeastMs);
        QCOMPARE(answer.status, 200);
        if (answer.error == QNetworkReply::NoError)
            QCOMPARE(answer.body, body);
        else
            QVERIFY(body.startsWith(answer.body));
        QCOMPARE(answer.reply->hasRawHeader("Content-Length"), lengthAnnounced);
        if (!lengthAnnounced)
            QCOMPARE(answer.reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    }

    // A trickle that begins with a burst sends the burst's bytes together,
    // then the rest in its pieces.
    void trickleBeginsWithItsBurst()
    {
        // One byte per piece, 600000 ms apart, after a burst of 3: "alp" arrives together and
        // nothing more comes in the next 50 ms, so the reply is aborted.
        FaultRule rule = FaultRule::trickle("/transfer/down/", 1, 600000, FaultRule::Match::Prefix);
        rule.trickleFrom = 3;
        m_server->addFault(rule);
        QNetworkReply *reply = m_manager.get(requestForA());
        QCOMPARE(bodyOnceItHolds(reply, 3), QByteArray("alp"));
        QTest::qWait(50);
        QCOMPARE(reply->bytesAvailable(), qint64(0));
        QVERIFY(!reply->isFinished());
        reply->abort();
    }

    // The server sends what it may, then neither sends more nor closes:
    // the client has to give up.
    void stallKeepsTheConnectionOpenAndSilent()
    {
        // After 2 bytes the server neither sends nor closes. The status and Content-Length have
        // already arrived, and aborting ends the reply as cancelled.
        m_server->addFault(FaultRule::stall("/transfer/down/", 2, FaultRule::Match::Prefix));
        QNetworkReply *reply = m_manager.get(requestForA());
        QCOMPARE(bodyOnceItHolds(reply, 2), QByteArray("al"));
        QTest::qWait(50);
        QVERIFY(!reply->isFinished());
        QCOMPARE(reply->bytesAvailable(), qint64(0));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(reply->hasRawHeader("Content-Length"));
        reply->abort();
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }

    // The body stops after the bytes given and goes on once the test lets it.
    void heldBodyGoesOnOnceLetGo()
    {
        // The body stops after 2 bytes and the rest follows only after releaseHeld; the two parts
        // together must make the whole file.
        m_server->addFault(FaultRule::holdBody("/transfer/down/", 2, FaultRule::Match::Prefix));
        QNetworkReply *reply = m_manager.get(requestForA());
        QByteArray body = bodyOnceItHolds(reply, 2);
        QCOMPARE(body, QByteArray("al"));
        QTest::qWait(50);
        QVERIFY(!reply->isFinished());
        m_server->releaseHeld();
        const Answer rest = waitFor(reply);
        QCOMPARE(rest.error, QNetworkReply::NoError);
        QCOMPARE(body + rest.body, QByteArray("alpha"));
        TRY_COMPARE(m_server->requests().last().shapedBodyEnd, 1);
    }

    void rangeFaultsChangeWhatIsServed()
    {
        // The Range header is recorded as sent, yet the whole body comes back with a 200.
        m_server->addFault(FaultRule::wholeBodyForRanges("/transfer/down/", FaultRule::Match::Prefix));
        Answer answer = fetchA({{"Range", "bytes=2-"}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("alpha"));
        QCOMPARE(m_server->requests().last().header("Range"), QByteArray("bytes=2-"));

        // The same address serves other content: its ETag changes with it.
        m_server->clearFaults();
        // The ETag of the content as normally served, used below as the If-Range of content that
        // has since changed.
        const QByteArray before = fetchA().reply->rawHeader("ETag");
        m_server->addFault(FaultRule::serveContent("/transfer/down/", "ALPHA!", FaultRule::Match::Prefix));
        // With "ALPHA!" served, bytes=2- gives "PHA!" with a new ETag. An If-Range carrying the
        // old ETag gets the whole new body with a 200.
        answer = fetchA({{"Range", "bytes=2-"}});
        QCOMPARE(answer.status, 206);
        QCOMPARE(answer.body, QByteArray("PHA!"));
        QVERIFY(answer.reply->rawHeader("ETag") != before);
        answer = fetchA({{"Range", "bytes=2-"}, {"If-Range", before}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("ALPHA!"));

        // Every range refused; a request for the whole body is served.
        m_server->clearFaults();
        m_server->addFault(FaultRule::refuseRanges("/transfer/down/", FaultRule::Match::Prefix));
        // Asked twice, to show that the refusal does not wear off after one request; a request
        // without Range is still served whole.
        QCOMPARE(fetchA({{"Range", "bytes=2-"}}).status, 416);
        QCOMPARE(fetchA({{"Range", "bytes=2-"}}).status, 416);
        answer = fetchA();
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("alpha"));
    }

    void expiredLinksAreRefused()
    {
        const Answer link = call("GET", "/api2/repos/" + LibraryId + "/file/?p=%2Fa.txt&commit_id=");
        const QString url = QString::fromUtf8(link.body.mid(1, link.body.size() - 2));
        // After expireLinks a link made earlier gets a 403 with this message.
        m_server->expireLinks();
        const Answer answer = waitFor(m_manager.get(QNetworkRequest(QUrl(url))));
        QCOMPARE(answer.status, 403);
        QCOMPARE(answer.object().value("error_msg").toString(), QStringLiteral("Access denied"));
    }

    // With bodies not kept, the recorded body is empty while the rename itself still takes effect.
    void requestBodiesCanBeForgotten()
    {
        FakeServerOptions o = m_server->options();
        o.keepRequestBodies = false;
        m_server->setOptions(o);
        QCOMPARE(call("POST", "/api2/repos/" + LibraryId + "/file/?p=%2Fa.txt", Token,
                      formBody({{"operation", "rename"}, {"newname", "b.txt"}}))
                     .status,
                 200);
        QVERIFY(m_server->requests().last().body.isEmpty());
        QVERIFY(m_server->model().exists(LibraryId, "/b.txt"));
    }

    // The server sends its own certificate followed by this many copies of it; 150 copies make a
    // long chain.
    void httpsSendsTheChainItIsGiven_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("its certificate alone") << 0;
        QTest::newRow("followed by a long chain") << 150;
    }

    void httpsSendsTheChainItIsGiven()
    {
        QFETCH(int, copies);
        FakeServerOptions o = options();
        o.https = true;
        o.chainCopies = copies;
        // The server made in init is replaced; this one holds an empty library.
        m_server = std::make_unique<FakeServer>(o);
        m_server->model().addLibrary(FakeLibrary(LibraryId, "Docs"));
        m_server->addToken(Token);
        QVERIFY(m_server->start() != 0);

        QNetworkReply *reply = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
        // The certificate is not trusted by the client, so the TLS errors are ignored on this
        // reply.
        connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        QCOMPARE(waitFor(reply).status, 200);
        const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
        // The chain is the certificate itself plus each copy, and every entry equals the PEM the
        // server gives.
        QCOMPARE(chain.size(), copies + 1);
        const QSslCertificate own(m_server->certificatePem());
        QVERIFY(std::all_of(chain.cbegin(), chain.cend(), [&](const QSslCertificate &one) { return one == own; }));
    }

    // The certificate is renewed while the port stays the same. The connection cache is cleared
    // first so the next request makes a new handshake; a kept connection would still show the old
    // certificate. Each fingerprint must match the server's PEM at that moment.
    void httpsServesWithARenewableCertificate()
    {
        FakeServerOptions o = options();
        o.https = true;
        m_server = std::make_unique<FakeServer>(o);
        m_server->model().addLibrary(FakeLibrary(LibraryId, "Docs"));
        m_server->addToken(Token);
        const quint16 port = m_server->start();
        QVERIFY(port != 0);
        QCOMPARE(m_server->url().scheme(), QStringLiteral("https"));

        const auto peerFingerprint = [&] {
            QNetworkReply *reply = m_manager.get(signedRequest(urlOf("/api2/repos/"), "get", Token));
            connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
            const Answer answer = waitFor(reply);
            // A failed request gives an empty fingerprint, which the checks below then reject.
            if (answer.status != 200)
                return QByteArray();
            return reply->sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256);
        };
        const auto pemFingerprint = [&] {
            const QList<QSslCertificate> certificates = QSslCertificate::fromData(m_server->certificatePem());
            return certificates.isEmpty() ? QByteArray() : certificates.first().digest(QCryptographicHash::Sha256);
        };

        const QByteArray first = peerFingerprint();
        QVERIFY(!first.isEmpty());
        QCOMPARE(first, pemFingerprint());
        QVERIFY(m_server->renewCertificate());
        QCOMPARE(m_server->port(), port);
        m_manager.clearConnectionCache();
        const QByteArray second = peerFingerprint();
        QCOMPARE(second, pemFingerprint());
        QVERIFY(second != first);
        QVERIFY(m_server->requests().first().tls);
        QVERIFY(m_server->signatureErrors().isEmpty());
    }
};

TOVRIN_TEST_MAIN(TestFakeServer)
#include "tst_fakeserver.moc"
