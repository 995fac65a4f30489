/*
 * Checks the reader and the writer as a pair: SetXmlText builds the tree from a text, and
 * GetXmlText writes it back in one fixed layout that is compared byte for byte. A syntax error in
 * the elements does not throw; it leaves a message, a position and the part of the tree read so
 * far, so LastError has to be looked at before the tree is used. A bad declaration attribute and
 * file failures throw EmekError instead. Values that were read can point into the document's own
 * source until they are set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mekXMLParser2.h"

namespace {

// What is written for a document without a declaration, or with one that gives version 1.0 and no
// encoding. The blank before "?>" and the CRLF are part of the exact output.
const std::string kDecl = "<?xml version='1.0' encoding='ISO-8859-1' ?>\r\n";

// Reads a text and returns it as written back. The error check does not stop the test: after a
// failure the partial document is still returned and the caller's comparison still runs.
std::string Written(std::string_view text) {
    TmekXMLParser2 doc;
    doc.SetXmlText(text);
    EXPECT_EQ(doc.LastError(), "") << text;
    return doc.GetXmlText();
}

TEST(Parser, ReadsSkeletonAndWritesItsLayout) {
    TmekXMLParser2 doc;
    doc.SetXmlText(
        "<?xml version='1.0'?>\r\n<quillmark>\r\n<config><template></template></config>\r\n"
        "<site>\r\n<folder id='site'></folder>\r\n</site>\r\n</quillmark>");
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_EQ(doc.Name(), "quillmark");
    EXPECT_EQ(doc.Declaration().GetAttribute("version"), "1.0");
    EXPECT_EQ(doc.Declaration().AttributeIndex("encoding"), -1);
    ASSERT_NE(doc.FindPath("site/folder"), nullptr);
    EXPECT_EQ(doc.FindPath("site/folder")->GetId(), "site");
    // Each level is indented by two blanks, an element without content gets the short form, and no
    // line end follows the root's end tag.
    EXPECT_EQ(doc.GetXmlText(), kDecl +
                                    "<quillmark>\r\n"
                                    "  <config>\r\n"
                                    "    <template/>\r\n"
                                    "  </config>\r\n"
                                    "  <site>\r\n"
                                    "    <folder id='site'/>\r\n"
                                    "  </site>\r\n"
                                    "</quillmark>");

    doc.FindPath("config/template")->SetText("<html>[content]</html>");
    EXPECT_EQ(doc.GetXmlText(),
              kDecl +
                  "<quillmark>\r\n"
                  "  <config>\r\n"
                  "    <template><![CDATA[<html>[content]</html>]]></template>\r\n"
                  "  </config>\r\n"
                  "  <site>\r\n"
                  "    <folder id='site'/>\r\n"
                  "  </site>\r\n"
                  "</quillmark>");
}

TEST(Parser, ReadingRules) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;  // written back, without the declaration line
    };
    // End tag names are not compared: in the first case the end tag of c closes b, and the next
    // one closes a. An element keeps one text, the one before its first child, and a CDATA section
    // replaces plain text ahead of it. Values are written in single quotes, or in double quotes
    // when they hold an apostrophe but no double quote.
    const Case cases[] = {
        {"any end tag closes the open element", "<a><b></c></a>", "<a>\r\n  <b/>\r\n</a>"},
        {"only the text before the first child stays", "<a>one<b/>two</a>",
         "<a>one\r\n  <b/>\r\n</a>"},
        {"CDATA trimmed, written on one line", "<a>  <![CDATA[ x<y ]]>  </a>",
         "<a><![CDATA[x<y]]></a>"},
        {"text before a CDATA section is dropped", "<a>lost<![CDATA[kept>]]></a>",
         "<a><![CDATA[kept>]]></a>"},
        {"entities stay as they are", "<a>&amp;</a>", "<a>&amp;</a>"},
        {"apostrophe in a value", "<a t=\"it's\"/>", "<a t=\"it's\"/>"},
        {"double quote in a value", "<a t='say \"hi\"'/>", "<a t='say \"hi\"'/>"},
        {"a tab after the name is part of it", "<a\tb>x</a>", "<a\tb>x</a\tb>"},
        {"an empty tag is trimmed", "<a\t/>", "<a/>"},
        {"content around the root is ignored", "\xEF\xBB\xBFjunk<a/>rest<b>", "<a/>"},
        {"blank-only text reads as empty", "<a>  \r\n </a>", "<a/>"},
        {"a repeated attribute keeps its place and last value", "<a x='1' y='2' x='3'/>",
         "<a x='3' y='2'/>"},
        {"blanks between attributes", "<a  x='1'\r\n   y=\"2\"  >t</a>", "<a x='1' y='2'>t</a>"},
        {"a namespace prefix is part of the name", "<a:b/>", "<a:b/>"},
        {"element text and children", "<r>t<c>u</c><d k='v'/></r>",
         "<r>t\r\n  <c>u</c>\r\n  <d k='v'/>\r\n</r>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.in), kDecl + c.out) << c.what;
    }
}

TEST(Parser, ValuesPlainQuotingCannotCarryReadBack) {
    // A ">" inside a quoted value does not end the tag.
    TmekXMLParser2 doc;
    // The search for the end of the tag has to skip quoted values; stopping at the first ">" would
    // cut t after x.
    doc.SetXmlText("<a t='x>y' u=\"1>2\">text</a>");
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_EQ(doc.GetAttribute("t"), "x>y");
    EXPECT_EQ(doc.GetAttribute("u"), "1>2");
    EXPECT_EQ(doc.Text(), "text");

    // Both quote characters: single quotes, each single quote doubled.
    doc.SetXmlText("<a/>");
    doc.SetAttribute("title", "Dave's \"best\" > 'all'");
    const std::string written = doc.GetXmlText();
    EXPECT_EQ(written, kDecl + "<a title='Dave''s \"best\" > ''all'''/>");
    doc.SetXmlText(written);
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_EQ(doc.GetAttribute("title"), "Dave's \"best\" > 'all'");

    // "]]>" in a text: adjacent CDATA sections, joined when read.
    doc.SetXmlText("<a/>");
    doc.SetText("x]]>y]]>");
    const std::string cdata = doc.GetXmlText();
    // Each "]]>" is cut between "]]" and ">", so no section holds a full end mark: the first
    // carries x]], the second >y]] and the third only the last ">".
    EXPECT_EQ(cdata, kDecl + "<a><![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]></a>");
    doc.SetXmlText(cdata);
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_EQ(doc.Text(), "x]]>y]]>");
}

TEST(Parser, Declaration) {
    TmekXMLParser2 doc;
    doc.SetXmlText("<?xml version=\"1.1\" encoding=\"UTF-8\" standalone='yes'?><a/>");
    EXPECT_EQ(doc.GetXmlText(), "<?xml version='1.1' encoding='UTF-8' ?>\r\n<a/>");
    // Nothing of one document's declaration carries over to the next: a file
    // without one is ISO-8859-1, and is written so.
    doc.SetXmlText("<a/>");
    EXPECT_EQ(doc.Declaration().Attributes().Count(), 0);
    EXPECT_EQ(doc.GetXmlText(), kDecl + "<a/>");

    doc.SetXmlText("<?xml version='1.0'");
    EXPECT_EQ(doc.LastError(), "Missing ?> in xml declaration.");

    doc.SetXmlText("<a>x</a>");
    try {
        // A bad attribute in an element ends up in LastError, but one in the declaration throws.
        // By then the old tree is gone while LastError still belongs to the earlier read, so an
        // empty LastError proves nothing after a throw.
        doc.SetXmlText("<?xml version=1.0?><a/>");
        ADD_FAILURE() << "no error";
    } catch (const EmekError& e) {
        EXPECT_EQ(std::string(e.what()), "missing value delimiter when parsing attributes");
    }
    EXPECT_EQ(doc.LastError(), "") << "the previous result stays";
    EXPECT_EQ(doc.Name(), "") << "the root was already cleared";
}

TEST(Parser, ManyAttributesReadInLinearTimeWithTheSameRules) {
    // The last value wins and the first place is kept, also past the point
    // where the reader looks names up in a table.
    const int count = 50000;
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // n3 now occurs three times and n40000 twice, in both quote styles. The count must stay 50000,
    // which shows that repeats find their first place for early and late names alike.
    text += " n3='late' n40000=\"late\" n3='last'/>";
    TmekXMLParser2 doc;
    doc.SetXmlText(text);
    ASSERT_EQ(doc.LastError(), "");
    ASSERT_EQ(doc.Attributes().Count(), count);
    EXPECT_EQ(doc.Attributes().Items(3)->Value, "last");
    EXPECT_EQ(doc.Attributes().Items(40000)->Value, "late");
    EXPECT_EQ(doc.Attributes().Items(40000)->Name, "n40000");
    EXPECT_EQ(doc.Attributes().Items(count - 1)->Value, std::to_string(count - 1));
}

// What was read refers to the source text until it is set; a set value is
// the element's own, the source never changes, and what the document
// returned stays valid across edits.
TEST(Parser, ValuesAreViewsOfTheSourceUntilSet) {
    TmekXMLParser2 doc;
    doc.SetXmlText("<a x='1' y='it''s \"so\"'><b>text</b><c><![CDATA[<d>in</d>]]></c></a>");
    ASSERT_EQ(doc.LastError(), "");
    const std::string source = doc.Source();
    auto inSource = [&](const TmekXMLString& value) {
        return value.data() >= doc.Source().data() &&
               value.data() + value.size() <= doc.Source().data() + doc.Source().size();
    };
    TmekXMLNode2* b = doc.FindChild("b");
    // These are references to the elements' own strings, not copies, which is why they show the
    // new values after SetText and SetAttribute below.
    const TmekXMLString& text = b->Text();
    const TmekXMLString& x = doc.GetAttribute("x");
    EXPECT_TRUE(inSource(text) && inSource(x) && inSource(b->Name()));
    // A view needs one unbroken stretch of the source. The source has two quotes where the value
    // has one, so this value needs its own storage.
    EXPECT_EQ(doc.GetAttribute("y"), "it's \"so\"");
    EXPECT_TRUE(doc.GetAttribute("y").Owned()) << "a doubled quote is joined";

    b->SetText("other");
    doc.SetAttribute("x", "2");
    b->SetName("bb");
    EXPECT_EQ(text, "other");
    EXPECT_EQ(x, "2");
    EXPECT_TRUE(text.Owned() && x.Owned() && b->Name().Owned());
    EXPECT_EQ(doc.Source(), source);
    EXPECT_EQ(Written(doc.GetXmlText()), doc.GetXmlText());

    // Lists the reader made grow and shrink like any other.
    for (int i = 0; i < 20; ++i) doc.AddNewChild("n" + std::to_string(i));
    doc.DeleteChild(b);
    // b and c plus 20 new elements, less b, make 21, with c now first.
    EXPECT_EQ(doc.Children().Count(), 21);
    TmekXMLNode2* c = doc.Children().First();
    EXPECT_EQ(c->Text(), "<d>in</d>");

    // A read may take its text from the document itself.
    doc.SetXmlText(c->Text());
    EXPECT_EQ(doc.LastError(), "");
    EXPECT_EQ(doc.Name(), "d");
    EXPECT_EQ(doc.Text(), "in");
    doc.SetXmlText(doc.Source());
    EXPECT_EQ(doc.Text(), "in");
}

TEST(Parser, SyntaxErrors) {
    struct Case {
        std::string in;
        std::string message;
        StrPos position;
        std::string partial;  // the partial document, without the declaration line
    };
    // Positions count from 1, but "Missing <" reports 0. An unclosed tag is reported at its "<",
    // unfinished text or CDATA at its first character, and an attribute error just past the tag's
    // ">". In the case with c="x that ">" is character 12, hence 13. After an attribute error the
    // tree already holds the element, without the bad attribute. A root with no name is written as
    // "</>".
    const Case cases[] = {
        {"", "Missing <", 0, "</>"},
        {"<a><b></b>", "Missing <", 0, "<a>\r\n  <b/>\r\n</a>"},
        {"<a", "Missing >", 1, "</>"},
        {"x<a><b", "Missing >", 5, "<a/>"},
        {"</a>", "End tag without a start tag", 1, "</>"},
        {"<a>text", "Expected < when parsing text", 4, "<a/>"},
        {"<a><![CDATA[x</a>", "Expected ]]> when parsing CDATA section", 13, "<a/>"},
        {"<a b = 'x'/>", "missing value delimiter when parsing attributes", 13, "<a/>"},
        {"<a b='x/>", "Expected closing ' when parsing attributes", 10, "<a/>"},
        {"<a><b c=\"x/></a>", "Expected closing \" when parsing attributes", 13,
         "<a>\r\n  <b/>\r\n</a>"},
        {"<a b/>", "missing = when parsing attributes", 7, "<a/>"},
        {"<a><!-- a comment --></a>", "missing = when parsing attributes", 22,
         "<a>\r\n  <!--/>\r\n</a>"},
    };
    for (const auto& c : cases) {
        TmekXMLParser2 doc;
        doc.SetXmlText(c.in);
        // The excerpt starts 20 characters before the error: position 22 is index 21, so it starts
        // at index 1. Positions up to 21 start at index 0, and substr gives fewer than 50
        // characters when the text ends sooner.
        const std::size_t from = c.position < 21 ? 0 : static_cast<std::size_t>(c.position - 21);
        const std::string expected = c.message + " near " + c.in.substr(from, 50) +
                                     "\r\nError position=" + std::to_string(c.position) + "\r\n" +
                                     kDecl + c.partial;
        EXPECT_EQ(doc.LastError(), expected) << c.in;
        EXPECT_EQ(doc.Position(), c.position) << c.in;
    }
}

TEST(Parser, ErrorExcerptIsFiftyCharactersFromTwentyBefore) {
    const std::string head = "<a>" + std::string(40, 'x') + "<![CDATA[" + std::string(80, 'y');
    TmekXMLParser2 doc;
    doc.SetXmlText(head);
    // The start tag, 40 x and the nine characters that open the section come first, so its content
    // begins at 53. The excerpt then starts at index 32 and holds 11 x, the nine opening
    // characters and 30 y.
    const StrPos position = 3 + 40 + 9 + 1;
    EXPECT_EQ(doc.LastError().substr(0, doc.LastError().find("\r\n")),
              "Expected ]]> when parsing CDATA section near " +
                  head.substr(static_cast<std::size_t>(position - 21), 50));
    EXPECT_NE(doc.LastError().find("Error position=" + std::to_string(position) + "\r\n"),
              std::string::npos);
}

TEST(Parser, ALongDocumentIsWrittenInPieces) {
    std::string text = "<site>";
    for (int i = 0; text.size() < 3'000'000; ++i) {
        text += "<page id='p" + std::to_string(i) + "'><![CDATA[" + std::string(1000, 'x') +
                "]]></page>";
    }
    TmekXMLParser2 doc;
    doc.SetXmlText(text + "</site>");
    ASSERT_EQ(doc.LastError(), "");
    std::vector<std::string> pieces;
    EXPECT_TRUE(doc.WriteXmlText([&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    }));
    // Only a lower bound is checked, so the piece size may change as long as 3 MB still needs
    // three pieces.
    EXPECT_GE(pieces.size(), 3u);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, doc.GetXmlText());

    int calls = 0;
    // The callback would accept a second piece but returns false for the first, so calls stays at
    // 1.
    EXPECT_FALSE(doc.WriteXmlText([&](std::string_view) { return ++calls > 1; }))
        << "a refused piece ends the writing";
    EXPECT_EQ(calls, 1);
}

TEST(Parser, FileErrors) {
    TmekXMLParser2 doc;
    doc.SetXmlText("<kept/>");
    // The file must be read before the old tree is cleared; otherwise the throw would leave an
    // empty document behind.
    EXPECT_THROW(doc.LoadFromFile("/nonexistent/site.xml"), EmekError);
    EXPECT_EQ(doc.Name(), "kept") << "a file that cannot be read changes nothing";
    EXPECT_THROW(doc.SaveToFile("/nonexistent/site.xml"), EmekError);
}

}  // namespace
