#include "Publisher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "mekError.h"

namespace {

// The first entry of the list on the server and of the journal.
constexpr std::string_view kListHeader = "quillmark published files 1";
constexpr std::string_view kJournalHeader = "quillmark publish journal 1";
// The owner every entry of the list carries: the folder belongs to the
// publishes made into it.
constexpr std::string_view kListOwner = "published";
// Lists longer than this are not read, as in the output folder.
constexpr std::size_t kMaxListSize = TOutputManifest::kMaxListSize;

// "9988" as "9,988".
std::string Grouped(std::size_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string HexOf(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

constexpr std::string_view kCopyHeader = "quillmark copy of the published list 1";

// The journal's entries name the list they build on: its hash, or none.
std::string JournalBase(bool hadList, const std::string& listText) {
    return hadList ? "base " + HexOf(ContentHash(listText)) : std::string("base none");
}

// The folders that hold path, outermost first ("a/", "a/b/" for "a/b/c").
void AddFoldersOf(const std::string& path, std::vector<std::string>& folders,
                  std::unordered_set<std::string>& seen) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash + 1);
        if (seen.insert(folder).second) folders.push_back(std::move(folder));
    }
}

// The stamp of a file the journal names as about to be sent: what is on the
// server there is not known.
bool Unknown(const TFileStamp& stamp) {
    return stamp.Size == 0 && stamp.Hash == 0 && stamp.Seconds == 0;
}

// The journal of a publish, in two logs of the output folder list's form:
// the files it is about to send (NAME.sending: they may be on the server or
// not) and those in place (NAME). Each entry names the list on the server it
// builds on, so that a journal is used only over that same list.
class TJournal {
public:
    TJournal(const TPublishJournal& where, std::string base)
        : FWhere(where), FBase(std::move(base)), FSendingName(where.Name + ".sending") {}

    // Takes what an earlier publish left into listed.
    void Read(std::unordered_map<std::string, TManifestEntry>& listed) {
        if (!FWhere.Folder) return;
        for (TManifestEntry& entry : ReadLog(FSendingName)) {
            if (!listed.count(entry.path)) listed[entry.path] = entry;
            FOldSending.push_back(std::move(entry));
        }
        for (TManifestEntry& entry : ReadLog(FWhere.Name)) {
            listed[entry.path] = entry;
            FOldPlaced.push_back(std::move(entry));
        }
    }
    // Starts both logs anew: what the earlier journal knew of the files not
    // sent now, and the files sent now.
    void Start(const std::vector<std::string>& sending) {
        if (!FWhere.Folder) return;
        const std::unordered_set<std::string> now(sending.begin(), sending.end());
        Open(FSending, FSendingName);
        TManifestWriter sendingText(kJournalHeader);
        for (const TManifestEntry& entry : FOldSending) {
            if (!now.count(entry.path)) sendingText.Add(Based(entry));
        }
        for (const std::string& path : sending) {
            sendingText.Add(Based({TManifestEntry::Kind::File, {}, path, {}}));
        }
        FSending.Append(std::string_view(sendingText.Text()).substr(kJournalHeader.size() + 1));
        Open(FPlaced, FWhere.Name);
        for (const TManifestEntry& entry : FOldPlaced) {
            if (!now.count(entry.path)) Placed(entry);
        }
    }
    // A file in place on the server.
    void Placed(const TManifestEntry& entry) {
        if (!FPlaced.IsOpen()) return;
        const std::size_t before = FPlacedText.Text().size();
        FPlacedText.Add(Based(entry));
        FPlaced.Append(std::string_view(FPlacedText.Text()).substr(before));
    }
    // The list on the server now holds it all: the journal goes.
    void Finish() {
        if (!FWhere.Folder) return;
        FSending.Close();
        FPlaced.Close();
        FWhere.Folder->RemoveFile(FSendingName);
        FWhere.Folder->RemoveFile(FWhere.Name);
    }

private:
    TManifestEntry Based(TManifestEntry entry) const {
        entry.owner = FBase;
        return entry;
    }
    // The file entries of a log that build on the same list, as the list's.
    std::vector<TManifestEntry> ReadLog(const std::string& name) const {
        std::vector<TManifestEntry> entries;
        std::string text;
        if (ReadSmallFile(*FWhere.Folder, name, text) != ReadResult::Read) return entries;
        TManifestText parsed = ParseManifest(text, kJournalHeader);
        if (!parsed.known) return entries;
        for (TManifestEntry& entry : parsed.entries) {
            if (entry.owner != FBase || entry.kind != TManifestEntry::Kind::File) continue;
            entry.owner = kListOwner;
            entries.push_back(std::move(entry));
        }
        return entries;
    }
    void Open(TAppendLog& log, const std::string& name) {
        FWhere.Folder->RemoveFile(name);
        log.Open(*FWhere.Folder, name, std::string(kJournalHeader) + '\0',
                 FWhere.Shown + (&log == &FSending ? ".sending" : ""));
    }

    const TPublishJournal& FWhere;
    const std::string FBase;
    const std::string FSendingName;
    std::vector<TManifestEntry> FOldSending, FOldPlaced;
    TAppendLog FSending, FPlaced;
    TManifestWriter FPlacedText{kJournalHeader};
};

}  // namespace

std::vector<std::string> FoldersNamedIn(std::string_view text) {
    std::vector<std::string> folders;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        const std::string_view entry = text.substr(at, end - at);
        const std::size_t space = entry.rfind("D ", 0) == 0 ? entry.find(' ', 2) : entry.npos;
        if (space != entry.npos && IsPlainRelativePath(entry.substr(space + 1), true)) {
            folders.emplace_back(entry.substr(space + 1));
        }
        at = end + 1;
    }
    return folders;
}

namespace {

std::string FirstOf(const std::vector<std::string>& paths) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(paths.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + paths[i];
    if (paths.size() > shown) text += " and " + Grouped(paths.size() - shown) + " more";
    return text;
}

}  // namespace

std::string ListCopyText(const TRemoteFiles::TKnownFile& copy) {
    return std::string(kCopyHeader) + "\n" + std::to_string(copy.Size) + " " +
           std::to_string(copy.Time) + "\n" + copy.Text;
}

TRemoteFiles::TKnownFile ParseListCopy(std::string_view text) {
    TRemoteFiles::TKnownFile copy;
    if (text.substr(0, kCopyHeader.size() + 1) != std::string(kCopyHeader) + "\n") return copy;
    text.remove_prefix(kCopyHeader.size() + 1);
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return copy;
    const std::string_view line = text.substr(0, end);
    const std::size_t space = line.find(' ');
    // Plain decimal numbers only: no sign, no spaces, no leading zeros.
    auto number = [](std::string_view digits, std::uint64_t limit, std::uint64_t& value) {
        if (digits.empty() || digits.size() > 20 || (digits.size() > 1 && digits[0] == '0')) {
            return false;
        }
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (value > (limit - digit) / 10) return false;
            value = value * 10 + digit;
        }
        return true;
    };
    std::uint64_t size = 0, time = 0;
    if (space == std::string_view::npos ||
        !number(line.substr(0, space), kMaxListSize, size) ||
        !number(line.substr(space + 1), 0xffffffffu, time)) {
        return copy;
    }
    text.remove_prefix(end + 1);
    if (text.size() != size) return copy;
    copy.Valid = true;
    copy.Size = size;
    copy.Time = static_cast<std::uint32_t>(time);
    copy.Text = std::string(text);
    return copy;
}

std::string PublishSummary(const TPublishCounts& counts, const std::string& address,
                           std::chrono::duration<double> elapsed) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed.count());
    return "Published " + Grouped(counts.Sent) + (counts.Sent == 1 ? " file, " : " files, ") +
           Grouped(counts.Unchanged) + " unchanged, " + Grouped(counts.Removed) + " removed, to " +
           address + " in " + seconds + " s.";
}

void TFolderPublisher::ReadList(TRemoteFiles& remote, const TPublishHooks& hooks) {
    // The folder itself is made only when there is no list: a list read
    // means it stands.
    const TPublishJournal& place = hooks.Journal;
    if (place.Folder) {
        std::string text;
        if (ReadSmallFile(*place.Folder, place.Name + ".list", text) == ReadResult::Read) {
            FCopy = ParseListCopy(text);
        }
    }
    FCopyBefore = FCopy;
    // The folders publishes made are looked at from the start, in the same
    // flight as the list (as this machine last saw it), and while the output
    // is still being made: nothing is written into a folder before it is
    // known to be a real one, and this way the answers are in when the
    // files go.
    if (FCopy.Valid) remote.Foresee(FoldersNamedIn(FCopy.Text));
    FHadList = remote.ReadFile(std::string(kListName), FListText, kMaxListSize, &FCopy);
    if (!FHadList) remote.OpenRoot();
    FListRead = true;
    if (FHadList) remote.Foresee(FoldersNamedIn(FListText));
}

TPublishCounts TFolderPublisher::Publish(const TFolder& output, const TLocalFiles& files,
                                         TRemoteFiles& remote, const TPublishHooks& hooks,
                                         const std::atomic<bool>& cancel) {
    TPublishCounts counts;
    const std::string listName(kListName);

    // What earlier publishes put there.
    if (!FListRead) ReadList(remote, hooks);
    const TPublishJournal& place = hooks.Journal;
    const std::string copyName = place.Name + ".list";
    const std::string& listText = FListText;
    const bool hadList = FHadList;
    TRemoteFiles::TKnownFile& copy = FCopy;
    const TRemoteFiles::TKnownFile& copyBefore = FCopyBefore;
    TManifestText list;
    bool listTrusted = true;
    if (hadList) {
        list = ParseManifest(listText, kListHeader);
        if (!list.known || list.malformed) {
            listTrusted = false;
            counts.Warnings.push_back(
                "The list " + listName +
                " on the server holds entries Quillmark did not write, so this publish "
                "removes nothing there and writes a fresh list.");
            if (!list.known) list.entries.clear();
        }
    }
    std::unordered_map<std::string, TManifestEntry> listed;  // path: entry
    for (TManifestEntry& entry : list.entries) {
        std::string path = entry.path;
        listed.emplace(std::move(path), std::move(entry));
    }

    // What this machine sent before a connection dropped, on top of the
    // same list.
    TJournal journal(hooks.Journal, JournalBase(hadList, listText));
    journal.Read(listed);

    // What to send: what the list does not have with the same bytes.
    std::vector<std::size_t> toSend;
    std::unordered_set<std::string> local;
    local.reserve(files.Files.size());
    for (std::size_t i = 0; i < files.Files.size(); ++i) {
        const TLocalFile& file = files.Files[i];
        local.insert(file.Path);
        const auto it = listed.find(file.Path);
        if (it != listed.end() && it->second.kind == TManifestEntry::Kind::File &&
            it->second.stamp.Size == file.Stamp.Size && it->second.stamp.Hash == file.Stamp.Hash) {
            ++counts.Unchanged;
        } else {
            toSend.push_back(i);
        }
    }

    // A path the list does not name may hold a file somebody put there by
    // hand: replacing it is the user's decision.
    {
        std::vector<std::string> unknown;
        for (const std::size_t i : toSend) {
            if (!listed.count(files.Files[i].Path)) unknown.push_back(files.Files[i].Path);
        }
        if (!unknown.empty()) {
            const std::vector<TRemoteFiles::TEntry> found = remote.Stat(unknown);
            std::vector<std::string> taken;
            for (std::size_t i = 0; i < unknown.size() && i < found.size(); ++i) {
                if (found[i].Kind != TRemoteFiles::TKind::None) taken.push_back(unknown[i]);
            }
            if (!taken.empty() && !(hooks.Confirm && hooks.Confirm(taken))) {
                throw EmekError("Nothing was published: " + Grouped(taken.size()) +
                                (taken.size() == 1 ? " file" : " files") +
                                " on the server that Quillmark did not put there would be "
                                "replaced: " +
                                FirstOf(taken) + ".");
            }
        }
    }

    // The folders the files sent go into, made where missing in the same
    // flight as the files.
    std::unordered_set<std::string> madeFolders;  // folders the publishes made
    for (const auto& [path, entry] : listed) {
        if (entry.kind == TManifestEntry::Kind::Folder) madeFolders.insert(path);
    }
    TRemoteFiles::TFolders folders;
    {
        std::unordered_set<std::string> seen;
        for (const std::size_t i : toSend) AddFoldersOf(files.Files[i].Path, folders.Paths, seen);
    }

    // What the site no longer has, to go once everything else is in place:
    // files the list names that are still the size sent (a file only known
    // to have been under way is not provably what was sent: it stays), then
    // the folders the publishes made that are left empty.
    auto staleFiles = [&] {
        std::vector<std::string> stale;
        for (const auto& [path, entry] : listed) {
            if (entry.kind == TManifestEntry::Kind::File && !local.count(path) &&
                !Unknown(entry.stamp)) {
                stale.push_back(path);
            }
        }
        return stale;
    };
    auto emptyFolders = [&] {
        std::unordered_set<std::string> needed;
        for (const std::string& folder : files.Folders) needed.insert(folder);
        for (const std::string& path : local) {
            std::vector<std::string> unused;
            AddFoldersOf(path, unused, needed);
        }
        std::vector<std::string> empty;
        for (const std::string& folder : madeFolders) {
            if (!needed.count(folder)) empty.push_back(folder);
        }
        return empty;
    };
    // The list: the files in place, the folders made.
    auto listOf = [&](const std::unordered_map<std::string, TManifestEntry>& entries) {
        TManifestWriter text(kListHeader);
        std::vector<std::string> paths;
        paths.reserve(entries.size());
        for (const auto& [path, entry] : entries) {
            if (entry.kind == TManifestEntry::Kind::File) paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> made(madeFolders.begin(), madeFolders.end());
        std::sort(made.begin(), made.end());
        for (const std::string& folder : made) {
            text.Add({TManifestEntry::Kind::Folder, std::string(kListOwner), folder, {}});
        }
        for (const std::string& path : paths) {
            TManifestEntry entry = entries.at(path);
            entry.owner = kListOwner;
            entry.stamp.Seconds = entry.stamp.Nanoseconds = 0;  // the server's times differ
            text.Add(entry);
        }
        return text.Text();
    };
    const std::time_t now = std::time(nullptr);
    const std::uint32_t listTime = now > 0 ? static_cast<std::uint32_t>(now) : 1;

    // The journal starts over: what an earlier one knew, and the files
    // this publish sends.
    if (!toSend.empty()) {
        std::vector<std::string> sending;
        sending.reserve(toSend.size());
        for (const std::size_t i : toSend) sending.push_back(files.Files[i].Path);
        journal.Start(sending);
    }

    // The files, many at once.
    std::vector<TRemoteFiles::TUpload> uploads;
    uploads.reserve(toSend.size() + 1);
    TPublishProgress progress;
    progress.FilesTotal = toSend.size();
    for (const std::size_t i : toSend) {
        const TLocalFile& file = files.Files[i];
        progress.BytesTotal += file.Stamp.Size;
        uploads.push_back({file.Path, file.Stamp,
                           [&output, &file] { return OpenLocalFile(output, file.Path); }});
    }
    // When the publish will remove nothing, the list it ends with is known
    // now, should every file go and no folder need making: it is written
    // beside the files, in the same flight, and put in place only once all
    // of them are (else it is dropped and written afterwards, as always).
    std::string foreseen;
    if (!uploads.empty() && listTrusted && staleFiles().empty() && emptyFolders().empty()) {
        std::unordered_map<std::string, TManifestEntry> all = listed;
        for (const std::size_t i : toSend) {
            const TLocalFile& file = files.Files[i];
            all[file.Path] = {TManifestEntry::Kind::File, std::string(kListOwner), file.Path,
                              file.Stamp};
        }
        foreseen = listOf(all);
        if (hadList && foreseen == listText) foreseen.clear();
    }
    if (!foreseen.empty()) {
        progress.BytesTotal += foreseen.size();
        TRemoteFiles::TUpload list{listName, {}, nullptr, &foreseen, listTime, true};
        uploads.push_back(std::move(list));
    }
    const std::size_t listIndex = foreseen.empty() ? uploads.size() : uploads.size() - 1;
    bool listPlaced = false;

    std::vector<std::string> failures;
    std::string changed;  // a file that changed here while it was sent
    std::unordered_set<std::string> sent;
    auto report = [&] {
        if (hooks.Progress) hooks.Progress(progress);
    };
    report();
    TRemoteFiles::TProgress upload;
    upload.Done = [&](std::size_t index, const TRemoteFiles::TResult& result) {
        if (index == listIndex) {
            listPlaced = result.Ok;
            return;
        }
        const TLocalFile& file = files.Files[toSend[index]];
        ++progress.FilesDone;
        progress.Current = file.Path;
        if (result.Ok) {
            sent.insert(file.Path);
            TManifestEntry entry{TManifestEntry::Kind::File, std::string(kListOwner), file.Path,
                                 file.Stamp};
            journal.Placed(entry);
            listed[file.Path] = std::move(entry);
        } else {
            failures.push_back(result.Error);
            if (result.Changed && changed.empty()) changed = file.Path;
        }
        report();
    };
    upload.Sent = [&](std::uint64_t bytes) {
        progress.BytesDone = bytes;
        report();
    };
    auto foldersOk = [&] {
        for (std::size_t i = 0; i < folders.Paths.size(); ++i) {
            if (i >= folders.Results.size() || !folders.Results[i].Ok) return false;
            if (i < folders.Made.size() && folders.Made[i]) return false;  // a new list entry
        }
        return true;
    };
    upload.PlaceLast = [&] {
        return !cancel && failures.empty() && sent.size() == toSend.size() && foldersOk() &&
               listOf(listed) == foreseen;
    };
    // A connection that fails here raises: the list cannot be written over
    // it, and the journal keeps what is in place for the next publish.
    if (!uploads.empty()) {
        remote.Upload(uploads, upload, cancel, folders.Paths.empty() ? nullptr : &folders);
    }
    for (std::size_t i = 0; i < folders.Paths.size(); ++i) {
        if (i < folders.Made.size() && folders.Made[i]) madeFolders.insert(folders.Paths[i]);
    }
    // A folder that could not be made says why its files did not go.
    for (std::size_t i = folders.Results.size(); i-- > 0;) {
        if (!folders.Results[i].Ok) failures.insert(failures.begin(), folders.Results[i].Error);
    }
    counts.Sent = sent.size();
    const bool finished = !cancel && failures.empty() && sent.size() == toSend.size();

    // What the site no longer has goes once everything else is in place.
    if (finished && listTrusted) {
        const std::vector<std::string> stale = staleFiles();
        std::vector<std::uint64_t> sizes;
        for (const std::string& path : stale) sizes.push_back(listed[path].stamp.Size);
        if (!stale.empty()) {
            const std::vector<TRemoteFiles::TResult> results = remote.RemoveFiles(stale, sizes);
            for (std::size_t i = 0; i < stale.size(); ++i) {
                if (i < results.size() && !results[i].Ok) {
                    // Said once for all the files below one folder.
                    if (std::find(counts.Warnings.begin(), counts.Warnings.end(),
                                  results[i].Error) == counts.Warnings.end()) {
                        counts.Warnings.push_back(results[i].Error);
                    }
                } else {
                    listed.erase(stale[i]);
                    ++counts.Removed;
                }
            }
        }
        std::vector<std::string> empty = emptyFolders();
        // Deepest first: a folder below another has the longer path.
        std::sort(empty.begin(), empty.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        if (!empty.empty()) {
            const std::vector<TRemoteFiles::TResult> results = remote.RemoveFolders(empty);
            for (std::size_t i = 0; i < empty.size(); ++i) {
                // A folder that still holds something stays listed, to go
                // once it is empty.
                if (i >= results.size() || results[i].Ok) madeFolders.erase(empty[i]);
            }
        }
    }

    // The list, written when it changed (and not already put in place with
    // the files). The copy kept here is of what the server has now: the
    // list written, with the time given to it, or the list as read there.
    const std::string newList = listOf(listed);
    bool copyChanged = copy.Valid && !(copyBefore.Valid && copyBefore.Size == copy.Size &&
                                       copyBefore.Time == copy.Time);
    const bool placed = listPlaced && newList == foreseen;
    if (placed || !hadList || newList != listText) {
        copy.Valid = false;
        if (place.Folder) copyChanged = true;  // the copy read no longer holds
        if (!placed) remote.WriteFile(listName, newList, listTime);
        copy = {true, newList.size(), listTime, newList};
    }
    journal.Finish();
    if (place.Folder && copyChanged) {
        try {
            place.Folder->ReplaceFile(copyName, ListCopyText(copy), TReplaceOptions{},
                                      place.Shown + ".list");
        } catch (const std::exception&) {
            // Without it the next publish reads the list from the server.
            place.Folder->RemoveFile(copyName);
        }
    }

    if (cancel) {
        throw EmekError("Publishing was cancelled after " + Grouped(sent.size()) + " of " +
                        Grouped(toSend.size()) + " files; each file on the server is whole, "
                        "and the next publish sends the rest.");
    }
    if (!changed.empty()) {
        throw EmekError("Publishing stopped after " + Grouped(sent.size()) + " of " +
                        Grouped(toSend.size()) + " files: " + changed +
                        " changed while it was sent, as when the site is being generated; the "
                        "server keeps every file whole and as its list says. Publish again "
                        "once generation has ended.");
    }
    if (!failures.empty() && sent.size() < toSend.size()) {
        throw EmekError("Published " + Grouped(sent.size()) + " of " + Grouped(toSend.size()) +
                        " files; " + Grouped(toSend.size() - sent.size()) +
                        " could not be sent: " + failures.front());
    }
    if (!failures.empty()) {
        throw EmekError("The publish did not finish, though all " + Grouped(sent.size()) +
                        " files were sent: " + failures.front());
    }
    return counts;
}
