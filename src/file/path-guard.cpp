#include "file/path-guard.h"

#include <QRegularExpression>

namespace {

bool isDotName(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

bool PathGuard::isRepoId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool PathGuard::isSafeRepoPath(const QString &path)
{
    if (path.contains(QChar(0)))
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString &part : path.split(separators)) {
        if (isDotName(part))
            return false;
    }
    return true;
}

bool PathGuard::isSafeName(const QString &name)
{
    return !name.isEmpty() && !isDotName(name) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
