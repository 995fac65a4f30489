/*
 * Fills a page template with a built-in sample site and returns the finished home page as text.
 * The site is loaded from the XML below together with the template, the tree is built from its
 * document, and the renderer works on both.
 */
#include "SamplePage.h"

#include "NodeCommands.h"
#include "PageRenderer.h"
#include "SiteConversion.h"
#include "SiteDocument.h"
#include "SiteTree.h"

namespace {

// Every page links the same menu; the home page lists the news.
constexpr std::string_view kSampleSite = R"(<?xml version='1.0' encoding='UTF-8'?>
<quillmark>
<config webroot='yes' menulabels='title'><template></template></config>
<site>
<folder id='site' homepage='index'>
<page id='index' title='Welcome to the Corner Garden'>
<description><![CDATA[<p>A small community garden between the library and the river, open to anyone with a trowel and an afternoon.</p><p>We grow vegetables, herbs and far too many sunflowers. Each season ends with a shared meal made from what came up.</p><h2>This season</h2><p>New raised beds by the gate, a rain barrel that actually fills, and a bench for the people who only come to watch.</p>]]></description>
<notes>Garden days are Saturday mornings from nine.</notes>
<links><link href='index'/><link href='about'/><link href='news'/><link href='contact'/></links>
<bullets><bullet href='news'/><bullet href='about'/></bullets>
</page>
<page id='about' title='About us'><links><link href='index'/><link href='about'/><link href='news'/><link href='contact'/></links></page>
<page id='news' title='Spring planting'><links><link href='index'/><link href='about'/><link href='news'/><link href='contact'/></links></page>
<page id='contact' title='Contact'><links><link href='index'/><link href='about'/><link href='news'/><link href='contact'/></links></page>
</folder>
</site>
</quillmark>)";

}  // namespace

std::string SamplePage(std::string_view pageTemplate) {
    TSiteDocument site;
    // The template is passed beside the XML, whose own template element is empty. Its charset is
    // changed first because the sample's text is UTF-8.
    site.LoadText(kSampleSite, WithUtf8Charset(pageTemplate));
    TSiteTree tree(site.Doc());
    // The tree must be built before HomePage looks in it for the page to render.
    tree.Build();
    TPageRenderer renderer(site, tree);
    // The sample's homepage attribute names "index", the one page with a description, notes and
    // bullets; the others give its links something to lead to.
    renderer.RenderPage(HomePage(tree));
    return renderer.Text();
}
