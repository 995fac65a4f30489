/*
 * Gathers the tags used across a site's pages and offers them in a popup for a line edit that
 * holds a comma-separated list. Each edit by the user runs Typed, which cuts out the text after
 * the last comma, fetches the tags if they are not held yet, drops those the box already lists and
 * lets QCompleter match the rest by prefix. Choosing one replaces only that last piece, found with
 * the same LastTagStart.
 */
#include "TagCompleter.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStringListModel>
#include <algorithm>
#include <string>

#include "PostLists.h"
#include "SiteFormat.h"
#include "SiteText.h"
#include "SiteTree.h"

QStringList SiteTags(const TSiteTree& tree, const TSiteText& text) {
    // Every page's list joined into one: ParseTags then keeps the first
    // spelling of each tag, across pages as within one.
    std::string all;
    tree.ForEach([&](const TSiteTree::Node* node) {
        if (!TSiteTree::IsPage(node)) return;
        const std::string_view tags = node->GetAttribute(site::kTagsAttr);
        if (tags.empty()) return;
        all += tags;
        // Keeps the last tag of one page from running into the first of the next: "a,b" and "c"
        // become "a,b,c,".
        all += ',';
    });
    QStringList shown;
    for (const std::string& tag : ParseTags(all)) shown << text.Decode(tag);
    std::sort(shown.begin(), shown.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return shown;
}

qsizetype LastTagStart(const QString& text) {
    // Without a comma lastIndexOf gives -1, so the start is 0. For "red, bl" it is 4, and skipping
    // the blank makes it 5.
    qsizetype start = text.lastIndexOf(',') + 1;
    while (start < text.size() && text[start].isSpace()) ++start;
    return start;
}

QString WithLastTag(const QString& text, const QString& tag) {
    return text.left(LastTagStart(text)) + tag;
}

TTagCompleter::TTagCompleter(QLineEdit* box, std::function<QStringList()> tags)
    : QCompleter(box), FBox(box), FSource(std::move(tags)), FModel(new QStringListModel(this)) {
    setModel(FModel);
    // QLineEdit::setCompleter would match and replace the whole text of the box, not just its last
    // tag.
    setWidget(box);
    setCompletionMode(QCompleter::PopupCompletion);
    setCaseSensitivity(Qt::CaseInsensitive);
    popup()->setObjectName("TagCompletions");
    connect(box, &QLineEdit::textEdited, this, &TTagCompleter::Typed);
    // setText does not emit textEdited, so putting the tag in does not run Typed again.
    connect(this, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& tag) { FBox->setText(WithLastTag(FBox->text(), tag)); });
}

void TTagCompleter::Forget() {
    FKnown = false;
    FTags.clear();
}

void TTagCompleter::Typed() {
    const QString text = FBox->text();
    const qsizetype start = LastTagStart(text);
    const QString piece = text.mid(start);
    // Only for the tag at the end, while it is being typed.
    if (piece.isEmpty() || FBox->cursorPosition() != text.size()) {
        popup()->hide();
        return;
    }
    // A flag of its own, since an empty FTags may also be the fetched answer.
    if (!FKnown) {
        FTags = FSource();
        FKnown = true;
    }
    // The tags the box lists before it are not offered again.
    const QStringList listed = text.left(start).split(',');
    QStringList offered;
    for (const QString& tag : FTags) {
        const bool taken = std::any_of(listed.begin(), listed.end(), [&](const QString& other) {
            return other.trimmed().compare(tag, Qt::CaseInsensitive) == 0;
        });
        if (!taken) offered << tag;
    }
    FModel->setStringList(offered);
    setCompletionPrefix(piece);
    // Nothing to offer, or only what is typed already.
    if (completionCount() == 0 || (completionCount() == 1 && currentCompletion() == piece)) {
        popup()->hide();
        return;
    }
    complete();
}
