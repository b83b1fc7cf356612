// Loaded into a test's child through LD_PRELOAD after the thread check, this
// stands in for a library with a thread of its own from its load to its own
// end (its static object's destructor stops it): the thread check must come
// after that end.

#include "waiting-thread.h"

namespace {

struct OwnThread
{
    WaitingThread waiting;
    ~OwnThread() { waiting.stop(); }
};

OwnThread ownThread;

} // namespace
