#pragma once

// Character references in a site's texts, and the encodings that make them.
//
// A site file in an 8-bit encoding (ISO-8859-1, windows-1252, US-ASCII)
// cannot hold every character; the window stores each one its encoding
// lacks as a decimal reference, "&#10003;". Those are the program's own
// references: a reader of the site never meant them as codes, so they are
// shown, searched, named and converted to Markdown as the characters they
// stand for. Every other reference ("&eacute;", "&#xE9;", "&#233;" in an
// ISO-8859-1 site, "&lt;") was typed by the site's author and stays as
// written wherever the text is HTML.

#include <cstddef>
#include <string>
#include <string_view>

#include "Encoding.h"

// One reference at text[at]: its character and how many bytes it spans.
struct TCharacterReference {
    char32_t Code = 0;
    std::size_t Length = 0;
    // Written as the program writes its own: "&#" decimal digits without a
    // leading zero, ";".
    bool Plain = false;
};

// Reads a reference at text[at]: decimal ("&#233;"), hexadecimal ("&#xE9;")
// or one of HTML's named entities ("&eacute;"), always with its ";". False
// for anything else, and for a number that is no character a page may
// hold (0, a surrogate, past U+10FFFF).
bool ReadCharacterReference(std::string_view text, std::size_t at, TCharacterReference& ref);

// Whether the reference is one the program writes: plain, for a character
// the encoding lacks.
inline bool IsOwnReference(const TCharacterReference& ref, const TSiteEncoding& encoding) {
    return ref.Plain && encoding.Lacks(ref.Code);
}

// Whether the character is part of HTML's markup when written as itself
// ("<", ">", "&", quotes), or cannot be seen in an editor (no-break and
// other special spaces, soft hyphen, joiners, direction marks, controls):
// a reference to one says something its character would not, and stays.
bool KeepsReference(char32_t code);

// Whether text holds one of the program's own references.
bool HoldsOwnReference(std::string_view text, const TSiteEncoding& encoding);

// UTF-8 text with the program's own references turned into the characters
// they stand for; every other byte stays.
std::string DecodeOwnReferences(std::string_view utf8, const TSiteEncoding& encoding);

// The site's bytes as UTF-8 with the program's own references decoded: the
// name a page or folder takes on disk, the text a Markdown page is read as.
std::string SiteTextToUtf8(std::string_view text, const TSiteEncoding& encoding);
