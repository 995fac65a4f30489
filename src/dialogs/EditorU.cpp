/*
 * Edits one page or folder of the site straight in the document: there is no OK, and a change in a
 * box is written to the element at once. Load fills the boxes with FLoading set, which keeps their
 * change handlers from writing back what they are shown. A handler otherwise checks FEdited and
 * FPageMode, opens an undo step with Step, writes the element and calls FChanged. FEdited is the
 * element shown, null after closing; FPageMode tells a page from a folder. Reload shows the same
 * element anew after a change made elsewhere, such as an undo.
 */
#include "EditorU.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "DateBox.h"
#include "FieldEditorU.h"
#include "Folder.h"
#include "FreeName.h"
#include "Icons.h"
#include "OptionalAttribute.h"
#include "OwnDrags.h"
#include "Prompts.h"
#include "SharedHistory.h"
#include "SiteDocument.h"
#include "SiteFormat.h"
#include "SiteSearch.h"
#include "SiteText.h"
#include "SiteTree.h"
#include "TagCompleter.h"
#include "TextChange.h"
#include "WorkFocus.h"
#include "mekEdit.h"
#include "mekError.h"
#include "mekStrings.h"

namespace {

// The layout gives the content to the new group box as its child, so the caller only has to place
// the box.
QGroupBox* Box(const QString& title, QWidget* content, const char* name = nullptr) {
    auto* box = new QGroupBox(title);
    if (name) box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

QPlainTextEdit* Memo(const char* name) {
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

// Where the cursor goes in a box whose text changed from before to after (an
// undo or redo): at the end of the part that changed, where the typing was
// taken back or done again.
int ChangedEnd(const QString& before, const QString& after) {
    // With "abc def" before and "abXc def" after, the common end "c def" has 5 characters, and 8 -
    // 5 = 3 puts the cursor right behind the X.
    return static_cast<int>(after.size() - ChangeBetween(before, after).Suffix);
}

}  // namespace

// ---------------------------------------------------------------- field list

TFieldView::TFieldView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    // Cells are not edited in place: a double click opens the field editor instead
    // (fieldviewDblClick), which writes the element and the row together.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setStyleSheet(
        "QTreeWidget::item { border-right: 1px solid #d0d0d0; "
        "border-bottom: 1px solid #d0d0d0; }");
}

void TFieldView::dragEnterEvent(QDragEnterEvent* event) {
    AcceptOwnDrag(event, this);
}

void TFieldView::dragMoveEvent(QDragMoveEvent* event) {
    // Qt asks again while the drag moves, so the same test runs here as on entering; dropEvent
    // makes it once more before it acts.
    AcceptOwnDrag(event, this);
}

void TFieldView::dropEvent(QDropEvent* event) {
    if (!AcceptOwnDrag(event, this)) return;
    // The rows follow the document: the window swaps the elements and
    // reloads the list; the view's own move must not run.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // After a drag that ends as a move, the item view removes the dragged rows itself. Ending it
    // as ignored keeps the rows until the window has reloaded them.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // The target is null when the drop lands below the last row; fieldviewDragDrop then does
    // nothing.
    emit RowDropped(target);
}

// ---------------------------------------------------------------- editor

TEditorF::TEditorF(TSiteDocument& site, const TSiteText& text, TPrompts& prompts,
                   TFieldEditorF& fieldEditor, std::function<void(bool)> changed, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      FSite(site),
      FText(text),
      FPrompts(prompts),
      FFieldEditor(fieldEditor),
      FChanged(std::move(changed)) {
    setObjectName("EditorF");
    setWindowTitle("Page Editor");
    resize(520, 600);

    // "General": title, a page's date, summary and tags or a folder's list
    // and feed, text, notes, the "Process only" mark and the text's format.
    auto* titleBox = new QGroupBox("Title");
    titleBox->setObjectName("pagetitlebox");
    edTitle = new TmekEdit(titleBox);
    edTitle->setObjectName("edTitle");
    edTitle->SetAlign(TmekEdit::TAlign::Fill);
    PostBox = new QGroupBox("Post");
    PostBox->setObjectName("PostBox");
    DateBox = new TDateBox;
    // This is the date box's own line. Its textChanged drives both the red mark in TDateBox and
    // the writing in edDateChange.
    edDate = DateBox->Edit;
    edSummary = new QLineEdit;
    edSummary->setObjectName("edSummary");
    edSummary->setPlaceholderText("Empty: lists show the first paragraph of the text");
    edTags = new QLineEdit;
    edTags->setObjectName("edTags");
    edTags->setPlaceholderText("Comma-separated: travel, food");
    TagCompleter = new TTagCompleter(edTags, [this] {
        // The tree is built for this one call from the document as it stands then, so no tree is
        // kept here that an edit could make stale. Without a root folder it stays unbuilt.
        TSiteTree tree(FSite.Doc());
        if (FSite.RootFolder()) tree.Build();
        return SiteTags(tree, FText);
    });
    auto* postLayout = new QFormLayout(PostBox);
    postLayout->addRow("Date", DateBox);
    postLayout->addRow("Summary", edSummary);
    postLayout->addRow("Tags", edTags);
    FolderBox = new QGroupBox("Posts");
    FolderBox->setObjectName("FolderBox");
    cklist = new QCheckBox("List posts by date");
    cklist->setObjectName("cklist");
    ckfeed = new QCheckBox("Feed");
    ckfeed->setObjectName("ckfeed");
    auto* folderLayout = new QHBoxLayout(FolderBox);
    folderLayout->addWidget(cklist);
    folderLayout->addWidget(ckfeed);
    folderLayout->addStretch(1);
    editor = Memo("editor");
    memNotes = Memo("memNotes");
    memNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ckprocess = new QCheckBox("Process only");
    ckprocess->setObjectName("ckprocess");
    ckmarkdown = new QCheckBox("Markdown");
    ckmarkdown->setObjectName("ckmarkdown");
    auto* properties = new QWidget;
    auto* propertiesLayout = new QHBoxLayout(properties);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    cmdInsertImage = new QPushButton("Insert &Image...");
    cmdInsertImage->setObjectName("cmdInsertImage");
    propertiesLayout->addWidget(ckprocess);
    propertiesLayout->addWidget(ckmarkdown);
    propertiesLayout->addStretch(1);
    propertiesLayout->addWidget(cmdInsertImage);
    auto* texts = new QSplitter(Qt::Vertical);
    texts->addWidget(Box("Text", editor));
    texts->addWidget(Box("Notes", memNotes));
    texts->setStretchFactor(0, 3);
    texts->setStretchFactor(1, 1);
    auto* general = new QWidget;
    general->setObjectName("TabSheet1");
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(titleBox);
    generalLayout->addWidget(PostBox);
    generalLayout->addWidget(FolderBox);
    generalLayout->addWidget(texts, 1);
    generalLayout->addWidget(Box("Properties", properties, "Properties"));

    // "Form": the form's fields.
    fieldview = new TFieldView;
    fieldview->setObjectName("fieldview");
    fieldview->setHeaderLabels({"FieldName", "FieldType", "FieldOptions"});
    auto* tools = new QToolBar;
    ToolButton2 = new QToolButton;
    ToolButton2->setObjectName("ToolButton2");
    ToolButton2->setIcon(QuillIcon(14));
    ToolButton2->setToolTip("Add a field");
    ToolButton3 = new QToolButton;
    ToolButton3->setObjectName("ToolButton3");
    ToolButton3->setIcon(QuillIcon(15));
    ToolButton3->setToolTip("Delete the field");
    tools->addWidget(ToolButton2);
    tools->addWidget(ToolButton3);
    auto* fields = new QWidget;
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->addWidget(tools);
    fieldsLayout->addWidget(fieldview);
    auto* form = new QWidget;
    form->setObjectName("FieldsTab");
    auto* formLayout = new QVBoxLayout(form);
    formLayout->addWidget(Box("Form Fields", fields));

    // "CustomTab": the site's custom fields and this page's values.
    CustomFields = new QListWidget;
    CustomFields->setObjectName("CustomFields");
    CustomField = Memo("CustomField");
    auto* custom = new QSplitter(Qt::Horizontal);
    custom->setObjectName("CustomTab");
    custom->addWidget(CustomFields);
    custom->addWidget(CustomField);
    custom->setStretchFactor(1, 1);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(general, "General");
    PageControl1->addTab(form, "Form");
    PageControl1->addTab(custom, "CustomTab");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    // For a folder the tab stays on "General" (PageControl1Changing).
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Going back to tab 0 raises currentChanged once more, this time with index 0, and there
        // it ends.
        if (!FPageMode && index != 0) PageControl1->setCurrentIndex(0);
    });
    connect(edTitle, &QLineEdit::textChanged, this, &TEditorF::edTitleChange);
    connect(edDate, &QLineEdit::textChanged, this, &TEditorF::edDateChange);
    connect(DateBox, &TDateBox::Picked, this, &TEditorF::DatePicked);
    connect(edSummary, &QLineEdit::textChanged, this, &TEditorF::edSummaryChange);
    connect(edTags, &QLineEdit::textChanged, this, &TEditorF::edTagsChange);
    // The check boxes use clicked, which setChecked does not raise: Load can set them without a
    // handler running, and just a user's click writes a mark.
    connect(cklist, &QCheckBox::clicked, this, &TEditorF::cklistClick);
    connect(ckfeed, &QCheckBox::clicked, this, &TEditorF::ckfeedClick);
    connect(editor, &QPlainTextEdit::textChanged, this, &TEditorF::editorChange);
    connect(memNotes, &QPlainTextEdit::textChanged, this, &TEditorF::memNotesChange);
    connect(ckprocess, &QCheckBox::clicked, this, &TEditorF::ckprocessClick);
    connect(ckmarkdown, &QCheckBox::clicked, this, &TEditorF::ckmarkdownClick);
    connect(cmdInsertImage, &QPushButton::clicked, this, [this] {
        // InsertImage reports failures by throwing. Qt does not support exceptions leaving a slot,
        // so they are caught here and shown as a message.
        try {
            InsertImage();
        } catch (const std::exception& e) {
            FPrompts.Error(this, QString::fromStdString(ErrorText(e)));
        }
    });
    connect(CustomField, &QPlainTextEdit::textChanged, this, &TEditorF::CustomFieldChange);
    // Both signals are needed: the keys move the current row without a click, and a click on the
    // row that is already current raises no currentRowChanged.
    connect(CustomFields, &QListWidget::itemClicked, this, &TEditorF::CustomFieldsClick);
    connect(CustomFields, &QListWidget::currentRowChanged, this, &TEditorF::CustomFieldsClick);
    connect(ToolButton2, &QToolButton::clicked, this, &TEditorF::ToolButton2Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TEditorF::ToolButton3Click);
    connect(fieldview, &QTreeWidget::itemDoubleClicked, this, &TEditorF::fieldviewDblClick);
    connect(fieldview, &TFieldView::RowDropped, this, &TEditorF::fieldviewDragDrop);
}

void TEditorF::keyPressEvent(QKeyEvent* event) {
    // Esc, wherever in the window it is typed (the boxes pass it on).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Passing true makes CloseBy emit Closed, as closing the window by its frame does.
        CloseBy(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TEditorF::showEvent(QShowEvent* event) {
    PageControl1->setCurrentIndex(0);  // every opening starts on "General"
    QWidget::showEvent(event);
}

// Fills a box with the element's text. With again false it is a plain fill, with the cursor at the
// start; with again true the box is touched only when its text differs from the element's, and the
// cursor then goes to the change. That spares the cursor and the selection in boxes an undo did
// not concern, since setPlainText resets both.
void TEditorF::ShowText(QPlainTextEdit* to, const std::string& bytes, bool again) {
    // A box that writes what the element holds stays as it is (a blank
    // typed at its end, which the element does not keep, included).
    if (again && Stored(to) == bytes) return;
    // The document's line ends are CR LF; the widget's are LF.
    const QString before = to->toPlainText();
    to->setPlainText(FText.Decode(bytes).replace("\r\n", "\n"));
    if (!again) return;
    QTextCursor cursor = to->textCursor();
    cursor.setPosition(ChangedEnd(before, to->toPlainText()));
    to->setTextCursor(cursor);
}

// Does for a one-line box what ShowText does for a memo. The comparison uses the plain stored
// form, without Stored's trimming and line ends, because the handlers of these lines write that
// form.
void TEditorF::ShowLine(QLineEdit* to, const std::string& bytes, bool again) {
    if (again && FText.Store(to->text()) == bytes) return;
    const QString before = to->text();
    to->setText(FText.Decode(bytes));
    if (again) to->setCursorPosition(ChangedEnd(before, to->text()));
}

void TEditorF::Open(TmekXMLNode2* element) {
    if (!element) return;
    // Loading with again false fills the boxes from scratch, even when the same element is opened
    // a second time. A null element has already left the window as it was.
    Load(element, false);
    show();
    raise();
}

void TEditorF::Edit(TmekXMLNode2* element) {
    Open(element);
    // FEdited is null here when the window had nothing to edit and the element given was null;
    // then no box takes the keyboard.
    if (FEdited) FocusInWindow(FirstBox(this));
}

void TEditorF::Reload() {
    if (!FEdited) return;
    // Noted before Load, which may disable the box that has the keyboard. The element in FEdited
    // is read again as it is, so it has to exist still when Reload is called.
    QWidget* focused = focusWidget();
    Load(FEdited, true);
    // A box disabled and enabled again while it was filled lost the
    // keyboard.
    if (focused && focused != focusWidget() && focused->isEnabled() && focused->isVisibleTo(this)) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

void TEditorF::Load(TmekXMLNode2* element, bool again) {
    // Set until the last box is filled: setText and setPlainText raise textChanged, and without
    // the flag the handlers would write the shown values back and add undo steps for them.
    FLoading = true;
    FEdited = element;
    FPageMode = element->Name() == site::kPage;
    setWindowTitle("Page Editor - " + FText.Decode(element->GetId()));
    QStringList customNames;
    if (FPageMode) {
        for (const std::string& name :
             CustomFieldNames(FSite.TemplateElement()->GetAttribute(site::kCustomFieldsAttr))) {
            // Only names that can be element names: a value is kept in a
            // child element of that name.
            if (IsWritableXMLName(name)) customNames << FText.Decode(name);
        }
    }
    // The names are compared in order, so adding, removing, renaming or moving a custom field
    // builds the list anew and drops the choice.
    QStringList listed;
    for (int row = 0; row < CustomFields->count(); ++row) listed << CustomFields->item(row)->text();
    // Shown anew with the same custom fields, the one chosen stays chosen.
    const bool keepCustom = again && FPageMode && customNames == listed;
    if (!keepCustom) {
        // No custom field is chosen yet: its box has nothing to show or take.
        CustomField->clear();
        CustomField->setEnabled(false);
    } else if (CustomFields->currentItem()) {
        ShowText(CustomField, element->ChildText(FText.Encode(CustomFields->currentItem()->text())),
                 true);
    }
    ShowText(editor, element->ChildText(site::kDescription), again);
    ShowText(memNotes, element->ChildText(site::kNotes), again);
    if (FPageMode) {
        ShowLine(edTitle, element->GetAttribute(site::kTitleAttr), again);
        ShowLine(edDate, element->GetAttribute(site::kDateAttr), again);
        ShowLine(edSummary, element->GetAttribute(site::kSummaryAttr), again);
        ShowLine(edTags, element->GetAttribute(site::kTagsAttr), again);
        // The tags the other pages have are taken anew when typed.
        TagCompleter->Forget();
        if (!keepCustom) {
            CustomFields->clear();
            CustomFields->addItems(customNames);
            // With no row current, CustomField stays disabled until a row is chosen and
            // CustomFieldsClick fills it.
            CustomFields->setCurrentRow(-1);
        }
        LoadFieldList();
        ckprocess->setChecked(element->GetAttribute(site::kProcessAttr) == site::kYes);
        ckmarkdown->setChecked(element->GetAttribute(site::kFormatAttr) == site::kMarkdown);
    } else {
        // A folder has no title or mark that anything reads: none is shown.
        edTitle->clear();
        ckprocess->setChecked(false);
        ckmarkdown->setChecked(false);
        edDate->clear();
        edSummary->clear();
        edTags->clear();
        // Only the exact value checks the box; a missing attribute or another value shows it
        // unchecked.
        cklist->setChecked(element->GetAttribute(site::kListAttr) == site::kListByDate);
        ckfeed->setChecked(element->GetAttribute(site::kFeedAttr) == site::kYes);
    }
    PostBox->setVisible(FPageMode);
    FolderBox->setVisible(!FPageMode);
    edTitle->setEnabled(FPageMode);
    ckprocess->setEnabled(FPageMode);
    ckmarkdown->setEnabled(FPageMode);
    // A folder keeps just the first tab. If one of the other two is current as it is disabled, the
    // tab widget moves off it and ends on "General".
    PageControl1->setTabEnabled(1, FPageMode);
    PageControl1->setTabEnabled(2, FPageMode);
    FLoading = false;
}

// Opens an undo step that lasts as long as the scope returned, so a caller keeps it in a variable
// until its writes are done; dropping the result would end the step before them. FEdited must not
// be null, which callers check first. Without a box name the key is empty and the step joins no
// other.
std::unique_ptr<TUndoScope> TEditorF::Step(const std::string& what, const std::string& box) {
    // Typing in one box of one page merges into one step until a pause.
    std::string key;
    // The element's address is part of the key, so typing in the title of one page does not merge
    // with typing in the title of the next.
    if (!box.empty()) key = box + " " + std::to_string(reinterpret_cast<std::uintptr_t>(FEdited));
    auto scope = std::make_unique<TUndoScope>(&FSite.Journal(), "", std::move(key));
    FSite.Journal().NameStep(what + " of " + FEdited->GetId(), FEdited);
    return scope;
}

void TEditorF::SelectMatch(TSearchPlace place, const std::string& field, std::size_t offset,
                           std::size_t length) {
    if (!FEdited) return;
    // Bytes of the value to characters of the box, which shows the value
    // decoded, with LF for CR LF.
    const std::string_view value = SearchedValue(FEdited, place, field);
    // The offset is cut to the value before the length is, so the subtraction below cannot wrap
    // round. A match that lies past the end becomes an empty selection at the end.
    offset = std::min(offset, value.size());
    length = std::min(length, value.size() - offset);
    auto characters = [&](std::string_view bytes) {
        return static_cast<int>(FText.Decode(bytes).replace("\r\n", "\n").size());
    };
    // For the value "a\r\nb" and a match on "b" at byte 3, the three bytes before it show as "a"
    // and a line feed, so the selection starts at character 2 and is 1 long.
    const int start = characters(value.substr(0, offset));
    const int count = characters(value.substr(offset, length));
    // All boxes but the custom fields' are on "General"; the Custom case changes the tab again. A
    // match in the id has no box, so for that the window is just brought to the front.
    PageControl1->setCurrentIndex(0);
    activateWindow();
    QPlainTextEdit* box = nullptr;
    switch (place) {
        case TSearchPlace::Id:
            return;
        case TSearchPlace::Title:
        case TSearchPlace::Summary:
        case TSearchPlace::Tags: {
            QLineEdit* line = place == TSearchPlace::Title     ? edTitle
                              : place == TSearchPlace::Summary ? edSummary
                                                               : edTags;
            if (!FPageMode) return;  // a folder has none of them
            line->setFocus();
            line->setSelection(start, count);
            return;
        }
        case TSearchPlace::Text:
            box = editor;
            break;
        case TSearchPlace::Notes:
            box = memNotes;
            break;
        case TSearchPlace::Custom: {
            const auto items = CustomFields->findItems(FText.Decode(field), Qt::MatchExactly);
            // A folder has no custom fields, and a field may have left the template's list since
            // the search; in both cases nothing is selected.
            if (!FPageMode || items.isEmpty()) return;
            PageControl1->setCurrentIndex(2);
            // Changing the current row runs CustomFieldsClick, which has to fill the box before
            // the cursor is placed in it below.
            CustomFields->setCurrentItem(items.first());  // shows its value
            box = CustomField;
            break;
        }
    }
    QTextCursor cursor(box->document());
    cursor.setPosition(start);
    // Moving with KeepAnchor selects from the start set above to this position.
    cursor.setPosition(start + count, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
    box->setFocus();
}

// Closing by the program: Closed is emitted only when this window was the active one, so that an
// editor closed in the background does not draw the keyboard away from elsewhere.
void TEditorF::Close() {
    CloseBy(false);
}

void TEditorF::CloseBy(bool byUser) {
    // The keyboard was here: a command typed in the window ended the editing.
    const bool working = byUser || (isVisible() && isActiveWindow());
    hide();
    // From here on the handlers return at once, so text left in the boxes is not written to an
    // element no longer edited.
    FEdited = nullptr;
    fieldview->clear();  // its rows name the form fields of the element
    // Emitted last, when the state is already cleared: a receiver that opens another element is
    // not undone by the lines above.
    if (working) emit Closed();
}

void TEditorF::closeEvent(QCloseEvent* event) {
    CloseBy(true);
    event->accept();
}

void TEditorF::UseHistory(QAction* undo, QAction* redo) {
    (new TSharedHistory(undo, redo, this))->Take(this);
}

// The title is written with SetAttribute even when empty, unlike the date, summary and tags, which
// go through SetOrRemoveAttribute.
void TEditorF::edTitleChange() {
    if (FLoading || !FEdited || !FPageMode) return;
    const auto step = Step("Title", "title");
    FEdited->SetAttribute(site::kTitleAttr, FText.Store(edTitle->text()));
    FChanged(false);
}

// Shared by the one-line boxes whose attribute may be absent. The box name becomes the merge key
// in Step: given one, typing joins into one step; given none, as DatePicked does, the write stands
// alone.
void TEditorF::WriteAttribute(const std::string& what, const std::string& box, std::string_view key,
                              const QLineEdit* from) {
    if (FLoading || !FEdited || !FPageMode) return;
    const auto step = Step(what, box);
    SetOrRemoveAttribute(FEdited, key, FText.Store(from->text()));
    FChanged(false);
}

void TEditorF::edDateChange() {
    WriteAttribute("Date", "date", site::kDateAttr, edDate);
}

void TEditorF::DatePicked(const QString& text) {
    if (!FEdited || !FPageMode) return;
    // Shown without writing, then written as a step that no typing joins;
    // the day the page has already makes no step.
    FLoading = true;
    // FLoading holds back only this window's edDateChange. The date box marks its text through a
    // connection of its own, so the red frame follows a picked day too.
    edDate->setText(text);
    FLoading = false;
    if (FText.Encode(text) == FEdited->GetAttribute(site::kDateAttr)) return;
    WriteAttribute("Date", {}, site::kDateAttr, edDate);
}

void TEditorF::edSummaryChange() {
    WriteAttribute("Summary", "summary", site::kSummaryAttr, edSummary);
}

void TEditorF::edTagsChange() {
    WriteAttribute("Tags", "tags", site::kTagsAttr, edTags);
}

// The folder's counterpart of WriteAttribute: it returns for a page, where the other returns for a
// folder. An unchecked box passes an empty value, and Load shows a missing attribute as unchecked.
void TEditorF::WriteMark(const std::string& what, std::string_view key, std::string_view value,
                         const QCheckBox* check) {
    if (FLoading || !FEdited || FPageMode) return;
    const auto step = Step(what);
    SetOrRemoveAttribute(FEdited, key, check->isChecked() ? value : std::string_view());
    FChanged(false);
}

void TEditorF::cklistClick() {
    WriteMark("List Posts by Date", site::kListAttr, site::kListByDate, cklist);
}

void TEditorF::ckfeedClick() {
    WriteMark("Feed", site::kFeedAttr, site::kYes, ckfeed);
}

// Gives the bytes the element would hold for a memo's text. Writing and the comparison in ShowText
// both use it, so the two agree on what counts as unchanged. The lines "a" and "b" with an empty
// one after them give "a\r\nb".
std::string TEditorF::Stored(const QPlainTextEdit* from) const {
    QString text = from->toPlainText();
    // toPlainText separates lines with LF alone, so no CR is doubled here.
    text.replace("\n", "\r\n");
    // Reading trims every text, so the text is kept trimmed: what is saved
    // reads back the same.
    const std::string stored = FText.Store(text);
    return std::string(Trim(stored));
}

void TEditorF::WriteChildText(const std::string& name, const QPlainTextEdit* from) {
    // The child element is created if the page has none yet. The caller has opened its step before
    // this, so undo takes back the new child along with its text.
    FEdited->EnsureChild(name)->SetText(Stored(from));
}

void TEditorF::editorChange() {
    // There is no test of FPageMode here or in memNotesChange: a folder has a text and notes as
    // well.
    if (FLoading || !FEdited) return;
    const auto step = Step("Text", "text");
    WriteChildText(std::string(site::kDescription), editor);
    FChanged(false);
}

void TEditorF::memNotesChange() {
    if (FLoading || !FEdited) return;
    const auto step = Step("Notes", "notes");
    WriteChildText(std::string(site::kNotes), memNotes);
    FChanged(false);
}

void TEditorF::ckprocessClick() {
    if (FLoading || !FEdited || !FPageMode) return;
    const auto step = Step("Process Only");
    // Both states are written out as a value, while the Markdown mark is removed when it is off.
    FEdited->SetAttribute(site::kProcessAttr, ckprocess->isChecked() ? site::kYes : site::kNo);
    // The only call of FChanged here that passes true.
    FChanged(true);
}

void TEditorF::InsertImage() {
    if (!FEdited) return;
    const QString folder = QFile::decodeName(SiteFilesFolder(FSite).c_str());
    if (folder.isEmpty()) {
        throw EmekError(
            "The site has no files folder for its pictures: choose one with Site > Site Files "
            "Folder (a site must be saved first).");
    }
    const QString chosen = FPrompts.OpenFile(this, "Insert Image", folder,
                                             "Images (*.png *.jpg *.jpeg *.gif *.svg *.webp)");
    if (chosen.isEmpty()) return;
    // A picture outside the files folder is copied into its "images"
    // folder, so that generation takes it along.
    const QString root = QFileInfo(folder).canonicalFilePath() + "/";
    QString inside = QFileInfo(chosen).canonicalFilePath();
    if (!inside.startsWith(root)) {
        const std::string name = QFile::encodeName(QFileInfo(chosen).fileName()).toStdString();
        const std::string target = CopyIntoImages(QFile::encodeName(root).toStdString(),
                                                  QFile::encodeName(chosen).toStdString(), name);
        // An empty name means the user cancelled at the question about the taken name; the text
        // stays as it was.
        if (target.empty()) return;
        inside = root + "images/" + QFile::decodeName(target.c_str());
    }
    // Inserting into the text box writes the page as typing does.
    editor->insertPlainText("<img src=\"[siteroot]" + inside.mid(root.size()) + "\" alt=\"\">");
    editor->setFocus();
}

// Puts the picture into the "images" folder under root and returns the file name it has there,
// which may differ from the name asked for. An empty result means the user cancelled; failure to
// open the root folder throws.
std::string TEditorF::CopyIntoImages(const std::string& root, const std::string& source,
                                     const std::string& name) {
    const std::string bytes = FileToString(source);
    const TFolder files = TFolder::Open(root);
    if (!files.Valid()) {
        throw EmekError("Cannot open folder " + root + ": " + SystemReason(errno));
    }
    const std::string shown = root + "images/";
    const TFolder images = files.OpenChild("images", true, shown);
    std::string target = name;
    if (images.Exists(name)) {
        // A file of the same name with the same bytes is used as it is: inserting one picture
        // twice neither asks nor makes a second copy.
        if (images.Holds(name, bytes)) return name;  // that picture is there already
        // The free name is found before the question is put, because the message tells the user
        // what the copy would be called.
        const std::string other =
            FreeFileName(name, [&](const std::string& taken) { return images.Exists(taken); });
        const QString message = "The site's files folder has a picture images/" +
                                QFile::decodeName(name.c_str()) +
                                " already. Replace it, or keep both and copy this one as images/" +
                                QFile::decodeName(other.c_str()) + "?";
        switch (FPrompts.AskNameTaken(this, message)) {
            case TNameTakenAnswer::Replace:
                // The target is still the original name, so the write below overwrites the file
                // there.
                break;
            case TNameTakenAnswer::KeepBoth:
                target = other;
                break;
            case TNameTakenAnswer::Cancel:
                return {};
        }
    }
    images.ReplaceFile(target, bytes, TReplaceOptions{}, shown + target);
    return target;
}

void TEditorF::ckmarkdownClick() {
    if (FLoading || !FEdited || !FPageMode) return;
    const auto step = Step("Markdown");
    if (ckmarkdown->isChecked()) {
        FEdited->SetAttribute(site::kFormatAttr, site::kMarkdown);
    } else {
        // Load takes a page without this attribute as not Markdown, so removing it is enough to
        // turn the mark off.
        FEdited->RemoveAttribute(site::kFormatAttr);
    }
    FChanged(false);
}

void TEditorF::CustomFieldChange() {
    if (FLoading || !FEdited || !CustomFields->currentItem()) return;
    const std::string name = FText.Encode(CustomFields->currentItem()->text());
    // The prefix keeps the merge keys apart: a custom field named "title" gets the key "custom
    // title" and does not merge with typing in the title box, whose key is "title".
    const auto step = Step(name, "custom " + name);
    WriteChildText(name, CustomField);
    FChanged(false);
}

void TEditorF::CustomFieldsClick() {
    CustomField->setEnabled(FEdited && CustomFields->currentItem());
    if (!FEdited || !CustomFields->currentItem()) return;
    // Showing the newly chosen field's value raises textChanged. Without the flag
    // CustomFieldChange would take that for typing and write it to the element as a step.
    FLoading = true;
    ShowText(CustomField, FEdited->ChildText(FText.Encode(CustomFields->currentItem()->text())));
    FLoading = false;
}

// ---------------------------------------------------------------- form fields

TmekXMLNode2* TEditorF::RowElement(const QTreeWidgetItem* row) const {
    return row ? reinterpret_cast<TmekXMLNode2*>(row->data(0, Qt::UserRole).value<quintptr>())
               : nullptr;
}

// A parent pointer alone is not taken as proof: the parent's list must contain the element too.
// The field handlers ask this before they change a field, since a row may name one that has been
// removed from the document.
bool TEditorF::Attached(const TmekXMLNode2* element) {
    return element && element->Parent() && element->Parent()->Children().IndexOf(element) >= 0;
}

QTreeWidgetItem* TEditorF::AddRow(TmekXMLNode2* field) {
    auto* row = new QTreeWidgetItem(fieldview);
    row->setText(0, FText.Decode(field->GetAttribute(site::kNameAttr)));
    row->setText(1, FText.Decode(field->GetAttribute(site::kTypeAttr)));
    row->setText(2, FText.Decode(field->GetAttribute(site::kOptionsAttr)));
    // The address is stored as a number in the first column's user data; RowElement turns it back.
    // Rows therefore have to go when the editor lets go of the element, as CloseBy sees to.
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(field)));
    return row;
}

void TEditorF::LoadFieldList() {
    fieldview->clear();
    if (!FEdited) return;
    // Looks up with FindChild, not EnsureChild: merely showing a page must not add elements to it.
    // A page without a form gives an empty list.
    const TmekXMLNode2* form = FEdited->FindChild(site::kForm);
    const TmekXMLNode2* fields = form ? form->FindChild(site::kFields) : nullptr;
    if (!fields) return;
    for (TmekXMLNode2* field : fields->Children()) AddRow(field);
}

void TEditorF::ToolButton2Click() {
    if (!FEdited || !FPageMode) return;
    const auto name = FPrompts.InputBox(this, "Fields", "Enter field name", "");
    // Cancelling gives no name and returns before Step, so it leaves no undo step. An empty name
    // that was confirmed goes on.
    if (!name) return;
    const auto step = Step("Add Field");
    // The form and its field list are made on the first field added, within the same step, so one
    // undo removes them all.
    TmekXMLNode2* field =
        FEdited->EnsureChild(site::kForm)->EnsureChild(site::kFields)->AddNewChild(site::kField);
    field->SetAttribute(site::kNameAttr, FText.Store(*name));
    field->SetAttribute(site::kTypeAttr, site::kDefaultFieldType);
    // The new row shows at once, chosen, where the list can be seen.
    QTreeWidgetItem* row = AddRow(field);
    fieldview->setCurrentItem(row);
    fieldview->scrollToItem(row);
    FChanged(false);
}

void TEditorF::ToolButton3Click() {
    QTreeWidgetItem* row = fieldview->currentItem();
    TmekXMLNode2* field = RowElement(row);
    if (!row || !Attached(field)) return;
    const auto step = Step("Delete Field");
    // The step above is open already, so the deletion belongs to it. Neither the field nor its row
    // is used after these two lines.
    field->Parent()->DeleteChild(field);
    delete row;
    // No other row becomes the chosen one: a second click on delete would
    // remove a field nobody pointed at.
    fieldview->setCurrentItem(nullptr);
    fieldview->clearSelection();
    FChanged(false);
}

void TEditorF::fieldviewDblClick() {
    QTreeWidgetItem* row = fieldview->currentItem();
    TmekXMLNode2* field = RowElement(row);
    if (!row || !Attached(field)) return;
    // The dialog is one object used for each field, so all three of its values are set anew before
    // it is shown.
    FFieldEditor.edFieldName->setText(row->text(0));
    FFieldEditor.SetFieldType(row->text(1));
    FFieldEditor.edOptions->setText(row->text(2));
    if (FFieldEditor.exec() != QDialog::Accepted) return;
    const QString name = FFieldEditor.edFieldName->text();
    const QString type = FFieldEditor.GetFieldType();
    const QString options = FFieldEditor.edOptions->text();
    // Opened only after the dialog was accepted: cancelling leaves no step, and the step does not
    // stay open while the dialog runs.
    const auto step = Step("Edit Field");
    field->SetAttribute(site::kNameAttr, FText.Store(name));
    field->SetAttribute(site::kTypeAttr, FText.Store(type));
    field->SetAttribute(site::kOptionsAttr, FText.Store(options));
    // The row is updated in place rather than by LoadFieldList, so the field stays the chosen one.
    row->setText(0, name);
    row->setText(1, type);
    row->setText(2, options);
    FChanged(false);
}

void TEditorF::fieldviewDragDrop(QTreeWidgetItem* target) {
    // The dragged row is the current one, since pressing the mouse on a row makes it current
    // before the drag starts.
    TmekXMLNode2* dragged = RowElement(fieldview->currentItem());
    TmekXMLNode2* onto = RowElement(target);
    if (!dragged || !onto || !Attached(dragged)) return;
    TmekXMLNode2* fields = dragged->Parent();
    const int from = fields->Children().IndexOf(dragged);
    const int to = fields->Children().IndexOf(onto);
    // An index of -1 means the target is not in the same list of fields. A field dropped on itself
    // changes nothing and makes no step.
    if (from < 0 || to < 0 || from == to) return;
    // The two change places: each goes where the other stood.
    const auto step = Step("Swap Fields");
    TmekXMLNode2* first = from < to ? dragged : onto;
    TmekXMLNode2* second = from < to ? onto : dragged;
    const int firstIndex = std::min(from, to), secondIndex = std::max(from, to);
    // The order matters, as each move shifts the fields between. With A B C D and D dropped on B,
    // B goes to index 3, giving A C D B; then D goes to index 1, giving A D C B, with C back in
    // its place.
    first->MoveTo(fields, secondIndex);
    second->MoveTo(fields, firstIndex);
    // The rows are built anew from the document, in its new order; no row is the chosen one
    // afterwards.
    LoadFieldList();
    FChanged(false);
}
