// The signed-package check against packages that the openssl tool signs at test
// time, and the installer stand-in's journal.

#include "common/filemode.h"
#include "common/packagesigning.h"
#include "common/testmain.h"
#include "platform/package-installer.h"
#include "platform/signed-package.h"

#include <QTemporaryDir>

using namespace packagesigning;
using platform::PackageCheck;

// Registering the enum as a metatype lets QTest use it as a data column (see the "result" column)
// and fetch it with QFETCH.
Q_DECLARE_METATYPE(platform::PackageCheck)

namespace {

// The length 31 is passed explicitly so the embedded NUL does not end the literal; repeated 200
// times, this gives 6200 bytes of payload.
const QByteArray payload = QByteArray("MSI installer bytes\0\x01\x02 and more", 31).repeated(200);
// The publisher and the stranger share this subject, so only the issuing chain tells their
// signatures apart.
const QString publisherSubject = QStringLiteral("/O=Tovrin Publishing/CN=Tovrin Drive Updates");

} // namespace

class TestSignedPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir keys;
    Signer root;      // the publisher's certificate that the settings name
    Signer publisher; // issued by root to the publisher's subject
    Signer colleague; // issued by root to another subject
    Signer stranger;  // self-signed under the publisher's subject

    // The trusted setting pairs the root's certificate with the publisher's subject, so a signer
    // passes only if it chains to root and carries that subject.
    platform::PackagePublisher configured() const { return {root.certificatePem(), publisher.subject()}; }

    QString packageFile(const QByteArray &data)
    {
        // The counter is shared by every call in the run, so each package, and its ".payload"
        // output next to it, gets a fresh name and never collides with an earlier test's files.
        static int count = 0;
        const QString path = keys.filePath(QStringLiteral("package%1.msi").arg(++count));
        writeFile(path, data);
        return path;
    }

    PackageCheck check(const QByteArray &package, const platform::PackagePublisher &publisher, QByteArray *written)
    {
        const QString path = packageFile(package);
        const QString out = path + QStringLiteral(".payload");
        const PackageCheck result = platform::verifySignedPackage(path, publisher, out);
        *written = QFile::exists(out) ? readFile(out) : QByteArray("<none>");
        if (result == PackageCheck::Verified)
            [&] { QCOMPARE(testenv::fileMode(out), 0600); }();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(keys.isValid());
        root = selfSigned(keys.path(), "root", "/O=Tovrin Publishing/CN=Tovrin Root");
        publisher = issuedBy(root, "publisher", publisherSubject);
        colleague = issuedBy(root, "colleague", "/O=Tovrin Publishing/CN=Someone Else");
        stranger = selfSigned(keys.path(), "stranger", publisherSubject);
        // The rendered subject is comma-separated with the fields in reverse order from the slash
        // form; configured() passes this exact string on.
        QCOMPARE(publisher.subject(), QStringLiteral("CN=Tovrin Drive Updates,O=Tovrin Publishing"));
    }

    void aPublisherSignedPackageVerifiesInEveryForm_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("S/MIME") << "SMIME";
        QTest::newRow("DER") << "DER";
        QTest::newRow("PEM") << "PEM";
    }
    void aPublisherSignedPackageVerifiesInEveryForm()
    {
        QFETCH(QString, format);
        QByteArray written;
        QCOMPARE(check(sign(publisher, payload, format), configured(), &written), PackageCheck::Verified);
        QCOMPARE(written, payload);
    }

    void theSignersOwnCertificateCanBeThePublisher()
    {
        QByteArray written;
        // Here the trusted certificate is the signer's own, and the subject carries a "subject="
        // prefix that verification is expected to accept.
        const platform::PackagePublisher own{publisher.certificatePem(), "subject=" + publisher.subject()};
        QCOMPARE(check(sign(publisher, payload), own, &written), PackageCheck::Verified);
        QCOMPARE(written, payload);
    }

    void otherPackagesWriteNothing_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<PackageCheck>("result");
        QTest::newRow("unsigned") << payload << PackageCheck::NotSigned;
        QTest::newRow("empty") << QByteArray() << PackageCheck::NotSigned;
        // A detached signature does not embed the content, so there is nothing to extract and the
        // result is NotSigned.
        QTest::newRow("detached signature") << sign(publisher, payload, "DER", true) << PackageCheck::NotSigned;
        QTest::newRow("signed by a stranger") << sign(stranger, payload) << PackageCheck::BadSignature;
        QTest::newRow("signed by another subject") << sign(colleague, payload) << PackageCheck::OtherPublisher;

        QByteArray altered = sign(publisher, payload, "DER");
        // Adding 3 moves to the space after "MSI", so the change lands inside the signed content
        // rather than in the signature structure.
        const int at = altered.indexOf("MSI installer bytes") + 3;
        // If indexOf misses and returns -1, at becomes 2; this guard catches that case.
        QVERIFY(at > 3);
        altered[at] = 'X';
        QTest::newRow("altered content") << altered << PackageCheck::BadSignature;

        QByteArray truncated = sign(publisher, payload, "DER");
        // Dropping the last 40 bytes breaks the DER structure, so the package no longer parses as
        // signed and is reported NotSigned rather than BadSignature.
        truncated.chop(40);
        QTest::newRow("cut short") << truncated << PackageCheck::NotSigned;
    }
    void otherPackagesWriteNothing()
    {
        QFETCH(QByteArray, package);
        QFETCH(PackageCheck, result);
        QByteArray written;
        QCOMPARE(check(package, configured(), &written), result);
        QCOMPARE(written, QByteArray("<none>"));
    }

    void withoutAPublisherNothingVerifies_data()
    {
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<QString>("subject");
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("no subject") << root.certificatePem() << QString();
        QTest::newRow("no certificate") << QByteArray() << publisher.subject();
        QTest::newRow("broken certificate") << QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n") << publisher.subject();
    }
    void withoutAPublisherNothingVerifies()
    {
        QFETCH(QByteArray, certificate);
        QFETCH(QString, subject);
        QByteArray written;
        // Each row must already be rejected as a publisher; only then is NoPublisher, with no
        // output, the expected verdict.
        QVERIFY(!platform::isUsablePublisher({certificate, subject}));
        QCOMPARE(check(sign(publisher, payload), {certificate, subject}, &written), PackageCheck::NoPublisher);
        QCOMPARE(written, QByteArray("<none>"));
        // The configured pair must still pass, so the rejections above come from each row's data
        // and are not a blanket refusal.
        QVERIFY(platform::isUsablePublisher(configured()));
    }

    void theContentNeverReplacesAnExistingFile()
    {
        const QString path = packageFile(sign(publisher, payload));
        const QString out = keys.filePath(QStringLiteral("taken.msi"));
        QVERIFY(writeFile(out, "someone's file"));
        // An output path that already exists yields NotWritten, and the next line confirms its
        // bytes are left as they were.
        QCOMPARE(platform::verifySignedPackage(path, configured(), out), PackageCheck::NotWritten);
        QCOMPARE(readFile(out), QByteArray("someone's file"));
        QCOMPARE(platform::verifySignedPackage(keys.filePath("missing.msi"), configured(), out),
                 PackageCheck::Unreadable);
    }

    void theInstallerRecordsWhatItWouldInstall()
    {
        // This assumes no earlier test started the installer, since the recorded requests persist
        // for the process.
        QVERIFY(platform::packageInstallerRequests().isEmpty());
        QVERIFY(platform::startPackageInstaller(QStringLiteral("/home/a/first.msi")));
        QVERIFY(platform::startPackageInstaller(QStringLiteral("/home/a/second one.msi")));
        QCOMPARE(platform::packageInstallerRequests(),
                 (QStringList{"/home/a/first.msi", "/home/a/second one.msi"}));
        // Each journal line is tab-separated: "/i", the path, then "/qb", one line per request in
        // call order.
        QCOMPARE(readFile(platform::packageInstallerJournal()).split('\n').first(),
                 QByteArray("/i\t/home/a/first.msi\t/qb"));
        QVERIFY(platform::packageInstallerJournal().startsWith(QDir::homePath()));
        QCOMPARE(testenv::fileMode(QFileInfo(platform::packageInstallerJournal()).path()), 0700);
    }
};

TOVRIN_TEST_MAIN(TestSignedPackage)
#include "tst_signedpackage.moc"
