// The public download of an installer from the fake server over real HTTP:
// into a partial file, resumed from one, and moved to a fresh name at the end.

#include "common/testmain.h"
#include "requestharness.h"

#include "api/api-client.h"
#include "api/requests/partial-file-name.h"
#include "api/requests/public-download-file-request.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace requestharness;

namespace {

// Builds 300000 bytes of i*7 cut to a char, so the pattern repeats every 256 bytes. A 1000-byte
// prefix or a cut at 100000 lands in the middle of the content, and a doubled or misplaced range
// changes the bytes that are compared.
QByteArray installer()
{
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    return bytes;
}

// Returns an empty array when the file cannot be opened, so a missing file never equals the
// non-empty installer.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY only returns from this helper, so the calling test goes on after the failure
// has been recorded.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Lists regular files only, so a check that this equals one name or none proves that no partial
// file is left behind.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files);
}

} // namespace

class TestPublicDownloadRequest : public QObject
{
    Q_OBJECT
    Harness harness;
    // Built once per test object, before initTestCase publishes it.
    const QByteArray content = installer();
    QUrl url;

private slots:
    void initTestCase()
    {
        harness.start();
        // Set once, before the file is published and before any request is made.
        CorvaneApiClient::setGlobalOptions(nullptr, "PCDRIVER", true);
        // Every test downloads from this URL, whose last path segment gives the partial name its
        // "setup.msi." prefix.
        url = harness.server->publishFile(QStringLiteral("setup.msi"), content);
    }

    void init() { harness.reset(); }

    void partialNamesCarryEightRandomCharacters()
    {
        // The name is the original name, a dot, eight letters or digits, then ".partial". The
        // second check shows that two calls for the same name differ, so the eight characters are
        // random rather than derived from the name.
        const QRegularExpression form(QStringLiteral("^Report\\.docx\\.[A-Za-z0-9]{8}\\.partial$"));
        QVERIFY(form.match(partialFileName(QStringLiteral("Report.docx"))).hasMatch());
        QVERIFY(partialFileName(QStringLiteral("a")) != partialFileName(QStringLiteral("a")));
    }

    void aDownloadEndsUnderAFreshName()
    {
        QTemporaryDir dir;
        // An empty partial path lets the request choose its own partial file in the target
        // directory, named after the URL's last segment.
        PublicDownLoadFileRequest request(url.toString(), dir.path(), QString(), QString());
        QVERIFY(request.partialFilePath().startsWith(dir.path() + "/setup.msi."));
        QVERIFY(request.partialFilePath().endsWith(".partial"));
        QList<qint64> received;
        connect(&request, &CorvaneApiRequest::downloadProgress, this,
                [&received](qint64 bytes, qint64) { received << bytes; });

        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.succeeded);
        // The finished file is renamed to 32 lowercase hex characters plus the original extension,
        // not to setup.msi.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.msi$"))
                    .match(QFileInfo(request.filePath()).fileName())
                    .hasMatch());
        QCOMPARE(QFileInfo(request.filePath()).path(), dir.path());
        QCOMPARE(readFile(request.filePath()), content);
        // Only the final file remains, so the partial was moved rather than copied.
        QCOMPARE(filesIn(dir.path()), QStringList{QFileInfo(request.filePath()).fileName()});
        // The last progress report equals the full size, 300000 bytes.
        QCOMPARE(received.last(), qint64(content.size()));

        const RecordedRequest seen = harness.onlyRequest();
        // A fresh download asks for no range, and a public download sends no client-version
        // header.
        QVERIFY(seen.header("Range").isEmpty());
        QVERIFY(seen.header("x-share-client-version").isEmpty());
    }

    void aPartialFileIsResumed()
    {
        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("earlier.partial"));
        // With 1000 bytes already present, the request must ask for "bytes=1000-", which is offset
        // 1000 counted from zero. On success it also removes the named partial file.
        writeFile(partial, content.left(1000));
        PublicDownLoadFileRequest request(url.toString(), dir.path(), partial, QString());
        QVERIFY(Harness::run(request).succeeded);
        QCOMPARE(harness.onlyRequest().header("Range"), QByteArray("bytes=1000-"));
        QCOMPARE(readFile(request.filePath()), content);
        QVERIFY(!QFile::exists(partial));
    }

    void aServerIgnoringTheRangeStartsThePartialAfresh()
    {
        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("earlier.partial"));
        writeFile(partial, content.left(1000));
        // The fault answers 200 with the whole body and ignores the Range. The request must
        // therefore empty the partial file before writing, or the result would hold 301000 bytes.
        harness.server->addFault(FaultRule::answer(url.path(), 200, content));
        PublicDownLoadFileRequest request(url.toString(), dir.path(), partial, QString());
        QVERIFY(Harness::run(request).succeeded);
        QCOMPARE(readFile(request.filePath()), content); // not the first 1000 bytes twice
    }

    void aMissingPartialStartsFromTheBeginning()
    {
        QTemporaryDir dir;
        // A named partial that does not exist is replaced by a generated name in the directory,
        // and no Range is sent.
        PublicDownLoadFileRequest request(url.toString(), dir.path(), dir.filePath("gone.partial"), QString());
        QVERIFY(request.partialFilePath().startsWith(dir.path() + "/setup.msi."));
        QVERIFY(Harness::run(request).succeeded);
        QVERIFY(harness.onlyRequest().header("Range").isEmpty());
        QCOMPARE(readFile(request.filePath()), content);
    }

    void anEmptyFileCompletes()
    {
        QTemporaryDir dir;
        // A zero-length body still produces a final file, of size 0.
        const QUrl empty = harness.server->publishFile(QStringLiteral("empty.msi"), QByteArray());
        PublicDownLoadFileRequest request(empty.toString(), dir.path(), QString(), QString());
        QVERIFY(Harness::run(request).succeeded);
        QVERIFY(QFileInfo(request.filePath()).isFile());
        QCOMPARE(QFileInfo(request.filePath()).size(), 0);
    }

    void aLongNameKeepsItsEndInThePartialName()
    {
        // 250 'n' plus ".msi" makes 254 characters. The partial name is cut to 200 while keeping
        // its ".partial" end. Only the constructor runs here, so the URL is never contacted.
        const QString name = QString(250, QLatin1Char('n')) + QStringLiteral(".msi");
        PublicDownLoadFileRequest request("http://127.0.0.1:9/" + name, "/somewhere", QString(), QString());
        const QString partialName = QFileInfo(request.partialFilePath()).fileName();
        QCOMPARE(partialName.size(), 200);
        QVERIFY(partialName.endsWith(".partial"));
    }

    void aCutDownloadFailsAndKeepsItsPartialFile()
    {
        QTemporaryDir dir;
        // The server cuts the body after 100000 bytes. The request fails, leaves filePath empty,
        // and keeps the partial file with no more than the bytes received, ready for a later
        // resume.
        harness.server->addFault(FaultRule::cut(url.path(), 100000));
        PublicDownLoadFileRequest request(url.toString(), dir.path(), QString(), QString());
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.failed);
        QVERIFY(request.filePath().isEmpty());
        QVERIFY(QFile::exists(request.partialFilePath()));
        QVERIFY(QFileInfo(request.partialFilePath()).size() <= 100000);
    }

    // A file that would pass its size limit fails and leaves nothing, whether
    // its length is announced or not, and a resumed part counts too.
    void aFilePastItsLimitFailsAndGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("fits");
        // Limits of size-1 and size show that a file exactly at its limit passes, so only a larger
        // file fails.
        const qint64 size = installer().size();
        QTest::newRow("announced") << "plain" << size - 1 << false;
        QTest::newRow("chunked, no length") << "chunked" << size - 1 << false;
        // In the resumed rows the 1000 bytes already on disk count toward the limit.
        QTest::newRow("resumed") << "resumed" << size - 1 << false;
        QTest::newRow("exactly the limit") << "plain" << size << true;
        QTest::newRow("chunked, exactly the limit") << "chunked" << size << true;
        QTest::newRow("resumed, exactly the limit") << "resumed" << size << true;
    }
    void aFilePastItsLimitFailsAndGoes()
    {
        QFETCH(QString, how);
        QFETCH(qint64, limit);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        QString partial;
        if (how == QLatin1String("resumed")) {
            partial = dir.filePath(QStringLiteral("earlier.partial"));
            writeFile(partial, content.left(1000));
        }
        // Chunked replies carry no Content-Length, so the limit can only be caught while the bytes
        // are counted.
        if (how == QLatin1String("chunked"))
            harness.server->addFault(FaultRule::sendChunked(url.path()));
        PublicDownLoadFileRequest request(url.toString(), dir.path(), partial, QString());
        request.setMaxFileSize(limit);
        const Outcome outcome = Harness::run(request);
        QCOMPARE(outcome.succeeded, fits);
        // A failure leaves the directory empty, including a partial file that was being resumed.
        QCOMPARE(filesIn(dir.path()), fits ? QStringList{QFileInfo(request.filePath()).fileName()} : QStringList());
        if (fits)
            QCOMPARE(readFile(request.filePath()), content);
    }

    void anErrorStatusFailsWithoutAFile()
    {
        QTemporaryDir dir;
        // The 404 surfaces as the error code, and no partial file is left in the directory.
        harness.server->addFault(FaultRule::answer(url.path(), 404, "missing"));
        PublicDownLoadFileRequest request(url.toString(), dir.path(), QString(), QString());
        const Outcome outcome = Harness::run(request);
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.error.httpCode, 404);
        QVERIFY(filesIn(dir.path()).isEmpty());
    }
};

TOVRIN_TEST_MAIN(TestPublicDownloadRequest)
#include "tst_publicdownloadrequest.moc"
