#pragma once
// Values the client shares with the file server, read from an INI file so that
// they never live in the source: TOVRIN_SERVER_CONFIG names the file, else
// server.ini beside the executable. The file is read once, on first use. A
// missing file or value, or a key of the wrong length, gives an empty value
// and one warning that names the file but never a value.

#include <QByteArray>
#include <QString>

class ServerSecrets
{
public:
    static constexpr int kAesKeyLength = 32;

    // The 32-byte AES-256 key of the token wrapper; empty when unusable.
    static QByteArray aesKey();
    // The authorisation secret sent in place of a missing account token.
    static QString authSecret();
    static QString configPath();
    // Why the key or the secret is unusable, for the log and the user; empty
    // when both are usable.
    static QString problem();
    // Forgets what was read, so that the next use reads the file again.
    static void reload();
};
