#pragma once

// The HTML of a page whose text is kept as Markdown (GitHub's dialect:
// tables, strikethrough, autolinks, task lists). Raw HTML in the text stays
// as written.
//
// The text is bytes in the site's encoding and so is the result: entities
// are kept as written rather than turned into UTF-8, so the browser decodes
// them in whatever encoding the page declares. Line ends may be CR LF or LF;
// the HTML's own are LF.

#include <string>
#include <string_view>

std::string MarkdownToHtml(std::string_view text);
