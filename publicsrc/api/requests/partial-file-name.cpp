#include "api/requests/partial-file-name.h"

#include "utils/paths.h"

QString partialFileName(const QString &fileName)
{
    return fileName + QLatin1Char('.') + randomString(8) + QStringLiteral(".partial");
}
