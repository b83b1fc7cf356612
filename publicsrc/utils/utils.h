#pragma once
// Text, JSON and URL helpers shared by the stores, the server API and the
// transfer code. All are stateless and may be called from any thread.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <jansson.h>

// Members that are strings, integers, reals or booleans; objects, arrays and
// nulls are left out. A null object gives an empty map.
QVariantMap jsonObjectToMap(const json_t *object);

// True only for a JSON true member; a missing member gives defaultValue.
bool jsonGetBool(const json_t *object, const char *key, bool defaultValue);
// An integer member cut to 32 bits; a member of another kind gives 0.
int jsonGetInt(const json_t *object, const char *key, int defaultValue);
// A string member; anything else gives an empty text.
QString jsonGetString(const json_t *object, const char *key);
// Parses a body that carries a credential (a token, a password, a link). On
// failure the error text says only where parsing stopped: Jansson's own text
// quotes the input there.
json_t *jsonLoadSecret(const QByteArray &body, json_error_t *error);

// length letters and digits from the system's secure random source.
QString randomStringForToken(int length);

// A new random UUID as 32 lower-case hexadecimal digits.
QString uuidString();
// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString md5Hex(const QString &text);

// base and path joined by exactly one "/"; the path is not encoded.
QUrl urlJoin(const QUrl &base, QString path);
// UTF-8 with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
QByteArray percentEncode(const QString &text);
// Doubles every single quote, for a single-quoted SQL literal.
QString sqlEscape(const QString &text);

// path itself when nothing is there, otherwise a free "name(n).suffix" variant.
QString uniqueLocalPath(const QString &path, bool isFile);
QString downloadsFolderPath();

// Drops one trailing "/" from the second ":"-part and every part after the third.
QString normalizeServerAddress(const QString &address);

// A time in milliseconds that tests of the whole program set through the
// environment variable name; fallback when it is unset or not above 0.
int msFromEnvironment(const char *name, int fallback);
