/*
 * Rewrites the character references of a text into one form for searching, and maps offsets in
 * that form back to the stored text. Append copies the stretches between references and records a
 * span where the written length differs; StoredOffset then needs the spans of that one value, in
 * order. InsideOwnReference lets a matcher refuse a position within a reference.
 */
#include "SearchForm.h"

#include <cstring>

#include "CharacterReferences.h"

namespace {

// The references HTML texts hold most: markup and the no-break space,
// which stay as written. Told at a glance, they need no look-up.
bool CommonKeptReference(std::string_view text, std::size_t at) {
    // Five characters hold the longest of these, "quot;" and "nbsp;"; near the end of the text
    // substr just gives fewer.
    const std::string_view rest = text.substr(at + 1, 5);
    return rest.starts_with("amp;") || rest.starts_with("lt;") || rest.starts_with("gt;") ||
           rest.starts_with("quot;") || rest.starts_with("nbsp;");
}

}  // namespace

TSearchForm::TSearchForm(const TSiteEncoding& encoding, TWriter writer)
    : FEncoding(encoding), FWriter(std::move(writer)) {}

const std::string& TSearchForm::Written(char32_t code) const {
    // One look-up both finds and adds. The returned reference stays good while the map grows, as
    // unordered_map does not move its elements.
    auto [at, added] = FWritten.try_emplace(code);
    if (added) {
        if (FWriter) {
            at->second = FWriter(code);
        } else {
            std::string utf8;
            AppendUtf8(utf8, code);
            at->second = FEncoding.FromUtf8(utf8);
        }
    }
    return at->second;
}

void TSearchForm::Append(std::string_view text, std::string& out,
                         std::vector<TReferenceSpan>& spans) const {
    const std::size_t start = out.size();
    const char* const base = text.data();
    const char* amp = static_cast<const char*>(std::memchr(base, '&', text.size()));
    if (!amp) {
        out += text;
        return;
    }
    std::size_t copied = 0;
    for (; amp; amp = static_cast<const char*>(
                    std::memchr(amp + 1, '&', text.size() - (amp + 1 - base)))) {
        const auto at = static_cast<std::size_t>(amp - base);
        TCharacterReference ref;
        if (at < copied || CommonKeptReference(text, at) || !ReadCharacterReference(text, at, ref) ||
            KeepsReference(ref.Code)) {
            continue;
        }
        out.append(text.substr(copied, at - copied));
        const std::string& written = Written(ref.Code);
        // In "a&#65;b" the reference becomes "A", which adds a span at 1 with length 1 and stored
        // length 5.
        if (written.size() != ref.Length) {
            spans.push_back({out.size() - start, static_cast<std::uint32_t>(written.size()),
                             static_cast<std::uint32_t>(ref.Length)});
        }
        out += written;
        copied = at + ref.Length;
    }
    out.append(text.substr(copied));
}

std::string TSearchForm::Of(std::string_view text) const {
    std::string out;
    std::vector<TReferenceSpan> spans;
    Append(text, out, spans);
    return out;
}

std::size_t StoredOffset(const TReferenceSpan* spans, std::size_t count, std::size_t offset) {
    std::size_t shift = 0;  // stored minus form, before offset
    for (std::size_t i = 0; i < count && spans[i].at < offset; ++i) {
        const TReferenceSpan& span = spans[i];
        if (offset < span.at + span.length) return span.at + shift;
        // In that example offset 2, just after the "A", becomes 2 + 5 - 1 = 6. Where the form is
        // longer than the stored reference, shift wraps below zero and the final addition wraps
        // back to the right offset.
        shift += span.storedLength;
        shift -= span.length;
    }
    return offset + shift;
}

bool InsideOwnReference(std::string_view text, std::size_t offset, const TSiteEncoding& encoding) {
    // The program writes "&#" and decimal digits: a reference that holds
    // offset starts at most this far before it.
    constexpr std::size_t kLongest = 10;  // "&#1114111;"
    if (offset == 0 || offset >= text.size()) return false;
    for (std::size_t back = 1; back <= kLongest && back <= offset; ++back) {
        const char c = text[offset - back];
        if (c == '&') {
            TCharacterReference ref;
            // In "x&#10003;y", offset 4 finds the "&" three back and a length of 8, so it is
            // inside; offset 9 stops at once at the ";".
            return ReadCharacterReference(text, offset - back, ref) &&
                   IsOwnReference(ref, encoding) && ref.Length > back;
        }
        if (c != '#' && (c < '0' || c > '9')) return false;
    }
    return false;
}
