#pragma once

#include <string_view>

#include "SiteTree.h"
#include "mekStrings.h"

// Every problem that keeps a site from generating cleanly, one line each, in
// tree order: links, buttons, bullets and the home page naming no page (or
// no home page at all), page ids used more than once, ids that cannot be
// file or folder names as generation would meet them (see OutputNames; the
// paths are measured without the output folder, and without the root
// folder when it is the web root), and dates that cannot be read
// (PostDateLine). encoding is the one the site declares, with which ids
// become file names.
TStringList CheckSite(TSiteTree& tree, std::string_view encoding = {}, bool webRoot = false);

// What a page whose date cannot be read (ParsePostDate) loses: it shows no
// date, its lists put it last and its feed leaves it out. This line says so
// before that goes unnoticed: 'The page "p" has the date "2026-02-30", which
// cannot be read: February 2026 has 28 days.' The date is shown as written,
// without the blanks around it, control characters as \xNN, cut after 60
// bytes. Empty for a page whose date reads or that has none.
std::string PostDateLine(const TSiteTree::Node* page);

// Every page's PostDateLine that is not empty, in tree order.
TStringList UnreadablePostDates(const TSiteTree& tree);
