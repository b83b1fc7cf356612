#pragma once
// Qt's X11 and Wayland platforms end the process themselves when the
// connection to the display breaks (the X server ends with the session, the
// compositor dies): they warn, then call exit(1) or _exit(1), and nothing of
// the program's runs after. Their warning is the last the program hears of
// it, so a message handler in front of the others watches for it. A fatal
// message, which Qt follows with abort, begins the end's bound before it
// goes to the log, as such a warning does.

#include <QString>
#include <QtGlobal>

// The code Qt ends the process with right after this message; 0 for any
// other message.
int displayLossCode(QtMsgType type, const QString &message);

// What runs on such a warning, on the application's thread, in place of
// the handler under the watch: it writes the warning to log, the end's own
// lines too (Qt writes the messages given while it runs to standard error
// alone), and ends the process with code.
using DisplayLossAction = void (*)(int code, QtMessageHandler log, const QString &warning);

// Puts the watch in front of the message handler installed now; call again
// after another one was installed. On another thread than the
// application's, where the action cannot run, such a warning begins the
// end's bound, goes to the log and ends the process at once with its code.
void watchForDisplayLoss(DisplayLossAction onLoss);
