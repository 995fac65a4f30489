#pragma once

// A page template filled with sample content: the home page of a small
// made-up site (a title, paragraphs, a menu, a list of links, notes), so
// that a template can be judged by how a real page looks in it before a
// site is made with it.

#include <string>
#include <string_view>

// The sample site's home page rendered with pageTemplate, in UTF-8 (the
// template's charset is made UTF-8, as for a new site). Throws EmekError
// when the template cannot be filled.
std::string SamplePage(std::string_view pageTemplate);
