/*
 * Reads an ignore file into rules and tells which rule decides for a path. Parse cuts each line
 * down step by step (spaces at the end, "!", the "/" at the end, the "/" in front) and turns the
 * rest into tokens; the order of these steps decides what a pattern means. Match tries the rules
 * from last to first and hands each one's tokens to Matches, which follows all reachable positions
 * in the text at once. A line that cannot be read ends Parse with an error, so no partly read set
 * of rules gets out.
 */
#include "IgnoreRules.h"

#include <array>
#include <cctype>
#include <utility>

#include "TextLines.h"
#include "mekError.h"

namespace {

// A reason a line cannot be read, raised to Parse, which names the line.
struct TLineProblem {
    std::string Reason;
};

// The classes "[:name:]" inside a set, as the C library tells them.
using TClassTest = int (*)(int);
// Parse looks a class up by its name here and calls the test with 0 to 127 only, all valid
// arguments for these functions.
const std::array<std::pair<std::string_view, TClassTest>, 12> kClasses = {{
    {"alnum", ::isalnum},
    {"alpha", ::isalpha},
    {"blank", ::isblank},
    {"cntrl", ::iscntrl},
    {"digit", ::isdigit},
    {"graph", ::isgraph},
    {"lower", ::islower},
    {"print", ::isprint},
    {"punct", ::ispunct},
    {"space", ::isspace},
    {"upper", ::isupper},
    {"xdigit", ::isxdigit},
}};

// A character of a message: printable ASCII as it is, anything else by its
// code, so that a message never holds a control byte read from the file.
std::string Shown(unsigned char c) {
    if (c >= 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
    static const char kHex[] = "0123456789abcdef";
    std::string code = "\\x";
    code.push_back(kHex[c >> 4]);
    code.push_back(kHex[c & 15]);
    return code;
}

// The end of the line's pattern: spaces at the end dropped, but not one
// escaped by "\" (the run of backslashes before it is odd).
std::size_t PatternEnd(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') {
        std::size_t slashes = 0;
        while (slashes < end - 1 && line[end - 2 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 1) break;
        --end;
    }
    return end;
}

}  // namespace

TIgnoreRules TIgnoreRules::Parse(std::string_view text, const std::string& shown) {
    TIgnoreRules rules;
    std::size_t number = 0;
    while (!text.empty()) {
        // Blank lines and comments count too, so the number in a message is the line's number in
        // the file.
        ++number;
        std::string_view line = TakeLine(text);
        line = line.substr(0, PatternEnd(line));
        // Only a bare "#" makes a comment: "\#a" starts with the backslash and goes on as a
        // pattern for the name "#a".
        if (line.empty() || line.front() == '#') continue;
        try {
            // Measured before "!" and the outer slashes are taken off, so these count towards the
            // limit.
            if (line.size() > kMaxPatternSize) {
                throw TLineProblem{"the pattern is longer than " +
                                   std::to_string(kMaxPatternSize) + " characters"};
            }
            if (line.find('\0') != std::string_view::npos) {
                throw TLineProblem{"it holds a NUL byte, which no name can"};
            }
            TRule rule;
            if (line.front() == '!') {
                rule.Negated = true;
                line.remove_prefix(1);
            }
            // A "/" at the end (not escaped: the pattern's end was found
            // above with escapes counted) means folders only.
            if (!line.empty() && line.back() == '/' &&
                (line.size() < 2 || line[line.size() - 2] != '\\')) {
                // Taken off before the search for an anchor below, so "build/" stays unanchored
                // and matches a folder of that name at any depth, while "a/build/" is anchored by
                // its inner "/".
                rule.FolderOnly = true;
                line.remove_suffix(1);
            }
            // Anchored by a "/" at the start or inside.
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\\') {
                    // Steps over the escaped character, so that "\/" does not anchor.
                    ++i;
                } else if (line[i] == '/') {
                    rule.Anchored = true;
                    break;
                }
            }
            // Paths given to Match have no "/" in front, so this one has done its work once
            // Anchored is set.
            if (!line.empty() && line.front() == '/') line.remove_prefix(1);
            // Reached by a line of just "!" or "/", which has nothing left once its marks are off.
            if (line.empty()) throw TLineProblem{"the pattern is empty"};

            bool nameStart = true;  // at the start of a name: "**" may stand for folders
            for (std::size_t i = 0; i < line.size();) {
                const unsigned char c = static_cast<unsigned char>(line[i]);
                TToken token;
                if (c == '\\') {
                    if (i + 1 == line.size()) {
                        throw TLineProblem{"the \"\\\" at its end escapes nothing"};
                    }
                    // The token keeps its default kind, Byte, so an escaped "*" or "[" is matched
                    // literally.
                    token.Value = static_cast<unsigned char>(line[i + 1]);
                    i += 2;
                } else if (c == '?') {
                    token.Type = TToken::Kind::One;
                    ++i;
                } else if (c == '*') {
                    std::size_t run = i;
                    while (run < line.size() && line[run] == '*') ++run;
                    const bool wholeName = nameStart && run - i >= 2 &&
                                           (run == line.size() || line[run] == '/');
                    if (wholeName && run < line.size()) {
                        token.Type = TToken::Kind::Folders;
                        i = run + 1;  // with its "/"
                    } else {
                        token.Type = wholeName ? TToken::Kind::Anything : TToken::Kind::Star;
                        i = run;
                    }
                    // Two stars in a row match what one does.
                    if (token.Type == TToken::Kind::Star && !rule.Tokens.empty() &&
                        rule.Tokens.back().Type == TToken::Kind::Star) {
                        nameStart = false;
                        continue;
                    }
                } else if (c == '[') {
                    token.Type = TToken::Kind::Set;
                    // One flag for each byte value, so that Matches can index it with any byte of
                    // the text.
                    token.Members.assign(256, false);
                    std::size_t j = i + 1;
                    if (j < line.size() && (line[j] == '!' || line[j] == '^')) {
                        token.Negated = true;
                        ++j;
                    }
                    bool closed = false;
                    // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a". The
                    // same goes for "[!]a]", as the "!" was stepped over before.
                    for (bool first = true; j < line.size(); first = false) {
                        unsigned char low = static_cast<unsigned char>(line[j]);
                        if (low == ']' && !first) {
                            closed = true;
                            ++j;
                            break;
                        }
                        if (low == '[' && j + 1 < line.size() && line[j + 1] == ':') {
                            const std::size_t end = line.find(":]", j + 2);
                            if (end == std::string_view::npos) {
                                throw TLineProblem{"a \"[:\" is never closed by \":]\""};
                            }
                            const std::string_view name = line.substr(j + 2, end - j - 2);
                            TClassTest test = nullptr;
                            for (const auto& [known, is] : kClasses) {
                                if (known == name) test = is;
                            }
                            if (!test) {
                                throw TLineProblem{"\"[:" + std::string(name) +
                                                   ":]\" is not a class of characters"};
                            }
                            // Bytes from 128 up belong to no class.
                            for (int b = 0; b < 128; ++b) {
                                if (test(b)) token.Members[static_cast<std::size_t>(b)] = true;
                            }
                            j = end + 2;
                            continue;
                        }
                        if (low == '\\') {
                            // Leaves closed false, so the line is refused below.
                            if (j + 1 == line.size()) break;  // never closed
                            low = static_cast<unsigned char>(line[++j]);
                        }
                        ++j;
                        unsigned char high = low;
                        // A "-" makes a range only with an end after it: "[a-]" holds "a" and "-",
                        // since the "]" there closes the set.
                        if (j + 1 < line.size() && line[j] == '-' && line[j + 1] != ']') {
                            high = static_cast<unsigned char>(line[j + 1]);
                            j += 2;
                            if (high == '\\') {
                                if (j == line.size()) break;  // never closed
                                high = static_cast<unsigned char>(line[j++]);
                            }
                            if (high < low) {
                                throw TLineProblem{"the range \"" + Shown(low) + "-" + Shown(high) +
                                                   "\" runs backwards"};
                            }
                        }
                        // The counter is wider than a byte; an unsigned char would wrap from 255
                        // to 0 and never end a range that goes up to 255.
                        for (unsigned b = low; b <= high; ++b) token.Members[b] = true;
                    }
                    if (!closed) throw TLineProblem{"a \"[\" is never closed by \"]\""};
                    // Has to come after all members are set, since a range such as "[.-0]" takes
                    // in "/". Matches accepts a byte when its flag differs from Negated, so equal
                    // values refuse it, in "[!a]" as well.
                    token.Members['/'] = token.Negated;  // so that "/" is never matched
                    i = j;
                } else {
                    token.Value = c;
                    ++i;
                }
                // Tells the next round whether a name starts there, which is what lets "**" stand
                // for folders.
                nameStart = token.Type == TToken::Kind::Byte && token.Value == '/';
                if (token.Type == TToken::Kind::Folders) nameStart = true;
                rule.Tokens.push_back(std::move(token));
            }
            rules.FRules.push_back(std::move(rule));
        } catch (const TLineProblem& problem) {
            throw EmekError("Cannot read line " + std::to_string(number) + " of " + shown + ": " +
                            problem.Reason + ".");
        }
    }
    return rules;
}

// Tells whether the tokens match the whole of text. For "a*c" and "abc" the reachable positions go
// from 0 to 1 after "a", to 1, 2 and 3 after the star, and to 3 after "c", which is the end, so it
// matches.
bool TIgnoreRules::Matches(const std::vector<TToken>& tokens, std::string_view text) {
    // The positions in text that the tokens so far can reach, one step per
    // token: no backtracking, so that no pattern costs more than its length
    // times the text's.
    const std::size_t n = text.size();
    // at[i] is set when the tokens so far can match exactly the first i bytes. Position n, after
    // the last byte, needs a place as well, hence n + 1.
    std::vector<char> at(n + 1, 0), next(n + 1, 0);
    at[0] = 1;
    for (const TToken& token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (token.Type) {
        case TToken::Kind::Byte:
        case TToken::Kind::One:
        case TToken::Kind::Set:
            for (std::size_t i = 0; i < n; ++i) {
                if (!at[i]) continue;
                const unsigned char c = static_cast<unsigned char>(text[i]);
                bool ok;
                if (token.Type == TToken::Kind::Byte) {
                    ok = c == token.Value;
                } else if (token.Type == TToken::Kind::One) {
                    ok = c != '/';
                } else {
                    ok = token.Members[c] != token.Negated;
                }
                // These three kinds use up exactly one byte, so position 0 is never reachable
                // after them.
                if (ok) next[i + 1] = any = 1;
            }
            break;
        case TToken::Kind::Star:
            for (std::size_t i = 0; i <= n; ++i) {
                // A star may match nothing, which keeps at[i]. It grows through next[i - 1], set
                // earlier in this same pass, and stops at a "/".
                if (at[i] || (i > 0 && next[i - 1] && text[i - 1] != '/')) next[i] = any = 1;
            }
            break;
        case TToken::Kind::Folders: {
            // From a reached position on, every position just after a "/".
            bool reached = false;
            for (std::size_t i = 0; i <= n; ++i) {
                if (at[i]) reached = true;
                if (reached && (at[i] || (i > 0 && text[i - 1] == '/'))) next[i] = any = 1;
            }
            break;
        }
        case TToken::Kind::Anything: {
            bool reached = false;
            for (std::size_t i = 0; i <= n; ++i) {
                if (at[i]) reached = true;
                // Slashes are passed too, so everything from the first reached position to the end
                // is open.
                if (reached) next[i] = any = 1;
            }
            break;
        }
        }
        // With no position left, no later token can match.
        if (!any) return false;
        at.swap(next);
    }
    // A match that stops before the end does not count: "a" does not match "ab".
    return at[n] != 0;
}

TIgnoreRules::TVerdict TIgnoreRules::Match(std::string_view path, bool folder) const {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Backwards, so the first hit is the last matching line of the file. After "*.log" and
    // "!keep.log", "keep.log" is Included and "a.log" Ignored.
    for (auto rule = FRules.rbegin(); rule != FRules.rend(); ++rule) {
        // A rule for folders says nothing of a file; an earlier rule may still decide.
        if (rule->FolderOnly && !folder) continue;
        if (Matches(rule->Tokens, rule->Anchored ? path : name)) {
            return rule->Negated ? TVerdict::Included : TVerdict::Ignored;
        }
    }
    return TVerdict::None;
}
