/*
 * Searches the open site's text on a background thread and lists the matches as rows the user can
 * open, with a replace over the whole site beside it. The search reads a copy of the site, taken
 * by TakeSnapshot and shared by the panel, the result model and the thread, so the thread needs no
 * access to the document. Restart stops the running search, refreshes the copy and starts the
 * thread; its hits return through Receive as queued calls, numbered by generation so that late
 * ones are recognised. SiteChanged must follow an edit, or the old copy still counts as current.
 */
#include "FindPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <iterator>

#include "CharacterReferences.h"
#include "SiteDocument.h"
#include "SiteFormat.h"
#include "SiteText.h"

namespace {

// A document change waits this long before the search runs again, so that
// typing in the page editor does not copy the site at every key.
constexpr int kRestartAfterChange = 150;
// The search hands its rows over at most this often (the first ones at once).
constexpr auto kBatchInterval = std::chrono::milliseconds(30);

QString Plural(std::size_t count, const char* one, const char* many) {
    return QString::number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The form reaches text by reference through the lambda, so it must not outlive it. The needle and
// the copy both go through this form, which makes their bytes comparable.
TSearchForm SiteSearchForm(const TSiteText& text) {
    return TSearchForm(TSiteEncoding(text.Encoding()), [&text](char32_t code) {
        return text.Encode(QString::fromUcs4(&code, 1));
    });
}

// ---------------------------------------------------------------- results

TFindResults::TFindResults(const TSiteText& text, QObject* parent)
    : QAbstractListModel(parent), FText(text) {}

int TFindResults::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FHits.size());
}

// Nothing is formatted until the view asks for a row. FHits is filled only while FSnapshot is set,
// so the row check also guards the use of the snapshot.
QVariant TFindResults::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    const TSearchHit& hit = FHits[static_cast<std::size_t>(index.row())];
    const TSearchSnapshot::Value& value = FSnapshot->Values()[hit.value];
    const QString where = value.place == TSearchPlace::Custom
                              ? FText.Decode(FSnapshot->FieldName(value))
                              : FText.Decode(PlaceName(value.place));
    return Shown(FSnapshot->NodeId(value.node)) + ": " + where + ": " +
           Shown(LineAround(FSnapshot->Text(value), hit.offset, hit.length));
}

QString TFindResults::Shown(std::string_view bytes) const {
    // The copy holds a reference only for a character the encoding lacks
    // (the program's own), which Decode shows as the character, or one that
    // stays a reference wherever shown.
    return FText.Decode(bytes);
}

// Copy and rows change together, since a hit's value number means something only in the copy it
// was found in. Null empties the list and gives up the model's share of the copy.
void TFindResults::Reset(std::shared_ptr<const TSearchSnapshot> snapshot) {
    beginResetModel();
    FSnapshot = std::move(snapshot);
    FHits.clear();
    endResetModel();
}

void TFindResults::Append(const std::vector<TSearchHit>& hits) {
    if (hits.empty()) return;
    const int first = rowCount();
    // The last row is inclusive: with 10 rows present and 3 new hits, rows 10 to 12 are announced.
    // An empty batch would give a range that ends before it starts, hence the early return.
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    FHits.insert(FHits.end(), hits.begin(), hits.end());
    endInsertRows();
}

TFoundMatch TFindResults::Match(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const TSearchHit& hit = FHits[static_cast<std::size_t>(row)];
    const TSearchSnapshot::Value& value = FSnapshot->Values()[hit.value];
    // Where the match lies in the value as the document holds it.
    const std::size_t from = FSnapshot->StoredOffset(hit.value, hit.offset);
    // The end is mapped by itself because the stored text may be longer than the copy's. If a
    // match at offset 4 with length 1 maps to 4 and 9, the stored length is 5.
    const std::size_t to = FSnapshot->StoredOffset(hit.value, hit.offset + hit.length);
    return {FSnapshot->NodeAt(value.node), value.place,
            value.place == TSearchPlace::Custom ? FSnapshot->FieldName(value) : std::string(),
            from, to - from};
}

// ---------------------------------------------------------------- panel

TFindPanel::TFindPanel(const TSiteDocument& site, const TSiteTree& tree, const TSiteText& text,
                       QWidget* parent)
    : QWidget(parent), FSite(site), FTree(tree), FText(text) {
    setObjectName("FindPanel");
    SearchBox = new QLineEdit;
    SearchBox->setObjectName("FindText");
    SearchBox->setPlaceholderText("Find in site");
    SearchBox->setClearButtonEnabled(true);
    auto check = [this](const char* name, const char* caption, bool checked) {
        auto* box = new QCheckBox(caption);
        box->setObjectName(name);
        box->setChecked(checked);
        // Connected after setChecked, which would otherwise emit toggled and run Restart before
        // the timer and the result model exist.
        connect(box, &QCheckBox::toggled, this, &TFindPanel::Restart);
        return box;
    };
    MatchCase = check("FindMatchCase", "Match &case", false);
    WholeWords = check("FindWholeWords", "&Whole words", false);
    Ids = check("FindIds", "&Ids", true);
    Titles = check("FindTitles", "&Titles", true);
    Summaries = check("FindSummaries", "Su&mmaries", true);
    Tags = check("FindTags", "Ta&gs", true);
    Texts = check("FindTexts", "Te&xts", true);
    Notes = check("FindNotes", "&Notes", true);
    CustomFields = check("FindCustomFields", "C&ustom fields", true);
    Status = new QLabel;
    Status->setObjectName("FindStatus");
    FResults = new TFindResults(FText, this);
    Results = new QListView;
    Results->setObjectName("FindResults");
    Results->setModel(FResults);
    Results->setUniformItemSizes(true);  // many thousand rows stay quick
    Results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ReplaceBox = new QLineEdit;
    ReplaceBox->setObjectName("ReplaceText");
    ReplaceBox->setPlaceholderText("Replace with");
    ReplaceAllButton = new QPushButton("Replace &All");
    ReplaceAllButton->setObjectName("ReplaceAll");
    Replaced = new QLabel;
    Replaced->setObjectName("FindReplaced");

    auto* options = new QGridLayout;
    options->setContentsMargins(0, 0, 0, 0);
    // Three rows, which the panel has room for below the tree: the matching
    // rules, then the places in the order results list them.
    QCheckBox* const order[] = {MatchCase, WholeWords, Ids,   Titles,      Summaries,
                                Tags,      Texts,      Notes, CustomFields};
    // Fills the grid row by row: Titles, index 3, lands in row 1, column 0, and CustomFields,
    // index 8, in row 2, column 2.
    for (int i = 0; i < static_cast<int>(std::size(order)); ++i) {
        options->addWidget(order[i], i / 3, i % 3);
    }
    auto* replace = new QHBoxLayout;
    replace->setContentsMargins(0, 0, 0, 0);
    replace->addWidget(ReplaceBox, 1);
    replace->addWidget(ReplaceAllButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(SearchBox);
    layout->addLayout(options);
    layout->addWidget(Status);
    layout->addWidget(Results, 1);
    layout->addLayout(replace);
    layout->addWidget(Replaced);

    FRestart = new QTimer(this);
    FRestart->setSingleShot(true);
    FRestart->setInterval(kRestartAfterChange);
    connect(FRestart, &QTimer::timeout, this, &TFindPanel::Restart);
    connect(SearchBox, &QLineEdit::textChanged, this, [this] {
        // The message belongs to the earlier text. The timer calls Restart directly, so a search
        // run again after a site change leaves the message standing.
        Replaced->clear();
        Restart();
    });
    // Enter in the search box goes to the first result.
    connect(SearchBox, &QLineEdit::returnPressed, this, [this] {
        if (ResultCount() == 0) return;
        Results->setFocus();
        Results->setCurrentIndex(FResults->index(0));
    });
    connect(Results, &QListView::activated, this, [this](const QModelIndex& index) {
        const TFoundMatch match = FResults->Match(index.row());
        if (match.node) emit MatchActivated(match);
    });
    connect(ReplaceAllButton, &QPushButton::clicked, this, &TFindPanel::ReplaceAllClicked);
    // Esc anywhere in the panel closes it.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QAction::triggered, this, &QWidget::hide);
    addAction(close);
}

TFindPanel::~TFindPanel() {
    // The thread uses this object, and destroying a std::thread that is still joinable ends the
    // program, so it is joined before the members go.
    Stop();
}

bool TFindPanel::Searching() const {
    // FDone is set by Receive or Stop, not by the worker as it finishes, so a search counts as
    // running until its last rows are listed. A restart waiting on the timer counts too.
    return FRestart->isActive() || (FThread.joinable() && !FDone);
}

TSearchOptions TFindPanel::Options() const {
    TSearchOptions options;
    options.matchCase = MatchCase->isChecked();
    options.wholeWords = WholeWords->isChecked();
    // In UTF-8 a byte above 127 is only part of a character and has no case of its own.
    options.foldHighBytes = !FText.Utf8();
    options.encoding = TSiteEncoding(FText.Encoding());
    options.places = 0;
    const std::pair<QCheckBox*, TSearchPlace> places[] = {{Ids, TSearchPlace::Id},
                                                          {Titles, TSearchPlace::Title},
                                                          {Summaries, TSearchPlace::Summary},
                                                          {Tags, TSearchPlace::Tags},
                                                          {Texts, TSearchPlace::Text},
                                                          {Notes, TSearchPlace::Notes},
                                                          {CustomFields, TSearchPlace::Custom}};
    for (const auto& [box, place] : places) {
        if (box->isChecked()) options.places |= PlaceBit(place);
    }
    return options;
}

TStringList TFindPanel::Fields() const {
    const TmekXMLNode2* templ = FSite.Doc().FindPath(site::kTemplatePath);
    return SearchedCustomFields(templ ? templ->GetAttribute(site::kCustomFieldsAttr).View()
                                      : std::string_view());
}

void TFindPanel::Start() {
    show();
    SearchBox->setFocus();
    SearchBox->selectAll();
    Restart();
    // The copy is taken while the user starts to type, once the panel shows.
    QTimer::singleShot(0, this, [this] {
        // With text in the box, Restart has already taken the copy and this call returns at once.
        // With an empty box it has not, and the first search then finds the copy ready.
        if (isVisible()) TakeSnapshot();
    });
}

void TFindPanel::TakeSnapshot() {
    if (FSnapshotCurrent || FTree.Empty()) return;
    const TSearchForm form = SiteSearchForm(FText);
    // A count of 1 means that neither the model nor a thread holds the copy, so it can be refilled
    // in place. Otherwise a new one is made and the other holders keep the old one unchanged.
    if (FSnapshot && FSnapshot.use_count() == 1) {
        FSnapshot->Retake(FTree, Fields(), form);
    } else {
        FSnapshot = std::make_shared<TSearchSnapshot>(FTree, Fields(), form);
    }
    FSnapshotCurrent = true;
}

void TFindPanel::hideEvent(QHideEvent* event) {
    // A search cut short by hiding (the panel closed, the window minimised)
    // runs again when the panel shows.
    if (Searching()) {
        Stop();
        // Stop has just made Searching false, so this flag alone remembers that a search is owed.
        FInterrupted = true;
    }
    QWidget::hideEvent(event);
}

void TFindPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restart clears the flag. When Start shows the panel, its own Restart stops this timer and
    // searches at once.
    if (FInterrupted) FRestart->start();
}

// Stop comes first so that the thread lets go of the copy, and the rows go because their offsets
// describe the old text. A further change begins the wait anew: changes at 0, 100 and 200 ms lead
// to one search at 350 ms.
void TFindPanel::SiteChanged() {
    Stop();
    FSnapshotCurrent = false;
    FResults->Reset(nullptr);
    ShowStatus();
    if (SearchBox->text().isEmpty()) return;
    if (isVisible()) {
        FRestart->start();
    } else {
        FInterrupted = true;
    }
}

// Joining here cannot deadlock, because the worker only queues its results and does not wait for
// this thread. The wait lasts until the search next asks whether to go on.
void TFindPanel::Stop() {
    FRestart->stop();
    ++FGeneration;  // rows still on their way are dropped
    FCancel = true;
    if (FThread.joinable()) FThread.join();
    FDone = true;
}

// Stop has to come first: assigning to FThread while it is joinable would end the program, and the
// generation read below must be the raised one.
void TFindPanel::Restart() {
    Stop();
    FInterrupted = false;
    const std::string needle = SiteSearchForm(FText).Of(FText.Encode(SearchBox->text()));
    if (needle.empty() || FTree.Empty()) {
        FResults->Reset(nullptr);
        ShowStatus();
        return;
    }
    TakeSnapshot();
    FResults->Reset(FSnapshot);
    // Lowered only after the old thread was joined; any earlier, that thread could miss the
    // cancellation and run on.
    FCancel = false;
    FDone = false;
    ShowStatus();
    const TSearchOptions options = Options();
    const unsigned generation = FGeneration;
    // The thread reads only the copy, which it shares; what it finds comes
    // to this thread as queued calls.
    FThread = std::thread([this, snapshot = std::shared_ptr<const TSearchSnapshot>(FSnapshot),
                           matcher = TTextMatcher(needle, options), options, generation] {
        using Clock = std::chrono::steady_clock;
        auto deliver = [&](std::vector<TSearchHit>& hits, bool done) {
            // The shared pointer lets the queued call be copied without copying the rows. The
            // clear below returns the moved-from vector to a known empty state for the next batch.
            auto rows = std::make_shared<std::vector<TSearchHit>>(std::move(hits));
            hits.clear();
            QMetaObject::invokeMethod(
                this, [this, generation, rows, done] { Receive(generation, *rows, done); },
                Qt::QueuedConnection);
        };
        std::vector<TSearchHit> hits;
        bool delivered = false;
        Clock::time_point last = Clock::now();
        const bool finished = snapshot->Search(matcher, options, hits, [&] {
            if (FCancel) return false;
            // If the first hits go out 2 ms into the search, those found at 10 and 20 ms wait for
            // the first check at 32 ms or later.
            if (!hits.empty() && (!delivered || Clock::now() - last >= kBatchInterval)) {
                deliver(hits, false);
                delivered = true;
                last = Clock::now();
            }
            return true;
        });
        // Sent even without hits, because this call tells Receive that the search is over. A
        // cancelled search does not send it, so no SearchEnded follows.
        if (finished) deliver(hits, true);
    });
}

void TFindPanel::Receive(unsigned generation, const std::vector<TSearchHit>& hits, bool done) {
    if (generation != FGeneration) return;
    FResults->Append(hits);
    if (done) {
        FDone = true;
        // Queuing the last rows is the worker's final step, so this join hardly waits.
        if (FThread.joinable()) FThread.join();
    }
    ShowStatus();
    if (!hits.empty()) emit ResultsAdded();
    if (done) emit SearchEnded();
}

void TFindPanel::ShowStatus() {
    const int count = ResultCount();
    if (SearchBox->text().isEmpty() || FTree.Empty()) {
        Status->clear();
    } else if (!FDone) {
        Status->setText("Searching... " + Plural(count, "match", "matches"));
    } else {
        Status->setText(count == 0 ? QString("No matches") : Plural(count, "match", "matches"));
    }
}

// Works on the site's tree and not on the copy, so it does not depend on how far the search has
// come. The result rows are left as they are; SiteChanged is what drops them.
TReplaceCount TFindPanel::ReplaceAll() {
    const TSearchForm form = SiteSearchForm(FText);
    const std::string needle = form.Of(FText.Encode(SearchBox->text()));
    const TSearchOptions options = Options();
    // The replacement is stored as typed text is.
    const TReplaceCount count = ReplaceInSite(FTree, Fields(), TTextMatcher(needle, options),
                                              options, FText.Store(ReplaceBox->text()), form);
    Replaced->setText("Replaced " + Plural(count.replaced, "match", "matches") + " in " +
                      Plural(count.pages, "page", "pages") + ".");
    return count;
}
