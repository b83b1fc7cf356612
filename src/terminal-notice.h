#pragma once
// Without a display no window reaches anyone: what a message box or a
// question would say goes to the terminal instead (the error output), one
// line each, and whatever waits for an answer takes the one that closing the
// window gives.

#include <QString>

// Set once by start-up when the process runs on the offscreen platform
// because no display can be reached.
void setRunsWithoutDisplay(bool without);
bool runsWithoutDisplay();

// text as one line for a terminal: line breaks and tabs become blanks, other
// control characters are left out.
QString terminalLine(const QString &text);
// Writes terminalLine(text) to the error output.
void tellOnTerminal(const QString &text);
