// The two desktop helpers: file type descriptions and the wallpaper.

#include "common/apitestsupport.h"
#include "common/testmain.h"
#include "desktop-helpers.h"

#include <QDir>
#include <QFile>

// Checks fileTypeDescription against a table of extensions, and checks setWallpaper against a fake
// gsettings script placed in ~/bin.
class TestDesktopHelpers : public QObject
{
    Q_OBJECT

    QString bin() const { return QDir::homePath() + QStringLiteral("/bin"); }
    // The fake tool appends each argument it gets to this file, one per line, so the file's
    // absence shows the tool never ran.
    QString toolLog() const { return QDir::homePath() + QStringLiteral("/gsettings-args"); }

private slots:
    void fileTypeDescription_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("description");
        QTest::newRow("png") << "png" << "PNG image";
        // A leading dot is ignored, so ".png" gives the same description as "png".
        QTest::newRow("with dot") << ".png" << "PNG image";
        // Unknown extensions, an empty string and a lone dot all give an empty description.
        QTest::newRow("unknown") << "zqxv-unknown" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot only") << "." << "";
    }
    void fileTypeDescription()
    {
        QFETCH(QString, extension);
        QFETCH(QString, description);
        QCOMPARE(::fileTypeDescription(extension), description);
    }

    void wallpaper_data()
    {
        QTest::addColumn<bool>("imageExists");
        QTest::addColumn<QByteArray>("toolExit"); // empty: no tool on the path
        QTest::addColumn<bool>("refused");
        QTest::newRow("set") << true << QByteArray("0") << false;
        QTest::newRow("desktop refuses") << true << QByteArray("1") << true;
        // An empty toolExit writes no script, so PATH holds no gsettings at all.
        QTest::newRow("no settings tool") << true << QByteArray() << true;
        QTest::newRow("no such image") << false << QByteArray("0") << true;
    }
    void wallpaper()
    {
        QFETCH(bool, imageExists);
        QFETCH(QByteArray, toolExit);
        QFETCH(bool, refused);
        // Clears the previous row's script and log, so a script left by "set" cannot answer the
        // "no settings tool" row.
        QDir(bin()).removeRecursively();
        QFile::remove(toolLog());
        QVERIFY(QDir().mkpath(bin()));
        if (!toolExit.isEmpty()) {
            QFile tool(bin() + QStringLiteral("/gsettings"));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            // The script exits with toolExit, so "1" stands for the desktop refusing the change.
            tool.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + toolLog().toUtf8() + "'; done\nexit "
                       + toolExit + "\n");
            tool.close();
            tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        // PATH holds only bin(), so the fake script is the only gsettings that can be found.
        qputenv("PATH", bin().toUtf8());
        // A name a shell would split or expand must reach the tool as one URI.
        const QString image = QDir::homePath() + QStringLiteral("/my wall'paper $HOME.png");
        QFile::remove(image);
        if (imageExists) {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        apitest::LogCapture log;
        setWallpaper(image);
        qputenv("PATH", path);

        // Each refusal logs exactly one error line, and a success logs none.
        QCOMPARE(log.linesWith(QStringLiteral("error")).size(), refused ? 1 : 0);
        // With no image, setWallpaper must give up before running the tool, so no argument log
        // exists.
        if (refused && !imageExists) {
            QVERIFY(!QFile::exists(toolLog()));
        } else if (!refused) {
            QFile args(toolLog());
            QVERIFY(args.open(QIODevice::ReadOnly));
            // Percent-encoding keeps the space, quote and "$" inside one URI argument.
            QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                     (QStringList{"set", "org.gnome.desktop.background", "picture-uri",
                                  QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded)}));
        }
    }
};

TOVRIN_TEST_MAIN(TestDesktopHelpers)
#include "tst_desktophelpers.moc"
