#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The encoding a site file's declaration names, as far as the core knows
// it: UTF-8, US-ASCII and windows-1252 by name, and every other name read
// as ISO-8859-1, one byte to one character.
class TSiteEncoding {
public:
    explicit TSiteEncoding(std::string_view name);

    bool Utf8() const { return FKind == Kind::Utf8; }
    // Whether a character cannot be stored as itself and is written as a
    // reference instead.
    bool Lacks(char32_t code) const;
    // The site's bytes as UTF-8, references left as they are.
    std::string ToUtf8(std::string_view text) const;
    // UTF-8 text as the site's bytes: each character the encoding lacks
    // becomes a decimal reference, "&#10003;". Bytes that are not UTF-8 are
    // taken one by one as ISO-8859-1.
    std::string FromUtf8(std::string_view utf8) const;

private:
    enum class Kind { Latin1, Ascii, Cp1252, Utf8 };
    Kind FKind;
};

// Converts text in the encoding a site file's declaration names to UTF-8,
// as TSiteEncoding(encoding).ToUtf8(text) does.
std::string ToUtf8(std::string_view text, std::string_view encoding);

// How many bytes from text[at] on are ASCII (below 0x80).
std::size_t AsciiRun(std::string_view text, std::size_t at = 0);

// Appends the character of that code to out in UTF-8.
void AppendUtf8(std::string& out, char32_t code);
// Reads the UTF-8 character at text[at]; false, with nothing read, where
// the bytes there are not one.
bool ReadUtf8(std::string_view text, std::size_t& at, char32_t& code);
