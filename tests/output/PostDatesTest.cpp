/*
 * Checks how post dates are read, refused, ordered and shown, and how a summary is drawn from a
 * page's HTML. Text goes through ParsePostDate into a TPostDate, which is then compared, sorted by
 * its instant, or written out by IsoDateText, FormatPostDate and AtomDate; PostDateProblem
 * explains a text that gives no date. FirstParagraphSummary is tested apart from dates, first on
 * chosen HTML and then on random pieces of it. Tables of input and expected output carry most of
 * the rules, and the random tests use fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "AtomFeed.h"
#include "Encoding.h"
#include "PostDates.h"

namespace {

using TZone = TPostDate::TZone;

TEST(PostDates, ReadsDatesWithAndWithoutATimeAndAZone) {
    // A date without a time and one at midnight differ in the flag after the seconds: 2026-03-02
    // has false, 2026-03-02T00:00:00 has true. The offset is in minutes and its sign covers hours
    // and minutes alike, so +05:45 is 5 * 60 + 45 = 345 and -03:30 is -210. Rows that leave out
    // the zone expect the defaults of TPostDate.
    struct Case {
        const char* text;
        TPostDate date;
    } const cases[] = {
        {"2026-03-02", {2026, 3, 2, 0, 0, 0, false}},
        {"  2026-03-02\t\n", {2026, 3, 2, 0, 0, 0, false}},
        {"2026-03-02T09:30", {2026, 3, 2, 9, 30, 0, true}},
        {"2026-03-02 09:30", {2026, 3, 2, 9, 30, 0, true}},
        {"2026-03-02T09:30:15", {2026, 3, 2, 9, 30, 15, true}},
        {"2026-03-02T00:00:00", {2026, 3, 2, 0, 0, 0, true}},
        {"2026-12-31T23:59:59", {2026, 12, 31, 23, 59, 59, true}},
        {"2024-02-29", {2024, 2, 29, 0, 0, 0, false}},
        {"2000-02-29", {2000, 2, 29, 0, 0, 0, false}},
        {"0001-01-01", {1, 1, 1, 0, 0, 0, false}},
        {"9999-12-31", {9999, 12, 31, 0, 0, 0, false}},
        // A zone: UTC, or an offset east (+) or west (-) of it, with or
        // without the colon, or in whole hours.
        {"2026-03-03T09:30Z", {2026, 3, 3, 9, 30, 0, true, TZone::Utc}},
        {"2026-03-02T09:30:15Z", {2026, 3, 2, 9, 30, 15, true, TZone::Utc}},
        {"2026-03-02T09:30+02:00", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 120}},
        {" 2026-03-02 09:30-05:00 ", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, -300}},
        {"2026-03-02T09:30:15+05:45", {2026, 3, 2, 9, 30, 15, true, TZone::Offset, 345}},
        {"2026-03-02T09:30+0530", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 330}},
        {"2026-03-02T09:30-0330", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, -210}},
        {"2026-03-02T09:30+02", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 120}},
        {"2026-03-02T09:30-11", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, -660}},
        {"2026-03-02T09:30+00:00", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 0}},
        {"2026-03-02T09:30+00", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 0}},
        {"2026-03-02T09:30+23:59", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, 1439}},
        {"2026-03-02T09:30-23:59", {2026, 3, 2, 9, 30, 0, true, TZone::Offset, -1439}},
        {"2024-02-29T23:59:59+14:00", {2024, 2, 29, 23, 59, 59, true, TZone::Offset, 840}},
    };
    // Both functions must agree: a text that reads as a date has no problem to report.
    for (const Case& c : cases) {
        const std::optional<TPostDate> date = ParsePostDate(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(*date, c.date) << c.text;
        EXPECT_EQ(PostDateProblem(c.text), "") << c.text;
    }
}

// An empty reason does not mean that a date was read: blank text gives neither a date nor a
// problem, so a caller has to ask both functions to tell a missing date from a wrong one.
TEST(PostDates, RefusesWhatIsNoDateAndSaysWhy) {
    const char* const kDay = "the day is not written as 2026-03-02";
    const char* const kTime = "the time of day is not written as 09:30 or 09:30:15";
    const char* const kAfterDay =
        "after the day comes a time of day, as in 2026-03-02T09:30, or nothing";
    const char* const kAfterTime =
        "after the time of day comes its zone (Z, +02:00 or -05:00), or nothing";
    const char* const kZone = "the zone is not written as Z, +02:00 or -05:00";
    const char* const kDayZone = "a zone follows a time of day only, as in 2026-03-02T09:30+02:00";
    // One reason is given for each text, and the day is judged first: 2026-02-30T09:30+02:00 is
    // refused for its day although its time and zone are fine. Numbers are repeated with their
    // zeros, as in month 00, but an offset is shown with a colon, so -0260 is reported as -02:60.
    const char* const cases[][2] = {
        // No date at all, which is no wrong one.
        {"", ""},
        {"   ", ""},
        {" \t\n", ""},
        // Days the calendar lacks.
        {"2026-02-29", "February 2026 has 28 days"},  // not a leap year
        {"1900-02-29", "February 1900 has 28 days"},  // a century that is not one
        {"2026-02-30", "February 2026 has 28 days"},
        {"2024-02-30", "February 2024 has 29 days"},
        {"2026-04-31", "April 2026 has 30 days"},
        {"2026-12-32", "December 2026 has 31 days"},
        {"2026-13-01", "there is no month 13"},
        {"2026-00-10", "there is no month 00"},
        {"2026-01-00", "there is no day 00"},
        {"0000-01-01", "there is no year 0000"},
        {"2026-02-30T09:30+02:00", "February 2026 has 28 days"},
        // Times of day the clock lacks.
        {"2026-03-02T24:00", "there is no hour 24 (a day's are 00 to 23)"},
        {"2026-03-02T25:00Z", "there is no hour 25 (a day's are 00 to 23)"},
        {"2026-03-02T09:60", "there is no minute 60 (an hour's are 00 to 59)"},
        {"2026-03-02T09:30:60", "there is no second 60 (a minute's are 00 to 59)"},
        // Offsets no zone has, and one that names none.
        {"2026-03-02T09:30+24:00",
         "there is no offset +24:00 (its hours are 00 to 23, its "
         "minutes 00 to 59)"},
        {"2026-03-02T09:30-0260",
         "there is no offset -02:60 (its hours are 00 to 23, its "
         "minutes 00 to 59)"},
        {"2026-03-02T09:30-00:00", "-00:00 names no zone: write Z or +00:00 for UTC"},
        {"2026-03-02T09:30-00", "-00:00 names no zone: write Z or +00:00 for UTC"},
        // Other ways of writing a day.
        {"2026-3-2", kDay},
        {"26-03-02", kDay},
        {"+2026-03-02", kDay},
        {"2026/03/02", kDay},
        {"02.03.2026", kDay},
        {"2.3.2026", kDay},
        {"soon", kDay},
        {"２０２６-03-02", kDay},
        // Whatever follows the day that is no time of day.
        {"2026-03-02x", kAfterDay},
        {"2026-03-02t09:30", kAfterDay},
        {"2026-03-02\n09:30", kAfterDay},
        {"2026-03-02Z", kDayZone},
        {"2026-03-02+02:00", kDayZone},
        {"2026-03-02T", kTime},
        {"2026-03-02T09", kTime},
        {"2026-03-02T9:30", kTime},
        {"2026-03-02  09:30", kTime},  // one blank only
        {"2026-03-02 T09:30", kTime},
        {"2026-03-02T09:30:", kTime},
        {"2026-03-02T09:30:5", kTime},
        // Whatever follows the time that is no zone.
        {"2026-03-02T09:30:15.5", "fractions of a second cannot be read: write 09:30:15"},
        {"2026-03-02T09:30:15,5Z", "fractions of a second cannot be read: write 09:30:15"},
        {"2026-03-02T09:30z", kAfterTime},
        {"2026-03-02T09:30 +02:00", kAfterTime},
        {"2026-03-02T09:30pm", kAfterTime},
        {"2026-03-02T09:30+", kZone},
        {"2026-03-02T09:30+2", kZone},
        {"2026-03-02T09:30+02:", kZone},
        {"2026-03-02T09:30+02:0", kZone},
        {"2026-03-02T09:30+020", kZone},
        {"2026-03-02T09:30+2:00", kZone},
        {"2026-03-02T09:30ZZ", "nothing may follow the zone"},
        {"2026-03-02T09:30+02:00:00", "nothing may follow the zone"},
        {"2026-03-02T09:30Z[Europe/Berlin]", "nothing may follow the zone"},
    };
    // The whole wording is compared, so a changed message has to be changed here too.
    for (const auto& [text, why] : cases) {
        EXPECT_FALSE(ParsePostDate(text)) << '"' << text << '"';
        EXPECT_EQ(PostDateProblem(text), why) << '"' << text << '"';
    }
}

// Seconds of zero are dropped even when they were written, but a time of 00:00 is kept, since
// without it the text would read back as a day alone. Z and +00:00 both mean UTC, yet each keeps
// its own form.
TEST(PostDates, IsoTextShowsSecondsOnlyWhenThereAreAny) {
    const char* const cases[][2] = {
        {"2026-03-02", "2026-03-02"},
        {" 2026-03-02 09:30 ", "2026-03-02T09:30"},
        {"2026-03-02T09:30:00", "2026-03-02T09:30"},
        {"2026-03-02T09:30:15", "2026-03-02T09:30:15"},
        {"2026-03-02T00:00", "2026-03-02T00:00"},
        {"0987-01-05", "0987-01-05"},
        // The zone as written, its offset always with the colon.
        {"2026-03-02T09:30Z", "2026-03-02T09:30Z"},
        {"2026-03-02T09:30:00Z", "2026-03-02T09:30Z"},
        {"2026-03-02 09:30:15+02:00", "2026-03-02T09:30:15+02:00"},
        {"2026-03-02T09:30+0530", "2026-03-02T09:30+05:30"},
        {"2026-03-02T09:30-0330", "2026-03-02T09:30-03:30"},
        {"2026-03-02T09:30+02", "2026-03-02T09:30+02:00"},
        {"2026-03-02T09:30+00", "2026-03-02T09:30+00:00"},
    };
    for (const auto& c : cases) {
        const std::optional<TPostDate> date = ParsePostDate(c[0]);
        ASSERT_TRUE(date) << c[0];
        EXPECT_EQ(IsoDateText(*date), c[1]);
        // What is written reads back as the same moment.
        const std::optional<TPostDate> again = ParsePostDate(IsoDateText(*date));
        ASSERT_TRUE(again) << c[1];
        // This equality compares the parts of the date, zone and time flag included, so it is
        // stricter than asking for the same instant.
        EXPECT_EQ(*again, *date);
    }
}

TEST(PostDates, NewestSortFirst) {
    std::vector<std::string> texts = {"2025-12-31T23:59:59", "2026-03-02T09:30",    "2026-03-02",
                                      "2026-03-02T00:00",    "2026-03-02T09:30:01", "2026-01-15"};
    std::vector<TPostDate> dates;
    for (const std::string& text : texts) dates.push_back(*ParsePostDate(text));
    // Sorting with greater turns the natural order round. A day alone ranks just below midnight of
    // the same day, so here it comes right after 2026-03-02T00:00.
    std::sort(dates.begin(), dates.end(), std::greater<>());
    std::vector<std::string> sorted;
    for (const TPostDate& date : dates) sorted.push_back(IsoDateText(date));
    EXPECT_EQ(sorted, (std::vector<std::string>{"2026-03-02T09:30:01", "2026-03-02T09:30",
                                                "2026-03-02T00:00", "2026-03-02", "2026-01-15",
                                                "2025-12-31T23:59:59"}));
}

// An offset moves the instant: 09:30+02:00 is 07:30 in UTC, and a date
// that names no zone is taken as UTC. Dates of the same instant keep their
// order; the day alone still comes just before a time on the same instant.
TEST(PostDates, DatesWithAZoneSortByTheirInstant) {
    const std::vector<std::string> newestFirst = {
        "2026-03-03T00:30+00:30",  // 2026-03-03T00:00Z
        "2026-03-02T23:00",
        "2026-03-03T00:30+02:00",  // 2026-03-02T22:30Z
        "2026-03-02T22:00",
        "2026-03-02T08:00",  // the same instant as the next two, in tree order
        "2026-03-02T03:00-05:00",
        "2026-03-02T08:00Z",
        "2026-03-02T07:45Z",
        "2026-03-02T09:30+02:00",  // 07:30Z
        "2026-03-02T01:00+01:00",  // 00:00Z, with a time: after the day alone
        "2026-03-02",
        "2026-03-01T23:59:59",
        "2026-03-02T09:30+14:00",  // 2026-03-01T19:30Z
        "2026-03-01",
    };
    // Any order they come in sorts to that one, ties aside.
    std::vector<std::size_t> order(newestFirst.size());
    // Positions are shuffled rather than texts, so each date keeps its place in the expected list
    // and its text can be looked up again after sorting.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The fixed seed makes a failing round come back on the next run with the same library.
    std::mt19937 random(20260302);
    for (int round = 0; round < 50; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        std::vector<std::pair<TPostDate, std::size_t>> dates;
        for (const std::size_t i : order) dates.emplace_back(*ParsePostDate(newestFirst[i]), i);
        // The comparison looks at the date alone. Comparing whole pairs would let the index decide
        // between equal instants and hide a wrong order of the dates.
        std::stable_sort(dates.begin(), dates.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> sorted;
        for (const auto& [date, i] : dates) {
            // Positions 4 to 6 are all 08:00 in UTC. A stable sort leaves them as the shuffle had
            // them, which differs from round to round, so the three are compared under one common
            // name.
            sorted.push_back(i >= 4 && i <= 6 ? std::string("tie") : newestFirst[i]);
        }
        std::vector<std::string> expected = newestFirst;
        for (std::size_t i = 4; i <= 6; ++i) expected[i] = "tie";
        ASSERT_EQ(sorted, expected);
    }
    const TPostDate eight = *ParsePostDate("2026-03-02T08:00");
    const TPostDate east = *ParsePostDate("2026-03-02T10:00+02:00");
    // Ordering and equality answer different questions: 10:00+02:00 and 08:00 are the same
    // instant, but their hours and zones differ. Code that needs identical dates must use ==, not
    // a comparison that finds neither one newer.
    EXPECT_TRUE(eight <=> east == 0) << "the same instant";
    EXPECT_FALSE(eight == east) << "but not written alike";
}

// The instant counts the days of the Gregorian calendar: it agrees with the
// system's own count of seconds since 1970 across leap years and centuries.
TEST(PostDates, TheInstantCountsTheCalendarsDays) {
    const std::int64_t epoch = ParsePostDate("1970-01-01T00:00Z")->Instant();
    // The count starts at 0 on 0001-01-01, and 1970 begins 719162 days later: 719162 * 86400 =
    // 62135596800.
    EXPECT_EQ(epoch, 62135596800) << "seconds from 0001-01-01 to 1970-01-01";
    EXPECT_EQ(ParsePostDate("0001-01-01")->Instant(), 0);
    std::mt19937 random(1970);
    // The years take in 1700, 1800, 1900, 2100, 2200 and 2300, which are no leap years, and 1600,
    // 2000 and 2400, which are. Days run to 31 for every month on purpose, so that some rounds
    // give a day the month lacks.
    std::uniform_int_distribution<int> year(1600, 2400), month(1, 12), day(1, 31), hour(0, 23),
        minute(0, 59), offset(-1439, 1439);
    for (int round = 0; round < 20000; ++round) {
        char text[48];
        const int y = year(random), mo = month(random), d = day(random), h = hour(random),
                  mi = minute(random), off = offset(random);
        // The sign is written apart from the digits because -30 / 60 is 0 and would lose it: -30
        // has to come out as -00:30. An offset of 0 gets a plus, since -00:00 is refused. The
        // minute serves as the second too.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", y, mo, d, h,
                      mi, mi, off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
        const std::optional<TPostDate> date = ParsePostDate(text);
        std::tm tm{};
        // The fields of tm have their own bases: years count from 1900 and months from 0.
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = mi;
        // timegm takes the fields as UTC, whatever the machine's own zone, and also corrects them
        // in place: 31 April becomes 1 May. A changed tm_mday therefore shows that the month has
        // no such day.
        const std::time_t system = ::timegm(&tm);
        // The system counts on past a month's end; the reader refuses it.
        if (tm.tm_mday != d) {
            EXPECT_FALSE(date) << text;
            continue;
        }
        ASSERT_TRUE(date) << text;
        // The system's count took the written time as UTC, so the offset has to come off: for
        // +02:00 that is 120 * 60 = 7200 seconds less, and a western offset adds instead.
        EXPECT_EQ(date->Instant() - epoch, static_cast<std::int64_t>(system) - off * 60) << text;
    }
}

// Patterns are taken from left to right, the longest first: ddd is dd and then d, giving 02 and 2,
// and MMMMM is MMMM and then M, giving March and 3. Case matters, as mm is the minute and MM the
// month, while hh is no pattern and stays. A quote left open runs to the end of the format.
TEST(PostDates, FormatsPatternsQuotesAndOtherCharacters) {
    const TPostDate date = *ParsePostDate("2026-03-02T09:05:07");
    const char* const cases[][2] = {
        {"d MMMM yyyy", "2 March 2026"},
        {"dd.MM.yy", "02.03.26"},
        {"d/M/yyyy", "2/3/2026"},
        {"MMM d, yyyy", "Mar 2, 2026"},
        {"yyyy-MM-dd'T'HH:mm", "2026-03-02T09:05"},
        {"HH:mm:ss", "09:05:07"},
        {"H:m:s", "9:5:7"},
        // The longest pattern at each place; letters of no pattern stay.
        {"ddd", "022"},
        {"MMMMM", "March3"},
        {"yyy", "26y"},
        {"y", "y"},
        {"yyyyy", "2026y"},
        {"hh:mm AP", "hh:05 AP"},
        // Quoted text stands as written; '' is a quote.
        {"'d' d 'MMMM'", "d 2 MMMM"},
        {"H 'o''clock'", "9 o'clock"},
        {"''d''", "'2'"},
        {"''", "'"},
        {"'unclosed d", "unclosed d"},
        {"d – MMMM · ✓", "2 – March · ✓"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPostDate(date, c[0], "en"), c[1]) << c[0];
}

// Only the month names depend on the language; dots and words such as de come from the format. The
// subtag is read without regard to case or blanks around it and ends at a hyphen or an underscore.
// It has to match as a whole, so d finds neither de nor da and falls back to English, as an empty
// or unknown language does.
TEST(PostDates, MonthNamesFollowTheLanguagesFirstSubtag) {
    const TPostDate march = *ParsePostDate("2026-03-02");
    const TPostDate december = *ParsePostDate("2026-12-24");
    struct Case {
        // A reference, so march and december have to be declared before the table and outlive it.
        const TPostDate& date;
        const char *format, *lang, *shown;
    } const cases[] = {
        {march, "d MMMM yyyy", "", "2 March 2026"},
        {march, "d MMMM yyyy", "en-GB", "2 March 2026"},
        {march, "d MMMM yyyy", "xx", "2 March 2026"},
        {march, "d MMMM yyyy", "d", "2 March 2026"},
        {march, "d. MMMM yyyy", "de", "2. März 2026"},
        {march, "d. MMM yyyy", "de-AT", "2. Mär 2026"},
        {march, "d. MMMM", "DE_ch", "2. März"},
        {march, "d MMMM yyyy", " fr ", "2 mars 2026"},
        {december, "d MMM yyyy", "fr-CA", "24 déc. 2026"},
        {march, "d 'de' MMMM 'de' yyyy", "es", "2 de marzo de 2026"},
        {march, "d MMMM yyyy", "it", "2 marzo 2026"},
        {march, "d MMMM yyyy", "nl-BE", "2 maart 2026"},
        {march, "d MMM yyyy", "nl", "2 mrt 2026"},
        {march, "d 'de' MMMM 'de' yyyy", "pt-BR", "2 de março de 2026"},
        {march, "d MMMM yyyy", "sv", "2 mars 2026"},
        {march, "d. MMMM yyyy", "da", "2. marts 2026"},
        {december, "d. MMMM yyyy", "nb", "24. desember 2026"},
        {december, "d. MMMM yyyy", "no", "24. desember 2026"},
        {december, "d. MMMM yyyy", "nn-NO", "24. desember 2026"},
        {march, "d. MMMM yyyy", "fi", "2. maaliskuuta 2026"},
        {march, "d MMMM yyyy", "pl", "2 marca 2026"},
        {march, "d MMM yyyy", "pl", "2 mar 2026"},
        {december, "d MMMM yyyy", "pl-PL", "24 grudnia 2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPostDate(c.date, c.format, c.lang), c.shown) << c.lang << " " << c.format;
    }
}

TEST(PostDates, EveryLanguageNamesEveryMonth) {
    // Twelve different names, full and short, in UTF-8, for every language.
    for (const char* lang :
         {"en", "de", "fr", "es", "it", "nl", "pt", "sv", "da", "nb", "fi", "pl"}) {
        for (const char* format : {"MMMM", "MMM"}) {
            std::vector<std::string> names;
            for (int month = 1; month <= 12; ++month) {
                const std::string name = FormatPostDate({2026, month, 1}, format, lang);
                EXPECT_FALSE(name.empty()) << lang << " " << month;
                // The loop has no step of its own: ReadUtf8 moves at past the character it read,
                // and the assertion ends the test at the first byte that is not valid.
                for (std::size_t at = 0; at < name.size();) {
                    char32_t code;
                    ASSERT_TRUE(ReadUtf8(name, at, code)) << lang << " " << name;
                }
                names.push_back(name);
            }
            // unique drops only equal neighbours, so the names are sorted first. If it returns the
            // old end, nothing was dropped and all twelve differ.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(std::unique(names.begin(), names.end()), names.end())
                << lang << " " << format;
        }
    }
}

// ParsePostDate refuses such months, so these dates are built by hand. The number appears without
// padding, for the long and the short pattern alike.
TEST(PostDates, AMonthOutOfRangeShowsItsNumber) {
    EXPECT_EQ(FormatPostDate({2026, 13, 1}, "MMMM MMM", "en"), "13 13");
    EXPECT_EQ(FormatPostDate({2026, 0, 1}, "MMMM", "de"), "0");
}

// A date shows the writer's time of day, in the zone it was written in:
// nothing is converted to the reader's, or to UTC.
TEST(PostDates, AZonedDateShowsAsWritten) {
    const char* const cases[][2] = {
        {"2026-03-02T09:30+02:00", "2 March 2026 09:30:00"},
        {"2026-03-03T00:30-05:00", "3 March 2026 00:30:00"},
        {"2026-03-02T23:59:59Z", "2 March 2026 23:59:59"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(FormatPostDate(*ParsePostDate(text), "d MMMM yyyy HH:mm:ss", "en"), shown);
    }
    // An empty format gives the ISO text, which keeps the zone but writes its offset with the
    // colon.
    EXPECT_EQ(FormatPostDate(*ParsePostDate("2026-03-02T09:30+0200"), "", "de"),
              "2026-03-02T09:30+02:00");
}

// What read before reads and shows as before, every way a site shows it:
// its ISO text ([date.iso]), its form in a format ([date]) and its time in
// a feed.
TEST(PostDates, DatesThatReadBeforeShowAsBefore) {
    struct Case {
        const char *text, *iso, *shown, *atom;
    } const cases[] = {
        {"2026-03-02", "2026-03-02", "2 Mar 2026 00:00:00", "2026-03-02T00:00:00Z"},
        {" 2026-03-02\t", "2026-03-02", "2 Mar 2026 00:00:00", "2026-03-02T00:00:00Z"},
        {"2026-03-02T09:30", "2026-03-02T09:30", "2 Mar 2026 09:30:00", "2026-03-02T09:30:00Z"},
        {"2026-03-02 09:30", "2026-03-02T09:30", "2 Mar 2026 09:30:00", "2026-03-02T09:30:00Z"},
        {"2026-03-02T09:30:00", "2026-03-02T09:30", "2 Mar 2026 09:30:00", "2026-03-02T09:30:00Z"},
        {"2026-03-02T09:30:15", "2026-03-02T09:30:15", "2 Mar 2026 09:30:15",
         "2026-03-02T09:30:15Z"},
        {"2024-02-29T23:59:59", "2024-02-29T23:59:59", "29 Feb 2024 23:59:59",
         "2024-02-29T23:59:59Z"},
        {"0001-01-01", "0001-01-01", "1 Jan 0001 00:00:00", "0001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        const std::optional<TPostDate> date = ParsePostDate(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->Zone, TZone::None) << c.text;
        EXPECT_EQ(IsoDateText(*date), c.iso) << c.text;
        EXPECT_EQ(FormatPostDate(*date, "d MMM yyyy HH:mm:ss", "en"), c.shown) << c.text;
        // The feed's form fills in what the date leaves out: 2026-03-02 becomes
        // 2026-03-02T00:00:00Z, with midnight for the time and UTC for the zone.
        EXPECT_EQ(AtomDate(*date), c.atom) << c.text;
    }
}

TEST(PostDates, EmptyFormatGivesTheIsoDate) {
    // The language plays no part here, as the ISO text has no month name.
    EXPECT_EQ(FormatPostDate(*ParsePostDate("2026-03-02"), "", "de"), "2026-03-02");
    EXPECT_EQ(FormatPostDate(*ParsePostDate("2026-03-02 09:30"), "", "de"), "2026-03-02T09:30");
    // A date without a time shows midnight.
    EXPECT_EQ(FormatPostDate(*ParsePostDate("2026-03-02"), "HH:mm", "en"), "00:00");
}

// A paragraph element with words wins over text before it, such as a heading; without one, the
// first run of loose text is taken. Inline tags vanish without a gap while a br counts as a blank,
// so He<b>llo</b><br>world gives Hello world. A no-break space counts as a blank too, which is why
// a paragraph holding only &nbsp; is passed over. A > inside a quoted attribute does not end the
// tag, and </scripts> does not close a script.
TEST(PostDates, SummaryIsTheFirstParagraphWithWords) {
    const char* const cases[][2] = {
        {"<h1>Title</h1><p>First <b>bold</b> para.</p><p>Second</p>", "First bold para."},
        {"<p>  </p><p>\n  Real\n\n  text  </p>", "Real text"},
        {"<p><img src='x.png'></p>\n<p>Words</p>", "Words"},
        {"<p>He<b>llo</b><br>world<br/>again</p>", "Hello world again"},
        {"<P CLASS=\"a>b\" title='<p>'>Upper</P>", "Upper"},
        {"<pre>code</pre><p>para</p>", "para"},
        {"<p>Unclosed paragraph<div>block</div>", "Unclosed paragraph"},
        {"<p>Open to the end", "Open to the end"},
        {"<!-- <p>hidden</p> --><script>var s = '<p>x</p>';</script><STYLE>p{}</style>"
         "<p>Shown</p>",
         "Shown"},
        {"<script>a</scripts></script><p>After</p>", "After"},
        // No paragraph element: the first run of text between blank lines
        // or blocks.
        {"Intro line\none more\n\nSecond para", "Intro line one more"},
        {"\n \r\n Intro\r\n \r\nNext", "Intro"},
        {"<h2>Heading</h2>Body text<ul><li>item</li></ul>", "Heading"},
        {"<div> </div><div>Inside <em>a</em> division</div><div>Next</div>", "Inside a division"},
        {"<p></p>Loose text", "Loose text"},
        {"<p>&nbsp;</p><p>&#160;&nbsp;Words&nbsp;&nbsp;here&#xA0;</p>", "Words here"},
        {"", ""},
        {"<p> </p><br>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstParagraphSummary(c[0]), c[1]) << c[0];
}

// The result can go into a page as it is, so whole references are kept as written and never
// escaped twice. An & that starts no valid reference is escaped, as in &#0; and &;, and so is a <
// that opens no tag, as in x <3 y. A > is left alone.
TEST(PostDates, SummaryStaysHtmlText) {
    const char* const cases[][2] = {
        {"<p>Tom &amp; Jerry &eacute;t&#233; &#x263A; &check;</p>",
         "Tom &amp; Jerry &eacute;t&#233; &#x263A; &check;"},
        {"<p>a & b, 1 < 2 > 0, &#0; &;</p>", "a &amp; b, 1 &lt; 2 > 0, &amp;#0; &amp;;"},
        {"<p>x <3 y</p>", "x &lt;3 y"},
        {"<p>ends with <</p>", "ends with &lt;"},
        {"<p>Café naïve ✓</p>", "Café naïve ✓"},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstParagraphSummary(c[0]), c[1]) << c[0];
}

// The limit counts characters, with a reference as one, and leaves out the added ellipsis. At 9
// the text would stop at "one two t", so it goes back to "one two"; at 7 it ends just where a word
// does and keeps it. If not even the first word fits, the word itself is cut: limit 2 gives "on…".
TEST(PostDates, SummaryIsCutAfterAWholeWord) {
    struct Case {
        const char* html;
        std::size_t limit;
        const char* summary;
    } const cases[] = {
        {"one two three four", 18, "one two three four"},
        {"one two three four", 17, "one two three…"},
        {"one two three four", 9, "one two…"},
        {"one two three four", 8, "one two…"},
        {"one two three four", 7, "one two…"},
        {"one two three four", 3, "one…"},
        {"one two three four", 2, "on…"},
        {"abcdefghij", 4, "abcd…"},
        {"ääääää", 3, "äää…"},
        {"&amp;&amp;&amp;&amp;", 2, "&amp;&amp;…"},
        {"Café &eacute;tude finale", 6, "Café…"},
        {"Café &eacute;tude finale", 11, "Café &eacute;tude…"},
        {"a < b < c < d", 5, "a &lt; b…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstParagraphSummary(c.html, c.limit), c.summary) << c.html << " / " << c.limit;
    }
}

TEST(PostDates, SummaryNeverSplitsACharacterOrReference) {
    const std::string html =
        "<p>Ünïcödé &amp; &eacute;&eacute; text 日本語の文章 &#x1F600;😀 "
        "averyveryverylongwordwithoutblanks end</p>";
    // A limit far above the text's length gives the uncut summary, against which the shorter ones
    // are held.
    const std::string whole = FirstParagraphSummary(html, 1000);
    // With each reference as one character the text has 66, so the limits from 0 to 80 take in
    // every place for a cut as well as summaries left whole.
    for (std::size_t limit = 0; limit <= 80; ++limit) {
        const std::string summary = FirstParagraphSummary(html, limit);
        const bool cut = summary != whole;
        std::string_view text = summary;
        if (cut) {
            ASSERT_TRUE(text.ends_with("…")) << summary;
            // The ellipsis is one character but three bytes in UTF-8, so its size in bytes is what
            // has to come off.
            text.remove_suffix(std::string_view("…").size());
            // Apart from the ellipsis, a cut summary must be an unchanged beginning of the whole
            // one.
            EXPECT_EQ(whole.compare(0, text.size(), text), 0) << summary;
        }
        // Valid UTF-8 whose references are whole, at most limit of them.
        std::size_t characters = 0;
        // Counts as the limit does: each pass takes one reference or one character, and the body
        // moves at, not the loop header.
        for (std::size_t at = 0; at < text.size(); ++characters) {
            if (text[at] == '&') {
                const std::size_t end = text.find(';', at);
                ASSERT_NE(end, std::string_view::npos) << summary;
                // The longest reference in the text, &#x1F600;, has its semicolon 8 bytes after
                // the &. A greater distance means that the & was cut from its own end and found
                // the semicolon of a later reference.
                ASSERT_LE(end - at, 9u) << summary;
                at = end + 1;
            } else {
                char32_t code;
                ASSERT_TRUE(ReadUtf8(text, at, code)) << summary;
            }
        }
        EXPECT_LE(characters, limit) << summary;
        // The blank before the dropped word has to go as well, so that the ellipsis follows the
        // last word directly.
        EXPECT_FALSE(text.ends_with(" ")) << summary;
    }
}

// Whatever HTML a page holds, broken or not, its summary is HTML text: no
// tag, every "&" the start of a whole reference.
TEST(PostDates, SummaryOfAnyHtmlIsHtmlText) {
    const char* const pieces[] = {
        "<p>",    "</p>",       "<P class='a>b'>",
        "<div>",  "</div>",     "<br>",
        "<b>",    "</b>",       "<",
        ">",      "&",          "&amp;",
        "&#233;", "&#0;",       "&nbsp;",
        "&x",     ";",          "é",
        "\xFF",   " ",          "\n\n",
        "word",   "<script>",   "</script",
        "<!--",   "-->",        "<!",
        "'",      "\"",         "<pre>",
        "ü",      "<a href=\"",
    };
    std::mt19937 random(20260302);
    // Up to 30 pieces are joined, and 0 gives empty HTML. Several pieces are broken by themselves,
    // such as a tag with an open quote, a comment that may never close and a byte that is not
    // UTF-8.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(0, 30);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        for (std::size_t n = length(random); n > 0; --n) html += pieces[piece(random)];
        // The limit runs through 0 to 39 with the rounds, so cuts are tried on broken HTML too.
        const std::string summary = FirstParagraphSummary(html, round % 40);
        // Only < is ruled out, since a > may stay in the text unescaped.
        EXPECT_EQ(summary.find('<'), std::string::npos) << html;
        for (std::size_t at = summary.find('&'); at != std::string::npos;
             at = summary.find('&', at + 1)) {
            const std::size_t end = summary.find(';', at);
            ASSERT_NE(end, std::string::npos) << html << "\n" << summary;
            // Finding some later semicolon is not enough. For a bare & before a word, as in "&
            // word &amp;", the search stops at the semicolon of &amp;, and the blank in between
            // gives it away.
            for (std::size_t i = at + 1; i < end; ++i) {
                const char c = summary[i];
                EXPECT_TRUE(c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                            (c >= 'A' && c <= 'Z'))
                    << html << "\n"
                    << summary;
            }
        }
    }
}

}  // namespace
