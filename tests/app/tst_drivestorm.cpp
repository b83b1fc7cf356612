// The built program over the bridge in a storm of changes: several peers
// copy, move (some into the folder their item is in, some on at once what
// they just brought), rename, remove and create (each created file written
// and uploaded, some removed while their upload runs) among four folders,
// edit files there before the storm (written and uploaded, some renamed or
// moved at once), and read a file just renamed or removed under its old
// name. The server answers each change and upload after a time drawn from
// a seed, some past the command's wait; some it does at once and answers
// late, some it refuses, some it fails. Once every command is answered and the program's
// work has settled, the drive is as the server holds it: every name is
// listed once, and reads as many bytes as listed; every item the server
// holds is listed with its bytes, or with a local change shown as one; an
// item listed beyond those holds bytes written in the storm that the server
// has nowhere (an edit not sent), never a copy as it was before the storm,
// nor nothing, nor a copy of what the server holds under another name;
// nothing written is lost; and each kind of change was carried out at
// least once.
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

#include <atomic>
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
// How long a peer tries to read a file whose download may run.
const int kReadWithinMs = 2 * kChangeWaitMs;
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

    // Every change and every upload the server answers after a time of the
    // seed's: some it does at once and answers late, a few it refuses or
    // fails, doing nothing.
    void answerChanges(quint32 seed)
    {
        for (const QString &path : {"/api2/repos/" + kLib + "/file", QStringLiteral("/transfer/up")}) {
            seed = ~seed; // a draw of its own for each path
            const FaultRule::Match prefix = FaultRule::Match::Prefix;
            FaultRule lateAnswer = FaultRule::delayBetween(path, 0, kDelayUpToMs, seed + 1, prefix);
            lateAnswer.afterWork = true;
            const QList<FaultRule> rules{
                FaultRule::share(FaultRule::answer(path, 403, R"({"error_msg":"Permission denied."})", prefix), 4,
                                 seed + 2),
                FaultRule::share(FaultRule::answer(path, 500, R"({"error_msg":"Internal server error."})", prefix),
                                 4, seed + 3),
                FaultRule::share(lateAnswer, 40, seed + 4),
                FaultRule::delayBetween(path, 0, kDelayUpToMs, seed + 5, prefix),
            };
            for (FaultRule rule : rules) {
                rule.method = "POST";
                server->addFault(rule);
            }
        }
    }

    // What each bridge call of the command answered, in order; done: the
    // commands whose calls are over.
    QStringList run(const std::vector<StormCommand> &commands, const StormCommand &command,
                    const std::vector<std::atomic<bool>> &done) const
    {
        const QString item = docs(pathOf(command.folder, command.name));
        // A file just created or edited is taken once its upload is asked,
        // one just renamed or removed read once the change is answered.
        if (command.after >= 0)
            pollUntil([&] { return done[size_t(command.after)].load(); });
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
        case StormCommand::Read:
            return {readOnce(item)};
        case StormCommand::Create:
        case StormCommand::Edit:
            break;
        }
        QStringList answers;
        if (command.kind == StormCommand::Create) {
            answers << QString::fromUtf8(AppMgr::requestMsg("creatFile|" + item + "|32|0"));
            if (answers.last() != "s_ok")
                return answers;
        }
        const bool written = writeThroughDrive(item, command.content);
        answers << (written ? "written" : "not written");
        if (!written)
            return answers;
        answers << QString::fromUtf8(AppMgr::requestMsg("upload|" + item));
        return answers;
    }

    // What a read from the start of a drive file came to, from a peer's
    // thread: a read that finds nothing yet is tried again while the file's
    // download may run, for as long as a person would wait.
    static QString readOnce(const QString &drivePath)
    {
        QByteArray block(65536, '\0');
        int got = 0;
        pollUntil(
            [&] {
                got = AppMgr::requestReadFile(block.data(), quint64(block.size()), 0, drivePath);
                PathInfo info;
                AppMgr::requestPathInfo(drivePath, &info);
                const bool fetching =
                    !info.is_dir && (info.status == STATUS_REMOTE || info.status == STATUS_DOWNLOADING);
                return got != 0 || !fetching;
            },
            kReadWithinMs);
        return got < 0 ? QStringLiteral("read failed") : QStringLiteral("read %1 bytes").arg(got);
    }

    // Each peer sends its commands one after another, beside the others.
    std::vector<QStringList> runPeers(const std::vector<StormCommand> &commands) const
    {
        std::vector<QStringList> answers(commands.size());
        std::vector<std::atomic<bool>> done(commands.size());
        std::vector<std::future<void>> peers;
        for (int peer = 0; peer < kPeers; ++peer) {
            peers.push_back(std::async(std::launch::async, [&, peer] {
                for (size_t i = 0; i < commands.size(); ++i) {
                    if (commands[i].peer != peer)
                        continue;
                    answers[i] = run(commands, commands[i], done);
                    done[i] = true;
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
    // that could not be listed as "<folder>: not listed", a name listed
    // twice as "<path>: listed twice".
    QMap<QString, Listed> driveFiles(QStringList *failures) const
    {
        QMap<QString, Listed> files;
        for (const QString &folder : kFolders) {
            int code = -1;
            const std::vector<ListFilesInfo> entries = AppMgr::requestAllRepoFiles(kLib, base + "/" + folder, &code);
            if (code != 0)
                *failures << QStringLiteral("%1: not listed (%2)").arg(folder).arg(code);
            for (const ListFilesInfo &entry : entries) {
                const QString path = pathOf(folder, entry.name);
                if (files.contains(path))
                    *failures << QStringLiteral("%1: listed twice").arg(path);
                if (entry.objectType != QLatin1String("dir"))
                    files.insert(path, Listed{entry.size, entry.status});
            }
        }
        return files;
    }

    // All the drive reads of an item, from its start to where a read finds
    // nothing more and the item has a local copy (until then its download
    // runs); "<failed>" after a failed read, "<no end>" when none came.
    static QByteArray readBack(const QString &drivePath)
    {
        QByteArray assembled;
        QByteArray block(65536, '\0');
        const bool ended = waitFor([&] {
            const int got =
                AppMgr::requestReadFile(block.data(), quint64(block.size()), quint64(assembled.size()), drivePath);
            if (got < 0)
                assembled += "<failed>";
            else
                assembled += block.left(got);
            if (got != 0)
                return got < 0;
            const int status = pathStatus(drivePath);
            return status != STATUS_REMOTE && status != STATUS_DOWNLOADING;
        });
        return ended ? assembled : assembled + "<no end>";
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

    // Whether the command wrote its bytes into a drive file.
    static bool wrote(const StormCommand &command, const QStringList &answers)
    {
        return (command.kind == StormCommand::Create || command.kind == StormCommand::Edit)
               && answers.contains("written");
    }

    // Whether the drive shows a local change to an item the server holds:
    // changed here alone, or where the drive cannot tell whether the server
    // changed it too (a file carried with an edit keeps no record of the
    // server's version).
    static bool shownChanged(int status) { return status == STATUS_LOCAL_CHANGED || status == STATUS_CONFLICT; }

    // What is wrong with how a listed item reads; empty if nothing. An
    // item changed here is listed as the server holds it, bytes being the
    // server's; any other as it reads.
    static QString unreadable(const QString &path, const Listed &item, const QByteArray &bytes,
                              const std::optional<QByteArray> &server)
    {
        if (bytes.endsWith("<failed>") || bytes.endsWith("<no end>"))
            return QStringLiteral("%1 (status %2): not read whole: \"%3\"")
                .arg(path)
                .arg(item.status)
                .arg(named(bytes));
        const bool changedHere = shownChanged(item.status);
        const QByteArray &meant = changedHere && server ? *server : bytes;
        if (meant.size() != item.size)
            return QStringLiteral("%1 (status %2): listed with %3 bytes, %4 %5 (\"%6\")")
                .arg(path)
                .arg(item.status)
                .arg(item.size)
                .arg(changedHere && server ? "the server holds" : "reads")
                .arg(meant.size())
                .arg(named(meant));
        return QString();
    }

    // What is wrong with a listed item the server lacks; empty if nothing.
    // Stale: it holds what the storm began with, or nothing (save a created
    // file whose write failed), or a copy of what the server holds elsewhere
    // and is not shown as changed here.
    static QString extraFault(const QString &path, const Listed &item, const QByteArray &bytes,
                              const QMap<QString, QByteArray> &held, const QList<QByteArray> &begun,
                              const QList<QByteArray> &written, const std::vector<QStringList> &answers)
    {
        const QString where = QStringLiteral("%1 (status %2)").arg(path).arg(item.status);
        const int created = StormPlan::createdBy(path.section('/', -1));
        const bool leftEmpty = created >= 0 && answers[size_t(created)] == QStringList{"s_ok", "not written"};
        if (bytes.isEmpty() && !leftEmpty)
            return where + QStringLiteral(": a stale item: the server lacks it, it holds nothing");
        if (begun.contains(bytes))
            return where + QStringLiteral(": a stale item: the server lacks it, it holds \"%1\" as the storm began")
                               .arg(named(bytes));
        if (!bytes.isEmpty() && !written.contains(bytes))
            return where + QStringLiteral(": holds \"%1\", which no one wrote").arg(named(bytes));
        const QStringList elsewhere = held.keys(bytes);
        if (!elsewhere.isEmpty() && !shownChanged(item.status))
            return where + QStringLiteral(": a stale copy: the server holds its bytes \"%1\" as %2")
                               .arg(named(bytes), elsewhere.join(", "));
        return QString();
    }

    // What breaks the end state: each item named with what is wrong.
    QStringList faultsAtTheEnd(quint32 seed, const std::vector<StormCommand> &commands,
                               const std::vector<QStringList> &answers) const
    {
        QList<QByteArray> begun;
        for (const QString &folder : kFolders) {
            for (int i = 0; i < kFilesEach; ++i)
                begun << firstContent(seed, StormPlan::firstName(folder, i), i);
        }
        QList<QByteArray> written;
        for (size_t i = 0; i < commands.size(); ++i) {
            if (wrote(commands[i], answers[i]))
                written << commands[i].content;
        }
        QStringList faults;
        const QMap<QString, QByteArray> held = serverFiles();
        const QMap<QString, Listed> listed = driveFiles(&faults);
        QMap<QString, QByteArray> shown; // what the drive reads for each listed item
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            shown.insert(it.key(), readBack(docs(it.key())));
            const std::optional<QByteArray> server =
                held.contains(it.key()) ? std::optional<QByteArray>(held.value(it.key())) : std::nullopt;
            const QString fault = unreadable(it.key(), *it, shown.value(it.key()), server);
            if (!fault.isEmpty())
                faults << fault;
        }
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            const QByteArray bytes = shown.value(it.key());
            const int status = listed.value(it.key()).status;
            // An edit whose upload failed is a local change, shown as one.
            const bool changedHere = shownChanged(status) && written.contains(bytes);
            if (!listed.contains(it.key()))
                faults << QStringLiteral("%1: the server holds it, the drive does not list it").arg(it.key());
            else if (bytes != it.value() && !changedHere)
                faults << QStringLiteral("%1: the drive reads \"%2\" (status %3), the server holds \"%4\"")
                              .arg(it.key(), named(bytes))
                              .arg(status)
                              .arg(named(it.value()));
        }
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const QString fault = held.contains(it.key()) ? QString()
                                                          : extraFault(it.key(), listed.value(it.key()), it.value(),
                                                                       held, begun, written, answers);
            if (!fault.isEmpty())
                faults << fault;
        }
        const QList<QByteArray> kept = held.values() + shown.values();
        for (size_t i = 0; i < commands.size(); ++i) {
            // A remove may take what a create had just written.
            const bool removed = std::any_of(commands.cbegin(), commands.cend(), [&](const StormCommand &command) {
                return command.kind == StormCommand::Remove && command.after == int(i);
            });
            if (wrote(commands[i], answers[i]) && !removed && !kept.contains(commands[i].content))
                faults << QStringLiteral("\"%1\" (command %2) is lost: neither the server nor the drive has it")
                              .arg(named(commands[i].content))
                              .arg(i);
        }
        return faults + kindsNeverDone(commands, answers);
    }

    // The kinds of change that no command carried out, by their answers.
    static QStringList kindsNeverDone(const std::vector<StormCommand> &commands,
                                      const std::vector<QStringList> &answers)
    {
        // By StormCommand::Kind, with a move into its own folder after a move.
        const QStringList kinds{"copy",   "move",   "move into its own folder", "rename",
                                "remove", "create", "edit"};
        QVector<bool> done(kinds.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            const StormCommand &command = commands[i];
            if (command.kind == StormCommand::Read)
                continue;
            const bool inPlace = command.kind == StormCommand::Move && command.to == command.folder;
            const int kind = inPlace ? 2 : command.kind > StormCommand::Move ? command.kind + 1 : command.kind;
            // A created or edited file is written and uploaded.
            const QStringList carriedOut = command.kind == StormCommand::Create ? QStringList{"s_ok", "written", "s_ok"}
                                           : command.kind == StormCommand::Edit ? QStringList{"written", "s_ok"}
                                                                                : QStringList{"s_ok"};
            done[kind] = done[kind] || answers[i] == carriedOut;
        }
        QStringList faults;
        for (int kind = 0; kind < kinds.size(); ++kind) {
            if (!done[kind])
                faults << QStringLiteral("no %1 was carried out").arg(kinds[kind]);
        }
        return faults;
    }

    // The changes and uploads the server was asked for, in the order they
    // came, with the status each got.
    QStringList changesAsked() const
    {
        QStringList changes;
        for (const RecordedRequest &request : server->requests()) {
            if (request.method != "POST")
                continue;
            const QString kind = request.path.section('/', -2, -2);
            QString line = QStringLiteral("  %1 %2 ").arg(request.sequence).arg(kind);
            if (request.path.startsWith("/transfer/")) {
                const RecordedPart *folder = request.part("parent_dir");
                const RecordedPart *file = request.part("file");
                const RecordedPart *target = request.part("target_file");
                line += target ? QString::fromUtf8(target->content)
                               : (folder ? QString::fromUtf8(folder->content) : QString()) + "/"
                                     + (file ? QUrl::fromPercentEncoding(file->fileName.toUtf8()) : QString());
            } else if (request.path.startsWith("/api2/repos/" + kLib + "/file")) {
                line += request.queryValue("p");
                if (kind == "file")
                    line += " " + request.formValue("operation") + " -> " + request.formValue("newname");
                else if (kind != "delete")
                    line += " [" + request.formValue("file_names") + "] -> " + request.formValue("dst_dir");
            } else {
                continue;
            }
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
        lines << QStringLiteral("the changes and uploads the server was asked for, with their answers:");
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
        answerChanges(seed);

        const std::vector<StormCommand> commands = StormPlan(seed, kFolders, kFilesEach, kCommands, kPeers).commands();
        const std::vector<QStringList> answers = runPeers(commands);
        const bool settled = settle();
        const QStringList faults = faultsAtTheEnd(seed, commands, answers);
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
