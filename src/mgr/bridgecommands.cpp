#include "mgr/bridgecommands.h"

#include "appprogram.h"
#include "file/folder-mgr.h"
#include "file/listing-error-cache.h"
#include "file/move-sources.h"
#include "file/path-status.h"
#include "file/repo-tree.h"
#include "mgr/appmgr.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgejob.h"
#include "mgr/wirecodec.h"
#include "mgr/wirewriter.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <limits>
#include <optional>

namespace {

struct BridgeRequest
{
    QString word;
    QStringList fields; // the arguments as the command takes them: the one parsed copy kept
    QByteArray payload;
};

// How a command's fields come out of its argument text.
enum class Fields {
    Whole, // one argument: the whole text
    PathLast, // the last field, a path, takes the rest of the text
    PathFirst, // the first field, a path, takes all before the trailing fields
    Move, // sources; the destination, a drive path; the copy flag last
};

using Request = const BridgeRequest &;

struct BridgeCommand
{
    Fields layout;
    int count; // the fields it needs
    void (*serve)(BridgeJob *job, Request request);
    QByteArray (*failure)(); // the answer of work that failed, or gave none in time
};

QByteArray failed()
{
    return WireCodec::rawReply(-1);
}

QByteArray failedResult()
{
    return WireCodec::packResult(-1);
}

AppMgr &work()
{
    return *AppMgr::instance();
}

APPProgram &program()
{
    return *APPProgram::instance();
}

FolderMgr &folders()
{
    return *FolderMgr::instance();
}

// The reply of work that answers at once. Whatever the work does, the job
// may be gone by then with its connection.
template <typename Work>
void answerWith(BridgeJob *job, Work work)
{
    const QPointer<BridgeJob> guard(job);
    const BridgeJob::Reply reply = work();
    if (guard)
        guard->answer(reply);
}

void serveFileList(BridgeJob *job, Request request)
{
    QString path = request.fields.at(1);
    qDebug().noquote() << "&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&" + path;
    if (!path.startsWith('/'))
        path.prepend('/');
    folders().getAllRepoFiles(request.fields.at(0), path, true, true, job->deadline(),
                              job->then([job](const FolderMgr::Listing &listing, bool) {
                                  job->answer(WireCodec::packFileList(listing.code, listing.entries));
                              }));
}

void servePathInfo(BridgeJob *job, Request request)
{
    folders().getPathInfo(request.fields.at(0), false, job->deadline(),
                          job->then([job](int, const PathInfo &info) { job->answer(WireCodec::packPathInfo(info)); }));
}

// The raw reply of a change once its result is known.
auto rawAnswer(BridgeJob *job)
{
    return job->then([job](int result) { job->answer(WireCodec::rawReply(result)); });
}

// A number field as a command must read it: decimal digits alone (a "-"
// first for a signed field), within the field's range. Qt's own conversions
// take "+3", " 3" and "-1" (as 2^64 - 1), and text that is none at all as 0.
std::optional<quint64> unsignedField(const QString &text, quint64 max = std::numeric_limits<quint64>::max())
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok || value > max)
        return std::nullopt;
    return value;
}

std::optional<qint32> signedField(const QString &text)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const std::optional<quint64> magnitude = unsignedField(negative ? text.mid(1) : text);
    const quint64 limit = quint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    if (!magnitude || *magnitude > limit)
        return std::nullopt;
    return qint32(negative ? -qint64(*magnitude) : qint64(*magnitude));
}

// The failure of a command whose number field does not read as one: the
// work is never reached with a number the peer did not send.
QByteArray refusedNumbers(Request request, const QByteArray &failure)
{
    qWarning("%s(%d): %s refused: a number field is not a number it takes", __FILE_NAME__, __LINE__,
             qUtf8Printable(request.word));
    return failure;
}

// A read with nothing to deliver (yet).
BridgeJob::Reply nothingRead()
{
    WireWriter out(16);
    out << qint32(0) << QByteArray();
    return BridgeJob::Reply(out.take());
}

// What a copy or move holds of its sources while it runs, beyond its
// frame: the list split into its paths, a string and a list slot each.
qint64 sourcesHeld(const QString &sources)
{
    const qint64 pieces = sources.count(QLatin1Char('&')) + 1;
    return qint64(sources.size()) * 2 + pieces * 64;
}

// A copy or move's line, before any pass that copies or splits it: no
// source may be longer than a path, and what it holds of its sources must
// fit in the bridge's budget.
bool moveLineFits(BridgeJob *job, const QString &line)
{
    if (!MoveSources::piecesFit(line)) {
        qWarning("%s(%d): moveFile refused: a source is longer than any path", __FILE_NAME__, __LINE__);
        return false;
    }
    return job->holdMoreRoom(sourcesHeld(line));
}

void serveMove(BridgeJob *job, Request r)
{
    const std::optional<qint32> copy = signedField(r.fields.at(2));
    if (!copy) {
        job->answer(refusedNumbers(r, failed()));
        return;
    }
    // The move ends with its request: once the peer has gone, no step of it is taken.
    program().moveFiles(r.fields.at(0), r.fields.at(1), *copy, job->deadline(), rawAnswer(job), job);
}

// The status of an item that no path can name.
PathInfo unknownPathInfo()
{
    PathInfo info;
    PathStatusRules::apply(PathFacts(), info);
    return info;
}

BridgeJob::Reply readReply(Request request)
{
    const std::optional<quint64> asked = unsignedField(request.fields.at(0));
    const std::optional<quint64> offset = unsignedField(request.fields.at(1));
    if (!asked || !offset)
        return refusedNumbers(request, WireCodec::packResult(-1));
    // No block larger than a reply frame can carry is ever read.
    const quint64 length = qMin<quint64>(*asked, AppMgr::kMaxReadBlock);
    FileBlock block;
    const qint32 result = program().locateReadBlock(length, *offset, request.fields.at(2), block);
    if (result < 0)
        return WireCodec::packResult(result);
    if (result == 0)
        return nothingRead();
    // The data's byte count; its bytes follow from the file itself.
    WireWriter out(16);
    out << result << qint32(block.count);
    BridgeJob::Reply reply(out.take());
    reply.file = block.file;
    reply.offset = block.offset;
    reply.count = block.count;
    return reply;
}

// A read or write of an item that a local copy still fills, or for a write
// also reads, goes once that copy is over: until then its file is empty or
// partial. A read still waiting at the deadline gets nothing yet, as one of
// a download that has not begun; a write fails.
void afterLocalCopies(BridgeJob *job, Request request, bool write)
{
    const std::optional<quint64> length = unsignedField(request.fields.at(0));
    const std::optional<quint64> offset = unsignedField(request.fields.at(1));
    if (!length || !offset) {
        job->answer(refusedNumbers(request, WireCodec::packResult(-1)));
        return;
    }
    const QString &path = request.fields.at(2);
    program().whenLocalCopiesAllow(
        path, write, job->deadline(), job->then([job, request, write, length, offset](bool free) {
            if (!free) {
                job->answer(write ? WireCodec::packResult(-1) : nothingRead());
                return;
            }
            answerWith(job, [&]() -> BridgeJob::Reply {
                if (!write)
                    return readReply(request);
                return WireCodec::packResult(
                    program().writeFile(request.payload, *length, *offset, request.fields.at(2)));
            });
        }));
}

// Work on an item that a local copy still fills (or, for a change, reads),
// or whose name an item arriving from a copy or move may still get, waits
// for that to be over: a download would put the server's bytes, a new file
// its own, in the place of the arrival. Still waiting at the deadline, it fails.
template <typename Work>
void afterArrivals(BridgeJob *job, const QString &path, bool change, Work work)
{
    program().whenLocalCopiesAllow(path, change, job->deadline(), job->then([job, work](bool free) {
        if (free)
            answerWith(job, work);
        else
            job->answer(failed());
    }));
}

void serveFileAction(BridgeJob *job, Request request)
{
    const QString word = request.word;
    const QString path = request.fields.at(0);
    afterArrivals(job, path, false, [word, path] { return WireCodec::rawReply(program().fileAction(word, path)); });
}

void serveCreate(BridgeJob *job, Request r)
{
    const std::optional<quint64> attributes = unsignedField(r.fields.at(1), std::numeric_limits<quint32>::max());
    const std::optional<quint64> number = unsignedField(r.fields.at(2));
    if (!attributes || !number) {
        job->answer(refusedNumbers(r, WireCodec::rawReply(-1)));
        return;
    }
    // In the folder's turn, and not in the place of an arrival.
    program().createFileInTurn(r.fields.at(0), quint32(*attributes), *number, job->deadline(), rawAnswer(job));
}

// Command word -> how its fields are taken, how many it needs, and its work.
const QHash<QString, BridgeCommand> &commandTable()
{
    static const QHash<QString, BridgeCommand> table{
        {"printLog", {Fields::Whole, 0, [](BridgeJob *job, Request r) {
             answerWith(job, [&] { return WireCodec::rawReply(work().printLog(r.fields.at(0))); });
         }, [] { return WireCodec::rawReply(0); }}},
        {"getPathInfo", {Fields::Whole, 0, servePathInfo, [] { return WireCodec::packPathInfo(unknownPathInfo()); }}},
        {"getAllType", {Fields::Whole, 0, [](BridgeJob *job, Request) {
             answerWith(job, [] { return WireCodec::packTypeList(work().getAllType()); });
         }, [] { return WireCodec::packTypeList(work().getAllType()); }}},
        {"getAllRepo", {Fields::Whole, 0, [](BridgeJob *job, Request r) {
             answerWith(job, [&] {
                 // A type that reads as no number lists the user's own
                 // libraries: nothing is changed or misdirected by it.
                 const QMap<QString, ServerRepo> repos = folders().getAllRepo(r.fields.at(0).toInt());
                 return WireCodec::packRepoList(std::vector<ServerRepo>(repos.cbegin(), repos.cend()));
             });
         }, [] { return WireCodec::packRepoList({}); }}},
        {"getAllRepoFiles", {Fields::PathLast, 2, serveFileList, [] {
             return WireCodec::packFileList(LISTING_FAILED, {});
         }}},
        {"moveFile", {Fields::Move, 3, serveMove, failed}},
        {"creatFile", {Fields::PathFirst, 3, serveCreate, failed}},
        {"removeFile", {Fields::PathLast, 1, [](BridgeJob *job, Request r) {
             program().removeFile(r.fields.at(0), job->deadline(), rawAnswer(job));
         }, failed}},
        {"renameFile", {Fields::PathFirst, 2, [](BridgeJob *job, Request r) {
             program().renameFile(r.fields.at(0), r.fields.at(1), job->deadline(), rawAnswer(job));
         }, failed}},
        {"writeFile", {Fields::PathLast, 3, [](BridgeJob *job, Request r) { afterLocalCopies(job, r, true); },
                       failedResult}},
        {"readFile", {Fields::PathLast, 3, [](BridgeJob *job, Request r) { afterLocalCopies(job, r, false); },
                      failedResult}},
        {"open", {Fields::Whole, 0, serveFileAction, failed}},
        {"download", {Fields::Whole, 0, serveFileAction, failed}},
        {"upload", {Fields::Whole, 0, serveFileAction, failed}},
    };
    return table;
}

// The commands that change an item or start a transfer. One whose deadline
// passed before it began has been given up as failed by its peer: it must
// not run after all.
bool changesItems(const QString &word)
{
    static const QSet<QString> changing{"creatFile", "writeFile", "removeFile", "renameFile",
                                        "moveFile",  "download",  "upload",     "open"};
    return changing.contains(word);
}

QString joinParts(const QStringList &parts, int from, int count = -1)
{
    return parts.mid(from, count).join(QLatin1Char('|'));
}

// The name a path ends in, past any trailing separators.
QStringRef ownName(QStringRef path)
{
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// A "|" in the name of the item itself cannot be told from the one before
// a field: a rename of "a|b" to "c" reads as one of "a" to "b|c".
bool ownNameHoldsBar(const QStringRef &path)
{
    return ownName(path).contains(QLatin1Char('|'));
}

bool ownNameHoldsBar(const QString &path)
{
    return ownNameHoldsBar(QStringRef(&path));
}

// Sources, destination and flag. The destination is the one drive path after
// a "|"; the sources' names, and folders above any item, may hold "|". The
// text is looked at in place: the fields are the only copies made of it.
std::optional<QStringList> splitMove(const QString &arguments)
{
    const QChar bar = QLatin1Char('|');
    const int flagAt = arguments.lastIndexOf(bar);
    if (flagAt < 0)
        return QStringList(arguments); // too few: the caller refuses them
    const QStringRef rest = arguments.leftRef(flagAt);
    const QString marker = bar + RepoTree::kComputerFolder;
    int at = rest.indexOf(marker);
    if (at < 0 || rest.indexOf(marker, at + 1) >= 0) {
        // Without one marker, only three plain fields read one way.
        at = rest.indexOf(bar);
        if (at < 0)
            return QStringList{rest.toString(), arguments.mid(flagAt + 1)};
        if (rest.indexOf(bar, at + 1) >= 0)
            return std::nullopt;
    }
    const QStringRef sources = rest.left(at);
    for (int from = 0; from <= sources.size();) {
        int end = sources.indexOf(QLatin1Char('&'), from);
        if (end < 0)
            end = sources.size();
        if (ownNameHoldsBar(sources.mid(from, end - from)))
            return std::nullopt;
        from = end + 1;
    }
    return QStringList{sources.toString(), rest.mid(at + 1).toString(), arguments.mid(flagAt + 1)};
}

// The fields of the argument text as the command takes them; none when the
// text can be read in more than one way.
std::optional<QStringList> splitFields(const QString &arguments, const BridgeCommand &command)
{
    if (command.layout == Fields::Whole)
        return QStringList(arguments);
    if (command.layout == Fields::Move)
        return splitMove(arguments);
    const QStringList parts = arguments.split(QLatin1Char('|'));
    if (parts.size() < command.count)
        return parts; // too few: the caller refuses them
    const int others = command.count - 1;
    switch (command.layout) {
    case Fields::Whole:
        break;
    case Fields::PathLast:
        return parts.mid(0, others) << joinParts(parts, others);
    case Fields::PathFirst: {
        const QString path = joinParts(parts, 0, parts.size() - others);
        if (ownNameHoldsBar(path))
            return std::nullopt;
        return QStringList(path) + parts.mid(parts.size() - others);
    }
    case Fields::Move:
        break;
    }
    return parts;
}

} // namespace

void BridgeCommands::run(BridgeJob *job, QString line, const QByteArray &payload)
{
    const int bar = line.indexOf(QLatin1Char('|'));
    const QString word = bar < 0 ? line : line.left(bar);
    qDebug().noquote() << "*********************************" + word;
    const auto found = commandTable().constFind(word);
    // Only a written block comes with data. A little on another command is
    // ignored; more, which took its room in the budget, is refused rather
    // than held while the command waits.
    const bool payloadRefused = payload.size() > BridgeConnection::kSmallFrame && word != QLatin1String("writeFile");
    if (found == commandTable().constEnd() || payloadRefused) {
        job->refuse();
        return;
    }
    job->setFallback(found->failure());
    if (changesItems(word) && job->deadline().hasExpired()) {
        qWarning("%s(%d): %s not run: its deadline passed before it began", __FILE_NAME__, __LINE__,
                 qUtf8Printable(word));
        job->answer(found->failure());
        return;
    }
    // No path the file system could hold makes a longer line: only a copy
    // or move's sources may run on.
    if (line.size() > kMaxLine && word != QLatin1String("moveFile")) {
        qWarning("%s(%d): %s refused: a command line of %d characters", __FILE_NAME__, __LINE__,
                 qUtf8Printable(word), line.size());
        job->answer(found->failure());
        return;
    }
    if (word == QLatin1String("moveFile") && !moveLineFits(job, line)) {
        job->answer(found->failure());
        return;
    }
    // The arguments in the line's own storage: one copy at a time.
    if (bar < 0)
        line.clear();
    else
        line.remove(0, bar + 1);
    std::optional<QStringList> fields = splitFields(line, *found);
    line.clear();
    // Read another way, the text would name another item, a sibling perhaps.
    if (!fields) {
        qWarning("%s(%d): %s refused: its fields are ambiguous", __FILE_NAME__, __LINE__, qUtf8Printable(word));
        job->answer(WireCodec::rawReply(-1));
        return;
    }
    if (fields->size() < found->count) {
        job->refuse();
        return;
    }
    found->serve(job, BridgeRequest{word, std::move(*fields), payload});
}
