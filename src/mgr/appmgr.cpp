#include "mgr/appmgr.h"

#include "api-handlers.h"
#include "api/api-client.h"
#include "api/api-request.h"
#include "appprogram.h"
#include "file/answer-deadline.h"
#include "file/folder-mgr.h"
#include "file/repo-tree.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgeserver.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/wirewriter.h"
#include "platform/listen-backlog.h"
#include "platform/peercredentials.h"
#include "platform/socket-send.h"
#include "utils/log.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <glib.h>

namespace {

// Pinned so that the wire stays the same whatever Qt the build uses.
const QDataStream::Version kWireVersion = QDataStream::Qt_5_12;
// A peer that could not connect stays away this many seconds.
const qint64 kConnectRetrySeconds = 3;
// Replies with this much data go straight into the socket, for at most this
// long while the peer takes them.
const int kDirectSendSize = 64 * 1024;
const int kDirectSendMs = 20;

// A server that could not accept (too many open files) tries again after this long.
const int kAcceptRetryMs = 200;

QMutex timingsMutex;
AppMgr::Timings currentTimings;
AppMgr::Bounds currentBounds;
std::atomic<qint64> lastFailedConnect{0};

// The timings and bounds are read by client threads too.
template <typename Value>
Value lockedCopy(const Value &from, Value *to = nullptr)
{
    QMutexLocker lock(&timingsMutex);
    if (to)
        *to = from;
    return from;
}

template <typename Write>
QByteArray pack(Write write, int reserve = 64)
{
    WireWriter out(reserve);
    write(out);
    return out.take();
}

QDataStream &readable(QDataStream &in)
{
    in.setVersion(kWireVersion);
    return in;
}

bool complete(const QDataStream &in)
{
    return in.status() == QDataStream::Ok;
}

// A count, then that many records; a count is never trusted beyond the
// records that are really there.
template <typename Record, typename Read>
std::vector<Record> readRecords(QDataStream &in, Read read)
{
    qint32 count = 0;
    in >> count;
    std::vector<Record> records;
    for (qint32 i = 0; i < count && complete(in); ++i) {
        Record record;
        read(in, record);
        if (complete(in))
            records.push_back(record);
    }
    return records;
}

QByteArray packResult(qint32 result)
{
    return pack([&](WireWriter &out) { out << result; });
}

qint32 unpackResult(const QByteArray &body)
{
    QDataStream in(body);
    qint32 result = 0;
    readable(in) >> result;
    return complete(in) ? result : 0;
}

QByteArray frameLength(qint64 bodySize)
{
    QByteArray length(4, '\0');
    qToLittleEndian<qint32>(qint32(bodySize), length.data());
    return length;
}

QByteArray rawReply(int result)
{
    return result < 0 ? QByteArray("s_fail") : QByteArray("s_ok");
}

qint64 nowSeconds()
{
    const AppMgr::Timings timings = AppMgr::timings();
    return timings.nowSeconds ? timings.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

QString commandLine(const QStringList &parts)
{
    return parts.join('|');
}

struct BridgeRequest
{
    QString word;
    QString arguments; // everything after the command word
    QStringList fields; // the arguments split on "|"
    QByteArray payload;
};

// How a command's fields come out of its argument text. Names may hold
// "|" here, so a path takes the parts that no other field can.
enum class Fields {
    Whole, // one argument: the whole text
    PathLast, // the last field, a path, takes the rest of the text
    PathFirst, // the first field, a path, takes all before the trailing fields
    Move, // sources; the destination, a drive path; the copy flag last
};

struct BridgeCommand
{
    Fields layout;
    int count; // the fields it needs
    AppMgr::Reply (*run)(AppMgr &mgr, const BridgeRequest &request);
};

AppMgr::Reply serveFileList(AppMgr &mgr, const BridgeRequest &request)
{
    QString path = request.fields.at(1);
    qDebug().noquote() << "&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&" + path;
    if (!path.startsWith('/'))
        path.prepend('/');
    int status = 0;
    const std::vector<ListFilesInfo> files = mgr.getAllRepoFiles(request.fields.at(0), path, &status);
    return AppMgr::packFileList(status, files);
}

AppMgr::Reply serveReadFile(AppMgr &mgr, const BridgeRequest &request)
{
    // No block larger than a reply frame can carry is ever read.
    const quint64 length = qMin<quint64>(request.fields.at(0).toULongLong(), AppMgr::kMaxReadBlock);
    FileBlock block;
    const qint32 result = mgr.readFileBlock(length, request.fields.at(1).toULongLong(), request.fields.at(2), block);
    if (result < 0)
        return packResult(result);
    // The data's byte count; its bytes follow from the file itself.
    AppMgr::Reply reply(pack([&](WireWriter &out) {
        out << result;
        if (result == 0)
            out << QByteArray();
        else
            out << qint32(block.count);
    }));
    if (result > 0) {
        reply.file = block.file;
        reply.offset = block.offset;
        reply.count = block.count;
    }
    return reply;
}

AppMgr::Reply serveFileAction(AppMgr &mgr, const BridgeRequest &request)
{
    return rawReply(mgr.fileAction(request.word, request.arguments));
}

using Request = const BridgeRequest &;

// Command word -> how its fields are taken, how many it needs, and its work.
const QHash<QString, BridgeCommand> &commandTable()
{
    static const QHash<QString, BridgeCommand> table{
        {"printLog", {Fields::Whole, 0, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return rawReply(m.printLog(r.arguments));
         }}},
        {"getPathInfo", {Fields::Whole, 0, [](AppMgr &m, Request r) -> AppMgr::Reply {
             PathInfo info;
             m.getPathInfo(r.arguments, info);
             return AppMgr::packPathInfo(info);
         }}},
        {"getAllType", {Fields::Whole, 0, [](AppMgr &m, Request) -> AppMgr::Reply {
             return AppMgr::packTypeList(m.getAllType());
         }}},
        {"getAllRepo", {Fields::Whole, 0, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return AppMgr::packRepoList(m.getAllRepo(r.arguments.toInt()));
         }}},
        {"getAllRepoFiles", {Fields::PathLast, 2, serveFileList}},
        {"moveFile", {Fields::Move, 3, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return rawReply(m.moveFile(r.fields.at(0), r.fields.at(1), r.fields.at(2).toInt()));
         }}},
        {"creatFile", {Fields::PathFirst, 3, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return rawReply(m.creatFile(r.fields.at(0), r.fields.at(1).toUInt(), r.fields.at(2).toULongLong()));
         }}},
        {"removeFile", {Fields::PathLast, 1, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return rawReply(m.removeFile(r.fields.at(0)));
         }}},
        {"renameFile", {Fields::PathFirst, 2, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return rawReply(m.renameFile(r.fields.at(0), r.fields.at(1)));
         }}},
        {"writeFile", {Fields::PathLast, 3, [](AppMgr &m, Request r) -> AppMgr::Reply {
             return packResult(m.writeFile(r.payload, r.fields.at(0).toULongLong(),
                                           r.fields.at(1).toULongLong(), r.fields.at(2)));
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

void qtMessageToGlib(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    GLogLevelFlags level = G_LOG_LEVEL_DEBUG;
    if (type == QtWarningMsg)
        level = G_LOG_LEVEL_WARNING;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = G_LOG_LEVEL_CRITICAL;
    g_log(nullptr, level, "%s", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        std::abort();
}

AppMgr::AppMgr()
{
    connect(this, &AppMgr::signal_thread_event_msg, this, &AppMgr::slot_main_event_msg, Qt::QueuedConnection);
    m_budget.freed = [this] { retryWaitingFrames(); };
}

AppMgr *AppMgr::instance()
{
    static AppMgr *const mgr = new AppMgr;
    return mgr;
}

void AppMgr::init()
{
    CorvaneApiClient::setGlobalOptions(onApiSslErrorsHook, QStringLiteral("PCDRIVER"), false);
    CorvaneApiRequest::setGlobalHandlers(onApiRepoPasswordTimeOut, onApiVerifyInvalid, onApiTokenInvalid,
                                         onApiVersionCheck, onApiAccessControlInvalid);
    configMsg *config = configMsg::instance();
    if (!config->initDirsAndDb())
        return;
    config->writeDefaultLogConf();
    if (applet_log_init(config->configDir().toUtf8().constData()) >= 0)
        qInstallMessageHandler(qtMessageToGlib);
    config->reloadAccounts();
}

AppMgr::Timings AppMgr::timings()
{
    return lockedCopy(currentTimings);
}

void AppMgr::setTimings(const Timings &timings)
{
    lockedCopy(timings, &currentTimings);
}

AppMgr::Bounds AppMgr::bounds()
{
    return lockedCopy(currentBounds);
}

void AppMgr::setBounds(const Bounds &bounds)
{
    lockedCopy(bounds, &currentBounds);
}

void AppMgr::slot_main_event_msg(QString msg)
{
    QMessageBox::information(nullptr, QStringLiteral("Title"), msg, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::Yes);
}

bool AppMgr::socketRunning(quint16 port)
{
    qDebug("socketRunning()");
    if (m_server)
        return m_server->isListening();
    auto *server = new BridgeServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        m_listenError = server->serverError();
        m_listenErrorString = server->errorString();
        qWarning("%s(%d): the drive is not available: the bridge cannot listen on 127.0.0.1:%u: %s", __FILE_NAME__,
                 __LINE__, unsigned(port), qUtf8Printable(server->errorString()));
        delete server;
        return false;
    }
    platform::widenListenBacklog(server->socketDescriptor());
    // Taken in one at a time: when every place is taken, no more than one
    // waits in this process, the others in the system's queue.
    server->setMaxPendingConnections(1);
    m_server = server;
    connect(server, &QTcpServer::newConnection, this, &AppMgr::onNewConnection);
    connect(server, &QTcpServer::acceptError, this, &AppMgr::onAcceptError);
    return true;
}

void AppMgr::onAcceptError(QAbstractSocket::SocketError error)
{
    // The server stops accepting after any error, even a peer that left
    // before it was taken in. Out of descriptors, it tries again a little
    // later, while connections end, and says so once for a run of failures.
    int retryMs = 0;
    if (error == QAbstractSocket::SocketResourceError) {
        if (!m_acceptFailing)
            qWarning("%s(%d): the bridge cannot accept connections: %s", __FILE_NAME__, __LINE__,
                     qUtf8Printable(m_server->errorString()));
        m_acceptFailing = true;
        retryMs = kAcceptRetryMs;
    }
    QTimer::singleShot(retryMs, this, [this] {
        if (!m_waitingForRoom)
            m_server->resumeAccepting();
    });
}

quint16 AppMgr::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void AppMgr::onNewConnection()
{
    const Timings timings = AppMgr::timings();
    const Bounds bounds = AppMgr::bounds();
    m_budget.limit = bounds.frameBudget;
    m_acceptFailing = false;
    while (m_server->hasPendingConnections()) {
        if (!makeRoom()) {
            // The others wait in the system's queue until a connection ends.
            m_waitingForRoom = true;
            m_server->pauseAccepting();
            return;
        }
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!PeerCredentials::isOwnUser(*socket)) {
            qWarning("%s(%d): bridge connection of another user refused", __FILE_NAME__, __LINE__);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection =
            new BridgeConnection(socket, {timings.frameWaitMs, timings.frameWaits, timings.idleMs}, &m_budget);
        m_connections.push_back(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] { forgetConnection(connection); });
        // Queued: a request is served from the event loop, never inside the
        // socket's own notice. The guard covers a socket deleted meanwhile.
        const QPointer<BridgeConnection> guard(connection);
        const QPointer<QTcpSocket> socketGuard(socket);
        const auto release = [this, socketGuard] {
            if (socketGuard)
                onSocketAboutToClose(socketGuard);
        };
        connect(socket, &QTcpSocket::readyRead, this, [this, guard] {
            if (guard)
                onSocketReadyRead(guard);
        }, Qt::QueuedConnection);
        connect(socket, &QTcpSocket::aboutToClose, this, release, Qt::QueuedConnection);
        // Sockets the peer closed first are released too.
        connect(socket, &QTcpSocket::disconnected, this, release, Qt::QueuedConnection);
        // A peer that keeps its connection leaves it idle once the reply has
        // gone out: a peer waiting for a place gets another look then. A
        // next request that came meanwhile is served from the event loop.
        connect(connection, &BridgeConnection::replySent, this, [this, guard] {
            offerPlace();
            if (guard && guard->socket()->bytesAvailable() > 0)
                queueRead(guard);
        });
        // One that waited for its place may hold its request already.
        if (socket->bytesAvailable() > 0)
            queueRead(connection);
    }
}

bool AppMgr::makeRoom()
{
    if (int(m_connections.size()) < bounds().maxConnections)
        return true;
    BridgeConnection *longestIdle = nullptr;
    for (BridgeConnection *connection : m_connections) {
        if (connection->isIdle() && (!longestIdle || connection->idleOrder() < longestIdle->idleOrder()))
            longestIdle = connection;
    }
    if (!longestIdle)
        return false;
    qDebug("%s(%d): every place is taken: the longest idle connection is closed", __FILE_NAME__, __LINE__);
    forgetConnection(longestIdle);
    longestIdle->socket()->abort();
    return true;
}

void AppMgr::forgetConnection(BridgeConnection *connection)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
    offerPlace();
}

void AppMgr::offerPlace()
{
    if (!m_waitingForRoom)
        return;
    m_waitingForRoom = false;
    m_server->resumeAccepting();
    // The one the server took in before it paused comes first; without a
    // place yet, it pauses again.
    QMetaObject::invokeMethod(this, &AppMgr::onNewConnection, Qt::QueuedConnection);
}

void AppMgr::retryWaitingFrames()
{
    if (m_retryQueued)
        return;
    m_retryQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_retryQueued = false;
        for (BridgeConnection *connection : m_connections) {
            if (connection->waitsForRoom())
                queueRead(connection);
        }
    }, Qt::QueuedConnection);
}

void AppMgr::onSocketReadyRead(BridgeConnection *connection)
{
    // Bytes that come while a request is served wait for its reply.
    if (connection->isServing() || connection->isReplying())
        return;
    QByteArray body;
    switch (connection->readFrame(&body)) {
    case BridgeConnection::Incomplete:
        return; // the rest comes with a later notice, or the frame's time runs out
    case BridgeConnection::Refused:
        connection->socket()->close();
        return;
    case BridgeConnection::Complete:
        break;
    }
    serve(connection, body);
}

void AppMgr::serve(BridgeConnection *connection, const QByteArray &body)
{
    QTcpSocket *socket = connection->socket();
    const QPointer<BridgeConnection> guard(connection);
    QString line;
    QByteArray payload;
    unpackRequest(body, &line, &payload);
    QStringList parts = line.split('|');
    const QString word = parts.takeFirst();
    qDebug().noquote() << "*********************************" + word;

    // The work may run nested event loops, in which this socket can be
    // closed and deleted.
    connection->setServing(true);
    std::optional<Reply> reply;
    {
        const AnswerDeadline deadline(timings().answerWithinMs);
        reply = runCommand(word, parts.join('|'), payload);
    }
    if (!guard)
        return;
    connection->setServing(false);
    offerPlace(); // this one may be idle now
    if (!reply) {
        socket->close();
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QList<QByteArray> head{frameLength(reply->head.size() + reply->count), reply->head};
    connection->sendReply(head, reply->file, reply->offset, reply->count);
}

void AppMgr::queueRead(BridgeConnection *connection)
{
    const QPointer<BridgeConnection> guard(connection);
    QMetaObject::invokeMethod(this, [this, guard] {
        if (guard)
            onSocketReadyRead(guard);
    }, Qt::QueuedConnection);
}

void AppMgr::onSocketAboutToClose(QTcpSocket *socket)
{
    qDebug("aboutToClose()");
    socket->deleteLater();
}

std::optional<AppMgr::Reply> AppMgr::runCommand(const QString &word, const QString &arguments,
                                             const QByteArray &payload)
{
    const auto found = commandTable().constFind(word);
    if (found == commandTable().constEnd())
        return std::nullopt;
    const std::optional<QStringList> fields = splitFields(arguments, *found);
    // Read another way, the text would name another item, a sibling perhaps.
    if (!fields) {
        qWarning("%s(%d): %s refused: its fields are ambiguous", __FILE_NAME__, __LINE__, qUtf8Printable(word));
        return Reply(rawReply(-1));
    }
    if (fields->size() < found->count)
        return std::nullopt;
    return found->run(*this, BridgeRequest{word, arguments, *fields, payload});
}

AppMgr::FrameState AppMgr::takeFrame(QByteArray &data, QByteArray *body)
{
    if (data.size() < 4)
        return FrameIncomplete;
    const qint32 length = qFromLittleEndian<qint32>(data.constData());
    if (!acceptsFrameLength(length))
        return FrameRefused;
    const int size = length < 0 ? data.size() - 4 : length;
    if (data.size() - 4 < size)
        return FrameIncomplete;
    *body = data.mid(4, size);
    data.remove(0, 4 + size);
    return FrameComplete;
}

bool AppMgr::acceptsFrameLength(qint32 length)
{
    if (length <= kMaxFrameBody)
        return true;
    qWarning("%s(%d): frame of %d bytes refused", __FILE_NAME__, __LINE__, length);
    return false;
}

QByteArray AppMgr::readFrame(QTcpSocket *socket)
{
    const Timings timings = AppMgr::timings();
    const QDeadlineTimer deadline(qint64(timings.frameWaitMs) * timings.frameWaits);
    QByteArray data;
    QByteArray body;
    for (;;) {
        if (data.size() < 4) {
            // The length alone first: a refused one leaves the body unread.
            data += socket->read(4 - data.size());
            QByteArray header = data;
            if (takeFrame(header, &body) == FrameRefused)
                return QByteArray();
        }
        data += socket->readAll();
        switch (takeFrame(data, &body)) {
        case FrameComplete:
            // A peer sends its next request only after the reply: anything
            // behind the frame is dropped with it.
            socket->readAll();
            return body;
        case FrameRefused:
            return QByteArray();
        case FrameIncomplete:
            break;
        }
        if (socket->bytesAvailable() > 0)
            continue;
        if (socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return QByteArray();
        const int wait = int(qMin<qint64>(timings.frameWaitMs, deadline.remainingTime()));
        if (!socket->waitForReadyRead(wait))
            qDebug() << "waitForReadyRead time out:state:" << socket->state();
    }
}

namespace {

// Hands the pieces to the socket's buffer, less the first `sent` bytes that
// went straight into the socket. A large whole piece is kept as it is.
void writeRest(QTcpSocket *socket, const QList<QByteArray> &pieces, qint64 sent)
{
    for (const QByteArray &piece : pieces) {
        if (sent >= piece.size()) {
            sent -= piece.size();
            continue;
        }
        socket->write(sent == 0 ? piece : piece.mid(int(sent)));
        sent = 0;
    }
}

// Sends straight into the socket while the peer takes the data: only when
// nothing of the socket's own waits to go before it.
qint64 sendDirectly(QTcpSocket *socket, const QList<QByteArray> &pieces)
{
    if (socket->bytesToWrite() > 0 || socket->socketDescriptor() == -1)
        return 0;
    return qMax<qint64>(0, platform::sendWithin(socket->socketDescriptor(), pieces, kDirectSendMs));
}

} // namespace

int AppMgr::writeFrame(QTcpSocket *socket, const QByteArray &body)
{
    const QList<QByteArray> pieces{frameLength(body.size()), body};
    writeRest(socket, pieces, body.size() >= kDirectSendSize ? sendDirectly(socket, pieces) : 0);
    return body.size() + 4;
}

int AppMgr::printLog(const QString &text)
{
    qDebug().noquote() << text;
    return 0;
}

int AppMgr::getPathInfo(const QString &path, PathInfo &info)
{
    info = PathInfo();
    return FolderMgr::instance()->getPathInfo(path, info, false);
}

std::vector<RepoTypeInfo> AppMgr::getAllType()
{
    return {{QObject::tr("My Repositories"), 0},
            {QObject::tr("Private Share"), 1},
            {QObject::tr("Group Repositories"), 2},
            {QObject::tr("Department Repositories"), 3}};
}

std::vector<ServerRepo> AppMgr::getAllRepo(int type)
{
    const QMap<QString, ServerRepo> repos = FolderMgr::instance()->getAllRepo(type);
    return std::vector<ServerRepo>(repos.cbegin(), repos.cend());
}

std::vector<ListFilesInfo> AppMgr::getAllRepoFiles(const QString &repoId, const QString &path, int *status)
{
    return FolderMgr::instance()->getAllRepoFiles(repoId, path, true, true, status);
}

int AppMgr::fileAction(const QString &action, const QString &path)
{
    return APPProgram::instance()->fileAction(action, path);
}

int AppMgr::moveFile(const QString &sources, const QString &destination, int copy)
{
    return APPProgram::instance()->moveFiles(sources, destination, copy);
}

int AppMgr::creatFile(const QString &path, quint32 attributes, quint64 number)
{
    return APPProgram::instance()->createFile(path, attributes, number);
}

int AppMgr::removeFile(const QString &path)
{
    return APPProgram::instance()->removeFile(path);
}

int AppMgr::renameFile(const QString &path, const QString &newName)
{
    return APPProgram::instance()->renameFile(path, newName);
}

int AppMgr::writeFile(const QByteArray &data, quint64 length, quint64 offset, const QString &path)
{
    return APPProgram::instance()->writeFile(data, length, offset, path);
}

int AppMgr::readFile(QByteArray &out, quint64 length, quint64 offset, const QString &path)
{
    return APPProgram::instance()->readFile(out, length, offset, path);
}

int AppMgr::readFileBlock(quint64 length, quint64 offset, const QString &path, FileBlock &block)
{
    return APPProgram::instance()->locateReadBlock(length, offset, path, block);
}

QByteArray AppMgr::packRequest(const QString &commandLine, const QByteArray &payload)
{
    return pack([&](WireWriter &out) { out << commandLine << payload; });
}

bool AppMgr::unpackRequest(const QByteArray &body, QString *commandLine, QByteArray *payload)
{
    QDataStream in(body);
    readable(in) >> *commandLine >> *payload;
    if (complete(in))
        return true;
    commandLine->clear();
    payload->clear();
    return false;
}

QByteArray AppMgr::packTypeList(const std::vector<RepoTypeInfo> &types)
{
    return pack([&](WireWriter &out) {
        out << qint32(types.size());
        for (const RepoTypeInfo &type : types)
            out << type.name << type.type;
    });
}

QByteArray AppMgr::packRepoList(const std::vector<ServerRepo> &repos)
{
    return pack([&](WireWriter &out) {
        out << qint32(repos.size());
        for (const ServerRepo &repo : repos)
            out << repo.id << repo.name << repo.mtime << repo.size << repo.repoType << repo.status
                << repo.encrypted;
    });
}

QByteArray AppMgr::packFileList(int status, const std::vector<ListFilesInfo> &files)
{
    // Room for typical entries: the type, a library id, a short name, the numbers.
    const int typicalEntry = 160;
    return pack(
        [&](WireWriter &out) {
            out << qint32(status) << qint32(files.size());
            for (const ListFilesInfo &file : files)
                out << file.objectType << file.repoId << file.name << file.mtime << file.size << file.status;
        },
        8 + int(files.size()) * typicalEntry);
}

QByteArray AppMgr::packPathInfo(const PathInfo &info)
{
    return pack([&](WireWriter &out) {
        out << info.is_dir << info.remote_changed << info.local_changed << info.status;
    });
}

std::vector<RepoTypeInfo> AppMgr::unpackTypeList(const QByteArray &body)
{
    QDataStream in(body);
    return readRecords<RepoTypeInfo>(readable(in), [](QDataStream &in, RepoTypeInfo &type) {
        in >> type.name >> type.type;
    });
}

std::vector<ServerRepo> AppMgr::unpackRepoList(const QByteArray &body)
{
    QDataStream in(body);
    return readRecords<ServerRepo>(readable(in), [](QDataStream &in, ServerRepo &repo) {
        in >> repo.id >> repo.name >> repo.mtime >> repo.size >> repo.repoType >> repo.status >> repo.encrypted;
    });
}

std::vector<ListFilesInfo> AppMgr::unpackFileList(const QByteArray &body, int *status)
{
    QDataStream in(body);
    qint32 code = 0;
    readable(in) >> code;
    if (status)
        *status = code;
    return readRecords<ListFilesInfo>(in, [](QDataStream &in, ListFilesInfo &file) {
        in >> file.objectType >> file.repoId >> file.name >> file.mtime >> file.size >> file.status;
    });
}

PathInfo AppMgr::unpackPathInfo(const QByteArray &body)
{
    QDataStream in(body);
    PathInfo info;
    readable(in) >> info.is_dir >> info.remote_changed >> info.local_changed >> info.status;
    return info;
}

QByteArray AppMgr::requestMsg(const QString &commandLine, const QByteArray &payload)
{
    if (nowSeconds() < lastFailedConnect + kConnectRetrySeconds)
        return QByteArray();
    const QByteArray body = packRequest(commandLine, payload);
    if (body.size() > kMaxFrameBody) {
        qWarning("%s(%d): request of %d bytes not sent", __FILE_NAME__, __LINE__, body.size());
        return QByteArray();
    }
    const Timings timings = AppMgr::timings();
    QTcpSocket socket;
    // Where the server listens: both sides read the port setting.
    socket.connectToHost(QHostAddress::LocalHost, quint16(SettingMg::instance()->bridgePort()));
    if (!socket.waitForConnected(timings.connectTimeoutMs)) {
        lastFailedConnect = nowSeconds();
        return QByteArray();
    }
    writeFrame(&socket, body);
    if (socket.bytesAvailable() <= 0 && !socket.waitForReadyRead(timings.replyTimeoutMs)) {
        qDebug("requestMsg Time Out");
        socket.abort();
        return QByteArray();
    }
    const QByteArray reply = readFrame(&socket);
    socket.close();
    return reply;
}

int AppMgr::requestPrintLog(const QString &text)
{
    requestMsg(commandLine({"printLog", text}));
    return 0;
}

std::vector<RepoTypeInfo> AppMgr::requestAllType()
{
    return unpackTypeList(requestMsg("getAllType"));
}

std::vector<ServerRepo> AppMgr::requestAllRepo(int type)
{
    return unpackRepoList(requestMsg(commandLine({"getAllRepo", QString::number(type)})));
}

std::vector<ListFilesInfo> AppMgr::requestAllRepoFiles(const QString &repoId, const QString &path, int *code)
{
    return unpackFileList(requestMsg(commandLine({"getAllRepoFiles", repoId, path})), code);
}

int AppMgr::requestPathInfo(const QString &path, PathInfo *out)
{
    const PathInfo info = unpackPathInfo(requestMsg(commandLine({"getPathInfo", path})));
    if (out)
        *out = info;
    return 0;
}

int AppMgr::requestFileAction(const QString &action, const QString &path)
{
    requestMsg(commandLine({action, path}));
    return 0;
}

int AppMgr::requestMoveFile(const QString &sources, const QString &destination, int *copy)
{
    requestMsg(commandLine({"moveFile", sources, destination, QString::number(copy ? *copy : 0)}));
    return 0;
}

int AppMgr::requestCreatFile(const QString &path, int attributes, quint64 number)
{
    requestMsg(commandLine({"creatFile", path, QString::number(attributes), QString::number(number)}));
    return 0;
}

int AppMgr::requestRemoveFile(const QString &path)
{
    requestMsg(commandLine({"removeFile", path}));
    return 0;
}

int AppMgr::requestRenameFile(const QString &path, const QString &newName)
{
    requestMsg(commandLine({"renameFile", path, newName}));
    return 0;
}

int AppMgr::requestWriteFile(const char *data, quint64 length, quint64 offset, const QString &path)
{
    if (length > quint64(kMaxFrameBody) || (!data && length > 0)) {
        qWarning("%s(%d): block of %llu bytes not sent", __FILE_NAME__, __LINE__, length);
        return 0;
    }
    const QByteArray block(data, int(length));
    const QString line = commandLine({"writeFile", QString::number(length), QString::number(offset), path});
    return unpackResult(requestMsg(line, block));
}

int AppMgr::requestReadFile(char *buffer, quint64 length, quint64 offset, const QString &path)
{
    const QByteArray reply =
        requestMsg(commandLine({"readFile", QString::number(length), QString::number(offset), path}));
    QDataStream in(reply);
    qint32 result = 0;
    readable(in) >> result;
    if (result <= 0) // also an empty or unreadable reply, which reads as 0
        return result;
    QByteArray data;
    in >> data;
    qDebug().noquote() << QString("t_ret=%1,t_arr_size=%2").arg(result).arg(data.size());
    if (result != data.size() || quint64(result) > length || !buffer)
        return -99;
    std::memcpy(buffer, data.constData(), size_t(result));
    return result;
}

int AppMgr::requestTest()
{
    requestMsg("getAllType");
    return 0;
}
