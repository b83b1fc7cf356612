#pragma once
// The local bridge to the shell extension: frames on 127.0.0.1, one reply
// frame per request frame. A frame is a 4-byte little-endian body length and
// a body written with Qt's data stream (big-endian). A request body is the
// "|"-joined command line (string) and a payload (bytes).

#include "api/server-repo.h"
#include "mgr/bridgeconnection.h"
#include "mgr/fileblock.h"
#include "mgr/pathinfo.h"
#include "mgr/repotypeinfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QTcpServer;
class QTcpSocket;

// Qt message handler that hands every message to GLib's log; a fatal message
// is logged as critical and then aborts.
void qtMessageToGlib(QtMsgType type, const QMessageLogContext &context, const QString &message);

class AppMgr : public QObject
{
    Q_OBJECT
public:
    // Larger bodies are refused in both directions; the biggest legitimate
    // body is one written block, far below this.
    static constexpr qint32 kMaxFrameBody = 64 * 1024 * 1024;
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
        // The server waits of one command end by then: its answer comes
        // well within the peer's replyTimeoutMs.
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

    enum FrameState { FrameIncomplete, FrameComplete, FrameRefused };
    // Takes the first frame's body off the front of data; data keeps what
    // follows. A negative length counts as a complete body: whatever is
    // there. Refused: a length over kMaxFrameBody.
    static FrameState takeFrame(QByteArray &data, QByteArray *body);
    // False, and logged, for a frame length over kMaxFrameBody.
    static bool acceptsFrameLength(qint32 length);
    // The client's side: one frame's body; empty when the frame is too
    // large, the peer left, or the rest of the frame did not come in time.
    // Blocks without serving events.
    static QByteArray readFrame(QTcpSocket *socket);
    // Large bodies go straight into the socket while the peer takes them.
    static int writeFrame(QTcpSocket *socket, const QByteArray &body);

    // A reply body: head, then (for a read) count bytes of an open file
    // from offset, which go from the file to the socket as the peer takes
    // them, never through this process.
    struct Reply
    {
        Reply(const QByteArray &body = QByteArray()) : head(body) {}
        QByteArray head;
        std::shared_ptr<QFile> file;
        qint64 offset = 0;
        qint64 count = 0;
    };

    // Work behind the commands.
    int printLog(const QString &text);
    int getPathInfo(const QString &path, PathInfo &info);
    std::vector<RepoTypeInfo> getAllType();
    std::vector<ServerRepo> getAllRepo(int type);
    std::vector<ListFilesInfo> getAllRepoFiles(const QString &repoId, const QString &path, int *status);
    int fileAction(const QString &action, const QString &path);
    int moveFile(const QString &sources, const QString &destination, int copy);
    int creatFile(const QString &path, quint32 attributes, quint64 number);
    int removeFile(const QString &path);
    int renameFile(const QString &path, const QString &newName);
    int writeFile(const QByteArray &data, quint64 length, quint64 offset, const QString &path);
    int readFile(QByteArray &out, quint64 length, quint64 offset, const QString &path);
    // readFile without the reading: where its data lies.
    int readFileBlock(quint64 length, quint64 offset, const QString &path, FileBlock &block);

    // Body layouts. Readers stop at the first incomplete value: missing
    // numbers read as 0, incomplete records are left out.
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

signals:
    void signal_thread_event_msg(QString msg);

private slots:
    void slot_main_event_msg(QString msg);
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
    void serve(BridgeConnection *connection, const QByteArray &body);
    void onSocketAboutToClose(QTcpSocket *socket);
    // The reply body, or nothing when the connection is to be closed.
    std::optional<Reply> runCommand(const QString &word, const QString &arguments,
                                         const QByteArray &payload);

    QTcpServer *m_server = nullptr;
    QAbstractSocket::SocketError m_listenError = QAbstractSocket::UnknownSocketError;
    QString m_listenErrorString;
    std::vector<BridgeConnection *> m_connections;
    BridgeConnection::Budget m_budget;
    bool m_waitingForRoom = false; // accepting paused until a connection ends
    bool m_acceptFailing = false;
    bool m_retryQueued = false;
};
