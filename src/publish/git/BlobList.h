#pragma once

// The blob ids of files published before, by what tells their content
// without reading it: the size and the 64-bit hash of the bytes (the stamp
// the output folder's list keeps). Kept in the cache repository's folder, so
// that a publish reads and stores only files whose content it has not seen,
// and a site of ten thousand unchanged files costs no file read at all.
//
// The file is read back as untrusted input: a line that is not exactly
// "SIZE HASH ID" (decimal size, 16 hex digits, 40 hex digits) is left out,
// and the caller uses an id only when the object is in the repository.

#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Folder.h"

class TBlobList {
public:
    // The file's name in the cache folder.
    static constexpr std::string_view kFileName = "quillmark-blobs";
    // A larger file is not read (it cannot be this program's own).
    static constexpr std::uint64_t kMaxSize = 64u << 20;

    // Takes the entries of the file in folder; a missing, unreadable or
    // oversized file gives none.
    void Read(const TFolder& folder);
    // Takes the entries of a text in the file's form.
    void Parse(std::string_view text);

    // The blob known for content of size and hash, or null; the entry is
    // kept by the next Write.
    const git_oid* Use(std::uint64_t size, std::uint64_t hash);
    // Records the blob of content of size and hash.
    void Add(std::uint64_t size, std::uint64_t hash, const git_oid& blob);
    std::size_t Count() const { return FEntries.size(); }

    // Writes the entries used or added since Read (so the file holds what
    // the last publish had, not everything ever published) through the safe
    // writer, when they differ from what was read. shown: the file in
    // messages.
    void Write(const TFolder& folder, const std::string& shown);

private:
    struct TKey {
        std::uint64_t Size = 0;
        std::uint64_t Hash = 0;
        bool operator==(const TKey&) const = default;
    };
    struct TKeyHash {
        std::size_t operator()(const TKey& key) const {
            return static_cast<std::size_t>(key.Hash ^ (key.Size * 0x9e3779b97f4a7c15ull));
        }
    };
    struct TEntry {
        git_oid Blob;
        bool Used = false;
    };
    std::unordered_map<TKey, TEntry, TKeyHash> FEntries;
    bool FChanged = false;
};
