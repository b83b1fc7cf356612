#pragma once
// What makes two addresses the same server: scheme, host and port.

#include <QUrl>

inline bool hasScheme(const QUrl &url, const char *scheme)
{
    return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

// The port named, or the scheme's own (-1 for a scheme other than http and https).
inline int portOrDefault(const QUrl &url)
{
    return url.port(hasScheme(url, "https") ? 443 : hasScheme(url, "http") ? 80 : -1);
}

// Scheme, host and port (the scheme's own when none is named) are the same.
inline bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOrDefault(a) == portOrDefault(b);
}
