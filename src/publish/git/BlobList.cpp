/*
 * Maps the size and 64-bit hash of a file's content to the git blob stored for it, and carries
 * that map from one publish to the next as a text file. Read fills the map through Parse, its
 * entries not yet marked; Use and Add then mark those the current publish needs. Write drops the
 * unmarked ones and replaces the file, so it belongs after the last Use or Add.
 */
#include "BlobList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "GitLibrary.h"

namespace {

// Parse drops this line without a special case: what follows its first blank is 55 characters
// long, not the 57 of a hash, a blank and an id.
constexpr std::string_view kHeader = "# Quillmark: blob ids of published files by size and hash\n";

bool IsLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Reads the regular file name in folder (not through a link) whole, when it
// holds at most limit bytes; false otherwise.
bool ReadWhole(const TFolder& folder, std::string_view name, std::uint64_t limit,
               std::string& text) {
    // O_NONBLOCK keeps the open from waiting forever when the name turns out to be a pipe without
    // a writer; the type is checked on the open descriptor afterwards.
    const int fd = ::openat(folder.Descriptor(), std::string(name).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) <= limit;
    text.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        ok = text.size() <= limit;  // it grew meanwhile
    }
    ::close(fd);
    return ok;
}

}  // namespace

void TBlobList::Read(const TFolder& folder) {
    std::string text;
    if (ReadWhole(folder, kFileName, kMaxSize, text)) Parse(text);
}

void TBlobList::Parse(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line without its end was cut short: left out.
        if (end == std::string_view::npos) break;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        const std::string_view size = line.substr(0, first);
        const std::string_view rest = line.substr(first + 1);
        if (rest.size() != 16 + 1 + GIT_OID_HEXSZ || rest[16] != ' ') continue;
        const std::string_view hash = rest.substr(0, 16);
        const std::string_view id = rest.substr(17);
        TKey key;
        // from_chars stops at the first other character and still succeeds, so "12x" would pass as
        // 12 without the digit check. Twenty digits are the length of the largest 64-bit number; a
        // greater value of that length fails in from_chars as out of range.
        if (size.empty() || size.size() > 20 || !std::all_of(size.begin(), size.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            continue;
        }
        if (std::from_chars(size.data(), size.data() + size.size(), key.Size).ec != std::errc() ||
            !IsLowerHex(hash) || !IsLowerHex(id) ||
            std::from_chars(hash.data(), hash.data() + hash.size(), key.Hash, 16).ec !=
                std::errc()) {
            continue;
        }
        TEntry entry;
        if (git_oid_fromstrn(&entry.Blob, id.data(), id.size()) != 0) continue;
        // Of two lines with the same size and hash, the later one wins.
        FEntries[key] = entry;
    }
}

const git_oid* TBlobList::Use(std::uint64_t size, std::uint64_t hash) {
    const auto found = FEntries.find(TKey{size, hash});
    if (found == FEntries.end()) return nullptr;
    found->second.Used = true;
    // Points into the map's own node: adding other keys leaves it valid, but Write may erase the
    // entry.
    return &found->second.Blob;
}

void TBlobList::Add(std::uint64_t size, std::uint64_t hash, const git_oid& blob) {
    TEntry& entry = FEntries[TKey{size, hash}];
    // A new entry starts with Used false and so counts as a change. One that Use has already
    // marked does not when it gets the same id again, as when a lost object is stored anew.
    if (!entry.Used || git_oid_cmp(&entry.Blob, &blob) != 0) FChanged = true;
    entry.Blob = blob;
    entry.Used = true;
}

void TBlobList::Write(const TFolder& folder, const std::string& shown) {
    const bool unused = std::any_of(FEntries.begin(), FEntries.end(),
                                    [](const auto& entry) { return !entry.second.Used; });
    if (!FChanged && !unused) return;
    std::erase_if(FEntries, [](const auto& entry) { return !entry.second.Used; });
    const TTextPieces pieces = [this](const TTextPut& put) {
        if (!put(kHeader)) return false;
        std::string batch;
        for (const auto& [key, entry] : FEntries) {
            char hash[17];
            // Padded to the 16 digits Parse insists on: 0x1f is written as 000000000000001f.
            std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(key.Hash));
            batch += std::to_string(key.Size);
            batch += ' ';
            batch += hash;
            batch += ' ';
            batch += GitId(entry.Blob);
            batch += '\n';
            if (batch.size() >= 65536) {
                if (!put(batch)) return false;
                batch.clear();
            }
        }
        return put(batch);
    };
    folder.ReplaceFile(kFileName, pieces, TReplaceOptions{}, shown);
    FChanged = false;
}
