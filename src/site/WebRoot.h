#pragma once

// Whether the output folder is the site's web root (config/@webroot): then
// the root folder's pages and folders are written straight into it, beside
// the copy of the site's files, robots.txt and sitemap.xml, and the home
// page can be the address of the site itself. Without it they go below a
// folder named after the root folder, as sites made before the option have
// them.

#include "SiteDocument.h"

// True when config/@webroot is "yes".
bool IsWebRoot(const TSiteDocument& site);

// Sets the option ("yes"), or removes the attribute, which gives the layout
// of sites made before it. One change of the document, which the journal
// records.
void SetWebRoot(TSiteDocument& site, bool on);
