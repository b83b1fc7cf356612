#include "mgr/bridgecommands.h"

#include "appprogram.h"
#include "file/folder-mgr.h"
#include "file/repo-tree.h"
#include "mgr/appmgr.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgejob.h"
#include "mgr/wirecodec.h"
#include "mgr/wirewriter.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace {

struct BridgeRequest
{
    QString word;
    QString arguments; // everything after the command word
    QStringList fields; // the arguments split on "|"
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
};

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
    folders().getPathInfo(request.arguments, false, job->deadline(),
                          job->then([job](int, const PathInfo &info) { job->answer(WireCodec::packPathInfo(info)); }));
}

// The raw reply of a change once its result is known.
auto rawAnswer(BridgeJob *job)
{
    return job->then([job](int result) { job->answer(WireCodec::rawReply(result)); });
}

BridgeJob::Reply readReply(Request request)
{
    // No block larger than a reply frame can carry is ever read.
    const quint64 length = qMin<quint64>(request.fields.at(0).toULongLong(), AppMgr::kMaxReadBlock);
    FileBlock block;
    const qint32 result =
        program().locateReadBlock(length, request.fields.at(1).toULongLong(), request.fields.at(2), block);
    if (result < 0)
        return WireCodec::packResult(result);
    // The data's byte count; its bytes follow from the file itself.
    WireWriter out(16);
    out << result;
    if (result == 0)
        out << QByteArray();
    else
        out << qint32(block.count);
    BridgeJob::Reply reply(out.take());
    if (result > 0) {
        reply.file = block.file;
        reply.offset = block.offset;
        reply.count = block.count;
    }
    return reply;
}

void serveReadFile(BridgeJob *job, Request request)
{
    answerWith(job, [&] { return readReply(request); });
}

void serveFileAction(BridgeJob *job, Request request)
{
    answerWith(job, [&] { return WireCodec::rawReply(program().fileAction(request.word, request.arguments)); });
}

// Command word -> how its fields are taken, how many it needs, and its work.
const QHash<QString, BridgeCommand> &commandTable()
{
    static const QHash<QString, BridgeCommand> table{
        {"printLog", {Fields::Whole, 0, [](BridgeJob *job, Request r) {
             answerWith(job, [&] { return WireCodec::rawReply(work().printLog(r.arguments)); });
         }}},
        {"getPathInfo", {Fields::Whole, 0, servePathInfo}},
        {"getAllType", {Fields::Whole, 0, [](BridgeJob *job, Request) {
             answerWith(job, [] { return WireCodec::packTypeList(work().getAllType()); });
         }}},
        {"getAllRepo", {Fields::Whole, 0, [](BridgeJob *job, Request r) {
             answerWith(job, [&] {
                 const QMap<QString, ServerRepo> repos = folders().getAllRepo(r.arguments.toInt());
                 return WireCodec::packRepoList(std::vector<ServerRepo>(repos.cbegin(), repos.cend()));
             });
         }}},
        {"getAllRepoFiles", {Fields::PathLast, 2, serveFileList}},
        {"moveFile", {Fields::Move, 3, [](BridgeJob *job, Request r) {
             program().moveFiles(r.fields.at(0), r.fields.at(1), r.fields.at(2).toInt(), job->deadline(),
                                 rawAnswer(job));
         }}},
        {"creatFile", {Fields::PathFirst, 3, [](BridgeJob *job, Request r) {
             answerWith(job, [&] {
                 return WireCodec::rawReply(
                     program().createFile(r.fields.at(0), r.fields.at(1).toUInt(), r.fields.at(2).toULongLong()));
             });
         }}},
        {"removeFile", {Fields::PathLast, 1, [](BridgeJob *job, Request r) {
             program().removeFile(r.fields.at(0), job->deadline(), rawAnswer(job));
         }}},
        {"renameFile", {Fields::PathFirst, 2, [](BridgeJob *job, Request r) {
             program().renameFile(r.fields.at(0), r.fields.at(1), job->deadline(), rawAnswer(job));
         }}},
        {"writeFile", {Fields::PathLast, 3, [](BridgeJob *job, Request r) {
             answerWith(job, [&] {
                 return WireCodec::packResult(program().writeFile(r.payload, r.fields.at(0).toULongLong(),
                                                               r.fields.at(1).toULongLong(), r.fields.at(2)));
             });
         }}},
        {"readFile", {Fields::PathLast, 3, serveReadFile}},
        {"open", {Fields::Whole, 0, serveFileAction}},
        {"download", {Fields::Whole, 0, serveFileAction}},
        {"upload", {Fields::Whole, 0, serveFileAction}},
    };
    return table;
}

QString joinParts(const QStringList &parts, int from, int count = -1)
{
    return parts.mid(from, count).join(QLatin1Char('|'));
}

// The name a path ends in, past any trailing separators.
QString ownName(QString path)
{
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.mid(qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// A "|" in the name of the item itself cannot be told from the one before
// a field: a rename of "a|b" to "c" reads as one of "a" to "b|c".
bool ownNameHoldsBar(const QString &path)
{
    return ownName(path).contains(QLatin1Char('|'));
}

// Sources, destination and flag. The destination is the one drive path after
// a "|"; the sources' names, and folders above any item, may hold "|".
std::optional<QStringList> splitMove(const QStringList &parts)
{
    const QString marker = QLatin1Char('|') + RepoTree::kComputerFolder;
    const QString rest = joinParts(parts, 0, parts.size() - 1);
    const int at = rest.indexOf(marker);
    QStringList fields;
    if (at >= 0 && rest.indexOf(marker, at + 1) < 0)
        fields << rest.left(at) << rest.mid(at + 1) << parts.last();
    else if (parts.size() == 3)
        fields = parts;
    else
        return std::nullopt;
    for (const QString &source : fields.first().split(QLatin1Char('&'))) {
        if (ownNameHoldsBar(source))
            return std::nullopt;
    }
    return fields;
}

// The fields of the argument text as the command takes them; none when the
// text can be read in more than one way.
std::optional<QStringList> splitFields(const QString &arguments, const BridgeCommand &command)
{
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
        return splitMove(parts);
    }
    return parts;
}

} // namespace

void BridgeCommands::run(BridgeJob *job, const QString &word, const QString &arguments, const QByteArray &payload)
{
    const auto found = commandTable().constFind(word);
    // Only a written block comes with data. A little on another command is
    // ignored; more, which took its room in the budget, is refused rather
    // than held while the command waits.
    const bool payloadRefused = payload.size() > BridgeConnection::kSmallFrame && word != QLatin1String("writeFile");
    if (found == commandTable().constEnd() || payloadRefused) {
        job->refuse();
        return;
    }
    const std::optional<QStringList> fields = splitFields(arguments, *found);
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
    found->serve(job, BridgeRequest{word, arguments, *fields, payload});
}
