#pragma once

// The head of a site file read alone: its config element and the start tag
// of its root folder, which come before the pages in every file the program
// writes. It tells where the site is published, where it is generated to and
// what its root folder is called, in a fraction of the time the whole file
// takes to load, so that a command can start on those (a connection to the
// server, a look at the output folder) while the rest loads, or do without
// the rest at all. What the head tells is always checked against the whole
// file before it is relied on for long (see SiteHeadOf).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PublishTargets.h"
#include "SiteDocument.h"

struct TSiteHead {
    std::vector<TPublishTarget> Targets;
    std::string OutputDir;    // as OutputFolder gives it
    std::string FilesFolder;  // as SiteFilesFolder gives it
    std::string RootName;     // the root folder's name, in UTF-8
    std::string SiteId;       // as the config element holds it (see SiteId.h)
    bool operator==(const TSiteHead&) const = default;
};

// The first start tag of an element at or after from in a site file's text,
// past the declaration, comments and processing instructions; npos when
// there is none.
std::size_t NextStartTag(std::string_view text, std::size_t from);

// The same facts, of a whole site document.
TSiteHead SiteHeadOf(const TSiteDocument& site, const std::string& defaultOutputDir);

// The head of the site file fileName; none when the file cannot be read or
// does not begin as the program writes it (the config element, then the
// site element and its root folder, within the first megabyte).
std::optional<TSiteHead> ReadSiteHead(const std::string& fileName,
                                      const std::string& defaultOutputDir);
// The same for the first bytes of the file fileName, read already.
std::optional<TSiteHead> SiteHeadOfText(const std::string& bytes, const std::string& fileName,
                                        const std::string& defaultOutputDir);
