#pragma once

// A publish of a site's generated output to one target, without any window:
// the window's Publish dialog and the command line's --publish both run it.
//
// A folder target (SFTP) keeps on the server, in the folder published to,
// the list of what Quillmark published there (kListName), in the form of the
// output folder's list, each entry naming the site that published it (by
// the site's id and name, see TPublishedSite), so that several sites can
// publish into one folder: a publish never writes over or removes another
// site's files, and a path of its own that another site's file holds is an
// error before anything is sent, naming that site. A file is sent only when
// its hash differs from that list; after a publish that finished, the files
// of this site's that the list names and the site no longer has are removed
// (when each is still a regular file of the size sent), then the folders
// the publishes made that are left empty. A file on the server that the
// list does not name is never touched, except that a first publish over
// such files asks first (Confirm).
//
// The list is on the server, where anybody who can write into the folder
// can change it, so it alone never proves that this site put something
// there: beside the journal, this machine keeps its own record of the
// entries it put in place for the site (NAME.own), and an entry removes
// something only when that record has it with the same size and hash. What
// the record lacks (a forged entry, or one from another machine, or every
// entry once the record is lost) is left, and the publish says so once.
// Lists of the form before named no site: their entries count as the site's
// that publishes there next with this machine's copy of such a list (the
// journal's earlier name) holding them alike; without one they are nobody's
// for certain, and a file of theirs that would be replaced is asked about
// as on a first publish.
//
// The publish holds the folder's lock on the server (see FolderLock.h) from
// the read of the list to its end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FolderLock.h"
#include "LocalFiles.h"
#include "PublishedList.h"
#include "RemoteFiles.h"

struct TPublishCounts {
    std::size_t Sent = 0;
    std::size_t Unchanged = 0;
    std::size_t Removed = 0;
    bool NothingToCommit = false;  // a git target found nothing changed
    // What did not stop the publish but the user should know: a file that
    // could not be removed, a list on the server that was not used.
    std::vector<std::string> Warnings;
};

// "Published 12 files, 9,988 unchanged, 1 removed, to ADDRESS in 3.2 s."
std::string PublishSummary(const TPublishCounts& counts, const std::string& address,
                           std::chrono::duration<double> elapsed);

struct TPublishProgress {
    std::size_t FilesDone = 0, FilesTotal = 0;
    std::uint64_t BytesDone = 0, BytesTotal = 0;
    std::string Current;  // the file being sent
};

// Where a publish notes each file as it is in place on the server, so that
// when the connection drops before the list there is written, the next
// publish to the same place (from this machine) still knows what was sent
// and sends only the rest. The folder is the program's own (its cache).
//
// The same folder keeps a copy of the server's list as this machine last
// read or wrote it (NAME.list), so that a publish reads the list again only
// when its size or time on the server has changed.
struct TPublishJournal {
    const TFolder* Folder = nullptr;  // none: no journal
    std::string Name;                 // a name of this target's and site's own
    std::string Shown;                // the journal in messages
    // The journal's name before it was kept for each site: its copy of a
    // list of the form before proves that list's entries. Empty: none.
    std::string Earlier = {};
};

struct TPublishHooks {
    // Called as the publish goes, from the thread that runs it.
    std::function<void(const TPublishProgress&)> Progress;
    // A first publish would write over these files, which Quillmark did not
    // put there: true to go on. Unset: refuse.
    std::function<bool(const std::vector<std::string>&)> Confirm;
    TPublishJournal Journal;
};

// The copy of the server's list kept beside the journal: a header line, the
// list's size and modification time on the server, then its text.
std::string ListCopyText(const TRemoteFiles::TKnownFile& copy);
// Reads such a copy back (it is a file anybody with this user's rights can
// change): anything but exactly that form, with the text of the size given,
// is no copy.
TRemoteFiles::TKnownFile ParseListCopy(std::string_view text);

// Plain decimal digits of at most limit: no sign, no blank, no leading
// zero (as the program's own files write numbers).
bool ParsePlainNumber(std::string_view digits, std::uint64_t limit, std::uint64_t& value);

// The site a publish is of, as the list on the server names it: by its id
// (see SiteId.h), and by what a person knows it by (its site file's name),
// for messages about its files in another site's way.
struct TPublishedSite {
    std::string Id;
    std::string Name;
};
// The owner the list's entries of site carry: its id, a blank, its name.
std::string PublishedOwner(const TPublishedSite& site);
// The site an owner names; false for any other text (the owner every entry
// of a list of the form before carries among them).
bool ParsePublishedOwner(std::string_view owner, TPublishedSite& site);

// The folders a list's text names as made by publishes (its "D" entries,
// each a plain relative path ending with "/"), found without reading the
// list whole (which takes milliseconds for a large site): a hint of where a
// publish will work, each folder looked at again before anything is
// written there, so a text that is no list costs at most some questions to
// the server.
std::vector<std::string> FoldersNamedIn(std::string_view text);

class TFolderPublisher {
public:
    // The list's name on the server.
    static constexpr std::string_view kListName = ".quillmark-published";

    // Publishes for site; raises EmekError for a site without an id.
    explicit TFolderPublisher(TPublishedSite site);
    // Releases the lock on the server when a publish did not.
    ~TFolderPublisher();
    TFolderPublisher(const TFolderPublisher&) = delete;
    TFolderPublisher& operator=(const TFolderPublisher&) = delete;

    // Publishes files (read from output) into the remote folder. Raises
    // EmekError when it cannot finish; what was sent by then is in place and
    // listed, so that the next publish sends only the rest.
    TPublishCounts Publish(const TFolder& output, const TLocalFiles& files, TRemoteFiles& remote,
                           const TPublishHooks& hooks, const std::atomic<bool>& cancel);
    // Takes the folder's lock on the server and reads the list of what
    // earlier publishes put there (or takes this machine's copy of it, see
    // ParseListCopy), which Publish then needs not do: it needs nothing of
    // the files, so it may go on while they are still being generated.
    // hooks: those Publish is given. Raises EmekError when another publish
    // holds the lock. files: the output's files when they are known
    // already: a publish that by this machine's copy of the list will
    // change nothing takes no lock yet (it takes it before it writes
    // anything, should it have to after all).
    void ReadList(TRemoteFiles& remote, const TPublishHooks& hooks,
                  const TLocalFiles* files = nullptr);

    // How long the lock on the server may go unwritten (while a question
    // waits for its answer, say) before this publish takes it for lost and
    // writes nothing more (see TFolderLock::Progress); tests shorten it.
    void SetLockLapse(std::chrono::steady_clock::duration lapse) { FLock.SetLapse(lapse); }

private:
    // Whether the list, as the lock's look at it found it (by its size and
    // time on the server), is the one read.
    bool ListAsRead() const;
    // Takes the lock when this publish does not hold it yet, with the list
    // read again under it: a list changed meanwhile stops the publish,
    // which has written nothing yet.
    void EnsureLocked(TRemoteFiles& remote);
    // Whether publishing files over the list of this machine's copy would
    // change nothing there (hooks: Publish's); the copy is kept taken apart.
    bool NothingToChange(const TLocalFiles& files, const TPublishHooks& hooks);

    TPublishedSite FSite;
    TFolderLock FLock;
    bool FListChecked = false;  // the list is known to be the one read, under the lock
    bool FListRead = false;
    bool FHadList = false;
    std::string FListText;
    TRemoteFiles::TKnownFile FCopy, FCopyBefore;
    TRemoteFiles::TKnownFile FRead;  // the list as read, for reading it again
    std::optional<TPublishedList> FCopyList;  // the copy taken apart
};
