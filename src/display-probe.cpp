#include "display-probe.h"

#include "utils/utils.h"

#include <QDeadlineTimer>
#include <QFile>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One byte from fd before the deadline; false when none came.
bool readByteWithin(int fd, char *byte, int withinMs)
{
    const QDeadlineTimer deadline(withinMs);
    for (;;) {
        pollfd wanted{fd, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return ::read(fd, byte, 1) == 1;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Runs look in a child that is killed at the deadline: a connection has no
// bound of its own (its name look-up and connect included), and nothing of it
// may outlive the probe, where a thread left waiting would run on past main.
// The child dies with this process as well, should that be killed meanwhile
// (run from the main thread: the signal comes when the forking thread ends).
DisplayOpening lookInChild(const std::function<bool()> &look, int answerWithinMs)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return DisplayOpening::Unknown;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // The parent may have been killed before the signal was asked for.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(1);
        const char opened = look() ? '1' : '0';
        const ssize_t told = ::write(answer[1], &opened, 1);
        ::_exit(told == 1 ? 0 : 1);
    }
    ::close(answer[1]);
    if (child < 0) {
        ::close(answer[0]);
        return DisplayOpening::Unknown;
    }
    char opened = '0';
    const bool answered = readByteWithin(answer[0], &opened, answerWithinMs);
    // Ended before its pipe closes: a late answer must not meet a closed pipe.
    if (!answered)
        ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(answer[0]);
    return answered && opened == '1' ? DisplayOpening::Opens : DisplayOpening::Fails;
}

// The child finds the display and its authorisation as Qt's own connection
// will; what it opens ends with it.
bool xServerAnswers(const QByteArray &display)
{
    return xcb_connection_has_error(xcb_connect(display.constData(), nullptr)) == 0;
}

bool readWhole(int fd, void *data, size_t size)
{
    auto *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

// A compositor answers a client's first round trip, as the one Qt's
// connection starts with: wl_display.sync, then the done event of the
// callback it makes. A message is 32-bit words in the host's order: the
// object, the size in bytes (high half) with the opcode, the arguments. It
// runs in a child: what it opens ends with it.
bool compositorAnswers(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    constexpr quint32 display = 1;  // wl_display, whose event 0 is error
    constexpr quint32 callback = 2; // the new wl_callback, whose event 0 is done
    constexpr quint32 syncRequest = 0;
    constexpr quint32 header = 8;
    const quint32 sync[] = {display, (header + 4) << 16 | syncRequest, callback};
    if (::send(fd, sync, sizeof sync, MSG_NOSIGNAL) != ssize_t(sizeof sync))
        return false;
    for (;;) {
        quint32 event[2];
        if (!readWhole(fd, event, header))
            return false;
        const quint32 size = event[1] >> 16;
        const quint32 opcode = event[1] & 0xffff;
        if (event[0] == callback && opcode == 0)
            return true;
        if ((event[0] == display && opcode == 0) || size < header)
            return false;
        char arguments[1 << 16]; // the size field's range
        if (!readWhole(fd, arguments, size - header))
            return false;
    }
}

} // namespace

int displayAnswerMs()
{
    // Tests of the whole program shorten it.
    return msFromEnvironment("TOVRIN_DISPLAY_ANSWER_MS", kDisplayAnswerMs);
}

DisplayOpening displayOpens(const QString &platform, const QString &display, int answerWithinMs)
{
    if (platform == QLatin1String("xcb")) {
        const QByteArray name = display.toLocal8Bit();
        return lookInChild([&name] { return xServerAnswers(name); }, answerWithinMs);
    }
    const QByteArray path = QFile::encodeName(display);
    return lookInChild([&path] { return compositorAnswers(path); }, answerWithinMs);
}
