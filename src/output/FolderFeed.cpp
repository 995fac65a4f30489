/*
 * Fills a TFeed in two steps, first the folder's own title and links, then an entry for each dated
 * post from newest to oldest, and lets AtomFeedText turn it into XML. Titles, summaries and post
 * texts pass through utf8 because the site may be kept in another encoding.
 */
#include "FolderFeed.h"

#include "AtomFeed.h"
#include "CharacterReferences.h"
#include "OutputNames.h"
#include "PostFields.h"
#include "SiteFormat.h"
#include "WebRoot.h"
#include "mekStrings.h"

std::string FolderFeedText(const TSiteDocument& site, const TSiteTree& tree, TPostIndex& index,
                           const TSiteTree::Node* folder) {
    const std::string_view encodingName = site.Doc().Declaration().GetAttribute("encoding");
    const TSiteEncoding encoding(encodingName);
    const bool webRoot = IsWebRoot(site);
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    const std::string url =
        config ? std::string(Trim(config->GetAttribute(site::kUrlAttr).View())) : std::string();
    auto utf8 = [&](std::string_view text) { return SiteTextToUtf8(text, encoding); };

    std::string folderPath = NodeOutputPath(tree, folder, encodingName, webRoot);
    // The output folder itself has an empty path and gets no slash: "blog" gives "blog/feed.xml",
    // the empty path plain "feed.xml".
    if (!folderPath.empty()) folderPath += '/';
    TFeed feed;
    feed.Link = AbsoluteLink(url, folderPath);
    feed.SelfLink = AbsoluteLink(url, folderPath + "feed.xml");
    const TSiteTree::Node* indexPage = index.IndexPageOf(folder);
    feed.Title = utf8(indexPage ? PostTitle(indexPage) : TSiteTree::Text(folder).View());

    const std::string root = AbsoluteLink(url, "");
    std::vector<const TSiteTree::Node*> posts = index.ListOf(folder);
    // The sort works on this function's own vector, so the index's list keeps its order. The
    // loop's early stop at the first undated post depends on it.
    SortNewestFirst(posts);  // a folder listed in tree order may have a feed too
    for (const TSiteTree::Node* post : posts) {
        if (feed.Entries.size() == kFeedEntries) break;
        const std::optional<TPostDate> date = DateOf(post);
        if (!date) break;  // the undated ones come last
        TFeedEntry entry;
        entry.Title = utf8(PostTitle(post));
        entry.Link = AbsoluteLink(url, NodeOutputPath(tree, post, encodingName, webRoot) + ".html");
        entry.Summary = utf8(PostSummary(post, encoding));
        entry.ContentHtml = utf8(ReplaceAll(PageTextHtml(post, encoding), "[siteroot]", root));
        entry.Updated = *date;
        feed.Entries.push_back(std::move(entry));
    }
    return AtomFeedText(feed);
}
