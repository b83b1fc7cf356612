// The task record: its tray messages, its debug line, its snapshot and the
// file times of a finished task.

#include "common/apitestsupport.h"
#include "common/skip-unless-ci.h"
#include "common/testmain.h"
#include "file/download-task.h"
#include "file/upload-task.h"
#include "common/filemode.h"
#include "common/unprivileged-owner.h"
#include "platform/filetimes.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Unix time in seconds that makeDone gives each finished task as its m_mtime; the file-time tests
// expect both the creation and the modification time of the file to equal it after finalize.
const qint64 T = 1600000000;

// A failed QVERIFY or QCOMPARE here marks the test as failed and returns from this helper, not
// from the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A task whose transfer of path has just ended.
void makeDone(TranTask &task, const QString &path, int doneState = DOWNLOAD_DONE)
{
    // The repository path is "/" plus the file's name, so a local "/tmp/x/f.txt" becomes "/f.txt".
    task.init("lib-1", "/" + QFileInfo(path).fileName(), path);
    task.m_mtime = T;
    // The task starts in the running state of its direction, so the setState below is a real
    // change into the done state. doneState defaults to DOWNLOAD_DONE, and any other value, such
    // as UPLOAD_DONE, starts from UPLOADING.
    task.m_task_state = doneState == DOWNLOAD_DONE ? DOWNLOADING : UPLOADING;
    task.setState(doneState);
}

// One call to the message sink, keeping only the title and text it was given.
struct Message {
    QString title;
    QString text;
};

} // namespace

// messages collects what TranTask sends to the sink, so each test can count and compare the tray
// messages.
class TestTranTask : public QObject
{
    Q_OBJECT
    QList<Message> messages;

private slots:
    void init()
    {
        messages.clear();
        // Qt runs init before every test function, so each test starts with an empty list and a
        // fresh sink. The two int arguments are ignored.
        TranTask::setMessageSink([this](const QString &title, const QString &text, int, int) {
            messages.append({title, text});
        });
    }

    // Clears the sink after each test, so later code no longer appends into this object's list.
    void cleanup() { TranTask::setMessageSink({}); }

    // Each row sets a task to a state and gives the message text expected, or an empty text when
    // that state must give no message.
    void eachChangeIntoAnnouncedStateGivesOneMessage_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text"); // empty: no message
        QTest::newRow("download started") << false << "/docs/report.pdf" << int(DOWNLOADING)
                                          << "report.pdf download started.";
        QTest::newRow("download paused") << false << "/report.pdf" << int(DOWNLOAD_PAUSED) << "report.pdf download paused.";
        QTest::newRow("download done") << false << "/a/b/c.txt" << int(DOWNLOAD_DONE) << "c.txt download successful.";
        QTest::newRow("upload failed") << true << "/docs/report.pdf" << int(UPLOAD_FAILED) << "report.pdf upload failed.";
        QTest::newRow("upload started") << true << "/x" << int(UPLOADING) << "x upload started.";
        // The name is put in as it is, never read as a pattern.
        QTest::newRow("name with %1") << false << "/100%1 of %2.txt" << int(DOWNLOADING)
                                      << "100%1 of %2.txt download started.";
        // Going back to waiting, and setting the bare TASK_NONE state, are changes that must stay
        // silent.
        QTest::newRow("back to waiting") << false << "/w.txt" << int(DOWNLOAD_WAITING) << "";
        QTest::newRow("bare record") << true << "/w.txt" << int(TASK_NONE) << "";
    }

    void eachChangeIntoAnnouncedStateGivesOneMessage()
    {
        QFETCH(bool, upload);
        QFETCH(QString, path);
        QFETCH(int, state);
        QFETCH(QString, text);
        std::unique_ptr<TranTask> task(upload ? static_cast<TranTask *>(new UpLoadTask)
                                              : static_cast<TranTask *>(new DownLoadTask));
        task->init("lib-1", path, "/tmp/unused");
        // The earlier state is chosen to differ from the target: UPLOADING when the target is
        // TASK_NONE, and TASK_NONE otherwise. That way setState always sees a change, and a
        // missing message cannot come from an unchanged state.
        task->m_task_state = state == TASK_NONE ? int(UPLOADING) : int(TASK_NONE); // another state first
        task->setState(state);
        QCOMPARE(task->m_task_state, state);
        if (text.isEmpty()) {
            QVERIFY(messages.isEmpty());
            return;
        }
        // Exactly one message per change, always with the same title.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QString("Transmit a message"));
        QCOMPARE(messages.first().text, text);
    }

    // Setting the state a task already has gives no message but still renews m_change_time.
    void sameStateRenewsOnlyTheChangeTime()
    {
        DownLoadTask task;
        task.setState(DOWNLOADING);
        // The first setState moved the task out of waiting and sent a message. That message is
        // dropped, and the change time is zeroed, so that only the second call is measured.
        messages.clear();
        task.m_change_time = 0;
        task.setState(DOWNLOADING);
        QVERIFY(messages.isEmpty());
        QVERIFY(task.m_change_time > 0);
    }

    void newTasksWaitWithTheirDefaults()
    {
        DownLoadTask download;
        UpLoadTask upload;
        QCOMPARE(download.m_task_state, int(DOWNLOAD_WAITING));
        QCOMPARE(upload.m_task_state, int(UPLOAD_WAITING));
        QCOMPARE(download.m_task_level, int(LEVEL_NORMAL));
        QCOMPARE(download.m_totalbytes, qint64(1));
        // The creation time may be up to one second off, in case a second boundary falls between
        // construction and this check.
        QVERIFY(qAbs(download.m_create_time - QDateTime::currentSecsSinceEpoch()) <= 1);
        QVERIFY(download.isWaiting() && download.isStopped() && !download.isRunning());
    }

    // The percentage is truncated. A download with 1 of 3 bytes sent gives 1*100/3 = 33. An upload
    // counts the server's offset as well: (524288 + 2097152) / 4194304 = 0.625, shown as 62. A
    // total of zero gives "[Zero File]", and a failed task prints no line.
    void debugLineShowsProgress_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total"); // the request's total, or the upload's file size
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("line"); // empty: none
        QTest::newRow("waiting download") << false << int(DOWNLOAD_WAITING) << qint64(0) << qint64(1) << qint64(0)
                                          << "task: /c/f.bin is wait download ";
        QTest::newRow("waiting upload") << true << int(UPLOAD_WAITING) << qint64(0) << qint64(1) << qint64(0)
                                        << "task: /c/f.bin is wait upload ";
        QTest::newRow("downloading") << false << int(DOWNLOADING) << qint64(1) << qint64(3) << qint64(0)
                                     << "task: /c/f.bin [DownLoad_Ing:33]";
        QTest::newRow("download of nothing") << false << int(DOWNLOADING) << qint64(0) << qint64(0) << qint64(0)
                                             << "task: /c/f.bin [Zero File]";
        QTest::newRow("uploading counts the server's bytes")
            << true << int(UPLOADING) << qint64(524288) << qint64(4194304) << qint64(2097152)
            << "task: /c/f.bin [UpLoad_Ing:62]";
        QTest::newRow("upload of an empty file") << true << int(UPLOADING) << qint64(0) << qint64(0) << qint64(0)
                                                 << "task: /c/f.bin [Zero File]";
        QTest::newRow("failed: nothing") << false << int(DOWNLOAD_FAILED) << qint64(0) << qint64(1) << qint64(0) << "";
    }

    void debugLineShowsProgress()
    {
        QFETCH(bool, upload);
        QFETCH(int, state);
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(qint64, offset);
        QFETCH(QString, line);
        std::unique_ptr<TranTask> task(upload ? static_cast<TranTask *>(new UpLoadTask)
                                              : static_cast<TranTask *>(new DownLoadTask));
        task->m_local_path = "/c/f.bin";
        task->m_task_state = state;
        task->m_sendbytes = sent;
        task->m_offset = offset;
        // An upload takes its total from m_file_size, a download from m_totalbytes, so each row's
        // total goes into the field that its direction reads.
        if (upload)
            task->m_file_size = total;
        else
            task->m_totalbytes = total;
        // Log lines are captured while capture is alive, and linesWith picks out those containing
        // "task: ".
        apitest::LogCapture capture;
        task->printStatus();
        const QStringList lines = apitest::LogCapture::linesWith("task: ");
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        // The line starts with the source file's name and something in parentheses, then "): " and
        // the expected text.
        QVERIFY2(lines.first().endsWith("): " + line), qPrintable(lines.first()));
        QVERIFY(lines.first().startsWith("tran-task.cpp("));
    }

    // copyStateTo copies every field set here, the state and level included, even into a task of
    // the other direction, but leaves the target's m_offset alone.
    void snapshotLeavesTheReadersOffset()
    {
        UpLoadTask task;
        task.init("lib-1", "/a.txt", "/cache/a.txt");
        task.m_partial_path = "/tmp/a.partial";
        task.m_commit_id = "c1";
        task.m_upload_id = "u1";
        task.m_error_msg = "e";
        task.m_link = "http://x";
        task.m_mtime = 5;
        task.m_file_size = 6;
        task.m_sendbytes = 7;
        task.m_totalbytes = 8;
        task.m_offset = 9;
        task.m_finished = true;
        task.m_task_level = LEVEL_URGENT;
        DownLoadTask copy;
        // 42 marks the target's own offset, which must survive the copy.
        copy.m_offset = 42;
        task.copyStateTo(copy);
        QCOMPARE(copy.m_task_state, int(UPLOAD_WAITING));
        QCOMPARE(copy.m_task_level, int(LEVEL_URGENT));
        QCOMPARE(copy.m_repo_id + copy.m_repo_path + copy.m_local_path, QString("lib-1/a.txt/cache/a.txt"));
        QCOMPARE(copy.m_partial_path + copy.m_commit_id + copy.m_upload_id + copy.m_error_msg + copy.m_link,
                 QString("/tmp/a.partialc1u1ehttp://x"));
        // 5 + 6 + 7 + 8 = 26, which holds only if all four counters came across.
        QCOMPARE(copy.m_mtime + copy.m_file_size + copy.m_sendbytes + copy.m_totalbytes, qint64(26));
        QCOMPARE(copy.m_create_time, task.m_create_time);
        QCOMPARE(copy.m_change_time, task.m_change_time);
        QVERIFY(copy.m_finished);
        QCOMPARE(copy.m_offset, qint64(42));
    }

    // The result is counted in 100-nanosecond steps from 1601. Unix time 0 gives
    // 116444736000000000, and each further second adds 10,000,000.
    void unixTimeToFileTimeCountsFrom1601()
    {
        FileTime time;
        unixTimeToFileTime(0, &time);
        QCOMPARE((quint64(time.high) << 32) | time.low, quint64(116444736000000000ULL));
        unixTimeToFileTime(1, &time);
        QCOMPARE((quint64(time.high) << 32) | time.low, quint64(116444736010000000ULL));
    }

    void fileTimesOfAFinishedTask()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.txt");
        // No file: nothing to stamp, and that counts as done.
        QCOMPARE(TranTask::setFileTimes(path, T, T, T), 0);
        DownLoadTask gone;
        makeDone(gone, path);
        // finalize on a task whose file is gone still returns true and marks the task finished.
        QVERIFY(gone.finalize());
        QVERIFY(gone.m_finished);

        // Once the file exists, a single finalize stamps it with T as both its creation and its
        // modification time.
        writeFile(path, "content");
        DownLoadTask task;
        makeDone(task, path);
        QVERIFY(task.finalize());
        QVERIFY(task.m_finished);
        QVERIFY(!task.m_changed_since_done);
        QCOMPARE(fileCreationTime(path), T);
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), T);
    }

    // A file copied from a read-only source keeps mode 0444: it is stamped
    // once, like any other, and stays read-only.
    void readOnlyFileIsStampedOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ro.txt");
        writeFile(path, "read only");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The owner object is built from the folder and the file, and the test goes on only when
        // isReady is true.
        testenv::UnprivilegedOwner owner(dir.path(), {path});
        QVERIFY(owner.isReady());
        UpLoadTask task;
        makeDone(task, path, UPLOAD_DONE);
        // A single finalize call succeeds, and afterwards the file still has mode 0444.
        QVERIFY(task.finalize());
        QCOMPARE(fileCreationTime(path), T);
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), T);
        QCOMPARE(testenv::fileMode(path), 0444);
    }

    // A file another program holds so that it cannot be written (here: a
    // running program's own file) is tried again at later ticks, a bounded
    // number of times: then the task is over, its file left as it is.
    void fileHeldByARunningProgramIsTriedABoundedNumberOfTimes()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath("held");
        // A copy of the system's sleep program is run from the temporary folder, so that the file
        // being stamped is the executable of a running process.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess running;
        running.start(program, {"30"});
        // Where the temporary folder cannot run programs, the test is skipped, unless it runs
        // under CI.
        if (!running.waitForStarted())
            SKIP_UNLESS_CI("the temporary folder does not run programs");
        // released calls finalize only once while the file is held: it gets false and is not
        // finished. It is retried after the process ends.
        DownLoadTask released;
        makeDone(released, program);
        QVERIFY(!released.finalize());
        QVERIFY(!released.m_finished);
        DownLoadTask held;
        makeDone(held, program);
        // This loop makes kStampTries - 1 failing calls, so the kStampTries-th call gives up. That
        // call returns true and marks the task finished, and the file keeps its old creation time.
        for (int i = 1; i < TranTask::kStampTries; ++i)
            QVERIFY(!held.finalize());
        QVERIFY(held.finalize());
        QVERIFY(held.m_finished);
        QVERIFY(fileCreationTime(program) != T);

        // The process is killed and awaited before released retries, so the file is no longer
        // held.
        running.kill();
        running.waitForFinished();
        QVERIFY(released.finalize());
        QCOMPARE(fileCreationTime(program), T);
    }

    // Saved again between the end of the transfer and the stamp: the newer
    // file keeps its own write time, so that it never shows as synchronised.
    void fileChangedSinceDoneIsNotStamped_data()
    {
        // Each row changes the file after the task is done, and says whether finalize should treat
        // that change as new content.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::newRow("written to") << "write" << true;
        QTest::newRow("replaced by rename") << "replace" << true;
        QTest::newRow("only its mode") << "chmod" << false;
    }

    void fileChangedSinceDoneIsNotStamped()
    {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString path = dir.filePath("edited.txt");
        writeFile(path, "as transferred");
        UpLoadTask task;
        makeDone(task, path, UPLOAD_DONE);
        // Appends 11 bytes, so the size and the write time differ from the transferred file.
        if (change == "write") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(", then more"), qint64(11));
        } else if (change == "replace") {
            // The new file has the same content and size as the transferred one, so the size alone
            // cannot reveal the replacement.
            writeFile(dir.filePath("new"), "as transferred"); // same size
            QVERIFY(::rename(QFile::encodeName(dir.filePath("new")).constData(), QFile::encodeName(path).constData())
                    == 0);
        } else {
            // A mode change alone must not count as a change.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        }
        QVERIFY(task.finalize());
        QVERIFY(task.m_finished);
        // m_changed_since_done records whether finalize found the file changed. In every row the
        // task still ends finished.
        QCOMPARE(task.m_changed_since_done, changed);
        // The creation time names the version the file came from.
        QCOMPARE(fileCreationTime(path), T);
        // The modification time is left alone only for a changed file. A file changed only in its
        // mode gets T like any other.
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch() != T, changed);
    }
};

TOVRIN_TEST_MAIN(TestTranTask)
#include "tst_trantask.moc"
