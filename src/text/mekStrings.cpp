#include "mekStrings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define QUILLMARK_HAVE_FSYNC 1
#endif

namespace fs = std::filesystem;

namespace {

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
    const char* common = " e<>tao/insrhldcpum=\"'fgwyb.,\n\r\tvk";
    unsigned char value = 255;
    for (const char* c = common; *c; ++c) rank[static_cast<unsigned char>(*c)] = value -= 3;
    for (char c : {'-', ';', '&', '(', ')'}) rank[static_cast<unsigned char>(c)] = 100;
    for (char c : {':', '#', '_'}) rank[static_cast<unsigned char>(c)] = 80;
    return rank;
}

constexpr std::array<unsigned char, 256> kHtmlByteRank = MakeHtmlByteRank();

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes all of text and flushes it to the device; false on any failure.
// Closes the file in every case.
bool WriteAndClose(FilePtr file, std::string_view text, bool sync) {
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    ok = std::fflush(file.get()) == 0 && ok;
#ifdef QUILLMARK_HAVE_FSYNC
    if (sync && ok) ok = ::fsync(::fileno(file.get())) == 0;
#else
    (void)sync;
#endif
    return std::fclose(file.release()) == 0 && ok;
}

// Template of ReplaceAll and ReplaceAllNoCase: find every occurrence first,
// then build the result once at its final size.
template <class Finder>
std::string ReplaceAllWith(std::string_view text, std::string_view find,
                           std::string_view replacement, Finder finder) {
    std::vector<StrPos> hits;
    for (StrPos p = finder(find, text, 1); p > 0;
         p = finder(find, text, p + static_cast<StrPos>(find.size()))) {
        hits.push_back(p);
    }
    if (hits.empty()) return std::string(text);
    const std::size_t length =
        text.size() + hits.size() * replacement.size() - hits.size() * find.size();
    std::string result;
    result.reserve(length);
    std::size_t from = 0;
    for (StrPos p : hits) {
        const std::size_t at = static_cast<std::size_t>(p - 1);
        result.append(text.data() + from, at - from);
        result.append(replacement);
        from = at + find.size();
    }
    result.append(text.data() + from, text.size() - from);
    return result;
}

}  // namespace

unsigned char UpCaseChar(unsigned char c) {
    return kUpCase[c];
}

std::string FileToString(const std::string& fileName) {
    std::error_code ec;
    if (fs::is_directory(fileName, ec)) throw EmekError("Cannot open file " + fileName);
    FilePtr file(std::fopen(fileName.c_str(), "rb"));
    if (!file) throw EmekError("Cannot open file " + fileName);
    const auto size = fs::file_size(fileName, ec);
    if (ec) throw EmekError("Cannot open file " + fileName);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
        throw EmekError("Stream read error");
    }
    return text;
}

void StringToFile(const std::string& fileName, std::string_view text) {
    FilePtr file(std::fopen(fileName.c_str(), "wb"));
    if (!file) throw EmekError("Cannot create file " + fileName);
    if (!WriteAndClose(std::move(file), text, false)) throw EmekError("Stream write error");
}

void StringToFileAtomic(const std::string& fileName, std::string_view text) {
    std::error_code ec;
    fs::path target(fileName);
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

    // A fresh name beside the target, created exclusively so that nothing
    // that already exists is touched.
    std::random_device random;
    fs::path temp;
    FilePtr file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        std::string name = target.filename().string();
        name.insert(0, 1, '.');
        name += ".tmp";
        name += std::to_string(random());
        temp = dir / name;
        file.reset(std::fopen(temp.c_str(), "wbx"));
    }
    if (!file) throw EmekError("Cannot create file " + fileName);

    if (!WriteAndClose(std::move(file), text, true)) {
        fs::remove(temp, ec);
        throw EmekError("Stream write error");
    }
    const auto status = fs::status(target, ec);
    if (!ec && fs::exists(status)) fs::permissions(temp, status.permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw EmekError("Cannot create file " + fileName);
    }
}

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
    const char* const last = base + text.size() - (sub.size() - 1 - anchor);  // exclusive
    while (p < last) {
        const auto* hit = static_cast<const char*>(std::memchr(p, sub[anchor], last - p));
        if (!hit) return 0;
        const char* candidate = hit - anchor;
        if (std::memcmp(candidate, sub.data(), sub.size()) == 0) {
            return static_cast<StrPos>(candidate - base) + 1;
        }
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
    text.erase(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
    return ReplaceAllWith(text, find, replacement, PosFrom);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view find,
                             std::string_view replacement) {
    return ReplaceAllWith(text, find, replacement, PosFromNoCase);
}

void SplitViews(std::string_view text, std::string_view separator,
                std::vector<std::string_view>& pieces) {
    pieces.clear();
    if (text.empty()) return;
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
        if (from >= text.size()) return;
    }
    pieces.push_back(Trim(text.substr(from)));
}

void SplitText(std::string_view text, std::string_view separator, TStringList& list) {
    std::vector<std::string_view> pieces;
    SplitViews(text, separator, pieces);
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
    const auto eq = text.find('=');
    return std::string(eq == std::string_view::npos ? text : text.substr(0, eq));
}

std::string PairValue(std::string_view text) {
    const auto eq = text.find('=');
    return std::string(eq == std::string_view::npos ? text : text.substr(eq + 1));
}
