#pragma once

// Turning a site stored in an 8-bit encoding into UTF-8, as one change of
// its document (one step of its history when a step is open).
//
// Every text and attribute value is converted from the old encoding, and the
// character references the old encoding needed become the characters, as
// far as that keeps what the site shows and names:
//   - in HTML values (page titles, texts, notes, custom field values, the
//     page template) every reference to a character that is no part of
//     HTML's markup and not invisible (KeepsReference) becomes the
//     character, except inside <script> and <style> elements, where
//     browsers read references as they are written;
//   - in every other value (ids, the home page, id lists, link targets,
//     config and form attributes) and in a Markdown page's text, only the
//     program's own references do, since those are the only ones the
//     program itself reads as characters there: file names and link
//     targets stay what they were, and a Markdown code span keeps showing
//     "&ndash;".
// The page template's <meta> charset becomes UTF-8 and the declaration
// names UTF-8.

#include <functional>
#include <string>
#include <string_view>

class TSiteDocument;

// Converts a value in the site's old encoding to UTF-8, references left as
// they are (the window's decoding, which knows encodings the core does not;
// whether it also resolves the program's own references does not matter).
using TDecodeToUtf8 = std::function<std::string(std::string_view)>;

// Whether the site's declaration names UTF-8.
bool IsUtf8Site(const TSiteDocument& site);

// Converts the open site to UTF-8 as described above; a site already in
// UTF-8 stays as it is. Without decode, values are read in the encoding as
// the core knows it (TSiteEncoding).
void ConvertToUtf8(TSiteDocument& site, const TDecodeToUtf8& decode = {});

// html with the charset of each <meta> element ("<meta charset=...>", and
// the charset in the content of "<meta http-equiv='Content-Type' ...>")
// made UTF-8.
std::string WithUtf8Charset(std::string_view html);
