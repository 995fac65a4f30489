#pragma once

// The Atom feed of a folder with a feed (folder/@feed='yes'), feed.xml in
// its output folder: its kFeedEntries newest dated posts (undated ones are
// left out: an entry needs a time), each with its title, its summary (see
// PostSummary) and its text as HTML, every link absolute below the site's
// address (config/@url, which must be one IsFeedBaseUrl takes). [siteroot]
// in a post's text, which the page fills with its way up to the output
// folder's root, is that root's address here.

#include <cstddef>
#include <string>

#include "PostIndex.h"
#include "SiteDocument.h"
#include "SiteTree.h"

inline constexpr std::size_t kFeedEntries = 20;

// The feed's text, UTF-8.
std::string FolderFeedText(const TSiteDocument& site, const TSiteTree& tree, TPostIndex& index,
                           const TSiteTree::Node* folder);
