#include "utils/log.h"

#include "utils/paths.h"

#include <QSettings>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr time_t kSweepInterval = 600;
constexpr qint64 kSecondsPerDay = 86400;
const char kLogSuffix[] = ".log";
const GLogLevelFlags kAllLevels =
    GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

struct LevelWord {
    const char *word;
    int level;
};
const LevelWord kLevelWords[] = {
    {"ERROR", G_LOG_LEVEL_ERROR},     {"CRITICAL", G_LOG_LEVEL_CRITICAL},
    {"WARNING", G_LOG_LEVEL_WARNING}, {"MESSAGE", G_LOG_LEVEL_MESSAGE},
    {"INFO", G_LOG_LEVEL_INFO},       {"DEBUG", G_LOG_LEVEL_DEBUG},
};

// Process-wide; the lock makes each line one unit and the sweep check one step.
struct Sink {
    std::mutex lock;
    int level = G_LOG_LEVEL_WARNING;
    int keepDays = -1;
    std::string logsDir;
    std::string baseFile;
    time_t lastSweep = 0;
    guint handlerIds[2] = {0, 0};
    AppletLogClock clock = nullptr;
    // The day's file stays open: opening it for every line cost more than the
    // line. Once a second it is checked still to be the file of its name.
    int fd = -1;
    std::string openPath;
    dev_t openDevice = 0;
    ino_t openInode = 0;
    time_t checkedAt = 0;
};

// Never destroyed: a thread that ends after main (Qt's or the system's own)
// may still log through Qt's message handler while the exit handlers run.
Sink &sink()
{
    static Sink *const instance = new Sink;
    return *instance;
}

std::string buildPath(const char *first, const char *second)
{
    gchar *built = g_build_filename(first, second, nullptr);
    std::string path(built);
    g_free(built);
    return path;
}

bool endsWith(const char *text, size_t length, const char *suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength
           && std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

time_t now(const Sink &s)
{
    return s.clock ? s.clock() : time(nullptr);
}

struct LogConfig {
    int level = G_LOG_LEVEL_WARNING;
    int keepDays = -1;
};

// Reads log.conf; on a read error both stay at their start values.
LogConfig readConfig(const std::string &confPath)
{
    LogConfig config;
    QSettings settings(QString::fromUtf8(confPath.c_str()), QSettings::IniFormat);
    const QString word =
        settings.value(QStringLiteral("Log/LOG_LEVEL"), QStringLiteral("WARNING")).toString();
    const QString days =
        settings.value(QStringLiteral("Log/KEEP_DAYS"), QStringLiteral("7")).toString();
    if (settings.status() != QSettings::NoError)
        return config;
    for (const LevelWord &entry : kLevelWords) {
        if (word == QLatin1String(entry.word))
            config.level = entry.level;
    }
    config.keepDays = days.toInt();
    return config;
}

void sweepLocked(Sink &s)
{
    const time_t current = now(s);
    if (s.keepDays <= 0)
        return;
    if (s.lastSweep == 0) {
        s.lastSweep = current;
        return;
    }
    if (current - s.lastSweep < kSweepInterval)
        return;
    s.lastSweep = current;

    DIR *dir = opendir(s.logsDir.c_str());
    if (!dir)
        return;
    const qint64 maxAge = qint64(s.keepDays) * kSecondsPerDay;
    while (const dirent *entry = readdir(dir)) {
        if (!endsWith(entry->d_name, std::strlen(entry->d_name), kLogSuffix))
            continue;
        struct stat info;
        // Only real files: a link is never followed to something outside the folder.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode) && qint64(current) - qint64(info.st_mtime) > maxAge)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

std::string dayFile(const Sink &s, const tm &local)
{
    char date[32];
    std::snprintf(date, sizeof date, "-%04d-%02d-%02d.log", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    return s.baseFile.substr(0, s.baseFile.size() - (sizeof kLogSuffix - 1)) + date;
}

// "[%x %X] " of the C locale, written by hand so no locale can change it.
std::string buildLine(const tm &local, const char *message)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%02d/%02d/%02d %02d:%02d:%02d] ", local.tm_mon + 1,
                  local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line(prefix);
    const size_t length = std::strlen(message);
    line.append(message, length);
    if (!endsWith(message, length, "\n"))
        line += '\n';
    if (line.size() > size_t(MAX_LOG_BUF_SIZE - 1))
        line.resize(MAX_LOG_BUF_SIZE - 1);
    return line;
}

void closeDayFile(Sink &s)
{
    if (s.fd >= 0)
        close(s.fd);
    s.fd = -1;
    s.openPath.clear();
}

// Whether the open file is still the one its name leads to: it may have been
// removed, or swept, meanwhile.
bool dayFileStillNamed(const Sink &s)
{
    struct stat info;
    return stat(s.openPath.c_str(), &info) == 0 && info.st_dev == s.openDevice && info.st_ino == s.openInode;
}

bool openDayFile(Sink &s, const std::string &path, time_t current)
{
    if (s.fd >= 0 && (path != s.openPath || (current != s.checkedAt && !dayFileStillNamed(s))))
        closeDayFile(s);
    s.checkedAt = current;
    if (s.fd >= 0)
        return true;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    s.fd = fd;
    s.openPath = path;
    s.openDevice = info.st_dev;
    s.openInode = info.st_ino;
    return true;
}

// The line as a terminal may show it: what it logs may come from the server
// (library names, messages), whose control characters a terminal would act
// on. The line's own end stays.
std::string printable(const std::string &line)
{
    std::string shown;
    shown.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // C1 controls, as UTF-8 writes them.
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80
            && static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        if ((c < 0x20 && !(c == '\n' && i + 1 == line.size())) || c == 0x7F)
            continue;
        shown += char(c);
    }
    return shown;
}

void appendLine(Sink &s, const std::string &path, const std::string &line, time_t current)
{
    if (!openDayFile(s, path, current)) {
        std::printf("fd=-1:%s", printable(line).c_str());
        return;
    }
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(s.fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::printf("log write error");
            closeDayFile(s); // opened afresh with the next line
            break;
        }
        written += size_t(n);
    }
}

} // namespace

int make_log_dir(const char *path)
{
    return mkdirWithParents(path);
}

int applet_log_init(const char *configDir)
{
    const char *folder = configDir ? configDir : "";
    const std::string logsDir = buildPath(folder, "logs");
    make_log_dir(logsDir.c_str());

    // Read before the lock is taken: whatever the settings reader logs may reach the sink.
    const LogConfig config = readConfig(buildPath(folder, "log.conf"));
    Sink &s = sink();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.level = config.level;
        s.keepDays = config.keepDays;
        s.lastSweep = 0;
        s.logsDir = logsDir;
        s.baseFile = buildPath(logsDir.c_str(), "drive.log");
        closeDayFile(s);
    }

    const char *domains[] = {nullptr, "Nubri"};
    for (int i = 0; i < 2; ++i) {
        if (s.handlerIds[i])
            g_log_remove_handler(domains[i], s.handlerIds[i]);
        s.handlerIds[i] = g_log_set_handler(domains[i], kAllLevels, applet_log, nullptr);
    }
    return 0;
}

void applet_log(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (!message || !*message)
        return;
    Sink &s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.baseFile.empty())
        return;
    // The fatal and recursion flags are not levels: g_error always carries the
    // fatal flag and must pass an ERROR filter.
    if ((level & G_LOG_LEVEL_MASK) > s.level)
        return;
    const time_t current = now(s);
    tm local;
    if (!localtime_r(&current, &local))
        return;
    sweepLocked(s);
    appendLine(s, dayFile(s, local), buildLine(local, message), current);
}

void remove_expired_logs()
{
    Sink &s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    sweepLocked(s);
}

void applet_log_set_clock(AppletLogClock clock)
{
    Sink &s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = clock;
}
