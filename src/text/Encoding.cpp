/*
 * Converts text between a site's one-byte encodings and UTF-8, and reads and writes single UTF-8
 * characters for that work. The constructor settles the kind from the name, and the conversions
 * then go by that kind alone. Both directions copy ASCII runs whole and stop at a byte of 0x80 or
 * more, which is translated by itself. UTF-8 sites get their bytes back unchanged and unchecked.
 * The directions are not mirror images: FromUtf8 writes references for characters the encoding
 * lacks, while ToUtf8 leaves references as they stand.
 */
#include "Encoding.h"

#include <cstdint>
#include <cstring>

#include "mekStrings.h"

namespace {

// windows-1252's characters for 0x80 to 0x9F; 0 where it has none (those
// bytes are then read as ISO-8859-1).
constexpr std::uint16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool SameName(std::string_view a, std::string_view b) {
    // The whole name has to match, so "utf-8" with a trailing space is a different name and ends
    // up as Latin1.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpCaseChar(static_cast<unsigned char>(a[i])) !=
            UpCaseChar(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The windows-1252 byte of a character of its upper table, or 0.
unsigned char Cp1252Byte(char32_t code) {
    // U+2122 stands at index 25 and gives 0x99. Callers pass codes of 0x100 and up; a code of 0
    // would match the first empty slot and come back as 0x81.
    for (unsigned i = 0; i < 32; ++i) {
        if (kCp1252[i] == code) return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

}  // namespace

std::size_t AsciiRun(std::string_view text, std::size_t at) {
    // Eight bytes at a time while none of them has its high bit.
    std::size_t end = at;
    while (end + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + end, 8);
        // The mask tests the high bit of eight bytes at once, whatever the byte order. A word that
        // fails is left to the byte loop below, which finds the exact place.
        if (word & 0x8080808080808080ull) break;
        end += 8;
    }
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    return end - at;
}

TSiteEncoding::TSiteEncoding(std::string_view name) {
    if (SameName(name, "UTF-8") || SameName(name, "UTF8")) {
        FKind = Kind::Utf8;
    } else if (SameName(name, "windows-1252") || SameName(name, "cp1252")) {
        FKind = Kind::Cp1252;
    } else if (SameName(name, "US-ASCII") || SameName(name, "ASCII")) {
        FKind = Kind::Ascii;
    } else {
        FKind = Kind::Latin1;
    }
}

bool TSiteEncoding::Lacks(char32_t code) const {
    switch (FKind) {
        case Kind::Utf8:
            return false;
        case Kind::Ascii:
            return code >= 0x80;
        case Kind::Cp1252:
            // A code in this range is lacking when its byte already means something else: byte
            // 0x80 reads back as U+20AC, so U+0080 needs a reference. U+0081 has an empty slot and
            // can be stored as byte 0x81.
            if (code >= 0x80 && code < 0xA0) return kCp1252[code - 0x80] != 0;
            return code >= 0x100 && Cp1252Byte(code) == 0;
        case Kind::Latin1:
            break;
    }
    return code >= 0x100;
}

std::string TSiteEncoding::ToUtf8(std::string_view text) const {
    if (FKind == Kind::Utf8) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Runs of ASCII, the same in both, are copied whole.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t run = AsciiRun(text, at);
        out.append(text, at, run);
        at += run;
        if (at == text.size()) break;
        const auto c = static_cast<unsigned char>(text[at++]);
        // The ASCII run ended at c, so c is at least 0x80 here and the table index cannot go below
        // zero.
        const bool mapped = FKind == Kind::Cp1252 && c < 0xA0 && kCp1252[c - 0x80] != 0;
        AppendUtf8(out, mapped ? kCp1252[c - 0x80] : c);
    }
    return out;
}

std::string TSiteEncoding::FromUtf8(std::string_view utf8) const {
    if (FKind == Kind::Utf8) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t run = AsciiRun(utf8, at);
        out.append(utf8, at, run);
        at += run;
        if (at == utf8.size()) break;
        char32_t code = 0;
        // A failed read leaves at where it was, so this branch must step over the byte itself or
        // the loop would never end. A stray byte 0xE9 becomes U+00E9: byte 0xE9 again in Latin1,
        // "&#233;" in Ascii.
        if (!ReadUtf8(utf8, at, code)) code = static_cast<unsigned char>(utf8[at++]);
        if (Lacks(code)) {
            out += "&#";
            out += std::to_string(static_cast<unsigned long>(code));
            out += ';';
        } else if (FKind == Kind::Cp1252 && code >= 0x100) {
            out += static_cast<char>(Cp1252Byte(code));
        } else {
            // Lacks has ruled out codes the encoding cannot hold and the branch above took those
            // from 0x100 up, so the cast to one byte loses nothing.
            out += static_cast<char>(code);
        }
    }
    return out;
}

std::string ToUtf8(std::string_view text, std::string_view encoding) {
    return TSiteEncoding(encoding).ToUtf8(text);
}

// Picks the shortest form by size: U+00E9 becomes C3 A9. The code is not checked, so the caller
// must pass neither a surrogate nor a value past 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The caller must make sure that at is below text.size(), because the lead byte is read before any
// length is compared.
bool ReadUtf8(std::string_view text, std::size_t& at, char32_t& code) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t left = text.size() - at;
    const unsigned char lead = t[at];
    std::size_t length = 0;
    char32_t value = 0, least = 0;
    // The lead byte fixes the length. C0 and C1 could only begin overlong forms, and F5 and up
    // would pass 0x10FFFF, so they are refused at once.
    if (lead < 0x80) {
        length = 1, value = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (length > left) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((t[at + k] & 0xC0) != 0x80) return false;
        value = (value << 6) | (t[at + k] & 0x3F);
    }
    // The least value catches overlong forms the lead byte lets through: E0 80 80 decodes to 0,
    // below 0x800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
    // Position and code change only after every check has passed, which lets FromUtf8 retry the
    // same byte as ISO-8859-1.
    at += length;
    code = value;
    return true;
}
