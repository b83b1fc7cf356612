/*
 * Checks the certificate text helpers against two PEM fixtures, a self-signed certificate and a
 * leaf issued by another authority. initTestCase loads both into members before any test runs.
 * Data-driven tests take rows from each _data method into the matching test through QFETCH and
 * QTEST, covering hex pairing, digest fingerprints and subject values. The other tests compare
 * whole descriptions, joined SSL error text and the cipher summary with literal expected strings.
 * The digest and subject rows read the loaded members, so they depend on initTestCase having
 * filled them first.
 */
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "utils/cert-utils.h"

#include <QFile>

namespace {

// Gives a null certificate when the file cannot be opened, so a missing fixture shows up in the
// null checks of initTestCase.
QSslCertificate loadCertificate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

} // namespace

class TestCertUtils : public QObject
{
    Q_OBJECT

private:
    // Both fixtures are filled once by initTestCase and shared by every test and data row below;
    // they stay null until then.
    QSslCertificate selfSigned_;
    QSslCertificate leaf_;

private slots:
    void initTestCase()
    {
        // From the source tree CTest names: a compiler cache may leave __FILE__
        // relative, which QFINDTESTDATA then resolves wrongly.
        const QString data = qEnvironmentVariable("TOVRIN_SOURCE_DIR") + "/tests/utils/data/";
        selfSigned_ = loadCertificate(data + "selfsigned.pem");
        leaf_ = loadCertificate(data + "leaf.pem");
        // A failing check in initTestCase stops the whole run, so no test compares against an
        // unloaded certificate.
        QVERIFY(!selfSigned_.isNull());
        QVERIFY(!leaf_.isNull());
    }

    // The rows show that hexWithColons upper-cases the digits and puts a colon after every second
    // one. An odd last digit stays alone, so "abc" gives "AB:C". Input that is already paired
    // keeps its single colons.
    void hexIsPairedWithColons_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("paired");
        QTest::newRow("even") << QByteArray("a1b2c3") << "A1:B2:C3";
        QTest::newRow("odd") << QByteArray("abc") << "AB:C";
        QTest::newRow("one pair") << QByteArray("0f") << "0F";
        QTest::newRow("single") << QByteArray("f") << "F";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("already paired") << QByteArray("01:02:0a") << "01:02:0A";
        QTest::newRow("already paired, odd") << QByteArray("7f:1e:2") << "7F:1E:2";
    }

    void hexIsPairedWithColons()
    {
        QFETCH(QByteArray, hex);
        QTEST(hexWithColons(hex), "paired");
    }

    // QtTest calls this after initTestCase, so the members already hold the fixtures. The
    // null-certificate row expects an empty string rather than a digest.
    void digestsArePairedFingerprints_data()
    {
        QTest::addColumn<QSslCertificate>("certificate");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QString>("text");
        // Fingerprints as an independent tool prints them for the fixtures.
        QTest::newRow("sha1") << selfSigned_ << int(QCryptographicHash::Sha1)
                              << "F0:F9:D6:78:9B:CF:43:D2:65:1F:81:0C:6B:24:87:93:C3:9F:F1:69";
        QTest::newRow("md5") << leaf_ << int(QCryptographicHash::Md5)
                             << "C2:8F:1A:B2:86:D7:33:C9:44:8F:14:14:B5:E0:49:0B";
        QTest::newRow("null certificate") << QSslCertificate() << int(QCryptographicHash::Sha1) << "";
    }

    void digestsArePairedFingerprints()
    {
        QFETCH(QSslCertificate, certificate);
        QFETCH(int, algorithm);
        // The algorithm is stored in the row as an int and cast back to the enum here.
        QTEST(certificateDigestText(certificate, QCryptographicHash::Algorithm(algorithm)), "text");
    }

    // A self-signed certificate with two common names and no unit: both
    // sections show the same names, the missing unit is marked, the serial
    // number that Qt already pairs keeps single colons.
    void selfSignedDescription()
    {
        // The comparison is exact, so the column padding, the blank line before each heading and
        // the final line feed all belong to the expected format.
        QCOMPARE(certificateDescription(selfSigned_),
                 QStringLiteral("\nIssued To\n"
                                "CommonName(CN):             second.example,first.example\n"
                                "Organization(O):            Example Org\n"
                                "OrganizationalUnitName(OU): <Not Part of Certificate>\n"
                                "Serial Number:              01:02:03:04:05\n"
                                "\nIssued By\n"
                                "CommonName(CN):             second.example,first.example\n"
                                "Organization(O):            Example Org\n"
                                "OrganizationalUnitName(OU): <Not Part of Certificate>\n"
                                "\nPeriod Of Validity\n"
                                "Begins On:    Mon Dec 14 16:50:15 2026 GMT\n"
                                "Expires On:   Wed Nov 20 16:50:15 2126 GMT\n"
                                "\nFingerprints\n"
                                "SHA1 Fingerprint:\n"
                                "F0:F9:D6:78:9B:CF:43:D2:65:1F:81:0C:6B:24:87:93:C3:9F:F1:69\n"
                                "MD5 Fingerprint:\n"
                                "82:37:C1:24:4F:CB:BD:ED:92:3D:D6:AB:87:D8:A2:9B\n"));
    }

    void issuedCertificateNamesItsAuthority()
    {
        const QString text = certificateDescription(leaf_);
        // Only the naming sections are checked with contains, which leaves out the leaf's validity
        // period and fingerprints; qPrintable(text) prints the whole description when the check
        // fails.
        QVERIFY2(text.contains("\nIssued To\n"
                               "CommonName(CN):             leaf.example\n"
                               "Organization(O):            Leaf Org\n"
                               "OrganizationalUnitName(OU): Web\n"
                               "Serial Number:              7F:1E:2D:3C:4B:5A:69:78:87:96:A5:B4:C3:D2:E1:F0\n"
                               "\nIssued By\n"
                               "CommonName(CN):             Tovrin Test Root\n"
                               "Organization(O):            Tovrin Test\n"
                               "OrganizationalUnitName(OU): Certificates\n"),
                 qPrintable(text));
    }

    void nullCertificateDescription()
    {
        // A null certificate gives only a dash between line feeds instead of empty sections.
        QCOMPARE(certificateDescription(QSslCertificate()), QStringLiteral("\n-\n"));
    }

    // Several values of one attribute are joined with commas in the order shown. An absent
    // attribute gives an empty string, not the placeholder used in descriptions.
    void subjectValues_data()
    {
        QTest::addColumn<int>("attribute");
        QTest::addColumn<QString>("text");
        QTest::newRow("two common names") << int(QSslCertificate::CommonName)
                                          << "second.example,first.example";
        QTest::newRow("one organization") << int(QSslCertificate::Organization) << "Example Org";
        QTest::newRow("none") << int(QSslCertificate::OrganizationalUnitName) << "";
    }

    void subjectValues()
    {
        QFETCH(int, attribute);
        QTEST(certSubjectText(selfSigned_, QSslCertificate::SubjectInfo(attribute)), "text");
    }

    void errorsAreOneLineEach()
    {
        const QSslError mismatch(QSslError::HostNameMismatch, leaf_);
        const QSslError untrusted(QSslError::SelfSignedCertificate, selfSigned_);
        // Each error contributes its errorString and a line feed, in list order, and an empty list
        // gives an empty string.
        QCOMPARE(sslErrorsText({mismatch, untrusted}),
                 mismatch.errorString() + "\n" + untrusted.errorString() + "\n");
        QCOMPARE(sslErrorsText({}), QString());
    }

    void cipherText()
    {
        const QSslCipher cipher(QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384"));
        // The expected text needs the TLS library to offer this cipher, so a null cipher goes to
        // SKIP_UNLESS_CI instead of the comparison.
        if (cipher.isNull())
            SKIP_UNLESS_CI("the TLS library does not offer this cipher");
        QCOMPARE(sslCipherText(cipher), QStringLiteral("Authentication:  RSA\n"
                                                       "Encryption:      AESGCM(256)\n"
                                                       "Key Exchange:    ECDH\n"
                                                       "Cipher Name:     ECDHE-RSA-AES256-GCM-SHA384\n"
                                                       "Protocol:        TLSv1.2\n"
                                                       "Supported Bits:  256\n"
                                                       "Used Bits:       256\n"));
    }
};

TOVRIN_TEST_MAIN(TestCertUtils)
#include "tst_certutils.moc"
