#pragma once
// The fault rules a test has set, tried in the order they were added.

#include "faultrule.h"

#include <QList>
#include <mutex>

#include <optional>

class FaultPlan
{
public:
    void add(const FaultRule &rule);
    void clear();
    // The first rule that takes the request, counted as used once, with its delay
    // drawn; ranged: it asks for a range; query: its decoded query.
    std::optional<FaultRule> take(const QString &method, const QString &path, bool ranged,
                                  const QList<QPair<QString, QString>> &query = {});

private:
    std::mutex m_mutex;
    QList<FaultRule> m_rules;
};
