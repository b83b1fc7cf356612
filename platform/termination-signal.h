#pragma once
// Lets SIGTERM end the application as its quit item does: the event loop
// returns 0 and the process shuts down normally instead of being killed.

class QCoreApplication;

namespace platform {

// Call once, on the GUI thread, after the application object exists; false
// when the handler cannot be set up (SIGTERM then kills as before).
bool quitOnTerminationSignal(QCoreApplication *app);

} // namespace platform
