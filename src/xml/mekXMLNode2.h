#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "mekXMLAttribute2.h"
#include "mekXMLNodeList2.h"
#include "mekXMLString.h"

class TmekXMLNode2;
class TmekXMLParser2;
class TUndoJournal;
using TmekXMLNodes = TmekXMLNodeList2<TmekXMLNode2>;
using TmekXMLAttributes = TmekXMLNodeList2<TmekXMLAttribute2, true>;

// One XML element: a name, a text, attributes in the order they were first
// set, and child elements in document order. An element owns its subtree.
//
// Lookups never fail: a missing child gives nullptr, a missing attribute or
// child text gives the empty text. Every comparison is exact and
// case-sensitive; "/" is the only path separator.
//
// Destroying an element frees its subtree without recursion, so a document of
// any depth can be freed.
//
// Names, texts and attribute values are TmekXMLString: the elements a
// document read refer to its source text until a value is set, and they
// live in the document's blocks (see TmekXMLBlocks), so they must not outlive
// the document. Elements made with new are ordinary heap objects.
//
// Every change goes through the primitives below (SetName, SetText,
// SetAttribute, RemoveAttribute, InsertChild, DeleteChild, MoveTo and the
// calls built on them); while the element belongs to a document with an undo
// journal, each is recorded there.
class TmekXMLNode2 {
public:
    TmekXMLNode2() = default;
    explicit TmekXMLNode2(std::string_view name) : FName(name) {}
    ~TmekXMLNode2();
    TmekXMLNode2(const TmekXMLNode2&) = delete;
    TmekXMLNode2& operator=(const TmekXMLNode2&) = delete;
    // An element in a document's blocks is destroyed in place; its memory
    // goes with the blocks.
    static void operator delete(TmekXMLNode2* element, std::destroying_delete_t);
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* at) { return at; }

    const TmekXMLString& Name() const { return FName; }
    const TmekXMLString& Text() const { return FText; }
    // True when Text holds "<" or ">"; the writer then uses a CDATA section.
    bool WriteAsCData() const { return FText.Spare(kCDataBit); }
    TmekXMLNode2* Parent() const { return FParent; }
    const TmekXMLNodes& Children() const { return FChildren; }
    const TmekXMLAttributes& Attributes() const { return FAttributes; }

    void SetName(std::string_view name);
    void SetText(std::string_view text);

    // Value of the first attribute with that name; empty when there is none.
    const TmekXMLString& GetAttribute(std::string_view key) const;
    // Replaces the value in place, or appends a new attribute.
    void SetAttribute(std::string_view key, std::string_view value);
    // Removes the first attribute with that name, when there is one.
    void RemoveAttribute(std::string_view key);
    int AttributeIndex(std::string_view name) const;
    const TmekXMLString& GetId() const { return GetAttribute("id"); }
    void SetId(std::string_view value) { SetAttribute("id", value); }

    // Appends a new or detached element and makes this its parent.
    TmekXMLNode2* AppendChild(std::unique_ptr<TmekXMLNode2> child);
    // Inserts it at index (0 to Count).
    TmekXMLNode2* InsertChild(int index, std::unique_ptr<TmekXMLNode2> child);
    // Removes a child with its subtree (destroyed, or kept by the undo
    // journal while the removal can be undone); nothing happens for an
    // element that is not a child of this one.
    void DeleteChild(TmekXMLNode2* child);
    // Moves this element into newParent at index, counted among newParent's
    // children once this element has left its place. False, with nothing
    // changed, when this element has no parent, is not in its parent's list,
    // newParent is this element or lies below it, or index is out of range.
    bool MoveTo(TmekXMLNode2* newParent, int index);
    // Moves this element to the end of newParent's children (as MoveTo).
    bool MoveToParent(TmekXMLNode2* newParent);
    // Moves this element to just before sibling, in sibling's parent.
    bool MoveBefore(TmekXMLNode2* sibling);

    // True when element is this element or lies below it.
    bool Contains(const TmekXMLNode2* element) const;

    // For a document: a count that grows with every change of a name, an
    // attribute or a list of children of its elements, and with every read
    // (changes of texts leave it). What is derived from names, attributes
    // and the tree's shape stays valid while it stays the same. 0 for an
    // element that is not a document.
    std::uint64_t ShapeChanges() const;

    TmekXMLNode2* FindChild(std::string_view name) const;
    TmekXMLNode2* EnsureChild(std::string_view name);
    TmekXMLNode2* AddNewChild(std::string_view name);
    TmekXMLNode2* FindChildByAttribute(std::string_view attribute, std::string_view value) const;
    const TmekXMLString& ChildText(std::string_view name) const;

    // Walks child names separated by "/": "site/folder" is the first folder
    // under the first site. An empty step ends the walk at the element found
    // before it; a path that starts with "/" gives nullptr.
    TmekXMLNode2* FindPath(std::string_view path) const;
    // As FindPath, creating every missing step.
    TmekXMLNode2* EnsurePath(std::string_view path);

protected:
    // Removes attributes, children, name and text.
    void ClearContent();
    // Marks the element as a document (see TmekXMLParser2): the root whose
    // journal its elements' changes are recorded in.
    void SetDocument() { FName.SetSpare(kDocumentBit, true); }

private:
    friend class TmekXMLParser2;
    friend class TUndoJournal;
    friend class TmekXMLAttributeReader;

    // The journal of the document this element belongs to, when it records;
    // unless only a text changes, the change is counted in ShapeChanges.
    TUndoJournal* Journal(bool textOnly = false) const;
    // The document at the top of this element's tree, or nullptr.
    TmekXMLParser2* Document() const;
    // The primitives without a record.
    void AssignText(std::string_view text);
    TmekXMLNode2* AddChildUnrecorded(std::string_view name);
    // The text as read: a view into the source (or an owned value).
    void SetReadText(TmekXMLString text);
    bool IsDocument() const { return FName.Spare(kDocumentBit); }
    bool InBlocks() const { return FName.Spare(kInBlocksBit); }

    // The element's flags ride in the spare bits of its name and text, which
    // keeps an element at 48 bytes.
    static constexpr int kDocumentBit = 0;  // of FName
    static constexpr int kInBlocksBit = 1;  // of FName
    static constexpr int kCDataBit = 0;     // of FText

    TmekXMLString FName;
    TmekXMLString FText;
    TmekXMLNode2* FParent = nullptr;
    TmekXMLNodes FChildren;
    TmekXMLAttributes FAttributes;
};

// True when name can be written as an element or attribute name and reads
// back unchanged: not empty, no character with a code of 32 or below, none of
// / = ' " < >, and not beginning with "![CDATA[". Where the user types a name
// that becomes an element or attribute name, it is checked with this.
bool IsWritableXMLName(std::string_view name);
