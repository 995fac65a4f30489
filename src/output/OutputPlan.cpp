/*
 * Works out, before generation writes anything, whether each path it is about to make may be made,
 * and stops with an EmekError at the first that may not. The AddNodes, AddSiteFiles and
 * AddGenerated calls queue targets, Check judges them in queue order against the manifest's claims
 * and then the disk, and Prepare acts on what Check noted. What they share is FFolders (whether a
 * folder exists), FNewFolders (for the intent) and FInTheWay (own entries to remove first). A
 * folder is best queued before its contents, whose check reads the folder's state. Queued targets
 * point into the callers' data, which must live until Prepare drops them.
 */
#include "OutputPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "mekError.h"

namespace {

bool IsFolderPath(std::string_view path) {
    return !path.empty() && path.back() == '/';
}

std::string WithoutSlash(std::string_view path) {
    if (IsFolderPath(path)) path.remove_suffix(1);
    return std::string(path);
}

// The folder part of a path below the output folder, ending with "/" (empty
// for the output folder itself).
std::string ParentOf(std::string_view path) {
    // The final slash goes first, or a folder would come out as its own parent: "site/about/"
    // gives "site/", and "index.html" gives the empty text.
    path = IsFolderPath(path) ? path.substr(0, path.size() - 1) : path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// path below folder when it lies below it ("" when it does not).
std::string Below(const std::string& path, const std::string& folder) {
    // The slash test keeps "/srv/out2/x" from counting as below "/srv/out". The size test wants at
    // least one character after that slash, so the folder itself gives the empty text too.
    if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/') {
        return path.substr(folder.size() + 1);
    }
    return {};
}

// Opens the folder path below output (ending with "/"), following no link.
TFolder OpenBelow(const TFolder& output, std::string_view path) {
    // Takes one name per turn: "site/about/" opens "site" and then "about", with or without the
    // last slash. An empty path gives the output folder itself, and a step that cannot be opened
    // ends the walk with a folder that is not Valid.
    TFolder folder = output.Find(".");
    while (!path.empty() && folder.Valid()) {
        const std::size_t slash = path.find('/');
        folder = folder.Find(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return folder;
}

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadUpTo(int fd, char* buffer, std::size_t size) {
    // A single read may return less than was asked for, so it is repeated until the buffer is
    // full. SameBytes depends on this to compare blocks that start at the same offset in both
    // files.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// True when the regular file name in folder holds exactly the bytes of the
// regular file at source.
bool SameBytes(const TFolder& folder, const std::string& name, const std::string& source) {
    // Closes both descriptors on every return. O_NONBLOCK keeps the opening of a FIFO from waiting
    // for a writer; the S_ISREG test then turns it down.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } a{::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)},
        b{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat ia, ib;
    if (a.fd < 0 || b.fd < 0 || ::fstat(a.fd, &ia) != 0 || ::fstat(b.fd, &ib) != 0 ||
        !S_ISREG(ia.st_mode) || !S_ISREG(ib.st_mode) || ia.st_size != ib.st_size) {
        return false;
    }
    std::string bufferA(1 << 16, '\0'), bufferB(1 << 16, '\0');
    for (;;) {
        const ssize_t gotA = ReadUpTo(a.fd, bufferA.data(), bufferA.size());
        const ssize_t gotB = ReadUpTo(b.fd, bufferB.data(), bufferB.size());
        // The error test comes before the cast, which would make a huge length of -1. Counts that
        // differ mean that one read failed or that a file changed its length after fstat.
        if (gotA < 0 || gotA != gotB ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
            return false;
        }
        if (gotA == 0) return true;
    }
}

}  // namespace

// The site file and the files folder are guarded in two ways: by device and inode, which hold
// whatever name leads there, and by their path below the output folder, which MayRemove compares
// as text. The trailing slashes are cut because Below expects the folder without one.
TOutputPlan::TOutputPlan(const TFolder& output, std::string outputPath, std::string shown,
                         TOutputManifest& manifest, const TOutputGuard& guard)
    : FOutput(output),
      FOutputPath(std::move(outputPath)),
      FShown(std::move(shown)),
      FManifest(manifest) {
    while (FOutputPath.size() > 1 && FOutputPath.back() == '/') FOutputPath.pop_back();
    struct stat info;
    if (!guard.SiteFile.empty() && ::stat(guard.SiteFile.c_str(), &info) == 0) {
        FHasSiteFile = true;
        FSiteDevice = info.st_dev;
        FSiteInode = info.st_ino;
        manifest.Protect(info.st_dev, info.st_ino);
    }
    if (!guard.FilesFolder.empty() && ::stat(guard.FilesFolder.c_str(), &info) == 0) {
        manifest.Protect(info.st_dev, info.st_ino);
    }
    // Stays empty when the site file lies outside the output folder, and MayRemove then has no
    // such path to refuse.
    if (!guard.SiteFile.empty()) FSiteFile = Below(guard.SiteFile, FOutputPath);
    std::string files = guard.FilesFolder;
    while (files.size() > 1 && files.back() == '/') files.pop_back();
    if (!files.empty()) {
        FFilesFolder = Below(files, FOutputPath);
        // With the slash, "files/" matches the folder itself and all below it, but not a neighbour
        // such as "files2/".
        if (!FFilesFolder.empty()) FFilesFolder += '/';
    }
}

std::string TOutputPlan::Shown(std::string_view path) const {
    return FShown + WithoutSlash(path);
}

// Expects the form the targets have, relative to the output folder and with folders ending in "/".
// Without that slash the files folder itself would not match.
bool TOutputPlan::MayRemove(const std::string& path) const {
    if (!FSiteFile.empty() && path == FSiteFile) return false;
    return FFilesFolder.empty() || path.compare(0, FFilesFolder.size(), FFilesFolder) != 0;
}

void TOutputPlan::AddNodes(const std::vector<TOutputName>& nodes) {
    // The folder the walk is in at each depth, as generation walks it: a
    // page's pages go into a folder of the page's name, which is not made.
    std::vector<std::string> folders{""};
    std::string_view previous;
    for (const TOutputName& node : nodes) {
        const std::size_t depth = static_cast<std::size_t>(node.Depth) + 1;
        // Coming back up the tree drops the deeper folders, so that the last one left is always
        // the parent of this node.
        if (folders.size() > depth) folders.resize(depth);
        if (folders.size() < depth) {
            // One level short means that the node before was a page, since a folder adds its own
            // level. After "site/" and "about.html", a node "team.html" at depth 2 needs three
            // levels and finds two: the 5 bytes of ".html" are cut, "site/about/" is queued, and
            // the page becomes "site/about/team.html".
            std::string pageFolder = folders.back();
            pageFolder.append(previous.substr(0, previous.size() - 5)) += '/';
            FTargets.push_back({pageFolder, Kind::PageFolder});
            folders.push_back(std::move(pageFolder));
        }
        std::string path = folders.back() + node.Name;
        previous = node.Name;
        if (TSiteTree::IsFolder(node.Node)) {
            path += '/';
            FTargets.push_back({path, Kind::Folder});
            folders.push_back(std::move(path));
        } else {
            FTargets.push_back({std::move(path), Kind::Page, node.Node});
        }
    }
}

void TOutputPlan::AddSiteFiles(const std::vector<TSiteFile>& files) {
    for (const TSiteFile& file : files) {
        if (file.folder) {
            FTargets.push_back({file.relative + "/", Kind::Folder});
        } else {
            // Keeps the address of the source path, not a copy, so files must outlive Check.
            FTargets.push_back({file.relative, Kind::SiteFile, nullptr, &file.source});
        }
    }
}

// The final slash of path alone decides between folder and file. The text is kept as a pointer;
// with a null one, a file already there that the list does not know cannot be compared and counts
// as a clash.
void TOutputPlan::AddGenerated(const std::string& path, const std::string* text) {
    if (IsFolderPath(path)) {
        FTargets.push_back({path, Kind::Folder});
    } else {
        FTargets.push_back({path, Kind::Generated, nullptr, text});
    }
}

void TOutputPlan::Clash(const std::string& path, const std::string& reason) const {
    throw EmekError("The output folder already holds " + WithoutSlash(path) + ", which " + reason);
}

// Throws at the first target that may not be written. Nothing on the disk has been changed by
// then, as removals wait for Prepare.
void TOutputPlan::Check(const std::function<std::string(const TSiteTree::Node*)>& renderPage) {
    for (const Target& target : FTargets) CheckOne(target, renderPage);
}

void TOutputPlan::CheckOne(const Target& target,
                           const std::function<std::string(const TSiteTree::Node*)>& renderPage) {
    const std::string& path = target.path;
    const bool folder = target.kind == Kind::Folder || target.kind == Kind::PageFolder;
    if (!MayRemove(path)) {
        if (path == FSiteFile) {
            throw EmekError("Generation would write " + Shown(path) +
                            " over the site file itself: rename what the site puts there, or "
                            "choose another output folder (Site > Output Folder...).");
        }
        throw EmekError("Generation would write " + Shown(path) +
                        " into the site's files folder: choose an output folder outside it "
                        "(Site > Output Folder...).");
    }
    std::string owner;
    const TOutputManifest::TClaim claim = FManifest.Claim(path, &owner);
    // What the list says this site wrote it may write again (the common
    // case, which costs no look at the disk).
    if (claim == TOutputManifest::TClaim::Ours) {
        // Taken from the list without a look, so the folder may in fact be gone. That does no
        // harm: its contents are then looked up one by one, and Prepare skips a folder it cannot
        // open.
        if (folder) FFolders[path] = State::Exists;
        return;
    }
    // Writing into another site's folder is sharing it; its files are its own.
    if (claim == TOutputManifest::TClaim::Other && !folder) {
        // An owner that starts with "/" is a site file's full path; otherwise it is the root
        // folder's name of a site never saved.
        Clash(path, owner.front() == '/'
                        ? "the site " + owner +
                              " wrote: give this site an output folder of its own (Site > "
                              "Output Folder...)."
                        : "the site with the root folder \"" + owner +
                              "\" wrote: give this site an output folder of its own (Site > "
                              "Output Folder...).");
    }

    // Below a folder that is not there, everything is new.
    const std::string parent = ParentOf(path);
    const auto parentState = FFolders.find(parent);
    // A parent with no recorded state does not count as missing; the disk is asked instead.
    const bool parentMissing = !parent.empty() && parentState != FFolders.end() &&
                               parentState->second == State::Missing;
    auto isNew = [&] {
        if (!folder) return;
        FFolders[path] = State::Missing;
        // A page's folder is marked missing for the sake of its contents but kept out of the
        // intent, which lists only what the run makes.
        if (target.kind != Kind::PageFolder) FNewFolders.push_back({path, TFileStamp{}});
    };
    if (parentMissing) return isNew();
    if (claim == TOutputManifest::TClaim::Other) {
        FFolders[path] = State::Exists;  // a folder of another site's, shared
        return;
    }

    // The slash has to go, as a path ending in "/" makes the system follow a symbolic link even
    // with AT_SYMLINK_NOFOLLOW, and the link test below would never see it.
    const std::string name = WithoutSlash(path);
    struct stat info;
    if (::fstatat(FOutput.Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return isNew();
    }
    auto ownInTheWay = [&](const std::string& other) { return FManifest.OwnsWhole(FOutput, other); };
    if (folder) {
        if (S_ISDIR(info.st_mode)) {
            FFolders[path] = State::Exists;
        } else if (S_ISLNK(info.st_mode)) {
            throw EmekError("The folder " + Shown(path) +
                            " is a symbolic link; nothing is written into it.");
        } else if (target.kind == Kind::PageFolder) {
            FFolders[path] = State::Missing;  // its pages fail when they are written
        } else if (ownInTheWay(name)) {
            // Noted without a slash for a file and with one for a folder; Prepare tells the two
            // apart by that.
            FInTheWay.push_back(name);
            isNew();
        } else {
            throw EmekError("Cannot create folder " + Shown(path) + ": " + SystemReason(ENOTDIR));
        }
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (!ownInTheWay(path + "/")) {
            throw EmekError("Cannot create file " + Shown(path) + ": " + SystemReason(EISDIR));
        }
        FInTheWay.push_back(path + "/");
        return isNew();
    }
    // Catches the site file under another name, such as a hard link, which the comparison of paths
    // in MayRemove cannot see.
    if (FHasSiteFile && info.st_dev == FSiteDevice && info.st_ino == FSiteInode) {
        throw EmekError("Generation would write " + Shown(path) +
                        " over the site file itself: rename what the site puts there, or "
                        "choose another output folder (Site > Output Folder...).");
    }
    // The site that wrote this file is gone, so it may be written over. A link or a device in its
    // place is not, and ends in the clash below.
    if (claim == TOutputManifest::TClaim::Orphan && S_ISREG(info.st_mode)) return;
    const std::size_t slash = name.rfind('/');
    // Only a regular file gets its folder opened; for anything else holder stays not Valid, which
    // leads straight to the clash. For "site/about/team.html" this opens "site/about" and compares
    // "team.html".
    const TFolder holder =
        S_ISREG(info.st_mode) ? OpenBelow(FOutput, slash == std::string::npos
                                                       ? std::string_view()
                                                       : std::string_view(name).substr(0, slash))
                              : TFolder();
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!holder.Valid() || !HoldsAlready(target, file, holder, renderPage)) {
        Clash(path, "Quillmark did not write: move it, or put it in the site's files folder.");
    }
}

bool TOutputPlan::HoldsAlready(
    const Target& target, const std::string& name, const TFolder& folder,
    const std::function<std::string(const TSiteTree::Node*)>& renderPage) const {
    switch (target.kind) {
        case Kind::Page:
            // The page is rendered just for this comparison, a cost paid only when a regular file
            // that the list does not know stands in its place.
            return folder.Holds(name, renderPage(target.node));
        case Kind::SiteFile:
            return SameBytes(folder, name, *target.source);
        case Kind::Generated:
            return target.source && folder.Holds(name, *target.source);
        default:
            return false;
    }
}

void TOutputPlan::Prepare() {
    // The folders the run makes are known now; each file is added to the
    // intent right before it is written.
    FManifest.BeginIntent(FOutput, FShown);
    // Comes before the removals, so that a run killed between the two has already noted the
    // folders it was to make.
    FManifest.Intend(FNewFolders);
    FTargets = {};  // checked: only the guard is needed from here on
    FNewFolders = {};
    for (const std::string& path : FInTheWay) {
        if (!FManifest.RemoveInTheWay(FOutput, path)) {
            if (IsFolderPath(path)) {
                throw EmekError("Cannot create file " + Shown(path) + ": " + SystemReason(EISDIR));
            }
            throw EmekError("Cannot create folder " + Shown(path) + ": " + SystemReason(ENOTDIR));
        }
    }
    if (!FManifest.Interrupted()) return;
    // A run was killed: it may have left temporary files where it wrote.
    FOutput.RemoveDeadTemporaries();
    // Folders marked missing held nothing an earlier run could have left. The output folder has no
    // entry here, which is why it is cleared separately above.
    for (const auto& [path, state] : FFolders) {
        if (state != State::Exists) continue;
        const TFolder folder = OpenBelow(FOutput, path);
        if (folder.Valid()) folder.RemoveDeadTemporaries();
    }
}
