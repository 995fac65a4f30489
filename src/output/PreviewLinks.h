#pragma once

// How the preview turns what the user clicked into a page id: the page is
// found by the last step of the link, so every link of a generated page, and
// one written by hand, leads to the page of that id whatever folders it names.
// Both take the attribute's value with its character references decoded, as
// the browser gives it, and undo the percent escapes the generator puts into
// links (HtmlEscape.h).

#include <string>
#include <string_view>

// A link's address: the text after its last "/" that is not its last
// character, with every ".html" removed, letter case ignored, and then every
// valid %XX escape decoded ("FAQ%3F.html" gives "FAQ?"; a "%" without two hex
// digits after it stays).
std::string LinkTargetId(std::string_view href);

// A navigation button's onclick text (nav("../about/team.html")): the script
// string from its first double quote to the next double quote that has no
// backslash before it, each backslash escape (\" or \\) giving the character
// after the backslash; in that string every ".html" removed, letter case
// ignored, then the text after its last "/" that is not its last character,
// with its %XX escapes decoded as for a link. Empty when the string is not
// closed.
std::string ButtonTargetId(std::string_view onclick);
