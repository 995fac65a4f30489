#include "mekXMLParser2.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "UndoJournal.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
constexpr std::size_t npos = std::string_view::npos;

// ---------------------------------------------------------------- writing

// Writes the document in pieces, depth-first with an explicit stack so that
// any depth writes.
class XmlWriter {
public:
    // Gives the text to put in pieces of about pieceSize bytes (out holds
    // each until it goes): a long document never stands whole in memory.
    XmlWriter(std::string& out, const TTextPut& put, std::size_t pieceSize)
        : out_(out), put_(put), pieceSize_(pieceSize) {
        Open();
    }

    // False when put refused a piece; nothing more was written then.
    bool Document(const TmekXMLParser2& doc) {
        const std::string_view version = doc.Declaration().GetAttribute("version");
        const std::string_view encoding = doc.Declaration().GetAttribute("encoding");
        Room(64 + version.size() * 2 + encoding.size() * 2);
        Copy("<?xml version=");
        Quoted(version.empty() ? std::string_view("1.0") : version);
        Copy(" encoding=");
        Quoted(encoding.empty() ? std::string_view("ISO-8859-1") : encoding);
        Copy(" ?>");
        Copy(kCRLF);

        struct Frame {
            const TmekXMLNode2* element;
            int next;
        };
        std::vector<Frame> stack;
        if (Start(doc, 0)) stack.push_back({&doc, 0});
        while (!stack.empty()) {
            if (Size() >= pieceSize_ && !Put()) return false;
            Frame& top = stack.back();
            if (top.next < top.element->Children().Count()) {
                const TmekXMLNode2* child = top.element->Children().Items(top.next++);
                if (Start(*child, stack.size())) stack.push_back({child, 0});
            } else {
                const std::string_view name = top.element->Name();
                const std::size_t indent =
                    2 * std::min<std::size_t>(stack.size() - 1, TmekXMLParser2::MaxIndentLevel);
                Room(kMaxIndent + name.size() + 32);
                Copy(kCRLF);
                Spaces(indent);
                Copy("</");
                Copy(name);
                *cur_++ = '>';
                stack.pop_back();
            }
        }
        return Size() == 0 || Put();
    }

private:
    // The text is written through a cursor into out's own storage, with room
    // made once for each tag from its lengths (Room), rather than appended
    // piece by piece: most pieces are a few bytes, and each append checks
    // and updates the string's length. Every write below stays within the
    // room its caller made; the counts are given where the room is made.
    void Open() {
        const std::size_t used = out_.size();
        out_.resize(std::max(out_.capacity(), used + 4096));
        cur_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    std::size_t Size() const { return cur_ - out_.data(); }
    void Room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) Grow(n);
    }
    void Grow(std::size_t n) {
        const std::size_t used = Size();
        out_.resize(std::max(used + n, 2 * out_.size()));
        cur_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    bool Put() {
        if (!put_(std::string_view(out_.data(), Size()))) return false;
        cur_ = out_.data();
        return true;
    }
    void Copy(std::string_view s) {
        std::memcpy(cur_, s.data(), s.size());
        cur_ += s.size();
    }
    // Indentation (at most kMaxIndent spaces) is one fixed-size copy of that
    // many spaces, which the compiler makes a few moves instead of a call;
    // what lies past n is written over next. Needs kMaxIndent of room.
    static constexpr std::size_t kMaxIndent = 2 * TmekXMLParser2::MaxIndentLevel;
    void Spaces(std::size_t n) {
        static constexpr char kSpaces[kMaxIndent + 1] =
            "                                                                ";
        std::memcpy(cur_, kSpaces, kMaxIndent);
        cur_ += n;
    }

    // Writes the start tag, and the whole element when it has no children.
    // True when the children and the end tag are still to come.
    bool Start(const TmekXMLNode2& e, std::size_t level) {
        const std::string_view name = e.Name();
        const std::size_t indent = 2 * std::min<std::size_t>(level, TmekXMLParser2::MaxIndentLevel);
        // A line break (2), the spaces' copy (kMaxIndent), "<" and the name,
        // " name=" and the quoted value (at most twice the value and two
        // quotes) for each attribute, then "/>" or ">" or the end tag.
        std::size_t need = kMaxIndent + 2 * name.size() + 32;
        for (const TmekXMLAttribute2* attribute : e.Attributes()) {
            need += std::string_view(attribute->Name).size() +
                    2 * std::string_view(attribute->Value).size() + 4;
        }
        Room(need);
        if (level > 0) Copy(kCRLF);
        Spaces(indent);
        *cur_++ = '<';
        Copy(name);
        for (const TmekXMLAttribute2* attribute : e.Attributes()) {
            *cur_++ = ' ';
            Copy(attribute->Name);
            *cur_++ = '=';
            Quoted(attribute->Value);
        }
        const bool hasChildren = !e.Children().Empty();
        const std::string_view text = e.Text();
        if (!hasChildren && text.empty()) {
            Copy("/>");
            return false;
        }
        *cur_++ = '>';
        if (e.WriteAsCData()) {
            CData(text);
        } else {
            Room(text.size());
            Copy(text);
        }
        if (hasChildren) return true;
        Room(name.size() + 3);
        Copy("</");
        Copy(name);
        *cur_++ = '>';
        return false;
    }

    // An attribute value in quotes that the reader takes back unchanged:
    // single quotes, double quotes when the value holds a single quote, and
    // single quotes with every single quote doubled when it holds both.
    // Room for twice the value and the quotes is made by the caller.
    void Quoted(std::string_view value) {
        if (value.find('\'') == npos) {
            *cur_++ = '\'';
            Copy(value);
            *cur_++ = '\'';
        } else if (value.find('"') == npos) {
            *cur_++ = '"';
            Copy(value);
            *cur_++ = '"';
        } else {
            *cur_++ = '\'';
            for (auto quote = value.find('\''); quote != npos; quote = value.find('\'')) {
                Copy(value.substr(0, quote + 1));
                *cur_++ = '\'';
                value.remove_prefix(quote + 1);
            }
            Copy(value);
            *cur_++ = '\'';
        }
    }

    // A CDATA section; a "]]>" inside the text splits it into adjacent
    // sections.
    void CData(std::string_view text) {
        Room(text.size() + kCDataOpen.size() + kCDataClose.size());
        Copy(kCDataOpen);
        for (auto at = text.find(kCDataClose); at != npos; at = text.find(kCDataClose)) {
            Copy(text.substr(0, at + 2));
            Room(text.size() + 16);
            Copy("]]><![CDATA[");
            text.remove_prefix(at + 2);
        }
        Copy(text);
        Copy(kCDataClose);
    }

    std::string& out_;
    const TTextPut& put_;
    std::size_t pieceSize_;
    char* cur_ = nullptr;
    char* end_ = nullptr;
};

// ---------------------------------------------------------------- reading

struct SyntaxError {
    std::string message;
};

std::size_t FindByte(std::string_view s, char c, std::size_t from) {
    if (from >= s.size()) return npos;
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

bool StartsAt(std::string_view s, std::size_t at, std::string_view what) {
    return s.size() - at >= what.size() &&
           std::memcmp(s.data() + at, what.data(), what.size()) == 0;
}

// The closing quote of a value whose first character is at from; a doubled
// quote stands for one quote inside the value.
std::size_t FindClosingQuote(std::string_view s, std::size_t from, char quote) {
    for (;;) {
        const std::size_t at = FindByte(s, quote, from);
        if (at == npos || at + 1 >= s.size() || s[at + 1] != quote) return at;
        from = at + 2;
    }
}

// The ">" that ends the tag opened at lt. A ">" inside a quoted attribute
// value (a quote right after "=") does not end it. When that search fails
// (a quote that does not close), the first ">" ends the tag, and the
// attribute rule reports the unclosed quote.
std::size_t FindTagEnd(std::string_view s, std::size_t lt) {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    for (const char* p = begin + lt + 1; p < end; ++p) {
        if (*p == '>') return static_cast<std::size_t>(p - begin);
        if (*p == '=' && p + 1 < end && (p[1] == '\'' || p[1] == '"')) {
            const std::size_t close =
                FindClosingQuote(s, static_cast<std::size_t>(p - begin) + 2, p[1]);
            if (close == npos) break;
            p = begin + close;
        }
    }
    return FindByte(s, '>', lt + 1);
}

}  // namespace

// The attributes of the tag being read, gathered here before they move into
// the element's list in one block. A name is found by a plain search while
// there are a few, by a hash table once there are many, so that reading an
// element with any number of attributes takes linear time.
class TmekXMLAttributeReader {
public:
    // Reads an attribute list: name='value' or name="value", separated by
    // blanks. A name that occurs twice keeps its first place and its last
    // value. Names and values are views into list, except a value with
    // doubled quotes, which is owned.
    void Read(std::string_view list) {
        std::string_view s = Trim(list);
        while (!s.empty()) {
            const std::size_t eq = s.find('=');
            if (eq == npos) throw SyntaxError{"missing = when parsing attributes"};
            const char quote = eq + 1 < s.size() ? s[eq + 1] : '\0';
            if (quote != '\'' && quote != '"') {
                throw SyntaxError{"missing value delimiter when parsing attributes"};
            }
            const std::size_t close = FindClosingQuote(s, eq + 2, quote);
            if (close == npos) {
                throw SyntaxError{std::string("Expected closing ") + quote +
                                  " when parsing attributes"};
            }
            std::string_view raw = s.substr(eq + 2, close - eq - 2);
            TmekXMLString& value = Slot(Trim(s.substr(0, eq)));
            if (raw.find(quote) == npos) {
                value.Refer(raw);
            } else {
                std::string joined;
                for (auto at = raw.find(quote); at != npos; at = raw.find(quote)) {
                    joined.append(raw.substr(0, at + 1));  // one of a doubled pair
                    raw.remove_prefix(at + 2);
                }
                joined.append(raw);
                value.Assign(joined);
            }
            s = Trim(s.substr(close + 1));
        }
    }

    // Moves what was read into the empty list, taking its block from blocks
    // (or from the heap without blocks).
    void MoveTo(TmekXMLAttributes& list, TmekXMLBlocks* blocks) {
        if (FRead.empty()) return;
        if (blocks) {
            list.Build(*blocks, static_cast<int>(FRead.size()),
                       [&](TmekXMLAttribute2* slot, int i) {
                           new (slot) TmekXMLAttribute2(std::move(FRead[i]));
                       });
        } else {
            for (TmekXMLAttribute2& attribute : FRead) {
                list.Emplace(std::move(attribute.Value), std::move(attribute.Name));
            }
        }
        FRead.clear();
        FIndex.clear();
    }

private:
    // The value of the attribute named name, added when it is new.
    TmekXMLString& Slot(std::string_view name) {
        const std::size_t count = FRead.size();
        if (count < kLinearSearch) {
            for (TmekXMLAttribute2& attribute : FRead) {
                if (attribute.Name == name) return attribute.Value;
            }
        } else {
            if (FIndex.empty()) {
                for (std::size_t i = 0; i < count; ++i) FIndex.try_emplace(FRead[i].Name, i);
            }
            const auto [it, added] = FIndex.try_emplace(name, count);
            if (!added) return FRead[it->second].Value;
        }
        TmekXMLAttribute2& attribute = FRead.emplace_back();
        attribute.Name.Refer(name);
        return attribute.Value;
    }

    static constexpr std::size_t kLinearSearch = 16;
    std::vector<TmekXMLAttribute2> FRead;
    std::unordered_map<std::string_view, std::size_t> FIndex;  // name to position, once many
};

// ---------------------------------------------------------------- document

TmekXMLParser2::~TmekXMLParser2() {
    // The journal may keep removed elements that live in the blocks, and the
    // elements must go before the blocks do.
    if (FJournal) FJournal->Forget();
    ClearContent();
    FDeclaration.FAttributes.Clear();
}

void TmekXMLParser2::LoadFromFile(const std::string& fileName) {
    std::string text = FileToString(fileName);
    Reset();
    FSource = std::move(text);
    Read();
}

void TmekXMLParser2::SetXmlText(std::string_view text) {
    // The text may lie in the document (its source or one of its values),
    // which the reset frees.
    std::string copy(text);
    Reset();
    FSource = std::move(copy);
    Read();
}

std::string TmekXMLParser2::GetXmlText() const {
    // A document is mostly written after it was read, and then it is about
    // as long as its source: reserving that (and a little more) builds the
    // text in one piece without moving it. The writer's pieces are joined
    // into it, so each byte of this memory is touched once.
    std::string text;
    text.reserve(std::max<std::size_t>(65536, FSource.size() + FSource.size() / 8));
    WriteXmlText([&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool TmekXMLParser2::WriteXmlText(const TTextPut& put) const {
    constexpr std::size_t kPiece = 1 << 20;
    // A piece and what one tag may add past it; a short document, mostly as
    // long as its source, gets no more than it needs.
    std::string piece;
    piece.reserve(std::min(kPiece + kPiece / 4, FSource.size() + FSource.size() / 8 + 4096));
    return XmlWriter(piece, put, kPiece).Document(*this);
}

void TmekXMLParser2::SaveToFile(const std::string& fileName) const {
    StringToFileAtomic(fileName, [this](const auto& put) { return WriteXmlText(put); });
}

void TmekXMLParser2::Reset() {
    // Nothing of the document read before stays, its declaration and its
    // undo history included; reading itself is not recorded.
    if (FJournal) FJournal->Clear();
    ClearContent();
    FDeclaration.FAttributes.Clear();
    FBlocks.Clear();
    ++FShapeChanges;
}

void TmekXMLParser2::Read() {
    FLastError.clear();
    FPosition = 1;
    const std::string_view s = FSource;
    TmekXMLAttributeReader attributes;

    const std::size_t lt = FindByte(s, '<', 0);
    if (lt != npos && StartsAt(s, lt, "<?xml")) {
        const std::size_t end = s.find("?>", lt);
        if (end == npos) {
            FLastError = "Missing ?> in xml declaration.";
            return;
        }
        FPosition = static_cast<StrPos>(end) + 3;
        const std::size_t from = lt + 6;
        try {
            attributes.Read(from < end ? s.substr(from, end - from) : std::string_view());
        } catch (const SyntaxError& error) {
            attributes.MoveTo(FDeclaration.FAttributes, nullptr);
            throw EmekError(error.message);
        }
        attributes.MoveTo(FDeclaration.FAttributes, nullptr);
    }

    try {
        ReadElements(attributes);
    } catch (const SyntaxError& error) {
        const std::size_t start = FPosition < 21 ? 0 : static_cast<std::size_t>(FPosition - 21);
        FLastError = error.message;
        FLastError += " near ";
        FLastError += s.substr(std::min(start, s.size()), 50);
        FLastError += kCRLF;
        FLastError += "Error position=";
        FLastError += std::to_string(FPosition);
        FLastError += kCRLF;
        FLastError += GetXmlText();
    }
}

// One loop over the tags with a stack of the open elements; no call per
// level, so any depth reads. Elements and their lists are made in the
// document's blocks; names, texts and values are views into the source.
void TmekXMLParser2::ReadElements(TmekXMLAttributeReader& attributes) {
    const std::string_view s = FSource;
    std::size_t pos = static_cast<std::size_t>(FPosition - 1);  // from 0
    // Failures report pos as a position counted from 1.
    auto fail = [&](const char* message) {
        FPosition = static_cast<StrPos>(pos) + 1;
        throw SyntaxError{message};
    };

    // The children of every open element are gathered in one list; an open
    // element's start among them is kept with it. When an element closes,
    // its children move into its list in one block.
    struct Open {
        TmekXMLNode2* element;
        std::size_t firstChild;
    };
    std::vector<Open> open;
    std::vector<TmekXMLNode2*> children;
    auto close = [&] {
        const Open& top = open.back();
        const std::size_t first = top.firstChild;
        top.element->FChildren.Build(FBlocks, static_cast<int>(children.size() - first),
                                     [&](std::unique_ptr<TmekXMLNode2>* slot, int i) {
                                         new (slot)
                                             std::unique_ptr<TmekXMLNode2>(children[first + i]);
                                     });
        children.resize(first);
        open.pop_back();
    };

    try {
        for (;;) {
            const std::size_t lt = FindByte(s, '<', pos);
            if (lt == npos) {
                FPosition = 0;
                throw SyntaxError{"Missing <"};
            }
            pos = lt;
            const std::size_t gt = FindTagEnd(s, lt);
            if (gt == npos) fail("Missing >");
            std::string_view tag = s.substr(lt + 1, gt - lt - 1);

            if (!tag.empty() && tag.front() == '/') {
                if (open.empty()) fail("End tag without a start tag");
                pos = gt + 1;
                close();
                if (open.empty()) return;  // the root is closed
                continue;
            }

            pos = gt + 1;
            const bool empty = !tag.empty() && tag.back() == '/';
            if (empty) tag = Trim(tag.substr(0, tag.size() - 1));
            const std::size_t blank = tag.find(' ');
            TmekXMLNode2* element = this;
            if (!open.empty()) {
                element = new (FBlocks.Allocate(sizeof(TmekXMLNode2))) TmekXMLNode2();
                element->FName.SetSpare(kInBlocksBit, true);
                element->FParent = open.back().element;
                children.push_back(element);
            }
            element->FName.Refer(tag.substr(0, blank));
            if (blank != npos) {
                const std::string_view list = Trim(tag.substr(blank + 1));
                if (!list.empty()) {
                    try {
                        attributes.Read(list);
                    } catch (const SyntaxError&) {
                        attributes.MoveTo(element->FAttributes, &FBlocks);
                        FPosition = static_cast<StrPos>(pos) + 1;
                        throw;
                    }
                    attributes.MoveTo(element->FAttributes, &FBlocks);
                }
            }

            if (empty) {
                if (open.empty()) return;  // an empty root
                continue;
            }
            open.push_back({element, children.size()});

            // The element's text: up to the next "<", or the content of the
            // CDATA section that starts there (adjacent sections are joined).
            const std::size_t next = FindByte(s, '<', pos);
            if (next == npos) fail("Expected < when parsing text");
            if (StartsAt(s, next, kCDataOpen)) {
                pos = next + kCDataOpen.size();
                std::size_t close = s.find(kCDataClose, pos);
                if (close == npos) fail("Expected ]]> when parsing CDATA section");
                TmekXMLString text;
                if (!StartsAt(s, close + kCDataClose.size(), kCDataOpen)) {
                    text.Refer(Trim(s.substr(pos, close - pos)));
                    pos = close + kCDataClose.size();
                } else {
                    std::string joined(s.substr(pos, close - pos));
                    pos = close + kCDataClose.size();
                    while (StartsAt(s, pos, kCDataOpen)) {
                        pos += kCDataOpen.size();
                        close = s.find(kCDataClose, pos);
                        if (close == npos) fail("Expected ]]> when parsing CDATA section");
                        joined.append(s.substr(pos, close - pos));
                        pos = close + kCDataClose.size();
                    }
                    text.Assign(Trim(joined));
                }
                element->SetReadText(std::move(text));
            } else {
                TmekXMLString text;
                text.Refer(Trim(s.substr(pos, next - pos)));
                element->SetReadText(std::move(text));
                pos = next;
            }
        }
    } catch (const SyntaxError&) {
        // The partial document keeps what was read.
        while (!open.empty()) close();
        throw;
    }
}
