#pragma once

#include "SiteTree.h"
#include "mekStrings.h"

// Every problem that keeps a site from generating cleanly, one line each:
// links, buttons, bullets and the home page naming no page (or no home page
// at all), page ids used more than once, and ids that cannot be file or
// folder names.
TStringList CheckSite(const TSiteTree& tree);
