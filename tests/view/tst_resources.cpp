// The resources the windows name, and the Chinese translation: built from its
// source at build time, loaded from the resource, and complete for every text
// the code passes through tr().

#include "common/testmain.h"
#include "common/waits.h"
#include "view/kitresources.h"

#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// The committed translation source is read from the source tree named by this environment
// variable, not from the build folder.
QString sourceDir()
{
    return qEnvironmentVariable("TOVRIN_SOURCE_DIR");
}

// One message of a Qt .ts file. finished is false when the translation element carries a type
// attribute, such as type="unfinished".
struct TsMessage
{
    QString context;
    QString source;
    QString translation;
    bool finished;
};

// Streams the file in document order. A context's <name> sets the context for the messages that
// follow it, <source> starts a new message, and <translation> completes the message and appends
// it. A source that has no translation element is never appended. A file that cannot be opened
// gives an empty list.
QList<TsMessage> readTs(const QString &path)
{
    QList<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            message = TsMessage{context, xml.readElementText(), QString(), false};
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute is read before readElementText, which moves the reader past the start
            // element and its attributes.
            message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            message.translation = xml.readElementText();
            messages << message;
        }
    }
    return messages;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    // Loads the kit's resources so that the ":/" paths below can be found.
    void initTestCase() { initKitResources(); }

    void namedImagesAreResources_data()
    {
        QTest::addColumn<QString>("path");
        // Each row is named after its path, so a failure shows which image is missing.
        for (const char *path : {":/oem_icon/appicon.png", ":/oem_icon/logoicon.png", ":/image/close.png",
                                 ":/image/minimize.png", ":/image/error_code.png", ":/image/ent_password_icon.png",
                                 ":/button/refresh_bt_code.png", ":/button/down_arrow.png",
                                 ":/images/sync/rotate.png", ":/css/check_box_1.png", ":/css/radio_button_4.png",
                                 ":/images/selected.png", ":/synch/synch_null.png"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void namedImagesAreResources()
    {
        QFETCH(QString, path);
        // QImage is null both when the path is not in the resources and when its data cannot be
        // decoded.
        QVERIFY(!QImage(path).isNull());
    }

    void trayIconHoldsSeveralSizes()
    {
        QImageReader reader(QStringLiteral(":/corvane.ico"));
        QCOMPARE(reader.format(), QByteArray("ico"));
        // The .ico must hold at least three images, so the icon has several sizes to choose from;
        // 16 and 48 must come out at exactly those sizes.
        QVERIFY(reader.imageCount() >= 3);
        const QIcon icon(QStringLiteral(":/corvane.ico"));
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(48, 48).size(), QSize(48, 48));
    }

    void translationLoadsFromTheResource()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/vekdrive_zh.qm")));
        QCOMPARE(translator.translate("QObject", "My Repositories"), QStringLiteral("我的资料库"));
        QCOMPARE(translator.translate("LoginPage", "Login"), QStringLiteral("登录"));
        QCOMPARE(translator.translate("CorvaneTrayIcon", "&Quit"), QStringLiteral("退出(&Q)"));
        // Every message of the source has its text in the compiled file.
        for (const TsMessage &message : readTs(sourceDir() + QStringLiteral("/translations/vekdrive_zh.ts"))) {
            // translate() gives an empty string for a message the compiled file lacks. Each source
            // message must therefore have been compiled with exactly the text that its .ts entry
            // holds.
            QCOMPARE(translator.translate(message.context.toUtf8().constData(), message.source.toUtf8().constData()),
                     message.translation);
        }
    }

    // Runs lupdate over the sources into a copy of the translation: every text
    // passed through tr() must be there, translated, and nothing stale kept.
    void translationCoversEveryText()
    {
        // lupdate is looked up on PATH first, then in /usr/lib/qt5/bin.
        QString lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"));
        if (lupdate.isEmpty())
            lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"), {QStringLiteral("/usr/lib/qt5/bin")});
        QVERIFY2(!lupdate.isEmpty(), "lupdate (qttools5-dev-tools) is needed");
        const QString committed = sourceDir() + QStringLiteral("/translations/vekdrive_zh.ts");
        // lupdate rewrites the .ts file it is given, so it runs on a copy in a temporary folder
        // and the committed file stays untouched.
        QTemporaryDir scratch;
        const QString copy = scratch.filePath(QStringLiteral("check.ts"));
        QVERIFY(QFile::copy(committed, copy));

        QProcess run;
        run.setWorkingDirectory(sourceDir());
        // Scans the three source folders. -no-obsolete drops entries whose text is gone from the
        // sources, and -locations none leaves out file and line references.
        run.start(lupdate, {"-no-obsolete", "-locations", "none", "src", "publicsrc", "platform", "-ts", copy});
        QVERIFY(run.waitForFinished(waits::kSucceedsMs));
        QCOMPARE(run.exitCode(), 0);

        QStringList untranslated;
        for (const TsMessage &message : readTs(copy)) {
            // A message counts as untranslated when it is marked unfinished or its translation is
            // empty. Each one is reported as "context: source".
            if (!message.finished || message.translation.isEmpty())
                untranslated << message.context + QStringLiteral(": ") + message.source;
        }
        QVERIFY2(untranslated.isEmpty(), qPrintable("untranslated:\n" + untranslated.join('\n')));
        // Equal counts catch stale entries: because of -no-obsolete, a text removed from the
        // sources leaves the copy shorter than the committed file.
        QCOMPARE(readTs(copy).size(), readTs(committed).size());
    }
};

TOVRIN_TEST_MAIN(TestResources)
#include "tst_resources.moc"
