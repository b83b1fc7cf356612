#pragma once
// A real web server for the benchmarks to measure against.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <unistd.h>

// nginx with its own configuration and files in dir, on port; stopped with the object.
class Nginx
{
public:
    Nginx(const QString &dir, quint16 port)
    {
        // nginx's log and temp paths below point here, so these folders must exist before it
        // starts.
        for (const char *sub : {"logs", "tmp"})
            QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
        QFile config(dir + QStringLiteral("/nginx.conf"));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream(&config) << "worker_processes 1;\n"
                             << (::geteuid() == 0 ? "user root;\n" : "")
                             << "pid " << dir << "/nginx.pid;\n"
                             << "error_log " << dir << "/logs/error.log;\n"
                             << "events { worker_connections 64; }\n"
                             << "http {\n"
                             << "  log_format timed '$request_time';\n"
                             << "  access_log " << dir << "/logs/access.log timed;\n  sendfile on;\n"
                             << "  client_body_temp_path " << dir << "/tmp/body;\n"
                             << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
                             << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
                             << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
                             << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
                             << "  server { listen 127.0.0.1:" << port << "; root " << dir << "/www; }\n"
                             << "}\n";
        config.close();
        // "daemon off;" keeps nginx in the foreground, so m_process is nginx itself and the
        // destructor can stop it.
        m_process.start(QStringLiteral("/usr/sbin/nginx"),
                        {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/logs/error.log"),
                         QStringLiteral("-c"), config.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;")});
        m_process.waitForStarted(10000);
        m_log.setFileName(dir + QStringLiteral("/logs/access.log"));
    }

    // nginx's time for the request logged last, in seconds; -1 when there is none.
    double lastRequestTime()
    {
        // Opened on the first call and then kept open, so each later call reads only the lines
        // appended since the previous call.
        if (!m_log.isOpen() && !m_log.open(QIODevice::ReadOnly))
            return -1;
        double time = -1;
        // Keeps the last line read; when nothing new was logged since the last call, the loop does
        // not run and the result is -1.
        while (!m_log.atEnd())
            time = m_log.readLine().trimmed().toDouble();
        return time;
    }

    ~Nginx()
    {
        m_process.terminate();
        // Ten seconds for a graceful stop, then a forced one.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QFile m_log;
};
