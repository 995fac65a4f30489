#pragma once

// Encoding of the ids, field names and choices that the generator puts into
// attribute values, script strings and link paths, so that no byte of them
// ends its context early or changes what a link names. Only the bytes that
// would do so are encoded: an id of letters, digits, blanks, "-", "_" and "."
// comes out unchanged.
//
// The encoders return text itself when none of its bytes needs encoding, so
// such text costs one scan and no copy; otherwise they build the encoded text
// in scratch and return a view of it, valid until scratch changes. scratch
// must not be the storage that text views.

#include <string>
#include <string_view>

#include "Encoding.h"

// The value of an attribute quoted with quote (' or "): that quote becomes
// &#39; or &quot;, and "<", ">" and "&" become &lt;, &gt; and &amp;. The other
// quote character stays. With own, the program's own references of that
// encoding ("&#10003;" for a character it lacks) stay references, so the
// attribute holds the character they stand for: the id of a page named
// with one is text, but that character is what it names.
std::string_view AttributeEncoded(std::string_view text, char quote, std::string& scratch,
                                  const TSiteEncoding* own = nullptr);

// The value of an attribute quoted with quote, for a value that is HTML
// already (a page's title): only that quote becomes a reference, so the
// title's own references stay what they are.
std::string_view QuoteEncoded(std::string_view html, char quote, std::string& scratch);

// The inside of a script string in double quotes: '"' and "\" each get a
// backslash before them.
std::string_view ScriptEscaped(std::string_view text, std::string& scratch);

// A link's path: "%", "?", "#" and the control bytes (below 0x20, and 0x7F)
// become %XX with two upper-case hex digits ("%" is %25, "?" is %3F, "#" is
// %23). Every other byte stays, blanks and bytes above 0x7F too, so the
// path still names the file as written. With own, the "#" of the program's
// own references stays, for AttributeEncoded to keep them whole: the file
// is named with the character they stand for.
std::string_view UrlPathEncoded(std::string_view path, std::string& scratch,
                                const TSiteEncoding* own = nullptr);

// Undoes percent escapes in place: every "%" followed by two hex digits
// (either case) becomes the byte they give; any other "%" stays as it is.
void DecodeUrlPath(std::string& path);
