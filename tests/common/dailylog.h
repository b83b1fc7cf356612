#pragma once
// Reading what the file log wrote below a configuration folder.

#include <QDir>
#include <QFile>
#include <QStringList>

namespace dailylog {

// Every line of the daily log files in configDir/logs, oldest file first.
inline QStringList lines(const QString &configDir)
{
    QStringList all;
    const QDir logs(configDir + QStringLiteral("/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return all;
}

} // namespace dailylog
