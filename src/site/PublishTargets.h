#pragma once

// The places a site is published to, kept in the site file as elements of
// its config element, in the order the user made them:
//   <publish id='web' to='sftp://me@example.org:2222/srv/www'/>
//   <publish id='pages' to='git+ssh://git@example.org/me/site.git' branch='gh-pages'/>
// No secret is ever kept there (a password is asked for when it is needed).

#include <string>
#include <vector>

#include "SiteDocument.h"

struct TPublishTarget {
    std::string Id;
    std::string To;
    std::string Branch;  // git targets only
    bool operator==(const TPublishTarget&) const = default;
};

// The site's targets, in order (values in UTF-8).
std::vector<TPublishTarget> PublishTargets(const TSiteDocument& site);
// The target of that id; nullptr-like empty Id when there is none.
TPublishTarget FindPublishTarget(const TSiteDocument& site, const std::string& id);
// Makes the site's targets these: elements that stay as they are are not
// touched, so that the change the journal records is only what differs.
// Characters outside ASCII in an address are kept as %-escapes, which read
// the same whatever the site file's encoding.
void SetPublishTargets(TSiteDocument& site, const std::vector<TPublishTarget>& targets);
