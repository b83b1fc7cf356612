/*
 * Checks ApiError as a plain value: what a default one holds, what each make function fills in and
 * leaves at its default, and the text toString gives for each kind. Every case builds the value
 * directly, with no network, and compares its fields one by one.
 */
#include "api/api-error.h"
#include "common/testmain.h"

#include <QObject>
#include <QtTest>

class TestApiError : public QObject
{
    Q_OBJECT
private slots:
    void defaultHasEveryFieldSet()
    {
        // A default error counts as a network error with code 0, no Qt network error, no text, no
        // SSL reply and an empty SSL list.
        const ApiError error;
        QCOMPARE(error.kind, int(ApiError::Network));
        QCOMPARE(error.httpCode, 0);
        QCOMPARE(error.networkError, QNetworkReply::NoError);
        QVERIFY(error.errorText.isEmpty());
        QVERIFY(!error.sslReply);
        QVERIFY(error.sslErrors.isEmpty());
    }

    void makeFunctionsSetOnlyTheirKind()
    {
        const ApiError network = ApiError::makeNetworkError(QNetworkReply::ConnectionRefusedError,
                                                            QStringLiteral("refused"));
        QCOMPARE(network.kind, int(ApiError::Network));
        QCOMPARE(network.networkError, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(network.errorText, QStringLiteral("refused"));
        QCOMPARE(network.httpCode, 0);

        // An HTTP error carries only its status: 404 goes to httpCode while networkError stays
        // NoError.
        const ApiError http = ApiError::makeHttpError(404);
        QCOMPARE(http.kind, int(ApiError::Http));
        QCOMPARE(http.httpCode, 404);
        QCOMPARE(http.networkError, QNetworkReply::NoError);
        // The server's own text never travels in the error value.
        QVERIFY(http.errorText.isEmpty());

        // A reply that is not readable JSON is reported as an HTTP error with status 500, not as a
        // kind of its own.
        const ApiError json = ApiError::makeJsonError();
        QCOMPARE(json.kind, int(ApiError::Http));
        QCOMPARE(json.httpCode, 500);

        const QList<QSslError> sslErrors{QSslError(QSslError::CertificateExpired)};
        // A null reply is accepted here; the list of SSL errors is kept as given and compared by
        // value.
        const ApiError ssl = ApiError::makeSslError(nullptr, sslErrors);
        QCOMPARE(ssl.kind, int(ApiError::Ssl));
        QCOMPARE(ssl.sslErrors, sslErrors);
        QCOMPARE(ssl.httpCode, 0);

        // The message maker takes an optional code first; without one, as in the last check,
        // httpCode stays 0.
        const ApiError message = ApiError::makeMessageError(7, QStringLiteral("text"));
        QCOMPARE(message.kind, int(ApiError::Message));
        QCOMPARE(message.httpCode, 7);
        QCOMPARE(message.errorText, QStringLiteral("text"));
        QCOMPARE(ApiError::makeMessageError(QStringLiteral("x")).httpCode, 0);
    }

    void toString_data()
    {
        QTest::addColumn<ApiError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("network") << ApiError::makeNetworkError(QNetworkReply::HostNotFoundError,
                                                               QStringLiteral("Invalid host name"))
                                 << QStringLiteral("Network error: Invalid host name");
        // The prefix stays even when the text is empty: the result is the prefix followed by
        // nothing.
        QTest::newRow("network without text")
            << ApiError::makeNetworkError(QNetworkReply::UnknownNetworkError, QString())
            << QStringLiteral("Network error: ");
        QTest::newRow("ssl") << ApiError::makeSslError(nullptr, {}) << QStringLiteral("SSL error");
        // HTTP errors give one fixed text whatever the status, 502 here.
        QTest::newRow("http") << ApiError::makeHttpError(502) << QStringLiteral("Server error");
        QTest::newRow("message") << ApiError::makeMessageError(QStringLiteral("as given"))
                                 << QStringLiteral("as given");
        // A kind outside the enum gives an empty string rather than any of the fixed texts.
        ApiError unknown;
        unknown.kind = 9;
        QTest::newRow("unknown kind") << unknown << QString();
    }

    void toString()
    {
        QFETCH(ApiError, error);
        QFETCH(QString, text);
        QCOMPARE(error.toString(), text);
    }
};

TOVRIN_TEST_MAIN(TestApiError)
#include "tst_apierror.moc"
