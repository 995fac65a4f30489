#pragma once

// The patterns of an ignore file (.quillmarkignore in the site's files
// folder), in the syntax of git's .gitignore: what they name is neither
// copied into the output folder nor published.
//
// One pattern a line. Blank lines and lines starting with "#" say nothing;
// spaces at the end of a line are dropped unless the last is escaped with
// "\". "!" in front negates: what an earlier pattern left out is taken back
// in (but nothing below a folder left out, which is never entered). A "/"
// at the end matches folders only. A "/" at the start or inside anchors the
// pattern to the ignore file's folder; without one it matches a name at any
// depth below it. "*" matches any run of characters but "/", "?" one
// character but "/", "[...]" one of a set ("[a-z]", "[!0-9]" or "[^0-9]",
// "[[:digit:]]"); "\" takes the next character as it is. "**/" at the start
// matches in every folder, "/**" at the end everything inside, "/**/" any
// number of folders, none included; "**" elsewhere is a "*". The last
// pattern that matches decides; names are compared byte for byte, case
// included.
//
// The file is read from a folder the user (or whoever shares it) fills, so
// it is untrusted input: a line that cannot be read is refused with a
// message naming the file, the line and the reason, and matching costs at
// most the path's length times the pattern's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The ignore file's name in the files folder and in any folder below it.
inline constexpr std::string_view kIgnoreFileName = ".quillmarkignore";

class TIgnoreRules {
public:
    // The longest ignore file read, and the longest pattern: no list of
    // files to leave out comes near them.
    static constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;
    static constexpr std::size_t kMaxPatternSize = 4096;

    TIgnoreRules() = default;
    // Reads the text of an ignore file; shown names it in messages. Raises
    // EmekError ("Cannot read line 3 of SHOWN: REASON.") at the first line
    // that cannot be read.
    static TIgnoreRules Parse(std::string_view text, const std::string& shown);

    enum class TVerdict { None, Ignored, Included };
    // What the last pattern matching path (relative to the ignore file's
    // folder, names joined by "/", no "/" at either end) says; folder: path
    // is a folder. None when no pattern matches.
    TVerdict Match(std::string_view path, bool folder) const;
    bool Empty() const { return FRules.empty(); }

private:
    struct TToken {
        enum class Kind : char {
            Byte,      // the byte Value
            One,       // "?": any byte but "/"
            Set,       // "[...]": a byte of Members (Negated: not), never "/"
            Star,      // "*": any run of bytes without "/"
            Folders,   // "**/": none or more whole folders ("a/", "a/b/"...)
            Anything,  // "**" alone or "/**" at the end: any run of bytes
        };
        Kind Type = Kind::Byte;
        unsigned char Value = 0;
        bool Negated = false;
        std::vector<bool> Members;  // 256 of them, for a Set
    };
    struct TRule {
        std::vector<TToken> Tokens;
        bool Negated = false;     // "!": takes back in
        bool FolderOnly = false;  // "/" at the end
        bool Anchored = false;    // matched against the whole path, else the last name
    };

    static bool Matches(const std::vector<TToken>& tokens, std::string_view text);

    std::vector<TRule> FRules;
};
