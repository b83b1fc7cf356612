#include "utils/server-secrets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

QByteArray ServerSecrets::aesKey()
{
    return value(QStringLiteral("aesKey")).toUtf8();
}

QString ServerSecrets::authSecret()
{
    return value(QStringLiteral("authSecret"));
}

QString ServerSecrets::configPath()
{
    const QString path = qEnvironmentVariable("TOVRIN_SERVER_CONFIG");
    if (!path.isEmpty())
        return path;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/server.ini");
}

QString ServerSecrets::value(const QString &key)
{
    const QString path = configPath();
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << QStringLiteral("server settings file %1 is missing: %2 is empty "
                                               "and requests to the server will fail")
                                    .arg(path, key);
        return QString();
    }
    QSettings settings(path, QSettings::IniFormat);
    const QString text = settings.value(key).toString();
    if (settings.status() != QSettings::NoError || text.isEmpty()) {
        qWarning().noquote() << QStringLiteral("server settings file %1 has no readable %2: "
                                               "requests to the server will fail")
                                    .arg(path, key);
        return QString();
    }
    return text;
}
