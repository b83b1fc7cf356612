#pragma once
// The time by which the bridge command being served must answer. The waits
// for the server that it makes (listings, changes, uploads to settle) end by
// then, so that the peer, which gives up after a time-out of its own, gets
// an answer. A wait serves other connections, so a command can start while
// another one waits: deadlines nest, innermost first, on the thread that
// serves the bridge. Outside any command nothing is cut.

#include <QDeadlineTimer>

class AnswerDeadline
{
public:
    explicit AnswerDeadline(int ms);
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline &) = delete;
    AnswerDeadline &operator=(const AnswerDeadline &) = delete;

    // ms, cut to what the innermost command has left (0 once that is over).
    static int bound(int ms);
    static bool passed();

private:
    QDeadlineTimer m_deadline;
    AnswerDeadline *m_outer;
};
