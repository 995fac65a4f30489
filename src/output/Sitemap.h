#pragma once

// For a site that gives its public address: sitemap.xml (every page's
// absolute address and the time its file last changed) and a robots.txt that
// names it, in the output folder's root.

#include <string>
#include <utility>
#include <vector>

#include "Folder.h"
#include "OutputManifest.h"

// Writes both files into output (whose name in messages is shown) unless
// they already hold what they would; both go into the manifest. url is the
// site's address, which stands for the output folder's root; pages are the
// generated pages' paths below that root with their stamps.
void WriteSitemap(const TFolder& output, const std::string& shown, std::string url,
                  const std::vector<std::pair<std::string, TFileStamp>>& pages,
                  TOutputManifest& manifest);

// The address of a path below the site's root: bytes other than letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded.
std::string PageAddress(const std::string& url, const std::string& path);
