/*
 * Builds a site document in memory and returns its XML text, so callers can save or load it like a
 * site file. One random generator is passed through the whole loop and supplies both the words of
 * each page and its link targets. The draws therefore depend on their order: an added or moved
 * draw changes everything after it.
 */
#include "SyntheticSite.h"

#include <random>

#include "SiteDocument.h"
#include "SiteFormat.h"

namespace {

std::string PageId(int n) {
    return "page" + std::to_string(n);
}

std::string PageHtml(int n, std::mt19937& rng) {
    static const char* const words[] = {"static", "site",  "folder", "page",   "menu",
                                        "link",   "quill", "mark",   "render", "template"};
    std::string html = "<h2>Section " + std::to_string(n) + "</h2>\r\n";
    // The size is tested only between paragraphs, so the text ends with a whole one, at or just
    // past 2000 bytes.
    while (html.size() < 2000) {
        html += "<p>";
        for (int w = 0; w < 12; ++w) {
            html += words[rng() % std::size(words)];
            html += ' ';
        }
        html += "<b>bold</b> &amp; <a href='" + PageId(static_cast<int>(rng() % 1000)) +
                ".html'>more</a></p>\r\n";
    }
    return html;
}

}  // namespace

std::string SyntheticSiteText(int pages) {
    // The fixed seed gives the same text for the same page count, which keeps runs comparable.
    std::mt19937 rng(42);
    TSiteDocument site;
    site.New(
        "<html><head><title>[page.title]</title></head><body>[links][content][bullets]"
        "[form]</body></html>");
    TmekXMLNode2* root = site.RootFolder();
    root->SetAttribute(site::kHomePageAttr, PageId(0));
    TmekXMLNode2* folder = nullptr;
    for (int n = 0; n < pages; ++n) {
        // True at n = 0, so folder is set before its first use; page 250 lands in folder2.
        if (n % 100 == 0) {
            folder = root->AddNewChild(site::kFolder);
            folder->SetId("folder" + std::to_string(n / 100));
        }
        TmekXMLNode2* page = folder->AddNewChild(site::kPage);
        page->SetId(PageId(n));
        page->SetAttribute(site::kTitleAttr, "Page number " + std::to_string(n));
        page->AddNewChild(site::kDescription)->SetText(PageHtml(n, rng));
        TmekXMLNode2* links = page->AddNewChild(site::kLinks);
        for (int i = 0; i < 10; ++i) {
            // The remainder keeps targets among the pages made here; repeats and links to the page
            // itself can occur.
            links->AddNewChild(site::kLink)->SetAttribute(site::kHrefAttr, PageId(rng() % pages));
        }
        TmekXMLNode2* bullets = page->AddNewChild(site::kBullets);
        for (int i = 0; i < 5; ++i) {
            bullets->AddNewChild(site::kBullet)
                ->SetAttribute(site::kHrefAttr, PageId(rng() % pages));
        }
    }
    return site.Doc().GetXmlText();
}
