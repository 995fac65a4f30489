#include "AtomFeed.h"

#include <algorithm>
#include <cstdio>

#include "Encoding.h"
#include "HtmlEscape.h"
#include "SiteDocument.h"
#include "Sitemap.h"

namespace {

// What a feed shows as updated when it has no entries.
constexpr std::string_view kNoEntriesTime = "1970-01-01T00:00:00Z";

// text as XML 1.0 may hold it: what it may not (controls other than tab,
// line feed and carriage return; U+FFFE and U+FFFF) left out, each byte
// that is not part of a UTF-8 character as U+FFFD.
std::string XmlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        char32_t code = 0;
        if (!ReadUtf8(text, at, code)) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        const bool allowed = code >= 0x20 ? code != 0xFFFE && code != 0xFFFF
                                          : code == '\t' || code == '\n' || code == '\r';
        if (allowed) out.append(text.substr(from, at - from));
    }
    return out;
}

// text as the content of an XML element or a value in double quotes.
std::string XmlEscaped(std::string_view text) {
    const std::string characters = XmlCharacters(text);
    std::string scratch;
    return std::string(AttributeEncoded(characters, '"', scratch));
}

// <name attributes>text</name> on a line of its own.
void AppendElement(std::string& out, std::string_view indent, std::string_view name,
                   std::string_view text, std::string_view attributes = {}) {
    out.append(indent).append("<").append(name).append(attributes).append(">");
    out.append(XmlEscaped(text));
    out.append("</").append(name).append(">\n");
}

void AppendLink(std::string& out, std::string_view indent, std::string_view rel,
                std::string_view type, std::string_view href) {
    if (href.empty()) return;
    out.append(indent).append("<link rel=\"").append(rel).append("\" type=\"").append(type);
    out.append("\" href=\"").append(XmlEscaped(href)).append("\"/>\n");
}

// The host an http:// or https:// address names (without a user before it
// or a port after it); empty when it names none, or a port of other than
// digits.
std::string_view HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t user = authority.rfind('@'); user != std::string_view::npos) {
        authority.remove_prefix(user + 1);
    }
    std::size_t portAt = authority.rfind(':');
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 address: its own colons are in the brackets.
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        portAt = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
        if (portAt != std::string_view::npos && authority[portAt] != ':') return {};
    }
    if (portAt != std::string_view::npos) {
        const std::string_view port = authority.substr(portAt + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return {};
        }
        authority = authority.substr(0, portAt);
    }
    return authority;
}

}  // namespace

std::string AtomDate(const TPostDate& date) {
    const bool time = date.HasTime;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.Year, date.Month,
                  date.Day, time ? date.Hour : 0, time ? date.Minute : 0, time ? date.Second : 0);
    const std::string zone = time ? ZoneText(date) : std::string();
    return text + (zone.empty() ? std::string("Z") : zone);
}

std::string AtomFeedText(const TFeed& feed) {
    std::vector<const TFeedEntry*> entries;
    for (const TFeedEntry& entry : feed.Entries) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(), [](const TFeedEntry* a, const TFeedEntry* b) {
        return a->Updated > b->Updated;
    });

    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    AppendElement(out, "  ", "id", feed.Id.empty() ? feed.Link : feed.Id);
    AppendElement(out, "  ", "title", feed.Title, " type=\"html\"");
    AppendElement(out, "  ", "updated",
                  entries.empty() ? std::string(kNoEntriesTime) : AtomDate(entries[0]->Updated));
    AppendLink(out, "  ", "alternate", "text/html", feed.Link);
    AppendLink(out, "  ", "self", "application/atom+xml", feed.SelfLink);
    const std::string_view author = feed.Author.empty() ? HostOf(feed.Link) : feed.Author;
    if (!author.empty()) {
        out += "  <author>\n";
        AppendElement(out, "    ", "name", author);
        out += "  </author>\n";
    }
    AppendElement(out, "  ", "generator", "Quillmark");
    for (const TFeedEntry* entry : entries) {
        out += "  <entry>\n";
        AppendElement(out, "    ", "id", entry->Id.empty() ? entry->Link : entry->Id);
        AppendElement(out, "    ", "title", entry->Title, " type=\"html\"");
        AppendLink(out, "    ", "alternate", "text/html", entry->Link);
        AppendElement(out, "    ", "updated", AtomDate(entry->Updated));
        if (!entry->Summary.empty()) {
            AppendElement(out, "    ", "summary", entry->Summary, " type=\"html\"");
        }
        if (!entry->ContentHtml.empty()) {
            AppendElement(out, "    ", "content", entry->ContentHtml, " type=\"html\"");
        }
        out += "  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

std::string AbsoluteLink(std::string_view siteUrl, std::string_view relativePath) {
    while (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
    return PageAddress(std::string(siteUrl), std::string(relativePath));
}

bool IsFeedBaseUrl(std::string_view url) {
    return !url.empty() && SiteAddressProblem(url).empty() && !HostOf(url).empty() &&
           url.find_first_of("?#") == std::string_view::npos;
}
