#pragma once

// A folder's posts as an Atom 1.0 feed (feed.xml), and the absolute
// addresses a feed names its pages with.

#include <string>
#include <string_view>
#include <vector>

#include "PostDates.h"

struct TFeedEntry {
    std::string Id;           // a URI; empty: Link stands for it
    std::string Title;        // HTML, as a page's title is
    std::string Link;         // the post's page, absolute
    std::string Summary;      // HTML text (FirstParagraphSummary); empty: none
    std::string ContentHtml;  // the post's HTML; empty: none
    TPostDate Updated;
};

struct TFeed {
    std::string Id;        // a URI; empty: Link stands for it
    std::string Title;     // HTML, as a page's title is
    std::string Link;      // the folder's page, absolute
    std::string SelfLink;  // the feed's own address (feed.xml), absolute
    // Who writes the feed, as plain text; empty: the host of Link.
    std::string Author;
    std::vector<TFeedEntry> Entries;
};

// The date as an RFC 3339 time stamp: "2026-03-02T09:30:00Z", or with the
// offset the date was written with, "2026-03-02T09:30:00+02:00". A date that
// names no zone is taken as UTC, since the site has none to give; a date
// without a time of day is taken at 00:00:00 UTC.
std::string AtomDate(const TPostDate& date);

// The feed as UTF-8 XML text. The feed's updated time is its newest entry's
// (1970-01-01T00:00:00Z for a feed without any); its entries come newest
// first, those of the same time in the order given. Titles, summaries and
// content are HTML, so they go in as escaped text of type="html" elements.
// Characters XML may not hold (control characters other than tab, line feed
// and carriage return, U+FFFE, U+FFFF) are left out, and bytes that are not
// UTF-8 become U+FFFD.
std::string AtomFeedText(const TFeed& feed);

// The address of a path below the site's root (a generated file's path,
// "/"-separated, as it stands in the output folder), for the site's address
// siteUrl (config/@url, with or without a "/" at its end; one that
// IsFeedBaseUrl takes): blanks, bytes outside ASCII and every other byte an
// address may not hold as it is become %XX; "/" stays.
std::string AbsoluteLink(std::string_view siteUrl, std::string_view relativePath);

// Whether url can stand before the paths of a feed's links: an http:// or
// https:// address with a host, without blanks or control characters, and
// without a query or fragment that a path after it would land in.
bool IsFeedBaseUrl(std::string_view url);
