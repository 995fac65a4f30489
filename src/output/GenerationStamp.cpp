/*
 * Tells whether the output folder still is what an earlier run made from the same inputs.
 * ReadSiteInputs gathers the state of the inputs into a key, and KeyOfLoadedSite confirms it
 * against the loaded site. KeepGenerationStamp stores the key's hash with the status of the list
 * of written files, and OutputIsCurrent later compares both and then looks at each listed file. An
 * empty key means that the state is not known: nothing is then stored or taken as current.
 */
#include "GenerationStamp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "FolderWalk.h"
#include "SiteGenerator.h"

namespace {

// ParseGenerationRecord refuses a record that does not start with exactly this line, so changing
// it makes earlier records count for nothing.
constexpr std::string_view kHeader = "quillmark generation record 1\n";
// Folders nested deeper than this in the files folder are not followed
// further: the key then is not made.
constexpr int kMaxDepth = 64;

// Device and inode tell a replaced file, and the change time moves even when a program sets the
// modification time back. Seven numbers of at most 20 characters, six blanks and the end mark make
// 147, which fits the buffer.
std::string StatusText(const struct stat& info) {
    char text[160];
    std::snprintf(text, sizeof text, "%llu %llu %llu %lld %ld %lld %ld",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino),
                  static_cast<unsigned long long>(info.st_size),
                  static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                  static_cast<long long>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
    return text;
}

std::string HashText(std::string_view text) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(ContentHash(text)));
    return hex;
}

// A link or anything else but a regular file at the list's name counts as no list.
bool ListStatus(const TFolder& output, std::string& status) {
    struct stat info;
    if (::fstatat(output.Descriptor(), std::string(TOutputManifest::kFileName).c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    status = StatusText(info);
    return true;
}

// Takes the line that starts text up to its "\n", when it begins with name
// and a blank; false otherwise.
bool TakeLine(std::string_view& text, std::string_view name, std::string_view& value) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, name.size()) != name ||
        text.size() <= name.size() || text[name.size()] != ' ') {
        return false;
    }
    // With text "key 12ab\n..." and name "key", end is 8, so the value is the 4 characters from
    // position 4, and 9 are removed with the line break.
    value = text.substr(name.size() + 1, end - name.size() - 1);
    text.remove_prefix(end + 1);
    return true;
}

// Below this many entries, a second thread costs more than it saves.
constexpr std::size_t kEntriesForAThread = 2000;

// Whether what stands at entry's path is what the list says: a folder, or a
// regular file of the size and time listed.
bool StillAsListed(TFolderWalk& walk, const TManifestEntry& entry) {
    const bool folder = entry.kind == TManifestEntry::Kind::Folder;
    // A folder's entry ends with "/", which has to go first: LastName of "a/b/" would be empty,
    // while "a/b" gives "b".
    const std::string path = folder ? entry.path.substr(0, entry.path.size() - 1) : entry.path;
    const TFolder* holder = walk.FolderOf(path);
    struct stat info;
    if (!holder || ::fstatat(holder->Descriptor(), LastName(path).c_str(), &info,
                             AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (folder) return S_ISDIR(info.st_mode);
    // An entry whose stamp has zero seconds never passes, so one such file is enough to make the
    // output count as not current.
    return S_ISREG(info.st_mode) && entry.stamp.Seconds != 0 &&
           static_cast<std::uint64_t>(info.st_size) == entry.stamp.Size &&
           info.st_mtim.tv_sec == entry.stamp.Seconds &&
           info.st_mtim.tv_nsec == entry.stamp.Nanoseconds;
}

}  // namespace

TInputsKey::TInputsKey() {
    // The time is taken when the key is created, so that has to happen before the first status is
    // read; AddStatus measures file times against it.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    FSeconds = now.tv_sec;
    FNanoseconds = now.tv_nsec;
}

void TInputsKey::AddStatus(std::string_view what, const struct stat& info) {
    // A status taken in the same clock tick as a change may not differ from
    // the one after a second change in that tick.
    auto recent = [this](const struct timespec& time) {
        // With a key begun at 100 s and 500 ns, a file time of 100 s and 499 ns is old enough,
        // while 500 ns or later, a time in the future included, leaves the key unsettled.
        return time.tv_sec > FSeconds || (time.tv_sec == FSeconds && time.tv_nsec >= FNanoseconds);
    };
    if (recent(info.st_mtim) || recent(info.st_ctim)) FSettled = false;
    FText.append(what).append(" ").append(StatusText(info)).append("\n");
}

void TInputsKey::AddFolder(std::string_view what, int fd, int depth) {
    if (depth > kMaxDepth) {
        FSettled = false;
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        FSettled = false;
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // readdir promises no order, so without sorting the same folder could give a different key
    // text on the next run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = std::string(what) + "/" + name;
        struct stat info;
        // A name that was listed but has no status now means that the folder is changing under the
        // walk, so the key cannot be relied on.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            FSettled = false;
            continue;
        }
        AddStatus(path, info);
        if (S_ISDIR(info.st_mode)) {
            const int child =
                ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                FSettled = false;
                continue;
            }
            AddFolder(path, child, depth + 1);
        }
    }
    ::closedir(dir);
}

void TInputsKey::AddPath(std::string_view what, const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        // A missing path is a definite state and is written down, so that the key changes when the
        // file appears later. Other failures, such as a denied access, tell nothing about the
        // input and leave the key unsettled.
        if (path.empty() || errno == ENOENT || errno == ENOTDIR) {
            FText.append(what).append(" none\n");
        } else {
            FSettled = false;
        }
        return;
    }
    AddStatus(what, info);
    if (!S_ISDIR(info.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FSettled = false;
        return;
    }
    AddFolder(what, fd, 0);
}

void TInputsKey::AddText(std::string_view what, std::string_view text) {
    // The hash keeps each text to one line of the key, even when it contains line breaks itself.
    FText.append(what).append(" ").append(HashText(text)).append("\n");
}

void KeepGenerationStamp(const TFolder& output, const std::string& key, const std::string& root,
                         const std::string& shown) {
    std::string list;
    // The list must be in its final state before this call: its status goes into the record, and
    // replacing or rewriting the list afterwards makes the record fail in OutputIsCurrent.
    if (key.empty() || !ListStatus(output, list)) return;
    std::string text(kHeader);
    text.append("key ").append(HashText(key)).append("\n");
    text.append("list ").append(list).append("\n");
    text.append("root ").append(root);
    if (output.Holds(kGenerationStampName, text)) return;
    output.ReplaceFile(kGenerationStampName, text, TReplaceOptions{},
                       shown + std::string(kGenerationStampName));
}

bool ParseGenerationRecord(std::string_view text, TGenerationRecord& record) {
    if (text.substr(0, kHeader.size()) != kHeader) return false;
    text.remove_prefix(kHeader.size());
    std::string_view key, list;
    if (!TakeLine(text, "key", key) || !TakeLine(text, "list", list) ||
        text.substr(0, 5) != "root ") {
        return false;
    }
    record.KeyHash = key;
    record.ListStatus = list;
    // The root is stored last and without a line break, so whatever follows the 5 characters of
    // "root " belongs to it.
    record.Root = text.substr(5);
    return true;
}

bool OutputIsCurrent(const TFolder& output, const TSiteIdentity& site, const std::string& key,
                     std::string& root, std::vector<TManifestEntry>* checked) {
    // The cheap comparisons come first, and the files are looked at only when key and list both
    // match. The results in root and checked are set only when the answer is true.
    if (key.empty()) return false;
    std::string text;
    TGenerationRecord record;
    if (ReadSmallFile(output, kGenerationStampName, text) != ReadResult::Read ||
        !ParseGenerationRecord(text, record) || record.KeyHash != HashText(key)) {
        return false;
    }
    std::string list;
    if (!ListStatus(output, list) || list != record.ListStatus) return false;

    // Every file of this site as the list has it; ReadOwnEntries also
    // refuses a list of a run that did not finish.
    std::vector<TManifestEntry> entries;
    try {
        entries = ReadOwnEntries(output, site, "");
    } catch (const std::exception&) {
        return false;
    }
    // Half of the files are looked at on a thread of their own: the look is
    // a system call per file, and the list's order keeps each half's
    // folders together.
    const auto unchanged = [&output](const TManifestEntry* begin, const TManifestEntry* end) {
        // Each half needs a walk of its own, since a walk changes its open folder as it goes and
        // cannot be shared between threads.
        TFolderWalk walk(output);
        for (const TManifestEntry* entry = begin; entry != end; ++entry) {
            if (!StillAsListed(walk, *entry)) return false;
        }
        return true;
    };
    const TManifestEntry* first = entries.data();
    // With 5000 entries the other thread takes 2500 to 4999 and this one 0 to 2499. With 1999,
    // middle moves to the end and this thread looks at them all.
    const TManifestEntry* middle = first + entries.size() / 2;
    bool secondHalf = true;
    {
        std::thread other;
        if (entries.size() >= kEntriesForAThread) {
            try {
                other = std::thread([&] { secondHalf = unchanged(middle, first + entries.size()); });
            } catch (const std::system_error&) {
                middle = first + entries.size();  // no thread to be had: all here
            }
        } else {
            middle = first + entries.size();
        }
        const bool firstHalf = unchanged(first, middle);
        // The join has to come before secondHalf is read, because the other thread writes it, and
        // before entries is moved away below.
        if (other.joinable()) other.join();
        if (!firstHalf || !secondHalf) return false;
    }
    root = record.Root;
    if (checked) *checked = std::move(entries);
    return true;
}

TSiteInputs ReadSiteInputs(const std::string& siteFile, const std::string& appDir,
                           const std::string& defaultOutputDir, const std::string& outputDir) {
    // Every status is taken before the file is read.
    TInputsKey key;
    // The running program is an input too: a new build has another status and so gives another
    // key.
    key.AddPath("program", "/proc/self/exe");
    key.AddPath("site", siteFile);
    key.AddPath("template", DefaultTemplatePath(appDir));
    TSiteInputs inputs;
    inputs.Head = ReadSiteHead(siteFile, defaultOutputDir);
    if (!inputs.Head) return inputs;
    inputs.OutputDir = outputDir.empty() ? inputs.Head->OutputDir : outputDir;
    // The files folder is known only from the head, so its status has to wait until the site file
    // has been read.
    key.AddPath("files", inputs.Head->FilesFolder);
    key.AddText("site file", CanonicalFilePath(siteFile));
    key.AddText("output", inputs.OutputDir);
    inputs.Key = key.Key();
    return inputs;
}

std::string KeyOfLoadedSite(const TSiteInputs& inputs, const TSiteDocument& site,
                            const std::string& defaultOutputDir) {
    // The key was made with the files folder and output folder of the head read earlier. If the
    // loaded site gives another head, the key describes other inputs, and the empty result keeps
    // KeepGenerationStamp from storing it.
    if (!inputs.Head || *inputs.Head != SiteHeadOf(site, defaultOutputDir)) return {};
    return inputs.Key;
}
