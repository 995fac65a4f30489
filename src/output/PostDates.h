#pragma once

// The date of a post (a page's date attribute): reading it, writing it back
// as ISO 8601 text, showing it in the site's own format and language, and the
// summary a list or a feed shows for a post that has none of its own.
//
// A page's date is the writer's local time. It may name its zone's offset
// from UTC ("Z" or "+02:00"); one that names none is taken as UTC where an
// instant is needed (the order of posts, a feed). The date is always shown
// as written, in the writer's zone, never converted.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TPostDate {
    int Year = 1970, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0;
    // Whether the date was given with a time of day; without one the time
    // is midnight.
    bool HasTime = false;
    // The zone the time of day was written in: none named, UTC written as
    // "Z", or an offset from UTC (OffsetMinutes east of it; "+00:00" is an
    // offset of 0, not "Z"). Only a time of day has one.
    enum class TZone : unsigned char { None, Utc, Offset };
    TZone Zone = TZone::None;
    int OffsetMinutes = 0;

    // The instant, in seconds from 0001-01-01T00:00:00 UTC: the time of day
    // less its zone's offset.
    std::int64_t Instant() const;

    // Two dates are equal when they were written alike.
    bool operator==(const TPostDate&) const = default;
    // Earlier instants compare less, so std::greater<> sorts the newest
    // first; a date without a time comes just before the same instant with
    // one (the day alone before 00:00 of it). Dates of the same instant in
    // other zones are equivalent, not equal.
    std::weak_ordering operator<=>(const TPostDate& other) const;
};

// Reads a page's date, with blanks around it:
//   2026-03-02                  a day
//   2026-03-02T09:30            a day and a time of day (a single blank may
//   2026-03-02T09:30:15         stand for the "T"), with or without seconds
//   2026-03-02T09:30Z           a time of day in UTC
//   2026-03-02T09:30+02:00      ... or in a zone of that offset, also written
//                               +0200 or +02 (-05:00 west of UTC)
// The date must exist in the Gregorian calendar (year 0001 to 9999, leap
// years counted), the time of day be 00:00:00 to 23:59:59, an offset's hours
// 00 to 23 and its minutes 00 to 59. Anything else (fractions of a second,
// a missing leading zero, "-00:00", which names no zone) gives nullopt.
std::optional<TPostDate> ParsePostDate(std::string_view text);

// Why text is not a date ParsePostDate reads, in a few plain words without a
// full stop ("February 2026 has 28 days"); empty when it reads, and for a
// text of blanks only, which is no date at all.
std::string PostDateProblem(std::string_view text);

// The date as ISO 8601 text: "2026-03-02", with a time "2026-03-02T09:30",
// and ":15" after that only when the seconds are not zero, so a date read
// with ":00" seconds is written without them; then its zone, as "Z" or
// "+02:00" (an offset read as +0200 or +02 too), as HTML's <time> takes it.
std::string IsoDateText(const TPostDate& date);

// The zone as IsoDateText ends with it: "" for none, "Z", "+02:00".
std::string ZoneText(const TPostDate& date);

// The date shown through format, in the zone it was written in, whose
// patterns are
//   d dd        day of the month, 2 or 02
//   M MM        month, 3 or 03
//   MMM MMMM    the month's short or full name
//   yy yyyy     year, 26 or 2026
//   H HH        hour (0 to 23), m mm minute, s ss second
// each read as the longest pattern at its place ("ddd" is "dd" then "d").
// Text in single quotes stands as it is ("''" is a single quote, inside
// quotes or out); every other character too. Month names are those of lang
// (its first subtag, any case: "de-AT" is German): en, de, fr, es, it, nl,
// pt, sv, da, nb (also "no" and "nn"), fi and pl, in the form a date beside
// a day number takes (Polish "marca", Finnish "maaliskuuta"); any other
// language shows English ones. An empty format gives IsoDateText. The result
// is UTF-8 text, not yet escaped for HTML.
std::string FormatPostDate(const TPostDate& date, std::string_view format, std::string_view lang);

// What the links between the pages of a list say, in UTF-8: to the page of
// newer posts and to the page of older ones, in the languages FormatPostDate
// names months in (English for any other).
struct TListWords {
    std::string_view Newer, Older;
};
TListWords ListWordsOf(std::string_view lang);

// The plain text of the first paragraph of a page's HTML text with words in
// it: the first <p> element's that has some, else the first run of text
// between blank lines or block elements (headings, lists, divisions, ...).
// The text is read as UTF-8. Tags are left out (a <br> stands as a blank),
// script, style and comments too, white space runs become one blank (a
// no-break space written as a reference, "&nbsp;", is white space too);
// other character references stay as they are, counted as one character
// each. The result is HTML text: a "<" or "&"
// that starts no tag or reference comes out as "&lt;" or "&amp;". When it
// runs past limit characters (UTF-8 characters, not bytes) it is cut after
// the last whole word that fits, or inside a word longer than limit, never
// inside a character or a reference, and "…" follows.
std::string FirstParagraphSummary(std::string_view html, std::size_t limit = 200);
