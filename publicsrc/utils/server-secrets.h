#pragma once
// Values the client shares with the file server, read from an INI file so that
// they never live in the source: TOVRIN_SERVER_CONFIG names the file, else
// server.ini beside the executable. A missing file or key gives an empty value
// and a warning that names the file but never the value.

#include <QByteArray>
#include <QString>

class ServerSecrets
{
public:
    // The 32-byte AES-256 key of the token wrapper.
    static QByteArray aesKey();
    // The authorisation secret sent in place of a missing account token.
    static QString authSecret();
    static QString configPath();

private:
    static QString value(const QString &key);
};
