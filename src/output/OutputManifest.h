#pragma once

// The list of what generation wrote into an output folder, kept in the folder
// itself, so that the next run removes the pages it no longer writes (a page
// deleted or renamed, a folder moved) and the folders it made that are left
// empty, and never anything it did not write itself; and so that it can tell
// a page it would write the same again without reading it: each file's
// stamp (size, modification time, hash of its bytes) is kept with it.
//
// Paths are relative to the output folder, names joined by "/", folders
// ending with "/". Each entry names the site that wrote it (by its root
// folder's name): a run only removes what its own site wrote, so the files of
// other sites generated into the same folder stay listed and stay where they
// are.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Folder.h"

class TOutputManifest {
public:
    // The file in the output folder that holds the list.
    static constexpr std::string_view kFileName = ".quillmark-files";

    // Reads the list an earlier run left in the output folder (none: empty).
    // root is the name of the site's root folder, which names this run's
    // entries.
    void Read(const TFolder& output, std::string_view root);

    // The stamp the earlier run kept for the file at path; nullptr when it
    // kept none. Safe to call from another thread while this run adds.
    const TFileStamp* OldStamp(const std::string& path) const;

    // What this run wrote, or found already as it would have written it.
    void AddFile(std::string path);
    // The stamp of a file of this run, once it is known.
    void SetStamp(const std::string& path, const TFileStamp& stamp);
    // A folder this run entered (path ends with "/"); created: it made it.
    void AddFolder(std::string path, bool created);

    // Removes the files an earlier run wrote below the root folder and this
    // one did not, then the folders it made there that are left empty.
    // Returns the number of files removed.
    int RemoveStale(const TFolder& output) const;
    // Writes the list: this run's, and what it leaves of the earlier one
    // (all of it when the run did not finish, so that nothing is forgotten).
    // shown: the output folder's name in messages, ending with "/".
    void Write(const TFolder& output, bool finished, const std::string& shown) const;

private:
    struct Entry {
        std::string path;
        std::string owner;  // the root folder's name of the site that wrote it
        TFileStamp stamp;
        bool stamped = false;
    };

    bool Ours(const Entry& entry) const { return entry.owner == FRoot; }
    // Opens the folder holding path, following no link; not Valid when there
    // is none. name is set to the last step.
    static TFolder FolderOf(const TFolder& output, std::string_view path, std::string_view& name);

    std::string FRoot;  // the site's root folder's name
    std::vector<Entry> FOld;  // as read, in order
    std::unordered_map<std::string, std::size_t> FOldIndex;
    std::unordered_set<std::string> FFiles, FFolders;
    std::unordered_map<std::string, TFileStamp> FStamps;
    std::vector<std::string> FOrder;  // this run's paths, in order
};
