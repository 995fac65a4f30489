#pragma once

// Routines on 8-bit strings shared by the XML layer, the template engine and
// the window. Positions count from 1; 0 means "not found".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Folder.h"
#include "mekError.h"

using StrPos = std::ptrdiff_t;
using TStringList = std::vector<std::string>;

// Whole-file reading and writing, bytes unchanged. Each failure names the file
// and gives the system's reason: "Cannot open file %s: %s" (also for what is
// not a regular file: a FIFO or a device is refused at once), "Stream read
// error in %s: %s", "Cannot create file %s: %s", "Stream write error in %s:
// %s".
std::string FileToString(const std::string& fileName);

// Replaces the file as a whole or not at all (see TFolder::ReplaceFile): a
// reader sees the old file or the new one, and a failure leaves the old one
// whole. A symbolic link at fileName is replaced itself.
void StringToFile(const std::string& fileName, std::string_view text);

// As StringToFile, for the site file: flushed to the device before it
// returns; a symbolic link is followed, so the file it names is replaced and
// the link stays; a file the user may not write is refused, as an editor
// does.
void StringToFileAtomic(const std::string& fileName, std::string_view text);
// The same with a text made in pieces as it is written.
void StringToFileAtomic(const std::string& fileName, const TTextPieces& text);

// First occurrence of sub at or after start; 0 when none or sub/text empty.
StrPos PosFrom(std::string_view sub, std::string_view text, StrPos start);
// As PosFrom, comparing through the fixed upper-case table below.
StrPos PosFromNoCase(std::string_view sub, std::string_view text, StrPos start);
// Last occurrence lying wholly within characters 1 .. min(start-1, length).
StrPos PosBefore(std::string_view sub, std::string_view text, StrPos start);

// Removes count characters at position; out-of-range requests change nothing,
// a run past the end cuts the text.
void DeleteChars(std::string& text, StrPos position, StrPos count);

// Every non-overlapping occurrence, left to right; the result is built once.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
// As ReplaceAll, into result; false, with result untouched, when the result
// would be longer than maxLength (nothing that long is built).
bool ReplaceAllWithin(std::string_view text, std::string_view find, std::string_view replacement,
                      std::size_t maxLength, std::string& result);
std::string ReplaceAllNoCase(std::string_view text, std::string_view find,
                             std::string_view replacement);

// Cuts text at each separator, trimming every piece (codes 0 to 32). Two
// separators in a row give an empty piece; a separator at the very end adds
// none, while blanks after it give one.
void SplitText(std::string_view text, std::string_view separator, TStringList& list);
// The same pieces as views into text, without copying.
void SplitViews(std::string_view text, std::string_view separator,
                std::vector<std::string_view>& pieces);
std::string JoinText(std::string_view separator, const TStringList& list);

// "name=value": the text before and after the first "=" (the whole text for
// both when there is none).
std::string PairName(std::string_view text);
std::string PairValue(std::string_view text);

// Removes codes 0 to 32 at both ends.
inline std::string_view Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return text.substr(b, e - b);
}

// c with an ASCII capital letter made small; every other byte as it is,
// whatever the locale says.
// Just past the ">" that ends a markup tag, scanning from from (a place
// inside the tag, after its "<"); a ">" inside a quoted attribute value does
// not end it. npos when the text ends first.
std::size_t QuotedTagEnd(std::string_view text, std::size_t from);

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// text with its ASCII capital letters made small.
inline std::string AsciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = AsciiLower(c);
    return lowered;
}

// The upper-case mapping the no-case routines use (Windows-1251 upper-casing,
// independent of the locale).
unsigned char UpCaseChar(unsigned char c);

// How often a byte turns up in HTML and text, roughly: higher is more often.
// Searches scan for a needle's rarest byte.
unsigned char HtmlByteRank(unsigned char c);
