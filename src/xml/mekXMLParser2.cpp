#include "mekXMLParser2.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
constexpr std::size_t npos = std::string_view::npos;

// ---------------------------------------------------------------- writing

// The writer makes two passes with the same code: one that only counts the
// bytes, and one that copies them into a buffer of exactly that size.
struct CountingSink {
    std::size_t size = 0;
    void operator()(std::string_view piece) { size += piece.size(); }
    void Blanks(std::size_t count) { size += count; }
};

struct CopyingSink {
    char* out;
    void operator()(std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    void Blanks(std::size_t count) {
        std::memset(out, ' ', count);
        out += count;
    }
};

// An attribute value in quotes that the reader takes back unchanged: single
// quotes, double quotes when the value holds a single quote, and single
// quotes with every single quote doubled when it holds both.
template <class Sink>
void WriteQuoted(Sink& sink, std::string_view value) {
    if (value.find('\'') == npos) {
        sink("'");
        sink(value);
        sink("'");
    } else if (value.find('"') == npos) {
        sink("\"");
        sink(value);
        sink("\"");
    } else {
        sink("'");
        for (auto quote = value.find('\''); quote != npos; quote = value.find('\'')) {
            sink(value.substr(0, quote + 1));
            sink("'");
            value.remove_prefix(quote + 1);
        }
        sink(value);
        sink("'");
    }
}

// A CDATA section; a "]]>" inside the text splits it into adjacent sections.
template <class Sink>
void WriteCData(Sink& sink, std::string_view text) {
    sink(kCDataOpen);
    for (auto at = text.find(kCDataClose); at != npos; at = text.find(kCDataClose)) {
        sink(text.substr(0, at + 2));
        sink("]]><![CDATA[");
        text.remove_prefix(at + 2);
    }
    sink(text);
    sink(kCDataClose);
}

template <class Sink>
void WriteIndent(Sink& sink, std::size_t level) {
    sink.Blanks(2 * std::min<std::size_t>(level, TmekXMLParser2::MaxIndentLevel));
}

// Writes the start tag, and the whole element when it has no children.
// True when the children and the end tag are still to come.
template <class Sink>
bool WriteStart(Sink& sink, const TmekXMLNode2& e, std::size_t level) {
    WriteIndent(sink, level);
    sink("<");
    sink(e.Name());
    for (const TmekXMLAttribute2* attribute : e.Attributes()) {
        sink(" ");
        sink(attribute->Name);
        sink("=");
        WriteQuoted(sink, attribute->Value);
    }
    const bool hasChildren = !e.Children().Empty();
    if (!hasChildren && e.Text().empty()) {
        sink("/>");
        return false;
    }
    sink(">");
    if (e.WriteAsCData()) {
        WriteCData(sink, e.Text());
    } else {
        sink(e.Text());
    }
    if (hasChildren) return true;
    sink("</");
    sink(e.Name());
    sink(">");
    return false;
}

template <class Sink>
void WriteDocument(Sink& sink, const TmekXMLParser2& doc) {
    const std::string& version = doc.Declaration().GetAttribute("version");
    const std::string& encoding = doc.Declaration().GetAttribute("encoding");
    sink("<?xml version=");
    WriteQuoted(sink, version.empty() ? std::string_view("1.0") : version);
    sink(" encoding=");
    WriteQuoted(sink, encoding.empty() ? std::string_view("ISO-8859-1") : encoding);
    sink(" ?>");
    sink(kCRLF);

    // Depth-first with an explicit stack, so any depth writes.
    struct Frame {
        const TmekXMLNode2* element;
        int next;
    };
    std::vector<Frame> stack;
    if (WriteStart(sink, doc, 0)) stack.push_back({&doc, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.element->Children().Count()) {
            const TmekXMLNode2* child = top.element->Children().Items(top.next++);
            sink(kCRLF);
            if (WriteStart(sink, *child, stack.size())) stack.push_back({child, 0});
        } else {
            sink(kCRLF);
            WriteIndent(sink, stack.size() - 1);
            sink("</");
            sink(top.element->Name());
            sink(">");
            stack.pop_back();
        }
    }
}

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
    return s.size() - at >= what.size() && std::memcmp(s.data() + at, what.data(), what.size()) == 0;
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
// value (a quote right after "=") does not end it. When the quotes do not
// close, the first ">" ends the tag, and the attribute rule reports the
// unclosed quote.
std::size_t FindTagEnd(std::string_view s, std::size_t lt) {
    const std::size_t first = FindByte(s, '>', lt + 1);
    if (first == npos) return npos;
    std::size_t gt = first;
    std::size_t from = lt + 1;
    for (;;) {
        const void* hit = std::memchr(s.data() + from, '=', gt - from);
        if (!hit) return gt;
        const std::size_t eq = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        const char quote = eq + 1 < s.size() ? s[eq + 1] : '\0';
        if (quote != '\'' && quote != '"') {
            from = eq + 1;
            continue;
        }
        const std::size_t close = FindClosingQuote(s, eq + 2, quote);
        if (close == npos) return first;
        from = close + 1;
        if (from > gt) {
            gt = FindByte(s, '>', from);
            if (gt == npos) return first;
        }
    }
}

// Reads an attribute list into element: name='value' or name="value",
// separated by blanks. A name that occurs twice keeps its first place and
// its last value.
void ReadAttributes(TmekXMLNode2& element, std::string_view list) {
    std::string_view s = Trim(list);
    std::string value;
    while (!s.empty()) {
        const std::size_t eq = s.find('=');
        if (eq == npos) throw SyntaxError{"missing = when parsing attributes"};
        const char quote = eq + 1 < s.size() ? s[eq + 1] : '\0';
        if (quote != '\'' && quote != '"') {
            throw SyntaxError{"missing value delimiter when parsing attributes"};
        }
        const std::size_t close = FindClosingQuote(s, eq + 2, quote);
        if (close == npos) {
            throw SyntaxError{std::string("Expected closing ") + quote + " when parsing attributes"};
        }
        std::string_view raw = s.substr(eq + 2, close - eq - 2);
        value.clear();
        for (auto at = raw.find(quote); at != npos; at = raw.find(quote)) {
            value.append(raw.substr(0, at + 1));  // one of a doubled pair
            raw.remove_prefix(at + 2);
        }
        value.append(raw);
        element.SetAttribute(Trim(s.substr(0, eq)), value);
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
    CountingSink counter;
    WriteDocument(counter, *this);
    std::string text(counter.size, '\0');
    CopyingSink copier{text.data()};
    WriteDocument(copier, *this);
    return text;
}

void TmekXMLParser2::SaveToFile(const std::string& fileName) const {
    StringToFileAtomic(fileName, GetXmlText());
}

void TmekXMLParser2::Read() {
    ClearContent();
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
            ReadAttributes(FDeclaration, from < end ? s.substr(from, end - from) : std::string_view());
        } catch (const SyntaxError& error) {
            throw EmekError(error.message);
        }
    }

    try {
        ReadElements();
        FLastError.clear();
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
        TmekXMLNode2* element = open ? open->AddNewChild(tag.substr(0, blank)) : this;
        if (!open) element->SetName(tag.substr(0, blank));
        if (blank != npos) {
            const std::string_view attributes = Trim(tag.substr(blank + 1));
            if (!attributes.empty()) {
                try {
                    ReadAttributes(*element, attributes);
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
                element->SetText(Trim(s.substr(pos, close - pos)));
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
                element->SetText(Trim(text));
            }
        } else {
            element->SetText(Trim(s.substr(pos, next - pos)));
            pos = next;
        }
        open = element;
    }
}
