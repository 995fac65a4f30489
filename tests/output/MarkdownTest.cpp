// Pages whose text is Markdown: the renderer turns the text into HTML; any
// other page, and every other value of a page, stays as written.

#include <gtest/gtest.h>

#include "PageRenderer.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace {

// The page's text (in its block), its notes and a custom field.
const std::string kTemplate = "<!--psbob:content-->[content]<!--pseob:content-->|[notes]|[author]";

// Renders page id of s with text as its text (line ends as the editor
// writes them).
std::string Render(TTestSite& s, const char* id, const std::string& text) {
    s.Node(id)->EnsureChild("description")->SetText(text);
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node(id));
    return renderer.Text();
}

TEST(MarkdownPage, TextBecomesHtml) {
    struct Case {
        const char* what;
        std::string markdown;
        std::string html;
    };
    const Case cases[] = {
        {"headings", "# One\r\n\r\n## Two", "<h1>One</h1>\n<h2>Two</h2>\n"},
        {"emphasis", "*a* and **b**", "<p><em>a</em> and <strong>b</strong></p>\n"},
        {"lines of a paragraph", "one\r\ntwo", "<p>one\ntwo</p>\n"},
        {"table", "| a | b |\r\n|---|:-:|\r\n| 1 | 2 |",
         "<table>\n<thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n</tr>\n</thead>\n"
         "<tbody>\n<tr>\n<td>1</td>\n<td align=\"center\">2</td>\n</tr>\n</tbody>\n</table>\n"},
        {"strikethrough", "~~old~~ new", "<p><del>old</del> new</p>\n"},
        {"autolinks", "see www.example.org or https://example.org/a?b=1&c=2",
         "<p>see <a href=\"http://www.example.org\">www.example.org</a> or "
         "<a href=\"https://example.org/a?b=1&amp;c=2\">https://example.org/a?b=1&amp;c=2</a>"
         "</p>\n"},
        {"link", "[tea](tea.html)", "<p><a href=\"tea.html\">tea</a></p>\n"},
        {"task list", "- [x] done\r\n- [ ] open",
         "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
         "class=\"task-list-item-checkbox\" disabled checked>done</li>\n"
         "<li class=\"task-list-item\"><input type=\"checkbox\" "
         "class=\"task-list-item-checkbox\" disabled>open</li>\n</ul>\n"},
        {"raw HTML block", "<div class='box'>\r\n*as is*\r\n</div>",
         "<div class='box'>\n*as is*\n</div>\n"},
        {"raw HTML inline", "a <span class='k'>b</span>", "<p>a <span class='k'>b</span></p>\n"},
        // The site's encoding need not be UTF-8: entities are left for the
        // browser and other bytes pass through.
        {"entities kept", "caf&eacute; &#233; &amp; <", "<p>caf&eacute; &#233; &amp; &lt;</p>\n"},
        {"bytes of another encoding", "caf\xE9 \x80", "<p>caf\xE9 \x80</p>\n"},
        {"fields stay fields", "[notes] and [author]", "<p>n and A</p>\n"},
    };
    TTestSite s("<page id='md' format='markdown'><notes>n</notes><author>A</author></page>",
                kTemplate, " customfields='author'");
    for (const Case& c : cases) {
        EXPECT_EQ(Render(s, "md", c.markdown),
                  "<!--psbob:content-->" + c.html + "<!--pseob:content-->|n|A")
            << c.what;
    }
    EXPECT_EQ(Render(s, "md", ""), "|n|A") << "no text: no content block";
}

TEST(MarkdownPage, EverythingElseStaysAsWritten) {
    const std::string text = "# Not a heading\r\n*a* and **b** | c |\r\n- [ ] x";
    TTestSite s(
        "<page id='bare'/><page id='html' format='html'/><page id='upper' format='Markdown'/>"
        "<page id='md' format='markdown'><notes># n *n*</notes><author>**A**</author></page>",
        kTemplate, " customfields='author'");
    for (const char* id : {"bare", "html", "upper"}) {
        EXPECT_EQ(Render(s, id, text),
                  "<!--psbob:content-->" + text + "<!--pseob:content-->|[notes]|[author]")
            << id;
    }
    EXPECT_EQ(Render(s, "md", "x"),
              "<!--psbob:content--><p>x</p>\n<!--pseob:content-->|# n *n*|**A**")
        << "notes and custom fields are HTML";
}

TEST(MarkdownPage, CharactersTheEncodingLacksShowAsCharactersNotCodes) {
    // The window stores "“" and "✓" of an ISO-8859-1 site as "&#8220;" and
    // "&#10003;". In a code span or block Markdown would show such a code as
    // typed; the page must show the character, which the page's encoding
    // carries as a reference again.
    struct Case {
        const char* what;
        std::string markdown;
        std::string html;
    };
    const Case latin1[] = {
        {"code span", "`&#8220;code&#8221;`", "<p><code>&#8220;code&#8221;</code></p>\n"},
        {"fenced block", "```\r\n&#10003; &#8212; &#26085;&#26412;\r\n```",
         "<pre><code>&#10003; &#8212; &#26085;&#26412;\n</code></pre>\n"},
        {"text", "caf\xE9 &#10003;", "<p>caf\xE9 &#10003;</p>\n"},
        // Typed as codes: Markdown shows them as typed in code.
        {"typed entity in code", "`&ndash; &#233;`", "<p><code>&amp;ndash; &amp;#233;</code></p>\n"},
        // An address is UTF-8 in the link, as the file names on disk are.
        {"address", "[x](caf\xE9-&#10003;.html)",
         "<p><a href=\"caf%C3%A9-%E2%9C%93.html\">x</a></p>\n"},
    };
    TTestSite s("<page id='md' format='markdown'/>", "[content]");
    for (const Case& c : latin1) EXPECT_EQ(Render(s, "md", c.markdown), c.html) << c.what;

    // In UTF-8 the characters are stored as themselves; a reference was
    // typed as one.
    TTestSite utf8("<page id='md' format='markdown'/>", "[content]");
    utf8.site.Doc().Declaration().SetAttribute("encoding", "UTF-8");
    EXPECT_EQ(Render(utf8, "md", "`\xE2\x9C\x93 &#10003;`"),
              "<p><code>\xE2\x9C\x93 &amp;#10003;</code></p>\n");
}

TEST(MarkdownPage, SiteRootInAddressesLeadsToTheSitesFiles) {
    TTestSite s("<folder id='news'><page id='md' format='markdown'/></folder>", "[content]");
    s.site.Doc().FindChild("config")->SetAttribute("assets", "assets");
    EXPECT_EQ(Render(s, "md",
                     "![logo]([siteroot]img/logo.png) [home]([siteroot]index.html)\r\n\r\n"
                     "[ref]\r\n\r\n[ref]: [siteroot]a.html \"[siteroot]\""),
              "<p><img src=\"../../img/logo.png\" alt=\"logo\"> "
              "<a href=\"../../index.html\">home</a></p>\n"
              "<p><a href=\"../../a.html\" title=\"../../\">ref</a></p>\n");
}

TEST(MarkdownPage, MarkupNestedWithoutEndGivesTheMarkdownReason) {
    // Each ">" opens a quote inside the one before: 3 MB of them make over
    // 80 MB of HTML. The message says why, not that a field holds itself.
    TTestSite s("<page id='deep' format='markdown'/>", kTemplate);
    const std::string message = ErrorMessage([&] { Render(s, "deep", std::string(3 << 20, '>')); });
    EXPECT_EQ(message,
              "The Markdown of the page \"deep\" makes more than 64 MB of HTML: its quotes or "
              "lists are nested too deep (a long run of \">\" nests a quote for each).");
}

}  // namespace
