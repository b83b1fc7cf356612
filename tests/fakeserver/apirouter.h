#pragma once
// Which endpoint of the fake server serves a method and path, and what it asks of
// the caller. Routes are added before the server starts and only read afterwards.

#include "apianswer.h"
#include "recordedrequest.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <vector>

class ApiRouter
{
public:
    enum class Access {
        Open,    // signed with the default secret (or an account token)
        Account, // signed with a valid account token
        Link     // reached through an address the server handed out
    };
    static const QString LibraryPath; // "/api2/repos/<library id>/", the id captured

    using Handler = std::function<ApiAnswer(const RecordedRequest &, const QStringList &captures)>;
    struct Route
    {
        QString method;
        QRegularExpression pattern;
        Access access;
        Handler handler;
    };

    void add(const QString &method, const QString &pattern, Access access, Handler handler);
    // The route for the request, with the pattern's captures; null when none.
    const Route *find(const QString &method, const QString &path, QStringList *captures) const;

private:
    std::vector<Route> m_routes;
};
