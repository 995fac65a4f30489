#pragma once

// The undo history of a document. Every change of the element tree passes
// through a few primitives of TmekXMLNode2 (set a text or a name, set or
// remove an attribute, insert, remove or move a child); while the element
// belongs to a document that has a journal, each primitive records here what
// it changed, and records are grouped into one step per user command. So one
// journal serves every command, also those added later.
//
// A record holds only what changed (for a text, the changed part), never a
// copy of the document. A child removed from the tree is owned by its record
// until the step can no longer be redone.
//
// Steps are opened with TUndoScope around a command. A change made while no
// step is open cannot be undone, and makes the history before it unusable: it
// is forgotten.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TmekXMLNode2;

class TUndoJournal {
public:
    using Clock = std::chrono::steady_clock;

    // Edits with the same merge key that follow each other within this
    // pause form one step (typing in one box).
    static constexpr std::chrono::milliseconds kMergePause{1000};

    TUndoJournal();
    ~TUndoJournal();

    // Called whenever what the history offers or the modified state may
    // have changed: after a step that recorded something ends, and after
    // Undo, Redo, MarkSaved, Clear and an unrecorded change.
    std::function<void()> Changed;
    TUndoJournal(const TUndoJournal&) = delete;
    TUndoJournal& operator=(const TUndoJournal&) = delete;

    // Opens a step named name (an open step makes an inner Begin part of
    // it). The step exists once something is recorded in it. With a merge
    // key, it continues the last step when that has the same key, is the
    // newest, and its last change is less than kMergePause before now.
    void Begin(std::string name, std::string mergeKey = {}, Clock::time_point now = Clock::now());
    void End();
    // Names the step the open scope records into (or will record into), and
    // the element it is about (a page added, deleted or edited), which
    // Undo and Redo give back.
    void NameStep(std::string name, TmekXMLNode2* subject = nullptr);

    bool CanUndo() const { return FDone > 0; }
    bool CanRedo() const;
    // The name of the step Undo or Redo would take back or do again.
    const std::string& UndoName() const;
    const std::string& RedoName() const;
    // Takes back the newest step done, or does the step taken back last
    // again. Returns the element to show afterwards: the step's subject when
    // it is in the document, else the element the subject was in; without a
    // subject, the first element the step changed. nullptr when there was
    // nothing to do.
    TmekXMLNode2* Undo();
    TmekXMLNode2* Redo();

    // True when the document differs from the one last saved (or read):
    // undoing back to that state makes it unmodified again.
    bool Modified() const { return FSaved != static_cast<std::ptrdiff_t>(FDone); }
    // The document as it is now is the saved one.
    void MarkSaved();
    // The document as it is now differs from any saved one (a copy of
    // unsaved changes was restored).
    void MarkUnsaved();
    // Forgets every step (the document was read anew); it counts as saved.
    void Clear();
    // Forgets every step without telling anyone: the document is going away,
    // and with it the elements that removed children lived in.
    void Forget();

    // The bytes the history holds (records and the texts they keep, not the
    // subtrees removed children hold).
    std::size_t MemoryUsed() const;

    // Called by the element primitives, before the change is made (for
    // texts, with the new text, before it is set).
    bool Recording() const { return FOpen > 0 && !FApplying; }
    // A change made while no step is open: the history no longer fits the
    // document, so it is forgotten, and the document counts as modified.
    void Unrecorded();
    void TextChanging(TmekXMLNode2* element, std::string_view text);
    void NameChanging(TmekXMLNode2* element);
    void AttributeChanging(TmekXMLNode2* element, int index);
    void AttributeAdded(TmekXMLNode2* element, int index);
    void AttributeRemoved(TmekXMLNode2* element, int index);
    void ChildInserted(TmekXMLNode2* parent, int index);
    // Takes the removed child over.
    void ChildRemoved(TmekXMLNode2* parent, int index, std::unique_ptr<TmekXMLNode2> child);
    // Before child is moved from where it is now.
    void ChildMoving(TmekXMLNode2* child);

private:
    enum class Kind : std::uint8_t;
    struct Record;
    struct Step;

    // A new record of the step the open scope records into.
    Record& Add(Kind kind, TmekXMLNode2* element, int index);
    Step* Current();
    void Apply(Record& record);
    TmekXMLNode2* Shown(const Step& step) const;
    void Notify();

    std::vector<Step> FSteps;
    std::size_t FDone = 0;      // steps [0, FDone) are done
    std::ptrdiff_t FSaved = 0;  // FDone when saved; -1 when that state is gone
    int FOpen = 0;              // nesting of Begin
    bool FApplying = false;     // undoing or redoing
    bool FStepStarted = false;  // the open scope has its step
    std::string FPendingName, FPendingKey;
    TmekXMLNode2* FPendingSubject = nullptr;
    TmekXMLNode2* FPendingSubjectParent = nullptr;
    Clock::time_point FNow;
};

// Opens a step for as long as it lives.
class TUndoScope {
public:
    TUndoScope(TUndoJournal* journal, std::string name, std::string mergeKey = {})
        : FJournal(journal) {
        if (FJournal) FJournal->Begin(std::move(name), std::move(mergeKey));
    }
    ~TUndoScope() {
        if (FJournal) FJournal->End();
    }
    TUndoScope(const TUndoScope&) = delete;
    TUndoScope& operator=(const TUndoScope&) = delete;

private:
    TUndoJournal* FJournal;
};
