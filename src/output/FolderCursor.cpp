#include "FolderCursor.h"

#include <cerrno>

#include "mekError.h"

namespace {

// Folders held open by the cursor below the root at the most.
constexpr std::size_t kOpenLevels = 48;

}  // namespace

TFolderCursor::TFolderCursor(TFolder root, std::string shown) : FShown(std::move(shown)) {
    Level level;
    root.Identity(level.device, level.inode);
    level.place = std::make_shared<TWritePlace>(TWritePlace{std::move(root), FShown, {}});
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
        TFolder folder = parent.place->Folder.OpenChild(name, create, FShown);
        if (folder.Valid()) {
            folder.Identity(level.device, level.inode);
            level.place = std::make_shared<TWritePlace>(TWritePlace{std::move(folder), {}, {}});
        } else {
            level.missing = errno;
        }
    }
    FShown += '/';
    level.shownLength = FShown.size();
    if (level.place) {
        level.place->Shown = FShown;
        level.place->Relative = FShown.substr(FLevels.front().shownLength);
    }
    const bool open = level.place != nullptr;
    FLevels.push_back(std::move(level));

    // Close the highest open folder below the root once too many are open.
    // Only folders that exist are open, and they come before missing ones,
    // so the one closed always has an open folder below it to come back by.
    if (open && FLevels.size() - FFirstOpen > kOpenLevels) FLevels[FFirstOpen++].place.reset();
}

void TFolderCursor::Leave() {
    const std::size_t top = FLevels.size() - 1;
    if (top == 0) return;
    if (top - 1 >= 1 && top - 1 < FFirstOpen) {
        Level& parent = FLevels[top - 1];
        const std::string shown = FShown.substr(0, parent.shownLength);
        TFolder folder = FLevels[top].place->Folder.OpenParent(parent.device, parent.inode);
        if (!folder.Valid()) {
            throw EmekError("The folder " + shown.substr(0, shown.size() - 1) +
                            " was moved while the site was written.");
        }
        parent.place = std::make_shared<TWritePlace>(
            TWritePlace{std::move(folder), shown, shown.substr(FLevels.front().shownLength)});
        FFirstOpen = top - 1;
    }
    FLevels.pop_back();
    FShown.resize(FLevels.back().shownLength);
}

std::shared_ptr<const TWritePlace> TFolderCursor::Place(std::string_view name) const {
    const Level& level = FLevels.back();
    if (level.missing != 0) {
        throw EmekError("Cannot create file " + FShown + std::string(name) + ": " +
                        SystemReason(level.missing));
    }
    return level.place;
}
