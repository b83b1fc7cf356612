// The file loading dialog, with the transfer manager's answers scripted, and
// once with the transfer manager itself.

#include "common/testmain.h"
#include "common/waits.h"
#include "file/file-mgr.h"
#include "mgr/account.h"
#include "mgr/settingmg.h"
#include "mgr/vekconfig.h"
#include "platform/shell-open.h"
#include "view/baseuiwidget/ctextbutton.h"
#include "view/fileloading.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <deque>
#include <memory>

namespace {

// The local copy the scripted downloads produce.
QString localCopy()
{
    // Every ScriptedLoading opens this one path, whatever its remote path says, so init rewrites
    // it before each test.
    return QDir::home().filePath(QStringLiteral("cache/lib-1/docs/report.xlsx"));
}

// mkpath creates the missing parent directories and the two bytes give the copy some content; a
// failed QVERIFY here returns only from this helper, though the failure is still recorded.
void writeLocalCopy(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK");
}

// Answers the polls from a script; an empty script means the download is over.
class ScriptedLoading : public FileLoading
{
public:
    // The remote path carries markup characters, which followsTheDownloadThenOpensTheFile expects
    // to see literally in the name label.
    ScriptedLoading(std::deque<std::optional<DownloadProgress>> script)
        : FileLoading(QStringLiteral("lib-1"), QStringLiteral("/docs/<b>Q&A <draft>.xlsx"), localCopy()),
          script(std::move(script))
    {
    }

protected:
    // Pops the front only while more than one entry remains, so the last entry repeats on every
    // later poll: {a, b} yields a, b, b, ... An empty script yields nullopt at once.
    std::optional<DownloadProgress> queryDownload() const override
    {
        if (script.empty())
            return std::nullopt;
        const auto next = script.front();
        if (script.size() > 1)
            script.pop_front();
        return next;
    }

private:
    // mutable because the overridden query is const, yet each call consumes the script.
    mutable std::deque<std::optional<DownloadProgress>> script;
};

FileLoading::DownloadProgress progress(qint64 done, qint64 total)
{
    return FileLoading::DownloadProgress{done, total};
}

} // namespace

class TestFileLoading : public QObject
{
    Q_OBJECT

    // What the dialog asked the desktop to open since the last look.
    static QStringList opened() { return platform::takeShellOpened(); }

private slots:
    void initTestCase() { OrlendConfig::instance(); }
    // Drains opens left by earlier tests and recreates the local copy, which
    // aLinkInPlaceOfTheCopyOpensNothing deletes.
    void init()
    {
        opened();
        writeLocalCopy(localCopy());
    }

    void progressPercent_data()
    {
        // A negative done, or a total of zero or less, gives 0; otherwise the percent is rounded,
        // so 1 of 3 gives 33 and 2999 of 3000 gives 100. The last row uses sizes above 2^31 and
        // must still give 50.
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing known") << qint64(-1) << qint64(3000) << 0;
        QTest::newRow("no total") << qint64(10) << qint64(0) << 0;
        QTest::newRow("negative total") << qint64(10) << qint64(-1) << 0;
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("rounded up") << qint64(2999) << qint64(3000) << 100;
        QTest::newRow("half of a large file") << qint64(3) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 50;
    }
    void progressPercent()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(FileLoading::progressPercent(done, total), percent);
    }

    void followsTheDownloadThenOpensTheFile()
    {
        // Each poll consumes one entry, giving 0, 33 and 100 percent, then nullopt, which ends the
        // download.
        QPointer<ScriptedLoading> dialog =
            new ScriptedLoading({progress(0, 3000), progress(1000, 3000), progress(2999, 3000), std::nullopt});
        QCOMPARE(dialog->size(), QSize(418, 164));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Loading File"));
        dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
        dialog->show();
        auto *bar = dialog->findChild<QProgressBar *>();
        auto *name = dialog->findChild<QLabel *>(QStringLiteral("nameLabel"));
        // Only the file name from the remote path is shown, in plain text, so its markup is not
        // interpreted.
        QCOMPARE(name->text(), QStringLiteral("<b>Q&A <draft>.xlsx"));
        QCOMPARE(name->textFormat(), Qt::PlainText);

        dialog->poll();
        QCOMPARE(bar->value(), 0);
        dialog->poll();
        QCOMPARE(bar->value(), 33);
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        dialog->poll();
        QCOMPARE(bar->value(), 100);
        // On top only for its first two polls.
        QVERIFY(!(dialog->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(dialog->isVisible());
        QVERIFY(opened().isEmpty());

        // The nullopt poll opens the local copy, hides the dialog and schedules its deletion;
        // flushing DeferredDelete carries that out, so the QPointer goes null.
        dialog->poll();
        QCOMPARE(opened(), QStringList{localCopy()});
        QVERIFY(dialog->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
    }

    // The layout; a long name is shortened in its middle, so that its end and its type show.
    void layoutWithALongName()
    {
        const QString name = QStringLiteral("Minutes of the quarterly planning meeting of the northern region 2024.docx");
        // initOnce builds the widgets without showing the dialog, which the unique_ptr owns.
        auto dialog = std::make_unique<FileLoading>(QStringLiteral("lib-1"), "/docs/" + name, QStringLiteral("/cache/x"));
        dialog->initOnce();
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("nameLabel"));
        // Label and bar share x 20 and width 360; the Cancel button's right edge, 324 + 56, lines
        // up with theirs at 380.
        QCOMPARE(label->geometry(), QRect(20, 8, 360, 24));
        // QVERIFY2 prints the shortened text on failure; the ellipsis must sit inside it, with the
        // start and the extension kept and the result fitting the label width.
        QVERIFY2(label->text().contains(QChar(0x2026)), qPrintable(label->text()));
        QVERIFY(label->text().startsWith(QStringLiteral("Minutes")));
        QVERIFY(label->text().endsWith(QStringLiteral("2024.docx")));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        auto *bar = dialog->findChild<QProgressBar *>();
        QCOMPARE(bar->geometry(), QRect(20, 40, 360, 16));
        QCOMPARE(bar->maximum(), 100);
        auto *cancel = dialog->findChild<C_TextButton *>(QStringLiteral("cancelButton"));
        QCOMPARE(cancel->geometry(), QRect(324, 72, 56, 24));
        QCOMPARE(cancel->type(), 6);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    }

    void timerPollsFromTheStart()
    {
        // No explicit poll is made, so only the dialog's own timer can reach the nullopt;
        // TRY_VERIFY waits for the deletion.
        QPointer<ScriptedLoading> dialog = new ScriptedLoading({std::nullopt});
        dialog->show();
        // A download already over: the first poll opens the file and ends the dialog.
        TRY_VERIFY(!dialog);
        QCOMPARE(opened().size(), 1);
    }

    void cancelLeavesTheFileAlone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancelButton";
        QTest::newRow("close button") << "closeButton";
        QTest::newRow("Escape") << "escape";
    }
    void cancelLeavesTheFileAlone()
    {
        QFETCH(QString, how);
        // The single progress entry repeats forever, so the download never ends and only a cancel
        // path can close the dialog.
        QPointer<ScriptedLoading> dialog = new ScriptedLoading({progress(10, 100)});
        dialog->show();
        if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->findChild<QWidget *>(how), Qt::LeftButton);
        QVERIFY(dialog->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
        QVERIFY(opened().isEmpty());
    }

    // The real transfer manager: a waiting download shows 0 %. A task that
    // goes with its account, or was never made, leaves no file to open: the
    // dialog closes and opens nothing.
    void aTaskGoneWithoutItsFileOpensNothing_data()
    {
        QTest::addColumn<bool>("taskMade");
        QTest::newRow("account changed") << true;
        QTest::newRow("no task made") << false;
    }
    void aTaskGoneWithoutItsFileOpensNothing()
    {
        QFETCH(bool, taskMade);
        FileMgr *transfers = FileMgr::instance();
        transfers->setAccount(Account(QUrl("http://127.0.0.1:9"), "token", 7, "alice", "Alice", "rw", 0));
        // Joins the data directory, the account id 7 given above and the library path; the dialog
        // watches this same path.
        const QString local = SettingMg::instance()->fileDataDir() + "/7/lib-1/docs/a.txt";
        if (taskMade)
            QCOMPARE(transfers->addDownloadTask("lib-1", "/docs/a.txt", local, 99), 0);
        QPointer<FileLoading> dialog = new FileLoading("lib-1", "/docs/a.txt", local);
        dialog->show();
        if (taskMade) {
            dialog->poll();
            QCOMPARE(dialog->findChild<QProgressBar *>()->value(), 0);
            transfers->setAccount(Account()); // every task goes
        }
        dialog->poll();
        QVERIFY(opened().isEmpty());
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->findChild<QProgressBar *>()->value(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog);
    }

    // Only a whole, plain file opens: a link in its place does not.
    void aLinkInPlaceOfTheCopyOpensNothing()
    {
        QVERIFY(QFile::remove(localCopy()));
        // The link is made before its target exists; the target is written next, so only its being
        // a link tells it from a plain copy.
        QVERIFY(QFile::link(QDir::home().filePath(QStringLiteral("elsewhere.xlsx")), localCopy()));
        writeLocalCopy(QDir::home().filePath(QStringLiteral("elsewhere.xlsx")));
        QPointer<ScriptedLoading> dialog = new ScriptedLoading({std::nullopt});
        dialog->show();
        dialog->poll();
        QVERIFY(opened().isEmpty());
        QVERIFY(dialog->isHidden());
        // Removes the link, not its target; init rewrites a plain copy for the next test.
        QVERIFY(QFile::remove(localCopy()));
    }
};

TOVRIN_TEST_MAIN(TestFileLoading)
#include "tst_fileloading.moc"
