#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "FormFragments.h"
#include "CharacterReferences.h"
#include "HtmlEscape.h"
#include "LinkFragments.h"
#include "PreviewLinks.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// An id as a single-quoted value in the site's XML.
std::string XmlQuoted(std::string_view id) {
    std::string quoted = "'";
    quoted += ReplaceAll(id, "'", "''");
    quoted += '\'';
    return quoted;
}

// An attribute value of an ISO-8859-1 page as the browser reads it, in
// UTF-8: every character reference decoded.
std::string Unescaped(std::string_view value) {
    const std::string utf8 = ToUtf8(value, "ISO-8859-1");
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        TCharacterReference ref;
        if (ReadCharacterReference(utf8, i, ref)) {
            AppendUtf8(out, ref.Code);
            i += ref.Length;
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

// What the preview takes from a value the browser gives: the window stores
// it as the site's bytes, as it stores what the user types.
std::string AsTyped(const std::string& value) { return kDefaultSiteEncoding.FromUtf8(value); }

// The values of every attribute name in html, unescaped, in order. The
// value ends at the next quote of its kind, as in a browser.
std::vector<std::string> AttributeValues(std::string_view html, std::string_view name) {
    std::vector<std::string> values;
    std::string start = " ";
    start += name;
    start += '=';
    for (auto at = html.find(start); at != std::string_view::npos; at = html.find(start, at + 1)) {
        const std::size_t open = at + start.size();
        const auto close = html.find(html[open], open + 1);
        values.push_back(Unescaped(html.substr(open + 1, close - open - 1)));
    }
    return values;
}

// The string that the script nav("...") passes, as the script reads it.
std::string NavArgument(std::string_view onclick) {
    EXPECT_TRUE(onclick.starts_with("nav(\"") && onclick.ends_with("\")")) << onclick;
    std::string argument;
    for (std::size_t i = 5; i + 2 < onclick.size(); ++i) {
        if (onclick[i] == '\\') ++i;
        argument += onclick[i];
    }
    return argument;
}

struct IdCase {
    std::string id, menu, bullet, button;
};

// Ids and what the fragments of LinkingFragments hold for them.
const IdCase kIds[] = {
    {"Baker's corner", "<a href=\"f/Baker's corner.html\" class=\"link\">Baker's corner</a>",
     "<li><a href='f/Baker&#39;s corner.html'>Baker's corner</a></li>",
     "onclick='nav(\"f/Baker&#39;s corner.html\")' value='Baker&#39;s corner'"},
    {"x\" onmouseover=\"alert(1)",
     "<a href=\"f/x&quot; onmouseover=&quot;alert(1).html\" class=\"link\">"
     "x\" onmouseover=\"alert(1)</a>",
     "<li><a href='f/x\" onmouseover=\"alert(1).html'>x\" onmouseover=\"alert(1)</a></li>",
     "onclick='nav(\"f/x\\\" onmouseover=\\\"alert(1).html\")' value='x\" onmouseover=\"alert(1)'"},
    {"FAQ?", "<a href=\"f/FAQ%3F.html\" class=\"link\">FAQ?</a>",
     "<li><a href='f/FAQ%3F.html'>FAQ?</a></li>", "onclick='nav(\"f/FAQ%3F.html\")' value='FAQ?'"},
    {"C#", "<a href=\"f/C%23.html\" class=\"link\">C#</a>", "<li><a href='f/C%23.html'>C#</a></li>",
     "onclick='nav(\"f/C%23.html\")' value='C#'"},
    {"100%", "<a href=\"f/100%25.html\" class=\"link\">100%</a>",
     "<li><a href='f/100%25.html'>100%</a></li>", "onclick='nav(\"f/100%25.html\")' value='100%'"},
    {"Tom&Jerry", "<a href=\"f/Tom&amp;Jerry.html\" class=\"link\">Tom&Jerry</a>",
     "<li><a href='f/Tom&amp;Jerry.html'>Tom&Jerry</a></li>",
     "onclick='nav(\"f/Tom&amp;Jerry.html\")' value='Tom&amp;Jerry'"},
    {"a<b>", "<a href=\"f/a&lt;b&gt;.html\" class=\"link\">a<b></a>",
     "<li><a href='f/a&lt;b&gt;.html'>a<b></a></li>",
     "onclick='nav(\"f/a&lt;b&gt;.html\")' value='a&lt;b&gt;'"},
    {"\"Joe's\" #1", "<a href=\"f/&quot;Joe's&quot; %231.html\" class=\"link\">\"Joe's\" #1</a>",
     "<li><a href='f/\"Joe&#39;s\" %231.html'>\"Joe's\" #1</a></li>",
     "onclick='nav(\"f/\\\"Joe&#39;s\\\" %231.html\")' value='\"Joe&#39;s\" #1'"},
    {"back\\slash", "<a href=\"f/back\\slash.html\" class=\"link\">back\\slash</a>",
     "<li><a href='f/back\\slash.html'>back\\slash</a></li>",
     "onclick='nav(\"f/back\\\\slash.html\")' value='back\\slash'"},
    // Letters, digits, blanks, "-", "_" and "." give the same bytes as ever.
    {"About Us-2_v1.0", "<a href=\"f/About Us-2_v1.0.html\" class=\"link\">About Us-2_v1.0</a>",
     "<li><a href='f/About Us-2_v1.0.html'>About Us-2_v1.0</a></li>",
     "onclick='nav(\"f/About Us-2_v1.0.html\")' value='About Us-2_v1.0'"},
    {"caf\xE9", "<a href=\"f/caf\xE9.html\" class=\"link\">caf\xE9</a>",
     "<li><a href='f/caf\xE9.html'>caf\xE9</a></li>",
     "onclick='nav(\"f/caf\xE9.html\")' value='caf\xE9'"},
    // "✓" in an ISO-8859-1 site, stored by the window as its reference: the
    // file is named with the character, which the reference gives.
    {"g\xE2teau-&#10003;",
     "<a href=\"f/g\xE2teau-&#10003;.html\" class=\"link\">g\xE2teau-&#10003;</a>",
     "<li><a href='f/g\xE2teau-&#10003;.html'>g\xE2teau-&#10003;</a></li>",
     "onclick='nav(\"f/g\xE2teau-&#10003;.html\")' value='g\xE2teau-&#10003;'"},
    // A reference typed as text, for a character the encoding holds: the
    // file is named with the text.
    {"&#233;", "<a href=\"f/&amp;%23233;.html\" class=\"link\">&#233;</a>",
     "<li><a href='f/&amp;%23233;.html'>&#233;</a></li>",
     "onclick='nav(\"f/&amp;%23233;.html\")' value='&amp;#233;'"},
};

// The link menu, bullet list and button bar of a page index at the root that
// links to a page id in folder f.
struct TFragments {
    std::string menu, bullets, buttons;
};
TFragments LinkingFragments(std::string_view id) {
    const std::string href = "href=" + XmlQuoted(id);
    TTestSite s("<page id='index'><links><link " + href + "/></links><bullets><bullet " + href +
                "/></bullets><form><buttons><button " + href + "/></buttons></form></page>" +
                "<folder id='f'><page id=" + XmlQuoted(id) + "/></folder>");
    const TSiteTree::Node* index = s.Node("index");
    return {BuildLinkMenu(s.tree, index, index->FindChild("links"), ""),
            BuildBulletList(s.tree, index, index->FindChild("bullets")),
            BuildButtonBar(s.tree, index, index->FindPath("form/buttons"))};
}

TEST(EncodedIds, LinksMenusAndButtons) {
    for (const IdCase& c : kIds) {
        const TFragments html = LinkingFragments(c.id);
        EXPECT_EQ(html.menu, c.menu + "&nbsp;");
        EXPECT_EQ(html.bullets, "<ul>\r\n" + c.bullet + "\r\n</ul>\r\n");
        EXPECT_EQ(html.buttons, "<input type='button' " + c.button + ">&nbsp;");
    }
}

TEST(EncodedIds, ThePreviewFindsEveryIdAgain) {
    for (const IdCase& c : kIds) {
        const TFragments html = LinkingFragments(c.id);
        const std::vector<std::string> hrefs = AttributeValues(html.menu + html.bullets, "href");
        const std::vector<std::string> onclicks = AttributeValues(html.buttons, "onclick");
        ASSERT_EQ(hrefs.size(), 2u) << c.id;
        ASSERT_EQ(onclicks.size(), 1u) << c.id;
        for (const std::string& href : hrefs) EXPECT_EQ(LinkTargetId(AsTyped(href)), c.id) << href;
        EXPECT_EQ(ButtonTargetId(AsTyped(onclicks[0])), c.id) << onclicks[0];
    }
}

TEST(EncodedIds, FieldNamesAndChoices) {
    const char* const label = "<tr><td><span class=\"fieldlabel\">";
    const struct {
        const char* attributes;
        std::string row;
    } cases[] = {
        {"name='Baker''s \"best\" &amp; <b>'",
         std::string(label) +
             "Baker's \"best\" &amp; <b></span></td><td><input type=\"text\" "
             "name=\"Baker's &quot;best&quot; &amp;amp; &lt;b&gt;\"></td></tr>\r\n"},
        {"name='a\"b' type='textarea'",
         "<tr valign=\"top\"><td><span class=\"fieldlabel\">a\"b</span></td><td>"
         "<textarea name=\"a&quot;b\"></textarea></td></tr>\r\n"},
        {"name='a\"b' type='password'",
         std::string(label) +
             "a\"b</span></td><td><input type=\"password\" name=\"a&quot;b\"></td></tr>\r\n"},
        {"name='x\" onfocus=\"y' type='radio' options='R&D; \"q\"'",
         std::string(label) +
             "x\" onfocus=\"y</span></td><td>"
             "<input type=\"radio\" name=\"x&quot; onfocus=&quot;y\" value=\"R&amp;D\">"
             "&nbsp;R&D"
             "<input type=\"radio\" name=\"x&quot; onfocus=&quot;y\" value=\"&quot;q&quot;\">"
             "&nbsp;\"q\"</td></tr>\r\n"},
        {"name='s<' type='select' options='1 < 2; x\"y'",
         std::string(label) + "s<</span></td><td><select size=\"1\" name=\"s&lt;\">"
                              "<option value=\"1 &lt; 2\">1 < 2</option>"
                              "<option value=\"x&quot;y\">x\"y</option></select></td></tr>\r\n"},
        // Plain names and choices give the same bytes as ever.
        {"name='Your name-2_x.y' type='select' options='Red one;b'",
         std::string(label) +
             "Your name-2_x.y</span></td><td><select size=\"1\" name=\"Your name-2_x.y\">"
             "<option value=\"Red one\">Red one</option>"
             "<option value=\"b\">b</option></select></td></tr>\r\n"},
    };
    for (const auto& c : cases) {
        TmekXMLParser2 doc;
        doc.SetXmlText(std::string("<field ") + c.attributes + "/>");
        EXPECT_EQ(BuildFieldRow(&doc), c.row) << c.attributes;
    }
}

// The file a link's target names, as a browser finds it: the path before any
// query ("?") or fragment ("#"), its percent escapes decoded.
std::string LinkedFile(std::string target) {
    target.resize(std::min(target.find_first_of("?#"), target.size()));
    DecodeUrlPath(target);
    return target;
}

class GeneratedLinks : public TTempDirTest {};

TEST_F(GeneratedLinks, NameFilesThatExist) {
    // Pages at the root and the last one in a folder; each page links to
    // every page in its menu, its bullets and its buttons.
    const std::vector<std::string> ids = {"Baker's corner",
                                          "x\" onmouseover=\"alert(1)",
                                          "FAQ?",
                                          "C#",
                                          "100%",
                                          "x%41",
                                          "Tom&Jerry",
                                          "a<b>",
                                          "About Us-2_v1.0",
                                          "caf\xE9",
                                          "g\xE2teau-&#10003;",
                                          "&#233;",
                                          "50% \"off\""};
    std::string links, bullets, buttons;
    for (const std::string& id : ids) {
        const std::string href = " href=" + XmlQuoted(id) + "/>";
        links += "<link" + href;
        bullets += "<bullet" + href;
        buttons += "<button" + href;
    }
    const std::string entries = "<links>" + links + "</links><bullets>" + bullets +
                                "</bullets><form><buttons>" + buttons + "</buttons></form>";
    std::string xml;
    for (const std::string& id : ids) {
        if (&id == &ids.back()) xml += "<folder id='Q&A #1?'>";
        xml += "<page id=" + XmlQuoted(id) + ">" + entries + "</page>";
    }
    xml += "</folder>";
    TTestSite s(xml, "[links][bullets][form]");
    TPageRenderer renderer(s.site, s.tree);
    TSiteGenerator generator(s.site, s.tree, renderer);
    generator.Generate(dir.string() + "/");

    std::size_t pages = 0;
    for (const auto& file : fs::recursive_directory_iterator(dir)) {
        if (!file.is_regular_file() || file.path().extension() != ".html") continue;
        ++pages;
        const std::string html = FileToString(file.path().string());
        std::vector<std::string> targets = AttributeValues(html, "href");
        for (const std::string& onclick : AttributeValues(html, "onclick")) {
            targets.push_back(NavArgument(onclick));
        }
        EXPECT_EQ(targets.size(), 3 * ids.size()) << file.path();
        for (const std::string& target : targets) {
            EXPECT_TRUE(fs::is_regular_file(file.path().parent_path() / LinkedFile(target)))
                << file.path() << " -> " << target;
        }
    }
    EXPECT_EQ(pages, ids.size());
    // The names on disk are made from the characters.
    EXPECT_TRUE(fs::is_regular_file(dir / "site" / "g\xC3\xA2teau-\xE2\x9C\x93.html"));
    EXPECT_TRUE(fs::is_regular_file(dir / "site" / "&#233;.html"));
}

TEST(EncodedIds, InUtf8EveryReferenceWasTyped) {
    // A UTF-8 site holds every character as itself: a reference in an id is
    // text, and so is the file's name.
    const std::string href = "href='x-&#10003;'";
    TTestSite s("<page id='index'><links><link " + href + "/></links></page>" +
                "<page id='x-&#10003;'/>");
    s.site.Doc().Declaration().SetAttribute("encoding", "UTF-8");
    const TSiteTree::Node* index = s.Node("index");
    EXPECT_EQ(BuildLinkMenu(s.tree, index, index->FindChild("links"), "", TLinkLabel::Id,
                            TSiteEncoding("UTF-8")),
              "<a href=\"x-&amp;%2310003;.html\" class=\"link\">x-&#10003;</a>&nbsp;");
}

}  // namespace
