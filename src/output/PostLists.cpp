/*
 * Cuts tags attributes into names, names into file stems, and long lists into pages. The functions
 * keep no state between calls; TagFileStems builds on TagFileStem, and ListPageItems on
 * ListPageCount, so the number of pages and the items on them agree.
 */
#include "PostLists.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "mekStrings.h"

std::vector<std::string> ParseTags(std::string_view text) {
    std::vector<std::string_view> pieces;
    SplitViews(text, ",", pieces);
    std::vector<std::string> tags;
    std::unordered_set<std::string> seen;  // in ASCII lower case
    for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        if (seen.insert(AsciiLowered(piece)).second) tags.emplace_back(piece);
    }
    return tags;
}

std::string TagFileStem(std::string_view tag) {
    std::string stem;
    bool dash = false;
    for (const char c : tag) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
        if (!kept) {
            dash = true;
            continue;
        }
        // A run of dropped bytes is only remembered, and written when a kept one follows, so no
        // dash lands at either end: "C++ Tips!" gives "c-tips".
        if (dash && !stem.empty()) stem += '-';
        dash = false;
        stem += AsciiLower(c);
    }
    if (stem.size() > kTagStemBytes) {
        // Cut before the character the limit falls in, not inside it.
        std::size_t cut = kTagStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        // A three-byte character at bytes 99 to 101 makes the cut fall at 99. The cut may also
        // leave a "-" at the end, which the loop takes off.
        stem.resize(cut);
        while (!stem.empty() && stem.back() == '-') stem.pop_back();
    }
    return stem.empty() ? "tag" : stem;
}

std::vector<std::string> TagFileStems(const std::vector<std::string>& tags) {
    std::vector<std::string> stems;
    std::unordered_set<std::string> own;
    // The plain stems are all known before the first is given out, so a numbered one never lands
    // on them. For "C#", "C++", "c 2" the second tag finds c-2 reserved and takes c-3, and the
    // third gets its own c-2.
    for (const std::string& tag : tags) own.insert(TagFileStem(tag));
    std::unordered_set<std::string> given;
    // For each stem given already, the number its next namesake tries
    // first: the ones below it are taken, so many tags of one stem cost no
    // more than as many tries.
    std::unordered_map<std::string, int> next;
    for (const std::string& tag : tags) {
        std::string stem = TagFileStem(tag);
        if (given.count(stem)) {
            int& number = next.try_emplace(stem, 2).first->second;
            std::string numbered;
            do {
                numbered = stem + "-" + std::to_string(number++);
            } while (given.count(numbered) || own.count(numbered));
            stem = std::move(numbered);
        }
        given.insert(stem);
        stems.push_back(stem);
    }
    return stems;
}

int PageSizeOf(std::string_view attr) {
    attr = Trim(attr);
    if (attr.empty()) return kDefaultPageSize;
    long size = 0;
    for (const char c : attr) {
        if (c < '0' || c > '9') return kDefaultPageSize;
        // Past the limit digits are still checked but no longer added, so a long number cannot
        // overflow: 99999999 stops at 9999 and gives 1000, while 99999999x gives the default.
        if (size <= kMaxPageSize) size = size * 10 + (c - '0');
    }
    if (size < 1) return kDefaultPageSize;
    return size > kMaxPageSize ? kMaxPageSize : static_cast<int>(size);
}

int ListPageCount(std::size_t items, int pageSize) {
    const std::size_t size = pageSize < 1 ? 1 : static_cast<std::size_t>(pageSize);
    const std::size_t pages = items / size + (items % size != 0);
    if (pages < 1) return 1;
    return pages > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(pages);
}

std::string ListPageFile(std::string_view stem, int page) {
    std::string file(stem);
    if (page > 1) file.append("-").append(std::to_string(page));
    return file + ".html";
}

std::pair<std::size_t, std::size_t> ListPageItems(std::size_t items, int pageSize, int page) {
    const std::size_t size = pageSize < 1 ? 1 : static_cast<std::size_t>(pageSize);
    // This also keeps the subtraction below from wrapping: first stays below items, or both are 0.
    // Of 25 items at 10 a page, page 3 is {20, 5}.
    if (page < 1 || page > ListPageCount(items, pageSize)) return {items, 0};
    const std::size_t first = (static_cast<std::size_t>(page) - 1) * size;
    return {first, std::min(size, items - first)};
}
