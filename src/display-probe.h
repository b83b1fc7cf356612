#pragma once
// Whether a display answers, tried before the application object exists as
// Qt would open it.

#include <QString>

// How long a display has to answer a new connection. An X server or a
// Wayland compositor that is stopped or stalled accepts and never answers,
// and Qt's own connection would wait for ever.
constexpr int kDisplayAnswerMs = 5000;
// kDisplayAnswerMs, or what TOVRIN_DISPLAY_ANSWER_MS sets.
int displayAnswerMs();

enum class DisplayOpening {
    Opens,
    Fails,
    // The look could not be made (no pipe or process to spare): this says
    // nothing about the display, so Qt is left to try it itself.
    Unknown,
};

// Whether the display of platform opens: for "xcb", an X connection to the
// display name that the server accepts within answerWithinMs; for "wayland",
// a compositor at the socket path display that answers a first round trip
// within answerWithinMs.
DisplayOpening displayOpens(const QString &platform, const QString &display, int answerWithinMs);
