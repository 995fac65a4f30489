#pragma once

// A publish of a site's generated output to one target, without any window:
// the window's Publish dialog and the command line's --publish both run it.
//
// A folder target (SFTP) keeps on the server, in the folder published to,
// the list of what Quillmark published there (kListName), in the form of the
// output folder's list. A file is sent only when its hash differs from that
// list; after a publish that finished, the files the list names that the
// site no longer has are removed (when each is still a regular file of the
// size sent), then the folders the publishes made that are left empty. A
// file on the server that the list does not name is never touched, except
// that a first publish over such files asks first (Confirm).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LocalFiles.h"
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
    std::string Name;                 // a name of this target's own
    std::string Shown;                // the journal in messages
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

    // Publishes files (read from output) into the remote folder. Raises
    // EmekError when it cannot finish; what was sent by then is in place and
    // listed, so that the next publish sends only the rest.
    TPublishCounts Publish(const TFolder& output, const TLocalFiles& files, TRemoteFiles& remote,
                           const TPublishHooks& hooks, const std::atomic<bool>& cancel);
    // Reads the list of what earlier publishes put on the server (or takes
    // this machine's copy of it, see ParseListCopy), which Publish then
    // needs not read: it needs nothing of the files, so it may go on while
    // they are still being generated. hooks: those Publish is given.
    void ReadList(TRemoteFiles& remote, const TPublishHooks& hooks);

private:
    bool FListRead = false;
    bool FHadList = false;
    std::string FListText;
    TRemoteFiles::TKnownFile FCopy, FCopyBefore;
};
