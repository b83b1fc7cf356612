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
    // The first rule for the request, counted as used once.
    std::optional<FaultRule> take(const QString &method, const QString &path);

private:
    std::mutex m_mutex;
    QList<FaultRule> m_rules;
};
