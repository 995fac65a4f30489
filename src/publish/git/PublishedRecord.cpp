/*
 * Turns a record into text and back, and recognises the commit messages that point to one. The
 * parser accepts only what the writer can produce, so a text that parses gives the same bytes when
 * written again. IsRecordPath is the shared rule for paths, used by the parser here and by the
 * code that checks a site or reads older commits. RecordTrailer gives the bare line; whoever
 * builds the message must put an empty line before it, or TrailerOf will not find it.
 */
#include "PublishedRecord.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "OutputManifest.h"

namespace {

constexpr std::string_view kHeader = "quillmark files published on this branch 1";
constexpr std::string_view kTrailerKey = "Quillmark-Published: ";
constexpr std::size_t kIdSize = 40;

// Capital hex digits are refused, so an id has a single spelling.
bool IsId(std::string_view text) {
    return text.size() == kIdSize && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// An empty text is no number, so a message with nothing between ", " and " removed" is refused.
bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

// ".git" in any case: git refuses a tree that holds it.
bool IsGitName(std::string_view name) {
    // The casts matter: tolower on a negative char is undefined. The length test lets ".github"
    // and ".gitignore" through.
    return name.size() == 4 && name[0] == '.' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'g' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'i' &&
           std::tolower(static_cast<unsigned char>(name[3])) == 't';
}

}  // namespace

bool IsRecordPath(std::string_view path) {
    // Only the exact name at the top is refused: "docs/.quillmark-published" passes. A path below
    // a folder of that name passes too, and CheckBranchPaths has its own test for it.
    if (!IsPlainRelativePath(path, false) || path == kRecordName) return false;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        // For the last name slash is npos, and substr cuts the oversized count to what is left.
        // "a/.GIT/b" fails in the second round.
        if (IsGitName(path.substr(start, slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string RecordText(const TPublishedRecord& record) {
    std::string text;
    // 80 is an estimate: 44 bytes go to the mark, the id, two spaces and the NUL, which leaves 36
    // for the path. Longer paths only cost a reallocation.
    text.reserve(kHeader.size() + 1 + record.Entries.size() * 80);
    text.append(kHeader).push_back('\0');
    for (const TRecordEntry& entry : record.Entries) {
        text.push_back(entry.Kept ? 'K' : 'F');
        text.push_back(' ');
        text.append(entry.Blob).push_back(' ');
        // The path comes last and ends with a NUL, so it may hold spaces without any quoting.
        text.append(entry.Path).push_back('\0');
    }
    return text;
}

std::optional<TPublishedRecord> ParseRecord(std::string_view text) {
    if (text.size() > kMaxRecordSize) return std::nullopt;
    // substr shortens itself on a short text, which then compares unequal instead of being read
    // past its end.
    if (text.substr(0, kHeader.size() + 1) != std::string(kHeader) + '\0') return std::nullopt;
    text.remove_prefix(kHeader.size() + 1);
    TPublishedRecord record;
    // Views into text, not into record.Entries, whose strings move when the vector grows.
    std::unordered_set<std::string_view> files;
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        // A last entry without its end: the text was cut short.
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // The shortest entry has 44 bytes: mark, space, 40 digits, space and one byte of path. The
        // size is tested first because the tests after it read up to index 42.
        if (line.size() < 2 + kIdSize + 2 || (line[0] != 'F' && line[0] != 'K') ||
            line[1] != ' ' || line[2 + kIdSize] != ' ') {
            return std::nullopt;
        }
        const std::string_view id = line.substr(2, kIdSize);
        const std::string_view path = line.substr(3 + kIdSize);
        if (!IsId(id) || !IsRecordPath(path)) return std::nullopt;
        // Strictly rising order refuses a repeated path as well as one out of place.
        if (!record.Entries.empty() && !(record.Entries.back().Path < path)) return std::nullopt;
        record.Entries.push_back({std::string(path), std::string(id), line[0] == 'K'});
        files.insert(path);
    }
    // No file stands where another's folder is.
    for (const TRecordEntry& entry : record.Entries) {
        const std::string_view path = entry.Path;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            if (files.count(path.substr(0, slash))) return std::nullopt;
        }
    }
    return record;
}

std::string RecordTrailer(const std::string& blob) { return std::string(kTrailerKey) + blob; }

std::optional<std::string> TrailerOf(std::string_view message) {
    // Drops one line break and no more; with two, the text no longer ends in the id and gives
    // nothing.
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    const std::size_t size = kTrailerKey.size() + kIdSize;
    // "\n\nQuillmark-Published: ID": the trailer is a paragraph of its own.
    if (message.size() < size + 2) return std::nullopt;
    // The line is measured from the end: 21 characters of key and 40 of id, so 61, with the two
    // line breaks before it.
    const std::string_view line = message.substr(message.size() - size);
    if (message.substr(message.size() - size - 2, 2) != "\n\n" ||
        line.substr(0, kTrailerKey.size()) != kTrailerKey || !IsId(line.substr(kTrailerKey.size()))) {
        return std::nullopt;
    }
    return std::string(line.substr(kTrailerKey.size()));
}

// Takes the message apart from its end, so the site's name may itself hold ", " or ": ". "Publish
// a: b: 12 changed, 1 removed" loses " removed", then gives up "1", " changed" and "12", leaving
// "a: b" as the name.
bool IsRecordlessPublishMessage(std::string_view message) {
    if (message.substr(0, 8) != "Publish " || message.empty() || message.back() != '\n') {
        return false;
    }
    message.remove_suffix(1);
    // A line break inside means the message has more than its one line, so it is not of this form.
    if (message.find('\n') != std::string_view::npos) return false;
    // ": N changed, M removed" at the end.
    constexpr std::string_view kRemoved = " removed";
    if (message.size() < kRemoved.size() ||
        message.substr(message.size() - kRemoved.size()) != kRemoved) {
        return false;
    }
    message.remove_suffix(kRemoved.size());
    const std::size_t comma = message.rfind(", ");
    if (comma == std::string_view::npos || !IsDigits(message.substr(comma + 2))) return false;
    message = message.substr(0, comma);
    constexpr std::string_view kChanged = " changed";
    if (message.size() < kChanged.size() ||
        message.substr(message.size() - kChanged.size()) != kChanged) {
        return false;
    }
    message.remove_suffix(kChanged.size());
    const std::size_t colon = message.rfind(": ");
    return colon != std::string_view::npos && colon >= 7 && IsDigits(message.substr(colon + 2));
}
