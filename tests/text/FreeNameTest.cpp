/*
 * Checks the choice of a file name that is not yet taken. FreeFileName learns what is taken only
 * through the function passed to it, so the first test answers from a set of names and the second
 * from a real folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Folder.h"
#include "FreeName.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

TEST(FreeName, TheFirstFreeNumberBeforeTheExtension) {
    struct TCase {
        const char* name;
        std::set<std::string> taken;
        const char* free;
    } const cases[] = {
        {"photo.png", {}, "photo.png"},
        {"photo.png", {"photo.png"}, "photo-2.png"},
        {"photo.png", {"photo.png", "photo-2.png"}, "photo-3.png"},
        {"photo.png", {"photo.png", "photo-3.png"}, "photo-2.png"},
        {"photo.png",
         {"photo.png", "photo-2.png", "photo-3.png", "photo-4.png", "photo-5.png", "photo-6.png",
          "photo-7.png", "photo-8.png", "photo-9.png"},
         "photo-10.png"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-2.gz"},
        {"notes", {"notes"}, "notes-2"},
        {".profile", {".profile"}, ".profile-2"},
        {"photo-2.png", {"photo-2.png"}, "photo-2-2.png"},
    };
    // The lowest free number from 2 up wins, even with a higher one taken. Only the last extension
    // is split off, a leading dot starts none, and a number already in the name is not counted on:
    // "photo-2.png" becomes "photo-2-2.png".
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            FreeFileName(c.name, [&](const std::string& name) { return c.taken.count(name) > 0; }),
            c.free);
    }
}

using FreeNameInAFolder = TTempDirTest;

// Whatever stands at a name takes it: a file, a folder, a link that leads
// nowhere.
TEST_F(FreeNameInAFolder, AnythingAtANameTakesIt) {
    StringToFile(Path("photo.png"), "a");
    fs::create_directory(Path("photo-2.png"));
    // A check that follows links would find nothing here and hand out "photo-3.png".
    fs::create_symlink(Path("gone"), Path("photo-3.png"));
    const TFolder folder = TFolder::Open(dir.string());
    EXPECT_EQ(
        FreeFileName("photo.png", [&](const std::string& name) { return folder.Exists(name); }),
        "photo-4.png");
    EXPECT_FALSE(folder.Exists("photo-4.png"));
}

}  // namespace
