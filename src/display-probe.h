#pragma once
// Whether a display answers, tried before the application object exists as
// Qt would open it.

#include <QString>

// How long an X server has to answer a new connection. One that is stopped or
// stalled accepts and never answers, and Qt's own connection would wait for ever.
constexpr int kDisplayAnswerMs = 5000;
// kDisplayAnswerMs, or what TOVRIN_DISPLAY_ANSWER_MS sets.
int displayAnswerMs();

// True when the display of platform opens: for "xcb", an X connection to the
// display name that the server accepts within answerWithinMs; for "wayland",
// a connection to the socket at the path display.
bool displayOpens(const QString &platform, const QString &display, int answerWithinMs);
