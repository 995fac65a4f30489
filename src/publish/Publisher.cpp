#include "Publisher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "PublishedList.h"
#include "SiteId.h"
#include "mekError.h"

namespace {

// The first entry of the journal.
constexpr std::string_view kJournalHeader = "quillmark publish journal 1";
// Lists longer than this are not read, as in the output folder.
constexpr std::size_t kMaxListSize = TOutputManifest::kMaxListSize;
// At most this much of another site's name goes into a message.
constexpr std::size_t kMaxShownName = 80;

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
    TJournal(const TPublishJournal& where, std::string base, std::string owner)
        : FWhere(where),
          FBase(std::move(base)),
          FOwner(std::move(owner)),
          FSendingName(where.Name + ".sending") {}

    // What an earlier publish left: the files it was about to send, and
    // those it had in place, as entries of the site's.
    void Read(std::vector<TManifestEntry>& sending, std::vector<TManifestEntry>& placed) {
        if (!FWhere.Folder) return;
        for (TManifestEntry& entry : ReadLog(FSendingName)) {
            sending.push_back(entry);
            FOldSending.push_back(std::move(entry));
        }
        for (TManifestEntry& entry : ReadLog(FWhere.Name)) {
            placed.push_back(entry);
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
            entry.owner = FOwner;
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
    const std::string FOwner;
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

// A name read from the server, fit for a message: control characters as
// "?", and cut short when long.
std::string Printable(std::string_view name) {
    std::string shown;
    for (const char c : name.substr(0, kMaxShownName)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (name.size() > kMaxShownName) shown += "...";
    return shown;
}

// A small file of the journal's folder: empty when there is none.
std::string ReadOwnFile(const TPublishJournal& place, const std::string& name) {
    std::string text;
    if (!place.Folder || ReadSmallFile(*place.Folder, name, text) != ReadResult::Read) text.clear();
    return text;
}

// Refuses, before anything is sent, what this site would put where another
// site's file (or folder) stands on the list.
void RefuseClashes(const TLocalFiles& files, const TPublishedList& list,
                   const TPublishedSite& site) {
    if (list.Others.empty()) return;
    std::vector<std::string> clashes;
    std::vector<std::string> owners;  // the other sites named, in order
    auto clash = [&](const std::string& path, const TManifestEntry& theirs) {
        clashes.push_back(path);
        if (std::find(owners.begin(), owners.end(), theirs.owner) == owners.end()) {
            owners.push_back(theirs.owner);
        }
    };
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    for (const TLocalFile& file : files.Files) {
        for (const std::string& path : {file.Path, file.Path + "/"}) {
            const auto found = list.Others.find(path);
            if (found != list.Others.end()) clash(file.Path, found->second);
        }
        AddFoldersOf(file.Path, folders, seen);
    }
    for (const std::string& folder : folders) {
        const auto found = list.Others.find(folder.substr(0, folder.size() - 1));
        if (found != list.Others.end()) clash(folder, found->second);
    }
    if (clashes.empty()) return;
    std::string names;
    bool sameName = false;
    std::string sameId;
    for (std::size_t i = 0; i < owners.size() && i < 3; ++i) {
        TPublishedSite other;
        ParsePublishedOwner(owners[i], other);
        names += (i == 0 ? "" : i + 1 == std::min<std::size_t>(owners.size(), 3) ? " and " : ", ");
        names += "\"" + Printable(other.Name) + "\"";
        if (other.Name == site.Name && sameId.empty()) {
            sameName = true;
            sameId = other.Id;
        }
    }
    if (owners.size() > 3) names += " and others";
    throw EmekError(
        "Nothing was published: " + Grouped(clashes.size()) +
        (clashes.size() == 1 ? " file" : " files") + " of this site would replace what " +
        (owners.size() == 1 ? "the site " : "the sites ") + names +
        " published into the same folder on the server: " + FirstOf(clashes) +
        ". A publish never replaces another site's files: give each site a folder of its own "
        "there, or take these paths out of one of them." +
        (sameName ? " (That site has this site's name: if it is this site, whose file lost its "
                    "id, give the file's config element siteid='" +
                        Printable(sameId) + "' again.)"
                  : ""));
}

}  // namespace

bool ParsePlainNumber(std::string_view digits, std::uint64_t limit, std::uint64_t& value) {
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
}

std::string PublishedOwner(const TPublishedSite& site) {
    return site.Id + " " + site.Name;
}

bool ParsePublishedOwner(std::string_view owner, TPublishedSite& site) {
    const std::size_t blank = owner.find(' ');
    if (blank == std::string_view::npos || !IsSiteId(owner.substr(0, blank))) return false;
    site.Id = std::string(owner.substr(0, blank));
    site.Name = std::string(owner.substr(blank + 1));
    return true;
}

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
    std::uint64_t size = 0, time = 0;
    if (space == std::string_view::npos ||
        !ParsePlainNumber(line.substr(0, space), kMaxListSize, size) ||
        !ParsePlainNumber(line.substr(space + 1), 0xffffffffu, time)) {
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

TFolderPublisher::TFolderPublisher(TPublishedSite site) : FSite(std::move(site)) {
    if (!IsSiteId(FSite.Id)) {
        throw EmekError("The site has no site id of the form Quillmark makes, so its files on the "
                        "server cannot be told from other sites'; nothing was published.");
    }
}

TFolderPublisher::~TFolderPublisher() = default;

bool TFolderPublisher::NothingToChange(const TLocalFiles& files, const TPublishHooks& hooks) {
    const TPublishJournal& place = hooks.Journal;
    if (!FCopy.Valid || !ReadOwnFile(place, place.Name).empty() ||
        !ReadOwnFile(place, place.Name + ".sending").empty()) {
        return false;
    }
    // Kept for Publish, should the list on the server be this copy.
    FCopyList = ReadPublishedList(FCopy.Text, FSite);
    const TPublishedList& list = *FCopyList;
    if (!list.Known || !list.Whole || !list.Unclaimed.empty()) return false;
    std::unordered_set<std::string> needed(files.Folders.begin(), files.Folders.end());
    std::size_t ourFiles = 0;
    for (const auto& [path, entry] : list.Ours) {
        if (entry.kind == TManifestEntry::Kind::File) ++ourFiles;
    }
    if (ourFiles != files.Files.size()) return false;
    for (const TLocalFile& file : files.Files) {
        const auto found = list.Ours.find(file.Path);
        if (found == list.Ours.end() || found->second.kind != TManifestEntry::Kind::File ||
            found->second.stamp.Size != file.Stamp.Size || found->second.stamp.Hash != file.Stamp.Hash) {
            return false;
        }
        std::vector<std::string> unused;
        AddFoldersOf(file.Path, unused, needed);
    }
    for (const auto& [path, entry] : list.Ours) {
        if (entry.kind == TManifestEntry::Kind::Folder && !needed.count(path)) return false;
    }
    return true;
}

void TFolderPublisher::ReadList(TRemoteFiles& remote, const TPublishHooks& hooks,
                                const TLocalFiles* files) {
    const TPublishJournal& place = hooks.Journal;
    if (place.Folder) FCopy = ParseListCopy(ReadOwnFile(place, place.Name + ".list"));
    FCopyBefore = FCopy;
    const std::string listName(kListName);
    // The folders publishes made are looked at from the start, in the same
    // flight as the list (as this machine last saw it), and while the output
    // is still being made: nothing is written into a folder before it is
    // known to be a real one, and this way the answers are in when the
    // files go.
    if (FCopy.Valid) remote.Foresee(FoldersNamedIn(FCopy.Text));
    // A publish that will change nothing needs no lock.
    const bool quiet = files && NothingToChange(*files, hooks);
    FHadList = remote.ReadFile(listName, FListText, kMaxListSize, &FCopy);
    FRead = FCopy;
    // The folder itself is made only when there is no list: a list read
    // means it stands.
    if (!FHadList) remote.OpenRoot();
    FListRead = true;
    if (FHadList) remote.Foresee(FoldersNamedIn(FListText));
    // The lock goes out now, once the folder is known to be a real one,
    // with a look at the list under it; its answer is waited for only before
    // the first write (EnsureLocked), so that it comes in meanwhile (while
    // the output is made, say) instead of costing a round trip of its own.
    if (!quiet) FLock.Begin(remote, listName);
}

bool TFolderPublisher::ListAsRead() const {
    const TRemoteFiles::TEntry& watched = FLock.Watched();
    if (!FHadList) return watched.Kind == TRemoteFiles::TKind::None;
    return FRead.Valid && watched.Kind == TRemoteFiles::TKind::File &&
           watched.Size == FRead.Size && FLock.WatchedTime() == FRead.Time &&
           FLock.WatchedTime() != 0;
}

void TFolderPublisher::EnsureLocked(TRemoteFiles& remote) {
    FLock.CheckHeld();
    const std::string listName(kListName);
    if (!FLock.Held()) {
        if (!FLock.Begun()) FLock.Begin(remote, listName);
        if (!FLock.Finish()) {
            throw EmekError("Cannot create file " +
                            remote.Shown(std::string(TFolderLock::kName)) +
                            ": the folder is gone.");
        }
        FLock.CheckHeld();
        FListChecked = false;
    }
    if (FListChecked) return;
    // The list as it is under the lock: when it is the one read (by its
    // size and time on the server), or there is still none, the publish
    // goes on from what it read; else it is read again.
    FListChecked = true;
    if (ListAsRead()) return;
    std::string text;
    TRemoteFiles::TKnownFile known = FRead;
    const bool there = remote.ReadFile(listName, text, kMaxListSize, &known);
    if (there != FHadList || text != FListText) {
        throw EmekError("The list " + remote.Shown(listName) +
                        " changed while this publish read it (another publish into the folder "
                        "ended meanwhile); nothing was changed there: publish again.");
    }
}

TPublishCounts TFolderPublisher::Publish(const TFolder& output, const TLocalFiles& files,
                                         TRemoteFiles& remote, const TPublishHooks& hooks,
                                         const std::atomic<bool>& cancel) {
    // The lock on the server goes when the publish ends, whatever the end.
    struct TReleaseAtEnd {
        TFolderLock& Lock;
        ~TReleaseAtEnd() { Lock.Release(); }
    } releaseAtEnd{FLock};
    TPublishCounts counts;
    const std::string listName(kListName);
    const std::string owner = PublishedOwner(FSite);

    // Names the server's folder keeps for this program.
    for (const TLocalFile& file : files.Files) {
        if (file.Path == kListName || file.Path == TFolderLock::kName ||
            file.Path == std::string(TFolderLock::kName) + ".list") {
            throw EmekError("Nothing was published: the site has a file " + file.Path +
                            ", a name Quillmark keeps on the server for its " +
                            (file.Path == kListName ? "list of what was published"
                                                    : "lock of the folder") +
                            "; rename it in the site's files folder.");
        }
    }

    // What earlier publishes put there, whose each entry is, and what of
    // this site's this machine put there itself.
    if (!FListRead) ReadList(remote, hooks, &files);
    const TPublishJournal& place = hooks.Journal;
    const std::string copyName = place.Name + ".list";
    const std::string ownName = place.Name + ".own";
    const std::string& listText = FListText;
    const bool hadList = FHadList;
    TRemoteFiles::TKnownFile& copy = FCopy;
    const TRemoteFiles::TKnownFile& copyBefore = FCopyBefore;
    TPublishedList list =
        FCopyList && copyBefore.Valid && hadList && listText == copyBefore.Text
            ? std::move(*FCopyList)
            : ReadPublishedList(hadList ? std::string_view(listText) : "", FSite);
    FCopyList.reset();
    const bool listTrusted = list.Whole;
    if (!listTrusted) {
        counts.Warnings.push_back(
            "The list " + listName +
            " on the server holds entries Quillmark did not write, so this publish "
            "removes nothing there and writes a fresh list.");
    }
    // Whether the list may come out other than it was read: it is written
    // (and this machine's record with it) only then.
    bool changed = !hadList || !listTrusted;
    for (const auto& [path, entry] : list.Ours) {
        if (entry.owner != owner) changed = true;  // the site's name changed
    }
    // This machine's record is read when something may be removed, or
    // when the record is written again.
    std::string ownText;
    bool proved = false;
    auto prove = [&] {
        if (proved) return;
        proved = true;
        ownText = ReadOwnFile(place, ownName);
        ProveByRecord(list, ownText, FSite);
    };
    if (!place.Earlier.empty() && !list.Unclaimed.empty()) {
        const std::size_t unclaimed = list.Unclaimed.size();
        const TRemoteFiles::TKnownFile earlier =
            ParseListCopy(ReadOwnFile(place, place.Earlier + ".list"));
        if (earlier.Valid) ClaimByEarlierList(list, earlier.Text);
        if (list.Unclaimed.size() != unclaimed) changed = true;
    }
    TEntries& listed = list.Ours;

    // What this machine sent before a connection dropped, on top of the
    // same list: the files placed are proven, those under way only known.
    TJournal journal(hooks.Journal, JournalBase(hadList, listText), owner);
    {
        std::vector<TManifestEntry> sending, placed;
        journal.Read(sending, placed);
        if (!sending.empty() || !placed.empty()) changed = true;
        for (TManifestEntry& entry : sending) {
            if (listed.count(entry.path) || list.Others.count(entry.path)) continue;
            list.Unclaimed.erase(entry.path);
            std::string path = entry.path;
            listed.emplace(std::move(path), std::move(entry));
        }
        for (TManifestEntry& entry : placed) {
            if (list.Others.count(entry.path)) continue;
            list.Unclaimed.erase(entry.path);
            list.Proven.insert(entry.path);
            listed[entry.path] = std::move(entry);
        }
    }

    // Nothing goes where another site's files are.
    RefuseClashes(files, list, FSite);

    // What to send: what the list does not have with the same bytes. A file
    // of the form before's entries that is alike becomes the site's.
    std::vector<std::size_t> toSend;
    std::unordered_set<std::string> local;
    local.reserve(files.Files.size());
    auto alike = [](const TManifestEntry& entry, const TLocalFile& file) {
        return entry.kind == TManifestEntry::Kind::File && entry.stamp.Size == file.Stamp.Size &&
               entry.stamp.Hash == file.Stamp.Hash;
    };
    for (std::size_t i = 0; i < files.Files.size(); ++i) {
        const TLocalFile& file = files.Files[i];
        local.insert(file.Path);
        const auto it = listed.find(file.Path);
        if (it != listed.end() && alike(it->second, file)) {
            ++counts.Unchanged;
            continue;
        }
        const auto earlier = list.Unclaimed.find(file.Path);
        if (it == listed.end() && earlier != list.Unclaimed.end() && alike(earlier->second, file)) {
            ++counts.Unchanged;
            listed.insert(list.Unclaimed.extract(earlier));
            changed = true;
            continue;
        }
        toSend.push_back(i);
    }
    // So does a folder of theirs that the site's files go into.
    std::unordered_set<std::string> needed(files.Folders.begin(), files.Folders.end());
    for (const std::string& path : local) {
        std::vector<std::string> unused;
        AddFoldersOf(path, unused, needed);
    }
    for (auto it = list.Unclaimed.begin(); it != list.Unclaimed.end();) {
        const auto next = std::next(it);
        if (it->second.kind == TManifestEntry::Kind::Folder && needed.count(it->first)) {
            listed.insert(list.Unclaimed.extract(it));
            changed = true;
        }
        it = next;
    }

    // A path the list does not name as this site's may hold a file
    // somebody put there by hand: replacing it is the user's decision.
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
            FLock.Progress();  // an answer may have taken a while
        }
    }

    // The folders the files sent go into, made where missing in the same
    // flight as the files.
    std::unordered_set<std::string> madeFolders;  // the site's folders on the list
    for (const auto& [path, entry] : listed) {
        if (entry.kind == TManifestEntry::Kind::Folder) madeFolders.insert(path);
    }
    // Those this connection has seen standing there as real folders already
    // need no making.
    TRemoteFiles::TFolders folders;
    {
        std::unordered_set<std::string> seen;
        std::vector<std::string> all;
        for (const std::size_t i : toSend) AddFoldersOf(files.Files[i].Path, all, seen);
        for (std::string& folder : all) {
            if (!remote.KnownRealFolder(folder)) folders.Paths.push_back(std::move(folder));
        }
    }

    // What the site no longer has, to go once everything else is in place:
    // files of its own on the list that are still the size sent (a file only
    // known to have been under way is not provably what was sent: it stays),
    // then the folders the publishes made that are left empty. Only what
    // this machine's record proves goes; the rest is left, and said so.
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
        std::vector<std::string> empty;
        for (const std::string& folder : madeFolders) {
            if (!needed.count(folder)) empty.push_back(folder);
        }
        return empty;
    };
    auto sorted = [](const std::unordered_set<std::string>& paths) {
        std::vector<std::string> ordered(paths.begin(), paths.end());
        std::sort(ordered.begin(), ordered.end());
        return ordered;
    };
    // The list: the site's files in place and folders made, with what the
    // form before and other sites have there.
    auto listOf = [&] { return PublishedListText(list, sorted(madeFolders), FSite); };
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
    // The site's entry of a file in place.
    auto placedEntry = [&](const TLocalFile& file) {
        return TManifestEntry{TManifestEntry::Kind::File, owner, file.Path, file.Stamp};
    };
    // When the publish will remove nothing, the list it ends with is known
    // now, should every file go and no folder need making: it is staged
    // beside the lock as the files go, to be put in place, should it hold,
    // in the same round trip as the lock goes.
    std::string foreseen;
    if (!uploads.empty() && listTrusted && staleFiles().empty() && emptyFolders().empty()) {
        TPublishedList all = list;
        for (const std::size_t i : toSend) {
            const TLocalFile& file = files.Files[i];
            all.Unclaimed.erase(file.Path);
            all.Ours[file.Path] = placedEntry(file);
        }
        foreseen = PublishedListText(all, sorted(madeFolders), FSite);
        if (hadList && foreseen == listText) foreseen.clear();
    }
    // The lock asked for with the list's read (not answered yet, as a
    // rule) is waited for by the upload itself: its answer comes in before
    // that of any file's first request, and nothing is written (or removed)
    // before it says the lock is this publish's and the list under it is
    // the one read. A publish that makes folders (a first one, as a rule)
    // waits for it first: none is made before the lock is this publish's.
    const bool overlapped = !uploads.empty() && folders.Paths.empty() && FLock.Begun() &&
                            !FLock.Held();
    if (!uploads.empty() && !overlapped) EnsureLocked(remote);
    bool writable = FLock.Held();
    if (writable && !foreseen.empty()) FLock.Stage(foreseen);

    std::vector<std::string> failures;
    std::string changedHere;  // a file that changed here while it was sent
    std::unordered_set<std::string> sent;
    auto report = [&] {
        FLock.Progress();
        if (hooks.Progress) hooks.Progress(progress);
    };
    report();
    TRemoteFiles::TProgress upload;
    upload.Done = [&](std::size_t index, const TRemoteFiles::TResult& result) {
        const TLocalFile& file = files.Files[toSend[index]];
        ++progress.FilesDone;
        progress.Current = file.Path;
        if (result.Ok) {
            changed = true;
            sent.insert(file.Path);
            TManifestEntry entry = placedEntry(file);
            journal.Placed(entry);
            list.Unclaimed.erase(file.Path);
            list.Proven.insert(file.Path);
            listed[file.Path] = std::move(entry);
        } else {
            failures.push_back(result.Error);
            if (result.Changed && changedHere.empty()) changedHere = file.Path;
        }
        report();
    };
    upload.Sent = [&](std::uint64_t bytes) {
        progress.BytesDone = bytes;
        report();
    };
    upload.MayWrite = [&] {
        if (writable) return true;
        if (!FLock.TakenNow() || !ListAsRead()) return false;
        FListChecked = true;
        writable = true;
        if (!foreseen.empty()) FLock.Stage(foreseen);
        return true;
    };
    // A connection that fails here raises: the list cannot be written over
    // it, and the journal keeps what is in place for the next publish.
    if (!uploads.empty()) {
        remote.Upload(uploads, upload, cancel, folders.Paths.empty() ? nullptr : &folders);
    }
    if (!uploads.empty() && !writable) {
        // The lock was not this publish's when the files went (held by
        // another, or stale), or the list changed before it was taken:
        // nothing was written. Taken now (a stale one taken over, else this
        // raises what holds it), and the files sent again.
        EnsureLocked(remote);
        writable = true;
        if (!foreseen.empty()) FLock.Stage(foreseen);
        remote.Upload(uploads, upload, cancel, nullptr);
    }
    for (std::size_t i = 0; i < folders.Paths.size(); ++i) {
        if (i < folders.Made.size() && folders.Made[i]) {
            changed = true;
            madeFolders.insert(folders.Paths[i]);
            list.Proven.insert(folders.Paths[i]);
        }
    }
    // A folder that could not be made says why its files did not go.
    for (std::size_t i = folders.Results.size(); i-- > 0;) {
        if (!folders.Results[i].Ok) failures.insert(failures.begin(), folders.Results[i].Error);
    }
    counts.Sent = sent.size();
    const bool finished = !cancel && failures.empty() && sent.size() == toSend.size();

    // What the site no longer has goes once everything else is in place:
    // what this machine's record proves. The rest is looked at: what is
    // gone from the server leaves the list, what stands there stays on it,
    // and is named once.
    if (finished && listTrusted && (!staleFiles().empty() || !emptyFolders().empty() ||
                                    !list.Unclaimed.empty())) {
        EnsureLocked(remote);
        prove();
        // Whatever goes or is found gone leaves the list.
        changed = true;
        std::vector<std::string> stale, unproven;
        for (std::string& path : staleFiles()) {
            (list.Proven.count(path) ? stale : unproven).push_back(std::move(path));
        }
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
        std::vector<std::string> empty;
        for (std::string& folder : emptyFolders()) {
            (list.Proven.count(folder) ? empty : unproven).push_back(std::move(folder));
        }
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
        // The form before's entries of paths the site no longer has are
        // nobody's for certain either.
        for (const auto& [path, entry] : list.Unclaimed) {
            if (!local.count(path) && !needed.count(path)) unproven.push_back(path);
        }
        if (!unproven.empty()) {
            std::sort(unproven.begin(), unproven.end());
            std::vector<std::string> asked;
            for (const std::string& path : unproven) {
                asked.push_back(path.back() == '/' ? path.substr(0, path.size() - 1) : path);
            }
            const std::vector<TRemoteFiles::TEntry> found = remote.Stat(asked);
            std::vector<std::string> left;
            for (std::size_t i = 0; i < unproven.size(); ++i) {
                const std::string& path = unproven[i];
                if (i < found.size() && found[i].Kind == TRemoteFiles::TKind::None) {
                    listed.erase(path);
                    madeFolders.erase(path);
                    list.Unclaimed.erase(path);
                } else {
                    left.push_back(path);
                }
            }
            if (!left.empty()) {
                counts.Warnings.push_back(
                    "This machine has no record of putting there " + Grouped(left.size()) +
                    " of the files and folders the list " + listName +
                    " on the server names as published (forged there, or published from another "
                    "machine, or before this machine kept its record), so this publish left " +
                    (left.size() == 1 ? "it" : "them") + ": " + FirstOf(left) +
                    ". Remove by hand what the site no longer has.");
            }
        }
    }

    // The list, written when it changed: staged (again, unless what was
    // foreseen holds) and put in place as the lock goes. The copy kept here
    // is of what the server has now: the list written, with the time given
    // to it, or the list as read there.
    const std::string newList = changed ? listOf() : std::string();
    bool copyChanged = copy.Valid && !(copyBefore.Valid && copyBefore.Size == copy.Size &&
                                       copyBefore.Time == copy.Time);
    if (!hadList || (changed && newList != listText)) {
        copy.Valid = false;
        if (place.Folder) copyChanged = true;  // the copy read no longer holds
        EnsureLocked(remote);
        if (FLock.Staged() != newList) FLock.Stage(newList);
        FLock.PlaceAndRelease(listName, listTime);
        copy = {true, newList.size(), listTime, newList};
    }
    // This machine's record of what it put there, before the journal that
    // knows it too goes.
    if (place.Folder && changed) {
        prove();
        const std::string record = OwnRecordText(list, sorted(madeFolders), FSite);
        try {
            if (record != ownText) {
                place.Folder->ReplaceFile(ownName, record, TReplaceOptions{}, place.Shown + ".own");
            }
        } catch (const std::exception& error) {
            counts.Warnings.push_back(ErrorText(error) +
                                      " (what this publish sent is not removed by later "
                                      "publishes from this machine)");
        }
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
    if (!changedHere.empty()) {
        throw EmekError("Publishing stopped after " + Grouped(sent.size()) + " of " +
                        Grouped(toSend.size()) + " files: " + changedHere +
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
    if (const std::string error = FLock.Release(); !error.empty()) {
        counts.Warnings.push_back("The folder's lock was left on the server: " + error);
    }
    return counts;
}
