#pragma once
// The bridge's wire: a frame is a 4-byte little-endian body length and a
// body written with Qt's data stream (big-endian). A request body is the
// "|"-joined command line (string) and a payload (bytes); a reply body is a
// raw "s_ok"/"s_fail" or one of the layouts below. Readers stop at the first
// incomplete value: missing numbers read as 0, incomplete records are left
// out.

#include "api/server-repo.h"
#include "mgr/pathinfo.h"
#include "mgr/repotypeinfo.h"

#include <QByteArray>
#include <QString>
#include <vector>

class WireCodec
{
public:
    // Larger bodies are refused in both directions; the biggest legitimate
    // body is one written block, far below this.
    static constexpr qint32 kMaxFrameBody = 64 * 1024 * 1024;

    enum FrameState { FrameIncomplete, FrameComplete, FrameRefused };
    // Takes the first frame's body off the front of data; data keeps what
    // follows. A negative length counts as a complete body: whatever is
    // there. Refused: a length over kMaxFrameBody.
    static FrameState takeFrame(QByteArray &data, QByteArray *body);
    // False, and logged, for a frame length over kMaxFrameBody.
    static bool acceptsFrameLength(qint32 length);
    static QByteArray frameLength(qint64 bodySize);

    static QByteArray packRequest(const QString &commandLine, const QByteArray &payload);
    static bool unpackRequest(const QByteArray &body, QString *commandLine, QByteArray *payload);
    static QByteArray rawReply(int result);
    static QByteArray packResult(qint32 result);
    static qint32 unpackResult(const QByteArray &body);
    static QByteArray packTypeList(const std::vector<RepoTypeInfo> &types);
    static QByteArray packRepoList(const std::vector<ServerRepo> &repos);
    static QByteArray packFileList(int status, const std::vector<ListFilesInfo> &files);
    static QByteArray packPathInfo(const PathInfo &info);
    static std::vector<RepoTypeInfo> unpackTypeList(const QByteArray &body);
    static std::vector<ServerRepo> unpackRepoList(const QByteArray &body);
    static std::vector<ListFilesInfo> unpackFileList(const QByteArray &body, int *status);
    static PathInfo unpackPathInfo(const QByteArray &body);
    // A read reply's result and data; false when the result is above 0 and
    // no data follows.
    static qint32 unpackReadReply(const QByteArray &body, QByteArray *data);
};
