#include "OutputManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "OutputNames.h"
#include "mekError.h"

namespace {

// The first entry of the list and of an intent, so that a file of that name
// from elsewhere (or of another form) is not taken for one. Lists of the
// form before named each entry's site by its root folder alone; they read
// the same way.
constexpr std::string_view kHeader = "quillmark output files 4";
constexpr std::string_view kLegacyHeader = "quillmark output files 3";
constexpr std::string_view kIntentHeader = "quillmark output intent 4";

bool IsFolder(std::string_view path) {
    return !path.empty() && path.back() == '/';
}

// The owner in hexadecimal, which holds no blank whatever the name holds.
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lower-case hexadecimal of an even, non-zero length; false otherwise.
bool Unhex(std::string_view hex, std::string& text) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    text.clear();
    text.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        text += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The next field of a line, up to the next blank; false when there is no
// blank after it.
bool NextField(std::string_view& line, std::string_view& field) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    field = line.substr(0, blank);
    line.remove_prefix(blank + 1);
    return true;
}

// A number that is the whole field: digits (and a minus sign for a signed
// one), nothing before or after them.
template <class Number>
bool ParseNumber(std::string_view field, Number& value, int base = 10) {
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    return !field.empty() && error == std::errc() && end == field.data() + field.size();
}

// Which site each entry names: the list names each site once, in an owner
// line ("O ID HEX"), and its entries by that line's number; a later owner
// line of the same number names another site from there on (an intent that
// several runs added to). The form before named the site in each entry.
using TOwners = std::unordered_map<std::string_view, std::string>;

bool ParseOwner(std::string_view line, TOwners& owners) {
    line.remove_prefix(2);
    std::string_view id;
    std::string owner;
    std::uint32_t number = 0;
    if (!NextField(line, id) || !ParseNumber(id, number) || id.size() > 9 || !Unhex(line, owner)) {
        return false;
    }
    owners[id] = std::move(owner);
    return true;
}

bool ParseEntry(std::string_view line, const TOwners* owners, TManifestEntry& entry) {
    if (line.size() < 2 || line[1] != ' ') return false;
    const char kind = line[0];
    if (kind != 'F' && kind != 'D') return false;
    entry.kind = static_cast<TManifestEntry::Kind>(kind);
    line.remove_prefix(2);
    std::string_view owner;
    if (!NextField(line, owner)) return false;
    if (owners) {
        const auto named = owners->find(owner);
        if (named == owners->end()) return false;
        entry.owner = named->second;
    } else if (!Unhex(owner, entry.owner)) {
        return false;
    }
    entry.stamp = TFileStamp{};
    if (kind == 'F') {
        std::string_view size, seconds, nanoseconds, hash;
        if (!NextField(line, size) || !NextField(line, seconds) || !NextField(line, nanoseconds) ||
            !NextField(line, hash) || !ParseNumber(size, entry.stamp.Size) ||
            !ParseNumber(seconds, entry.stamp.Seconds) ||
            !ParseNumber(nanoseconds, entry.stamp.Nanoseconds) || entry.stamp.Nanoseconds < 0 ||
            entry.stamp.Nanoseconds >= 1000000000 || hash.size() != 16 ||
            std::any_of(hash.begin(), hash.end(), [](char c) { return HexDigit(c) < 0; }) ||
            !ParseNumber(hash, entry.stamp.Hash, 16)) {
            return false;
        }
    }
    // The rest is the path, exactly as written.
    entry.path.assign(line);
    if (!IsPlainRelativePath(entry.path, kind == 'D')) return false;
    // The list and the intent are the program's own, never a site's.
    return entry.path != TOutputManifest::kFileName && entry.path != TOutputManifest::kIntentName;
}


bool SameTime(const TFileStamp& a, const TFileStamp& b) {
    return a.Seconds == b.Seconds && a.Nanoseconds == b.Nanoseconds;
}

}  // namespace

ReadResult ReadSmallFile(const TFolder& folder, std::string_view name, std::string& text) {
    const int fd = ::openat(folder.Descriptor(), std::string(name).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Refused;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > TOutputManifest::kMaxListSize) {
        ::close(fd);
        return ReadResult::Refused;
    }
    text.clear();
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > TOutputManifest::kMaxListSize) break;  // it grew meanwhile
    }
    ::close(fd);
    return text.size() > TOutputManifest::kMaxListSize ? ReadResult::Refused : ReadResult::Read;
}

bool IsPlainRelativePath(std::string_view path, bool folder) {
    if (path.empty() || path.size() > kMaxPath || IsFolder(path) != folder) return false;
    if (folder) path.remove_suffix(1);
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileName ||
            name.find('\0') != std::string_view::npos) {
            return false;
        }
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

TManifestText ParseManifest(std::string_view text, std::string_view header) {
    TManifestText result;
    // Entries end with a NUL byte, which no name holds; what follows the
    // last one is a text cut short.
    std::unordered_set<std::string_view> paths;
    TOwners owners;
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'));
    paths.reserve(lines);
    result.entries.reserve(lines);
    bool first = true;
    for (std::size_t from = 0, end; (end = text.find('\0', from)) != std::string_view::npos;
         from = end + 1) {
        const std::string_view line = text.substr(from, end - from);
        if (first) {
            first = false;
            result.legacy = header == kHeader && line == kLegacyHeader;
            result.known = line == header || result.legacy;
            if (!result.known) return result;
            continue;
        }
        if (!result.legacy && line.size() > 2 && line[0] == 'O' && line[1] == ' ') {
            if (!ParseOwner(line, owners)) result.malformed = true;
            continue;
        }
        TManifestEntry entry;
        if (!ParseEntry(line, result.legacy ? nullptr : &owners, entry) ||
            !paths.insert(line.substr(line.size() - entry.path.size())).second) {
            result.malformed = true;
            continue;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

TManifestWriter::TManifestWriter(std::string_view header) : FText(header) {
    FText += '\0';
}

void TManifestWriter::Add(const TManifestEntry& entry) {
    auto [owner, added] = FOwners.emplace(entry.owner, FOwners.size());
    const std::string id = std::to_string(owner->second);
    if (added) {
        FText += "O " + id + " " + Hex(entry.owner);
        FText += '\0';
    }
    FText += static_cast<char>(entry.kind);
    FText += ' ';
    FText += id;
    if (entry.kind == TManifestEntry::Kind::File) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, " %" PRIu64 " %" PRId64 " %" PRId64 " %016" PRIx64,
                      entry.stamp.Size, entry.stamp.Seconds, entry.stamp.Nanoseconds,
                      entry.stamp.Hash);
        FText += numbers;
    }
    FText += ' ';
    FText += entry.path;
    FText += '\0';
}

std::vector<TManifestEntry> ReadOwnEntries(const TFolder& output, const TSiteIdentity& site,
                                           const std::string& shown) {
    const std::string listName = shown + std::string(TOutputManifest::kFileName);
    std::string text;
    if (ReadSmallFile(output, TOutputManifest::kIntentName, text) != ReadResult::Missing) {
        throw EmekError("The last generation into " + shown +
                        " did not finish; generate the site again.");
    }
    switch (ReadSmallFile(output, TOutputManifest::kFileName, text)) {
    case ReadResult::Missing:
        throw EmekError("There is no list " + listName + ": generate the site first.");
    case ReadResult::Refused:
        throw EmekError("The list " + listName + " is not a file Quillmark wrote.");
    case ReadResult::Read:
        break;
    }
    TManifestText parsed = ParseManifest(text, kHeader);
    if (!parsed.known || parsed.malformed || parsed.legacy) {
        throw EmekError("The list " + listName +
                        " holds entries Quillmark did not write; generate the site again.");
    }
    std::vector<TManifestEntry> own;
    const std::string owner = site.Owner();
    for (TManifestEntry& entry : parsed.entries) {
        if (entry.owner == owner) own.push_back(std::move(entry));
    }
    return own;
}

void TOutputManifest::Read(const TFolder& output, const TSiteIdentity& site) {
    FSite = site;
    FProblem.clear();
    FInterrupted = false;
    FOld.clear();
    FOldIndex.clear();

    std::string text;
    const ReadResult list = ReadSmallFile(output, kFileName, text);
    bool wellFormed = list == ReadResult::Missing;
    FReadSize = 0;
    FReadHash = 0;
    if (list == ReadResult::Read) {
        FReadSize = text.size();
        FReadHash = ContentHash(text);
        TManifestText parsed = ParseManifest(text, kHeader);
        wellFormed = parsed.known && !parsed.malformed;
        Fold(std::move(parsed));
    }
    const ReadResult intent = ReadSmallFile(output, kIntentName, text);
    if (intent != ReadResult::Missing) {
        // A run that did not end: what it made is taken in.
        FInterrupted = true;
        TManifestText parsed;
        if (intent == ReadResult::Read) parsed = ParseManifest(text, kIntentHeader);
        wellFormed = wellFormed && parsed.known && !parsed.malformed;
        Fold(std::move(parsed));
    }
    if (!wellFormed) {
        FProblem = "The list " + std::string(kFileName) +
                   " in the output folder holds entries Quillmark did not write, so this run "
                   "removes nothing and writes a fresh list.";
    }
}

void TOutputManifest::Fold(TManifestText&& text) {
    // Whose each owner is: this site's, a site's whose file is gone (a site
    // moved or renamed, or of the form before: its files may be written
    // again, never removed), or another site's.
    std::unordered_map<std::string, TClaim> claims;
    auto claim = [&](const std::string& owner) {
        if (owner == FSite.Owner()) return TClaim::Ours;
        const auto known = claims.find(owner);
        if (known != claims.end()) return known->second;
        TClaim result = TClaim::Other;
        if (owner.front() != '/') {
            if (owner == FSite.Root) result = TClaim::Orphan;  // this site before it was saved
        } else {
            struct stat info;
            if (::lstat(owner.c_str(), &info) != 0 && errno == ENOENT) result = TClaim::Orphan;
        }
        claims.emplace(owner, result);
        return result;
    };
    FOld.reserve(FOld.size() + text.entries.size());
    FOldIndex.reserve(FOld.size() + text.entries.size());
    for (TManifestEntry& entry : text.entries) {
        const auto known = FOldIndex.find(entry.path);
        if (known != FOldIndex.end()) {
            // An intent over the list: the file may have been written again.
            Old& old = FOld[known->second];
            if (old.entry.owner == entry.owner && entry.kind == TManifestEntry::Kind::File &&
                old.entry.kind == TManifestEntry::Kind::File) {
                old.intended = entry.stamp;
                old.wasIntended = true;
            }
            continue;
        }
        FOldIndex.emplace(entry.path, FOld.size());
        const TClaim owner = claim(entry.owner);
        FOld.push_back({std::move(entry), owner, TFileStamp{}, false});
    }
}

TOutputManifest::TClaim TOutputManifest::Claim(const std::string& path, std::string* owner) const {
    const auto it = FOldIndex.find(path);
    if (it == FOldIndex.end()) return TClaim::None;
    if (owner) *owner = FOld[it->second].entry.owner;
    return FOld[it->second].claim;
}

const TFileStamp* TOutputManifest::OldStamp(const std::string& path) const {
    const auto it = FOldIndex.find(path);
    if (it == FOldIndex.end()) return nullptr;
    const Old& old = FOld[it->second];
    if (old.claim != TClaim::Ours || old.entry.kind != TManifestEntry::Kind::File) return nullptr;
    return &old.entry.stamp;
}

void TOutputManifest::BeginIntent(const TFolder& output, const std::string& shown) {
    std::string header(kIntentHeader);
    header += '\0';
    FIntent.Open(output, kIntentName, header, shown + std::string(kIntentName));
    // This run's entries name its site by the number 0, from here on.
    FIntent.Append("O 0 " + Hex(FSite.Owner()) + '\0');
}

void TOutputManifest::Intend(const TIntended& paths) {
    if (paths.empty()) return;
    std::string text;
    char numbers[96];
    for (const auto& [path, stamp] : paths) {
        if (IsFolder(path)) {
            text += "D 0 ";
        } else {
            std::snprintf(numbers, sizeof numbers, "F 0 %" PRIu64 " %" PRId64 " %" PRId64 " %016" PRIx64 " ",
                          stamp.Size, stamp.Seconds, stamp.Nanoseconds, stamp.Hash);
            text += numbers;
        }
        text += path;
        text += '\0';
    }
    FIntent.Append(text);
}

void TOutputManifest::AddFile(std::string path) {
    if (FFiles.insert(path).second) FOrder.push_back(std::move(path));
}

void TOutputManifest::SetStamp(const std::string& path, const TFileStamp& stamp) {
    FStamps[path] = stamp;
}

void TOutputManifest::AddFolder(std::string path, bool created) {
    // A folder is this site's when it made it, now or in a run before;
    // another site's folder that this one writes into stays the other's.
    const TClaim claim = Claim(path);
    const bool ours = created || claim == TClaim::Ours || claim == TClaim::Orphan;
    if (ours && FFolders.insert(path).second) FOrder.push_back(std::move(path));
}

TFolder TOutputManifest::FolderOf(const TFolder& output, std::string_view path,
                                  std::string_view& name) {
    if (IsFolder(path)) path.remove_suffix(1);
    TFolder folder = output.Find(".");
    for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
        folder = folder.Find(path.substr(0, slash));
        if (!folder.Valid()) return folder;
        path.remove_prefix(slash + 1);
    }
    name = path;
    return folder;
}

bool TOutputManifest::IsProtected(const struct stat& info) const {
    return std::any_of(FProtected.begin(), FProtected.end(), [&](const auto& identity) {
        return identity.first == info.st_dev && identity.second == info.st_ino;
    });
}

bool TOutputManifest::Removable(const TFolder& folder, std::string_view name,
                                const Old& old) const {
    struct stat info;
    const std::string file(name);
    if (::fstatat(folder.Descriptor(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || IsProtected(info)) {
        return false;
    }
    // Still what was written (or what a killed run was about to write):
    // the same size and time, or, where the time is not known or was
    // changed (a copy, a file system that keeps coarser times), the same
    // bytes.
    TFileStamp now;
    now.Size = static_cast<std::uint64_t>(info.st_size);
    now.Seconds = info.st_mtim.tv_sec;
    now.Nanoseconds = info.st_mtim.tv_nsec;
    std::uint64_t hash = 0;
    bool hashed = false;
    auto matches = [&](const TFileStamp& stamp) {
        if (now.Size != stamp.Size) return false;
        if (SameTime(now, stamp)) return true;
        if (stamp.Hash == 0) return false;
        if (!hashed) hashed = FileContentHash(folder.Descriptor(), file, hash);
        return hashed && hash == stamp.Hash;
    };
    return matches(old.entry.stamp) || (old.wasIntended && matches(old.intended));
}

int TOutputManifest::RemoveStale(const TFolder& output,
                                 const std::function<bool(const std::string&)>& keep) {
    if (!FProblem.empty()) return 0;
    int removed = 0;
    std::vector<const std::string*> folders;
    for (const Old& old : FOld) {
        const std::string& path = old.entry.path;
        if (old.claim != TClaim::Ours || FFiles.count(path) || FFolders.count(path)) continue;
        if (IsFolder(path)) {
            folders.push_back(&path);
            continue;
        }
        // What is gone, or is no longer what this site wrote, or must stay
        // whatever the list says, leaves the list; what cannot be removed
        // now stays in it.
        std::string_view name;
        const TFolder folder = keep(path) ? TFolder() : FolderOf(output, path, name);
        if (!folder.Valid() || !Removable(folder, name, old)) {
            FDropped.insert(path);
        } else if (folder.RemoveFile(name)) {
            FDropped.insert(path);
            ++removed;
        }
    }
    // Deepest first, so that a folder's folders go before it.
    std::sort(folders.begin(), folders.end(), [](const std::string* a, const std::string* b) {
        return std::count(a->begin(), a->end(), '/') > std::count(b->begin(), b->end(), '/');
    });
    for (const std::string* path : folders) {
        std::string_view name;
        const TFolder folder = keep(*path) ? TFolder() : FolderOf(output, *path, name);
        struct stat info;
        if (!folder.Valid() ||
            ::fstatat(folder.Descriptor(), std::string(name).c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || IsProtected(info) || folder.RemoveEmptyFolder(name)) {
            FDropped.insert(*path);
        }
    }
    return removed;
}

bool TOutputManifest::Collect(const TFolder& output, const std::string& path,
                              std::vector<std::string>& found) const {
    const TClaim claim = Claim(path);
    if (claim != TClaim::Ours && claim != TClaim::Orphan) return false;
    if (IsFolder(path)) {
        std::string_view name;
        const TFolder holder = FolderOf(output, path, name);
        const TFolder inside = holder.Valid() ? holder.Find(name) : TFolder();
        if (!inside.Valid()) return false;
        const int fd = ::openat(inside.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!listing) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        std::vector<std::string> children;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view child(entry->d_name);
            if (child == "." || child == "..") continue;
            struct stat info;
            if (::fstatat(inside.Descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            children.push_back(path + std::string(child) + (S_ISDIR(info.st_mode) ? "/" : ""));
        }
        ::closedir(listing);
        for (const std::string& child : children) {
            if (!Collect(output, child, found)) return false;
        }
    }
    found.push_back(path);
    return true;
}

bool TOutputManifest::OwnsWhole(const TFolder& output, const std::string& path) const {
    std::vector<std::string> found;
    return Collect(output, path, found);
}

bool TOutputManifest::RemoveInTheWay(const TFolder& output, const std::string& path) {
    std::vector<std::string> found;
    if (!Collect(output, path, found)) return false;
    for (const std::string& each : found) {
        std::string_view name;
        const TFolder folder = FolderOf(output, each, name);
        if (!folder.Valid() ||
            !(IsFolder(each) ? folder.RemoveEmptyFolder(name) : folder.RemoveFile(name))) {
            return false;
        }
        FDropped.insert(each);
    }
    return true;
}

void TOutputManifest::Write(const TFolder& output, bool finished, const std::string& shown) {
    TManifestWriter list(kHeader);
    const bool fresh = finished && !FProblem.empty();
    for (const Old& old : FOld) {
        const std::string& path = old.entry.path;
        if (FFiles.count(path) || FFolders.count(path) || FDropped.count(path)) continue;
        // A fresh list forgets what this site wrote before; otherwise what
        // RemoveStale kept stays listed, and all of it when the run did not
        // finish.
        if (fresh && old.claim == TClaim::Ours) continue;
        list.Add(old.entry);
    }
    TManifestEntry entry;
    entry.owner = FSite.Owner();
    for (const std::string& path : FOrder) {
        entry.path = path;
        entry.kind = IsFolder(path) ? TManifestEntry::Kind::Folder : TManifestEntry::Kind::File;
        if (!IsFolder(path)) {
            // A file this run did not get to write keeps what was known of
            // it; one that was not there before is not there now.
            const auto stamp = FStamps.find(path);
            const TFileStamp* old = OldStamp(path);
            if (stamp == FStamps.end() && !old) continue;
            entry.stamp = stamp != FStamps.end() ? stamp->second : *old;
        }
        list.Add(entry);
    }
    // A list that says what the one on the disk says is not written again
    // (a run that changed nothing writes nothing).
    const std::string& text = list.Text();
    if (text.size() != FReadSize || ContentHash(text) != FReadHash ||
        !output.Holds(kFileName, text)) {
        output.ReplaceFile(kFileName, text, TReplaceOptions{}, shown + std::string(kFileName));
    }
    // The list now knows all the intent did.
    FIntent.Close();
    ::unlinkat(output.Descriptor(), std::string(kIntentName).c_str(), 0);
}
