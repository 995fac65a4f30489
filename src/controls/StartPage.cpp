/*
 * Builds the start page as one HTML string and turns the href of a clicked link back into a
 * request. The two functions share the fragments "#new", "#open", "#demo" and kRecentPrefix, so a
 * link changed in one must be changed in the other. A recent file travels as its position in the
 * list, not as its path, so the answer has to be looked up in the same list the page was built
 * from.
 */
#include "StartPage.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kRecentPrefix[] = "#recent-";

// Ends inside the open nav element, so that StartPageHtml can add the demo link before closing
// nav, main and body.
constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Quillmark</title>
<style>
body { margin: 0; font: 16px/1.5 system-ui, "DejaVu Sans", sans-serif; color: #1f2933; background: #f7f9fb; }
main { max-width: 36rem; margin: 3rem auto; padding: 0 1.5rem; }
h1 { font-size: 1.8rem; margin: 0 0 .25rem; font-weight: 600; }
p.lead { margin: 0 0 2rem; color: #52606d; }
nav.actions a { display: inline-block; margin: 0 .5rem .75rem 0; padding: .55rem 1.1rem; border-radius: 6px;
  background: #2563a8; color: #fff; text-decoration: none; font-weight: 600; }
nav.actions a.quiet { background: #e8f0fa; color: #2563a8; }
nav.actions a:focus, nav.actions a:hover { outline: 3px solid #9cc0ea; }
h2 { font-size: 1rem; margin: 2rem 0 .5rem; color: #52606d; text-transform: uppercase; letter-spacing: .05em; }
ul.recent { list-style: none; margin: 0; padding: 0; }
ul.recent a { display: block; padding: .4rem .6rem; border-radius: 6px; text-decoration: none; color: #1f2933; }
ul.recent a:hover, ul.recent a:focus { background: #e8f0fa; }
ul.recent span { display: block; font-size: .85rem; color: #52606d; overflow-wrap: anywhere; }
</style></head>
<body><main>
<h1>Quillmark</h1>
<p class="lead">Build a web site from one file: pages in a tree, one template, and a preview that follows every keystroke.</p>
<nav class="actions">
<a id="new" href="#new">New Site...</a>
<a id="open" class="quiet" href="#open">Open...</a>
)";

}  // namespace

std::string StartPageHtml(const QStringList& recentFiles, bool demo) {
    QString html = QString::fromUtf8(kHead);
    if (demo) html += "<a id=\"demo\" class=\"quiet\" href=\"#demo\">Open the demo site</a>\n";
    html += "</nav>\n";
    if (!recentFiles.isEmpty()) {
        html += "<h2>Recent</h2>\n<ul class=\"recent\">\n";
        for (int i = 0; i < recentFiles.size(); ++i) {
            // Used just to split the path; the disk is not asked, so a file that has gone is still
            // listed.
            const QFileInfo file(recentFiles[i]);
            html += "<li><a href=\"" + QString(kRecentPrefix) + QString::number(i) + "\">" +
                    file.fileName().toHtmlEscaped() + "<span>" +
                    QDir::toNativeSeparators(file.path()).toHtmlEscaped() + "</span></a></li>\n";
        }
        html += "</ul>\n";
    }
    html += "</main></body></html>\n";
    return html.toStdString();
}

TStartLink StartPageLink(const QString& href) {
    if (href == "#new") return {TStartLink::New};
    if (href == "#open") return {TStartLink::Open};
    if (href == "#demo") return {TStartLink::Demo};
    if (href.startsWith(kRecentPrefix)) {
        bool number = false;
        // sizeof counts the closing zero, so 9 - 1 = 8 characters are skipped and "#recent-12"
        // gives 12.
        const int index = href.mid(int(sizeof kRecentPrefix) - 1).toInt(&number);
        // "#recent-" and "#recent-x" are no numbers and end as None. The length of the list is not
        // known here, so the caller must check Index against it.
        if (number && index >= 0) return {TStartLink::Recent, index};
    }
    return {};
}
