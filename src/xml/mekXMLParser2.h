#pragma once

#include <string>
#include <string_view>

#include "mekStrings.h"
#include "mekXMLBlocks.h"
#include "mekXMLNode2.h"

class TmekXMLAttributeReader;

// The XML document: the root element of the tree, plus reading it from and
// writing it to the program's own XML text form.
//
// The reader understands what the writer produces: one optional declaration,
// elements, attributes in single or double quotes, texts and CDATA sections.
// Nothing is decoded or escaped; texts travel byte for byte, except that
// reading trims codes 0 to 32 at both ends of every text.
//
// Values that plain XML quoting cannot carry still read back unchanged:
//   - an attribute value holding both quote characters is written between
//     single quotes with each single quote doubled;
//   - the search for a tag's end passes over ">" inside a quoted value;
//   - a text holding "]]>" is written as adjacent CDATA sections, which the
//     reader joins again.
// None of these forms occurs in a file that holds no such value.
//
// The elements read, their lists and their attribute lists live in the
// document's blocks, and their names, texts and values are views into the
// kept source text until they are set (see TmekXMLString).
//
// Syntax errors in the elements do not raise: the read keeps what it built
// and stores the message, position and partial document in LastError. An
// error in the declaration's attributes raises the bare message.
class TmekXMLParser2 final : public TmekXMLNode2 {
public:
    // Deeper elements are written at this indentation, so that the size of a
    // written document stays linear in its depth. Reading ignores indentation.
    static constexpr int MaxIndentLevel = 32;

    TmekXMLParser2() {
        SetDocument();
        // The declaration belongs to the document, though not to its
        // elements: a change of it (the encoding it names) is recorded and
        // undone as any other.
        FDeclaration.FParent = this;
    }
    ~TmekXMLParser2();
    // A document is an ordinary heap object (not one in blocks).
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* document) { ::operator delete(document); }

    // The journal that records the changes of this document's elements
    // (none by default); reading clears it. It must outlive the document,
    // which makes it forget its steps when it goes (removed elements it
    // keeps may live in the document's blocks).
    void SetJournal(TUndoJournal* journal) { FJournal = journal; }
    TUndoJournal* Journal() const { return FJournal; }

    // Reads the file into the tree. A file that cannot be read fails before
    // anything changes.
    void LoadFromFile(const std::string& fileName);
    void SetXmlText(std::string_view text);
    std::string GetXmlText() const;
    // The same text given to put in pieces of about 1 MB, so that a long
    // document never stands whole in memory; stops, returning false, as soon
    // as put returns false.
    bool WriteXmlText(const TTextPut& put) const;
    // Replaces the file atomically with the written document.
    void SaveToFile(const std::string& fileName) const;

    // Empty after a successful read, else the message described above.
    const std::string& LastError() const { return FLastError; }
    // The attributes of the declaration read last (version, encoding, ...).
    TmekXMLNode2& Declaration() { return FDeclaration; }
    const TmekXMLNode2& Declaration() const { return FDeclaration; }
    // The text last read; it stays after reading.
    const std::string& Source() const { return FSource; }
    // Reading position (from 1) where the last read stopped.
    StrPos Position() const { return FPosition; }

private:
    // Frees the document read before, before its source text goes.
    void Reset();
    void Read();
    void ReadElements(TmekXMLAttributeReader& attributes);

    friend class TmekXMLNode2;
    friend class TUndoJournal;

    // Declared first, so that it goes last.
    TmekXMLBlocks FBlocks;
    std::uint64_t FShapeChanges = 0;
    StrPos FPosition = 0;
    std::string FSource;
    std::string FLastError;
    TmekXMLNode2 FDeclaration;
    TUndoJournal* FJournal = nullptr;
};
