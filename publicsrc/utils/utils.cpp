/*
 * Gathers small helpers used across the client: Jansson values read into Qt types, random and
 * hashed strings, URL and SQL text shaping, server addresses, environment timeouts and unused
 * local names. Each helper stands alone except uniqueLocalPath, which calls itself with each
 * candidate until one does not exist.
 */
#include "utils/utils.h"

#include "platform/random-text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>

namespace {

// Arrays, objects and JSON null give an invalid QVariant, which jsonObjectToMap leaves out of its
// map.
QVariant jsonToVariant(const json_t *value)
{
    switch (json_typeof(value)) {
    case JSON_STRING:
        return QString::fromUtf8(json_string_value(value), int(json_string_length(value)));
    case JSON_INTEGER:
        return qlonglong(json_integer_value(value));
    case JSON_REAL:
        return json_real_value(value);
    case JSON_TRUE:
        return true;
    case JSON_FALSE:
        return false;
    default:
        return QVariant();
    }
}

const json_t *member(const json_t *object, const char *key)
{
    if (!object || !key)
        return nullptr;
    return json_object_get(object, key);
}

// The number a "(n)" variant gets: how many entries already begin with the name
// (the existing one included), but at least 1.
int variantNumber(const QFileInfoList &entries, const QString &name, bool wantFolders)
{
    int count = 0;
    for (const QFileInfo &entry : entries) {
        const bool kindMatches = wantFolders ? entry.isDir() : entry.isFile();
        if (kindMatches && entry.fileName().startsWith(name, Qt::CaseSensitive))
            ++count;
    }
    // With a.txt and a(1).txt both present, two entries begin with "a" and the candidate is
    // a(2).txt; a lone a.txt gives a(1).txt. A name such as ab.txt that merely starts with the
    // same letters counts too.
    return count < 2 ? 1 : count;
}

QString bracketed(int number)
{
    return QLatin1Char('(') + QString::number(number) + QLatin1Char(')');
}

} // namespace

QVariantMap jsonObjectToMap(const json_t *object)
{
    QVariantMap map;
    if (!object || !json_is_object(object))
        return map;
    // Jansson's iterator API takes non-const pointers but does not modify.
    json_t *mutableObject = const_cast<json_t *>(object);
    for (void *it = json_object_iter(mutableObject); it;
         it = json_object_iter_next(mutableObject, it)) {
        const QVariant value = jsonToVariant(json_object_iter_value(it));
        if (value.isValid())
            map.insert(QString::fromUtf8(json_object_iter_key(it)), value);
    }
    return map;
}

bool jsonGetBool(const json_t *object, const char *key, bool defaultValue)
{
    const json_t *value = member(object, key);
    if (!value)
        return defaultValue;
    // A member that is present but not true (false, a number, a string) gives false, not
    // defaultValue.
    return json_is_true(value);
}

int jsonGetInt(const json_t *object, const char *key, int defaultValue)
{
    const json_t *value = member(object, key);
    if (!value)
        return defaultValue;
    // A present member of another type gives 0 rather than defaultValue.
    if (!json_is_integer(value))
        return 0;
    // Only the low 32 bits are kept, so 4294967297 gives 1.
    return int(quint32(json_integer_value(value)));
}

QString jsonGetString(const json_t *object, const char *key)
{
    const json_t *value = member(object, key);
    if (!value || !json_is_string(value))
        return QString();
    return QString::fromUtf8(json_string_value(value), int(json_string_length(value)));
}

json_t *jsonLoadSecret(const QByteArray &body, json_error_t *error)
{
    json_t *root = json_loadb(body.constData(), size_t(body.size()), 0, error);
    if (!root)
        std::snprintf(error->text, sizeof error->text, "error at line %d, column %d (byte %d)",
                      error->line, error->column, error->position);
    return root;
}

QString randomStringForToken(int length)
{
    return platform::randomText(length);
}

QString uuidString()
{
    // Id128 gives 32 hex digits without braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QUrl urlJoin(const QUrl &base, QString path)
{
    QString joined = base.toString();
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    int slashes = 0;
    while (slashes < path.size() && path.at(slashes) == QLatin1Char('/'))
        ++slashes;
    joined += path.midRef(slashes);
    return QUrl(joined, QUrl::TolerantMode);
}

QByteArray percentEncode(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    // The default kept set is exactly the RFC 3986 unreserved characters.
    return QUrl::toPercentEncoding(text);
}

QString sqlEscape(const QString &text)
{
    QString escaped = text;
    // For example, O'Neil becomes O''Neil, fit for a literal between single quotes.
    return escaped.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString uniqueLocalPath(const QString &path, bool isFile)
{
    const QFileInfo info(path);
    QString candidate;
    if (isFile) {
        if (!info.exists())
            return path;
        const QString folder = info.path();
        const QString baseName = info.completeBaseName();
        const QString suffix = info.suffix();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QStringList(QLatin1String("*.") + suffix));
        // completeBaseName keeps all but the last suffix, so a.tar.gz is counted under "a.tar"
        // among the *.gz entries.
        candidate = folder + QDir::separator() + baseName
                    + bracketed(variantNumber(entries, baseName, false));
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
    } else {
        if (!info.isDir())
            return path;
        QDir parent(path);
        const QString name = parent.dirName();
        // A folder with no parent to climb to is returned as it is.
        if (!parent.cdUp())
            return path;
        const QFileInfoList entries =
            parent.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        candidate = parent.path() + QDir::separator() + name
                    + bracketed(variantNumber(entries, name, true));
    }
    // The candidate is checked again. With a.txt and a(2).txt present, a(2).txt is taken, so the
    // next call counts names beginning with a(2) and yields a(2)(1).txt.
    return uniqueLocalPath(candidate, isFile);
}

QString downloadsFolderPath()
{
    return QDir::homePath() + QDir::separator() + QLatin1String("Downloads");
}

QString normalizeServerAddress(const QString &address)
{
    // "h:8080/" gives "h:8080": only the second part loses one trailing slash, and parts after the
    // third are dropped, so "a:b:c:d" gives "a:b:c".
    const QStringList parts = address.split(QLatin1Char(':'));
    QString result = parts.first();
    if (parts.size() > 1) {
        QString second = parts.at(1);
        if (second.endsWith(QLatin1Char('/')))
            second.chop(1);
        result += QLatin1Char(':') + second;
    }
    if (parts.size() > 2)
        result += QLatin1Char(':') + parts.at(2);
    return result;
}

int msFromEnvironment(const char *name, int fallback)
{
    bool set = false;
    const int ms = qEnvironmentVariableIntValue(name, &set);
    // Unset, non-numeric, zero or negative values all give fallback.
    return set && ms > 0 ? ms : fallback;
}
