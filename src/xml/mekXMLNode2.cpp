/*
 * Implements the tree's elements: how they are changed, searched, moved and freed. A recorded
 * change goes through Journal, which climbs to the document, counts changes of shape and hands
 * back the undo journal while a step is open. Where a record needs the old state, the journal is
 * told before the edit; for an added child or attribute the index is enough, so it is told
 * afterwards. Elements own their children and point back to the parent, so both sides must change
 * together. Flags sit in spare bits of the name and the text and must be restored when those
 * strings are replaced.
 */
#include "mekXMLNode2.h"

#include <cstring>
#include <vector>

#include "UndoJournal.h"
#include "mekXMLParser2.h"

namespace {

// Returned by reference when nothing is found, so it has to outlive every call.
const TmekXMLString kEmpty;

// The walk of FindPath and EnsurePath: step(element, name) gives the child
// for one step, or nullptr to end the walk.
template <class Step>
TmekXMLNode2* WalkPath(TmekXMLNode2* start, std::string_view path, Step step) {
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return step(start, path);
    std::string_view name = path.substr(0, slash);
    std::string_view rest = path.substr(slash + 1);
    TmekXMLNode2* current = start;
    TmekXMLNode2* result = nullptr;
    // An empty name ends the walk with what was reached so far: "a/" and "a//b" both give a, while
    // "/a" gives nullptr because no step was taken.
    while (!name.empty()) {
        TmekXMLNode2* child = step(current, name);
        if (!child) return nullptr;
        current = result = child;
        slash = rest.find('/');
        if (slash == std::string_view::npos) {
            name = rest;
            rest = {};
        } else {
            name = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
        }
    }
    return result;
}

}  // namespace

TmekXMLNode2::~TmekXMLNode2() {
    // Free the subtree breadth-first from a flat work list: every element is
    // destroyed only after its children were taken out, so no destructor
    // call ever recurses.
    if (FChildren.Empty()) return;
    std::vector<std::unique_ptr<TmekXMLNode2>> work;
    FChildren.MoveAllTo(work);
    while (!work.empty()) {
        std::unique_ptr<TmekXMLNode2> node = std::move(work.back());
        work.pop_back();
        // The node dies at the end of this pass with an empty child list, so its own destructor
        // takes the early return.
        node->FChildren.MoveAllTo(work);
    }
}

void* TmekXMLNode2::operator new(std::size_t size) {
    return ::operator new(size);
}

// A destroying delete runs before the destructor and has to call it itself. The flag lives in the
// name, so it is read while the element still exists. Memory inside the blocks is left alone,
// since it is released with them as a whole.
void TmekXMLNode2::operator delete(TmekXMLNode2* element, std::destroying_delete_t) {
    const bool inBlocks = element->InBlocks();
    element->~TmekXMLNode2();
    if (!inBlocks) ::operator delete(element);
}

void TmekXMLNode2::ClearContent() {
    FAttributes.Clear();
    FChildren.Clear();
    // Both flags are read before the name that carries them is cleared, then written back: losing
    // the block flag would make delete free memory that was not allocated by itself.
    const bool document = IsDocument(), inBlocks = InBlocks();
    FName.Clear();
    FName.SetSpare(kDocumentBit, document);
    FName.SetSpare(kInBlocksBit, inBlocks);
    FText.Clear();
    FText.SetSpare(kCDataBit, false);
}

TmekXMLParser2* TmekXMLNode2::Document() const {
    const TmekXMLNode2* top = this;
    while (top->FParent) top = top->FParent;
    if (!top->IsDocument()) return nullptr;
    // The cast relies on the document bit being set on TmekXMLParser2 objects alone.
    return static_cast<TmekXMLParser2*>(const_cast<TmekXMLNode2*>(top));
}

std::uint64_t TmekXMLNode2::ShapeChanges() const {
    return IsDocument() ? static_cast<const TmekXMLParser2*>(this)->FShapeChanges : 0;
}

// Asking has effects: it counts a shape change unless textOnly, and without an open step it makes
// the journal forget its history. So call it once per change, after the checks that may still
// refuse the change. A detached element has no document and gets nullptr.
TUndoJournal* TmekXMLNode2::Journal(bool textOnly) const {
    TmekXMLParser2* document = Document();
    if (!document) return nullptr;
    if (!textOnly) ++document->FShapeChanges;
    TUndoJournal* journal = document->Journal();
    if (!journal) return nullptr;
    if (journal->Recording()) return journal;
    // While an undo or redo is being applied this returns at once, so the history survives.
    journal->Unrecorded();
    return nullptr;
}

void TmekXMLNode2::SetName(std::string_view name) {
    if (name == FName) return;
    if (TUndoJournal* journal = Journal()) journal->NameChanging(this);
    FName.Assign(name);
}

void TmekXMLNode2::SetText(std::string_view text) {
    if (text == Text()) return;
    // TextChanging compares the new text with the one still set, so it must come before
    // AssignText. For "cat" to "cart" it keeps at 2, length 1 and an empty part: undoing replaces
    // the "r" with nothing.
    if (TUndoJournal* journal = Journal(true)) journal->TextChanging(this, text);
    AssignText(text);
}

namespace {

bool NeedsCData(std::string_view text) {
    // The empty check comes first because an empty view may hold a null pointer, which memchr must
    // not be given.
    return !text.empty() && (std::memchr(text.data(), '<', text.size()) != nullptr ||
                             std::memchr(text.data(), '>', text.size()) != nullptr);
}

}  // namespace

// Sets the text without recording; the journal itself uses it to undo and redo.
void TmekXMLNode2::AssignText(std::string_view text) {
    const bool cdata = NeedsCData(text);
    FText.Assign(text);
    FText.SetSpare(kCDataBit, cdata);
}

void TmekXMLNode2::SetReadText(TmekXMLString text) {
    // Worked out before the move, after which text can no longer be relied on.
    const bool cdata = NeedsCData(text);
    FText = std::move(text);
    FText.SetSpare(kCDataBit, cdata);
}

// The first match wins. A missing attribute and one with an empty value look the same to the
// caller.
const TmekXMLString& TmekXMLNode2::GetAttribute(std::string_view key) const {
    for (const TmekXMLAttribute2* attribute : FAttributes) {
        if (attribute->Name == key) return attribute->Value;
    }
    return kEmpty;
}

void TmekXMLNode2::SetAttribute(std::string_view key, std::string_view value) {
    const int index = AttributeIndex(key);
    if (index >= 0) {
        TmekXMLAttribute2* attribute = FAttributes.Items(index);
        if (attribute->Value == value) return;
        if (TUndoJournal* journal = Journal()) journal->AttributeChanging(this, index);
        attribute->Value.Assign(value);
        return;
    }
    FAttributes.Emplace(value, key);
    if (TUndoJournal* journal = Journal()) journal->AttributeAdded(this, FAttributes.Count() - 1);
}

void TmekXMLNode2::RemoveAttribute(std::string_view key) {
    const int index = AttributeIndex(key);
    if (index < 0) return;
    // The journal copies name and value by index, so the attribute must still be in the list.
    if (TUndoJournal* journal = Journal()) journal->AttributeRemoved(this, index);
    FAttributes.Extract(index);
}

int TmekXMLNode2::AttributeIndex(std::string_view name) const {
    int index = 0;
    for (const TmekXMLAttribute2* attribute : FAttributes) {
        if (attribute->Name == name) return index;
        ++index;
    }
    return -1;
}

TmekXMLNode2* TmekXMLNode2::AppendChild(std::unique_ptr<TmekXMLNode2> child) {
    return InsertChild(FChildren.Count(), std::move(child));
}

// The index is not checked here, and child must not be null.
TmekXMLNode2* TmekXMLNode2::InsertChild(int index, std::unique_ptr<TmekXMLNode2> child) {
    child->FParent = this;
    TmekXMLNode2* inserted = FChildren.Insert(index, std::move(child));
    if (TUndoJournal* journal = Journal()) journal->ChildInserted(this, index);
    return inserted;
}

TmekXMLNode2* TmekXMLNode2::AddChildUnrecorded(std::string_view name) {
    TmekXMLNode2* child = FChildren.Add(std::make_unique<TmekXMLNode2>(name));
    child->FParent = this;
    return child;
}

void TmekXMLNode2::DeleteChild(TmekXMLNode2* child) {
    const int index = FChildren.IndexOf(child);
    if (index < 0) return;
    // With a journal the record takes the child over, so it lives on for undo; otherwise it is
    // destroyed on return and pointers to it dangle.
    TUndoJournal* journal = Journal();
    std::unique_ptr<TmekXMLNode2> removed = FChildren.Extract(index);
    removed->FParent = nullptr;
    if (journal) journal->ChildRemoved(this, index, std::move(removed));
}

bool TmekXMLNode2::Contains(const TmekXMLNode2* element) const {
    for (; element; element = element->FParent) {
        if (element == this) return true;
    }
    return false;
}

bool TmekXMLNode2::MoveTo(TmekXMLNode2* newParent, int index) {
    if (!FParent || !newParent || Contains(newParent)) return false;
    const int from = FParent->FChildren.IndexOf(this);
    // The index counts places after the element was taken out. Among A, B, C, moving A has room 2:
    // index 2 gives B, C, A, and 3 is refused.
    const int room = newParent->FChildren.Count() - (newParent == FParent ? 1 : 0);
    if (from < 0 || index < 0 || index > room) return false;
    if (newParent == FParent && index == from) return true;
    if (TUndoJournal* journal = Journal()) journal->ChildMoving(this);
    std::unique_ptr<TmekXMLNode2> moved = FParent->FChildren.Extract(from);
    newParent->FChildren.Insert(index, std::move(moved));
    FParent = newParent;
    return true;
}

bool TmekXMLNode2::MoveToParent(TmekXMLNode2* newParent) {
    if (!newParent) return false;
    return MoveTo(newParent, newParent->FChildren.Count() - (newParent == FParent ? 1 : 0));
}

bool TmekXMLNode2::MoveBefore(TmekXMLNode2* sibling) {
    if (!sibling || !sibling->FParent || sibling == this) return false;
    TmekXMLNode2* parent = sibling->FParent;
    int index = parent->FChildren.IndexOf(sibling);
    // Taking this out shifts a later sibling down by one: moving A before C in A, B, C turns index
    // 2 into 1, giving B, A, C.
    if (parent == FParent && FParent->FChildren.IndexOf(this) < index) --index;
    return MoveTo(parent, index);
}

TmekXMLNode2* TmekXMLNode2::FindChild(std::string_view name) const {
    for (TmekXMLNode2* child : FChildren) {
        if (child->FName == name) return child;
    }
    return nullptr;
}

TmekXMLNode2* TmekXMLNode2::EnsureChild(std::string_view name) {
    if (TmekXMLNode2* child = FindChild(name)) return child;
    return AddNewChild(name);
}

TmekXMLNode2* TmekXMLNode2::AddNewChild(std::string_view name) {
    return AppendChild(std::make_unique<TmekXMLNode2>(name));
}

// An empty value also matches a child that lacks the attribute.
TmekXMLNode2* TmekXMLNode2::FindChildByAttribute(std::string_view attribute,
                                                 std::string_view value) const {
    for (TmekXMLNode2* child : FChildren) {
        if (child->GetAttribute(attribute) == value) return child;
    }
    return nullptr;
}

const TmekXMLString& TmekXMLNode2::ChildText(std::string_view name) const {
    const TmekXMLNode2* child = FindChild(name);
    return child ? child->Text() : kEmpty;
}

TmekXMLNode2* TmekXMLNode2::FindPath(std::string_view path) const {
    return WalkPath(const_cast<TmekXMLNode2*>(this), path,
                    [](TmekXMLNode2* e, std::string_view name) { return e->FindChild(name); });
}

TmekXMLNode2* TmekXMLNode2::EnsurePath(std::string_view path) {
    return WalkPath(this, path,
                    [](TmekXMLNode2* e, std::string_view name) { return e->EnsureChild(name); });
}

bool IsWritableXMLName(std::string_view name) {
    if (name.empty() || name.starts_with("![CDATA[")) return false;
    for (char c : name) {
        // Without the cast, bytes above 127 would be negative where char is signed, and names in
        // UTF-8 would be refused.
        if (static_cast<unsigned char>(c) <= 32) return false;
        switch (c) {
            case '/':
            case '=':
            case '\'':
            case '"':
            case '<':
            case '>':
                return false;
            default:
                break;
        }
    }
    return true;
}
static_assert(sizeof(TmekXMLNode2) == 48);
