#pragma once

// A record of what a finished generation was made from, kept in the output
// folder beside its list, so that a later command given the very same
// inputs can tell without loading the site that the output is already what
// generation would write, and skip it: a publish with nothing changed then
// costs a look at the files instead of a load of the whole site.
//
// The inputs are named by a key the caller builds (TInputsKey): the status
// of each file and folder generation reads (the site file, the program, its
// default template, the site's files folder), taken before they are read,
// and facts such as the output folder's path. A status is an identity (the
// device, the inode), a size, and the times of the last change to the data
// and to the status, as git's index keeps them; a change that keeps all of
// them (a write within the clock tick in which the status was taken) is the
// one a status cannot show, so the key is not made at all while a file is
// that recent, and that run keeps no record.
//
// The record names the key (by its hash) and the list's own status just
// after the run wrote it; it holds while both are unchanged, no run is half
// done (the list's intent), and every file the list names as this site's
// still has the size and time listed. Any run of any site that writes the
// list, and anyone who touches a page, so ends it. The record is read from a
// folder others may write into: it is parsed strictly, and at worst a forged
// one makes a command skip a generation, which anyone able to write there
// could undo anyway by writing the pages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Folder.h"
#include "OutputManifest.h"
#include "SiteHead.h"

class TInputsKey {
public:
    TInputsKey();
    // The status of the file or folder at path (a folder: of everything
    // below it, links not followed, names included); a path that does not
    // exist counts as such. what names it in the key.
    void AddPath(std::string_view what, const std::string& path);
    // A fact of its own (the output folder, a text read).
    void AddText(std::string_view what, std::string_view text);
    // The key; empty when some status was too recent to be trusted (see
    // above) or could not be read.
    std::string Key() const { return FSettled ? FText : std::string(); }

private:
    void AddStatus(std::string_view what, const struct stat& info);
    void AddFolder(std::string_view what, int fd, int depth);
    std::string FText;
    bool FSettled = true;
    // The coarse clock's time when the key was begun: file times are taken
    // from that clock.
    std::int64_t FSeconds = 0, FNanoseconds = 0;
};

// The record's file in the output folder.
inline constexpr std::string_view kGenerationStampName = ".quillmark-generated";

// Keeps the record of a finished run in output, after its list was written:
// the key (not empty) and the site's root folder's name, which a command
// that skips loading the site still needs. shown: the output folder in
// messages, ending with "/".
void KeepGenerationStamp(const TFolder& output, const std::string& key, const std::string& root,
                         const std::string& shown);

// The record's text taken apart; false when it is not one this program
// writes.
struct TGenerationRecord {
    std::string KeyHash;     // the hash of the key, as hex
    std::string ListStatus;  // the list's status, as text
    std::string Root;        // the root folder's name
};
bool ParseGenerationRecord(std::string_view text, TGenerationRecord& record);

// Whether output holds what the finished run recorded there made from key,
// unchanged, for site (see above); root is set to the root folder's name
// it recorded, and entries (when given) to the site's entries in the list,
// each file checked to have the size and time listed.
bool OutputIsCurrent(const TFolder& output, const TSiteIdentity& site, const std::string& key,
                     std::string& root, std::vector<TManifestEntry>* entries = nullptr);

// What a command that loads a site file knows of its inputs before it
// loads it: the file's head, and the key of generating it by this program
// (appDir: the program's folder, which holds the default template) into
// outputDir (empty: the folder the head names). The key is empty when the
// head cannot be read.
struct TSiteInputs {
    std::optional<TSiteHead> Head;
    std::string OutputDir;
    std::string Key;
};
TSiteInputs ReadSiteInputs(const std::string& siteFile, const std::string& appDir,
                           const std::string& defaultOutputDir, const std::string& outputDir);
// The key a run of the loaded site may record: inputs' own while the whole
// file tells what its head told (the next command reads only the head),
// else none.
std::string KeyOfLoadedSite(const TSiteInputs& inputs, const TSiteDocument& site,
                            const std::string& defaultOutputDir);
