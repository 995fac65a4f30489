/*
 * Searches, replaces, splits and joins 8-bit strings, and reads and writes whole files through
 * Folder.h. The replace routines share one template that takes the search function as a parameter:
 * PosFrom compares exact bytes, PosFromNoCase goes through a case table. Both byte tables are
 * constants built at compile time, so the routines share no changing state. Search positions count
 * from 1, with 0 for no match, and are shifted by one wherever they meet an index or pointer.
 */
#include "mekStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Folder.h"
#include "HugePages.h"

namespace {

// Bytes without a capital map to themselves, so any byte can be looked up. The letters 0xE0 to
// 0xFF sit 0x20 above their capitals (0xE0 gives 0xC0); the pairs hold those without that fixed
// distance.
constexpr std::array<unsigned char, 256> MakeUpCaseTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    for (int c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<unsigned char>(c - 0x20);
    const unsigned char pairs[][2] = {{0x83, 0x81}, {0x90, 0x80}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                      {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1},
                                      {0xB3, 0xB2}, {0xB4, 0xA5}, {0xB8, 0xA8}, {0xBA, 0xAA},
                                      {0xBC, 0xA3}, {0xBE, 0xBD}, {0xBF, 0xAF}};
    for (const auto& p : pairs) t[p[0]] = p[1];
    return t;
}

constexpr std::array<unsigned char, 256> kUpCase = MakeUpCaseTable();

// How often a byte turns up in HTML and text, roughly: higher is more often.
constexpr std::array<unsigned char, 256> MakeHtmlByteRank() {
    std::array<unsigned char, 256> rank{};
    for (int c = 'a'; c <= 'z'; ++c) rank[c] = 130;
    for (int c = 'A'; c <= 'Z'; ++c) rank[c] = 120;
    for (int c = '0'; c <= '9'; ++c) rank[c] = 120;
    // Ranks fall by 3 from 252 for the space to 153 for "k", overwriting the 130 set above. Bytes
    // that no line here sets stay at 0 and count as rarest.
    const char* common = " e<>tao/insrhldcpum=\"'fgwyb.,\n\r\tvk";
    unsigned char value = 255;
    for (const char* c = common; *c; ++c) rank[static_cast<unsigned char>(*c)] = value -= 3;
    for (char c : {'-', ';', '&', '(', ')'}) rank[static_cast<unsigned char>(c)] = 100;
    for (char c : {':', '#', '_'}) rank[static_cast<unsigned char>(c)] = 80;
    return rank;
}

constexpr std::array<unsigned char, 256> kHtmlByteRank = MakeHtmlByteRank();

// Template of the replace routines: find every occurrence first, then build
// the result once at its final size. False, with result untouched, when that
// size would pass maxLength.
template <class Finder>
bool ReplaceAllWith(std::string_view text, std::string_view find, std::string_view replacement,
                    Finder finder, std::size_t maxLength, std::string& result) {
    // Each search resumes past the whole match, so "aa" is found once in "aaa". An empty find
    // gives no hits, since both finders return 0 for it, and text is copied unchanged.
    std::vector<StrPos> hits;
    for (StrPos p = finder(find, text, 1); p > 0;
         p = finder(find, text, p + static_cast<StrPos>(find.size()))) {
        hits.push_back(p);
    }
    if (hits.empty()) {
        if (text.size() > maxLength) return false;
        result.assign(text);
        return true;
    }
    // Checked so that the length cannot overflow either.
    const std::size_t kept = text.size() - hits.size() * find.size();
    // Dividing the room left avoids a product that could overflow. Replacing "--" by "+" in "a--b"
    // keeps 2 bytes: a limit of 3 leaves room for one hit, a limit of 2 for none.
    if (kept > maxLength ||
        (!replacement.empty() && hits.size() > (maxLength - kept) / replacement.size())) {
        return false;
    }
    const std::size_t length = kept + hits.size() * replacement.size();
    // Neither text nor replacement may view result, which is emptied here before they are read.
    result.clear();
    result.reserve(length);
    std::size_t from = 0;
    for (StrPos p : hits) {
        const std::size_t at = static_cast<std::size_t>(p - 1);
        result.append(text.data() + from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text.data() + from, text.size() - from);
    return true;
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

}  // namespace

unsigned char UpCaseChar(unsigned char c) {
    return kUpCase[c];
}

unsigned char HtmlByteRank(unsigned char c) {
    return kHtmlByteRank[c];
}

std::string FileToString(const std::string& fileName) {
    const TReadFile file(fileName);
    const int fd = file.Descriptor();
    const struct stat& info = file.Info();
    // Read to the end, whatever the size said: the file may change meanwhile.
    std::string text;
    std::size_t length = 0;
    // The extra byte leaves room for the read that reports the end, so a file of unchanged size
    // needs no doubling. It also keeps the size above 0, without which doubling would not grow it.
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    // The advice must follow reserve, which allocates, and precede resize, which fills the bytes
    // with zeros and so touches the memory first.
    AdviseHugePages(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    for (;;) {
        if (length == text.size()) text.resize(text.size() * 2);
        const ssize_t got = ::read(fd, text.data() + length, text.size() - length);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EmekError("Stream read error in " + fileName + ": " + SystemReason(errno));
        }
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    return text;
}

void StringToFile(const std::string& fileName, std::string_view text) {
    ReplaceFileAt(fileName, text, TReplaceOptions{}, false);
}

void StringToFileAtomic(const std::string& fileName, std::string_view text) {
    StringToFileAtomic(fileName, OnePiece(text));
}

void StringToFileAtomic(const std::string& fileName, const TTextPieces& text) {
    ReplaceFileAt(fileName, text, TReplaceOptions{.Sync = true, .RefuseReadOnly = true}, true);
}

// Lets memchr look for one chosen byte of sub and compares the whole only where it turns up. For
// "<a" in "x<a" the anchor is "a" (rank 237 against 246), found at index 2; the candidate starts
// at index 1, so the result is 2.
StrPos PosFrom(std::string_view sub, std::string_view text, StrPos start) {
    if (sub.empty() || text.empty()) return 0;
    if (start < 1) start = 1;
    const auto from = static_cast<std::size_t>(start - 1);
    if (from >= text.size() || text.size() - from < sub.size()) return 0;

    // Scan for the needle's rarest byte rather than its first: the markers
    // the template engine looks for begin with "<", which HTML is full of.
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < sub.size(); ++i) {
        if (kHtmlByteRank[static_cast<unsigned char>(sub[i])] <
            kHtmlByteRank[static_cast<unsigned char>(sub[anchor])]) {
            anchor = i;
        }
    }
    const char* const base = text.data();
    const char* p = base + from + anchor;
    // An anchor found at or past this point would leave too little text for the rest of sub, so
    // memcmp stays within text. Starting at from + anchor likewise keeps candidates from beginning
    // before start.
    const char* const last = base + text.size() - (sub.size() - 1 - anchor);  // exclusive
    while (p < last) {
        const auto* hit = static_cast<const char*>(std::memchr(p, sub[anchor], last - p));
        if (!hit) return 0;
        const char* candidate = hit - anchor;
        if (std::memcmp(candidate, sub.data(), sub.size()) == 0) {
            return static_cast<StrPos>(candidate - base) + 1;
        }
        // Moves on by one byte only, since a match may overlap the candidate that failed.
        p = hit + 1;
    }
    return 0;
}

StrPos PosFromNoCase(std::string_view sub, std::string_view text, StrPos start) {
    if (sub.empty() || text.empty()) return 0;
    if (start < 1) start = 1;
    const std::size_t n = sub.size();
    if (text.size() < n) return 0;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* s = reinterpret_cast<const unsigned char*>(sub.data());
    const unsigned char first = kUpCase[s[0]];
    const std::size_t last = text.size() - n;
    for (std::size_t i = static_cast<std::size_t>(start - 1); i <= last; ++i) {
        if (kUpCase[t[i]] != first) continue;
        std::size_t k = 1;
        while (k < n && kUpCase[t[i + k]] == kUpCase[s[k]]) ++k;
        if (k == n) return static_cast<StrPos>(i) + 1;
    }
    return 0;
}

StrPos PosBefore(std::string_view sub, std::string_view text, StrPos start) {
    if (sub.empty() || text.empty() || start <= 1) return 0;
    // The match must end before start: for "ab" in "abab", start 4 searches only "aba" and gives
    // 1, while start 5 gives 3.
    const std::size_t limit = std::min(static_cast<std::size_t>(start - 1), text.size());
    if (limit < sub.size()) return 0;
    const auto at = text.substr(0, limit).rfind(sub);
    return at == std::string_view::npos ? 0 : static_cast<StrPos>(at) + 1;
}

void DeleteChars(std::string& text, StrPos position, StrPos count) {
    if (count <= 0 || text.empty() || position < 1 ||
        static_cast<std::size_t>(position) > text.size()) {
        return;
    }
    // erase stops at the end by itself: position 5 with count 10 turns "abcdef" into "abcd".
    text.erase(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
    std::string result;
    ReplaceAllWith(text, find, replacement, PosFrom, kNoLimit, result);
    return result;
}

bool ReplaceAllWithin(std::string_view text, std::string_view find, std::string_view replacement,
                      std::size_t maxLength, std::string& result) {
    return ReplaceAllWith(text, find, replacement, PosFrom, maxLength, result);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view find,
                             std::string_view replacement) {
    std::string result;
    ReplaceAllWith(text, find, replacement, PosFromNoCase, kNoLimit, result);
    return result;
}

void SplitViews(std::string_view text, std::string_view separator,
                std::vector<std::string_view>& pieces) {
    pieces.clear();
    if (text.empty()) return;
    // An empty separator would match at the same place forever; the text becomes one piece
    // instead, untrimmed.
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) break;
        pieces.push_back(Trim(text.substr(from, at - from)));
        from = at + separator.size();
        // Nothing follows the last separator: "a,b," gives "a" and "b", while "a,b, " goes on to
        // add an empty piece.
        if (from >= text.size()) return;
    }
    pieces.push_back(Trim(text.substr(from)));
}

void SplitText(std::string_view text, std::string_view separator, TStringList& list) {
    std::vector<std::string_view> pieces;
    SplitViews(text, separator, pieces);
    // The views still point into text here, so text must not view a string held in list.
    list.assign(pieces.begin(), pieces.end());
}

std::string JoinText(std::string_view separator, const TStringList& list) {
    std::size_t length = 0;
    for (const auto& item : list) length += item.size() + separator.size();
    std::string result;
    result.reserve(length);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) result.append(separator);
        result.append(list[i]);
    }
    return result;
}

std::string PairName(std::string_view text) {
    // Only the first "=" divides: "a=b=c" has the name "a" and, in PairValue, the value "b=c".
    const auto eq = text.find('=');
    return std::string(eq == std::string_view::npos ? text : text.substr(0, eq));
}

std::string PairValue(std::string_view text) {
    const auto eq = text.find('=');
    return std::string(eq == std::string_view::npos ? text : text.substr(eq + 1));
}

// Keeps the quote character that is open, so the other kind inside it is plain text. Indexes count
// from 0 here, unlike StrPos: for a=">">x scanned from 0, the ">" at 3 is skipped and the one at 5
// gives 6. A quote left open gives npos.
std::size_t QuotedTagEnd(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}
