/*
 * Keeps routes in the order added and tries them in that order, so the first route whose method
 * and pattern both match wins.
 */
#include "apirouter.h"

const QString ApiRouter::LibraryPath = "/api2/repos/([^/]+)/";

void ApiRouter::add(const QString &method, const QString &pattern, Access access, Handler handler)
{
    // Compiled now, so the worker threads only ever read the pattern.
    QRegularExpression expression("^" + pattern + "$");
    expression.optimize();
    m_routes.push_back({method, expression, access, std::move(handler)});
}

const ApiRouter::Route *ApiRouter::find(const QString &method, const QString &path,
                                        QStringList *captures) const
{
    for (const Route &route : m_routes) {
        if (route.method != method)
            continue;
        const QRegularExpressionMatch match = route.pattern.match(path);
        if (match.hasMatch()) {
            *captures = match.capturedTexts().mid(1);
            return &route;
        }
    }
    return nullptr;
}
