#pragma once
// The pages of one fresh folder listing, joined into one: a folder bigger
// than a page is read page after page, at most kMaxPages of them, and the
// pages are one listing only when the folder was the same for all of them
// (each page names the folder's version).
//
// Plain values, no server: the caller asks for the pages.

#include "file/arrival-names.h"

#include <QString>
#include <vector>

class ListingPages
{
public:
    static constexpr int kMaxPages = 10;

    explicit ListingPages(int pageSize);

    // A page as the server answered it: its entries, the folder's total,
    // and the version of the folder (its id, or the library's commit where
    // the folder has none). False when no further page is to be asked for.
    bool add(std::vector<ListFilesInfo> entries, int total, const QString &version);
    // The page to ask for next.
    int nextPage() const { return m_pages; }
    // The listing so far; whole only when every entry came in pages of one version.
    const ArrivalNames::Listing &listing() const { return m_listing; }
    // The most entries a listing of whole pages can hold.
    static int mostEntries(int pageSize) { return pageSize * kMaxPages; }
    // Whether a page of sent entries (of pageSize asked for) leaves some of
    // the folder's out: the server says so (has_more, or a total above what
    // came), or, answering with a bare array that says nothing of paging
    // (has_more set, the total what came), it filled the page.
    static bool pageIsCut(int sent, int total, bool hasMore, int pageSize);

private:
    const int m_page_size;
    int m_pages = 0;
    QString m_version;
    ArrivalNames::Listing m_listing;
};
