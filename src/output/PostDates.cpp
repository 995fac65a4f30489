#include "PostDates.h"

#include <array>
#include <cstdio>

#include "CharacterReferences.h"
#include "mekStrings.h"

namespace {

// ---- Days and digits ----

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly count digits at text[at], moving at past them.
bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (text.size() - at < count) return false;
    value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// Whether text[at] is separator, moving at past it.
bool ReadChar(std::string_view text, std::size_t& at, char separator) {
    if (at >= text.size() || text[at] != separator) return false;
    ++at;
    return true;
}

// value as at least width decimal digits.
std::string Padded(int value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

// The days before year-month-day since 0001-01-01; a month out of range
// counts on into the years after or before it.
std::int64_t DaysBefore(int year, int month, int day) {
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int months = month - 1;
    const int years = months >= 0 ? months / 12 : (months - 11) / 12;
    year += years;
    months -= years * 12;
    const std::int64_t before = static_cast<std::int64_t>(year) - 1;
    std::int64_t days = before * 365 + before / 4 - before / 100 + before / 400;
    days += kBefore[months] + (months > 1 && IsLeapYear(year) ? 1 : 0);
    return days + day - 1;
}

// ---- Month names ----

struct TMonthNames {
    std::string_view Language;
    std::array<std::string_view, 12> Full, Short;
};

// The names a date with a day number shows (where a language inflects them
// there, that form).
constexpr TMonthNames kMonthNames[] = {
    {"en",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
    {"de",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
      "November", "Dezember"},
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"}},
    {"fr",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
      "octobre", "novembre", "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.",
      "déc."}},
    {"es",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
      "octubre", "noviembre", "diciembre"},
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"}},
    {"it",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre",
      "ottobre", "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"}},
    {"nl",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september",
      "oktober", "november", "december"},
     {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
    {"pt",
     {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro",
      "outubro", "novembro", "dezembro"},
     {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"}},
    {"sv",
     {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september",
      "oktober", "november", "december"},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
    {"da",
     {"januar", "februar", "marts", "april", "maj", "juni", "juli", "august", "september",
      "oktober", "november", "december"},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
    {"nb",
     {"januar", "februar", "mars", "april", "mai", "juni", "juli", "august", "september", "oktober",
      "november", "desember"},
     {"jan", "feb", "mar", "apr", "mai", "jun", "jul", "aug", "sep", "okt", "nov", "des"}},
    {"fi",
     {"tammikuuta", "helmikuuta", "maaliskuuta", "huhtikuuta", "toukokuuta", "kesäkuuta",
      "heinäkuuta", "elokuuta", "syyskuuta", "lokakuuta", "marraskuuta", "joulukuuta"},
     {"tammik.", "helmik.", "maalisk.", "huhtik.", "toukok.", "kesäk.", "heinäk.", "elok.",
      "syysk.", "lokak.", "marrask.", "jouluk."}},
    {"pl",
     {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca", "sierpnia", "września",
      "października", "listopada", "grudnia"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"}},
};

// lang's first subtag ("de" of "de-AT" or "de_AT") in lower case; Norwegian
// by any of its codes is Bokmål.
std::string PrimaryLanguage(std::string_view lang) {
    lang = Trim(lang);
    std::string primary;
    for (char c : lang.substr(0, lang.find_first_of("-_"))) {
        primary += AsciiLower(c);
    }
    if (primary == "no" || primary == "nn") primary = "nb";
    return primary;
}

// The names for lang (PrimaryLanguage); English for any other.
const TMonthNames& MonthNamesOf(std::string_view lang) {
    const std::string primary = PrimaryLanguage(lang);
    for (const TMonthNames& names : kMonthNames) {
        if (names.Language == primary) return names;
    }
    return kMonthNames[0];
}

// The words of the links between the pages of a list, in the languages of
// the month names.
constexpr std::pair<std::string_view, TListWords> kListWords[] = {
    {"en", {"Newer", "Older"}},
    {"de", {"Neuer", "Älter"}},
    {"fr", {"Plus récents", "Plus anciens"}},
    {"es", {"Más recientes", "Más antiguos"}},
    {"it", {"Più recenti", "Meno recenti"}},
    {"nl", {"Nieuwer", "Ouder"}},
    {"pt", {"Mais recentes", "Mais antigos"}},
    {"sv", {"Nyare", "Äldre"}},
    {"da", {"Nyere", "Ældre"}},
    {"nb", {"Nyere", "Eldre"}},
    {"fi", {"Uudemmat", "Vanhemmat"}},
    {"pl", {"Nowsze", "Starsze"}},
};

// What the pattern of letter repeated count times shows (a count that
// PatternLength gave).
void AppendPattern(std::string& out, char letter, std::size_t count, const TPostDate& date,
                   const TMonthNames& names) {
    auto number = [&](int value) { out += count == 2 ? Padded(value, 2) : std::to_string(value); };
    switch (letter) {
        case 'd':
            number(date.Day);
            break;
        case 'M':
            // A month no calendar has (a date not read by ParsePostDate)
            // shows its number.
            if (count >= 3 && date.Month >= 1 && date.Month <= 12) {
                out += (count == 4 ? names.Full : names.Short)[date.Month - 1];
            } else {
                number(date.Month);
            }
            break;
        case 'y':
            out += count == 4 ? Padded(date.Year, 4) : Padded(date.Year % 100, 2);
            break;
        case 'H':
            number(date.Hour);
            break;
        case 'm':
            number(date.Minute);
            break;
        default:
            number(date.Second);
            break;
    }
}

// The longest run of a pattern's letter at format[at] that makes a pattern:
// 1 to 2 of d, H, m, s; 1 to 4 of M; 4 or 2 of y; 0 for none.
std::size_t PatternLength(std::string_view format, std::size_t at) {
    const char letter = format[at];
    std::size_t run = 1;
    while (at + run < format.size() && format[at + run] == letter) ++run;
    switch (letter) {
        case 'd':
        case 'H':
        case 'm':
        case 's':
            return run < 2 ? run : 2;
        case 'M':
            return run < 4 ? run : 4;
        case 'y':
            return run >= 4 ? 4 : run >= 2 ? 2 : 0;
        default:
            return 0;
    }
}

// ---- Reading dates ----

// Reads text as ParsePostDate does, saying why in problem when it cannot.
// Each part is checked as it is read, so the first thing wrong is named.
bool ReadPostDate(std::string_view text, TPostDate& date, std::string& problem) {
    auto fail = [&](std::string why) {
        problem = std::move(why);
        return false;
    };
    text = Trim(text);
    date = TPostDate();
    std::size_t at = 0;
    if (!ReadDigits(text, at, 4, date.Year) || !ReadChar(text, at, '-') ||
        !ReadDigits(text, at, 2, date.Month) || !ReadChar(text, at, '-') ||
        !ReadDigits(text, at, 2, date.Day)) {
        return fail("the day is not written as 2026-03-02");
    }
    if (date.Year < 1) return fail("there is no year 0000");
    if (date.Month < 1 || date.Month > 12) {
        return fail("there is no month " + Padded(date.Month, 2));
    }
    if (date.Day < 1) return fail("there is no day 00");
    if (const int days = DaysInMonth(date.Year, date.Month); date.Day > days) {
        return fail(std::string(kMonthNames[0].Full[date.Month - 1]) + " " + Padded(date.Year, 4) +
                    " has " + std::to_string(days) + " days");
    }
    if (at == text.size()) return true;

    if (text[at] == 'Z' || text[at] == '+' || text[at] == '-') {
        return fail("a zone follows a time of day only, as in 2026-03-02T09:30+02:00");
    }
    if (!ReadChar(text, at, 'T') && !ReadChar(text, at, ' ')) {
        return fail("after the day comes a time of day, as in 2026-03-02T09:30, or nothing");
    }
    if (!ReadDigits(text, at, 2, date.Hour) || !ReadChar(text, at, ':') ||
        !ReadDigits(text, at, 2, date.Minute) ||
        (ReadChar(text, at, ':') && !ReadDigits(text, at, 2, date.Second))) {
        return fail("the time of day is not written as 09:30 or 09:30:15");
    }
    date.HasTime = true;
    if (date.Hour > 23) {
        return fail("there is no hour " + Padded(date.Hour, 2) + " (a day's are 00 to 23)");
    }
    if (date.Minute > 59) {
        return fail("there is no minute " + Padded(date.Minute, 2) + " (an hour's are 00 to 59)");
    }
    if (date.Second > 59) {
        return fail("there is no second " + Padded(date.Second, 2) + " (a minute's are 00 to 59)");
    }
    if (at == text.size()) return true;

    if (text[at] == '.' || text[at] == ',') {
        return fail("fractions of a second cannot be read: write 09:30:15");
    }
    if (ReadChar(text, at, 'Z')) {
        date.Zone = TPostDate::TZone::Utc;
    } else if (text[at] == '+' || text[at] == '-') {
        const bool west = text[at++] == '-';
        int hours = 0, minutes = 0;
        // +02:00, +0200 or +02.
        bool written = ReadDigits(text, at, 2, hours);
        if (written && at < text.size()) {
            ReadChar(text, at, ':');
            written = ReadDigits(text, at, 2, minutes);
        }
        if (!written) return fail("the zone is not written as Z, +02:00 or -05:00");
        if (hours > 23 || minutes > 59) {
            return fail("there is no offset " + std::string(west ? "-" : "+") + Padded(hours, 2) +
                        ":" + Padded(minutes, 2) +
                        " (its hours are 00 to 23, its minutes 00 to 59)");
        }
        if (west && hours == 0 && minutes == 0) {
            return fail("-00:00 names no zone: write Z or +00:00 for UTC");
        }
        date.Zone = TPostDate::TZone::Offset;
        date.OffsetMinutes = (west ? -1 : 1) * (hours * 60 + minutes);
    } else {
        return fail("after the time of day comes its zone (Z, +02:00 or -05:00), or nothing");
    }
    if (at != text.size()) return fail("nothing may follow the zone");
    return true;
}

// ---- Summaries ----

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

// Elements that start or end a run of text of their own.
bool IsBlockElement(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {
        "address", "article", "aside",  "blockquote", "body",     "dd",         "details",
        "dialog",  "div",     "dl",     "dt",         "fieldset", "figcaption", "figure",
        "footer",  "form",    "h1",     "h2",         "h3",       "h4",         "h5",
        "h6",      "head",    "header", "hr",         "html",     "li",         "main",
        "nav",     "ol",      "p",      "pre",        "section",  "summary",    "table",
        "tbody",   "td",      "tfoot",  "th",         "thead",    "tr",         "ul",
    };
    for (std::string_view block : kBlocks) {
        if (name == block) return true;
    }
    return false;
}

// Elements whose content is no text a reader sees.
bool IsHiddenElement(std::string_view name) {
    return name == "script" || name == "style" || name == "template" || name == "title";
}

// The length of a reference at text[at] that may stand in HTML text as it
// is: one the program reads, or any "&name;" a browser shows as itself;
// 0 for none.
std::size_t ReferenceLength(std::string_view text, std::size_t at) {
    TCharacterReference ref;
    if (ReadCharacterReference(text, at, ref)) return ref.Length;
    std::size_t end = at + 1;
    if (end >= text.size() || !IsAsciiLetter(text[end])) return 0;
    while (end < text.size() && end - at <= 32 &&
           (IsAsciiLetter(text[end]) || (text[end] >= '0' && text[end] <= '9'))) {
        ++end;
    }
    return end < text.size() && text[end] == ';' ? end + 1 - at : 0;
}

// What the summary's scan meets in a page's HTML, one at a time.
struct THtmlToken {
    enum class Kind { Text, Space, BlankLine, Tag, End } Type = Kind::End;
    std::string_view Text;  // Text: the HTML it stands for
    std::string Name;       // Tag: its name in lower case
    bool Closing = false;   // Tag: "</name>"
};

// Cuts html into text, white space and tags; comments, declarations and
// the content of hidden elements are passed over.
class THtmlScanner {
public:
    explicit THtmlScanner(std::string_view html) : FHtml(html) {}

    THtmlToken Next() {
        THtmlToken token;
        while (FAt < FHtml.size()) {
            const char c = FHtml[FAt];
            if (IsSpace(c)) return Spaces();
            if (c == '&') {
                // A no-break space is white space to the summary: a
                // paragraph of nothing else (as editors write an empty one)
                // has no words.
                if (TCharacterReference ref;
                    ReadCharacterReference(FHtml, FAt, ref) && ref.Code == 0xA0) {
                    FAt += ref.Length;
                    token.Type = THtmlToken::Kind::Space;
                    return token;
                }
                const std::size_t length = ReferenceLength(FHtml, FAt);
                token.Type = THtmlToken::Kind::Text;
                token.Text = length ? FHtml.substr(FAt, length) : std::string_view("&amp;");
                FAt += length ? length : 1;
                return token;
            }
            if (c != '<') {
                const std::size_t end = FHtml.find_first_of("<& \t\n\r\f", FAt);
                token.Type = THtmlToken::Kind::Text;
                token.Text = FHtml.substr(FAt, end - FAt);
                FAt = end == std::string_view::npos ? FHtml.size() : end;
                return token;
            }
            const std::string_view rest = FHtml.substr(FAt);
            if (rest.starts_with("<!--")) {
                SkipPast("-->", FAt + 4);
                continue;
            }
            if (rest.starts_with("<!") || rest.starts_with("<?")) {
                SkipPast(">", FAt + 2);
                continue;
            }
            const bool closing = rest.starts_with("</");
            const std::size_t nameAt = FAt + (closing ? 2 : 1);
            if (nameAt >= FHtml.size() || !IsAsciiLetter(FHtml[nameAt])) {
                // A "<" that starts no tag is text.
                ++FAt;
                token.Type = THtmlToken::Kind::Text;
                token.Text = "&lt;";
                return token;
            }
            std::size_t nameEnd = nameAt;
            while (nameEnd < FHtml.size() && (IsAsciiLetter(FHtml[nameEnd]) ||
                                              (FHtml[nameEnd] >= '0' && FHtml[nameEnd] <= '9'))) {
                ++nameEnd;
            }
            token.Type = THtmlToken::Kind::Tag;
            token.Name = LowerAscii(FHtml.substr(nameAt, nameEnd - nameAt));
            token.Closing = closing;
            FAt = TagEnd(nameEnd);
            if (!closing && IsHiddenElement(token.Name)) {
                SkipHiddenContent(token.Name);
                token = THtmlToken();
                continue;
            }
            return token;
        }
        return token;
    }

private:
    // A run of white space; a blank line when two of its line ends have
    // nothing but white space between them.
    THtmlToken Spaces() {
        THtmlToken token;
        token.Type = THtmlToken::Kind::Space;
        int lineEnds = 0;
        for (; FAt < FHtml.size() && IsSpace(FHtml[FAt]); ++FAt) {
            if (FHtml[FAt] == '\n') ++lineEnds;
        }
        if (lineEnds >= 2) token.Type = THtmlToken::Kind::BlankLine;
        return token;
    }

    void SkipPast(std::string_view end, std::size_t from) {
        const std::size_t found = FHtml.find(end, from);
        FAt = found == std::string_view::npos ? FHtml.size() : found + end.size();
    }

    // Past the ">" that ends a tag whose name ends at from, over quoted
    // attribute values; the end of the text for a tag left open.
    std::size_t TagEnd(std::size_t from) const {
        const std::size_t end = QuotedTagEnd(FHtml, from);
        return end == std::string_view::npos ? FHtml.size() : end;
    }

    // Past the "</name>" that ends a hidden element, in any case.
    void SkipHiddenContent(const std::string& name) {
        const std::string closing = "</" + name;
        for (;;) {
            const StrPos found = PosFromNoCase(closing, FHtml, static_cast<StrPos>(FAt) + 1);
            if (found == 0) {
                FAt = FHtml.size();
                return;
            }
            const std::size_t after = static_cast<std::size_t>(found) - 1 + closing.size();
            if (after >= FHtml.size() || !IsAsciiLetter(FHtml[after])) {
                FAt = TagEnd(after);
                return;
            }
            FAt = after;
        }
    }

    std::string_view FHtml;
    std::size_t FAt = 0;
};

// Text with its white space runs made single blanks, none at either end.
class TCollapsedText {
public:
    // Text as it is; white space, and a line break, as a blank; other tags
    // (<b>, <a>, <span>, ...) as nothing, since they part no words.
    void Add(const THtmlToken& token) {
        if (token.Type == THtmlToken::Kind::Tag && token.Name != "br") return;
        if (token.Type != THtmlToken::Kind::Text) {
            FSpace = true;
            return;
        }
        if (FSpace && !FText.empty()) FText += ' ';
        FSpace = false;
        FText += token.Text;
    }
    void Clear() {
        FText.clear();
        FSpace = false;
    }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
    bool FSpace = false;
};

// The text of the first <p> element with words in it; empty when none has.
std::string FirstParagraphText(std::string_view html) {
    THtmlScanner scanner(html);
    TCollapsedText text;
    bool inside = false;
    for (THtmlToken token = scanner.Next(); token.Type != THtmlToken::Kind::End;
         token = scanner.Next()) {
        if (token.Type == THtmlToken::Kind::Tag && IsBlockElement(token.Name)) {
            // A paragraph ends at its end tag or at the next block.
            if (inside && !text.Text().empty()) return text.Text();
            inside = token.Name == "p" && !token.Closing;
            text.Clear();
        } else if (inside) {
            text.Add(token);
        }
    }
    return inside ? text.Text() : std::string();
}

// The first run of text with words in it between blank lines and blocks.
std::string FirstTextRun(std::string_view html) {
    THtmlScanner scanner(html);
    TCollapsedText text;
    for (THtmlToken token = scanner.Next(); token.Type != THtmlToken::Kind::End;
         token = scanner.Next()) {
        const bool boundary = token.Type == THtmlToken::Kind::BlankLine ||
                              (token.Type == THtmlToken::Kind::Tag && IsBlockElement(token.Name));
        if (!boundary) {
            text.Add(token);
        } else if (!text.Text().empty()) {
            return text.Text();
        }
    }
    return text.Text();
}

// The byte after the character or reference that starts at text[at].
std::size_t NextCharacter(std::string_view text, std::size_t at) {
    if (text[at] == '&') {
        const std::size_t end = text.find(';', at);
        if (end != std::string_view::npos) return end + 1;
    }
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

}  // namespace

std::int64_t TPostDate::Instant() const {
    return DaysBefore(Year, Month, Day) * 86400 + Hour * 3600 + Minute * 60 + Second -
           (Zone == TZone::Offset ? OffsetMinutes * 60 : 0);
}

std::weak_ordering TPostDate::operator<=>(const TPostDate& other) const {
    if (const auto order = Instant() <=> other.Instant(); order != 0) return order;
    return HasTime <=> other.HasTime;
}

std::optional<TPostDate> ParsePostDate(std::string_view text) {
    TPostDate date;
    std::string problem;
    if (!ReadPostDate(text, date, problem)) return std::nullopt;
    return date;
}

std::string PostDateProblem(std::string_view text) {
    if (Trim(text).empty()) return {};
    TPostDate date;
    std::string problem;
    ReadPostDate(text, date, problem);
    return problem;
}

std::string ZoneText(const TPostDate& date) {
    switch (date.Zone) {
        case TPostDate::TZone::None:
            return {};
        case TPostDate::TZone::Utc:
            return "Z";
        case TPostDate::TZone::Offset:
            break;
    }
    const int minutes = date.OffsetMinutes < 0 ? -date.OffsetMinutes : date.OffsetMinutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d:%02d", date.OffsetMinutes < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

std::string IsoDateText(const TPostDate& date) {
    char text[32];
    if (!date.HasTime) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
    } else if (date.Second == 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", date.Year, date.Month,
                      date.Day, date.Hour, date.Minute);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.Year, date.Month,
                      date.Day, date.Hour, date.Minute, date.Second);
    }
    return date.HasTime ? text + ZoneText(date) : std::string(text);
}

TListWords ListWordsOf(std::string_view lang) {
    const std::string primary = PrimaryLanguage(lang);
    for (const auto& [language, words] : kListWords) {
        if (language == primary) return words;
    }
    return kListWords[0].second;
}

std::string FormatPostDate(const TPostDate& date, std::string_view format, std::string_view lang) {
    if (format.empty()) return IsoDateText(date);
    const TMonthNames& names = MonthNamesOf(lang);
    std::string out;
    for (std::size_t at = 0; at < format.size();) {
        if (format[at] == '\'') {
            if (at + 1 < format.size() && format[at + 1] == '\'') {
                out += '\'';
                at += 2;
                continue;
            }
            // Quoted text, up to the closing quote or the end; "''" in it is
            // a quote.
            for (++at; at < format.size(); ++at) {
                if (format[at] != '\'') {
                    out += format[at];
                } else if (at + 1 < format.size() && format[at + 1] == '\'') {
                    out += '\'';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
            continue;
        }
        if (const std::size_t length = PatternLength(format, at); length > 0) {
            AppendPattern(out, format[at], length, date, names);
            at += length;
            continue;
        }
        out += format[at++];
    }
    return out;
}

std::string FirstParagraphSummary(std::string_view html, std::size_t limit) {
    std::string text = FirstParagraphText(html);
    if (text.empty()) text = FirstTextRun(html);
    // The byte where the character after the first limit ones starts.
    std::size_t cut = 0;
    for (std::size_t count = 0; cut < text.size() && count < limit; ++count) {
        cut = NextCharacter(text, cut);
    }
    if (cut >= text.size()) return text;
    // After the last whole word, unless one word is longer than limit.
    if (text[cut] != ' ') {
        const std::size_t blank = text.rfind(' ', cut);
        if (blank != std::string::npos && blank > 0) cut = blank;
    }
    text.resize(cut);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "…";
}
