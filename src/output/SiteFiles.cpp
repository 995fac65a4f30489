#include "SiteFiles.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "GenerationStamp.h"
#include "IgnoreRules.h"
#include "OutputNames.h"
#include "SiteFileNames.h"
#include "mekError.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kHashedCopySize = std::uint64_t{16} << 20;

bool Within(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string(), f = folder.string();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// A folder's identity, so that the walk knows the folders it entered
// whichever way it came to them.
using Identity = std::pair<dev_t, ino_t>;

Identity IdentityOf(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw EmekError("Cannot open folder " + folder.string() + ": " + SystemReason(errno));
    }
    return {info.st_dev, info.st_ino};
}

// The whole of the ignore file at path, a regular file (not a link) of at
// most TIgnoreRules::kMaxFileSize bytes; shown: its path below the files
// folder.
std::string ReadIgnoreFile(const fs::path& path, const std::string& shown) {
    const TReadFile file(path.string(), false);
    if (static_cast<std::uint64_t>(file.Info().st_size) > TIgnoreRules::kMaxFileSize) {
        throw EmekError("\"" + shown + "\" in the site's files folder is larger than " +
                        std::to_string(TIgnoreRules::kMaxFileSize >> 20) +
                        " MiB, which no list of files to leave out needs.");
    }
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            throw EmekError("Cannot read file " + path.string() + ": " + SystemReason(errno));
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > TIgnoreRules::kMaxFileSize) {
            throw EmekError("\"" + shown + "\" in the site's files folder changed while it was "
                            "read.");
        }
    }
}

class Walk {
public:
    Walk(fs::path root, std::vector<TSiteFile>& items) : FRoot(std::move(root)), FItems(items) {}

    void Folder(const std::string& relative, const fs::path& source) {
        // Depth first, names in order, so that the same tree always gives
        // the same copies (and the same refusals).
        std::error_code ec;
        fs::directory_iterator listing(source, ec);
        if (ec) throw EmekError("Cannot open folder " + source.string() + ": " + ec.message());
        std::vector<fs::directory_entry> entries;
        for (const fs::directory_entry& entry : listing) entries.push_back(entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        // The folder's own ignore file first: it speaks of its neighbours.
        const bool ownRules = ReadRules(relative, entries);
        for (const fs::directory_entry& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (name == kIgnoreFileName) continue;  // read above, never copied
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (path.size() > kMaxPath) {
                throw EmekError("\"" + path + "\" in the site's files folder lies too deep.");
            }
            fs::path from = entry.path();
            fs::file_status status = entry.symlink_status(ec);
            const bool link = fs::is_symlink(status);
            // Left out before anything else is looked at: never read,
            // never entered, and a link among them is not followed further
            // than to tell whether it names a folder.
            if (!NeverPublishedKind(name).empty() ||
                Ignored(path, fs::is_directory(link ? fs::status(from, ec) : status))) {
                ++FLeftOut;
                continue;
            }
            if (link) {
                const fs::path target = fs::canonical(from, ec);
                if (ec || (target != FRoot && !Within(target, FRoot))) {
                    throw EmekError("The link \"" + path +
                                    "\" in the site's files folder leads outside it.");
                }
                from = target;
                status = fs::status(from, ec);
            }
            if (fs::is_directory(status)) {
                // A link to a folder entered already would copy it again, or
                // without end when two lead into each other.
                if (!FEntered.insert(IdentityOf(from)).second && link) {
                    throw EmekError("The link \"" + path +
                                    "\" in the site's files folder leads back into a folder it "
                                    "stands in.");
                }
                FItems.push_back({path, from.string(), true});
                Folder(path, from);
            } else if (fs::is_regular_file(status)) {
                FItems.push_back({path, from.string(), false});
            } else {
                throw EmekError("\"" + path +
                                "\" in the site's files folder is neither a file nor a folder.");
            }
        }
        if (ownRules) FRules.pop_back();
    }

    void Start() {
        FEntered.insert(IdentityOf(FRoot));
        Folder("", FRoot);
    }

    int LeftOut() const { return FLeftOut; }

private:
    // The ignore file among a folder's entries, when there is one, read and
    // added to the rules in force; true when it was.
    bool ReadRules(const std::string& relative, const std::vector<fs::directory_entry>& entries) {
        for (const fs::directory_entry& entry : entries) {
            if (entry.path().filename() != kIgnoreFileName) continue;
            std::string shown(kIgnoreFileName);
            if (!relative.empty()) shown = relative + "/" + shown;
            fs::path from = entry.path();
            std::error_code ec;
            if (fs::is_symlink(entry.symlink_status(ec))) {
                from = fs::canonical(entry.path(), ec);
                if (ec || !Within(from, FRoot)) {
                    throw EmekError("The link \"" + shown +
                                    "\" in the site's files folder leads outside it.");
                }
            }
            const std::size_t prefix = relative.empty() ? 0 : relative.size() + 1;
            FRules.push_back({prefix, TIgnoreRules::Parse(ReadIgnoreFile(from, shown),
                                                          (FRoot / shown).string())});
            return true;
        }
        return false;
    }

    // Whether the ignore files in force leave path out: the deepest that
    // says anything of it decides, as a folder's own file speaks for it
    // over those above.
    bool Ignored(const std::string& path, bool folder) const {
        for (auto rules = FRules.rbegin(); rules != FRules.rend(); ++rules) {
            const TIgnoreRules::TVerdict verdict =
                rules->second.Match(std::string_view(path).substr(rules->first), folder);
            if (verdict != TIgnoreRules::TVerdict::None) {
                return verdict == TIgnoreRules::TVerdict::Ignored;
            }
        }
        return false;
    }

    fs::path FRoot;
    std::vector<TSiteFile>& FItems;
    std::set<Identity> FEntered;
    // The rules of the ignore files of the folders the walk is in, each with
    // the length of the path before the names they speak of.
    std::vector<std::pair<std::size_t, TIgnoreRules>> FRules;
    int FLeftOut = 0;
};

}  // namespace

std::vector<TSiteFile> CollectSiteFiles(const std::string& filesFolder,
                                        const std::vector<TTakenName>& taken, int* leftOut) {
    std::vector<TSiteFile> items;
    if (leftOut) *leftOut = 0;
    std::error_code ec;
    if (filesFolder.empty() || !fs::is_directory(filesFolder, ec)) return items;
    const fs::path root = fs::canonical(filesFolder, ec);
    if (ec) return items;
    Walk walk(root, items);
    walk.Start();
    if (leftOut) *leftOut = walk.LeftOut();
    std::unordered_map<std::string_view, std::string_view> reserved;
    reserved.emplace(TOutputManifest::kFileName, "the list Quillmark keeps");
    reserved.emplace(TOutputManifest::kIntentName, "the list Quillmark keeps");
    reserved.emplace(kGenerationStampName, "the record Quillmark keeps of its last run");
    for (const TTakenName& name : taken) reserved.emplace(name.name, name.what);
    for (const TSiteFile& item : items) {
        const auto found = reserved.find(item.relative);
        if (found != reserved.end()) {
            throw EmekError("The site's files folder holds \"" + item.relative +
                            "\", which is the name of " + std::string(found->second) +
                            " in the output folder.");
        }
        if (const std::string problem = ReservedNameProblem(item.relative); !problem.empty()) {
            throw EmekError("The site's files folder holds \"" + item.relative + "\", which is " +
                            problem + ": rename it.");
        }
    }
    return items;
}

namespace {

TFileStamp StampOf(const struct stat& info) {
    TFileStamp stamp;
    stamp.Size = static_cast<std::uint64_t>(info.st_size);
    stamp.Seconds = info.st_mtim.tv_sec;
    stamp.Nanoseconds = info.st_mtim.tv_nsec;
    return stamp;
}

bool SameFile(const TFileStamp& a, const TFileStamp& b) {
    return a.Size == b.Size && a.Seconds == b.Seconds && a.Nanoseconds == b.Nanoseconds;
}

}  // namespace

TSiteFilesReport CopySiteFiles(const std::vector<TSiteFile>& items, const TFolder& output,
                               const std::string& shown, TOutputManifest& manifest) {
    TSiteFilesReport report;
    // First what must be copied, a file whose copy lacks its size or time,
    // which the intent learns before the first is copied.
    TOutputManifest::TIntended intended;
    for (const TSiteFile& item : items) {
        struct stat source, copy;
        if (item.folder || ::stat(item.source.c_str(), &source) != 0) continue;
        if (::fstatat(output.Descriptor(), item.relative.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(copy.st_mode) || !SameFile(StampOf(source), StampOf(copy))) {
            intended.emplace_back(item.relative, StampOf(source));  // a copy keeps both
        }
    }
    manifest.Intend(intended);

    // Parents come before their children: each folder is opened once and
    // kept while its files are copied.
    std::unordered_map<std::string, TFolder> open;
    auto folderOf = [&](const std::string& relative) -> const TFolder& {
        const std::size_t slash = relative.rfind('/');
        if (slash == std::string::npos) return output;
        return open.at(relative.substr(0, slash));
    };
    for (const TSiteFile& item : items) {
        const TFolder& parent = folderOf(item.relative);
        const std::string name = item.relative.substr(item.relative.rfind('/') + 1);
        if (item.folder) {
            TFolder folder = parent.OpenChild(name, true, shown + item.relative);
            manifest.AddFolder(item.relative + "/", folder.New());
            open.emplace(item.relative, std::move(folder));
            continue;
        }
        // Read without following a link (the path has none; one put there
        // meanwhile is refused).
        const TReadFile file(item.source, false);
        const TFileStamp source = StampOf(file.Info());
        TFileStamp copy;
        manifest.AddFile(item.relative);
        if (parent.Stamp(name, copy) && SameFile(copy, source)) {
            ++report.Unchanged;
            const TFileStamp* old = manifest.OldStamp(item.relative);
            if (old && old->Size == copy.Size) copy.Hash = old->Hash;
            manifest.SetStamp(item.relative, copy);
            continue;
        }
        TReplaceOptions options;
        options.ModifiedAs = &source;
        parent.CopyFile(name, file.Descriptor(), item.source, options, shown + item.relative,
                        &copy);
        // The hash of what was copied, so that the copy is known as this
        // program's even where its time is kept coarser; a large file is
        // known by its size and time alone, as reading it again would cost
        // as much as the copy.
        if (copy.Size <= kHashedCopySize) FileContentHash(parent.Descriptor(), name, copy.Hash);
        manifest.SetStamp(item.relative, copy);
        ++report.Copied;
    }
    return report;
}
