#include "MarkdownText.h"

#include <md4c-html.h>

#include <new>

#include "CharacterReferences.h"

namespace {

void Append(const MD_CHAR* text, MD_SIZE size, void* html) {
    static_cast<std::string*>(html)->append(text, size);
}

std::string Render(std::string_view text) {
    std::string html;
    // Markup adds to the text: with room for half as much again, a page of
    // prose, lists and links is written without the string growing on the
    // way.
    html.reserve(text.size() + text.size() / 2);
    // md4c fails only when it cannot get memory.
    if (md_html(text.data(), static_cast<MD_SIZE>(text.size()), Append, &html, MD_DIALECT_GITHUB,
                MD_HTML_FLAG_VERBATIM_ENTITIES) != 0) {
        throw std::bad_alloc();
    }
    return html;
}

// Puts back "[siteroot]" where md4c escaped it as "%5Bsiteroot%5D" in the
// href and src attributes it writes (always in double quotes).
void KeepSiteRootField(std::string& html) {
    constexpr std::string_view kEscaped = "%5Bsiteroot%5D", kField = "[siteroot]";
    if (html.find(kEscaped) == std::string::npos) return;
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find("=\""); at != std::string::npos; at = html.find("=\"", at)) {
        const bool address = (at >= 4 && html.compare(at - 4, 4, "href") == 0) ||
                             (at >= 3 && html.compare(at - 3, 3, "src") == 0);
        const std::size_t from = at + 2;
        const std::size_t end = html.find('"', from);
        if (end == std::string::npos) break;
        at = end + 1;
        if (!address) continue;
        for (std::size_t hit = html.find(kEscaped, from); hit != std::string::npos && hit < end;
             hit = html.find(kEscaped, hit + kEscaped.size())) {
            out.append(html, copied, hit - copied);
            out += kField;
            copied = hit + kEscaped.size();
        }
    }
    if (copied == 0) return;
    out.append(html, copied);
    html = std::move(out);
}

}  // namespace

std::string MarkdownToHtml(std::string_view text, const TSiteEncoding& encoding) {
    // ASCII without a reference of the program's own reads the same in
    // every encoding, and md4c makes ASCII of it.
    if (encoding.Utf8() ||
        (AsciiRun(text) == text.size() && !HoldsOwnReference(text, encoding))) {
        std::string html = Render(text);
        KeepSiteRootField(html);
        return html;
    }
    std::string html = Render(SiteTextToUtf8(text, encoding));
    KeepSiteRootField(html);
    return encoding.FromUtf8(html);
}
