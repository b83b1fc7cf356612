#pragma once
// Lets SIGTERM, SIGINT and SIGHUP end the application as its quit item does:
// the event loop returns 0 and the process shuts down normally instead of
// being killed. A way of running that has to wind up first (update mode
// starts the client again) gives its own action instead. Once the process is
// ending, or while a signal has not been acted on yet (the application's
// thread is held), another SIGTERM or SIGINT ends the process at once:
// whoever sends it wants it gone now. A SIGHUP never does, and the first
// SIGTERM or SIGINT that comes with or after a SIGHUP is the same request (a
// session's end sends both, a closing terminal may send SIGHUP twice); a
// SIGHUP the process was started to ignore (nohup) stays ignored.

#include <functional>

class QCoreApplication;

namespace platform {

// Call once, on the GUI thread, after the application object exists; false
// when the handler cannot be set up (the signals then kill as before).
// endBegins runs in the handler itself when a signal begins the process's
// end (not where an action is given), so that what bounds the end need not
// wait for the application's thread to hear of it: it must be
// async-signal-safe.
bool quitOnTerminationSignal(QCoreApplication *app, void (*endBegins)());

// Runs action on the GUI thread at SIGTERM, SIGINT or SIGHUP in place of
// quitting; an empty action quits again.
void setTerminationAction(std::function<void()> action);

// For a way of running that gives its action only once it has set up: a
// signal that comes before then is heard by that action too, so it begins
// no end either. Call before quitOnTerminationSignal.
void expectTerminationAction();

// From now on SIGTERM or SIGINT ends the process at once (_exit) with code:
// the process is ending, and what it still does may be given up.
void endAtOnceOnTerminationSignal(int code);

} // namespace platform
