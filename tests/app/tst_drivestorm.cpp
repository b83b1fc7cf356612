// The built program over the bridge in a storm of changes: several peers
// copy, move (some into the folder their item is in, some on at once what
// they just brought), rename, remove and create (each created file written
// and uploaded) among four folders, and the server answers each change and
// upload after a time drawn from a seed, some past the command's wait. Once
// every command is answered and the program's work has settled, the drive
// is as the server holds it: every item the server holds is listed with its
// bytes; an item listed beyond those holds bytes the server has nowhere (an
// edit not sent), never a stale copy of an item the server holds under
// another name; and nothing written is lost.
//
// TOVRIN_TEST_SEED=<n> runs seed n alone (CTest runs each of the first few
// as an entry of its own); TOVRIN_TEST_LOGS=<folder> keeps the program's
// log there. A failure names the seed, the offending items and every
// command with its answers.

#include "common/driveprocessfixture.h"
#include "common/storm-plan.h"
#include "common/testmain.h"
#include "common/waits.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <future>
#include <vector>

using namespace driveprocessfixture;

namespace {

const QStringList kFolders{"d0", "d1", "d2", "d3"};
const int kFilesEach = 3;
const int kCommands = 80;
const int kPeers = 6;
// The command's wait for the server, shortened from 10 s; a change or an
// upload takes the server up to a fifth longer than that.
const int kChangeWaitMs = 1500;
const int kDelayUpToMs = 1800;
const int kAnswerWithinMs = 8000;
const int kReadBackRetryMs = 200;
// Run when TOVRIN_TEST_SEED is unset: 1 to this, as CI does.
const quint32 kDefaultSeeds = 3;

// What a file holds before the storm: its name, and for the first of each
// folder a megabyte more, so that its local copies take a while.
QByteArray firstContent(quint32 seed, const QString &name, int i)
{
    const QByteArray line = QStringLiteral("seed %1, %2 as it was").arg(seed).arg(name).toUtf8();
    return i == 0 ? line + '\n' + patterned(1 << 20) : line;
}

// Bytes as a failure names them: their first line.
QString named(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\n');
    return end < 0 ? QString::fromUtf8(bytes) : QString::fromUtf8(bytes.left(end)) + " ...";
}

// Polls done from a peer's thread, which has no event loop to serve.
bool pollUntil(const std::function<bool()> &done, int timeoutMs = waits::kSucceedsMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class TestDriveStorm : public QObject, public DriveProcessFixture
{
    Q_OBJECT

    QString base;

    QString pathOf(const QString &folder, const QString &name) const { return base + "/" + folder + "/" + name; }

    QProcessEnvironment stormEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert("TOVRIN_CHANGE_WAIT_MS", QString::number(kChangeWaitMs));
        environment.insert("TOVRIN_ANSWER_WITHIN_MS", QString::number(kAnswerWithinMs));
        environment.insert("TOVRIN_READ_BACK_RETRY_MS", QString::number(kReadBackRetryMs));
        return environment;
    }

    // Every change and every upload the server answers after a time of the seed's.
    void delayChanges(quint32 seed)
    {
        FaultRule changes =
            FaultRule::delayBetween("/api2/repos/" + kLib + "/file", 0, kDelayUpToMs, seed, FaultRule::Match::Prefix);
        changes.method = "POST";
        server->addFault(changes);
        FaultRule uploads = FaultRule::delayBetween("/transfer/up", 0, kDelayUpToMs, ~seed, FaultRule::Match::Prefix);
        uploads.method = "POST";
        server->addFault(uploads);
    }

    // What each bridge call of the command answered, in order.
    QStringList run(const std::vector<StormCommand> &commands, const StormCommand &command) const
    {
        const QString item = docs(pathOf(command.folder, command.name));
        // A copy of a created file the server lacks is a local file of its
        // own, beside the bytes its upload sends: a created file is copied
        // only once the server holds it where the copy takes it from.
        const int created = StormPlan::createdBy(command.name);
        if (command.kind == StormCommand::Copy && created >= 0) {
            const QByteArray content = commands[size_t(created)].content;
            const QString path = pathOf(command.folder, command.name);
            pollUntil([&] { return pathStatus(item) != STATUS_UPLOADING; });
            if (server->model().fileContent(kLib, path) != content)
                return {"not copied: the server lacks it"};
        }
        switch (command.kind) {
        case StormCommand::Copy:
        case StormCommand::Move:
            return {QString::fromUtf8(AppMgr::requestMsg(QStringLiteral("moveFile|%1&|%2|%3")
                                                             .arg(item, docs(base + "/" + command.to))
                                                             .arg(command.kind == StormCommand::Copy ? 1 : 0)))};
        case StormCommand::Rename:
            return {QString::fromUtf8(AppMgr::requestMsg("renameFile|" + item + "|" + command.to))};
        case StormCommand::Remove:
            return {QString::fromUtf8(AppMgr::requestMsg("removeFile|" + item))};
        case StormCommand::Create:
            break;
        }
        QStringList answers{QString::fromUtf8(AppMgr::requestMsg("creatFile|" + item + "|32|0"))};
        if (answers.last() != "s_ok")
            return answers;
        const bool written = writeThroughDrive(item, command.content);
        answers << (written ? "written" : "not written");
        if (!written)
            return answers;
        answers << QString::fromUtf8(AppMgr::requestMsg("upload|" + item));
        return answers;
    }

    // Each peer sends its commands one after another, beside the others.
    std::vector<QStringList> runPeers(const std::vector<StormCommand> &commands) const
    {
        std::vector<QStringList> answers(commands.size());
        std::vector<std::future<void>> peers;
        for (int peer = 0; peer < kPeers; ++peer) {
            peers.push_back(std::async(std::launch::async, [&, peer] {
                for (size_t i = 0; i < commands.size(); ++i) {
                    if (commands[i].peer == peer)
                        answers[i] = run(commands, commands[i]);
                }
            }));
        }
        for (std::future<void> &peer : peers)
            peer.get();
        return answers;
    }

    // The files the server holds in the storm's folders, by path.
    QMap<QString, QByteArray> serverFiles() const
    {
        QMap<QString, QByteArray> files;
        const std::optional<FakeLibrary> library = server->model().library(kLib);
        for (const QString &folder : kFolders) {
            for (const QString &name : library->childNames(base + "/" + folder)) {
                const QString path = pathOf(folder, name);
                if (library->isFile(path))
                    files.insert(path, library->entry(path)->content);
            }
        }
        return files;
    }

    struct Listed
    {
        qint64 size = 0;
        int status = 0;
    };

    // The files the drive lists in the storm's folders, by path; a folder
    // that could not be listed as "<folder>: not listed".
    QMap<QString, Listed> driveFiles(QStringList *failures) const
    {
        QMap<QString, Listed> files;
        for (const QString &folder : kFolders) {
            int code = -1;
            const std::vector<ListFilesInfo> entries = AppMgr::requestAllRepoFiles(kLib, base + "/" + folder, &code);
            if (code != 0)
                *failures << QStringLiteral("%1: not listed (%2)").arg(folder).arg(code);
            for (const ListFilesInfo &entry : entries) {
                if (entry.objectType != QLatin1String("dir"))
                    files.insert(pathOf(folder, entry.name), Listed{entry.size, entry.status});
            }
        }
        return files;
    }

    // What the program's work leaves to be seen: the drive's listings with
    // their statuses, the cache's folders and the server's files.
    QString snapshot() const
    {
        QStringList seen;
        QStringList failures;
        const QMap<QString, Listed> listed = driveFiles(&failures);
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            seen << QStringLiteral("listed %1 %2 %3").arg(it.key()).arg(it->size).arg(it->status);
        for (const QString &folder : kFolders) {
            const QDir local(cached(base + "/" + folder));
            for (const QFileInfo &file : local.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                seen << QStringLiteral("cached %1 %2").arg(file.fileName()).arg(file.size());
        }
        const QMap<QString, QByteArray> held = serverFiles();
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            seen << QStringLiteral("held %1 %2").arg(it.key(), named(it.value()));
        return (failures + seen).join('\n');
    }

    static bool transferring(const QString &snapshot)
    {
        static const QRegularExpression transfer(
            QStringLiteral("^listed .* (%1|%2)$").arg(STATUS_UPLOADING).arg(STATUS_DOWNLOADING),
            QRegularExpression::MultilineOption);
        return snapshot.contains(transfer);
    }

    // The changes (copies, moves, removes, renames) the server has answered
    // whose answers the program has not read yet, by its log.
    int changeAnswersUnread() const
    {
        int answered = 0;
        for (const RecordedRequest &request : server->requests()) {
            const bool change = request.path.startsWith("/api2/repos/" + kLib + "/fileops/")
                                || request.path == "/api2/repos/" + kLib + "/file/";
            answered += request.method == "POST" && change && request.status != 0 ? 1 : 0;
        }
        int read = 0;
        for (const QString &line : dailylog::lines(configDir())) {
            if (line.contains("request result for")
                && (line.contains("/fileops/") || line.contains("reloaddir=false")))
                ++read;
        }
        return answered - read;
    }

    // Local sides of copies and moves that began and are not over, by the log.
    static int localSidesRunning()
    {
        int running = 0;
        for (const QString &line : dailylog::lines(configDir())) {
            if (!line.contains("the local side of a copy or move into"))
                continue;
            running += line.endsWith(" begins") ? 1 : line.endsWith(" is over") ? -1 : 0;
        }
        return running;
    }

    // Once every command is answered, the program's work goes on: changes
    // the server answers late, their read-backs and local sides, uploads.
    // Settled once the server has answered every request it took, the
    // program has read every answer to a change, no local side of a copy or
    // move runs (its log says when one begins and ends), nothing is on its
    // way up or down, and none of it, nor what the drive lists, the cache
    // holds and the server holds, has changed for longer than the one wait
    // of the program's own between two steps (before a read-back is tried
    // again).
    bool settle()
    {
        QString before;
        QElapsedTimer unchanged;
        return waitFor([&] {
            if (!server->waitForAnswers(kTimeoutMs) || changeAnswersUnread() > 0 || localSidesRunning() > 0)
                return false;
            const QString now = QStringLiteral("requests %1\n").arg(server->requests().size()) + snapshot();
            if (now != before || transferring(now)) {
                before = now;
                unchanged.start();
                return false;
            }
            return unchanged.elapsed() > kReadBackRetryMs;
        });
    }

    // What breaks the end state: each item named with what is wrong.
    QStringList faultsAtTheEnd(const std::vector<StormCommand> &commands,
                               const std::vector<QStringList> &answers) const
    {
        QStringList faults;
        const QMap<QString, QByteArray> held = serverFiles();
        const QMap<QString, Listed> listed = driveFiles(&faults);
        QMap<QString, QByteArray> shown; // what the drive reads for each listed item
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            shown.insert(it.key(), readWhole(docs(it.key()), int(it->size)));
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (!listed.contains(it.key()))
                faults << QStringLiteral("%1: the server holds it, the drive does not list it").arg(it.key());
            else if (shown.value(it.key()) != it.value())
                faults << QStringLiteral("%1: the drive reads \"%2\" (status %3), the server holds \"%4\"")
                              .arg(it.key(), named(shown.value(it.key())))
                              .arg(listed.value(it.key()).status)
                              .arg(named(it.value()));
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            if (held.contains(it.key()))
                continue;
            const QStringList elsewhere = held.keys(it.value());
            if (!elsewhere.isEmpty())
                faults << QStringLiteral("%1: a stale copy (status %2): the server holds its bytes \"%3\" as %4")
                              .arg(it.key())
                              .arg(listed.value(it.key()).status)
                              .arg(named(it.value()), elsewhere.join(", "));
        }
        const QList<QByteArray> kept = held.values() + shown.values();
        for (size_t i = 0; i < commands.size(); ++i) {
            const bool written = commands[i].kind == StormCommand::Create && answers[i].value(1) == "written";
            if (written && !kept.contains(commands[i].content))
                faults << QStringLiteral("\"%1\" (command %2) is lost: neither the server nor the drive has it")
                              .arg(named(commands[i].content))
                              .arg(i);
        }
        return faults;
    }

    // The changes the server was asked for, in the order they came, with
    // the status each got.
    QStringList changesAsked() const
    {
        QStringList changes;
        for (const RecordedRequest &request : server->requests()) {
            if (request.method != "POST" || !request.path.startsWith("/api2/repos/" + kLib + "/file"))
                continue;
            const QString kind = request.path.section('/', -2, -2);
            QString line = QStringLiteral("  %1 %2 %3").arg(request.sequence).arg(kind, request.queryValue("p"));
            if (kind == "file")
                line += " " + request.formValue("operation") + " -> " + request.formValue("newname");
            else if (kind != "delete")
                line += " [" + request.formValue("file_names") + "] -> " + request.formValue("dst_dir");
            changes << line + QStringLiteral(": %1").arg(request.status);
        }
        return changes;
    }

    // The seed, what is wrong, every command with its answers and the
    // changes the server was asked for, to stderr: a failure message is cut
    // short.
    void report(quint32 seed, const QStringList &faults, const std::vector<StormCommand> &commands,
                const std::vector<QStringList> &answers) const
    {
        QStringList lines{QStringLiteral("storm of seed %1 (TOVRIN_TEST_SEED=%1 runs it alone):").arg(seed)};
        lines += faults;
        lines << QStringLiteral("its commands, by peer, with their answers:");
        for (size_t i = 0; i < commands.size(); ++i)
            lines << QStringLiteral("  %1 peer %2: %3 => %4")
                         .arg(i, 2)
                         .arg(commands[i].peer)
                         .arg(commands[i].text(), answers[i].join(", "));
        lines << QStringLiteral("the changes the server was asked for, with their answers:");
        lines += changesAsked();
        std::fprintf(stderr, "%s\n", qPrintable(lines.join('\n')));
    }

    // With TOVRIN_TEST_LOGS set, the program's log goes there, named by the seed.
    static void keepLog(quint32 seed)
    {
        const QString folder = qEnvironmentVariable("TOVRIN_TEST_LOGS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString kept = QStringLiteral("%1/storm-%2.log").arg(folder).arg(seed);
        QFile::remove(kept);
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly))
            file.write(dailylog::lines(configDir()).join('\n').toUtf8());
    }

private slots:
    void initTestCase()
    {
        initFixture();
        // A move into the folder its item is in leaves it under a numbered name.
        FakeServerOptions options = server->options();
        options.moveInPlace = FakeServerOptions::MoveInPlace::Number;
        server->setOptions(options);
    }
    void cleanup() { cleanupFixture(); }

    void stormEndsAsTheServerHoldsIt_data()
    {
        QTest::addColumn<quint32>("seed");
        QList<quint32> seeds;
        for (quint32 seed = 1; seed <= kDefaultSeeds; ++seed)
            seeds << seed;
        if (qEnvironmentVariableIsSet("TOVRIN_TEST_SEED")) {
            bool number = false;
            seeds = {qEnvironmentVariable("TOVRIN_TEST_SEED").toUInt(&number)};
            QVERIFY2(number, "TOVRIN_TEST_SEED is not a seed");
        }
        for (const quint32 seed : seeds)
            QTest::addRow("seed %u", seed) << seed;
    }

    void stormEndsAsTheServerHoldsIt()
    {
        QFETCH(quint32, seed);
        base = QStringLiteral("/storm-%1").arg(seed);
        for (const QString &folder : kFolders) {
            for (int i = 0; i < kFilesEach; ++i) {
                const QString name = StormPlan::firstName(folder, i);
                server->model().writeFile(kLib, pathOf(folder, name), firstContent(seed, name, i), T);
            }
        }
        QProcess *driver = startDriver(stormEnvironment());
        startServing(driver);
        // Every item has a local copy that a change must carry or leave.
        for (const QString &folder : kFolders) {
            for (int i = 0; i < kFilesEach; ++i) {
                const QString path = pathOf(folder, StormPlan::firstName(folder, i));
                const QByteArray content = *server->model().fileContent(kLib, path);
                QCOMPARE(readWhole(docs(path), content.size()), content);
                TRY_VERIFY(pathStatus(docs(path)) == STATUS_SYNCED);
            }
        }
        delayChanges(seed);

        const std::vector<StormCommand> commands = StormPlan(seed, kFolders, kFilesEach, kCommands, kPeers).commands();
        const std::vector<QStringList> answers = runPeers(commands);
        const bool settled = settle();
        const QStringList faults = faultsAtTheEnd(commands, answers);
        keepLog(seed);
        if (!settled || !faults.isEmpty())
            report(seed, faults, commands, answers);
        QVERIFY2(settled, qPrintable(QStringLiteral("seed %1: the program's work never settled").arg(seed)));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(faults.join("; "))));
        QVERIFY(terminate(driver));
    }
};

TOVRIN_TEST_MAIN(TestDriveStorm)
#include "tst_drivestorm.moc"
