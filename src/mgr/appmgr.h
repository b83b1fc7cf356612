#pragma once
// The local bridge to the shell extension: frames on 127.0.0.1, one reply
// frame per request frame (the wire is WireCodec's). The server takes
// connections in within its bounds; each request becomes a BridgeJob that
// BridgeCommands runs. The client side is the shell extension's: one
// blocking connection per request.

#include "api/server-repo.h"
#include "mgr/bridgeconnection.h"
#include "mgr/bridgejob.h"
#include "mgr/wirecodec.h"
#include "mgr/pathinfo.h"
#include "mgr/repotypeinfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;

// Qt message handler that hands every message to GLib's log; a fatal message
// is logged as critical and then aborts.
void qtMessageToGlib(QtMsgType type, const QMessageLogContext &context, const QString &message);

class AppMgr : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 kMaxFrameBody = WireCodec::kMaxFrameBody;
    // The most a read asks of the work: the reply also carries the result
    // and the data's byte count.
    static constexpr qint32 kMaxReadBlock = kMaxFrameBody - 8;

    struct Timings
    {
        int frameWaitMs = 1000; // one wait for the rest of a frame
        int frameWaits = 10; // a frame not complete within this many waits is dropped
        int idleMs = 30000; // a connection with no request for this long is closed
        int connectTimeoutMs = 200;
        int replyTimeoutMs = 30000;
        // Every command answers by then, whatever else runs meanwhile: well
        // within the peer's replyTimeoutMs.
        int answerWithinMs = 25000;
        std::function<qint64()> nowSeconds; // empty: the system clock
    };

    static AppMgr *instance();
    // Start-up step before the bridge listens: hands the status and SSL
    // handlers to the server API layer, then makes the configuration folder
    // and accounts.db and, when that worked, rewrites log.conf, starts the
    // file log (Qt's messages then go to it) and loads the saved accounts.
    void init();
    static Timings timings();
    static void setTimings(const Timings &timings);

    // What the connections of the bridge may hold. The shell extension makes
    // one connection per request and sends one block at most per frame.
    struct Bounds
    {
        int maxConnections = 256; // then the longest idle one goes, or new ones wait
        qint64 frameBudget = 2 * qint64(kMaxFrameBody); // the frames above a small size, all together
        qint64 socketBuffer = 64 * 1024; // what a socket takes in while its request is served
    };
    static Bounds bounds();
    static void setBounds(const Bounds &bounds);

    // Listens on 127.0.0.1:port (the bridgePort setting; 0 picks a free
    // port); false when that fails, and then listenError tells why.
    bool socketRunning(quint16 port);
    quint16 serverPort() const;
    QAbstractSocket::SocketError listenError() const { return m_listenError; }
    QString listenErrorString() const { return m_listenErrorString; }

    // The client's side: one frame's body; empty when the frame is too
    // large, the peer left, or the rest of the frame did not come in time.
    // Blocks without serving events.
    static QByteArray readFrame(QTcpSocket *socket);
    // Large bodies go straight into the socket while the peer takes them.
    static int writeFrame(QTcpSocket *socket, const QByteArray &body);

    using Reply = BridgeJob::Reply;

    // Work behind the commands.
    int printLog(const QString &text);
    std::vector<RepoTypeInfo> getAllType();

    // Body layouts (WireCodec's).
    static QByteArray packRequest(const QString &commandLine, const QByteArray &payload);
    static bool unpackRequest(const QByteArray &body, QString *commandLine, QByteArray *payload);
    static QByteArray packTypeList(const std::vector<RepoTypeInfo> &types);
    static QByteArray packRepoList(const std::vector<ServerRepo> &repos);
    static QByteArray packFileList(int status, const std::vector<ListFilesInfo> &files);
    static QByteArray packPathInfo(const PathInfo &info);
    static std::vector<RepoTypeInfo> unpackTypeList(const QByteArray &body);
    static std::vector<ServerRepo> unpackRepoList(const QByteArray &body);
    static std::vector<ListFilesInfo> unpackFileList(const QByteArray &body, int *status);
    static PathInfo unpackPathInfo(const QByteArray &body);

    // The shell extension's side: one connection per request, blocking, so
    // never called on the thread that serves the bridge.
    static QByteArray requestMsg(const QString &commandLine, const QByteArray &payload = QByteArray());
    static int requestPrintLog(const QString &text);
    static std::vector<RepoTypeInfo> requestAllType();
    static std::vector<ServerRepo> requestAllRepo(int type);
    static std::vector<ListFilesInfo> requestAllRepoFiles(const QString &repoId, const QString &path, int *code);
    static int requestPathInfo(const QString &path, PathInfo *out);
    static int requestFileAction(const QString &action, const QString &path);
    static int requestMoveFile(const QString &sources, const QString &destination, int *copy);
    static int requestCreatFile(const QString &path, int attributes, quint64 number);
    static int requestRemoveFile(const QString &path);
    static int requestRenameFile(const QString &path, const QString &newName);
    static int requestWriteFile(const char *data, quint64 length, quint64 offset, const QString &path);
    static int requestReadFile(char *buffer, quint64 length, quint64 offset, const QString &path);
    static int requestTest();

private slots:
    void onNewConnection();

private:
    AppMgr();
    // Room for one more connection: the longest idle one is closed when all
    // places are taken; false when none is idle.
    bool makeRoom();
    void forgetConnection(BridgeConnection *connection);
    // A peer waiting for a place gets another look.
    void offerPlace();
    void onAcceptError(QAbstractSocket::SocketError error);
    void onSocketReadyRead(BridgeConnection *connection);
    // Frames that wait for room in the budget try again, from the event loop.
    void retryWaitingFrames();
    // onSocketReadyRead from the event loop, unless the connection is gone by then.
    void queueRead(BridgeConnection *connection);
    // Makes the request a job and runs it.
    void serve(BridgeConnection *connection, QByteArray body);
    void onSocketAboutToClose(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    QAbstractSocket::SocketError m_listenError = QAbstractSocket::UnknownSocketError;
    QString m_listenErrorString;
    std::vector<BridgeConnection *> m_connections;
    BridgeConnection::Budget m_budget;
    bool m_waitingForRoom = false; // accepting paused until a connection ends
    bool m_acceptFailing = false;
    bool m_retryQueued = false;
};
