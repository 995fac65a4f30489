#include "FolderCursor.h"

#include <cerrno>

#include "mekError.h"

namespace {

// Folders held open below the root at the most.
constexpr std::size_t kOpenLevels = 48;

}  // namespace

TFolderCursor::TFolderCursor(TFolder root, std::string shown) : FShown(std::move(shown)) {
    Level level;
    root.Identity(level.device, level.inode);
    level.folder = std::move(root);
    level.shownLength = FShown.size();
    FLevels.push_back(std::move(level));
}

void TFolderCursor::Enter(std::string_view name, bool create) {
    const Level& parent = FLevels.back();
    FShown.append(name);
    Level level;
    if (parent.missing != 0) {
        if (create) {
            throw EmekError("Cannot create folder " + FShown + ": " + SystemReason(parent.missing));
        }
        level.missing = parent.missing;
    } else {
        level.folder = parent.folder.OpenChild(name, create, FShown);
        if (level.folder.Valid()) {
            level.folder.Identity(level.device, level.inode);
        } else {
            level.missing = errno;
        }
    }
    FShown += '/';
    level.shownLength = FShown.size();
    const bool open = level.folder.Valid();
    FLevels.push_back(std::move(level));

    // Close the highest open folder below the root once too many are open.
    // Only folders that exist are open, and they come before missing ones,
    // so the one closed always has an open folder below it to come back by.
    if (open && FLevels.size() - FFirstOpen > kOpenLevels) FLevels[FFirstOpen++].folder.Close();
}

void TFolderCursor::Leave() {
    const std::size_t top = FLevels.size() - 1;
    if (top == 0) return;
    if (top - 1 >= 1 && top - 1 < FFirstOpen) {
        Level& parent = FLevels[top - 1];
        parent.folder = FLevels[top].folder.OpenParent(parent.device, parent.inode);
        if (!parent.folder.Valid()) {
            throw EmekError("The folder " + FShown.substr(0, parent.shownLength - 1) +
                            " was moved while the site was written.");
        }
        FFirstOpen = top - 1;
    }
    FLevels.pop_back();
    FShown.resize(FLevels.back().shownLength);
}

void TFolderCursor::WriteFile(std::string_view name, std::string_view text) {
    const Level& level = FLevels.back();
    const std::string shown = FShown + std::string(name);
    if (level.missing != 0) {
        throw EmekError("Cannot create file " + shown + ": " + SystemReason(level.missing));
    }
    level.folder.ReplaceFile(name, text, TReplaceOptions{}, shown);
}
