#pragma once

// The pieces a list of posts is made of: a page's tags and the file each
// tag's list goes to, and how a long list is cut into pages of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- Tags ----

// The tags of a page's tags attribute: cut at commas, blanks around each
// trimmed, empty ones left out, and of two that differ only in the case of
// ASCII letters the first, as it is spelled; in the order written.
std::vector<std::string> ParseTags(std::string_view text);

// The stem of the file a tag's list goes to (tags/STEM.html): ASCII letters
// in lower case and digits as they are, as are the bytes of characters past
// ASCII; each run of other bytes (blanks, punctuation, controls, "/", "\",
// ".") becomes one "-", and none stands at either end. Longer stems are cut
// to at most kTagStemBytes bytes, at the start of a character. "tag" for a
// tag with nothing else left.
inline constexpr std::size_t kTagStemBytes = 100;
std::string TagFileStem(std::string_view tag);

// The stems of tags, in their order, none twice: a tag whose stem another
// tag before it has already takes the first free of "-2", "-3", ... after
// it; a stem a tag has of its own is never given to another as a number
// ("C#", "C++", "c 2" give "c", "c-3", "c-2"). The same tags in the same
// order always give the same stems.
std::vector<std::string> TagFileStems(const std::vector<std::string>& tags);

// ---- Pages of a list ----

// How many items a page of a list shows: the config's pagesize attribute
// when it is a whole number from 1 on (more than kMaxPageSize shows
// kMaxPageSize), else kDefaultPageSize.
inline constexpr int kDefaultPageSize = 10;
inline constexpr int kMaxPageSize = 1000;
int PageSizeOf(std::string_view attr);

// How many pages a list of items takes, pageSize to a page: at least one,
// which an empty list shows empty. A pageSize below 1 counts as 1.
int ListPageCount(std::size_t items, int pageSize);

// The file of a list's page (counted from 1): "index.html" for stem "index"
// and page 1, "index-2.html" for page 2, and so on.
std::string ListPageFile(std::string_view stem, int page);

// Which items a list's page shows: the index of its first and how many.
// A page outside 1 .. ListPageCount shows none.
std::pair<std::size_t, std::size_t> ListPageItems(std::size_t items, int pageSize, int page);
