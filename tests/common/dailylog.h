#pragma once
// Reading what the file log wrote below a configuration folder.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

namespace dailylog {

inline QStringList logFiles(const QString &configDir, const QString &pattern = QStringLiteral("*.log"))
{
    const QDir logs(configDir + QStringLiteral("/logs"));
    QStringList files;
    for (const QString &name : logs.entryList({pattern}, QDir::Files, QDir::Name))
        files << logs.filePath(name);
    return files;
}

// Every line of the daily log files in configDir/logs, oldest file first.
inline QStringList lines(const QString &configDir)
{
    QStringList all;
    for (const QString &path : logFiles(configDir)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return all;
}

// The program's own daily files, without what other programs left there.
constexpr char kDailyFiles[] = "drive-*.log";

// How long each daily file is now, so that what comes after can be told apart.
using Marks = QHash<QString, qint64>;

inline Marks marks(const QString &configDir)
{
    Marks sizes;
    for (const QString &path : logFiles(configDir, QLatin1String(kDailyFiles)))
        sizes.insert(path, QFileInfo(path).size());
    return sizes;
}

// What the daily files gained since the marks, each under its name; a file
// that is new or shorter than its mark counts whole. At most the last
// maxBytes of each, so that a runaway log cannot flood the output.
inline QString writtenSince(const QString &configDir, const Marks &marks, qint64 maxBytes = 4 << 20)
{
    QString text;
    for (const QString &path : logFiles(configDir, QLatin1String(kDailyFiles))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        qint64 from = marks.value(path, 0);
        if (from > file.size())
            from = 0;
        const bool cut = file.size() - from > maxBytes;
        if (cut)
            from = file.size() - maxBytes;
        if (from == file.size() || !file.seek(from))
            continue;
        text += QStringLiteral("%1%2:\n").arg(cut ? QStringLiteral("(the start left out) ") : QString(), path)
                + QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace dailylog
