#include "file/filehashthread.h"

#include "file/readaheadreader.h"

#include <QFile>
#include <QSet>
#include <memory>
#include <openssl/evp.h>

namespace {

// Blocks that stay in the CPU's cache keep the hash at the speed of its SHA
// instructions, read ahead while the block before is hashed; the stop flag is
// still looked at every fraction of a millisecond.
const qint64 kReadBytes = 256 << 10;
// Progress goes to the GUI thread at most once per this many bytes, and at the end.
const qint64 kProgressBytes = 4 << 20;

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Made and deleted on the application's thread only.
QSet<FileHashThread *> &liveThreads()
{
    static QSet<FileHashThread *> live;
    return live;
}

} // namespace

FileHashThread::FileHashThread(const QString &filePath) : m_file_path(filePath)
{
    liveThreads().insert(this);
}

FileHashThread::~FileHashThread()
{
    liveThreads().remove(this);
    stopHash();
}

void FileHashThread::stopAll()
{
    for (FileHashThread *thread : qAsConst(liveThreads()))
        thread->stopHash();
}

QString FileHashThread::filePath() const
{
    return m_file_path;
}

void FileHashThread::startHash()
{
    m_stop = false;
    start(QThread::InheritPriority);
}

void FileHashThread::stopHash()
{
    m_stop = true;
    quit();
    wait();
}

void FileHashThread::run()
{
    QFile file(m_file_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qDebug("%s(%d): file open error.", __FILE_NAME__, __LINE__);
        emit signal_fail(tr("File open error."));
        return;
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr);
    const qint64 total = file.size();
    qint64 done = 0;
    qint64 reported = 0;
    // Declared after the file, so that its thread ends before the file closes.
    ReadAheadReader reader(file.handle(), total, kReadBytes);
    while (!m_stop && done < total) {
        const char *data = nullptr;
        const qint64 got = reader.next(&data);
        if (got <= 0) {
            // The file shrank or cannot be read: its digest cannot be had.
            qDebug("%s(%d): file read error.", __FILE_NAME__, __LINE__);
            emit signal_fail(tr("File read error."));
            return;
        }
        EVP_DigestUpdate(context.get(), data, size_t(got));
        done += got;
        if (done - reported >= kProgressBytes || done == total) {
            reported = done;
            emit signal_loadProgress(done, total);
        }
    }
    if (m_stop)
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    emit signal_success(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex()),
                        0);
}
