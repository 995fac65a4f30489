#include "OutputManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "mekError.h"

namespace {

// The list's first entry, so that a file of that name from elsewhere is not
// taken for one.
constexpr std::string_view kHeader = "quillmark output files 1";

bool IsFolder(std::string_view path) {
    return !path.empty() && path.back() == '/';
}

}  // namespace

void TOutputManifest::Read(const TFolder& output, std::string_view root) {
    FRootPrefix = std::string(root) + "/";
    FOld.clear();
    FOldSet.clear();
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
        std::string_view entry(text.data() + from, end - from);
        if (header) {
            if (entry != kHeader) return;
            header = false;
            continue;
        }
        if (!entry.empty() && FOldSet.emplace(entry).second) FOld.emplace_back(entry);
    }
}

void TOutputManifest::AddFile(std::string path) {
    if (FFiles.insert(path).second) FOrder.push_back(std::move(path));
}

void TOutputManifest::AddFolder(std::string path, bool created) {
    // A folder is this program's when it made it, now or in a run before.
    if ((created || FOldSet.count(path)) && FFolders.insert(path).second) {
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
    for (const std::string& path : FOld) {
        if (path.compare(0, FRootPrefix.size(), FRootPrefix) != 0) continue;  // another site's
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
    for (const std::string& path : FOld) {
        const bool ours = path.compare(0, FRootPrefix.size(), FRootPrefix) == 0;
        if ((!ours || !finished) && !FFiles.count(path) && !FFolders.count(path)) {
            text += path;
            text += '\0';
        }
    }
    for (const std::string& path : FOrder) {
        text += path;
        text += '\0';
    }
    output.ReplaceFile(kFileName, text, TReplaceOptions{}, shown + std::string(kFileName));
}
