#include "api/requests/partial-file-name.h"

#include "utils/paths.h"

namespace {

const int kMaxPartialNameUnits = 200;

} // namespace

QString partialFileName(const QString &fileName)
{
    const QString end = QLatin1Char('.') + randomString(8) + QStringLiteral(".partial");
    // A long name gives way at its start, so that the partial name fits the
    // file system in any script.
    return cutToFit(fileName, kMaxNameBytes - end.size(), kMaxPartialNameUnits - end.size(), Keep::End) + end;
}
