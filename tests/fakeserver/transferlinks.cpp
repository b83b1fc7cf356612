/*
 * Keeps the download and upload links the fake server hands out, each under a random id, together
 * with the bytes received so far of every unfinished chunked upload, keyed by library, path and
 * upload id. One mutex guards all three maps, so endpoint handlers on different threads may call
 * in any order. Links are added and looked up by id, and expireAll drops them all together while
 * leaving received bytes alone. appendReceived grows an upload's bytes chunk by chunk and hands
 * the whole content over once the announced total is reached.
 */
#include "transferlinks.h"

#include <QUuid>

namespace {

QString newLinkId()
{
    // Id128 gives 32 hex digits with no braces or dashes, so the id can stand in a URL path as it
    // is.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

QString TransferLinks::addDownload(const Download &download)
{
    const QString id = newLinkId();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloads.insert(id, download);
    return id;
}

std::optional<TransferLinks::Download> TransferLinks::download(const QString &linkId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_downloads.constFind(linkId);
    // The entry is returned by value, so the caller holds nothing inside the map once the lock is
    // released.
    return it == m_downloads.cend() ? std::nullopt : std::optional<Download>(*it);
}

QString TransferLinks::addUpload(const Upload &upload)
{
    const QString id = newLinkId();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploads.insert(id, upload);
    return id;
}

std::optional<TransferLinks::Upload> TransferLinks::upload(const QString &linkId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_uploads.constFind(linkId);
    return it == m_uploads.cend() ? std::nullopt : std::optional<Upload>(*it);
}

QByteArray TransferLinks::received(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.value(key);
}

void TransferLinks::setReceived(const QString &key, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.insert(key, bytes);
}

void TransferLinks::dropReceived(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.remove(key);
}

// Newlines join the three parts, so library "L", path "/a" and upload "u" give "L\n/a\nu".
QString TransferLinks::uploadKey(const QString &libraryId, const QString &path, const QString &uploadId)
{
    return libraryId + '\n' + path + '\n' + uploadId;
}

qint64 TransferLinks::receivedSize(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A key never seen gives an empty array, so its size is 0.
    return m_received.value(key).size();
}

TransferLinks::Chunk TransferLinks::appendReceived(const QString &key, qint64 first, const QByteArray &chunk,
                                                   qint64 total, QByteArray *whole)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray &received = m_received[key];
    // The map entry is made empty for a new key before this test. A chunk may not start past the
    // bytes already held: with 3 bytes held, a chunk at 5 would leave a gap and is refused.
    if (first > received.size())
        return Chunk::OutOfOrder;
    // With a total of 6, a 4-byte chunk at 3 would end at 7 and is refused; nothing held changes.
    if (first + chunk.size() > total)
        return Chunk::TooLong;
    // In place: a large upload must not be copied once per chunk.
    received.truncate(int(first));
    received.append(chunk);
    // With a total of 6, "abc" at 0 leaves 3 bytes and is Partial; then "def" at 3 makes 6 and is
    // Complete.
    if (received.size() < total)
        return Chunk::Partial;
    // Swapping hands over the buffer without copying it; the emptied entry is then removed, so a
    // later upload under the same key starts from nothing.
    whole->swap(received);
    m_received.remove(key);
    return Chunk::Complete;
}

void TransferLinks::expireAll()
{
    // Received bytes are kept, so an upload under way can go on through a link made afterwards.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloads.clear();
    m_uploads.clear();
}
