#include "file/content-checks.h"

#include "file/filehashthread.h"

#include <QCoreApplication>
#include <QTimer>
#include <climits>
#include <memory>
#include <utility>

namespace {

// Two reads keep a disk busy without one large file holding up every other.
const int kMostReads = 2;

} // namespace

ContentChecks *ContentChecks::instance()
{
    static ContentChecks *const checks = new ContentChecks;
    return checks;
}

ContentChecks::ContentChecks()
{
    // Its reads are stopped by the end's first step, within the end's
    // bound: a read of a stalled disk may never come back, and nothing
    // that waits for one may run before that bound is armed.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void ContentChecks::settle(std::vector<Question> questions, const QDeadlineTimer &deadline,
                           std::function<void()> done)
{
    if (questions.empty()) {
        done();
        return;
    }
    struct Batch
    {
        std::function<void()> done;
        size_t left = 0;
    };
    const auto batch = std::make_shared<Batch>();
    batch->done = std::move(done);
    batch->left = questions.size();
    const auto finish = [batch] {
        if (!batch->done)
            return;
        const std::function<void()> once = std::move(batch->done);
        batch->done = nullptr;
        once();
    };
    for (Question &question : questions) {
        const QString path = question.path;
        ask(
            path,
            [batch, finish, question = std::move(question)](const Read &read) {
                const bool unchanged = StampStore::instance()->judgeContent(question.path, question.record,
                                                                            read.print, read.digest, read.startedNs);
                if (!batch->done)
                    return;
                question.settle(unchanged);
                if (--batch->left == 0)
                    finish();
            });
    }
    if (!deadline.isForever())
        QTimer::singleShot(int(qBound<qint64>(0, deadline.remainingTime(), INT_MAX)), this, finish);
}

void ContentChecks::ask(const QString &path, Asker asker)
{
    File &file = files[path];
    // A file with askers and no read under way waits in toStart already;
    // one being read goes there again when the read ends.
    const bool toQueue = !file.thread && file.next.empty();
    file.next.push_back(std::move(asker));
    if (toQueue)
        toStart.push_back(path);
    startReads();
}

void ContentChecks::startReads()
{
    while (running < kMostReads && !toStart.empty()) {
        const QString path = toStart.front();
        toStart.pop_front();
        File &file = files[path];
        file.reading = std::move(file.next);
        file.next.clear();
        file.read = Read();
        file.read.print = FileFingerprint::of(path);
        file.read.startedNs = StampStore::nowNs();
        auto *thread = new FileHashThread(path);
        thread->setParent(this);
        file.thread = thread;
        connect(thread, &FileHashThread::signal_success, this,
                [this, path, thread](const QString &digest) { finishRead(path, thread, digest); });
        connect(thread, &FileHashThread::signal_fail, this,
                [this, path, thread] { finishRead(path, thread, QString()); });
        ++running;
        thread->startHash();
    }
}

void ContentChecks::finishRead(const QString &path, FileHashThread *thread, const QString &digest)
{
    const auto it = files.find(path);
    if (it == files.end() || it->thread != thread)
        return; // stopped meanwhile
    Read read = it->read;
    read.digest = digest;
    const std::vector<Asker> askers = std::move(it->reading);
    it->reading.clear();
    it->thread = nullptr;
    if (it->next.empty())
        files.erase(it);
    else
        toStart.push_back(path);
    // Its last signal is out: the run is ending.
    thread->wait();
    thread->deleteLater();
    --running;
    startReads();
    for (const Asker &asker : askers)
        asker(read);
}
