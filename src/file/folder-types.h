#pragma once
// What the folder manager's parts (the listings, the items' status and the
// changes) hand each other and their callers: a folder's listing and the
// continuations that take listings, statuses, entries and change results.
// Each part includes this rather than the FolderMgr face in front of it.

#include "api/server-repo.h"
#include "file/listing-error-cache.h"
#include "mgr/pathinfo.h"

#include <functional>
#include <vector>

namespace foldertypes {

// A folder's server entries as a listing gave them. answered tells
// whether they came (from the cache or the server), or the server said
// that it does not have the folder; not after a failure, no access or
// no answer.
struct Listing
{
    std::vector<ListFilesInfo> entries;
    qint32 code = LISTING_OK;
    bool answered = false;
    // The server holds more entries than it sent: an item missing from
    // entries may be among those.
    bool cut = false;
};
using ListingDone = std::function<void(const Listing &listing)>;
// known: the server's entries of the folder are known (it was listed, or
// the server does not have it).
using MergedDone = std::function<void(const Listing &listing, bool known)>;
// A path's status; result -1 when whether the server has the item is
// unknown, 1 when its folder's listing was cut short without it (the server
// may hold it past the entries it sent; info reads as if it did not).
using StatusDone = std::function<void(int result, const PathInfo &info)>;
// 0 and the entry when the server has the item; -1 when it does not; -2
// when that is unknown; -3 when its folder's listing was cut short without it.
using EntryDone = std::function<void(int found, const ListFilesInfo &entry)>;
// A change's result: 0, or -1 on failure.
using ChangeDone = std::function<void(int result)>;

} // namespace foldertypes
