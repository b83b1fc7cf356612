#include "platform/termination-signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Written by the handler, read on the GUI thread: a signal handler may do
// little more than write(2).
int signalPipe[2] = {-1, -1};
std::function<void()> terminationAction;

// Lock-free, so that the handler may read and write them.
std::atomic<int> signalsCome{0}; // of kHangUp and kRequest
std::atomic<bool> signalUnheard{false};
std::atomic<bool> actionGiven{false};
std::atomic<void (*)()> beginEnd{nullptr};
std::atomic<bool> endsAtOnce{false};
std::atomic<int> endCode{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free
                  && std::atomic<void (*)()>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

const int kHangUp = 1;
const int kRequest = 2; // SIGTERM or SIGINT

void onTerminationSignal(int signal)
{
    // A hang-up never asks again, nor hurries an end under way: a closing
    // terminal may send two, and a session's end sends SIGTERM and SIGHUP
    // together. The system hands pending signals over lowest number first,
    // maybe to two threads at once, so either of the two may come first: the
    // other joins it.
    if (signal == SIGHUP && endsAtOnce.load())
        return;
    const int before = signalsCome.fetch_or(signal == SIGHUP ? kHangUp : kRequest);
    if (signal == SIGHUP ? before != 0 : before == kHangUp)
        return;
    if (endsAtOnce.load() || signalUnheard.exchange(true))
        ::_exit(endCode.load());
    // A way of running with its own action winds up first, unbounded.
    void (*const begin)() = beginEnd.load();
    if (begin && !actionGiven.load())
        begin();
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void quitNow()
{
    endAtOnceOnTerminationSignal(0);
    QCoreApplication::exit(0);
}

// A process started to outlive its terminal (nohup) keeps ignoring hang-ups.
bool handleHangUp(const struct sigaction &action)
{
    struct sigaction inherited = {};
    if (::sigaction(SIGHUP, nullptr, &inherited) != 0)
        return false;
    return inherited.sa_handler == SIG_IGN || ::sigaction(SIGHUP, &action, nullptr) == 0;
}

} // namespace

bool quitOnTerminationSignal(QCoreApplication *app, void (*endBegins)())
{
    if (signalPipe[0] >= 0)
        return true;
    beginEnd = endBegins;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        signalUnheard = false;
        // A copy: the action may replace itself.
        const std::function<void()> run = terminationAction;
        if (run)
            run();
        else
            quitNow();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0
           && handleHangUp(action);
}

void setTerminationAction(std::function<void()> action)
{
    actionGiven = bool(action);
    terminationAction = std::move(action);
}

void expectTerminationAction()
{
    actionGiven = true;
}

void endAtOnceOnTerminationSignal(int code)
{
    endCode = code;
    endsAtOnce = true;
}

} // namespace platform
