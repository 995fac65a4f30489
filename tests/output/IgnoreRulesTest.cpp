// The patterns of a .quillmarkignore, in .gitignore's syntax: what each
// form matches and what it does not, which pattern decides, and the lines
// that cannot be read.

#include <gtest/gtest.h>

#include <string>

#include "IgnoreRules.h"
#include "TestCommon.h"

namespace {

using TVerdict = TIgnoreRules::TVerdict;

// "ignored", "included" or "-" for what the rules say of path.
std::string Said(const std::string& rules, const std::string& path, bool folder = false) {
    switch (TIgnoreRules::Parse(rules, "rules").Match(path, folder)) {
    case TVerdict::Ignored:
        return "ignored";
    case TVerdict::Included:
        return "included";
    case TVerdict::None:
        break;
    }
    return "-";
}

TEST(IgnoreRules, EachFormMatchesWhatGitWould) {
    const struct {
        const char* rules;
        const char* path;
        bool folder;
        const char* said;
    } cases[] = {
        // A plain name matches that name at any depth, a file or a folder.
        {"notes.txt", "notes.txt", false, "ignored"},
        {"notes.txt", "a/b/notes.txt", false, "ignored"},
        {"notes.txt", "a/notes.txt.bak", false, "-"},
        {"notes.txt", "my-notes.txt", false, "-"},
        {"drafts", "a/drafts", true, "ignored"},
        {"Notes.txt", "notes.txt", false, "-"},  // case counts
        // A "/" at the end: folders only.
        {"build/", "build", true, "ignored"},
        {"build/", "build", false, "-"},
        {"build/", "x/build", true, "ignored"},
        // A "/" at the start or inside anchors to the ignore file's folder.
        {"/top.txt", "top.txt", false, "ignored"},
        {"/top.txt", "a/top.txt", false, "-"},
        {"doc/draft.md", "doc/draft.md", false, "ignored"},
        {"doc/draft.md", "x/doc/draft.md", false, "-"},
        {"doc/*/x", "doc/a/x", false, "ignored"},
        {"doc/*/x", "doc/a/b/x", false, "-"},
        // "*" and "?" never cross a "/".
        {"*.psd", "art/cover.psd", false, "ignored"},
        {"*.psd", "cover.psd.png", false, "-"},
        {"/*.log", "a.log", false, "ignored"},
        {"/*.log", "logs/a.log", false, "-"},
        {"a*b*c", "axxbyyc", false, "ignored"},
        {"a*b*c", "axxbyy", false, "-"},
        {"?.txt", "a.txt", false, "ignored"},
        {"?.txt", "ab.txt", false, "-"},
        {"a?b", "a/b", false, "-"},
        // Sets.
        {"file[0-9].txt", "file7.txt", false, "ignored"},
        {"file[0-9].txt", "filex.txt", false, "-"},
        {"file[!0-9].txt", "filex.txt", false, "ignored"},
        {"file[^0-9].txt", "file7.txt", false, "-"},
        {"[]x]", "]", false, "ignored"},
        {"[[:digit:]][[:upper:]]", "7Q", false, "ignored"},
        {"[[:digit:]][[:upper:]]", "7q", false, "-"},
        {"a[!x]b", "a/b", false, "-"},
        // "**".
        {"**/cache", "cache", true, "ignored"},
        {"**/cache", "a/b/cache", true, "ignored"},
        {"**/a/cache", "x/a/cache", false, "ignored"},
        {"**/a/cache", "a/cache", false, "ignored"},
        {"raw/**", "raw/a/b.cr2", false, "ignored"},
        {"raw/**", "raw", true, "-"},
        {"raw/**", "x/raw/a", false, "-"},
        {"a/**/b", "a/b", false, "ignored"},
        {"a/**/b", "a/x/y/b", false, "ignored"},
        {"a/**/b", "a/xb", false, "-"},
        {"a**b", "axxb", false, "ignored"},  // a "*" there
        {"a**b", "ax/b", false, "-"},
        {"**", "any/thing", false, "ignored"},
        // Escapes, comments, spaces at the end.
        {"\\#hash", "#hash", false, "ignored"},
        {"#hash", "#hash", false, "-"},
        {"\\!bang", "!bang", false, "ignored"},
        {"\\*", "*", false, "ignored"},
        {"\\*", "x", false, "-"},
        {"trail   ", "trail", false, "ignored"},
        {"trail\\ ", "trail ", false, "ignored"},
        {"trail\\ ", "trail", false, "-"},
        {"crlf\r\nnext", "crlf", false, "ignored"},
        {"\n\n   \n# only comments\n", "x", false, "-"},
        // The last pattern that matches decides; "!" takes back in.
        {"*.txt\n!keep.txt", "keep.txt", false, "included"},
        {"*.txt\n!keep.txt", "drop.txt", false, "ignored"},
        {"!keep.txt\n*.txt", "keep.txt", false, "ignored"},
        {"secret/\n!secret/", "secret", true, "included"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Said(c.rules, c.path, c.folder), c.said)
            << "rules \"" << c.rules << "\", path \"" << c.path << "\"" << (c.folder ? "/" : "");
    }
}

TEST(IgnoreRules, ALineThatCannotBeReadIsNamedWithItsReason) {
    const struct {
        const char* rules;
        const char* message;
    } cases[] = {
        {"ok\n# fine\n[abc",
         "Cannot read line 3 of /f/.quillmarkignore: a \"[\" is never closed by \"]\"."},
        {"a\\",
         "Cannot read line 1 of /f/.quillmarkignore: the \"\\\" at its end escapes nothing."},
        {"x\n[z-a]",
         "Cannot read line 2 of /f/.quillmarkignore: the range \"z-a\" runs backwards."},
        {"[[:word:]]",
         "Cannot read line 1 of /f/.quillmarkignore: \"[:word:]\" is not a class of characters."},
        {"[[:alpha]",
         "Cannot read line 1 of /f/.quillmarkignore: a \"[:\" is never closed by \":]\"."},
        {"!", "Cannot read line 1 of /f/.quillmarkignore: the pattern is empty."},
        {"/", "Cannot read line 1 of /f/.quillmarkignore: the pattern is empty."},
        {"[\x01-\\\x02]\n\n[\x05-\x02]",
         "Cannot read line 3 of /f/.quillmarkignore: the range \"\\x05-\\x02\" runs backwards."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorMessage([&] { TIgnoreRules::Parse(c.rules, "/f/.quillmarkignore"); }),
                  c.message)
            << c.rules;
    }
    EXPECT_EQ(ErrorMessage([] { TIgnoreRules::Parse(std::string("a\0b", 3), "f"); }),
              "Cannot read line 1 of f: it holds a NUL byte, which no name can.");
    EXPECT_EQ(ErrorMessage([] { TIgnoreRules::Parse(std::string(5000, 'x'), "f"); }),
              "Cannot read line 1 of f: the pattern is longer than 4096 characters.");
}

TEST(IgnoreRules, APatternBuiltToBacktrackCostsNoMoreThanItsLength) {
    // "*a" forty times against a long name with no match: a matcher that
    // backtracks tries each split of the name for each star.
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "b";
    const TIgnoreRules rules = TIgnoreRules::Parse(pattern, "f");
    EXPECT_EQ(rules.Match(std::string(4000, 'a'), false), TVerdict::None);
    EXPECT_EQ(rules.Match(std::string(4000, 'a') + "b", false), TVerdict::Ignored);
}

}  // namespace
