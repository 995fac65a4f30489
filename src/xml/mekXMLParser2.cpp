#include "mekXMLParser2.h"

#include <algorithm>
#include <cstring>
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

// Writes the document into one string, depth-first with an explicit stack so
// that any depth writes.
class XmlWriter {
public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    void Document(const TmekXMLParser2& doc) {
        const std::string& version = doc.Declaration().GetAttribute("version");
        const std::string& encoding = doc.Declaration().GetAttribute("encoding");
        out_.append("<?xml version=");
        Quoted(version.empty() ? std::string_view("1.0") : version);
        out_.append(" encoding=");
        Quoted(encoding.empty() ? std::string_view("ISO-8859-1") : encoding);
        out_.append(" ?>");
        out_.append(kCRLF);

        struct Frame {
            const TmekXMLNode2* element;
            int next;
        };
        std::vector<Frame> stack;
        if (Start(doc, 0)) stack.push_back({&doc, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.element->Children().Count()) {
                const TmekXMLNode2* child = top.element->Children().Items(top.next++);
                out_.append(kCRLF);
                if (Start(*child, stack.size())) stack.push_back({child, 0});
            } else {
                out_.append(kCRLF);
                Indent(stack.size() - 1);
                out_.append("</");
                out_.append(top.element->Name());
                out_.push_back('>');
                stack.pop_back();
            }
        }
    }

private:
    // Writes the start tag, and the whole element when it has no children.
    // True when the children and the end tag are still to come.
    bool Start(const TmekXMLNode2& e, std::size_t level) {
        Indent(level);
        out_.push_back('<');
        out_.append(e.Name());
        for (const TmekXMLAttribute2* attribute : e.Attributes()) {
            out_.push_back(' ');
            out_.append(attribute->Name);
            out_.push_back('=');
            Quoted(attribute->Value);
        }
        const bool hasChildren = !e.Children().Empty();
        if (!hasChildren && e.Text().empty()) {
            out_.append("/>");
            return false;
        }
        out_.push_back('>');
        if (e.WriteAsCData()) {
            CData(e.Text());
        } else {
            out_.append(e.Text());
        }
        if (hasChildren) return true;
        out_.append("</");
        out_.append(e.Name());
        out_.push_back('>');
        return false;
    }

    // An attribute value in quotes that the reader takes back unchanged:
    // single quotes, double quotes when the value holds a single quote, and
    // single quotes with every single quote doubled when it holds both.
    void Quoted(std::string_view value) {
        if (value.find('\'') == npos) {
            out_.push_back('\'');
            out_.append(value);
            out_.push_back('\'');
        } else if (value.find('"') == npos) {
            out_.push_back('"');
            out_.append(value);
            out_.push_back('"');
        } else {
            out_.push_back('\'');
            for (auto quote = value.find('\''); quote != npos; quote = value.find('\'')) {
                out_.append(value.substr(0, quote + 1));
                out_.push_back('\'');
                value.remove_prefix(quote + 1);
            }
            out_.append(value);
            out_.push_back('\'');
        }
    }

    // A CDATA section; a "]]>" inside the text splits it into adjacent
    // sections.
    void CData(std::string_view text) {
        out_.append(kCDataOpen);
        for (auto at = text.find(kCDataClose); at != npos; at = text.find(kCDataClose)) {
            out_.append(text.substr(0, at + 2));
            out_.append("]]><![CDATA[");
            text.remove_prefix(at + 2);
        }
        out_.append(text);
        out_.append(kCDataClose);
    }

    void Indent(std::size_t level) {
        out_.append(2 * std::min<std::size_t>(level, TmekXMLParser2::MaxIndentLevel), ' ');
    }

    std::string& out_;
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

// Finds an attribute of the element being read by name: a plain search while
// it has a few, a hash table once it has many, so that reading an element
// with any number of attributes takes linear time.
class AttributeFinder {
public:
    explicit AttributeFinder(TmekXMLAttributes& attributes) : FAttributes(attributes) {}

    // Sets the value of the first attribute of that name, or adds one.
    void Set(std::string_view name, std::string_view value) {
        const int count = FAttributes.Count();
        if (count < kLinearSearch) {
            for (TmekXMLAttribute2* attribute : FAttributes) {
                if (attribute->Name == name) {
                    attribute->Value.assign(value);
                    return;
                }
            }
        } else {
            if (FIndex.empty()) {
                for (int i = 0; i < count; ++i) FIndex.try_emplace(FAttributes.Items(i)->Name, i);
            }
            const auto [it, added] = FIndex.try_emplace(std::string(name), count);
            if (!added) {
                FAttributes.Items(it->second)->Value.assign(value);
                return;
            }
        }
        FAttributes.Emplace(std::string(value), std::string(name));
    }

private:
    static constexpr int kLinearSearch = 16;
    TmekXMLAttributes& FAttributes;
    std::unordered_map<std::string, int> FIndex;  // name to position, once there are many
};

// Reads an attribute list into element: name='value' or name="value",
// separated by blanks. A name that occurs twice keeps its first place and
// its last value.
void ReadAttributes(TmekXMLAttributes& element, std::string_view list) {
    std::string_view s = Trim(list);
    std::string value;
    AttributeFinder attributes(element);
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
        const std::string_view name = Trim(s.substr(0, eq));
        if (raw.find(quote) == npos) {
            attributes.Set(name, raw);
        } else {
            value.clear();
            for (auto at = raw.find(quote); at != npos; at = raw.find(quote)) {
                value.append(raw.substr(0, at + 1));  // one of a doubled pair
                raw.remove_prefix(at + 2);
            }
            value.append(raw);
            attributes.Set(name, value);
        }
        s = Trim(s.substr(close + 1));
    }
}

}  // namespace

// ---------------------------------------------------------------- document

void TmekXMLParser2::LoadFromFile(const std::string& fileName) {
    std::string text = FileToString(fileName);
    FSource = std::move(text);
    Read();
}

void TmekXMLParser2::SetXmlText(std::string_view text) {
    FSource.assign(text);
    Read();
}

std::string TmekXMLParser2::GetXmlText() const {
    // A document is mostly written after it was read, and then it is about
    // as long as its source: reserving that (and a little more) builds the
    // text in one piece without moving it.
    std::string text;
    text.reserve(std::max<std::size_t>(65536, FSource.size() + FSource.size() / 8));
    XmlWriter(text).Document(*this);
    return text;
}

void TmekXMLParser2::SaveToFile(const std::string& fileName) const {
    StringToFileAtomic(fileName, GetXmlText());
}

void TmekXMLParser2::Read() {
    // Nothing of the document read before stays, its declaration and its
    // undo history included; reading itself is not recorded.
    if (FJournal) FJournal->Clear();
    ClearContent();
    FDeclaration.FAttributes.Clear();
    FLastError.clear();
    FPosition = 1;
    const std::string_view s = FSource;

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
            ReadAttributes(FDeclaration.FAttributes,
                           from < end ? s.substr(from, end - from) : std::string_view());
        } catch (const SyntaxError& error) {
            throw EmekError(error.message);
        }
    }

    try {
        ReadElements();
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

// One loop over the tags with a cursor on the open element; no call per
// level, so any depth reads.
void TmekXMLParser2::ReadElements() {
    const std::string_view s = FSource;
    std::size_t pos = static_cast<std::size_t>(FPosition - 1);  // from 0
    // Failures report pos as a position counted from 1.
    auto fail = [&](const char* message) {
        FPosition = static_cast<StrPos>(pos) + 1;
        throw SyntaxError{message};
    };
    TmekXMLNode2* open = nullptr;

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
            if (!open) fail("End tag without a start tag");
            pos = gt + 1;
            open = open->Parent();
            if (!open) return;  // the root is closed
            continue;
        }

        pos = gt + 1;
        const bool empty = !tag.empty() && tag.back() == '/';
        if (empty) tag = Trim(tag.substr(0, tag.size() - 1));
        const std::size_t blank = tag.find(' ');
        TmekXMLNode2* element = open ? open->AddChildUnrecorded(tag.substr(0, blank)) : this;
        if (!open) element->FName.assign(tag.substr(0, blank));
        if (blank != npos) {
            const std::string_view attributes = Trim(tag.substr(blank + 1));
            if (!attributes.empty()) {
                try {
                    ReadAttributes(element->FAttributes, attributes);
                } catch (const SyntaxError&) {
                    FPosition = static_cast<StrPos>(pos) + 1;
                    throw;
                }
            }
        }

        if (empty) {
            if (!open) return;  // an empty root
            continue;
        }

        // The element's text: up to the next "<", or the content of the CDATA
        // section that starts there (adjacent sections are joined).
        const std::size_t next = FindByte(s, '<', pos);
        if (next == npos) fail("Expected < when parsing text");
        if (StartsAt(s, next, kCDataOpen)) {
            pos = next + kCDataOpen.size();
            std::size_t close = s.find(kCDataClose, pos);
            if (close == npos) fail("Expected ]]> when parsing CDATA section");
            if (!StartsAt(s, close + kCDataClose.size(), kCDataOpen)) {
                element->AssignText(Trim(s.substr(pos, close - pos)));
                pos = close + kCDataClose.size();
            } else {
                std::string text(s.substr(pos, close - pos));
                pos = close + kCDataClose.size();
                while (StartsAt(s, pos, kCDataOpen)) {
                    pos += kCDataOpen.size();
                    close = s.find(kCDataClose, pos);
                    if (close == npos) fail("Expected ]]> when parsing CDATA section");
                    text.append(s.substr(pos, close - pos));
                    pos = close + kCDataClose.size();
                }
                element->AssignText(Trim(text));
            }
        } else {
            element->AssignText(Trim(s.substr(pos, next - pos)));
            pos = next;
        }
        open = element;
    }
}
