/*
 * Converts sites from other charsets to UTF-8 and checks that readers see no difference. The main
 * test generates a Latin-1 site, converts the document inside one undo step, generates again and
 * compares both sets of pages as AsRead gives them, then looks into the converted tree and
 * template and undoes the step. All of this works on one document, so its order matters: the first
 * pages and the XML text must be taken before the conversion. The other tests cover a decoder
 * given by the caller, a site that is UTF-8 already, and the charset named in <meta> tags.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "CharacterReferences.h"
#include "Encoding.h"
#include "Folder.h"
#include "PageRenderer.h"
#include "SiteConversion.h"
#include "SiteFormat.h"
#include "SiteGenerator.h"
#include "SiteTree.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// A Latin-1 site with every way its texts write characters: bytes, the
// program's own references, named entities, markup references, a no-break
// space, a reference inside a script, a Markdown page with a code span, and
// a page whose id holds an own reference, with a link to it.
const char* const kLatin1Site =
    "<?xml version='1.0' encoding='ISO-8859-1' ?>\r\n"
    "<quillmark><config><template customfields='author;not\xE9'><![CDATA[<html><head>"
    "<meta charset=\"iso-8859-1\"><title>[page.title]</title>"
    "<script>var dash = '&ndash;', mark = '&#10003;';</script>"
    "<style>p:after { content: '&eacute;'; }</style></head>"
    "<body><p>[author]</p><p>[not\xE9]</p>[links]<main>[content]</main>&copy; Caf\xE9</body></html>]]>"
    "</template></config><site><folder id='site' homepage='caf\xE9'>"
    "<page id='caf\xE9' title='Caf\xE9 &#10003; &ndash; &lt;b&gt;'>"
    "<description><![CDATA[<p>caf\xE9 &#10003; &ndash; &eacute; &#x2713; &lt;b&gt; a&nbsp;b "
    "&#8203;</p><script>document.title = '&ndash; &#233;';</script>]]></description>"
    "<notes>&eacute;t\xE9</notes><author>Ren&eacute;e &#10003;</author>"
    "<not\xE9>x&ndash;y</not\xE9></page>"
    "<page id='linker' title='To the tick'><links><link href='tick&#10003;'/></links></page>"
    "<page id='md' format='markdown' title='Markdown'>"
    "<description><![CDATA[Code: `&ndash;` and &#10003; and caf\xE9 &amp; &ndash;]]>"
    "</description></page>"
    "<folder id='f&ndash;'><page id='tick&#10003;' title='Tick'/></folder>"
    "</folder></site></quillmark>";

// What a reader is shown of a page: its bytes read in the charset its
// <meta> names, references resolved except inside <script> and <style>.
std::string AsRead(const std::string& bytes) {
    const std::size_t charset = bytes.find("charset=\"");
    EXPECT_NE(charset, std::string::npos);
    // 9 is the length of the text searched for, so this is where the charset's name begins.
    const std::size_t from = charset + 9;
    const std::string name = bytes.substr(from, bytes.find('"', from) - from);
    const std::string text = TSiteEncoding(name).ToUtf8(bytes);
    std::string out;
    std::string closing;  // the end tag of the raw element we are in
    // Inside a raw element closing holds the end tag waited for, and references are copied as they
    // stand. It is cleared at the end tag itself, so references after that are resolved again. An
    // "&" that begins no readable reference is copied like any other character.
    for (std::size_t at = 0; at < text.size();) {
        if (closing.empty() && (text.compare(at, 7, "<script") == 0)) closing = "</script>";
        if (closing.empty() && (text.compare(at, 6, "<style") == 0)) closing = "</style>";
        if (!closing.empty() && text.compare(at, closing.size(), closing) == 0) closing.clear();
        TCharacterReference ref;
        if (closing.empty() && ReadCharacterReference(text, at, ref)) {
            AppendUtf8(out, ref.Code);
            at += ref.Length;
        } else {
            out += text[at++];
        }
    }
    // The charset named is the one difference a reader does not see.
    return ReplaceAll(out, name, "*");
}

// Generates a document's site into a folder of the test's own, so that the output from before and
// after a conversion can lie side by side.
class SiteConversionTest : public TTempDirTest {
protected:
    // Generates the site into folder below the test's folder; gives each
    // file by its path below that folder, with its text as read.
    std::map<std::string, std::string> Generate(TSiteDocument& doc, const std::string& folder) {
        // The tree, renderer and generator are made anew for each call, so that a second call
        // works from the document as it is by then.
        TSiteTree tree(doc.Doc());
        tree.Build();
        TPageRenderer renderer(doc, tree);
        TSiteGenerator generator(doc, tree, renderer);
        generator.Generate(Path(folder) + "/");
        std::map<std::string, std::string> pages;
        for (const auto& entry : fs::recursive_directory_iterator(dir / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
            // Paths are taken relative to the output folder, so pages generated into two folders
            // have equal keys and the maps can be compared.
            pages[fs::relative(entry.path(), dir / folder).string()] =
                AsRead(FileToString(entry.path().string()));
        }
        return pages;
    }
};

TEST_F(SiteConversionTest, PagesReadTheSameAndUndoTakesItBack) {
    TSiteDocument doc;
    doc.LoadText(kLatin1Site, "");
    ASSERT_EQ(doc.ReadError(), "");
    const std::string before = doc.Doc().GetXmlText();
    auto pagesBefore = Generate(doc, "before");
    // Four pages: "caf\xE9", "linker", "md" and the one with the tick inside the folder.
    ASSERT_EQ(pagesBefore.size(), 4u);
    ASSERT_FALSE(IsUtf8Site(doc));
    {
        // The braces end the scope's life before the checks go on; the single Undo further down
        // must then take back the whole conversion.
        const TUndoScope step(&doc.Journal(), "Convert to UTF-8");
        ConvertToUtf8(doc);
    }
    EXPECT_TRUE(IsUtf8Site(doc));
    auto pagesAfter = Generate(doc, "after");
    // A page whose id holds one of the program's own references is named
    // with the character before and after, and the link to it leads there.
    const std::string tick = "site/f&ndash;/tick\xE2\x9C\x93.html";
    ASSERT_EQ(pagesBefore.count(tick), 1u);
    EXPECT_NE(pagesAfter["site/linker.html"].find("href=\"f&ndash;/tick\xE2\x9C\x93.html\""),
              std::string::npos);
    // The keys are compared with the texts, so a page whose file name changed would fail here too.
    EXPECT_EQ(pagesAfter, pagesBefore) << "the same files, reading the same";

    // Built only now, from the converted document, so ids are looked up by their UTF-8 bytes.
    TSiteTree tree(doc.Doc());
    tree.Build();
    TSiteTree::Node* cafe = tree.FindNode("caf\xC3\xA9");
    ASSERT_NE(cafe, nullptr);
    // The tick and the dash become characters, but "&lt;" stays, as a bare "<" would turn the "b"
    // after it into a tag.
    EXPECT_EQ(cafe->GetAttribute(site::kTitleAttr), "Caf\xC3\xA9 \xE2\x9C\x93 \xE2\x80\x93 &lt;b&gt;");
    EXPECT_EQ(cafe->ChildText(site::kDescription),
              "<p>caf\xC3\xA9 \xE2\x9C\x93 \xE2\x80\x93 \xC3\xA9 \xE2\x9C\x93 &lt;b&gt; a&nbsp;b "
              "&#8203;</p><script>document.title = '&ndash; &#233;';</script>")
        << "markup, invisible characters and scripts keep their references";
    EXPECT_EQ(cafe->ChildText(site::kNotes), "\xC3\xA9t\xC3\xA9");
    // The literal is in two parts because a hex escape takes every hex digit that follows: "\xA9e"
    // would be read as one number.
    EXPECT_EQ(cafe->ChildText("author"), "Ren\xC3\xA9" "e \xE2\x9C\x93");
    EXPECT_EQ(cafe->ChildText("not\xC3\xA9"), "x\xE2\x80\x93y") << "a field named in the template";
    EXPECT_EQ(tree.FindNode("linker")->FindChild(site::kLinks)->Children().First()->GetAttribute(
                  site::kHrefAttr),
              "tick\xE2\x9C\x93");
    EXPECT_NE(tree.FindNode("tick\xE2\x9C\x93"), nullptr);
    EXPECT_NE(tree.FindNode("f&ndash;"), nullptr) << "an author's reference in a name stays";
    // A code span shows "&ndash;" letter for letter, so resolving it would change what the reader
    // sees.
    EXPECT_EQ(tree.FindNode("md")->ChildText(site::kDescription),
              "Code: `&ndash;` and \xE2\x9C\x93 and caf\xC3\xA9 &amp; &ndash;")
        << "Markdown: only the program's own references";
    // In the template the charset's name changes and "&copy;" becomes a character, while the
    // references inside the script and the style stay.
    const std::string& templ = doc.PageTemplate();
    EXPECT_NE(templ.find("<meta charset=\"UTF-8\">"), std::string::npos);
    EXPECT_NE(templ.find("'&ndash;', mark = '&#10003;'"), std::string::npos);
    EXPECT_NE(templ.find("content: '&eacute;'"), std::string::npos);
    EXPECT_NE(templ.find("\xC2\xA9 Caf\xC3\xA9"), std::string::npos);

    doc.Journal().Undo();
    EXPECT_EQ(doc.Doc().GetXmlText(), before) << "one step takes back every byte";
    EXPECT_FALSE(IsUtf8Site(doc));
    doc.Journal().Redo();
    EXPECT_TRUE(IsUtf8Site(doc));
}

TEST(SiteConversion, DecodingGivenAndSitesAlreadyUtf8) {
    // ISO-8859-15 as only the caller knows it: 0xA4 is the euro sign.
    TSiteDocument doc;
    doc.LoadText(
        "<?xml version='1.0' encoding='ISO-8859-15'?><quillmark><site>"
        "<folder id='site'><page id='p' title='5 \xA4 &#8364;'/></folder></site></quillmark>",
        "");
    // Every byte but 0xA4 stands for the code point of its own value here, which is enough for
    // this title.
    ConvertToUtf8(doc, [](std::string_view bytes) {
        std::string out;
        for (const char c : bytes) {
            AppendUtf8(out, static_cast<unsigned char>(c) == 0xA4 ? 0x20AC
                                                                   : static_cast<unsigned char>(c));
        }
        return out;
    });
    const TmekXMLNode2* page = doc.RootFolder()->FindChild(site::kPage);
    // The raw byte and the numeric reference end as the same character: 0xA4 through the given
    // decoder, 8364 being 0x20AC.
    EXPECT_EQ(page->GetAttribute(site::kTitleAttr), "5 \xE2\x82\xAC \xE2\x82\xAC");

    const std::string utf8 = doc.Doc().GetXmlText();
    // Without a decoder, and with nothing left to convert: the XML must come out byte for byte the
    // same.
    ConvertToUtf8(doc);
    EXPECT_EQ(doc.Doc().GetXmlText(), utf8) << "a UTF-8 site stays as it is";
}

TEST(SiteConversion, MetaCharsetsBecomeUtf8) {
    struct Case {
        const char* html;
        const char* converted;
    };
    // Only the name inside a <meta> tag is replaced, and in every such tag; the quotes, the spaces
    // and the case of the tag stay. <metadata>, <script> and plain text are left alone, and so is
    // a tag that ends before its value.
    const Case cases[] = {
        {"<meta charset=\"iso-8859-1\">", "<meta charset=\"UTF-8\">"},
        {"<META CHARSET='windows-1252'/>", "<META CHARSET='UTF-8'/>"},
        {"<meta charset=latin1>", "<meta charset=UTF-8>"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"},
        {"<p>charset=latin1</p><metadata charset=x>", "<p>charset=latin1</p><metadata charset=x>"},
        {"<meta charset = \"x\" >", "<meta charset = \"UTF-8\" >"},
        {"<meta name=\"viewport\" content=\"width=device-width\">",
         "<meta name=\"viewport\" content=\"width=device-width\">"},
        {"<script charset=\"x\"></script>", "<script charset=\"x\"></script>"},
        {"<meta charset=\"a\"><title>t</title><meta charset=\"b\">",
         "<meta charset=\"UTF-8\"><title>t</title><meta charset=\"UTF-8\">"},
        {"<meta charset=", "<meta charset="},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WithUtf8Charset(c.html), c.converted) << c.html;
}

}  // namespace
