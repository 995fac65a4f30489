#include "UndoJournal.h"

#include <algorithm>

#include "mekXMLNode2.h"
#include "mekXMLParser2.h"

// One change, kept as what applying it does: applying a record makes the
// change the other way round and turns the record into its opposite, so the
// same records undo a step (applied newest first) and redo it (oldest
// first).
enum class TUndoJournal::Kind : std::uint8_t {
    Text,          // replace length bytes at at of element's text with part
    Name,          // swap element's name with value
    Attribute,     // swap the value of element's attribute index with value
    AttributeIn,   // insert the attribute value=value2 at index
    AttributeOut,  // remove element's attribute index
    ChildIn,       // insert child into element at index
    ChildOut,      // remove element's child index
    Moved,         // move element (a child) into other at index
};

struct TUndoJournal::Record {
    Kind kind;
    int index = 0;
    TmekXMLNode2* element = nullptr;
    TmekXMLNode2* other = nullptr;
    std::size_t at = 0, length = 0;
    std::string part;
    // Names and values as they were: views into the source text stay views.
    TmekXMLString value, value2;
    std::unique_ptr<TmekXMLNode2> child;
};

struct TUndoJournal::Step {
    std::string name;
    std::string mergeKey;
    Clock::time_point last;
    std::vector<Record> records;
    // What the step is about, and the element that held it when it was
    // named: one of them is in the document whether the step is done or not.
    TmekXMLNode2* subject = nullptr;
    TmekXMLNode2* subjectParent = nullptr;
};

namespace {

const std::string kNoName;

// The change from before to after as one replaced part: after is before with
// length bytes at at replaced; what stood there is returned in part.
void Difference(std::string_view before, std::string_view after, std::size_t& at,
                std::size_t& length, std::string& part) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    at = prefix;
    // The record undoes: it puts the old part back over the new one.
    part.assign(before.substr(prefix, before.size() - prefix - suffix));
    length = after.size() - prefix - suffix;
}

}  // namespace

TUndoJournal::TUndoJournal() = default;
TUndoJournal::~TUndoJournal() = default;

void TUndoJournal::Begin(std::string name, std::string mergeKey, Clock::time_point now) {
    if (FOpen++ > 0) return;
    FStepStarted = false;
    FPendingSubject = FPendingSubjectParent = nullptr;
    FPendingName = std::move(name);
    FPendingKey = std::move(mergeKey);
    FNow = now;
}

void TUndoJournal::End() {
    if (FOpen == 0 || --FOpen > 0) return;
    if (!FStepStarted) return;
    FSteps[FDone - 1].last = FNow;
    FStepStarted = false;
    Notify();
}

void TUndoJournal::Notify() {
    if (Changed) Changed();
}

void TUndoJournal::MarkUnsaved() {
    FSaved = -1;
    Notify();
}

void TUndoJournal::MarkSaved() {
    FSaved = static_cast<std::ptrdiff_t>(FDone);
    Notify();
}

void TUndoJournal::NameStep(std::string name, TmekXMLNode2* subject) {
    if (FStepStarted) {
        Step& step = FSteps[FDone - 1];
        step.name = std::move(name);
        if (subject) {
            step.subject = subject;
            step.subjectParent = subject->Parent();
        }
    } else {
        FPendingName = std::move(name);
        if (subject) {
            FPendingSubject = subject;
            FPendingSubjectParent = subject->Parent();
        }
    }
}

bool TUndoJournal::CanRedo() const {
    return FDone < FSteps.size();
}

const std::string& TUndoJournal::UndoName() const {
    return CanUndo() ? FSteps[FDone - 1].name : kNoName;
}

const std::string& TUndoJournal::RedoName() const {
    return CanRedo() ? FSteps[FDone].name : kNoName;
}

void TUndoJournal::Clear() {
    FSteps.clear();
    FDone = 0;
    FSaved = 0;
    FStepStarted = false;
    Notify();
}

void TUndoJournal::Forget() {
    FSteps.clear();
    FDone = 0;
    FSaved = 0;
    FStepStarted = false;
}

void TUndoJournal::Unrecorded() {
    if (FApplying) return;
    FSteps.clear();
    FDone = 0;
    FSaved = -1;
    Notify();
}

TUndoJournal::Step* TUndoJournal::Current() {
    if (FStepStarted) return &FSteps[FDone - 1];
    FStepStarted = true;
    const bool merge = !FPendingKey.empty() && FDone > 0 && FDone == FSteps.size() &&
                       FSteps[FDone - 1].mergeKey == FPendingKey &&
                       FNow - FSteps[FDone - 1].last < kMergePause;
    if (merge) {
        // The saved state lay inside the step that now grows: it is gone.
        if (FSaved == static_cast<std::ptrdiff_t>(FDone)) FSaved = -1;
        return &FSteps[FDone - 1];
    }
    // A new change: what was undone can no longer be redone.
    FSteps.resize(FDone);
    if (FSaved > static_cast<std::ptrdiff_t>(FDone)) FSaved = -1;
    FSteps.push_back(
        Step{FPendingName, FPendingKey, FNow, {}, FPendingSubject, FPendingSubjectParent});
    ++FDone;
    return &FSteps[FDone - 1];
}

TUndoJournal::Record& TUndoJournal::Add(Kind kind, TmekXMLNode2* element, int index) {
    Record& record = Current()->records.emplace_back();
    record.kind = kind;
    record.element = element;
    record.index = index;
    return record;
}

void TUndoJournal::TextChanging(TmekXMLNode2* element, std::string_view text) {
    std::vector<Record>& records = Current()->records;
    const std::string_view now = element->Text();
    if (!records.empty() && records.back().kind == Kind::Text &&
        records.back().element == element) {
        // Typing goes on in the same text: one record from the text before
        // the step to the new one.
        Record& last = records.back();
        std::string before(now);
        before.replace(last.at, last.length, last.part);
        Difference(before, text, last.at, last.length, last.part);
        return;
    }
    Record& record = Add(Kind::Text, element, 0);
    Difference(now, text, record.at, record.length, record.part);
}

void TUndoJournal::NameChanging(TmekXMLNode2* element) {
    Record& record = Add(Kind::Name, element, 0);
    record.value = element->Name();
}

void TUndoJournal::AttributeChanging(TmekXMLNode2* element, int index) {
    Record& record = Add(Kind::Attribute, element, index);
    record.value = element->Attributes().Items(index)->Value;
}

void TUndoJournal::AttributeAdded(TmekXMLNode2* element, int index) {
    Add(Kind::AttributeOut, element, index);
}

void TUndoJournal::AttributeRemoved(TmekXMLNode2* element, int index) {
    Record& record = Add(Kind::AttributeIn, element, index);
    record.value = element->Attributes().Items(index)->Name;
    record.value2 = element->Attributes().Items(index)->Value;
}

void TUndoJournal::ChildInserted(TmekXMLNode2* parent, int index) {
    Add(Kind::ChildOut, parent, index);
}

void TUndoJournal::ChildRemoved(TmekXMLNode2* parent, int index,
                                std::unique_ptr<TmekXMLNode2> child) {
    Record& record = Add(Kind::ChildIn, parent, index);
    record.child = std::move(child);
}

void TUndoJournal::ChildMoving(TmekXMLNode2* child) {
    Record& record = Add(Kind::Moved, child, 0);
    record.other = child->Parent();
    record.index = child->Parent()->Children().IndexOf(child);
}

void TUndoJournal::Apply(Record& r) {
    TmekXMLNode2* e = r.element;
    if (r.kind != Kind::Text) {
        if (TmekXMLParser2* document = e->Document()) ++document->FShapeChanges;
    }
    switch (r.kind) {
        case Kind::Text: {
            std::string text = e->Text();
            std::string part = text.substr(r.at, r.length);
            const std::size_t inserted = r.part.size();
            text.replace(r.at, r.length, r.part);
            e->AssignText(text);
            r.part = std::move(part);
            r.length = inserted;
            break;
        }
        case Kind::Name:
            std::swap(e->FName, r.value);
            break;
        case Kind::Attribute:
            std::swap(e->FAttributes.Items(r.index)->Value, r.value);
            break;
        case Kind::AttributeIn:
            e->FAttributes.Insert(r.index, std::make_unique<TmekXMLAttribute2>(
                                               std::move(r.value2), std::move(r.value)));
            r.value.Clear();
            r.value2.Clear();
            r.kind = Kind::AttributeOut;
            break;
        case Kind::AttributeOut: {
            std::unique_ptr<TmekXMLAttribute2> attribute = e->FAttributes.Extract(r.index);
            r.value = std::move(attribute->Name);
            r.value2 = std::move(attribute->Value);
            r.kind = Kind::AttributeIn;
            break;
        }
        case Kind::ChildIn:
            r.child->FParent = e;
            e->FChildren.Insert(r.index, std::move(r.child));
            r.kind = Kind::ChildOut;
            break;
        case Kind::ChildOut:
            r.child = e->FChildren.Extract(r.index);
            r.child->FParent = nullptr;
            r.kind = Kind::ChildIn;
            break;
        case Kind::Moved: {
            TmekXMLNode2* from = e->FParent;
            const int index = from->FChildren.IndexOf(e);
            r.other->FChildren.Insert(r.index, from->FChildren.Extract(index));
            e->FParent = r.other;
            r.other = from;
            r.index = index;
            break;
        }
    }
}

TmekXMLNode2* TUndoJournal::Shown(const Step& step) const {
    // In the document: its top is the document element.
    auto inDocument = [](const TmekXMLNode2* e) {
        while (e && e->Parent()) e = e->Parent();
        return e && e->IsDocument();
    };
    if (step.subject) {
        if (inDocument(step.subject)) return step.subject;
        return inDocument(step.subjectParent) ? step.subjectParent : nullptr;
    }
    if (step.records.empty()) return nullptr;
    const Record& first = step.records.front();
    if (first.kind == Kind::ChildOut) {  // the child is in the tree now
        return first.element->Children().Items(first.index);
    }
    return first.element;
}

TmekXMLNode2* TUndoJournal::Undo() {
    if (FOpen > 0 || FDone == 0) return nullptr;
    Step& step = FSteps[FDone - 1];
    FApplying = true;
    for (auto record = step.records.rbegin(); record != step.records.rend(); ++record) {
        Apply(*record);
    }
    FApplying = false;
    --FDone;
    Notify();
    return Shown(step);
}

TmekXMLNode2* TUndoJournal::Redo() {
    if (FOpen > 0 || FDone == FSteps.size()) return nullptr;
    Step& step = FSteps[FDone];
    FApplying = true;
    for (Record& record : step.records) Apply(record);
    FApplying = false;
    ++FDone;
    Notify();
    return Shown(step);
}

std::size_t TUndoJournal::MemoryUsed() const {
    std::size_t bytes = FSteps.capacity() * sizeof(Step);
    auto heap = [](const std::string& s) {
        return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
    };
    auto owned = [](const TmekXMLString& s) { return s.Owned() ? s.size() : 0; };
    for (const Step& step : FSteps) {
        bytes += heap(step.name) + heap(step.mergeKey) + step.records.capacity() * sizeof(Record);
        for (const Record& record : step.records) {
            bytes += heap(record.part) + owned(record.value) + owned(record.value2);
        }
    }
    return bytes;
}
