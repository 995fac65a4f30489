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
