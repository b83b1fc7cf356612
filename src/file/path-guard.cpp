/*
 * Each check walks its string once and keeps no state between calls; isSafeRepoPath and isSafeName
 * share the test for a "." or ".." name, and fitsPathLimit counts UTF-8 bytes from UTF-16 units
 * instead of encoding.
 */
#include "file/path-guard.h"

#include "platform/hidden-copies.h"
#include "utils/paths.h"

namespace {

bool isDotName(QStringView name)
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
    // One pass over the components; "/" and "\\" both end one.
    int start = 0;
    // The loop runs one step past the end and treats that step as a separator, so the last
    // component is checked too: "a/.." fails on its final "..". Empty components, as in "a//b",
    // pass.
    for (int i = 0; i <= path.size(); ++i) {
        const QChar c = i < path.size() ? path.at(i) : QChar(u'/');
        if (c.isNull())
            return false;
        if (c != QLatin1Char('/') && c != QLatin1Char('\\'))
            continue;
        if (isDotName(QStringView(path).mid(start, i - start)))
            return false;
        start = i + 1;
    }
    return true;
}

bool PathGuard::isSafeName(const QString &name)
{
    return !name.isEmpty() && !isDotName(name) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool PathGuard::namesFitFileSystem(const QString &path)
{
    // Only "/" splits here, so a name holding "\" is measured as a single name.
    for (const QStringRef &name : path.splitRef(QLatin1Char('/'))) {
        if (name.toUtf8().size() > kMaxNameBytes)
            return false;
    }
    return true;
}

bool PathGuard::fitsPathLimit(const QString &path)
{
    // Every character takes a byte at least.
    if (path.size() > kMaxPathBytes)
        return false;
    int bytes = 0;
    for (const QChar c : path) {
        const ushort unit = c.unicode();
        // A surrogate pair's two halves make four bytes together.
        bytes += unit < 0x80 ? 1 : unit < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return bytes <= kMaxPathBytes;
}

// Only "/" splits the path, as in namesFitFileSystem.
bool PathGuard::holdsHiddenCopy(const QString &path)
{
    for (const QStringRef &name : path.splitRef(QLatin1Char('/'))) {
        if (platform::isHiddenCopyName(name.toString()))
            return true;
    }
    return false;
}
