#include "display-probe.h"

#include "utils/utils.h"

#include <QDeadlineTimer>
#include <QFile>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// xcb_connect has no bound: it runs in a child that is killed at the
// deadline, so nothing of it outlives the probe (its name look-up and
// connection included), where a thread left waiting would run on past main.
// The child finds the display and its authorisation as Qt's own connection will.
bool xDisplayOpens(const QByteArray &display, int answerWithinMs)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
        const char opened = xcb_connection_has_error(connection) == 0 ? '1' : '0';
        const ssize_t told = ::write(answer[1], &opened, 1);
        ::_exit(told == 1 ? 0 : 1);
    }
    ::close(answer[1]);
    if (child < 0) {
        ::close(answer[0]);
        return false;
    }
    char opened = '0';
    const bool answered = readByteWithin(answer[0], &opened, answerWithinMs);
    // Ended before its pipe closes: a late answer must not meet a closed pipe.
    if (!answered)
        ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(answer[0]);
    return answered && opened == '1';
}

// A connection to the compositor's socket; it answers only once a client speaks.
bool waylandSocketOpens(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool opened = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return opened;
}

} // namespace

int displayAnswerMs()
{
    // Tests of the whole program shorten it.
    return msFromEnvironment("TOVRIN_DISPLAY_ANSWER_MS", kDisplayAnswerMs);
}

bool displayOpens(const QString &platform, const QString &display, int answerWithinMs)
{
    if (platform == QLatin1String("xcb"))
        return xDisplayOpens(display.toLocal8Bit(), answerWithinMs);
    return waylandSocketOpens(display);
}
