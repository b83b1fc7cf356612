#pragma once

#include <QString>

// The text the server gets in place of a token or password: AES-256-ECB with
// PKCS#7 under the shared key (ServerSecrets::aesKey) over the local time
// "yyyyMMddhhmmss", the text's UTF-8 bytes and 11 random letters and digits,
// in Base64. Empty when no usable key is configured.
QString encryptForServer(const QString &text);
