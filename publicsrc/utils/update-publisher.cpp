/*
 * Reads the update publisher's subject and certificate from the settings file that
 * ServerSecrets::configPath names.
 */
#include "utils/update-publisher.h"

#include "utils/server-secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

platform::PackagePublisher updatePublisher()
{
    const QString settingsPath = ServerSecrets::configPath();
    const QSettings settings(settingsPath, QSettings::IniFormat);
    platform::PackagePublisher publisher;
    // The settings file reads an unquoted value with commas as a list: the subject's parts.
    publisher.subject =
        settings.value(QStringLiteral("updatePublisherSubject")).toStringList().join(QLatin1Char(','));
    const QString certificate = settings.value(QStringLiteral("updatePublisherCertificate")).toString();
    if (certificate.isEmpty())
        return publisher;
    // QDir::filePath keeps an absolute name as it is. A file that cannot be opened leaves the
    // certificate empty, while the subject is still returned.
    QFile file(QFileInfo(settingsPath).dir().filePath(certificate));
    if (file.open(QIODevice::ReadOnly))
        publisher.certificate = file.readAll();
    return publisher;
}
