#pragma once

// The files the lists of a site's posts add to its output, beside the pages
// and folders of the tree:
//   - the further pages of a folder's list, index-2.html, index-3.html, ...
//     in its folder, when its index page (or its own rendering) shows the
//     list ([pagelist] in the template or in the page's own values) and the
//     list is longer than a page;
//   - a folder's own index.html (and its further pages) when it has no
//     index page and is listed by date or has a feed (see
//     TPostIndex::WritesOwnIndex);
//   - every tag's list, tags/STEM.html, tags/STEM.2.html, ... at the output
//     folder's root;
//   - feed.xml in the folder of each folder with a feed.
// Only a site that uses the vocabulary of dated posts has any.

#include <string>
#include <vector>

#include "OutputNames.h"
#include "PostIndex.h"
#include "SiteDocument.h"
#include "SiteFiles.h"
#include "SiteTree.h"

struct TPostOutput {
    enum class TKind { ListPage, TagPage, Feed };
    TKind Kind = TKind::ListPage;
    const TSiteTree::Node* Folder = nullptr;  // a list page's and a feed's
    const TPostIndex::TTag* Tag = nullptr;    // a tag page's
    int Page = 1;                             // of the list, from 1
    // Below the output folder, in UTF-8: the folders ("site/news/", or ""
    // for the output folder itself) and the file's name.
    std::string FolderPath;
    std::string Name;
    std::string Path() const { return FolderPath + Name; }
};

// The files, folder by folder in tree order (each folder's list pages, then
// its feed), then the tags' pages.
std::vector<TPostOutput> PostOutputs(const TSiteDocument& site, const TSiteTree& tree,
                                     TPostIndex& index);

// Why the files cannot be written, checked before anything is: one that
// would have the name of a page or folder beside it, a folder of tag pages
// where a folder of the site goes, a feed without the site's address (its
// links must be absolute). nodes: OutputNames of the tree. Empty when all is
// well.
std::string PostOutputProblem(const TSiteDocument& site, const TSiteTree& tree,
                              const std::vector<TPostOutput>& outputs,
                              const std::vector<TOutputName>& nodes);

// The names the files take at the top of the output folder (the folder of
// tag pages; at the web root the root folder's list pages and feed), which
// the site's files folder must leave free.
std::vector<TTakenName> PostTopNames(const std::vector<TPostOutput>& outputs);

class TPageRenderer;

// The text of the file, rendered with renderer (a feed is built apart).
std::string RenderPostOutput(TPageRenderer& renderer, const TSiteDocument& site,
                             const TSiteTree& tree, const TPostOutput& output);
