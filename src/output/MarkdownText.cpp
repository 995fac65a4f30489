#include "MarkdownText.h"

#include <md4c-html.h>

#include <new>

namespace {

void Append(const MD_CHAR* text, MD_SIZE size, void* html) {
    static_cast<std::string*>(html)->append(text, size);
}

}  // namespace

std::string MarkdownToHtml(std::string_view text) {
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
