/*
 * Collects readable messages about what is wrong in a site: output names, links, dates, repeated
 * page ids and the homepage. CheckSite goes once through the output names, gathering the problems
 * of each node and counting page ids, and reports what concerns the whole site afterwards.
 * PostDateLine words a date problem for both CheckSite and UnreadablePostDates, so the two give
 * the same message.
 */
#include "SiteCheck.h"

#include <map>

#include "OutputNames.h"
#include "PostDates.h"
#include "SiteFormat.h"
#include "SiteLinks.h"

namespace {

std::string_view Describe(TLinkKind kind) {
    switch (kind) {
        case TLinkKind::Link:
            return "a link";
        case TLinkKind::Button:
            return "a button";
        case TLinkKind::Bullet:
            break;
    }
    return "a bullet";
}

// A page's date as a message shows it: on one line, and not so long that
// a stray text buries the message.
std::string ShownDate(std::string_view text) {
    constexpr std::size_t kShown = 60;
    text = Trim(text);
    std::size_t end = text.size();
    if (end > kShown) {
        end = kShown;
        // Not inside a UTF-8 character.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    std::string shown;
    for (const char c : text.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters are written out as escapes, so a line break shows as \x0A and the
        // message stays on one line. The limit of 60 counts bytes before this, so the result can
        // be longer.
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
        } else {
            shown += c;
        }
    }
    if (end < text.size()) shown += "...";
    return shown;
}

}  // namespace

// An empty result means that the date has no problem; both callers rely on this to skip the page.
std::string PostDateLine(const TSiteTree::Node* page) {
    const std::string_view date = page->GetAttribute(site::kDateAttr);
    const std::string problem = PostDateProblem(date);
    if (problem.empty()) return {};
    return "The page " + QuotedId(page->GetId()) + " has the date \"" + ShownDate(date) +
           "\", which cannot be read: " + problem + ".";
}

TStringList UnreadablePostDates(const TSiteTree& tree) {
    TStringList lines;
    tree.ForEach([&](const TSiteTree::Node* node) {
        if (!TSiteTree::IsPage(node)) return;
        if (std::string line = PostDateLine(node); !line.empty()) lines.push_back(std::move(line));
    });
    return lines;
}

TStringList CheckSite(TSiteTree& tree, std::string_view encoding, bool webRoot) {
    TStringList problems;
    std::map<std::string, int> pageIds;
    const TSiteTree::FrozenIndex index(tree);  // every reference is looked up in it
    for (const TOutputName& name : OutputNames(tree, encoding, 0, webRoot)) {
        const TSiteTree::Node* node = name.Node;
        // Name problems are taken for folders too, so this stands before the test that lets only
        // pages through.
        if (!name.Problem.empty()) problems.push_back(name.Problem);
        if (!TSiteTree::IsPage(node)) continue;
        // Only counted here, so that an id shared by three pages gives one message with the number
        // 3 after the walk, not one for each page.
        ++pageIds[node->GetId()];
        for (TLinkKind kind : kLinkKinds) {
            const TmekXMLNode2* collection = FindLinkCollection(node, kind);
            if (!collection) continue;
            for (const TmekXMLNode2* item : collection->Children()) {
                const TmekXMLString& href = item->GetAttribute(site::kHrefAttr);
                if (!tree.FindPageNode(href)) {
                    problems.push_back("The page \"" + node->GetId() + "\" has " +
                                       std::string(Describe(kind)) + " to \"" + href +
                                       "\", which names no page.");
                }
            }
        }
        if (std::string line = PostDateLine(node); !line.empty()) {
            problems.push_back(std::move(line));
        }
    }
    for (const auto& [id, count] : pageIds) {
        if (count > 1) {
            problems.push_back("The page id \"" + id + "\" is used by " + std::to_string(count) +
                               " pages.");
        }
    }
    // A tree without a root has no homepage to check. An unset homepage and one that names no page
    // get different messages.
    if (tree.Root()) {
        const TmekXMLString& home = tree.Root()->GetAttribute(site::kHomePageAttr);
        if (home.empty()) {
            problems.push_back("No homepage is set.");
        } else if (!tree.FindPageNode(home)) {
            problems.push_back("The homepage \"" + home + "\" names no page.");
        }
    }
    return problems;
}
