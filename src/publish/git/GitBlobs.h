#pragma once

// The blobs of the files to publish: a file whose content (size and hash)
// the blob list knows, and whose blob is in the repository, costs nothing;
// any other is read from the output folder (each folder of its path opened
// without following a link) and stored in the repository as it is read, so
// that a large file never stands whole in memory.

#include <git2.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "BlobList.h"
#include "Folder.h"
#include "LocalFiles.h"

struct TBlobsMade {
    std::vector<git_oid> Blobs;  // one for each file, in order (fewer: cancelled)
    std::size_t Read = 0;        // files read, their content new to the list
};

// Gives the blob of each file, recording new content in known. done is
// called after each file with how many are done. Stops, with fewer blobs,
// when cancel is set. Raises EmekError for a file that cannot be read
// ("Cannot read file SHOWN: REASON") or that is no longer what its stamp says
// ("SHOWN changed after it was generated; generate again, then publish."),
// shown being outputShown (ending with "/") and its path.
TBlobsMade MakeBlobs(git_repository* repository, const TFolder& output,
                     const std::string& outputShown, const std::vector<TLocalFile>& files,
                     TBlobList& known, const std::function<void(std::size_t done)>& done,
                     const std::atomic<bool>& cancel);
