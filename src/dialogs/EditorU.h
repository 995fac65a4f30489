#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "UndoJournal.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDateBox;
class TFieldEditorF;
class TPrompts;
class TSiteDocument;
class TSiteText;
class TTagCompleter;
class TmekEdit;
class TmekXMLNode2;
enum class TSearchPlace : std::uint8_t;

// The form-field list: rows are dragged onto each other within the list.
class TFieldView : public QTreeWidget {
    Q_OBJECT

public:
    explicit TFieldView(QWidget* parent = nullptr);

signals:
    // The selected row was dropped onto target (nullptr: onto no row).
    void RowDropped(QTreeWidgetItem* target);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The page editor ("Page Editor"): a window beside the main window that
// edits one page or folder element. Every change is written into the element
// at once and the preview follows; nothing is held here that is not already
// in the document. For a folder only the "General" tab can be used.
class TEditorF : public QWidget {
    Q_OBJECT

public:
    // changed: after every write, with true when the tree's image of the
    // node may have changed (the "Process only" mark).
    TEditorF(TSiteDocument& site, const TSiteText& text, TPrompts& prompts,
             TFieldEditorF& fieldEditor, std::function<void(bool)> changed,
             QWidget* parent = nullptr);

    // Loads a page or folder element and shows the window; nothing happens
    // without an element.
    void Open(TmekXMLNode2* element);
    // Opens the window on element for the user to type in: the window comes
    // to the front with its first box (the title, or the text for a folder)
    // holding the keyboard.
    void Edit(TmekXMLNode2* element);
    // Shows the edited element's values anew after an undo or redo changed
    // them, in the window as it is: the tab, the custom field chosen and the
    // box that has the keyboard stay, and in a box whose text changed the
    // cursor stands at the end of the change.
    void Reload();
    // Hides the window and lets go of the element and of its form fields.
    // When the user was working in the window, Closed follows.
    void Close();
    // Makes Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in every box, and the boxes'
    // pop-up menus, run the window's undo and redo, the one history of the
    // document (see SharedHistory.h).
    void UseHistory(QAction* undo, QAction* redo);

    // Shows the box that holds a value of the edited element, on its tab,
    // with the value's bytes [offset, offset + length) selected there: the
    // title, the summary, the tags, the text, the notes or the custom field
    // named field. An id is in no box: the "General" tab shows.
    void SelectMatch(TSearchPlace place, const std::string& field, std::size_t offset,
                     std::size_t length);

    TmekXMLNode2* Edited() const { return FEdited; }
    bool PageMode() const { return FPageMode; }

    void LoadFieldList();
    void ToolButton2Click();   // add a field
    void ToolButton3Click();   // delete the selected field
    void fieldviewDblClick();  // edit the selected field
    void fieldviewDragDrop(QTreeWidgetItem* target);
    void CustomFieldsClick();

    QTabWidget* PageControl1;
    TmekEdit* edTitle;
    // A page's date, summary and tags, which lists of posts and feeds show
    // (hidden for a folder). Each is stored as typed; empty: the attribute
    // goes.
    QGroupBox* PostBox;
    TDateBox* DateBox;
    QLineEdit* edDate;  // the date box's text
    QLineEdit* edSummary;
    QLineEdit* edTags;
    // Offers the site's tags in the tags box.
    TTagCompleter* TagCompleter;
    // A folder's list of its posts by date and its feed (hidden for a page).
    QGroupBox* FolderBox;
    QCheckBox* cklist;
    QCheckBox* ckfeed;
    QPlainTextEdit* editor;
    QPlainTextEdit* memNotes;
    QCheckBox* ckprocess;
    QCheckBox* ckmarkdown;
    // Inserts a picture of the site's files folder into the text.
    QPushButton* cmdInsertImage;
    TFieldView* fieldview;
    QToolButton* ToolButton2;
    QToolButton* ToolButton3;
    QListWidget* CustomFields;
    QPlainTextEdit* CustomField;

signals:
    // The window closed while the user worked in it: by Esc, by its close
    // button, or by a command typed there that ended the editing. The
    // keyboard goes back to the main window.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc closes the window.
    void keyPressEvent(QKeyEvent* event) override;
    // The window's close button closes it as Esc does.
    void closeEvent(QCloseEvent* event) override;

private:
    // Fills the boxes from element; again: the same element shown anew
    // (see Reload).
    void Load(TmekXMLNode2* element, bool again);
    // Hides the window (see Close); byUser: Esc or the close button.
    void CloseBy(bool byUser);
    // Opens the step of one edit of the element: what was edited, and for
    // typing the box typed in (edits in one box follow each other into one
    // step until a pause).
    std::unique_ptr<TUndoScope> Step(const std::string& what, const std::string& box = {});

    void edTitleChange();
    // Typing in the date box; a day picked in its calendar or by "Today"
    // is a step of its own.
    void edDateChange();
    void DatePicked(const QString& text);
    void edSummaryChange();
    void edTagsChange();
    void cklistClick();
    void ckfeedClick();
    // Writes a line box's text into the edited element's attribute key, as
    // the step what (typing in box merges): empty removes the attribute.
    void WriteAttribute(const std::string& what, const std::string& box, std::string_view key,
                        const QLineEdit* from);
    // Sets the folder's attribute key to value when check is checked, and
    // removes it when not, as the step what.
    void WriteMark(const std::string& what, std::string_view key, std::string_view value,
                   const QCheckBox* check);
    void editorChange();
    void memNotesChange();
    void ckprocessClick();
    void ckmarkdownClick();
    // Picks a picture (copied into the files folder's "images" when it lies
    // outside, asking what to do when another picture has its name there)
    // and inserts <img src="[siteroot]PATH" alt=""> at the text box's cursor.
    void InsertImage();
    // Copies the picture source into the folder "images" of the files
    // folder root (made when missing) as name. When another file has that
    // name there, asks whether to replace it, to keep both (the copy takes
    // the next free name) or to cancel; the same picture there is not copied
    // again. The name the picture has there; empty when cancelled.
    std::string CopyIntoImages(const std::string& root, const std::string& source,
                               const std::string& name);
    void CustomFieldChange();
    // Writes a widget's text into the edited element's child of that name.
    void WriteChildText(const std::string& name, const QPlainTextEdit* from);
    // Shows the element's bytes in a box; again: see Reload.
    void ShowText(QPlainTextEdit* to, const std::string& bytes, bool again = false);
    // The same for a one-line box.
    void ShowLine(QLineEdit* to, const std::string& bytes, bool again);
    // What a box writes into the element.
    std::string Stored(const QPlainTextEdit* from) const;
    QTreeWidgetItem* AddRow(TmekXMLNode2* field);
    TmekXMLNode2* RowElement(const QTreeWidgetItem* row) const;
    // True when the element still stands in its parent's children.
    static bool Attached(const TmekXMLNode2* element);

    TSiteDocument& FSite;
    const TSiteText& FText;
    TPrompts& FPrompts;
    TFieldEditorF& FFieldEditor;
    std::function<void(bool)> FChanged;
    TmekXMLNode2* FEdited = nullptr;
    bool FPageMode = false;
    bool FLoading = false;  // controls are being filled: their changes write nothing
};
