/*
 * Finds and replaces text in the values of a site's nodes, and filters the tree by page id and
 * title. ForEachValue fixes which values a node offers and in what order; the snapshot and the
 * replace both go through it. TSearchSnapshot copies the values, in the search form, into one
 * buffer that TTextMatcher searches without touching the tree. ReplaceInSite works on the live
 * nodes and maps each match back to the stored value. Custom fields are passed around as indexes
 * into a name list, so an index is only good with the list it came from.
 */
#include "SiteSearch.h"

#include <algorithm>
#include <cstring>

#include "CharacterReferences.h"
#include "OptionalAttribute.h"
#include "SiteDocument.h"
#include "SiteFormat.h"

namespace {

// Letters, digits, "_" and every byte of the upper half (letters of 8-bit
// encodings, the bytes of UTF-8 characters) make words.
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c >= 0x80;
}

// Calls visit(place, field, value) for each searched place of node, in the
// order the page editor shows them: id, title, summary, tags, text, notes,
// custom fields; fields are indexes into customFields. Values are views of
// the element's own (no copy of a long text is made).
template <class Visit>
void ForEachValue(const TSiteTree::Node* node, const TStringList& customFields,
                  const TSearchOptions& options, Visit visit) {
    // Folders offer only id, text and notes; the other places are for pages.
    const bool page = TSiteTree::IsPage(node);
    auto place = [&](TSearchPlace p, std::uint32_t field, std::string_view value) {
        if (options.Has(p)) visit(p, field, value);
    };
    place(TSearchPlace::Id, 0, node->GetId());
    if (page) {
        place(TSearchPlace::Title, 0, node->GetAttribute(site::kTitleAttr));
        place(TSearchPlace::Summary, 0, node->GetAttribute(site::kSummaryAttr));
        place(TSearchPlace::Tags, 0, node->GetAttribute(site::kTagsAttr));
    }
    place(TSearchPlace::Text, 0, node->ChildText(site::kDescription));
    place(TSearchPlace::Notes, 0, node->ChildText(site::kNotes));
    // Checked once here, because the loop below calls visit directly and not through place.
    if (!page || !options.Has(TSearchPlace::Custom)) return;
    for (std::uint32_t f = 0; f < customFields.size(); ++f) {
        if (const TmekXMLNode2* child = node->FindChild(customFields[f])) {
            visit(TSearchPlace::Custom, f, child->Text());
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- matching

TTextMatcher::TTextMatcher(std::string_view needle, const TSearchOptions& options)
    : FWholeWords(options.wholeWords), FEncoding(options.encoding) {
    // Maps each byte to the byte it is compared as. Bytes from 0x80 up keep themselves unless
    // foldHighBytes is set: in UTF-8 they are parts of characters, and changing one would make
    // another character of it.
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        FFold[c] =
            options.matchCase || (c >= 0x80 && !options.foldHighBytes) ? byte : UpCaseChar(byte);
    }
    FNeedle.reserve(needle.size());
    for (const char c : needle) FNeedle += static_cast<char>(FFold[static_cast<unsigned char>(c)]);
    // A byte is as common as the most common byte that folds to it.
    auto variants = [&](std::size_t i) {
        std::vector<char> bytes;
        for (int c = 0; c < 256; ++c) {
            if (FFold[c] == static_cast<unsigned char>(FNeedle[i]))
                bytes.push_back(static_cast<char>(c));
        }
        return bytes;
    };
    auto rank = [&](std::size_t i) {
        unsigned char most = 0;
        for (const char c : variants(i))
            most = std::max(most, HtmlByteRank(static_cast<unsigned char>(c)));
        return most;
    };
    // The anchor is the needle's rarest byte. Find jumps from one occurrence of it to the next, so
    // the rarer it is, the fewer places are compared in full. On equal ranks the earlier position
    // stays.
    for (std::size_t i = 1; i < FNeedle.size(); ++i) {
        if (rank(i) < rank(FAnchor)) FAnchor = i;
    }
    if (!FNeedle.empty()) FAnchorBytes = variants(FAnchor);
    // Find has two streams at most. If more bytes fold to the anchor, the empty list tells it to
    // try every position.
    if (FAnchorBytes.size() > 2) FAnchorBytes.clear();
}

// An edge passes at the end of the text, or when the bytes to its left and right are not both word
// bytes. "cat" passes in "cat," and fails in "cats"; a needle that starts with "<" passes on the
// left even after a letter. The needle must not be empty, as the bytes at both its ends are read.
bool TTextMatcher::AtWordBounds(std::string_view text, std::size_t at) const {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t end = at + FNeedle.size();
    return (at == 0 || !IsWordByte(t[at - 1]) || !IsWordByte(t[at])) &&
           (end == text.size() || !IsWordByte(t[end]) || !IsWordByte(t[end - 1]));
}

std::size_t TTextMatcher::Find(std::string_view text, std::size_t from) const {
    const std::size_t n = FNeedle.size();
    // The sizes are compared before the subtraction, which would wrap for a text shorter than the
    // needle. An empty needle finds nothing, so loops that step on by the needle's length cannot
    // stand still.
    if (n == 0 || text.size() < n || from > text.size() - n) return std::string_view::npos;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* s = reinterpret_cast<const unsigned char*>(FNeedle.data());
    auto matches = [&](std::size_t at) {
        for (std::size_t k = 0; k < n; ++k) {
            if (FFold[t[at + k]] != s[k]) return false;
        }
        // Tested only after all bytes agreed. The last two keep a search for "100" from matching
        // inside "&#10003;" where that is one of the program's own references.
        return (!FWholeWords || AtWordBounds(text, at)) &&
               !InsideOwnReference(text, at, FEncoding) &&
               !InsideOwnReference(text, at + n, FEncoding);
    };
    if (FAnchorBytes.empty()) {
        for (std::size_t at = from; at + n <= text.size(); ++at) {
            if (matches(at)) return at;
        }
        return std::string_view::npos;
    }
    // The anchor's bytes are found with memchr, each in a stream of its own;
    // the nearer of the two is the next candidate.
    const char* const base = text.data();
    // With 10 bytes of text, a needle of 4 and the anchor at 1, end is base + 8: the last anchor
    // to try is at 7, and its match fills bytes 6 to 9.
    const char* const end = base + text.size() - (n - 1 - FAnchor);  // exclusive
    const char* next[2] = {nullptr, nullptr};
    auto seek = [&](int stream, const char* p) {
        next[stream] = p < end
                           ? static_cast<const char*>(std::memchr(p, FAnchorBytes[stream], end - p))
                           : nullptr;
    };
    const int streams = static_cast<int>(FAnchorBytes.size());
    // Starting FAnchor further on keeps the start of each candidate at or after from.
    for (int stream = 0; stream < streams; ++stream) seek(stream, base + from + FAnchor);
    for (;;) {
        int nearest = -1;
        for (int stream = 0; stream < streams; ++stream) {
            if (next[stream] && (nearest < 0 || next[stream] < next[nearest])) nearest = stream;
        }
        if (nearest < 0) return std::string_view::npos;
        const char* hit = next[nearest];
        const auto at = static_cast<std::size_t>(hit - base) - FAnchor;
        if (matches(at)) return at;
        // Only the stream that gave the candidate moves; the other keeps its hit for the next
        // round. So candidates come in rising order, and the first that matches is the leftmost.
        seek(nearest, hit + 1);
    }
}

std::string TTextMatcher::Replace(std::string_view text, std::string_view replacement,
                                  std::size_t& count) const {
    std::string out;
    count = 0;
    std::size_t from = 0;
    for (std::size_t at = Find(text); at != std::string_view::npos; at = Find(text, from)) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
        // The next search starts behind the match in text, so what was inserted is not searched
        // and matches do not overlap: "aa" in "aaa" is replaced once, and the last "a" is copied.
        from = at + FNeedle.size();
        ++count;
    }
    out.append(text.substr(from));
    return out;
}

// ---------------------------------------------------------------- values

TStringList SearchedCustomFields(std::string_view list) {
    TStringList names;
    for (std::string& name : CustomFieldNames(list)) {
        // Description and notes are places of their own: named again as custom fields, their
        // matches would be counted and replaced twice. The same goes for a name listed twice.
        if (!IsWritableXMLName(name) || name == site::kDescription || name == site::kNotes ||
            std::find(names.begin(), names.end(), name) != names.end()) {
            continue;
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::string_view PlaceName(TSearchPlace place) {
    switch (place) {
        case TSearchPlace::Id:
            return "id";
        case TSearchPlace::Title:
            return "title";
        case TSearchPlace::Summary:
            return "summary";
        case TSearchPlace::Tags:
            return "tags";
        case TSearchPlace::Text:
            return "text";
        case TSearchPlace::Notes:
            return "notes";
        case TSearchPlace::Custom:
            break;
    }
    return "custom";
}

// Gives the value as stored, so an offset found in the search form must first go through
// StoredOffset. The field name matters for Custom only.
std::string_view SearchedValue(const TSiteTree::Node* node, TSearchPlace place,
                               std::string_view field) {
    switch (place) {
        case TSearchPlace::Id:
            return node->GetId();
        case TSearchPlace::Title:
            return node->GetAttribute(site::kTitleAttr);
        case TSearchPlace::Summary:
            return node->GetAttribute(site::kSummaryAttr);
        case TSearchPlace::Tags:
            return node->GetAttribute(site::kTagsAttr);
        case TSearchPlace::Text:
            return node->ChildText(site::kDescription);
        case TSearchPlace::Notes:
            return node->ChildText(site::kNotes);
        case TSearchPlace::Custom:
            break;
    }
    return node->ChildText(field);
}

std::string LineAround(std::string_view value, std::size_t offset, std::size_t length,
                       std::size_t width) {
    offset = std::min(offset, value.size());
    const std::size_t end = std::min(value.size(), offset + length);
    std::size_t lineStart = value.find_last_of("\r\n", offset == 0 ? 0 : offset - 1);
    // Only a break before offset counts: with breaks at 2 and 9, an offset of 4 gives a line start
    // of 3. At offset 0 the search looks at byte 0 itself, so its result is dropped.
    lineStart = offset == 0 || lineStart == std::string_view::npos ? 0 : lineStart + 1;
    // Searched from the end of the match, so a match that spans lines is shown whole.
    std::size_t lineEnd = value.find_first_of("\r\n", end);
    if (lineEnd == std::string_view::npos) lineEnd = value.size();
    // Cuts land on the start of a character: never on a UTF-8 continuation.
    auto continuation = [&](std::size_t at) {
        return at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80;
    };
    // Nor inside a reference: one cut there would show as a code.
    auto referenceAround = [&](std::size_t at, std::size_t& start, std::size_t& stop) {
        // No reference is longer ("&thetasym;", "&#x10FFFF;"), leading zeros aside.
        constexpr std::size_t kLongest = 12;
        const std::size_t near = at > kLongest ? at - kLongest : 0;
        // Takes the last "&" up to and including at; the reference read there must reach past at.
        // In "ab&lt;c", position 4 lies in the reference from 2 to 6, and position 6 does not.
        const std::size_t amp = value.substr(near, at + 1 - near).rfind('&');
        TCharacterReference ref;
        if (amp == std::string_view::npos || !ReadCharacterReference(value, near + amp, ref) ||
            near + amp + ref.Length <= at) {
            return false;
        }
        start = near + amp, stop = near + amp + ref.Length;
        return true;
    };
    std::size_t start = 0, stop = 0;
    std::size_t from = lineStart;
    if (offset - lineStart > width) {
        // With offset 100, a line from 0 and width 40, the cut falls at 60; from there it only
        // moves forward, at most to the start of the match.
        from = offset - width;
        while (from < offset && continuation(from)) ++from;
        // A cut right on the "&" loses nothing and stays; otherwise the rest of the reference is
        // dropped.
        if (referenceAround(from, start, stop) && start != from) from = std::min(stop, offset);
    }
    std::size_t to = lineEnd;
    if (lineEnd - end > width) {
        to = end + width;
        while (to > end && continuation(to)) --to;
        // Tests the last byte kept. A reference that ends exactly at the cut is whole; one that
        // runs on is left out, but the cut never moves into the match.
        if (to > 0 && referenceAround(to - 1, start, stop) && stop != to) to = std::max(start, end);
    }
    std::string line(Trim(value.substr(from, to - from)));
    std::replace(line.begin(), line.end(), '\t', ' ');
    // Dots stand only where the line itself was cut, not at its own ends.
    if (from > lineStart) line = "..." + line;
    if (to < lineEnd) line += "...";
    return line;
}

// ---------------------------------------------------------------- snapshot

TSearchSnapshot::TSearchSnapshot(const TSiteTree& tree, const TStringList& customFields,
                                 const TSearchForm& form) {
    Retake(tree, customFields, form);
}

void TSearchSnapshot::Retake(const TSiteTree& tree, const TStringList& customFields,
                             const TSearchForm& form) {
    FFields = customFields;
    FText.clear();
    FNodes.clear();
    FValues.clear();
    FSpans.clear();
    // One buffer for every text, sized first so that it is filled once.
    std::size_t bytes = 0;
    const TSearchOptions all;
    tree.ForEach([&](TSiteTree::Node* node) {
        ForEachValue(node, FFields, all,
                     [&](TSearchPlace, std::uint32_t, std::string_view v) { bytes += v.size(); });
    });
    // With room to spare, so that the copies after small edits fit in the
    // same memory (and references written longer than stored fit too).
    if (FText.capacity() < bytes) FText.reserve(bytes + bytes / 8);
    tree.ForEach([&](TSiteTree::Node* node) {
        const auto index = static_cast<std::uint32_t>(FNodes.size());
        ForEachValue(
            node, FFields, all, [&](TSearchPlace place, std::uint32_t field, std::string_view v) {
                const std::size_t offset = FText.size();
                // Taken before Append, so that it is the index of this value's first span, if it
                // gets one.
                const auto spansFrom = static_cast<std::uint32_t>(FSpans.size());
                form.Append(v, FText, FSpans);
                const std::size_t length = FText.size() - offset;
                // The id is the first value visited, so the node has its place in FNodes before a
                // value refers to it by index.
                if (place == TSearchPlace::Id) FNodes.push_back({node, offset, length});
                // An id is a value even when empty, so that every node has one.
                if (place == TSearchPlace::Id || length != 0) {
                    FValues.push_back({index, place, field, spansFrom, offset, length});
                }
            });
    });
}

std::size_t TSearchSnapshot::StoredOffset(std::uint32_t value, std::size_t offset) const {
    const std::uint32_t from = FValues[value].spansFrom;
    // A value's spans run up to where the next value's begin: with 3 here and 5 in the next, they
    // are spans 3 and 4. The last value takes the rest.
    const std::size_t to = value + 1 < FValues.size() ? FValues[value + 1].spansFrom : FSpans.size();
    return ::StoredOffset(FSpans.data() + from, to - from, offset);
}

std::string_view TSearchSnapshot::NodeId(std::uint32_t node) const {
    return std::string_view(FText).substr(FNodes[node].idOffset, FNodes[node].idLength);
}

bool TSearchSnapshot::Search(const TTextMatcher& matcher, const TSearchOptions& options,
                             std::vector<TSearchHit>& hits,
                             const std::function<bool()>& more) const {
    if (matcher.Empty()) return true;
    for (std::uint32_t v = 0; v < FValues.size(); ++v) {
        const Value& value = FValues[v];
        if (!options.Has(value.place)) continue;
        const std::string_view text = Text(value);
        for (std::size_t at = matcher.Find(text); at != std::string_view::npos;
             at = matcher.Find(text, at + matcher.Length())) {
            // The hit holds the index of the value and an offset in its form, not in the stored
            // text.
            hits.push_back({v, at, matcher.Length()});
        }
        // Asked after each value searched, not after each hit. On false, the hits found so far
        // stay in the list.
        if (!more()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- replace

TReplaceCount ReplaceInSite(const TSiteTree& tree, const TStringList& customFields,
                            const TTextMatcher& matcher, const TSearchOptions& options,
                            std::string_view replacement, const TSearchForm& form) {
    TReplaceCount total;
    if (matcher.Empty()) return total;
    TSearchOptions places = options;
    // Ids are left alone: links and the home page name pages by id, so changing one needs the
    // steps of RenameNode.
    places.places &= ~PlaceBit(TSearchPlace::Id);
    // The changes are made after the walk over each node's values, which
    // holds references to them.
    struct Change {
        TSearchPlace place;
        std::uint32_t field;
        std::string text;
    };
    std::vector<Change> changes;
    std::string searched;
    std::vector<TReferenceSpan> spans;
    tree.ForEach([&](TSiteTree::Node* node) {
        changes.clear();
        ForEachValue(node, customFields, places,
                     [&](TSearchPlace place, std::uint32_t field, std::string_view value) {
                         searched.clear();
                         spans.clear();
                         form.Append(value, searched, spans);
                         // Matches in the form; what they cover is replaced
                         // in the value as stored.
                         std::string text;
                         std::size_t count = 0, copied = 0;
                         for (std::size_t at = matcher.Find(searched); at != std::string_view::npos;
                              at = matcher.Find(searched, at + matcher.Length())) {
                             // For the value "a&#65;b" the form is "aAb". A match of "A" at 1 maps
                             // to 1 and its end at 2 maps to 6, so replacing it by "x" gives "axb"
                             // and the whole reference goes.
                             const std::size_t from = StoredOffset(spans.data(), spans.size(), at);
                             text.append(value.substr(copied, from - copied));
                             text.append(replacement);
                             copied = StoredOffset(spans.data(), spans.size(), at + matcher.Length());
                             ++count;
                         }
                         // A value without a match is not written back, so its references and
                         // outer spaces stay as they are.
                         if (count == 0) return;
                         text.append(value.substr(copied));
                         total.replaced += count;
                         changes.push_back({place, field, std::move(text)});
                     });
        if (changes.empty()) return;
        // Counts the node once, however many of its values change, and a folder counts too.
        ++total.pages;
        for (Change& change : changes) {
            switch (change.place) {
                case TSearchPlace::Title:
                    // Unlike the two below, a title is written even when it became empty.
                    node->SetAttribute(site::kTitleAttr, change.text);
                    break;
                // As in the page editor, a summary or tags replaced by
                // nothing leave no empty attribute behind.
                case TSearchPlace::Summary:
                    SetOrRemoveAttribute(node, site::kSummaryAttr, change.text);
                    break;
                case TSearchPlace::Tags:
                    SetOrRemoveAttribute(node, site::kTagsAttr, change.text);
                    break;
                case TSearchPlace::Text:
                    node->EnsureChild(site::kDescription)->SetText(Trim(change.text));
                    break;
                case TSearchPlace::Notes:
                    node->EnsureChild(site::kNotes)->SetText(Trim(change.text));
                    break;
                case TSearchPlace::Custom:
                    node->EnsureChild(customFields[change.field])->SetText(Trim(change.text));
                    break;
                // Not reached, as the id bit was cleared from places.
                case TSearchPlace::Id:
                    break;
            }
        }
    });
    return total;
}

// ---------------------------------------------------------------- filter

TFilterIndex::TFilterIndex(const TSiteTree& tree, const TSearchForm& form)
    : FEncoding(form.Encoding()) {
    // The entries of the nodes above the one visited, and how many child
    // nodes each has had so far.
    std::vector<std::pair<std::int32_t, std::int32_t>> above;
    tree.ForEachWithDepth([&](TSiteTree::Node* node, int depth) {
        // Cuts the stack back to the ancestors of node, which needs a walk that visits parents
        // first. After the root, its child A and a page in A, a second child B at depth 1 leaves
        // just the root, whose count gives B row 1.
        above.resize(static_cast<std::size_t>(depth));
        std::int32_t parent = -1, row = 0;
        if (!above.empty()) {
            parent = above.back().first;
            row = above.back().second++;
        }
        // The size before the push below is this entry's index, and FWritten uses the same number
        // as its key.
        above.emplace_back(static_cast<std::int32_t>(FEntries.size()), 0);
        const std::string_view id = node->GetId();
        const std::string_view title = node->GetAttribute(site::kTitleAttr);
        // Only a text with an "&" can differ in the search form; Shown reads the other pages
        // straight from their nodes.
        if (TSiteTree::IsPage(node) && (id.find('&') != std::string_view::npos ||
                                        title.find('&') != std::string_view::npos)) {
            FWritten.emplace(FEntries.size(), std::make_pair(form.Of(id), form.Of(title)));
        }
        FEntries.push_back({node, parent, row});
    });
}

std::vector<bool> TFilterIndex::Shown(std::string_view text, bool foldHighBytes) const {
    // An empty filter shows everything, though an empty needle would match nothing.
    std::vector<bool> shown(FEntries.size(), text.empty());
    if (text.empty() || FEntries.empty()) return shown;
    TSearchOptions options;
    options.foldHighBytes = foldHighBytes;
    options.encoding = FEncoding;
    const TTextMatcher matcher(text, options);
    constexpr auto npos = std::string_view::npos;
    // The first entry is the top of the tree and stays visible even if no page matches.
    shown[0] = true;
    for (std::size_t i = 1; i < FEntries.size(); ++i) {
        const TSiteTree::Node* node = FEntries[i].node;
        // Folders are not matched by their own names; below the top, one shows only when a page
        // under it does.
        if (!TSiteTree::IsPage(node)) continue;
        std::string_view id = node->GetId(), title = node->GetAttribute(site::kTitleAttr);
        if (!FWritten.empty()) {
            if (const auto written = FWritten.find(i); written != FWritten.end()) {
                id = written->second.first;
                title = written->second.second;
            }
        }
        if (matcher.Find(id) == npos && matcher.Find(title) == npos) continue;
        // Once one is shown, so is everything above it.
        for (std::int32_t at = static_cast<std::int32_t>(i); at >= 0 && !shown[at];
             at = FEntries[at].parent) {
            // For page 5 in folder 3 under entry 0, the climb marks 5 and 3 and ends at 0. Each
            // entry is marked once, so pages that share a folder do not climb the same way again.
            shown[at] = true;
        }
    }
    return shown;
}
