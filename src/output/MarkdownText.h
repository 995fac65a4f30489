#pragma once

// The HTML of a page whose text is kept as Markdown (GitHub's dialect:
// tables, strikethrough, autolinks, task lists). Raw HTML in the text stays
// as written.
//
// The text is bytes in the site's encoding and so is the result. Markdown is
// read as UTF-8: a site in another encoding has its text converted first,
// with the program's own references ("&#10003;" for a character the
// encoding lacks) turned into the characters they stand for, so that a code
// span or block shows the character and not its code. The HTML comes back
// in the site's encoding, each character it lacks written as a reference
// again. Entities the author typed are kept as written, for the browser to
// decode. Line ends may be CR LF or LF; the HTML's own are LF.
//
// [siteroot] at the start of or within a link's or an image's address is
// kept as the field, which the page's render fills afterwards as it does
// in HTML pages (Markdown would otherwise escape its brackets).

#include <string>
#include <string_view>

#include "Encoding.h"

std::string MarkdownToHtml(std::string_view text, const TSiteEncoding& encoding);
