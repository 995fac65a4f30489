/*
 * Rewrites an open site's document in place from its declared encoding to UTF-8, and sets the
 * charset in the meta elements of an HTML text. ConvertToUtf8 leaves a UTF-8 site alone; otherwise
 * a TConversion notes the old encoding and the custom field names, and its Run walks the elements
 * from the document node down. Their values go through ConvertValue, which decodes the text
 * between references and treats each reference by the value's kind. The declaration changes last,
 * after the walk.
 */
#include "SiteConversion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "CharacterReferences.h"
#include "Encoding.h"
#include "SiteDocument.h"
#include "SiteFormat.h"

namespace {

constexpr auto npos = std::string_view::npos;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// what must be in lower case, as only text is lowered. at must not exceed text.size(), since the
// unsigned subtraction would wrap; at equal to the size is simply no match.
bool StartsNoCase(std::string_view text, std::size_t at, std::string_view what) {
    if (text.size() - at < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (Lower(text[at + i]) != what[i]) return false;
    }
    return true;
}

// Whether a tag name ends at text[at] (and does not go on, as "<scripts"
// would).
bool NameEnds(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const char c = text[at];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The parts of html that are <script> and <style> elements, from the start
// of the opening tag to the end of the closing one (or of html), in order.
std::vector<std::pair<std::size_t, std::size_t>> RawTextElements(std::string_view html) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', lt + 1)) {
        for (const std::string_view name : {std::string_view("script"), std::string_view("style")}) {
            if (!StartsNoCase(html, lt + 1, name) || !NameEnds(html, lt + 1 + name.size())) {
                continue;
            }
            // Without a matching closing tag the element runs to the end of html; a "</b>" inside
            // a script does not end it.
            std::size_t end = html.size();
            for (std::size_t close = html.find("</", lt + 1); close != npos;
                 close = html.find("</", close + 2)) {
                if (StartsNoCase(html, close + 2, name) && NameEnds(html, close + 2 + name.size())) {
                    const std::size_t gt = html.find('>', close);
                    end = gt == npos ? html.size() : gt + 1;
                    break;
                }
            }
            parts.emplace_back(lt, end);
            // The loop's lt + 1 then goes on at end. In "<style>a</style>b" the element is 0 to
            // 16, so lt becomes 15 and the search resumes at the "b".
            lt = end - 1;
            break;
        }
    }
    return parts;
}

enum class TValueKind {
    Html,  // every reference to a character that shows as itself
    Name,  // the program's own references only
};

// A value of the site in UTF-8. References stay byte for byte unless they
// become characters: the decoding is given only the text between them.
std::string ConvertValue(std::string_view bytes, TValueKind kind, const TSiteEncoding& old,
                         const TDecodeToUtf8& decode) {
    std::string out;
    const auto parts = kind == TValueKind::Html ? RawTextElements(bytes)
                                                : std::vector<std::pair<std::size_t, std::size_t>>();
    // The bytes before copied are already dealt with. part only moves forward, since ampersands
    // and parts both come in rising order.
    std::size_t copied = 0, part = 0;
    auto decodeTo = [&](std::size_t at) {
        if (at > copied) out += decode(bytes.substr(copied, at - copied));
    };
    for (std::size_t amp = bytes.find('&'); amp != npos; amp = bytes.find('&', amp + 1)) {
        TCharacterReference ref;
        if (amp < copied || !ReadCharacterReference(bytes, amp, ref)) continue;
        while (part < parts.size() && parts[part].second <= amp) ++part;
        // parts[part] ends after amp here, so amp lies inside it exactly when it has also started.
        const bool raw = part < parts.size() && parts[part].first <= amp;
        const bool character = kind == TValueKind::Html ? !raw && !KeepsReference(ref.Code)
                                                        : IsOwnReference(ref, old);
        // The text before the reference must go out first. With "a&#8364;b" as HTML, "a" is
        // decoded, the seven bytes of the reference become the euro sign, copied becomes 8, and
        // the last decodeTo adds "b".
        decodeTo(amp);
        if (character) {
            AppendUtf8(out, ref.Code);
        } else {
            out += bytes.substr(amp, ref.Length);
        }
        copied = amp + ref.Length;
    }
    decodeTo(bytes.size());
    return out;
}

// Whether a value reads the same in every encoding the site may be in and
// holds no reference: it stays as it is.
bool Unchanged(std::string_view bytes) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // as below 0x80.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '&'; });
}

// One conversion of one site. The object must stay where it was built, because the default FDecode
// holds its address.
class TConversion {
public:
    TConversion(TSiteDocument& site, const TDecodeToUtf8& decode)
        : FSite(site),
          FOld(site.Doc().Declaration().GetAttribute("encoding").View()),
          FDecode(decode) {
        if (!FDecode) FDecode = [this](std::string_view bytes) { return FOld.ToUtf8(bytes); };
        // Read before Run converts anything, so these names are in the old encoding's bytes, as
        // are the element names TextKind compares them with.
        const TmekXMLNode2* templ = site.Doc().FindPath(site::kTemplatePath);
        if (templ) FCustomFields = CustomFieldNames(templ->GetAttribute(site::kCustomFieldsAttr));
    }

    // Keeps its own list instead of recursing, so deep nesting does not use up the call stack. A
    // parent is handled before its children.
    void Run() {
        TmekXMLNode2* templ = FSite.Doc().FindPath(site::kTemplatePath);
        std::vector<TmekXMLNode2*> work{&FSite.Doc()};
        while (!work.empty()) {
            TmekXMLNode2* element = work.back();
            work.pop_back();
            for (TmekXMLNode2* child : element->Children()) work.push_back(child);
            ConvertAttributes(element);
            if (element == templ) {
                // The template skips the Unchanged test because pure ASCII can still hold a
                // charset to rewrite. SetPageTemplate keeps the site's copy in step with the
                // element.
                const std::string text =
                    WithUtf8Charset(Convert(element->Text(), TValueKind::Html));
                if (text != FSite.PageTemplate()) FSite.SetPageTemplate(text);
            } else {
                const std::string_view text = element->Text();
                // TextKind has to run before the element is renamed below: it looks the name up
                // among the unconverted custom field names.
                if (!Unchanged(text)) element->SetText(Convert(text, TextKind(element)));
            }
            // A custom field's element is named as the template's list names
            // it, which is converted too.
            const std::string_view name = element->Name();
            if (element != &FSite.Doc() && !Unchanged(name)) {
                element->SetName(Convert(name, TValueKind::Name));
            }
        }
        FSite.Doc().Declaration().SetAttribute("encoding", "UTF-8");
    }

private:
    std::string Convert(std::string_view bytes, TValueKind kind) const {
        return ConvertValue(bytes, kind, FOld, FDecode);
    }

    static bool Named(const TmekXMLNode2* element, std::string_view name) {
        return element && element->Name() == name;
    }

    // Only direct children of a page or folder can hold HTML. A folder's description does, a
    // page's unless its format is Markdown; custom fields count only below a page. An element
    // without a parent gives Name, as Named accepts null.
    TValueKind TextKind(const TmekXMLNode2* element) const {
        const TmekXMLNode2* parent = element->Parent();
        const bool page = Named(parent, site::kPage);
        if (!page && !Named(parent, site::kFolder)) return TValueKind::Name;
        const std::string_view name = element->Name();
        if (name == site::kDescription) {
            return page && parent->GetAttribute(site::kFormatAttr) == site::kMarkdown
                       ? TValueKind::Name
                       : TValueKind::Html;
        }
        if (name == site::kNotes) return TValueKind::Html;
        if (page && std::find(FCustomFields.begin(), FCustomFields.end(), name) !=
                        FCustomFields.end()) {
            return TValueKind::Html;
        }
        return TValueKind::Name;
    }

    void ConvertAttributes(TmekXMLNode2* element) {
        const bool page = Named(element, site::kPage);
        // Names and values are copied first: setting one may move the others.
        std::vector<std::pair<std::string, std::string>> changed;
        for (const TmekXMLAttribute2* attribute : element->Attributes()) {
            const std::string_view value = attribute->Value;
            if (Unchanged(value)) continue;
            const std::string_view name = attribute->Name;
            changed.emplace_back(
                std::string(name),
                Convert(value, page && name == site::kTitleAttr ? TValueKind::Html
                                                                : TValueKind::Name));
        }
        for (const auto& [name, value] : changed) element->SetAttribute(name, value);
    }

    TSiteDocument& FSite;
    TSiteEncoding FOld;
    TDecodeToUtf8 FDecode;
    TStringList FCustomFields;
};

}  // namespace

bool IsUtf8Site(const TSiteDocument& site) {
    return TSiteEncoding(site.Doc().Declaration().GetAttribute("encoding").View()).Utf8();
}

void ConvertToUtf8(TSiteDocument& site, const TDecodeToUtf8& decode) {
    if (IsUtf8Site(site)) return;
    TConversion(site, decode).Run();
}

std::string WithUtf8Charset(std::string_view html) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', lt + 1)) {
        if (!StartsNoCase(html, lt + 1, "meta") || !NameEnds(html, lt + 5)) continue;
        // An unclosed tag gives npos, which min turns into the end of html.
        const std::size_t gt = std::min(html.find('>', lt), html.size());
        // "charset", blanks, "=", blanks, a quote maybe, and the name.
        for (std::size_t at = lt + 5; at + 7 <= gt; ++at) {
            if (!StartsNoCase(html, at, "charset")) continue;
            std::size_t i = at + 7;
            while (i < gt && (html[i] == ' ' || html[i] == '\t')) ++i;
            if (i >= gt || html[i] != '=') continue;
            ++i;
            while (i < gt && (html[i] == ' ' || html[i] == '\t')) ++i;
            if (i < gt && (html[i] == '"' || html[i] == '\'')) ++i;
            std::size_t end = i;
            while (end < gt && std::string_view("\"'; \t\r\n/>").find(html[end]) == npos) ++end;
            if (end == i) continue;
            // In "<meta charset=latin1>" i is 14 and end is 20: the first 14 characters go out,
            // then the new name, and copied = 20 leaves the ">" for later.
            out.append(html.substr(copied, i - copied));
            out += "UTF-8";
            copied = end;
            at = end;
        }
        // Continues after the tag, so a "<" within its attributes starts no new one.
        lt = gt == html.size() ? gt - 1 : gt;
    }
    out.append(html.substr(copied));
    return out;
}
