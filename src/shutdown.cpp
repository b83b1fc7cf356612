#include "shutdown.h"

#include "api/chunk-post-reply.h"
#include "api/network-managers.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "file/filehashthread.h"
#include "file/leftover-sweep.h"
#include "file/winfileoperation.h"
#include "file/winfileoperationmgr.h"

namespace {

// How long the cancelled local copies are waited for: each stops at its next
// block, unless a read on a stalled disk holds it.
constexpr int kLocalCopiesEndMs = 3000;

} // namespace

void shutDown()
{
    // An upload hashes again and a download is fetched again after the next
    // start, as after a kill.
    FileHashThread::stopAll();
    PartialFilePlacer::endAll();
    // Nobody hears of the requests given up: nothing runs that could act on it.
    ChunkPostReply::abortAll();
    ChunkPostReply::closeIdleConnections();
    NetworkManagers::endAll();
    // A local copy is written under a hidden name and placed only whole:
    // one cut short leaves nothing under a drive name, so none is let finish.
    const QDeadlineTimer copiesEnd(kLocalCopiesEndMs);
    WinFileOperation::cancelAll(copiesEnd);
    LeftoverSweep::stop(copiesEnd);
    WinFileOperationMgr::instance()->stopWatching();
}
