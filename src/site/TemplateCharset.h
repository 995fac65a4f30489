#pragma once

// The character encoding a page template declares for the pages made from
// it: <meta charset="..."> and <meta http-equiv="Content-Type"
// content="text/html; charset=...">. Generated pages are written in the
// site's encoding, so the declaration has to name it.

#include <string>
#include <string_view>

// html with the value of every charset declaration of its meta elements
// replaced by charset; html itself where it declares none.
std::string WithCharset(std::string_view html, std::string_view charset);
