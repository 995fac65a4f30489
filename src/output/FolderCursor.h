#pragma once

// Where generation writes: the output folder, walked down and up as the site
// tree is walked. Each folder is created once, relative to its parent, and
// opened without following a link, so nothing is ever written outside the
// output folder, whatever links stand in it. However deep the tree, only a
// few dozen folders are held open by the cursor: a folder far above the
// current one is closed, and opened again from below (checked to be the
// same folder) when the walk comes back to it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Folder.h"

// An open folder to write pages into, with its name for messages (ending
// with "/"). Shared, so that pages handed to the writing thread keep their
// folder open until they are written.
struct TWritePlace {
    TFolder Folder;
    std::string Shown;
    std::string Relative;  // below the output folder, ending with "/" (or empty)
};

class TFolderCursor {
public:
    // root: the output folder, opened (and locked) by the caller; shown: its
    // name in messages, ending with "/".
    TFolderCursor(TFolder root, std::string shown);

    // Goes down into the folder name. With create, the folder is made when
    // missing; without (the folder of pages below a page), a missing folder
    // is an error only when a page is written into it.
    void Enter(std::string_view name, bool create);
    // Goes back up one folder.
    void Leave();

    // The output folder itself.
    const TFolder& Root() const { return FLevels.front().place->Folder; }
    // The current folder's path below the output folder, ending with "/"
    // (empty for the output folder).
    std::string Relative() const { return FShown.substr(FLevels.front().shownLength); }
    // True when the current folder was made by this cursor.
    bool MadeHere() const { return FLevels.back().place && FLevels.back().place->Folder.New(); }

    // The current folder, for writing the file name into it. "Cannot create
    // file SHOWN: REASON" when the folder does not exist.
    std::shared_ptr<const TWritePlace> Place(std::string_view name) const;

private:
    struct Level {
        std::shared_ptr<TWritePlace> place;  // null while closed, or when missing
        dev_t device = 0;
        ino_t inode = 0;
        int missing = 0;              // the reason the folder could not be opened
        std::size_t shownLength = 0;  // of FShown down to this level's "/"
    };

    std::vector<Level> FLevels;
    std::string FShown;  // the current folder's name in messages
    // Levels from here to the last one that exists are open (the root is
    // always open).
    std::size_t FFirstOpen = 1;
};
