#pragma once

#include <QCompleter>
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QStringListModel;
class TSiteText;
class TSiteTree;

// The tags the site's pages have (ParseTags over each page's tags), one of
// each whatever the case of its ASCII letters (as first spelled in tree
// order), sorted without regard to case; shown as the site's text is.
QStringList SiteTags(const TSiteTree& tree, const TSiteText& text);

// Where the last tag of a comma-separated list begins: after the last comma
// and the blanks after it.
qsizetype LastTagStart(const QString& text);
// The list with its last tag completed to tag; what stands before it stays
// as typed.
QString WithLastTag(const QString& text, const QString& tag);

// Offers a tags box the site's tags for the tag being typed, the one after
// the last comma (not those the box already lists); choosing one completes
// that tag and keeps the rest of the box. Only typing opens the list.
class TTagCompleter : public QCompleter {
    Q_OBJECT

public:
    // tags: the tags to offer, asked for when the user first types after
    // Forget (so opening the page editor does not go over every page).
    TTagCompleter(QLineEdit* box, std::function<QStringList()> tags);

    // The tags may have changed: they are asked for again.
    void Forget();

private:
    void Typed();

    QLineEdit* FBox;
    std::function<QStringList()> FSource;
    QStringList FTags;
    bool FKnown = false;
    QStringListModel* FModel;
};
