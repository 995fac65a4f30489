#pragma once

// Finding text across the site: the places of a page that are searched, the
// matching rules (case, whole words), a copy of the searched texts that a
// search can run over on another thread, Replace All on the document, and
// the pages the tree's filter keeps.
//
// Texts are the site's 8-bit bytes; offsets and lengths count bytes of one
// value (an id, a title, a summary, tags, a text, notes or a custom field's
// value). Values are searched in their search form (SearchForm.h), where
// every reference to a character is written as the site writes the
// character typed; the needle must be in that form too. Where a match lies in a value as stored
// follows from the spans of the references written at another length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "SearchForm.h"
#include "SiteTree.h"
#include "mekStrings.h"

// Where a match lies. A folder has an id, a text and notes only. The
// values are the places' bits (PlaceBit): a place added later takes the next
// free one, so a set of places saved before still means the same places.
enum class TSearchPlace : std::uint8_t { Id, Title, Text, Notes, Custom, Summary, Tags };

constexpr unsigned PlaceBit(TSearchPlace place) {
    return 1u << static_cast<unsigned>(place);
}
inline constexpr unsigned kAllPlaces = 0x7F;

// The place's name as results show it ("id", "title", "summary", "tags",
// "text", "notes"; "custom" for a custom field, which results name by the
// field's own name).
std::string_view PlaceName(TSearchPlace place);

struct TSearchOptions {
    bool matchCase = false;
    bool wholeWords = false;
    // Without matching case, letters fold through the no-case table of
    // mekStrings. That table is for 8-bit encodings; in UTF-8 it would fold
    // lead bytes into each other, so there only ASCII letters fold.
    bool foldHighBytes = true;
    unsigned places = kAllPlaces;
    // The site's encoding: no match starts or ends inside one of the
    // program's own references ("82" or "#" is not found in "&#8211;").
    TSiteEncoding encoding{"ISO-8859-1"};

    bool Has(TSearchPlace place) const { return (places & PlaceBit(place)) != 0; }
};

// Finds one needle in texts by the options' rules. An empty needle finds
// nothing.
class TTextMatcher {
public:
    TTextMatcher(std::string_view needle, const TSearchOptions& options);

    bool Empty() const { return FNeedle.empty(); }
    std::size_t Length() const { return FNeedle.size(); }
    // The offset of the first match at or after from, or npos.
    std::size_t Find(std::string_view text, std::size_t from = 0) const;
    // Text with every match, left to right and not overlapping, replaced;
    // count is how many.
    std::string Replace(std::string_view text, std::string_view replacement,
                        std::size_t& count) const;

private:
    bool AtWordBounds(std::string_view text, std::size_t at) const;

    std::string FNeedle;  // folded when case does not matter
    std::array<unsigned char, 256> FFold{};
    // The needle's rarest byte, where the scan looks first, and the bytes
    // that fold to it (two at most; none: every byte is checked).
    std::size_t FAnchor = 0;
    std::vector<char> FAnchorBytes;
    bool FWholeWords;
    TSiteEncoding FEncoding;
};

// The custom field names whose values are searched: the names of the
// template's ";" list that can hold a value (element names), once each, and
// not the text's or notes' own elements.
TStringList SearchedCustomFields(std::string_view list);

// The value of a place of a node (field: the custom field's name).
std::string_view SearchedValue(const TSiteTree::Node* node, TSearchPlace place,
                                 std::string_view field);

// The line of value that holds the match at offset, cut to about width
// bytes either side of it ("..." where cut, never inside a character or a
// reference), blanks at both ends removed.
std::string LineAround(std::string_view value, std::size_t offset, std::size_t length,
                       std::size_t width = 40);

// One match: the value it lies in (an index into the snapshot's values),
// and where in that value.
struct TSearchHit {
    std::uint32_t value = 0;
    std::size_t offset = 0, length = 0;
};

// A copy of every searched value of the site, in tree order and for each
// node in the order of its places (see ForEachValue in SiteSearch.cpp). It
// is taken on the thread that owns the document and then belongs to nobody:
// searches may run over it on any thread while the document changes. Its
// nodes are only names for the document's elements; they are valid while
// the document has not changed.
class TSearchSnapshot {
public:
    struct Value {
        std::uint32_t node;  // index into Nodes
        TSearchPlace place;
        std::uint32_t field;         // index into the custom field names
        std::uint32_t spansFrom;     // the value's first reference span
        std::size_t offset, length;  // in the copied text
    };

    // The values are copied in form's search form.
    TSearchSnapshot(const TSiteTree& tree, const TStringList& customFields,
                    const TSearchForm& form = TSearchForm(TSiteEncoding("ISO-8859-1")));
    // Takes the copy anew into the memory this one holds: a copy of a large
    // site costs its page faults once, not at every change.
    void Retake(const TSiteTree& tree, const TStringList& customFields, const TSearchForm& form);

    TSiteTree::Node* NodeAt(std::uint32_t node) const { return FNodes[node].element; }
    std::string_view NodeId(std::uint32_t node) const;
    const std::vector<Value>& Values() const { return FValues; }
    std::string_view Text(const Value& value) const {
        return std::string_view(FText).substr(value.offset, value.length);
    }
    const std::string& FieldName(const Value& value) const { return FFields[value.field]; }
    // The offset in the value as stored in the document of an offset in its
    // copy (the bound of a match).
    std::size_t StoredOffset(std::uint32_t value, std::size_t offset) const;

    // Searches the values of the options' places in order, adding each
    // match to hits; after each value, more() says whether to go on (the
    // caller may take the hits found so far meanwhile). False when more
    // stopped it.
    bool Search(const TTextMatcher& matcher, const TSearchOptions& options,
                std::vector<TSearchHit>& hits, const std::function<bool()>& more) const;

private:
    struct NodeEntry {
        TSiteTree::Node* element;
        std::size_t idOffset, idLength;
    };
    std::string FText;
    std::vector<NodeEntry> FNodes;
    std::vector<Value> FValues;
    // The spans of the values that hold references written at another
    // length, value after value (most values have none).
    std::vector<TReferenceSpan> FSpans;
    TStringList FFields;
};

// Replaces every match in the options' places of every node, never in ids
// (renaming a page has its own command, which keeps references in step).
// Values are matched in form's search form; a match that covers a
// reference replaces the whole reference as stored. Texts stay trimmed, as
// reading gives them back.
struct TReplaceCount {
    std::size_t replaced = 0;
    std::size_t pages = 0;  // pages and folders that changed
};
TReplaceCount ReplaceInSite(const TSiteTree& tree, const TStringList& customFields,
                            const TTextMatcher& matcher, const TSearchOptions& options,
                            std::string_view replacement,
                            const TSearchForm& form = TSearchForm(TSiteEncoding("ISO-8859-1")));

// The tree's filter over the nodes of the tree as they are: it shows the
// pages whose id or title contains the text (case does not matter), the
// nodes above them and the root; empty text shows all. The nodes are taken
// once, so each key the user types only compares texts; the index is valid
// while the document does not change.
class TFilterIndex {
public:
    struct Entry {
        TSiteTree::Node* node;
        std::int32_t parent;  // the entry above, -1 for the root
        std::int32_t row;     // the row among the parent's child nodes
    };

    // Ids and titles are matched in form's search form.
    explicit TFilterIndex(const TSiteTree& tree,
                          const TSearchForm& form = TSearchForm(TSiteEncoding("ISO-8859-1")));

    // In tree order.
    const std::vector<Entry>& Entries() const { return FEntries; }
    // For every entry, whether the filter shows it; text is in the search
    // form the index was made with.
    std::vector<bool> Shown(std::string_view text, bool foldHighBytes) const;

private:
    std::vector<Entry> FEntries;
    TSiteEncoding FEncoding;
    // The id and title in the search form of each page whose id or title
    // holds a reference (the others are their own form), by entry.
    std::unordered_map<std::size_t, std::pair<std::string, std::string>> FWritten;
};
