#include "mgr/appmgr.h"

#include "api-handlers.h"
#include "api/api-client.h"
#include "api/api-request.h"
#include "mgr/bridgecommands.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgejob.h"
#include "mgr/bridgeserver.h"
#include "mgr/configmsg.h"
#include "mgr/settingmg.h"
#include "mgr/wirecodec.h"
#include "platform/listen-backlog.h"
#include "platform/peercredentials.h"
#include "platform/socket-send.h"
#include "utils/log.h"
#include "utils/utils.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <glib.h>

namespace {

// A peer that could not connect stays away this many seconds.
const qint64 kConnectRetrySeconds = 3;
// Replies with this much data go straight into the socket, for at most this
// long while the peer takes them.
const int kDirectSendSize = 64 * 1024;
const int kDirectSendMs = 20;

// A server that could not accept (too many open files) tries again after this long.
const int kAcceptRetryMs = 200;

// Tests of the whole program shorten the time every command answers in, and
// lengthen the time a frame of the largest size may take to arrive.
AppMgr::Timings timingsFromEnvironment()
{
    AppMgr::Timings timings;
    timings.answerWithinMs = msFromEnvironment("TOVRIN_ANSWER_WITHIN_MS", timings.answerWithinMs);
    const int frameMs = msFromEnvironment("TOVRIN_FRAME_WITHIN_MS", timings.frameWaits * timings.frameWaitMs);
    timings.frameWaits = qMax(1, frameMs / timings.frameWaitMs);
    return timings;
}

QMutex timingsMutex;
AppMgr::Timings currentTimings = timingsFromEnvironment();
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

qint64 nowSeconds()
{
    const AppMgr::Timings timings = AppMgr::timings();
    return timings.nowSeconds ? timings.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

QString commandLine(const QStringList &parts)
{
    return parts.join('|');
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
    m_budget.freed = [this] { retryWaitingFrames(); };
}

AppMgr *AppMgr::instance()
{
    static AppMgr *const mgr = new AppMgr;
    return mgr;
}

bool AppMgr::init()
{
    CorvaneApiClient::setGlobalOptions(onApiSslErrorsHook, QStringLiteral("PCDRIVER"), false);
    CorvaneApiRequest::setGlobalHandlers(onApiRepoPasswordTimeOut, onApiVerifyInvalid, onApiTokenInvalid,
                                         onApiVersionCheck, onApiAccessControlInvalid);
    CorvaneApiRequest::setAccountTokenCheck(isCurrentAccountToken);
    configMsg *config = configMsg::instance();
    if (!config->initDirsAndDb())
        return false;
    config->writeDefaultLogConf();
    if (applet_log_init(config->configDir().toUtf8().constData()) >= 0)
        qInstallMessageHandler(qtMessageToGlib);
    config->reloadAccounts();
    return true;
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
    // The longest idle one goes first; then one whose frame waits for room
    // in the budget, which holds nothing yet and would hold a place for long.
    BridgeConnection *longestIdle = nullptr;
    BridgeConnection *waiting = nullptr;
    for (BridgeConnection *connection : m_connections) {
        if (connection->isIdle() && (!longestIdle || connection->idleOrder() < longestIdle->idleOrder()))
            longestIdle = connection;
        if (connection->waitsForRoom() && (!waiting || connection->idleOrder() < waiting->idleOrder()))
            waiting = connection;
    }
    BridgeConnection *closed = longestIdle ? longestIdle : waiting;
    if (!closed)
        return false;
    qDebug("%s(%d): every place is taken: the longest %s connection is closed", __FILE_NAME__, __LINE__,
           longestIdle ? "idle" : "waiting");
    forgetConnection(closed);
    closed->socket()->abort();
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
        // The rest comes with a later notice, or the frame's time runs out.
        // One that waits for room can give its place to a peer waiting for one.
        if (connection->waitsForRoom())
            offerPlace();
        return;
    case BridgeConnection::Refused:
        connection->socket()->close();
        return;
    case BridgeConnection::Complete:
        break;
    }
    serve(connection, std::move(body));
}

void AppMgr::serve(BridgeConnection *connection, QByteArray body)
{
    QString line;
    QByteArray payload;
    WireCodec::unpackRequest(body, &line, &payload);
    body = QByteArray(); // the line and the payload are the one copy kept
    // The job answers when its work is done, from the event loop; the
    // connection reads nothing more meanwhile.
    auto *job = new BridgeJob(connection, timings().answerWithinMs);
    connect(job, &BridgeJob::finished, this, &AppMgr::offerPlace); // this one may be idle now
    BridgeCommands::run(job, std::move(line), payload);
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
            if (WireCodec::takeFrame(header, &body) == WireCodec::FrameRefused)
                return QByteArray();
        }
        data += socket->readAll();
        switch (WireCodec::takeFrame(data, &body)) {
        case WireCodec::FrameComplete:
            // A peer sends its next request only after the reply: anything
            // behind the frame is dropped with it.
            socket->readAll();
            return body;
        case WireCodec::FrameRefused:
            return QByteArray();
        case WireCodec::FrameIncomplete:
            break;
        }
        if (socket->bytesAvailable() > 0)
            continue;
        if (socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return QByteArray();
        const int wait = int(qMin<qint64>(timings.frameWaitMs, deadline.remainingTime()));
        if (!socket->waitForReadyRead(wait))
            qDebug() << "frame stalled, waiting on until its time is over; state:" << socket->state();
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
    const QList<QByteArray> pieces{WireCodec::frameLength(body.size()), body};
    writeRest(socket, pieces, body.size() >= kDirectSendSize ? sendDirectly(socket, pieces) : 0);
    return body.size() + 4;
}

int AppMgr::printLog(const QString &text)
{
    qDebug().noquote() << text;
    return 0;
}

std::vector<RepoTypeInfo> AppMgr::getAllType()
{
    return {{QObject::tr("My Repositories"), 0},
            {QObject::tr("Private Share"), 1},
            {QObject::tr("Group Repositories"), 2},
            {QObject::tr("Department Repositories"), 3}};
}

QByteArray AppMgr::packRequest(const QString &commandLine, const QByteArray &payload)
{
    return WireCodec::packRequest(commandLine, payload);
}

bool AppMgr::unpackRequest(const QByteArray &body, QString *commandLine, QByteArray *payload)
{
    return WireCodec::unpackRequest(body, commandLine, payload);
}

QByteArray AppMgr::packTypeList(const std::vector<RepoTypeInfo> &types)
{
    return WireCodec::packTypeList(types);
}

QByteArray AppMgr::packRepoList(const std::vector<ServerRepo> &repos)
{
    return WireCodec::packRepoList(repos);
}

QByteArray AppMgr::packFileList(int status, const std::vector<ListFilesInfo> &files)
{
    return WireCodec::packFileList(status, files);
}

QByteArray AppMgr::packPathInfo(const PathInfo &info)
{
    return WireCodec::packPathInfo(info);
}

std::vector<RepoTypeInfo> AppMgr::unpackTypeList(const QByteArray &body)
{
    return WireCodec::unpackTypeList(body);
}

std::vector<ServerRepo> AppMgr::unpackRepoList(const QByteArray &body)
{
    return WireCodec::unpackRepoList(body);
}

std::vector<ListFilesInfo> AppMgr::unpackFileList(const QByteArray &body, int *status)
{
    return WireCodec::unpackFileList(body, status);
}

PathInfo AppMgr::unpackPathInfo(const QByteArray &body)
{
    return WireCodec::unpackPathInfo(body);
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
    return WireCodec::unpackResult(requestMsg(line, block));
}

int AppMgr::requestReadFile(char *buffer, quint64 length, quint64 offset, const QString &path)
{
    const QByteArray reply =
        requestMsg(commandLine({"readFile", QString::number(length), QString::number(offset), path}));
    QByteArray data;
    const qint32 result = WireCodec::unpackReadReply(reply, &data);
    if (result <= 0) // also an empty or unreadable reply, which reads as 0
        return result;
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
