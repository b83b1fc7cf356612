#pragma once
// A nested event loop that waits for one server change (delete, rename, copy,
// move): it ends on the request's success, its failure or a time-out, whichever
// comes first, and serves network replies, timers and the bridge meanwhile.

#include <QEventLoop>
#include <QObject>

class ServerWait : public QObject
{
    Q_OBJECT
public:
    // True when success came before failure and time-out. Returns at once
    // when the request already reported.
    bool wait(int timeoutMs);

public slots:
    void succeed();
    void fail();

private:
    QEventLoop loop;
    bool finished = false;
    bool succeeded = false;
};
