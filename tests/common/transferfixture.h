#pragma once
// A fake file server over HTTP or HTTPS with the transfer manager logged in
// to it, a scheduler the test ticks by hand, and a recorder of the tray
// messages that the tasks send.

#include "common/apitestsupport.h"
#include "common/drivefixture.h"
#include "common/waits.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "file/download-task.h"
#include "file/file-mgr.h"
#include "file/transfer-idle-guard.h"
#include "mgr/settingmg.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

namespace transferfixture {

const QString kLib = QStringLiteral("bbbb2222-0000-4000-8000-000000000002");

struct TrayMessage {
    QString title;
    QString text;
    int icon = 0;
    int ms = 0;
};

// Content that differs at every position, so a splice or a shift shows.
inline QByteArray patterned(int size, int seed = 0)
{
    QByteArray data(size, '\0');
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

class TransferFixture
{
public:
    explicit TransferFixture(bool https = false)
    {
        FakeServerOptions options = drivefixture::serverOptions();
        options.https = https;
        server = std::make_unique<FakeServer>(options);
        drivefixture::serveDocs(*server, kLib);
        server->start();
        if (https)
            apitest::trustServer(*server);
        account = drivefixture::accountFor(server->url());
        // Every test starts without local copies and partial files.
        QDir(SettingMg::instance()->fileDataDir()).removeRecursively();
        QDir(SettingMg::instance()->tmpDataDir()).removeRecursively();
        FileMgr::instance()->setAccount(account);
        TranTask::setMessageSink([this](const QString &title, const QString &text, int icon, int ms) {
            messages.append({title, text, icon, ms});
        });
    }

    ~TransferFixture()
    {
        FileMgr::instance()->setAccount(Account());
        TranTask::setMessageSink({});
        TransferIdleGuard::setIdleMs(60000);
        TransferIdleGuard::setAnswerMs(answerMs);
    }

    static QString localPath(const QString &path)
    {
        return SettingMg::instance()->fileDataDir() + "/" + QString::number(drivefixture::kUserId) + "/" + kLib
               + path;
    }

    static void writeLocal(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    static QByteArray readLocal(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes content to partial and has placer place it as name in folder;
    // true once placed, waiting for a placing that goes on in the background.
    static bool place(PartialFilePlacer &placer, const QString &partial, const QByteArray &content,
                      const QString &folder, const QString &name)
    {
        writeLocal(partial, content);
        QSignalSpy finished(&placer, &PartialFilePlacer::finished);
        switch (placer.place(partial, content.size(), QString(), folder, name)) {
        case PartialFilePlacer::Outcome::Placed:
            return true;
        case PartialFilePlacer::Outcome::Failed:
            return false;
        case PartialFilePlacer::Outcome::Pending:
            return finished.wait(waits::kSucceedsMs) && finished.first().first().toBool();
        }
        return false;
    }

    // The task's state as a reader sees it; TASK_NONE when there is none.
    static int downloadState(const QString &path, DownLoadTask *copy = nullptr)
    {
        DownLoadTask record;
        DownLoadTask &out = copy ? *copy : record;
        return FileMgr::instance()->getDownloadTask(kLib, path, out) ? out.m_task_state : TASK_NONE;
    }
    static int uploadState(const QString &path, DownLoadTask *copy = nullptr)
    {
        DownLoadTask record;
        DownLoadTask &out = copy ? *copy : record;
        return FileMgr::instance()->getUploadTask(kLib, path, out) ? out.m_task_state : TASK_NONE;
    }

    // Runs scheduler ticks every few milliseconds, the event loop running
    // between them, until done() holds; false after timeoutMs.
    static bool tickUntil(const std::function<bool()> &done, int timeoutMs = waits::kSucceedsMs)
    {
        QEventLoop loop;
        bool reached = false;
        const auto tick = [&] {
            FileMgr::instance()->scheduleDownloads();
            FileMgr::instance()->scheduleUploads();
            if (done()) {
                reached = true;
                loop.quit();
            }
        };
        tick();
        if (reached)
            return true;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &loop, tick);
        ticks.start(5);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return reached;
    }

    // Queues a download of path and drives it until its task is gone (done) or failed.
    bool download(const QString &path, int level = LEVEL_NORMAL)
    {
        FileMgr::instance()->addDownloadTask(kLib, path, localPath(path), level);
        return tickUntil([&] {
            const int state = downloadState(path);
            return state == TASK_NONE || state == DOWNLOAD_FAILED;
        });
    }

    bool upload(const QString &path)
    {
        FileMgr::instance()->addUploadTask(kLib, path, localPath(path), LEVEL_NORMAL);
        return tickUntil([&] {
            const int state = uploadState(path);
            return state == TASK_NONE || state == UPLOAD_FAILED;
        });
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const TrayMessage &message : messages)
            texts << message.text;
        return texts;
    }

    // Ticks until done() holds. Once the server has a request under
    // prefix (held by a fault), the idle guard takes idleMs and the request
    // goes on: so the guard's short time covers neither connecting nor
    // sending, only what comes after.
    bool tickReleasing(const QString &prefix, int idleMs, const std::function<bool()> &done)
    {
        bool released = false;
        return tickUntil([&] {
            if (!released && !requestsUnder(prefix).isEmpty()) {
                TransferIdleGuard::setIdleMs(idleMs);
                server->releaseHeld();
                released = true;
            }
            return released && done();
        });
    }

    QList<RecordedRequest> requestsUnder(const QString &prefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server->requests()) {
            if (request.path.startsWith(prefix))
                found << request;
        }
        return found;
    }

    std::unique_ptr<FakeServer> server;
    Account account;
    QList<TrayMessage> messages;

private:
    const int answerMs = TransferIdleGuard::answerMs();
};

} // namespace transferfixture
