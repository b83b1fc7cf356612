// The content of stamped copies read on hash threads: verdicts come on this
// thread, a read asked for while one runs is a read of its own, and a
// deadline answers without the reads still under way. Reads that must wait
// read a named pipe, whose opening waits until the test writes to it.

#include "common/testmain.h"
#include "common/waits.h"
#include "file/content-checks.h"
#include "mgr/configmsg.h"

#include <QCryptographicHash>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sha1Of(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
}

// A question about path whose record notes the file as it is now and the
// content digest; its verdicts land in verdicts.
ContentChecks::Question questionOf(const QString &path, const QString &digest, QList<bool> *verdicts)
{
    StampRecord record;
    record.print = FileFingerprint::of(path);
    record.serverMtime = 1600000000;
    record.digest = digest;
    return {path, record, [verdicts](bool unchanged) { *verdicts << unchanged; }};
}

// Lets one read of the pipe at path through, once it waits: it opens, sees
// no byte, and ends.
void letOneReadThrough(const QString &path)
{
    int fd = -1;
    // The wait's own result is the fd, checked below.
    (void)QTest::qWaitFor(
        [&] { return (fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
        waits::kSucceedsMs);
    QVERIFY(fd >= 0);
    ::close(fd);
}

} // namespace

class TestContentChecks : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QString fileWith(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

    QString pipe(const QString &name)
    {
        const QString path = dir.filePath(name);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(configMsg::instance()->initDirsAndDb()); }

    // Copies of one batch, each with its own verdict; the batch ends once all have one.
    void contentGivesTheVerdict()
    {
        QList<bool> same;
        QList<bool> other;
        QList<bool> removed;
        std::vector<ContentChecks::Question> questions;
        questions.push_back(questionOf(fileWith("same.txt", "as sent"), sha1Of("as sent"), &same));
        questions.push_back(questionOf(fileWith("other.txt", "as kept"), sha1Of("as sent"), &other));
        const QString gone = fileWith("gone.txt", "as sent");
        questions.push_back(questionOf(gone, sha1Of("as sent"), &removed));
        QVERIFY(QFile::remove(gone));
        bool done = false;
        ContentChecks::instance()->settle(std::move(questions), QDeadlineTimer(QDeadlineTimer::Forever),
                                          [&] { done = true; });
        QVERIFY(!done);
        TRY_VERIFY(done);
        QCOMPARE(same, QList<bool>{true});
        QCOMPARE(other, QList<bool>{false});
        QCOMPARE(removed, QList<bool>{false});
    }

    // A check asked for while the file is being read may concern a save made
    // during that read: it is not answered from it, but from a read begun
    // after it was asked for. Checks asked for before that read begins share it.
    void checkAskedDuringAReadGetsTheNextRead()
    {
        const QString path = pipe("slow");
        QVERIFY(!path.isEmpty());
        const QString digest = sha1Of(QByteArray());
        QList<bool> first;
        QList<bool> later;
        bool firstDone = false;
        int laterDone = 0;
        ContentChecks *checks = ContentChecks::instance();
        checks->settle({questionOf(path, digest, &first)}, QDeadlineTimer(QDeadlineTimer::Forever),
                       [&] { firstDone = true; });
        for (int i = 0; i < 2; ++i)
            checks->settle({questionOf(path, digest, &later)}, QDeadlineTimer(QDeadlineTimer::Forever),
                           [&] { ++laterDone; });
        letOneReadThrough(path);
        TRY_VERIFY(firstDone);
        QCOMPARE(laterDone, 0);
        letOneReadThrough(path);
        TRY_COMPARE(laterDone, 2);
        QCOMPARE(first, QList<bool>{true});
        QCOMPARE(later, (QList<bool>{true, true}));
    }

    // At the deadline the batch ends with what is known; the copy still
    // being read is never settled, though its verdict, once read, still
    // reaches its record.
    void deadlineEndsTheBatchWithoutTheReadsUnderWay()
    {
        const QString path = pipe("held");
        QVERIFY(!path.isEmpty());
        QList<bool> known;
        QList<bool> late;
        bool done = false;
        std::vector<ContentChecks::Question> questions;
        questions.push_back(questionOf(fileWith("known.txt", "as sent"), sha1Of("as sent"), &known));
        questions.push_back(questionOf(path, sha1Of("as sent"), &late));
        const StampRecord record = questions.back().record;
        ContentChecks::instance()->settle(std::move(questions), QDeadlineTimer(300), [&] { done = true; });
        TRY_VERIFY(done);
        QCOMPARE(known, QList<bool>{true});
        QCOMPARE(StampStore::instance()->look(path, record), StampStore::Look::ContentDecides);
        letOneReadThrough(path);
        TRY_COMPARE(StampStore::instance()->look(path, record), StampStore::Look::Changed);
        QCOMPARE(late, QList<bool>());
    }
};

TOVRIN_TEST_MAIN(TestContentChecks)
#include "tst_contentchecks.moc"