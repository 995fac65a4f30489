#pragma once

// The form Find reads a site's texts in. A character may stand in a text as
// itself, as a decimal or hexadecimal reference or as one of HTML's named
// entities; Find matches the character whichever way it is written. So each
// reference to a character that is no part of HTML's markup and not
// invisible (KeepsReference) is written the way the window stores the
// character when it is typed: as its bytes where the encoding holds it,
// else as the program's own reference, "&#10003;". References that keep
// ("&lt;", "&amp;", "&nbsp;") stay as written and are searched as the text
// they are: searching "<" finds tags, and "&lt;" finds "&lt;".
//
// The needle is put in the same form, so a needle typed as "&ndash;" finds
// the dash however the text writes it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Encoding.h"

// A reference that the form writes at another length than the value has it.
struct TReferenceSpan {
    std::size_t at;               // in the form, from the start of the value
    std::uint32_t length;         // in the form
    std::uint32_t storedLength;   // in the value as stored
};

class TSearchForm {
public:
    // How the site stores a character typed in a box, as bytes; without
    // one, as the encoding would (TSiteEncoding::FromUtf8).
    using TWriter = std::function<std::string(char32_t)>;

    explicit TSearchForm(const TSiteEncoding& encoding, TWriter writer = {});

    const TSiteEncoding& Encoding() const { return FEncoding; }

    // Appends text in the form to out. Each reference written at another
    // length adds a span, its offset counted from where text starts in out.
    // Text without "&" is copied as it is. Not for two threads at once (the
    // written forms are remembered).
    void Append(std::string_view text, std::string& out, std::vector<TReferenceSpan>& spans) const;
    // Text in the form, without spans.
    std::string Of(std::string_view text) const;

private:
    const std::string& Written(char32_t code) const;

    TSiteEncoding FEncoding;
    TWriter FWriter;
    mutable std::unordered_map<char32_t, std::string> FWritten;
};

// The offset in the stored value of an offset in its form, given the
// value's spans in order. The end of a reference maps to the end of it as
// stored; an offset inside one, to its start.
std::size_t StoredOffset(const TReferenceSpan* spans, std::size_t count, std::size_t offset);

// Whether offset lies inside one of the program's own references of text
// (after its "&", before the end of its ";"): no match starts or ends there.
bool InsideOwnReference(std::string_view text, std::size_t offset, const TSiteEncoding& encoding);
