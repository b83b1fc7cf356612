#include "shutdown.h"

#include "api/chunk-post-reply.h"
#include "api/network-managers.h"
#include "file/ctranapigather/partial-file-placer.h"
#include "file/filehashthread.h"
#include "file/winfileoperation.h"
#include "file/winfileoperationmgr.h"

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
    // A local copy cut short would leave a partial file in the cache that
    // reads as a changed file to upload.
    WinFileOperation::waitForAll();
    WinFileOperationMgr::instance()->stopWatching();
}
