#pragma once
// What one command holds (Grants): everything it asked for, from the step
// that granted it until it lets go, at the latest when the last copy of
// its pointer goes. It may let go of a part sooner (its turns, once the
// names are read back) and add what lies under what it holds. GUI thread
// only.

#include "file/claims.h"
#include "file/file-mgr.h"

#include <list>
#include <memory>

class Grants;

class Grant
{
public:
    Grant(Grants *grants, const Claims &claims);
    ~Grant();
    Grant(const Grant &) = delete;
    Grant &operator=(const Grant &) = delete;

    // Lets go of what it holds of part (each claim once).
    void letGo(const Claims &part);
    void letGoAll();
    // Holds more, at once: the caller knows nothing else can hold it.
    void add(const Claims &more);
    // No transfer of the item or below it starts until the grant lets go
    // of all it holds: the server may still act on the item after the
    // command has answered, and the local side follows that.
    void holdTransfers(const QString &repoId, const QString &repoPath);
    const Claims &holds() const { return m_claims; }

private:
    Grants *m_grants;
    Claims m_claims;
    std::list<FileMgr::Hold> m_transfer_holds;
};

using GrantPtr = std::shared_ptr<Grant>;
