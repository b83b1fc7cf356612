/*
 * Keeps the test's fault rules in a mutex-guarded list that the server's worker threads consult.
 * take walks the rules in the order they were added and uses up one application of the first rule
 * that both matches and draws the request.
 */
#include "faultplan.h"


void FaultPlan::add(const FaultRule &rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A rule with times 0 would apply to nothing, so it is not stored; -1 is kept and never runs
    // out.
    if (rule.times != 0)
        m_rules.append(rule);
}

void FaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::optional<FaultRule> FaultPlan::take(const QString &method, const QString &path, bool ranged,
                                         const QList<QPair<QString, QString>> &query)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_rules.size(); ++i) {
        FaultRule &rule = m_rules[i];
        if (!rule.matches(method, path, ranged, query) || !rule.drawTaken())
            continue;
        // A skipped request ends the search at this rule, so the rules after it are not tried and
        // the request is served normally.
        if (rule.skip > 0) {
            --rule.skip;
            return std::nullopt;
        }
        FaultRule found = rule;
        found.delayMs = rule.drawDelayMs();
        // Only a positive count runs down; when it reaches 0, the rule is removed.
        if (rule.times > 0 && --rule.times == 0)
            m_rules.removeAt(i);
        return found;
    }
    return std::nullopt;
}
