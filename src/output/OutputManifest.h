#pragma once

// The list of what generation wrote into an output folder, kept in the folder
// itself, so that the next run removes the pages it no longer writes (a page
// deleted or renamed, a folder moved) and the folders it made that are left
// empty, and never anything it did not write itself; and so that it can tell
// a page it would write the same again without reading it: each file's
// stamp (size, modification time, hash of its bytes) is kept with it.
//
// Paths are relative to the output folder, names joined by "/", folders
// ending with "/". Each entry names the site that wrote it: the site file's
// full path, or, for a site never saved, its root folder's name. A run only
// writes over and removes what its own site wrote, so the files of other
// sites generated into the same folder stay listed and stay where they are.
//
// The list is read back from a folder anybody may write into, so it is
// untrusted: an entry is taken only when every field is well formed and its
// path is plain names below the output folder. A list that holds anything
// else is not used to remove anything (see Problem). A file is removed only
// while it still is what the list says was written (its size with its time,
// or with the hash of its bytes).
//
// Before a run makes a folder or writes a file it adds it to an intent: the
// folder, or the file with its size and the hash of the bytes about to be
// written (a copy: its source's size and time). A run killed half-way leaves
// the intent, which the next run takes into the list, so that no file a run
// made is ever unknown, and each is still known by what was written. The
// intent is not synced to the device for each entry: that would wait for
// every page written before it, on most file systems, and double the time
// of a run. After a power cut (not a kill) it may therefore lack the last
// files; the next run then takes them for files it did not write, and
// neither removes them nor writes over them, but says so.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Folder.h"

// Who generates: the site file (its full path without links; empty for a
// site never saved) and the site's root folder's name.
struct TSiteIdentity {
    std::string File;
    std::string Root;
    // The name that entries of this site carry.
    std::string Owner() const { return File.empty() ? Root : File; }
};

// One entry of the list.
struct TManifestEntry {
    enum class Kind : char {
        File = 'F',    // a file written, with its stamp (a time of 0: not known)
        Folder = 'D',  // a folder made
    };
    Kind kind = Kind::File;
    std::string owner;
    std::string path;
    TFileStamp stamp;  // of a File
};

// The list's text taken apart. Malformed: an entry was not well formed (and
// was left out); entries holds the well-formed ones, each path once.
struct TManifestText {
    bool known = false;  // the first entry is a header this program writes
    bool malformed = false;
    bool legacy = false;  // the form before entries named their site file
    std::vector<TManifestEntry> entries;
};

// Reads a list, or an intent (header names which), exactly: each field as
// written, blanks and all. A text cut short ends at its last whole entry.
TManifestText ParseManifest(std::string_view text, std::string_view header);
// Writes a list or an intent: the header, then each entry as the reader
// reads it, its site named once in an owner line.
class TManifestWriter {
public:
    explicit TManifestWriter(std::string_view header);
    void Add(const TManifestEntry& entry);
    const std::string& Text() const { return FText; }

private:
    std::string FText;
    std::unordered_map<std::string, std::size_t> FOwners;
};
// Reads the file name in folder whole when it is a regular file (not a link)
// of at most TOutputManifest::kMaxListSize bytes, the lists' bound. Missing:
// absent, nothing else is wrong. Refused: it is there but is no such file.
enum class ReadResult { Read, Missing, Refused };
ReadResult ReadSmallFile(const TFolder& folder, std::string_view name, std::string& text);
// True for a path of plain names below a folder: relative, no empty part,
// no "." or "..", no name longer than a file name may be, ending with "/"
// exactly when folder is set.
bool IsPlainRelativePath(std::string_view path, bool folder);

// This site's entries in the list a finished run left in the output folder,
// in order: for what reads the output after a run (publishing). Raises
// EmekError naming the list (shown: the output folder, ending with "/")
// when there is none, when it is not one this program wrote or holds
// entries it did not write, or when a run did not finish.
std::vector<TManifestEntry> ReadOwnEntries(const TFolder& output, const TSiteIdentity& site,
                                           const std::string& shown);

class TOutputManifest {
public:
    // The file in the output folder that holds the list, and the intent of
    // a run under way.
    static constexpr std::string_view kFileName = ".quillmark-files";
    static constexpr std::string_view kIntentName = ".quillmark-intent";
    // Lists longer than this are not read: no site comes near it.
    static constexpr std::size_t kMaxListSize = std::size_t{256} << 20;

    // Who owns an entry, for this run.
    enum class TClaim {
        None,    // not listed
        Ours,    // listed as this site's
        Orphan,  // listed as a site's whose file is gone
        Other,   // another site's
    };

    // Reads the list an earlier run left in the output folder (none:
    // empty), and the intent of a run that did not end. site: who runs now.
    void Read(const TFolder& output, const TSiteIdentity& site);
    // The line that says why the list was not used to remove anything;
    // empty when it was read whole.
    const std::string& Problem() const { return FProblem; }
    // True when a run was under way and did not end (its intent was found).
    bool Interrupted() const { return FInterrupted; }

    // Who the list says wrote path; owner is set to the owner's name for
    // Other and Orphan.
    TClaim Claim(const std::string& path, std::string* owner = nullptr) const;
    // The stamp the earlier run kept for the file at path when this site
    // wrote it; nullptr otherwise. Safe to call from another thread while
    // this run adds.
    const TFileStamp* OldStamp(const std::string& path) const;
    // Nothing of this identity (the site file, the files folder) is ever
    // removed, whatever the list says.
    void Protect(dev_t device, ino_t inode) { FProtected.push_back({device, inode}); }

    // Opens the intent before anything is made (an intent a run that did
    // not end left is added to). shown: the output folder's name in
    // messages, ending with "/".
    void BeginIntent(const TFolder& output, const std::string& shown);
    // Adds to the intent what this run is about to make, and returns once
    // it is on the device: files with what is known of their stamps, and
    // folders (ending with "/"; their stamps count for nothing).
    using TIntended = std::vector<std::pair<std::string, TFileStamp>>;
    void Intend(const TIntended& paths);

    // What this run wrote, or found already as it would have written it.
    void AddFile(std::string path);
    // The stamp of a file of this run, once it is known.
    void SetStamp(const std::string& path, const TFileStamp& stamp);
    // A folder this run entered (path ends with "/"); created: it made it.
    void AddFolder(std::string path, bool created);

    // Removes what this site wrote before and this run did not, where it is
    // still what was written, then the folders it made there that are left
    // empty; never a path for which keep returns true, nothing at all when
    // the list had a Problem. Returns the number of files removed.
    int RemoveStale(const TFolder& output, const std::function<bool(const std::string&)>& keep);
    // Whether what stands at path (a file, or a folder ending with "/") is
    // this site's own listed entry, with everything below it: it may then
    // go where this run writes something else (a file where a folder goes,
    // or the reverse).
    bool OwnsWhole(const TFolder& output, const std::string& path) const;
    // Removes it, as OwnsWhole found it; false when it could not.
    bool RemoveInTheWay(const TFolder& output, const std::string& path);

    // Writes the list (when it changed), then drops the intent: this
    // run's entries, other sites', and this site's earlier ones that it did
    // not remove (all of them when the run did not finish, so that nothing
    // is forgotten). shown: the output folder's name in messages, ending
    // with "/".
    void Write(const TFolder& output, bool finished, const std::string& shown);

private:
    struct Old {
        TManifestEntry entry;
        TClaim claim;
        // What a run that was killed may have written over it.
        TFileStamp intended;
        bool wasIntended = false;
    };

    // Whether the file name in folder is still what old says was written,
    // and may go.
    bool Removable(const TFolder& folder, std::string_view name, const Old& old) const;
    bool IsProtected(const struct stat& info) const;
    // Opens the folder holding path, following no link; not Valid when there
    // is none. name is set to the last step.
    static TFolder FolderOf(const TFolder& output, std::string_view path, std::string_view& name);
    void Fold(TManifestText&& text);
    // What stands at path and below it, deepest first (folders ending with
    // "/"); false when any of it is not this site's.
    bool Collect(const TFolder& output, const std::string& path,
                 std::vector<std::string>& found) const;

    TSiteIdentity FSite;
    std::string FProblem;
    bool FInterrupted = false;
    std::vector<Old> FOld;  // as read, in order
    std::unordered_map<std::string, std::size_t> FOldIndex;
    std::unordered_set<std::string> FFiles, FFolders;
    std::unordered_map<std::string, TFileStamp> FStamps;
    std::vector<std::string> FOrder;                // this run's paths, in order
    std::unordered_set<std::string> FDropped;  // this site's old ones the new list leaves out
    TAppendLog FIntent;
    // The list as it was read: a list the run would write the same is not
    // written again.
    std::size_t FReadSize = 0;
    std::uint64_t FReadHash = 0;
    std::vector<std::pair<dev_t, ino_t>> FProtected;
};
