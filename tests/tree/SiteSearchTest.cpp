/*
 * Checks searching, replacing and filtering over a site. For a search, a TSearchSnapshot collects
 * the values of the tree, a TTextMatcher holds the needle, and Search hands over hits that point
 * back into the snapshot by value index and offset. ReplaceInSite uses the same matcher but
 * changes the tree itself, so the tests wrap it in an undo scope where they check that it can be
 * taken back in one step. TFilterIndex marks the tree entries to show for a typed text. The second
 * half repeats this with a TSearchForm, which lets a character match however it is written, as a
 * byte or as a reference.
 */
#include <gtest/gtest.h>

#include "Encoding.h"
#include "SiteFormat.h"
#include "SiteSearch.h"
#include "TestCommon.h"
#include "TestSite.h"
#include "UndoJournal.h"

namespace {

// Ids, titles, texts, notes and custom fields with the same word in each.
const char* const kSite =
    "<page id='cake' title='Cake recipes'><description>Bake a cake.\r\nCakes and "
    "CAKE.</description><notes>cake notes</notes><author>Cake Ann</author></page>"
    "<folder id='shop'><description>The cake shop</description>"
    "<page id='bread' title='Bread'><description>No sweets</description></page></folder>";
// Of these names only author is searched as a custom field, and only once: description is already
// searched as the text, and a name with a space is dropped.
const char* const kFields = "author;description;author;bad name";

// Every hit as "id:place[:field]@offset", in the order found.
std::string Hits(const TTestSite& s, std::string_view needle, const TSearchOptions& options) {
    const TSearchSnapshot snapshot(s.tree, SearchedCustomFields(kFields));
    const TTextMatcher matcher(needle, options);
    std::string out;
    std::vector<TSearchHit> hits;
    // Taken after each value, as the window's search does.
    auto take = [&] {
        for (const TSearchHit& hit : hits) {
            const auto& value = snapshot.Values()[hit.value];
            out += std::string(snapshot.NodeId(value.node)) + ":" +
                   std::string(PlaceName(value.place)) +
                   (value.place == TSearchPlace::Custom ? ":" + snapshot.FieldName(value) : "") +
                   "@" + std::to_string(hit.offset) + " ";
            // No search form is used here, so a match is exactly as long as the needle. With
            // references in play this would not hold.
            EXPECT_EQ(hit.length, needle.size());
        }
        // The hits have been written out, so they are dropped before the next value. Left in
        // place, they could be written a second time.
        hits.clear();
        return true;
    };
    EXPECT_TRUE(snapshot.Search(matcher, options, hits, take));
    // An empty vector at the end shows that the hits of the last value were handed over too.
    EXPECT_TRUE(hits.empty());
    return out;
}

TEST(SiteSearch, PlacesCaseAndWholeWords) {
    TTestSite s(kSite);
    TSearchOptions all;
    // The offsets are bytes in the value. In the text of cake, "Bake a " takes 7 bytes, the line
    // break after "cake." takes bytes 12 and 13, so "Cakes" starts at 14 and "CAKE" at 24.
    EXPECT_EQ(Hits(s, "cake", all),
              "cake:id@0 cake:title@0 cake:text@7 cake:text@14 cake:text@24 cake:notes@0 "
              "cake:custom:author@0 shop:text@4 ");
    TSearchOptions cased;
    cased.matchCase = true;
    EXPECT_EQ(Hits(s, "cake", cased), "cake:id@0 cake:text@7 cake:notes@0 shop:text@4 ");
    TSearchOptions words;
    words.wholeWords = true;
    EXPECT_EQ(Hits(s, "cake", words),
              "cake:id@0 cake:title@0 cake:text@7 cake:text@24 cake:notes@0 "
              "cake:custom:author@0 shop:text@4 ")
        << "not in Cakes";
    // Places are bits of one set, so several are joined with a bitwise or.
    TSearchOptions some;
    some.places = PlaceBit(TSearchPlace::Title) | PlaceBit(TSearchPlace::Custom);
    EXPECT_EQ(Hits(s, "cake", some), "cake:title@0 cake:custom:author@0 ");
    // An empty needle finds nothing, rather than matching at every position.
    EXPECT_EQ(Hits(s, "", all), "");
    EXPECT_EQ(Hits(s, "nothing like it", all), "");
}

// A post with a summary and tags; a folder carrying the same attributes,
// which nothing of a folder reads, so nothing searches or replaces there.
const char* const kPosts =
    "<page id='p1' title='Trip' summary='A cake on the road' tags='travel, cake'>"
    "<description>text</description></page>"
    "<page id='p2' summary='cake' tags='Cake'/>"
    "<folder id='f' summary='cake' tags='cake'/>";

TEST(SiteSearch, SummariesAndTagsAreSearchedAfterTheTitle) {
    TTestSite s(kPosts);
    EXPECT_EQ(Hits(s, "cake", {}), "p1:summary@2 p1:tags@8 p2:summary@0 p2:tags@0 ")
        << "none in the folder";
    TSearchOptions summaries;
    summaries.places = PlaceBit(TSearchPlace::Summary);
    EXPECT_EQ(Hits(s, "cake", summaries), "p1:summary@2 p2:summary@0 ");
    TSearchOptions tags;
    tags.places = PlaceBit(TSearchPlace::Tags);
    tags.matchCase = true;
    EXPECT_EQ(Hits(s, "cake", tags), "p1:tags@8 ");
    // The places searched before summaries and tags existed keep their
    // bits, so a set of them written down then still means the same.
    EXPECT_EQ(PlaceBit(TSearchPlace::Id) | PlaceBit(TSearchPlace::Title) |
                  PlaceBit(TSearchPlace::Text) | PlaceBit(TSearchPlace::Notes) |
                  PlaceBit(TSearchPlace::Custom),
              0x1Fu);
    // Taking the five old bits out of the full set must leave exactly the two newer ones. A
    // further place needs a bit of its own above these and an entry here.
    EXPECT_EQ(kAllPlaces & ~0x1Fu, PlaceBit(TSearchPlace::Summary) | PlaceBit(TSearchPlace::Tags));
    EXPECT_EQ(SearchedValue(s.Node("p1"), TSearchPlace::Tags, ""), "travel, cake");
}

TEST(SiteSearch, ReplaceAllInSummariesAndTags) {
    TTestSite s(kPosts);
    const std::string before = s.site.Doc().GetXmlText();
    TSearchOptions options;
    {
        // The scope ends with this block, before Undo is called, so that all replacements are
        // closed into one step.
        const TUndoScope step(&s.site.Journal(), "Replace All");
        const TReplaceCount count =
            ReplaceInSite(s.tree, {}, TTextMatcher("cake", options), options, "");
        // The summary and the tags of both pages make four. The folder has the word in both
        // attributes too, but adds nothing to either count.
        EXPECT_EQ(count.replaced, 4u);
        EXPECT_EQ(count.pages, 2u);
    }
    TSiteTree::Node* p1 = s.Node("p1");
    EXPECT_EQ(p1->GetAttribute(site::kSummaryAttr), "A  on the road") << "as replaced, not trimmed";
    EXPECT_EQ(p1->GetAttribute(site::kTagsAttr), "travel, ");
    // Replaced by nothing, the attribute goes, as when its box is cleared.
    EXPECT_EQ(s.Node("p2")->AttributeIndex(site::kSummaryAttr), -1);
    EXPECT_EQ(s.Node("p2")->AttributeIndex(site::kTagsAttr), -1);
    EXPECT_EQ(s.Node("f")->GetAttribute(site::kTagsAttr), "cake");
    s.site.Journal().Undo();
    EXPECT_EQ(s.site.Doc().GetXmlText(), before) << "one step takes it all back";

    TSearchOptions onlyTags;
    onlyTags.places = PlaceBit(TSearchPlace::Tags);
    EXPECT_EQ(ReplaceInSite(s.tree, {}, TTextMatcher("cake", onlyTags), onlyTags, "pie").replaced,
              2u);
    // The node pointer was taken before the undo and is read again after it, so undoing must
    // restore the values in the same node object.
    EXPECT_EQ(p1->GetAttribute(site::kSummaryAttr), "A cake on the road");
    EXPECT_EQ(p1->GetAttribute(site::kTagsAttr), "travel, pie");
}

TEST(SiteSearch, MatcherRules) {
    struct Case {
        const char* text;
        const char* needle;
        bool matchCase, wholeWords, foldHigh;
        std::size_t at;
    };
    constexpr std::size_t no = std::string_view::npos;
    // The last column is the offset of the first match, or npos for none. In the row with "SECTION
    // 99" the try at offset 2 matches nine bytes and then meets a space instead of the second 9,
    // so the match is the one at 12.
    const Case cases[] = {
        {"a.b a_b", "b", false, true, true, 2},           // "_" joins words, "." does not
        {"x-y", "-", false, true, true, 1},               // a needle of no word bytes
        {"caf\xE9", "CAF\xC9", false, false, true, 0},    // 8-bit letters fold...
        {"caf\xE9", "CAF\xC9", false, false, false, no},  // ...but not in UTF-8
        {"caf\xC3\xA9", "caf", false, true, false, no},   // a UTF-8 letter continues the word
        {"abc", "abcd", false, false, true, no},
        {"aaa", "aa", true, false, true, 0},
        // The scan starts at the needle's rarest byte, wherever it stands.
        {"9 Section 9 section 9999", "SECTION 99", false, false, true, 12},
        {"Quill quill", "quill", true, false, true, 6},
        {"x\x83\x81Z", "\x81\x83z", false, false, true, 1},  // two bytes fold to 0x81
    };
    for (const Case& c : cases) {
        TSearchOptions options;
        options.matchCase = c.matchCase;
        options.wholeWords = c.wholeWords;
        options.foldHighBytes = c.foldHigh;
        EXPECT_EQ(TTextMatcher(c.needle, options).Find(c.text), c.at)
            << c.text << " / " << c.needle;
    }
    std::size_t count = 0;
    // The scan goes on behind each match: bytes 0-1 and 2-3 are replaced and the single "a" left
    // over is kept.
    EXPECT_EQ(TTextMatcher("aa", {}).Replace("aaaaa", "b", count), "bba");
    EXPECT_EQ(count, 2u) << "matches do not overlap";
}

TEST(SiteSearch, CustomFieldsSearched) {
    // Names are trimmed and keep the order in which they first appear. Left out are repeats, empty
    // entries, names with a space inside, and description and notes, which are searched as places
    // of their own.
    EXPECT_EQ(SearchedCustomFields(" b ;description;a;b;notes;x y;;a"), (TStringList{"b", "a"}));
}

TEST(SiteSearch, LineAroundTheMatch) {
    // The match starts at byte 13: 7 bytes for the first line with its break, two spaces, "the"
    // and the tab. The result is trimmed, and the tab becomes a space.
    EXPECT_EQ(LineAround("first\r\n  the\tword here \r\nlast", 13, 4), "the word here");
    const std::string longLine = std::string(100, 'x') + "word" + std::string(100, 'y');
    // The last argument is how many bytes to keep on each side of the match. Dots mark a side
    // where something was cut off.
    EXPECT_EQ(LineAround(longLine, 100, 4, 3), "...xxxwordyyy...");
    // Cuts never split a UTF-8 character (two bytes each here).
    EXPECT_EQ(LineAround("\xC3\xA9\xC3\xA9word\xC3\xA9\xC3\xA9", 4, 4, 3),
              "...\xC3\xA9word\xC3\xA9...");
    EXPECT_EQ(LineAround("word", 0, 4), "word");
}

TEST(SiteSearch, ReplaceAllIsOneStepAndSparesIds) {
    TTestSite s(kSite);
    const std::string before = s.site.Doc().GetXmlText();
    TSearchOptions options;
    {
        const TUndoScope step(&s.site.Journal(), "Replace All");
        const TReplaceCount count = ReplaceInSite(s.tree, SearchedCustomFields(kFields),
                                                  TTextMatcher("cake", options), options, " pie ");
        // The search for the same word finds eight places. The id is the one not replaced, because
        // other pages may refer to it.
        EXPECT_EQ(count.replaced, 7u);
        // The folder shop is counted here as well, since its description was changed.
        EXPECT_EQ(count.pages, 2u);
    }
    TSiteTree::Node* cake = s.Node("cake");
    EXPECT_EQ(cake->GetAttribute(site::kTitleAttr), " pie  recipes") << "titles are not trimmed";
    EXPECT_EQ(cake->ChildText(site::kDescription), "Bake a  pie .\r\n pie s and  pie .");
    EXPECT_EQ(cake->ChildText(site::kNotes), "pie  notes") << "texts stay trimmed";
    EXPECT_EQ(cake->ChildText("author"), "pie  Ann");
    EXPECT_EQ(s.Node("shop")->ChildText(site::kDescription), "The  pie  shop");
    s.site.Journal().Undo();
    EXPECT_EQ(s.site.Doc().GetXmlText(), before);

    TSearchOptions titles;
    // Even when ids are asked for, only the title is replaced. The lookup by the old id below
    // depends on that.
    titles.places = PlaceBit(TSearchPlace::Title) | PlaceBit(TSearchPlace::Id);
    const TReplaceCount count =
        ReplaceInSite(s.tree, {}, TTextMatcher("bread", titles), titles, "loaf");
    EXPECT_EQ(count.replaced, 1u);
    EXPECT_EQ(s.Node("bread")->GetAttribute(site::kTitleAttr), "loaf");
}

TEST(SiteSearch, FilterKeepsMatchingPagesAndTheirFolders) {
    TTestSite s(
        "<page id='home' title='Welcome'/><folder id='news'><folder id='old'>"
        "<page id='y2020' title='Old NEWS'/></folder><page id='today'/></folder>"
        "<folder id='welcome'/>");
    const TFilterIndex index(s.tree);
    auto shown = [&](std::string_view text) {
        // There is one flag for each entry, in the same order, so the flag index is also the entry
        // index.
        const std::vector<bool> flags = index.Shown(text, true);
        EXPECT_EQ(flags.size(), index.Entries().size());
        std::string out;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (flags[i]) out += index.Entries()[i].node->GetId() + " ";
        }
        return out;
    };
    // Tree order, each entry with its parent and row.
    std::string entries;
    // The parent is an index into the same list, negative for the root, and the row is the
    // position among the nodes of that parent.
    for (const auto& e : index.Entries()) {
        entries +=
            e.node->GetId() + "<" +
            (e.parent < 0 ? std::string() : std::string(index.Entries()[e.parent].node->GetId())) +
            "," + std::to_string(e.row) + "> ";
    }
    EXPECT_EQ(entries,
              "site<,0> home<site,0> news<site,1> old<news,0> y2020<old,0> today<news,1> "
              "welcome<site,2> ");
    // An empty text shows everything, even a folder without pages.
    EXPECT_EQ(shown(""), "site home news old y2020 today welcome ");
    EXPECT_EQ(shown("news"), "site news old y2020 ") << "a title matches; a folder id does not";
    EXPECT_EQ(shown("WELCOME"), "site home ");
    // The page today has no title, so the "o" can only be found in its id. The folder welcome
    // stays hidden, as the ids of folders do not count.
    EXPECT_EQ(shown("o"), "site home news old y2020 today ");
    // The root is shown even if nothing matches.
    EXPECT_EQ(shown("zzz"), "site ");
}

// ---------------------------------------------------------------- references

// A Latin-1 site whose texts write characters in every way an author or the
// program may: as bytes, decimal, hexadecimal and named references.
const char* const kReferences =
    "<page id='dash' title='Dash &#10003;'><description>a&ndash;b a&#8211;b a&#x2013;b "
    "caf&eacute; caf\xE9 CAF&Eacute; 82 #</description></page>"
    "<page id='marks' title='&lt;b&gt;'><description><![CDATA[&#x2713; &#10003; &lt;b&gt; "
    "<b>x</b> &amp;lt;]]></description></page>";

// The needle as the window makes it from what is typed (UTF-8 here).
std::string Needle(const TSearchForm& form, std::string_view typed) {
    // The typed text is first brought into the encoding of the site and then into the form in
    // which the values are searched. Without both steps, needle and values could write the same
    // character differently.
    return form.Of(form.Encoding().FromUtf8(typed));
}

// Every hit as "id:place@stored offset+stored length".
std::string StoredHits(const TSiteTree& tree, const TSearchForm& form, std::string_view typed,
                       TSearchOptions options = {}) {
    options.encoding = form.Encoding();
    const TSearchSnapshot snapshot(tree, {}, form);
    std::vector<TSearchHit> hits;
    EXPECT_TRUE(snapshot.Search(TTextMatcher(Needle(form, typed), options), options, hits,
                                [] { return true; }));
    std::string out;
    // The number of the place is the index into this list, so the order must follow TSearchPlace.
    // It names five places, so the sites searched through this function must not have hits in
    // summaries or tags.
    const char* places[] = {"id", "title", "text", "notes", "custom"};
    for (const TSearchHit& hit : hits) {
        const auto& value = snapshot.Values()[hit.value];
        // Hits are positions in the searched form, where a reference may be shorter than it is in
        // the site. Mapping both ends back gives the stored length: a dash written as "&ndash;"
        // comes out as 7 bytes.
        const std::size_t from = snapshot.StoredOffset(hit.value, hit.offset);
        const std::size_t to = snapshot.StoredOffset(hit.value, hit.offset + hit.length);
        out += std::string(snapshot.NodeId(value.node)) + ":" +
               places[static_cast<int>(value.place)] + "@" + std::to_string(from) + "+" +
               std::to_string(to - from) + " ";
    }
    return out;
}

TEST(SiteSearch, FindsCharactersHoweverWritten) {
    TTestSite s(kReferences);
    const TSearchForm form(TSiteEncoding("ISO-8859-1"));
    struct Case {
        const char* typed;
        const char* hits;
    };
    // The needle with a dash between a and b is split into two literals because a hex escape takes
    // in all hex digits that follow it, and b is one.
    const Case cases[] = {
        // "–" as "&ndash;", "&#8211;" and "&#x2013;"; the needle typed as an
        // entity finds the same.
        {"\xE2\x80\x93", "dash:text@1+7 dash:text@11+7 dash:text@21+8 "},
        {"&ndash;", "dash:text@1+7 dash:text@11+7 dash:text@21+8 "},
        {"a\xE2\x80\x93"
         "b",
         "dash:text@0+9 dash:text@10+9 dash:text@20+10 "},
        // "✓" as the program writes it and as an author did.
        {"\xE2\x9C\x93", "dash:title@5+8 marks:text@0+8 marks:text@9+8 "},
        // "é" as a byte and as "&eacute;"; without matching case "&Eacute;" too.
        {"caf\xC3\xA9", "dash:text@31+11 dash:text@43+4 dash:text@48+11 "},
        // Never inside a reference: only the digits and "#" written as text.
        {"82", "dash:text@60+2 "},
        {"#", "dash:text@63+1 "},
        {"11;", ""},
        // Markup references are text: "<" finds tags, "&lt;" finds itself.
        {"<", "marks:text@28+1 marks:text@32+1 "},
        {"&lt;", "marks:title@0+4 marks:text@18+4 "},
        {"lt;", "marks:title@1+3 marks:text@19+3 marks:text@42+3 "},
    };
    for (const Case& c : cases) EXPECT_EQ(StoredHits(s.tree, form, c.typed), c.hits) << c.typed;
    TSearchOptions cased;
    cased.matchCase = true;
    // Matching case drops the third hit, the one with capitals, but still treats the byte and the
    // named reference as the same letter.
    EXPECT_EQ(StoredHits(s.tree, form, "caf\xC3\xA9", cased), "dash:text@31+11 dash:text@43+4 ");
}

TEST(SiteSearch, FindsCharactersOfUtf8Sites) {
    TSiteDocument site;
    // This site is loaded from a full document, since its XML declaration has to name UTF-8. The
    // tree is made from that document, so loading comes first.
    site.LoadText(
        "<?xml version='1.0' encoding='UTF-8'?><quillmark><site><folder id='site'>"
        "<page id='p' title='\xE2\x9C\x93 &#10003; &#x2713;'><description>a\xE2\x80\x93"
        "b a&ndash;b &#8211;</description></page></folder></site></quillmark>",
        "");
    TSiteTree tree(site.Doc());
    tree.Build();
    const TSearchForm form(TSiteEncoding("UTF-8"));
    // The same character is found three times with different stored lengths: 3 bytes as UTF-8, and
    // 8 bytes each as a decimal and a hexadecimal reference.
    EXPECT_EQ(StoredHits(tree, form, "\xE2\x9C\x93"), "p:title@0+3 p:title@4+8 p:title@13+8 ");
    EXPECT_EQ(StoredHits(tree, form,
                         "a\xE2\x80\x93"
                         "b"),
              "p:text@0+5 p:text@6+9 ");
    EXPECT_EQ(StoredHits(tree, form, "82"), "") << "no digits of a reference";
}

TEST(SiteSearch, ReplaceAllReplacesWholeReferences) {
    TTestSite s(kReferences);
    const TSearchForm form(TSiteEncoding("ISO-8859-1"));
    TSearchOptions options;
    // Only the searched text goes through Needle. The replacement is passed on unchanged, which is
    // why a reference given there ends up in the site as typed.
    auto replace = [&](std::string_view typed, std::string_view by) {
        return ReplaceInSite(s.tree, {}, TTextMatcher(Needle(form, typed), options), options, by,
                             form)
            .replaced;
    };
    const std::string before = s.site.Doc().GetXmlText();
    {
        const TUndoScope step(&s.site.Journal(), "Replace All");
        EXPECT_EQ(replace("\xE2\x80\x93", "-"), 3u);
    }
    EXPECT_EQ(s.Node("dash")->ChildText(site::kDescription),
              "a-b a-b a-b caf&eacute; caf\xE9 CAF&Eacute; 82 #");
    s.site.Journal().Undo();
    EXPECT_EQ(s.site.Doc().GetXmlText(), before) << "one step";

    // From here on the replacements build on each other without an undo, so the texts checked at
    // the end show all three.
    EXPECT_EQ(replace("82", "eighty-two"), 1u) << "not the 82 of &#8211;";
    EXPECT_EQ(replace("caf\xC3\xA9", "tea"), 3u);
    // One of the three is in the title of dash, the other two are in the text of marks.
    EXPECT_EQ(replace("\xE2\x9C\x93", "&#10004;"), 3u) << "a replacement is stored as given";
    EXPECT_EQ(s.Node("dash")->ChildText(site::kDescription),
              "a&ndash;b a&#8211;b a&#x2013;b tea tea tea eighty-two #");
    EXPECT_EQ(s.Node("dash")->GetAttribute(site::kTitleAttr), "Dash &#10004;");
    EXPECT_EQ(s.Node("marks")->ChildText(site::kDescription),
              "&#10004; &#10004; &lt;b&gt; <b>x</b> &amp;lt;");
}

TEST(SiteSearch, FilterFindsTitlesHoweverWritten) {
    TTestSite s(
        "<page id='a' title='Done &#10003;'/><page id='b' title='Done &#x2713;'/>"
        "<page id='c' title='Done 10003'/><page id='d' title='&lt;b&gt;'/>");
    const TSearchForm form(TSiteEncoding("ISO-8859-1"));
    const TFilterIndex index(s.tree, form);
    // Unlike in the filter test above, the typed text must pass through the same form as the
    // index.
    auto shown = [&](std::string_view typed) {
        const std::vector<bool> flags = index.Shown(Needle(form, typed), true);
        std::string out;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (flags[i]) out += index.Entries()[i].node->GetId() + " ";
        }
        return out;
    };
    EXPECT_EQ(shown("\xE2\x9C\x93"), "site a b ");
    // The digits match only where they are written as text in the title, not inside the references
    // of the first two pages.
    EXPECT_EQ(shown("1000"), "site c ");
    // The title of d writes its brackets as markup references, which count as plain text, so "<"
    // is not in it while "&lt;" is.
    EXPECT_EQ(shown("<"), "site ");
    EXPECT_EQ(shown("&lt;"), "site d ");
}

TEST(SiteSearch, LinesAreNotCutInsideReferences) {
    const std::string line =
        "&#10003;" + std::string(20, 'x') + "word" + std::string(20, 'y') + "&ndash;";
    const std::string inner = std::string(20, 'x') + "word" + std::string(20, 'y');
    // The match starts at byte 28, after 8 bytes of reference and 20 letters, so 28 bytes on each
    // side reach both ends and nothing is cut.
    EXPECT_EQ(LineAround(line, 28, 4, 28), line);
    // With 24 bytes, each side would hold the 20 letters and four bytes of a reference, so both
    // references are left out whole.
    EXPECT_EQ(LineAround(line, 28, 4, 24), "..." + inner + "...") << "no \"03;\" or \"&nd\"";
}

}  // namespace
