#pragma once
// The content of stamped local copies, read on hash threads (FileHashThread)
// so that a large file never holds up the GUI thread: whether a copy still
// holds what its record notes. Every answer comes on the GUI thread, from the
// event loop.
//
// A read begins after it was asked for, so that it sees every save made
// before. Askers of one file whose read has not begun share it; one that asks
// while it runs gets the read after it. At most two files are read at once.

#include "file/file-fingerprint.h"
#include "file/stamp-store.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

class FileHashThread;

class ContentChecks : public QObject
{
    Q_OBJECT
public:
    static ContentChecks *instance();

    // A copy whose content decides (StampStore::look gave ContentDecides),
    // and what to do with the verdict.
    struct Question
    {
        QString path;
        StampRecord record;
        std::function<void(bool unchanged)> settle;
    };
    // Reads each question's copy and settles it with the verdict; done runs
    // once all are settled, or once the deadline has passed, when those still
    // being read stay unsettled (a later verdict still updates the record).
    // At once when there are none.
    void settle(std::vector<Question> questions, const QDeadlineTimer &deadline, std::function<void()> done);

private:
    ContentChecks();

    struct Read
    {
        QString digest;
        FileFingerprint print; // as the read began
        qint64 startedNs = 0;
    };
    using Asker = std::function<void(const Read &)>;
    struct File
    {
        std::vector<Asker> reading;
        std::vector<Asker> next;
        FileHashThread *thread = nullptr;
        Read read;
    };

    void ask(const QString &path, Asker asker);
    void startReads();
    void finishRead(const QString &path, FileHashThread *thread, const QString &digest);

    QHash<QString, File> files;
    // Files with askers and no read under way, in the order they start.
    std::deque<QString> toStart;
    int running = 0;
};
