/*
 * Binds a command's claims to the Grants' held index: taken on construction, given back by part
 * (letGo) or whole (letGoAll, which the destructor also runs).
 */
#include "file/grant.h"

#include "file/grants.h"

Grant::Grant(Grants *grants, const Claims &claims) : m_grants(grants), m_claims(claims)
{
    m_grants->take(claims);
}

Grant::~Grant()
{
    letGoAll();
}

void Grant::letGo(const Claims &part)
{
    const Claims taken = m_claims.take(part);
    if (!taken.isEmpty())
        m_grants->letGo(taken);
}

void Grant::letGoAll()
{
    m_transfer_holds.clear();
    if (m_claims.isEmpty())
        return;
    // Emptied before letting go, so a later call finds nothing and nothing is given back twice.
    const Claims all = std::move(m_claims);
    m_claims = Claims();
    m_grants->letGo(all);
}

void Grant::add(const Claims &more)
{
    m_claims.add(more);
    m_grants->take(more);
}

void Grant::holdTransfers(const QString &repoId, const QString &repoPath)
{
    m_transfer_holds.emplace_back(repoId, repoPath);
}
