/*
 * Turns messages into byte arrays and back again. Each message is one frame: a 4-byte
 * little-endian length, then a body. takeFrame cuts complete frames off the front of a receive
 * buffer, and frameLength makes the prefix for a body to be sent. Bodies are written through
 * WireWriter and read with a QDataStream pinned to one version. Each pack function writes its
 * fields in exactly the order the matching unpack function reads them, so both sides must change
 * together.
 */
#include "mgr/wirecodec.h"

#include "mgr/wirewriter.h"

#include <QDataStream>
#include <QDebug>
#include <QtEndian>

namespace {

// Pinned so that the wire stays the same whatever Qt the build uses.
const QDataStream::Version kWireVersion = QDataStream::Qt_5_12;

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
    // Any short read sets the status away from Ok, so this also tells whether every field read so
    // far was present.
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
    // A negative count reads nothing. A huge count stops at the first missing record, so no memory
    // is reserved from the count alone.
    for (qint32 i = 0; i < count && complete(in); ++i) {
        Record record;
        read(in, record);
        // A record whose read ran short is dropped rather than kept half filled.
        if (complete(in))
            records.push_back(record);
    }
    return records;
}

} // namespace

WireCodec::FrameState WireCodec::takeFrame(QByteArray &data, QByteArray *body)
{
    // Nothing is removed on an incomplete or refused frame, so the caller can add bytes and call
    // again.
    if (data.size() < 4)
        return FrameIncomplete;
    const qint32 length = qFromLittleEndian<qint32>(data.constData());
    if (!acceptsFrameLength(length))
        return FrameRefused;
    // A negative length takes every byte after the prefix as the body.
    const int size = length < 0 ? data.size() - 4 : length;
    // Example: a prefix of 10 followed by 6 body bytes is incomplete. With all 10 present, the
    // body is bytes 4 to 13, and 14 bytes leave the buffer.
    if (data.size() - 4 < size)
        return FrameIncomplete;
    *body = data.mid(4, size);
    data.remove(0, 4 + size);
    return FrameComplete;
}

bool WireCodec::acceptsFrameLength(qint32 length)
{
    if (length <= kMaxFrameBody)
        return true;
    qWarning("%s(%d): frame of %d bytes refused", __FILE_NAME__, __LINE__, length);
    return false;
}

QByteArray WireCodec::frameLength(qint64 bodySize)
{
    QByteArray length(4, '\0');
    // The size is cut to 32 bits, the same width as the length takeFrame reads.
    qToLittleEndian<qint32>(qint32(bodySize), length.data());
    return length;
}

QByteArray WireCodec::rawReply(int result)
{
    // Zero counts as success; only a negative result gives "s_fail".
    return result < 0 ? QByteArray("s_fail") : QByteArray("s_ok");
}

QByteArray WireCodec::packResult(qint32 result)
{
    return pack([&](WireWriter &out) { out << result; });
}

qint32 WireCodec::unpackResult(const QByteArray &body)
{
    QDataStream in(body);
    qint32 result = 0;
    readable(in) >> result;
    // A short body gives 0, the same value as a 0 that was actually sent.
    return complete(in) ? result : 0;
}

qint32 WireCodec::unpackReadReply(const QByteArray &body, QByteArray *data)
{
    QDataStream in(body);
    qint32 result = 0;
    readable(in) >> result;
    // The data field follows only a positive result; otherwise *data is left untouched.
    if (result > 0)
        in >> *data;
    return result;
}

QByteArray WireCodec::packRequest(const QString &commandLine, const QByteArray &payload)
{
    return pack([&](WireWriter &out) { out << commandLine << payload; });
}

bool WireCodec::unpackRequest(const QByteArray &body, QString *commandLine, QByteArray *payload)
{
    QDataStream in(body);
    readable(in) >> *commandLine >> *payload;
    if (complete(in))
        return true;
    // Both outputs are cleared so that a half-read command line never reaches the caller.
    commandLine->clear();
    payload->clear();
    return false;
}

QByteArray WireCodec::packTypeList(const std::vector<RepoTypeInfo> &types)
{
    return pack([&](WireWriter &out) {
        out << qint32(types.size());
        for (const RepoTypeInfo &type : types)
            out << type.name << type.type;
    });
}

QByteArray WireCodec::packRepoList(const std::vector<ServerRepo> &repos)
{
    return pack([&](WireWriter &out) {
        out << qint32(repos.size());
        for (const ServerRepo &repo : repos)
            out << repo.id << repo.name << repo.mtime << repo.size << repo.repoType << repo.status
                << repo.encrypted;
    });
}

QByteArray WireCodec::packFileList(int status, const std::vector<ListFilesInfo> &files)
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

QByteArray WireCodec::packPathInfo(const PathInfo &info)
{
    return pack([&](WireWriter &out) {
        out << info.is_dir << info.remote_changed << info.local_changed << info.status;
    });
}

std::vector<RepoTypeInfo> WireCodec::unpackTypeList(const QByteArray &body)
{
    QDataStream in(body);
    return readRecords<RepoTypeInfo>(readable(in), [](QDataStream &in, RepoTypeInfo &type) {
        in >> type.name >> type.type;
    });
}

std::vector<ServerRepo> WireCodec::unpackRepoList(const QByteArray &body)
{
    QDataStream in(body);
    return readRecords<ServerRepo>(readable(in), [](QDataStream &in, ServerRepo &repo) {
        in >> repo.id >> repo.name >> repo.mtime >> repo.size >> repo.repoType >> repo.status >> repo.encrypted;
    });
}

std::vector<ListFilesInfo> WireCodec::unpackFileList(const QByteArray &body, int *status)
{
    QDataStream in(body);
    qint32 code = 0;
    readable(in) >> code;
    // The status is read before the records and is set even when the body is short, in which case
    // it is 0.
    if (status)
        *status = code;
    return readRecords<ListFilesInfo>(in, [](QDataStream &in, ListFilesInfo &file) {
        in >> file.objectType >> file.repoId >> file.name >> file.mtime >> file.size >> file.status;
    });
}

PathInfo WireCodec::unpackPathInfo(const QByteArray &body)
{
    QDataStream in(body);
    PathInfo info;
    readable(in) >> info.is_dir >> info.remote_changed >> info.local_changed >> info.status;
    return info;
}

