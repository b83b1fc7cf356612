/*
 * Reads the AES key and the authentication secret for server requests from an INI file, once until
 * reload is called. secrets() loads under a mutex on first use, logs any problem once per load and
 * returns a copy of the cached struct. Each public accessor calls it separately, so aesKey and
 * authSecret read in two calls can come from different loads if reload runs between them.
 * configPath picks the file from an environment variable or beside the executable.
 */
#include "utils/server-secrets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QtDebug>

namespace {

struct Secrets
{
    QByteArray aesKey;
    QString authSecret;
    // Empty when both values were read; otherwise the reasons, joined with "; ".
    QString problem;
};

QMutex secretsMutex;
// Set once a load has finished, even a failed one, so a missing file is not read again until
// reload.
bool secretsLoaded = false;
Secrets loadedSecrets;

QString missingText(const QString &path, const QString &key)
{
    return QStringLiteral("server settings file %1 has no readable %2").arg(path, key);
}

Secrets readSecrets()
{
    Secrets secrets;
    const QString path = ServerSecrets::configPath();
    if (!QFileInfo(path).isFile()) {
        secrets.problem = QStringLiteral("server settings file %1 is missing").arg(path);
        return secrets;
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        secrets.problem = QStringLiteral("server settings file %1 cannot be read").arg(path);
        return secrets;
    }
    QStringList problems;
    // The length check counts UTF-8 bytes, so a non-ASCII character counts more than once. A key
    // of the wrong length stays empty, but authSecret is still read.
    const QByteArray key = settings.value(QStringLiteral("aesKey")).toString().toUtf8();
    if (key.isEmpty())
        problems << missingText(path, QStringLiteral("aesKey"));
    else if (key.size() != ServerSecrets::kAesKeyLength)
        problems << QStringLiteral("the aesKey of server settings file %1 is not %2 bytes long")
                        .arg(path)
                        .arg(ServerSecrets::kAesKeyLength);
    else
        secrets.aesKey = key;
    secrets.authSecret = settings.value(QStringLiteral("authSecret")).toString();
    if (secrets.authSecret.isEmpty())
        problems << missingText(path, QStringLiteral("authSecret"));
    secrets.problem = problems.join(QStringLiteral("; "));
    return secrets;
}

Secrets secrets()
{
    QMutexLocker lock(&secretsMutex);
    if (!secretsLoaded) {
        loadedSecrets = readSecrets();
        secretsLoaded = true;
        if (!loadedSecrets.problem.isEmpty())
            qWarning().noquote() << loadedSecrets.problem + QStringLiteral(": requests to the server are not sent");
    }
    // Returned by value while the lock is held, so callers never see a half-written struct.
    return loadedSecrets;
}

} // namespace

QByteArray ServerSecrets::aesKey()
{
    return secrets().aesKey;
}

QString ServerSecrets::authSecret()
{
    return secrets().authSecret;
}

QString ServerSecrets::problem()
{
    return secrets().problem;
}

void ServerSecrets::reload()
{
    QMutexLocker lock(&secretsMutex);
    // Only clears the flag; the file is read again on the next accessor call.
    secretsLoaded = false;
}

QString ServerSecrets::configPath()
{
    // An empty or unset variable falls back to server.ini in the executable's folder.
    const QString path = qEnvironmentVariable("TOVRIN_SERVER_CONFIG");
    if (!path.isEmpty())
        return path;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/server.ini");
}
