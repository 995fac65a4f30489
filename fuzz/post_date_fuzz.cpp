// libFuzzer target for the reader of a page's date, which anybody who edits
// the site file can write. Besides finding crashes, it checks that the
// reader and its reasons agree (a text reads exactly when no reason is
// given, and blanks alone are neither), that every date it takes lies in
// the calendar and writes and reads back the same, as ISO text and as a
// feed's time stamp of the same instant, and that a reason is one line of
// plain words.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AtomFeed.h"
#include "PostDates.h"
#include "mekStrings.h"

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

bool InCalendar(const TPostDate& date) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (date.Year % 4 == 0 && date.Year % 100 != 0) || date.Year % 400 == 0;
    return date.Year >= 1 && date.Year <= 9999 && date.Month >= 1 && date.Month <= 12 &&
           date.Day >= 1 && date.Day <= kDays[date.Month - 1] &&
           (date.Month != 2 || date.Day <= 28 || leap) && date.Hour >= 0 && date.Hour <= 23 &&
           date.Minute >= 0 && date.Minute <= 59 && date.Second >= 0 && date.Second <= 59 &&
           date.OffsetMinutes > -24 * 60 && date.OffsetMinutes < 24 * 60 &&
           (date.HasTime || (date.Hour == 0 && date.Minute == 0 && date.Second == 0 &&
                             date.Zone == TPostDate::TZone::None)) &&
           (date.Zone == TPostDate::TZone::Offset || date.OffsetMinutes == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<TPostDate> date = ParsePostDate(text);
    const std::string problem = PostDateProblem(text);
    Require(date.has_value() == (problem.empty() && !Trim(text).empty()));
    for (const unsigned char c : problem) Require(c >= 0x20 && c < 0x7F);
    Require(problem.empty() || problem.back() != '.');
    if (!date) return 0;

    Require(InCalendar(*date));
    Require((*date <=> *date) == 0);
    const std::string iso = IsoDateText(*date);
    const std::optional<TPostDate> again = ParsePostDate(iso);
    Require(again && *again == *date);
    const std::string atom = AtomDate(*date);
    const std::optional<TPostDate> stamp = ParsePostDate(atom);
    Require(stamp && stamp->HasTime && stamp->Zone != TPostDate::TZone::None);
    Require(stamp->Instant() == date->Instant());
    // Every pattern of a format, whatever the input holds besides.
    Require(!FormatPostDate(*date, "d dd M MM MMM MMMM yy yyyy H HH m mm s ss", "de").empty());
    return 0;
}
