#pragma once

// The list on the server of what publishes put into a folder, taken apart by
// whose each entry is, and what this machine can prove of this site's (see
// Publisher.h): the reading and writing of the list, of this machine's
// record of what it put there for the site, and of a copy of a list of the
// form before.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OutputManifest.h"

struct TPublishedSite;

using TEntries = std::unordered_map<std::string, TManifestEntry>;  // path: entry

struct TPublishedList {
    TEntries Ours;                           // this site's, files and folders
    std::unordered_set<std::string> Proven;  // of Ours: this machine put them there
    TEntries Unclaimed;                      // of a list of the form before, of no site known here
    TEntries Others;                         // other sites', as read
    bool Known = true;                       // a list this program writes (or none at all)
    bool Whole = true;  // every entry well formed, of a site named as the program names them
};

// The first entry of the list, of the list of the form before, and the
// owner that list gave every entry.
inline constexpr std::string_view kPublishedListHeader = "quillmark published files 2";
inline constexpr std::string_view kEarlierListHeader = "quillmark published files 1";
inline constexpr std::string_view kEarlierOwner = "published";

// The list's text (none: empty) taken apart for site.
TPublishedList ReadPublishedList(std::string_view text, const TPublishedSite& site);
// Marks as Proven the entries of Ours that record (this machine's record
// for the site, see OwnRecordText) holds alike: the same kind, and for a
// file the same size and hash.
void ProveByRecord(TPublishedList& list, std::string_view record, const TPublishedSite& site);
// Takes as the site's, and Proven, the entries of Unclaimed that a list of
// the form before (this machine's copy of it) holds alike.
void ClaimByEarlierList(TPublishedList& list, std::string_view earlier);

// The list's text: folders (made: this site's, as folder entries of Ours
// are not written by themselves), then files, each in path order, with its
// owner: this site's name, the form before's, or the other site's as read.
// Times are left out (the server's differ from this machine's).
std::string PublishedListText(const TPublishedList& list, const std::vector<std::string>& made,
                              const TPublishedSite& site);
// This machine's record for the site: the entries of Ours that are Proven,
// with the folders of made that are.
std::string OwnRecordText(const TPublishedList& list, const std::vector<std::string>& made,
                          const TPublishedSite& site);
