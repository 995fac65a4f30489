#include "SiteFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "mekError.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// One thing to copy: its path below the files folder, where to read it, and
// what it is.
struct Item {
    std::string relative;  // names joined by "/"
    fs::path source;       // a path without links (resolved where it was one)
    bool folder;
};

bool Within(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string(), f = folder.string();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// Every file and folder of the tree, checked, parents before children.
void Collect(const fs::path& root, std::vector<Item>& items) {
    std::vector<Item> folders{{"", root, true}};
    while (!folders.empty()) {
        const Item folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator entries(folder.source, ec);
        if (ec) {
            throw EmekError("Cannot open folder " + folder.source.string() + ": " + ec.message());
        }
        for (const fs::directory_entry& entry : entries) {
            const std::string name = entry.path().filename().string();
            const std::string relative =
                folder.relative.empty() ? name : folder.relative + "/" + name;
            fs::path source = entry.path();
            fs::file_status status = entry.symlink_status(ec);
            if (fs::is_symlink(status)) {
                const fs::path target = fs::canonical(source, ec);
                if (ec || (target != root && !Within(target, root))) {
                    throw EmekError("The link \"" + relative +
                                    "\" in the site's files folder leads outside it.");
                }
                if (Within(folder.source, target) || folder.source == target) {
                    throw EmekError("The link \"" + relative +
                                    "\" in the site's files folder leads back into a folder it "
                                    "stands in.");
                }
                source = target;
                status = fs::status(source, ec);
            }
            if (fs::is_directory(status)) {
                items.push_back({relative, source, true});
                folders.push_back({relative, source, true});
            } else if (fs::is_regular_file(status)) {
                items.push_back({relative, source, false});
            } else {
                throw EmekError("\"" + relative +
                                "\" in the site's files folder is neither a file nor a folder.");
            }
        }
    }
}

TFileStamp SourceStamp(const fs::path& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        throw EmekError("Cannot open file " + source.string() + ": " + SystemReason(errno));
    }
    TFileStamp stamp;
    stamp.Size = static_cast<std::uint64_t>(info.st_size);
    stamp.Seconds = info.st_mtim.tv_sec;
    stamp.Nanoseconds = info.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace

TSiteFilesReport CopySiteFiles(const std::string& filesFolder, const TFolder& output,
                               const std::string& shown, std::string_view siteRoot,
                               TOutputManifest& manifest) {
    TSiteFilesReport report;
    std::error_code ec;
    if (filesFolder.empty() || !fs::is_directory(filesFolder, ec)) return report;
    const fs::path root = fs::canonical(filesFolder, ec);
    if (ec) return report;

    std::vector<Item> items;
    Collect(root, items);
    for (const Item& item : items) {
        if (item.relative == siteRoot || item.relative == TOutputManifest::kFileName) {
            throw EmekError("The site's files folder holds \"" + item.relative +
                            "\", which is the name of " +
                            (item.relative == siteRoot ? std::string("the site's root folder")
                                                       : std::string("the list Quillmark keeps")) +
                            " in the output folder.");
        }
    }

    // Parents come before their children: each folder is opened once and
    // kept while its files are copied.
    std::unordered_map<std::string, TFolder> open;
    auto folderOf = [&](const std::string& relative) -> const TFolder& {
        const std::size_t slash = relative.rfind('/');
        if (slash == std::string::npos) return output;
        return open.at(relative.substr(0, slash));
    };
    for (const Item& item : items) {
        const TFolder& parent = folderOf(item.relative);
        const std::string name = item.relative.substr(item.relative.rfind('/') + 1);
        if (item.folder) {
            TFolder folder = parent.OpenChild(name, true, shown + item.relative);
            manifest.AddFolder(item.relative + "/", folder.New());
            open.emplace(item.relative, std::move(folder));
            continue;
        }
        const TFileStamp source = SourceStamp(item.source);
        TFileStamp copy;
        manifest.AddFile(item.relative);
        if (parent.Stamp(name, copy) && copy.Size == source.Size &&
            copy.Seconds == source.Seconds && copy.Nanoseconds == source.Nanoseconds) {
            ++report.Unchanged;
            manifest.SetStamp(item.relative, copy);
            continue;
        }
        TReplaceOptions options;
        options.ModifiedAs = &source;
        parent.ReplaceFile(name, FileToString(item.source.string()), options, shown + item.relative,
                           &copy);
        manifest.SetStamp(item.relative, copy);
        ++report.Copied;
    }
    return report;
}
