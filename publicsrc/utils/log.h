#pragma once
// The file log: GLib's log handler that appends every message as one line
// "[mm/dd/yy hh:mm:ss] message" to logs/drive-YYYY-MM-DD.log in the
// configuration folder, filtered by the level of log.conf and swept of files
// older than its KEEP_DAYS. Safe to enter from any thread.

#include <ctime>
#include <glib.h>

// A line with its terminating NUL never takes more than this.
constexpr int MAX_LOG_BUF_SIZE = 10240;

// Reads configDir/log.conf ([Log] LOG_LEVEL, KEEP_DAYS), makes configDir/logs and
// installs applet_log for the default domain and "Nubri". Always returns 0.
int applet_log_init(const char *configDir);

// GLib log handler: writes one line or nothing.
void applet_log(const gchar *domain, GLogLevelFlags level, const gchar *message,
                gpointer userData);

// Deletes *.log files of the logs folder older than KEEP_DAYS, at most once in
// 600 seconds; the first call only starts that clock.
void remove_expired_logs();

// Makes path and its missing parents (0755), ignoring trailing "/"; 0 on success.
int make_log_dir(const char *path);

// Seconds since the epoch for dates, file names and the sweep; null restores time().
using AppletLogClock = time_t (*)();
void applet_log_set_clock(AppletLogClock clock);
