/*
 * Makes text fit for one context (an attribute, a script string, a URL path) by replacing just the
 * bytes that would be misread there. Four encoders share one scanning template, Encoded, and
 * differ in the test that picks a byte and the code that writes its replacement. The template
 * returns the input view when nothing is replaced and otherwise a view of the caller's scratch, so
 * nested encoders need a scratch each. DecodeUrlPath stands apart and rewrites its string in
 * place.
 */
#include "HtmlEscape.h"

#include "CharacterReferences.h"

namespace {

// text itself when needs(c) holds for none of its bytes; otherwise text in
// scratch with each such byte replaced by what encode(c, scratch) appends.
// With own, the program's own references in text ("&#10003;" for a
// character that encoding lacks) are copied as they are.
template <class Needs, class Encode>
std::string_view Encoded(std::string_view text, std::string& scratch, Needs needs, Encode encode,
                         const TSiteEncoding* own = nullptr) {
    // The end of the own reference that starts at i, or i.
    auto ownEnd = [&](std::size_t i) {
        TCharacterReference ref;
        return own && text[i] == '&' && ReadCharacterReference(text, i, ref) &&
                       IsOwnReference(ref, *own)
                   ? i + ref.Length
                   : i;
    };
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (!needs(static_cast<unsigned char>(text[i]))) continue;
        const std::size_t end = ownEnd(i);
        if (end == i) break;
        // The loop's own ++i then lands just after the reference, so its "#" and ";" are not
        // tested on their own.
        i = end - 1;
    }
    if (i == text.size()) return text;
    scratch.clear();
    // Bytes before copied are already in scratch. It starts at 0, not at i, so the clean start
    // passed over by the first loop goes out with the first piece.
    std::size_t copied = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs(c)) continue;
        if (const std::size_t end = ownEnd(i); end != i) {
            i = end - 1;
            continue;
        }
        scratch.append(text.substr(copied, i - copied));
        encode(c, scratch);
        copied = i + 1;
    }
    scratch.append(text.substr(copied));
    return scratch;
}

// The value of a hex digit, or -1 for any other byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string_view AttributeEncoded(std::string_view text, char quote, std::string& scratch,
                                  const TSiteEncoding* own) {
    return Encoded(
        text, scratch,
        [quote](unsigned char c) { return c == quote || c == '<' || c == '>' || c == '&'; },
        [](unsigned char c, std::string& out) {
            switch (c) {
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                // With a quote of ' or ", the test above leaves "&" as the one byte that can get
                // here.
                default:
                    out += "&amp;";
                    break;
            }
        },
        own);
}

std::string_view QuoteEncoded(std::string_view html, char quote, std::string& scratch) {
    return Encoded(
        html, scratch, [quote](unsigned char c) { return c == quote; },
        [](unsigned char c, std::string& out) { out += c == '"' ? "&quot;" : "&#39;"; });
}

std::string_view ScriptEscaped(std::string_view text, std::string& scratch) {
    return Encoded(
        text, scratch, [](unsigned char c) { return c == '"' || c == '\\'; },
        [](unsigned char c, std::string& out) {
            out += '\\';
            out += static_cast<char>(c);
        });
}

std::string_view UrlPathEncoded(std::string_view path, std::string& scratch,
                                const TSiteEncoding* own) {
    return Encoded(
        path, scratch,
        [own](unsigned char c) {
            // "&" is picked with own just so that Encoded looks for a reference there and steps
            // over its "#".
            return c < 0x20 || c == 0x7F || c == '%' || c == '?' || c == '#' || (own && c == '&');
        },
        [](unsigned char c, std::string& out) {
            if (c == '&') {
                out += '&';  // not an own reference: the attribute encodes it
                return;
            }
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            // The high four bits come first: "#" is 0x23 and gives "%23".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        },
        own);
}

void DecodeUrlPath(std::string& path) {
    // to never passes from, so a byte is read before its place is overwritten.
    std::size_t to = 0;
    for (std::size_t from = 0; from < path.size(); ++from, ++to) {
        int high = -1, low = -1;
        // Both digits must lie inside the string, so "%4" at the end stays as it is.
        if (path[from] == '%' && from + 2 < path.size()) {
            high = HexValue(path[from + 1]);
            low = HexValue(path[from + 2]);
        }
        if (high >= 0 && low >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a "/". The byte written is not read again: "%2541"
            // becomes "%41", not "A".
            path[to] = static_cast<char>(high * 16 + low);
            from += 2;
        } else {
            path[to] = path[from];
        }
    }
    path.resize(to);
}
