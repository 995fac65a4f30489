#pragma once

// How the preview turns what the user clicked into a page id: the page is
// found by the last step of the link, so every link of a generated page, and
// one written by hand, leads to the page of that id whatever folders it names.

#include <string>
#include <string_view>

// A link's address: the text after its last "/" that is not its last
// character, with every ".html" removed, letter case ignored.
std::string LinkTargetId(std::string_view href);

// A navigation button's onclick text (nav("../about/team.html")): the text
// between its first two double quotes, with every ".html" removed, letter
// case ignored, then the text after its last "/" that is not its last
// character. Empty when there are no two double quotes.
std::string ButtonTargetId(std::string_view onclick);
