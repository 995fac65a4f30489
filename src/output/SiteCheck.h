#pragma once

#include <string_view>

#include "SiteTree.h"
#include "mekStrings.h"

// Every problem that keeps a site from generating cleanly, one line each, in
// tree order: links, buttons, bullets and the home page naming no page (or
// no home page at all), page ids used more than once, and ids that cannot be
// file or folder names as generation would meet them (see OutputNames; the
// paths are measured without the output folder, and without the root
// folder when it is the web root). encoding is the one the site declares,
// with which ids become file names.
TStringList CheckSite(TSiteTree& tree, std::string_view encoding = {}, bool webRoot = false);
