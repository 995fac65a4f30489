/*
 * Renders pages and folders of small test sites with TPageRenderer and checks the text that comes
 * out. Each test builds a TTestSite from page XML, a template and config attributes, makes a
 * renderer on its site and tree, renders a node found by id and reads the result from Text().
 * Where block markers do not matter they are stripped first, so a removed block leaves nothing and
 * a kept one leaves its filled inside.
 */
#include <gtest/gtest.h>

#include "PageRenderer.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace {

std::string Block(const std::string& name, const std::string& inner) {
    return "<!--psbob:" + name + "-->" + inner + "<!--pseob:" + name + "-->";
}

// The bars split the output into ten slots, so a removed block shows as an empty slot, while a
// block kept with an empty value still shows its letter if it has one. For page bare, the six bars
// after the title mean that content, form, links, bullets and notes all went.
const std::string kTemplate = "<title>[page.title]</title>|" + Block("content", "C:[content]") +
                              "|" + Block("form", "[form]") + "|" + Block("links", "L:[links]") +
                              "|" + Block("bullets", "B:[bullets]") + "|" +
                              Block("notes", "N:[notes]") + "|[menuclass]|" +
                              Block("formresults", "[formresults]") + "|" +
                              Block("author", "A:[author]") + "|" + Block("date", "D:[date]");

std::string Shown(std::string text) {
    return WithoutBlockMarkers(std::move(text));
}

// Each call makes a new renderer, so no submitted values carry over from one call to the next.
std::string RenderPage(TTestSite& s, const char* id) {
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node(id));
    return Shown(renderer.Text());
}

TEST(PageRenderer, FillsOrRemovesEachName) {
    TTestSite s(
        "<page id='bare'/>"
        "<page id='full' title='Full page' process='yes'>"
        "<description>Hello</description><notes></notes>"
        "<links><link href='gone'/></links><bullets><bullet href='bare'/></bullets>"
        "<form><buttons><button href='bare'/></buttons></form>"
        "<author>Ann</author></page>"
        "<page id='Yes' process='Yes'><description>[bullets] and [page.title]</description>"
        "<bullets/><notes>[menuclass]</notes></page>",
        kTemplate, " customfields=' author;date '");

    EXPECT_EQ(RenderPage(s, "bare"), "<title>bare</title>||||||menu|||");
    // An empty notes element and a link to a missing page still count as present, so N: and L:
    // stay with nothing after them.
    EXPECT_EQ(RenderPage(s, "full"),
              "<title>Full page</title>|C:Hello|<form>\r\n<table width=\"100%\">\r\n<tr><td>&nbsp;"
              "</td><td><input type='button' onclick='nav(\"bare.html\")' value='bare'>&nbsp;"
              "</td></tr>\r\n</table>\r\n</form>\r\n|L:|B:<ul>\r\n<li><a href='bare.html'>bare"
              "</a></li>\r\n</ul>\r\n|N:|menuprocess||A:Ann|");
    // Text put in early is filled by names whose turn comes later: [bullets] in the description
    // becomes the empty list and [menuclass] in the notes becomes menu, but [page.title] stays
    // because its turn is over. The value Yes does not count as yes, so the class is plain menu.
    EXPECT_EQ(RenderPage(s, "Yes"), "<title>Yes</title>|C: and [page.title]|||B:|N:menu|menu|||");
}

TEST(PageRenderer, SubmittedValuesShowOnceOnTheNextPage) {
    TTestSite s("<page id='p'/>", "[formresults]");
    TPageRenderer renderer(s.site, s.tree);
    renderer.SubmittedValues = {"who=me"};
    renderer.RenderFolder(s.tree.Root());
    EXPECT_EQ(renderer.SubmittedValues.size(), 1u) << "a folder leaves them waiting";
    renderer.RenderPage(s.Node("p"));
    EXPECT_NE(renderer.Text().find("<td class='grid'>who</td><td class='grid'>me&nbsp;</td>"),
              std::string::npos);
    // The first page used up the values. With no block around it, the unfilled marker stays in the
    // text.
    renderer.RenderPage(s.Node("p"));
    EXPECT_EQ(renderer.Text(), "[formresults]");
}

TEST(PageRenderer, CustomFieldNamesAreTrimmedOneByOne) {
    TTestSite s("<page id='p'><date>today</date></page>", "[author]|" + Block("date", "[date]"),
                " customfields='author; date;;'");
    EXPECT_EQ(RenderPage(s, "p"), "[author]|today") << "a field marker outside a block stays";
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node("p"));
    EXPECT_EQ(renderer.Text(), "[author]|" + Block("date", "today"))
        << "filled blocks keep markers";
}

TEST(PageRenderer, OnlyTheFirstBlockOfANameGoes) {
    TTestSite s("<page id='p'/>", Block("links", "1") + Block("links", "2[links]") + "[Content]");
    // The page has no links, so the first links block goes whole and the second keeps its inside,
    // marker included. [Content] stays because names are matched with their case.
    EXPECT_EQ(RenderPage(s, "p"), "2[links][Content]");
}

TEST(PageRenderer, Folder) {
    TTestSite s(
        "<folder id='f'><description>About</description><notes>n</notes>"
        "<author>x</author></folder>",
        kTemplate, " customfields='author;date'");
    TPageRenderer renderer(s.site, s.tree);
    // A folder fills its title, description and notes, but neither its author, though the site
    // lists that field, nor [menuclass].
    renderer.RenderFolder(s.Node("f"));
    EXPECT_EQ(Shown(renderer.Text()), "<title>f</title>|C:About||||N:n|[menuclass]|||");
    renderer.RenderFolder(s.tree.Root());
    EXPECT_EQ(Shown(renderer.Text()), "<title>site</title>||||||[menuclass]|||");
}

TEST(PageRenderer, SiteRootLeadsFromEachPageToTheOutputRoot) {
    const char* kPages =
        "<page id='top'><description><![CDATA[<img src='[siteroot]a.png'>]]></description></page>"
        "<folder id='f'><folder id='g'><page id='deep'><author>[siteroot]</author></page>"
        "</folder></folder>";
    TTestSite plain(kPages, "[siteroot]|[content]|[author]", " customfields='author'");
    EXPECT_EQ(RenderPage(plain, "top"), "[siteroot]|<img src='[siteroot]a.png'>|[author]")
        << "a site without its own files is left as it was";

    TTestSite s(kPages, "[siteroot]|[content]|[author]", " customfields='author'");
    s.site.Doc().FindChild("config")->SetAttribute("assets", "files");
    // One step up for the page itself and one for each folder around it: top gives ../ and deep,
    // inside f and g, gives ../../../.
    EXPECT_EQ(RenderPage(s, "top"), "../|<img src='../a.png'>|[author]");
    EXPECT_EQ(RenderPage(s, "deep"), "../../../|[content]|../../../") << "in inserted texts too";
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderFolder(s.Node("g"));
    EXPECT_EQ(Shown(renderer.Text()), "../../../|[content]|[author]")
        << "a folder shows from within itself";
}

TEST(PageRenderer, MenusShowTitlesWhenTheSiteAsks) {
    TTestSite s(
        "<page id='a' title='Alpha'><links><link href='b'/></links></page>"
        "<page id='b' title='Beta'><links><link href='a'/></links></page>",
        "[links]");
    EXPECT_EQ(RenderPage(s, "a"), "<a href=\"b.html\" class=\"link\">b</a>&nbsp;");
    s.site.Doc().FindChild("config")->SetAttribute("menulabels", "title");
    EXPECT_EQ(RenderPage(s, "a"), "<a href=\"b.html\" class=\"link\">Beta</a>&nbsp;");
}

// Ten custom fields, each value ten copies of the next one's field: a small
// file whose page would grow to gigabytes.
std::string FieldsThatFillEachOther() {
    std::string values;
    for (int i = 1; i <= 10; ++i) {
        std::string value;
        // The last field holds [c11], which is no custom field, so the chain ends and only the
        // size limit can stop it.
        for (int copy = 0; copy < 10; ++copy) value += "[c" + std::to_string(i + 1) + "]";
        values += "<c" + std::to_string(i) + ">" + value + "</c" + std::to_string(i) + ">";
    }
    return values;
}

TEST(PageRenderer, FieldsThatFillEachOtherStopWithAnErrorNamingThePage) {
    TTestSite s("<page id='ok'/><page id='bomb'>" + FieldsThatFillEachOther() + "</page>", "[c1]",
                " customfields='c1;c2;c3;c4;c5;c6;c7;c8;c9;c10'");
    TPageRenderer renderer(s.site, s.tree);
    // Each field multiplies the text by ten. Once [c7] is filled there are 10^7 copies of [c8], 40
    // million bytes and still under the limit; filling [c8] would make 400 million, so the error
    // names that field.
    EXPECT_EQ(ErrorMessage([&] { renderer.RenderPage(s.Node("bomb")); }),
              "The page \"bomb\" grows past 64 MB while its fields are filled (at [c8]): a "
              "value that holds its own field, directly or through other fields, makes it grow "
              "without end.");
    EXPECT_EQ(renderer.Text(), "");
    renderer.RenderPage(s.Node("ok"));
    EXPECT_EQ(renderer.Text(), "[c1]") << "the next page renders as usual";
}

}  // namespace
