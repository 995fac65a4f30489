/*
 * Reads character references, named and numeric, and turns a site's own numeric ones back into
 * characters. ReadCharacterReference parses a single reference at a given position.
 * HoldsOwnReference and DecodeOwnReferences search for "&#", parse each hit with it and let
 * IsOwnReference decide whether the hit counts. SiteTextToUtf8 converts the encoding first and
 * decodes after that. KeepsReference stands apart and judges a character by its code alone.
 */
#include "CharacterReferences.h"

#include <cstdint>

namespace {

// Name goes without the '&' and the ';'. Its case counts: "Agrave" is 192 and "agrave" is 224.
struct TNamedEntity {
    const char* Name;
    char32_t Code;
};

// HTML 4's named entities and "&apos;": the ones pages are written with.
// "&lang;" and "&rang;" stand for what HTML5 made of them.
constexpr TNamedEntity kNamed[] = {
    {"quot", 34},      {"amp", 38},       {"apos", 39},     {"lt", 60},        {"gt", 62},
    {"nbsp", 160},     {"iexcl", 161},    {"cent", 162},    {"pound", 163},    {"curren", 164},
    {"yen", 165},      {"brvbar", 166},   {"sect", 167},    {"uml", 168},      {"copy", 169},
    {"ordf", 170},     {"laquo", 171},    {"not", 172},     {"shy", 173},      {"reg", 174},
    {"macr", 175},     {"deg", 176},      {"plusmn", 177},  {"sup2", 178},     {"sup3", 179},
    {"acute", 180},    {"micro", 181},    {"para", 182},    {"middot", 183},   {"cedil", 184},
    {"sup1", 185},     {"ordm", 186},     {"raquo", 187},   {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},   {"iquest", 191},   {"Agrave", 192},  {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},   {"Auml", 196},     {"Aring", 197},   {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},   {"Eacute", 201},   {"Ecirc", 202},   {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},   {"Icirc", 206},    {"Iuml", 207},    {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},   {"Oacute", 211},   {"Ocirc", 212},   {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},    {"Oslash", 216},   {"Ugrave", 217},  {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},     {"Yacute", 221},   {"THORN", 222},   {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},   {"acirc", 226},    {"atilde", 227},  {"auml", 228},     {"aring", 229},
    {"aelig", 230},    {"ccedil", 231},   {"egrave", 232},  {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},     {"igrave", 236},   {"iacute", 237},  {"icirc", 238},    {"iuml", 239},
    {"eth", 240},      {"ntilde", 241},   {"ograve", 242},  {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},   {"ouml", 246},     {"divide", 247},  {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},   {"ucirc", 251},    {"uuml", 252},    {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},     {"OElig", 338},    {"oelig", 339},   {"Scaron", 352},   {"scaron", 353},
    {"Yuml", 376},     {"fnof", 402},     {"circ", 710},    {"tilde", 732},    {"Alpha", 913},
    {"Beta", 914},     {"Gamma", 915},    {"Delta", 916},   {"Epsilon", 917},  {"Zeta", 918},
    {"Eta", 919},      {"Theta", 920},    {"Iota", 921},    {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},       {"Nu", 925},       {"Xi", 926},      {"Omicron", 927},  {"Pi", 928},
    {"Rho", 929},      {"Sigma", 931},    {"Tau", 932},     {"Upsilon", 933},  {"Phi", 934},
    {"Chi", 935},      {"Psi", 936},      {"Omega", 937},   {"alpha", 945},    {"beta", 946},
    {"gamma", 947},    {"delta", 948},    {"epsilon", 949}, {"zeta", 950},     {"eta", 951},
    {"theta", 952},    {"iota", 953},     {"kappa", 954},   {"lambda", 955},   {"mu", 956},
    {"nu", 957},       {"xi", 958},       {"omicron", 959}, {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},   {"sigma", 963},    {"tau", 964},     {"upsilon", 965},  {"phi", 966},
    {"chi", 967},      {"psi", 968},      {"omega", 969},   {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},      {"ensp", 8194},    {"emsp", 8195},   {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},     {"lrm", 8206},     {"rlm", 8207},    {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},   {"rsquo", 8217},   {"sbquo", 8218},  {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},   {"dagger", 8224},  {"Dagger", 8225}, {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240},  {"prime", 8242},   {"Prime", 8243},  {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},   {"frasl", 8260},   {"euro", 8364},   {"image", 8465},   {"weierp", 8472},
    {"real", 8476},    {"trade", 8482},   {"alefsym", 8501}, {"larr", 8592},   {"uarr", 8593},
    {"rarr", 8594},    {"darr", 8595},    {"harr", 8596},   {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},    {"rArr", 8658},    {"dArr", 8659},   {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},    {"exist", 8707},   {"empty", 8709},  {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},   {"ni", 8715},      {"prod", 8719},   {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727},  {"radic", 8730},   {"prop", 8733},   {"infin", 8734},   {"ang", 8736},
    {"and", 8743},     {"or", 8744},      {"cap", 8745},    {"cup", 8746},     {"int", 8747},
    {"there4", 8756},  {"sim", 8764},     {"cong", 8773},   {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},   {"le", 8804},      {"ge", 8805},     {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},    {"sube", 8838},    {"supe", 8839},   {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},    {"sdot", 8901},    {"lceil", 8968},  {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971},  {"loz", 9674},     {"spades", 9824}, {"clubs", 9827},   {"hearts", 9829},
    {"diams", 9830},   {"lang", 10216},   {"rang", 10217},
};

// Bounds the search for the ';', so an '&' before a long run of letters costs nine steps at most.
// It has to keep up with the longest name in kNamed.
constexpr std::size_t kLongestName = 8;  // "thetasym"

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, so 'c' and 'C' are both 12. The -1 for other characters is what ends the digit
// loop in ReadCharacterReference.
int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Zero, the surrogates 0xD800 to 0xDFFF and numbers above 0x10FFFF, the end of Unicode, are no
// characters, so a reference to them is not accepted.
bool IsCharacter(std::uint32_t code) {
    return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code >= 0xE000);
}

}  // namespace

bool ReadCharacterReference(std::string_view text, std::size_t at, TCharacterReference& ref) {
    // No reference is shorter than an '&', one character and a ';'. The test also keeps the read
    // of text[i] below within the text.
    if (at + 3 > text.size() || text[at] != '&') return false;
    std::size_t i = at + 1;
    if (text[i] != '#') {
        std::size_t end = i;
        while (end < text.size() && end - i <= kLongestName && IsLetterOrDigit(text[end])) ++end;
        // The ';' is required: "&copy 2" and a name cut off by the end of the text are no
        // references.
        if (end == i || end >= text.size() || text[end] != ';') return false;
        const std::string_view name = text.substr(i, end - i);
        for (const TNamedEntity& entity : kNamed) {
            if (name == entity.Name) {
                // The length counts from the '&' through the ';'. For "&lt;" at 10, end is 13 and
                // the length 13 + 1 - 10 = 4.
                ref = {entity.Code, end + 1 - at, false};
                return true;
            }
        }
        return false;
    }
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsFrom = i;
    std::uint32_t code = 0;
    // Digits past what any character needs make the number too large; the
    // count stops there so that it cannot overflow.
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) break;
        // The largest value multiplied here is 0x10FFFF, and times 16 plus 15 that is 0x10FFFFFF,
        // which fits 32 bits. Once past the limit, code stays there while the remaining digits are
        // still read, and IsCharacter refuses it.
        if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // The first test turns away "&#;" and "&#x;", which have no digits. It also guarantees that
    // text[digitsFrom] exists for the line below.
    if (i == digitsFrom || i >= text.size() || text[i] != ';' || !IsCharacter(code)) return false;
    // The last value records the plain decimal spelling: true for "&#8364;", false for "&#x20AC;"
    // and for "&#08364;" with its leading zero.
    ref = {code, i + 1 - at, !hex && text[digitsFrom] != '0'};
    return true;
}

// True for markup characters, quotes, control characters and characters that are blank or
// invisible as text. The switch takes single codes and the ranges below take the blocks. The en
// dash, 0x2013, falls between two ranges and gives false, while the zero-width space, 0x200B,
// gives true.
bool KeepsReference(char32_t code) {
    switch (code) {
        case '<':
        case '>':
        case '&':
        case '"':
        case '\'':
        case 0xA0:    // no-break space
        case 0xAD:    // soft hyphen
        case 0xFEFF:  // zero-width no-break space
            return true;
        default:
            break;
    }
    return code < 0x20 || (code >= 0x7F && code < 0xA0) ||
           (code >= 0x2000 && code <= 0x200F) ||  // spaces of set widths, joiners, marks
           (code >= 0x2028 && code <= 0x202F) ||  // separators, embeddings
           (code >= 0x205F && code <= 0x206F);    // invisible operators, isolates
}

bool HoldsOwnReference(std::string_view text, const TSiteEncoding& encoding) {
    // UTF-8 can write every character itself, so such a site has no references of its own.
    if (encoding.Utf8()) return false;
    for (std::size_t at = text.find("&#"); at != std::string_view::npos;
         at = text.find("&#", at + 1)) {
        TCharacterReference ref;
        // ref has no values until ReadCharacterReference returns true, so it must come first in
        // this test.
        if (ReadCharacterReference(text, at, ref) && IsOwnReference(ref, encoding)) return true;
    }
    return false;
}

// Decodes one level only. The search runs over the input, not over out, so a decoded '&' cannot
// join the text after it into a new reference.
std::string DecodeOwnReferences(std::string_view utf8, const TSiteEncoding& encoding) {
    std::string out;
    if (encoding.Utf8() || utf8.find("&#") == std::string_view::npos) return std::string(utf8);
    out.reserve(utf8.size());
    std::size_t copied = 0;
    for (std::size_t at = utf8.find("&#"); at != std::string_view::npos;
         at = utf8.find("&#", at + 1)) {
        TCharacterReference ref;
        // A hit that is passed over is not lost: copied stays where it was, and the text goes out
        // unchanged with the next append.
        if (at < copied || !ReadCharacterReference(utf8, at, ref) || !IsOwnReference(ref, encoding)) {
            continue;
        }
        out.append(utf8.substr(copied, at - copied));
        AppendUtf8(out, ref.Code);
        // In "a&#8364;b" the hit is at 1 with length 7. The "a" is copied, the euro sign appended,
        // and copied becomes 8, where the "b" stands.
        copied = at + ref.Length;
    }
    out.append(utf8.substr(copied));
    return out;
}

std::string SiteTextToUtf8(std::string_view text, const TSiteEncoding& encoding) {
    // The conversion has to come first. Decoded characters are appended as UTF-8, and in text
    // still in the site's encoding they would mix two encodings in one string.
    return DecodeOwnReferences(encoding.ToUtf8(text), encoding);
}
