#pragma once

// The page the preview shows while no site is open: New Site, Open, the
// recent files and the demo site, as links the window answers.

#include <QString>
#include <QStringList>
#include <string>

// What a link of the start page asks for.
struct TStartLink {
    enum TKind { None, New, Open, Demo, Recent };
    TKind Kind = None;
    int Index = 0;  // Recent: the place in the list given to StartPageHtml
};

// The start page in UTF-8: the recent files (each shown by its name, with
// its folder), and the demo link when demo is true.
std::string StartPageHtml(const QStringList& recentFiles, bool demo);
// The link of the start page that href is, or None.
TStartLink StartPageLink(const QString& href);
