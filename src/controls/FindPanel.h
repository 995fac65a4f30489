#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SiteSearch.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class TSiteDocument;
class TSiteText;

// The search form (SearchForm.h) of the site's texts as the window stores
// typed characters.
TSearchForm SiteSearchForm(const TSiteText& text);

// One match as the window acts on it.
struct TFoundMatch {
    TSiteTree::Node* node = nullptr;
    TSearchPlace place = TSearchPlace::Text;
    std::string field;  // the custom field's name
    std::size_t offset = 0, length = 0;
};

// The result list: "page: where: the line around the match", one row a
// match, read from the copy the search ran over; the program's own
// references show as their characters.
class TFindResults : public QAbstractListModel {
    Q_OBJECT

public:
    TFindResults(const TSiteText& text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Empties the list; the rows that come next are from snapshot.
    void Reset(std::shared_ptr<const TSearchSnapshot> snapshot);
    void Append(const std::vector<TSearchHit>& hits);
    TFoundMatch Match(int row) const;

private:
    const TSiteText& FText;
    // The site's bytes as the list shows them.
    QString Shown(std::string_view bytes) const;

    std::shared_ptr<const TSearchSnapshot> FSnapshot;
    std::vector<TSearchHit> FHits;
};

// Find and replace across the site, below the tree: a search box, the
// options, the results (found on a thread of their own over a copy of the
// searched texts, the list filling as they come) and Replace All. Esc in
// the panel closes it.
//
// The document belongs to the window's thread: the copy is taken there, and
// dropped, with the results, whenever the document changes (SiteChanged);
// the search then runs again. So a result always names an element that is
// in the document.
class TFindPanel : public QWidget {
    Q_OBJECT

public:
    TFindPanel(const TSiteDocument& site, const TSiteTree& tree, const TSiteText& text,
               QWidget* parent = nullptr);
    ~TFindPanel() override;

    // Shows the panel with the search box focused, its text selected.
    void Start();
    // The document changed (or another one opened): results go, and the
    // search runs again while the panel shows.
    void SiteChanged();
    // Replaces every match in the chosen places, never in ids, and reports
    // the counts below the replacement box. The caller makes it one step.
    TReplaceCount ReplaceAll();

    // A search runs, or will once a change of the document settles.
    bool Searching() const;
    int ResultCount() const { return FResults->rowCount(); }
    TSearchOptions Options() const;

    QLineEdit* SearchBox;
    QCheckBox* MatchCase;
    QCheckBox* WholeWords;
    QCheckBox* Ids;
    QCheckBox* Titles;
    QCheckBox* Summaries;
    QCheckBox* Tags;
    QCheckBox* Texts;
    QCheckBox* Notes;
    QCheckBox* CustomFields;
    QLabel* Status;
    QListView* Results;
    QLineEdit* ReplaceBox;
    QPushButton* ReplaceAllButton;
    QLabel* Replaced;

signals:
    // A result was activated (Enter or a double click).
    void MatchActivated(const TFoundMatch& match);
    void ReplaceAllClicked();
    // Rows came in; the search ended (for whoever waits on it).
    void ResultsAdded();
    void SearchEnded();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Stops the running search and starts one for what the boxes say.
    void Restart();
    void Stop();
    // Rows from the search of serial generation; done: it ended.
    void Receive(unsigned generation, const std::vector<TSearchHit>& hits, bool done);
    void ShowStatus();
    TStringList Fields() const;

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    const TSiteText& FText;
    TFindResults* FResults;
    QTimer* FRestart;
    // Takes the copy of the document's searched texts, unless it is current.
    void TakeSnapshot();

    // The copy, current while FSnapshotCurrent; kept after a change to be
    // taken anew in the same memory once nothing else holds it.
    std::shared_ptr<TSearchSnapshot> FSnapshot;
    bool FSnapshotCurrent = false;
    std::thread FThread;
    std::atomic<bool> FCancel{false};
    bool FDone = true;
    bool FInterrupted = false;  // hidden while it searched
    unsigned FGeneration = 0;
};
