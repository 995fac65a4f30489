#include "OutputManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "mekError.h"

namespace {

// The list's first entry, so that a file of that name from elsewhere (or of
// another form) is not taken for one.
constexpr std::string_view kHeader = "quillmark output files 3";

bool IsFolder(std::string_view path) {
    return !path.empty() && path.back() == '/';
}

// The owner in hexadecimal, which holds no blank whatever the name holds.
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string Unhex(std::string_view hex) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return text;
}

// "F owner size seconds nanoseconds hash path" for a file, "D owner path" for
// a folder.
std::string Line(const std::string& path, const std::string& owner, const TFileStamp* stamp) {
    if (!stamp) return "D " + Hex(owner) + " " + path;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %" PRIu64 " %" PRId64 " %" PRId64 " %016" PRIx64 " ",
                  stamp->Size, stamp->Seconds, stamp->Nanoseconds, stamp->Hash);
    return "F " + Hex(owner) + numbers + path;
}

}  // namespace

void TOutputManifest::Read(const TFolder& output, std::string_view root) {
    FRoot = root;
    FOld.clear();
    FOldIndex.clear();
    const int fd = ::openat(output.Descriptor(), std::string(kFileName).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(fd);
    // Entries end with a NUL byte, which no name holds.
    std::size_t from = 0;
    bool header = true;
    for (std::size_t end; (end = text.find('\0', from)) != std::string::npos; from = end + 1) {
        const std::string line(text.data() + from, end - from);
        if (header) {
            if (line != kHeader) return;
            header = false;
            continue;
        }
        Entry entry;
        char owner[512];
        int used = 0;
        if (line.compare(0, 2, "D ") == 0) {
            if (std::sscanf(line.c_str(), "D %511[0-9a-f] %n", owner, &used) != 1 || used == 0) {
                continue;
            }
        } else if (std::sscanf(line.c_str(),
                               "F %511[0-9a-f] %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNx64 " %n",
                               owner, &entry.stamp.Size, &entry.stamp.Seconds,
                               &entry.stamp.Nanoseconds, &entry.stamp.Hash, &used) == 5 &&
                   used > 0) {
            entry.stamped = true;
        } else {
            continue;
        }
        entry.owner = Unhex(owner);
        entry.path = line.substr(static_cast<std::size_t>(used));
        if (entry.path.empty() || FOldIndex.count(entry.path)) continue;
        FOldIndex.emplace(entry.path, FOld.size());
        FOld.push_back(std::move(entry));
    }
}

const TFileStamp* TOutputManifest::OldStamp(const std::string& path) const {
    const auto it = FOldIndex.find(path);
    if (it == FOldIndex.end() || !FOld[it->second].stamped) return nullptr;
    return &FOld[it->second].stamp;
}

void TOutputManifest::AddFile(std::string path) {
    if (FFiles.insert(path).second) FOrder.push_back(std::move(path));
}

void TOutputManifest::SetStamp(const std::string& path, const TFileStamp& stamp) {
    FStamps[path] = stamp;
}

void TOutputManifest::AddFolder(std::string path, bool created) {
    // A folder is this program's when it made it, now or in a run before.
    if ((created || FOldIndex.count(path)) && FFolders.insert(path).second) {
        FOrder.push_back(std::move(path));
    }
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

int TOutputManifest::RemoveStale(const TFolder& output) const {
    int removed = 0;
    std::vector<std::string> folders;
    for (const Entry& entry : FOld) {
        const std::string& path = entry.path;
        if (!Ours(entry)) continue;  // another site's
        if (IsFolder(path)) {
            if (!FFolders.count(path)) folders.push_back(path);
            continue;
        }
        if (FFiles.count(path)) continue;
        std::string_view name;
        const TFolder folder = FolderOf(output, path, name);
        if (folder.Valid() && folder.RemoveFile(name)) ++removed;
    }
    // Deepest first, so that a folder's folders go before it.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& path : folders) {
        std::string_view name;
        const TFolder folder = FolderOf(output, path, name);
        if (folder.Valid()) folder.RemoveEmptyFolder(name);
    }
    return removed;
}

void TOutputManifest::Write(const TFolder& output, bool finished, const std::string& shown) const {
    std::string text(kHeader);
    text += '\0';
    for (const Entry& entry : FOld) {
        if ((!Ours(entry) || !finished) && !FFiles.count(entry.path) &&
            !FFolders.count(entry.path)) {
            text += Line(entry.path, entry.owner, entry.stamped ? &entry.stamp : nullptr);
            text += '\0';
        }
    }
    const TFileStamp none;
    for (const std::string& path : FOrder) {
        if (IsFolder(path)) {
            text += Line(path, FRoot, nullptr);
        } else {
            const auto stamp = FStamps.find(path);
            text += Line(path, FRoot, stamp == FStamps.end() ? &none : &stamp->second);
        }
        text += '\0';
    }
    output.ReplaceFile(kFileName, text, TReplaceOptions{}, shown + std::string(kFileName));
}
