/*
 * wait runs the loop until succeed, fail or the timer quits it, and after that it returns the
 * first outcome at once.
 */
#include "file/server-wait.h"

#include <QTimer>

bool ServerWait::wait(int timeoutMs)
{
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    finished = true;
    return succeeded;
}

void ServerWait::succeed()
{
    if (finished)
        return;
    finished = true;
    succeeded = true;
    loop.quit();
}

void ServerWait::fail()
{
    finished = true;
    loop.quit();
}
