#pragma once
// What a test tells the fake server: the secrets it shares with the client, the
// account that may log in, and the forms its replies take. The defaults suit most
// tests; the AES key and the authorisation secret must match the client's.

#include <QByteArray>
#include <QString>

struct FakeServerOptions
{
    enum class LoginChallenge { None, PhoneCode, Captcha };
    enum class ListingForm { Object, Array };    // folder listings
    enum class LinkForm { QuotedText, Object };  // download, upload and update links
    // A move of items into the folder they are in: answered done with nothing
    // changed; done with each item under a numbered name, as a copy onto a
    // taken name goes; or refused.
    enum class MoveInPlace { Nothing, Number, Refuse };

    struct VersionAnswer
    {
        QString status = "N";
        QString description;
        QString updateUrl;
        QString serverVersion = "1.0.0";
        QString updateVersion;
    };

    bool https = false;
    // HTTPS: a new key and certificate at every handshake, and no session to
    // resume, as a server (or anyone on the path) that changes it each time.
    bool certificatePerHandshake = false;
    // HTTPS with one certificate: the handshake sends this many copies of it
    // after it, as a server with a long chain, for the client to read and copy.
    int chainCopies = 0;
    QByteArray aesKey;      // 32 bytes
    QString authSecret;     // the token of requests made without an account

    // The one account that logs in.
    QString userName = "alice@example.com";
    QString password = "alice-password";
    qint64 userId = 7;
    QString loginName = "alice";
    QString nickName = "Alice";
    QString permission = "rw";
    QString loginToken = "5f2b1c9e8a7d6043b1e2f3a4c5d6e7f8091a2b3c";

    LoginChallenge loginChallenge = LoginChallenge::None;
    QString telephone = "138****0000"; // shown by the 490 answer
    QString phoneCode = "246810";
    QString captchaAnswer = "7xk2";

    ListingForm listingForm = ListingForm::Object;
    LinkForm linkForm = LinkForm::QuotedText;
    bool renameFileWithRedirect = false; // answer a file rename with 301 to the new path
    MoveInPlace moveInPlace = MoveInPlace::Nothing;
    bool keepRequestBodies = true; // false: the request log forgets bodies (large transfers)
    VersionAnswer version;
    QString latestClientVersion = "4.8.0.210101"; // what the update server publishes
};
