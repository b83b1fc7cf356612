#pragma once
// The process's end, for every way it runs: called by main once that way is
// over and no event loop runs any more, before the application object goes.

// Stops every thread that works for the program: the transfers' reads and
// copies, the requests to the server and Qt's network threads, the local
// copies and moves (cancelled, each waited for a few seconds at most) and the
// removal of hidden copies left by an earlier run, then the refresh of the
// shell's windows. Nothing that a late thread may call (the
// log) is torn down: the process's exit handlers find no thread of the
// program's still running.
void shutDown();
