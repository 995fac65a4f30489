#pragma once

// For a site that gives its public address: sitemap.xml (every page's
// absolute address and the time its file last changed) and a robots.txt that
// names it, in the output folder's root.

#include <string>
#include <utility>
#include <vector>

#include "Folder.h"
#include "OutputManifest.h"

// The names of the two files in the output folder's root.
inline constexpr std::string_view kSitemapName = "sitemap.xml";
inline constexpr std::string_view kRobotsName = "robots.txt";

// Writes both files into output (whose name in messages is shown) unless
// they already hold what they would; both go into the manifest. A file the
// site's files folder has of either name is the site's own, copied in its
// place: that one is not written (sitemap, robots say which are). url is
// the site's address, checked (SiteAddressProblem), which stands for the
// output folder's root; pages are the generated pages' paths below that
// root with their stamps. The page at home (one of those paths; empty:
// none) is listed as the site's address itself, which a web server answers
// with it.
void WriteSitemap(const TFolder& output, const std::string& shown, const std::string& url,
                  const std::vector<std::pair<std::string, TFileStamp>>& pages,
                  TOutputManifest& manifest, bool sitemap = true, bool robots = true,
                  const std::string& home = {});

// The text of robots.txt for the site's address.
std::string RobotsText(const std::string& url);

// The address of a path below the site's root: the address with every byte
// that may not stand in one as it is (blanks, quotes, "<", ">", "?", "#",
// bytes outside ASCII) percent-encoded and a "/" at its end, then the path
// with bytes other than letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded.
std::string PageAddress(const std::string& url, const std::string& path);
