#include "Encoding.h"

#include <cstdint>

#include "mekStrings.h"

namespace {

// windows-1252's characters for 0x80 to 0x9F; 0 where it has none (those
// bytes are then read as ISO-8859-1).
constexpr std::uint16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpCaseChar(static_cast<unsigned char>(a[i])) !=
            UpCaseChar(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void AppendUtf8(std::string& out, std::uint32_t c) {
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

std::string ToUtf8(std::string_view text, std::string_view encoding) {
    if (SameName(encoding, "UTF-8") || SameName(encoding, "UTF8")) return std::string(text);
    const bool cp1252 = SameName(encoding, "windows-1252") || SameName(encoding, "cp1252");
    std::string out;
    out.reserve(text.size() * 2);
    for (char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        const bool mapped = cp1252 && c >= 0x80 && c < 0xA0 && kCp1252[c - 0x80] != 0;
        AppendUtf8(out, mapped ? kCp1252[c - 0x80] : c);
    }
    return out;
}
