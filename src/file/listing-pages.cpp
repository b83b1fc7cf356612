#include "file/listing-pages.h"

#include "file/path-guard.h"

ListingPages::ListingPages(int pageSize) : m_page_size(pageSize)
{
    m_listing.listed = true;
}

bool ListingPages::pageIsCut(int sent, int total, bool hasMore, int pageSize)
{
    if (total > sent)
        return true;
    const bool saysNothing = hasMore && total == sent;
    return saysNothing ? sent >= pageSize : hasMore;
}

bool ListingPages::add(std::vector<ListFilesInfo> entries, int total, const QString &version)
{
    const int sent = int(entries.size());
    // A folder that changed between pages may have moved entries across them.
    const bool sameFolder = m_pages == 0 || (!version.isEmpty() && version == m_version);
    ++m_pages;
    m_version = version;
    if (!sameFolder) {
        m_listing.whole = false;
        return false;
    }
    m_listing.sent += sent;
    for (ListFilesInfo &entry : entries) {
        if (PathGuard::isSafeName(entry.name))
            m_listing.entries.push_back(std::move(entry));
    }
    if (sent < m_page_size) {
        m_listing.whole = total <= m_listing.sent;
        return false;
    }
    // A full page: more may follow, under the same version only.
    m_listing.whole = false;
    return m_pages < kMaxPages && !version.isEmpty();
}
