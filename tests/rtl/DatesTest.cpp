/*
 * Checks the date and time routines declared in rtl/SysUtils.h: encoding, decoding, formatting,
 * parsing, DOS packing and the clock. A TDateTime is a floating-point count of days from
 * 1899-12-30 with the time of day as its fraction, and most checks compare such numbers or their
 * text with fixed tables. Formatting is tested twice over: a Moment goes through ValueOf into
 * FormatDateTime and, still as plain fields, into ReferenceFormat, and the two texts must match.
 * The expected texts depend on the shared FormatSettings, which no test here changes, so they hold
 * only for year-month-day dates, 24-hour times and English names.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
namespace {

struct YMD {
    uint16_t year, month, day;
};

// Day 0 is a Saturday and DayOfWeek numbers it 7, so 1 stands for Sunday: 1900-01-01, serial 2,
// gives 2 for Monday. Each serial is also decoded with three quarters of a day added, which must
// not move the date.
TEST(Dates, EncodeAndDecodeCountDaysFrom18991230)
{
    const struct {
        YMD date;
        double serial;
        int dayOfWeek;
    } cases[] = {
        {{1899, 12, 30}, 0, 7},   {{1899, 12, 29}, -1, 6},      {{1900, 1, 1}, 2, 2},
        {{2000, 1, 1}, 36526, 7}, {{2000, 2, 29}, 36585, 3},    {{2026, 12, 17}, 46373, 5},
        {{1, 1, 1}, -693593, 2},  {{9999, 12, 31}, 2958465, 6}, {{1600, 3, 1}, -109511, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(EncodeDate(c.date.year, c.date.month, c.date.day), c.serial);
        uint16_t y = 0, m = 0, d = 0;
        // Before the epoch the time of day is subtracted.
        DecodeDate(c.serial >= 0 ? c.serial + 0.75 : c.serial - 0.75, y, m, d);
        EXPECT_EQ(y, c.date.year);
        EXPECT_EQ(m, c.date.month);
        EXPECT_EQ(d, c.date.day);
        EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 does.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
}

TEST(Dates, BeforeTheEpochTheFractionStillRunsForward)
{
    uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    // The whole part, -1, picks the day 1899-12-29, and the size of the fraction, 0.25, is 6 hours
    // after that day's midnight. Plain number order would put -1.25 before -1, yet it is the later
    // moment of the same day.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    const TDateTime back = StrToDateTime("1899-12-29 06:00:00");
    EXPECT_DOUBLE_EQ(back, -1.25);
    EXPECT_EQ(DateTimeToStr(-1.25), "1899-12-29 06:00:00");
}

TEST(Dates, TimeRoundingUpToMidnightMovesToTheNextDay)
{
    // The value lies about 9 microseconds before midnight, so rounding to whole milliseconds
    // reaches 24:00 and must carry into the date. 2024 is a leap year, which makes the next day 29
    // February; the text then shows no time because the time is exactly midnight.
    const TDateTime almost = EncodeDate(2024, 2, 28) + 0.9999999999;
    EXPECT_EQ(DateTimeToStr(almost), "2024-02-29");
    // Starting from 1 shows that DecodeTime really writes the fields. They are unsigned, so the
    // sum is 0 only if all four are 0.
    uint16_t h = 1, n = 1, s = 1, ms = 1;
    DecodeTime(almost, h, n, s, ms);
    EXPECT_EQ(h + n + s + ms, 0);
}

TEST(Dates, OutOfRangeValuesDecodeToZeroInsteadOfFailing)
{
    // The calendar runs from serial -693593 (0001-01-01) to the end of day 2958465 (9999-12-31).
    // The last value is the first midnight past that range; the huge and non-finite ones have no
    // integer day at all.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                     -694000.0, 2958466.0}) {
        SCOPED_TRACE(v);
        uint16_t y = 1, m = 1, d = 1;
        DecodeDate(v, y, m, d);
        EXPECT_EQ(y + m + d, 0);
        EXPECT_EQ(DayOfWeek(v), 0);
        EXPECT_EQ(DateTimeToFileDate(v), 0);
        // Only the absence of an exception is checked here, not the text. The format reaches the
        // weekday and month names, which are looked up by index, so a zero month or weekday must
        // not break the lookup.
        EXPECT_NO_THROW(FormatDateTime("dddddd tt", v));
        // The Try form leaves its output alone on failure, so a caller can preset a default, here
        // 7.
        TDateTime unchanged = 7;
        EXPECT_FALSE(TryFloatToDateTime(v, unchanged));
        EXPECT_EQ(unchanged, 7);
        EXPECT_THROW(FloatToDateTime(v), EConvertError);
    }
    // The first and last moments of the calendar, and one before 1899-12-30, are dates.
    for (double v : {-693593.0, -1.25, 2958465.5}) {
        TDateTime result = 0;
        EXPECT_TRUE(TryFloatToDateTime(v, result)) << v;
        EXPECT_EQ(result, v);
        EXPECT_EQ(FloatToDateTime(v), v);
    }
    try {
        FloatToDateTime(1e300);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1E300' is not a valid date and time");
    }
}

TEST(Dates, EncodeRejectsImpossibleFields)
{
    // Each row breaks one rule: no leap day in 1900, month above 12, year below 1, 31 April, day
    // 0, and year above 9999.
    const YMD badDates[] = {{1900, 2, 29}, {2023, 13, 1}, {0, 1, 1}, {2000, 4, 31}, {2000, 1, 0}, {10000, 1, 1}};
    for (const auto& b : badDates) {
        TDateTime out = 123;
        EXPECT_FALSE(TryEncodeDate(b.year, b.month, b.day, out));
        EXPECT_EQ(out, 123);
        try {
            EncodeDate(b.year, b.month, b.day);
            ADD_FAILURE() << b.year << "-" << b.month << "-" << b.day;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
    }
    const uint16_t badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
    for (const auto& t : badTimes) {
        TDateTime out = 0;
        EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], out));
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to time encode");
        }
    }
    // The last millisecond of the day is number 86399999 of 86400000, so a time of day stays below
    // 1. The 1.0 keeps the division in floating point.
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), (MSecsPerDay - 1.0) / MSecsPerDay);
}

TEST(Dates, FormatDateTimeLetters)
{
    // Tuesday 2024-03-05 14:07:09.045
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    // The slash and colon print as the separators from the settings, so d/m/yy gives 5-3-24. In
    // hh:mm the mm means minutes because it follows an hour; elsewhere it is the month. An empty
    // format acts as c.
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"d/m/yy", "5-3-24"},
        {"DD.MM.YYYY", "05.03.2024"},
        {"ddd dddd", "Tue Tuesday"},
        {"mmm mmmm", "Mar March"},
        {"h:n:s.z", "14:7:9.45"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"hh:mm", "14:07"},
        {"h am/pm", "2 pm"},
        {"h AM/PM", "2 PM"},
        {"hh a/p", "02 p"},
        {"h ampm", "2 PM"},
        {"'yyyy' yyyy", "yyyy 2024"},
        {"\"d\"d", "d5"},
        {"c", "2024-03-05 14:07:09"},
        {"", "2024-03-05 14:07:09"},
        {"t|tt", "14:07|14:07:09"},
        {"ddddd", "2024-03-05"},
        {"dddddd", "Tuesday, March 5, 2024"},
        {"x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, v), c.expected) << c.format;
    }
    // On the 12-hour clock both hour 0 and hour 12 are written as 12, and only the marker tells
    // them apart.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeDate(2024, 3, 5)), "12:00 am");
    EXPECT_EQ(FormatDateTime("h:nn ampm", EncodeTime(12, 30, 0, 0)), "12:30 PM");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(DateToStr(v), "2024-03-05");
    EXPECT_EQ(TimeToStr(v), "14:07:09");
}

// A moment given by its calendar fields, so that the reference below never decodes a TDateTime.
struct Moment {
    int year, month, day, hour, minute, second, msec;
};

// Joins date and time by the sign rule of TDateTime: before day 0 the time is subtracted. For
// 1850-06-15 06:30 the date is a negative whole number, and adding the time would yield a value
// that decodes to another day. The fields must form a valid date and time, as EncodeDate and
// EncodeTime throw otherwise.
TDateTime ValueOf(const Moment& m)
{
    const TDateTime date =
        EncodeDate(static_cast<uint16_t>(m.year), static_cast<uint16_t>(m.month), static_cast<uint16_t>(m.day));
    const TDateTime time = EncodeTime(static_cast<uint16_t>(m.hour), static_cast<uint16_t>(m.minute),
                                      static_cast<uint16_t>(m.second), static_cast<uint16_t>(m.msec));
    return date >= 0 ? date + time : date - time;
}

// A second, separate reading of the documented format letters, written without looking at the formatter: the
// format is first cut into tokens (quoted text, am/pm markers, runs of one letter, single characters) and each
// token is then written from the fields; the weekday comes from the standard calendar.
class ReferenceFormat {
public:
    // WriteTokens calls back into this method for c, t and runs of five or more d, passing a
    // format from FormatSettings. Those formats must therefore not be empty or lead back to
    // themselves, or the recursion would not end.
    static std::string Write(std::string_view format, const Moment& m)
    {
        return WriteTokens(Tokens(format.empty() ? std::string_view("c") : format), m);
    }

private:
    enum class Kind { Text, Letters, Marker };
    struct Token {
        Kind kind;
        std::string text; // Text: what to write; Marker: the marker as written in the format
        char letter = 0;  // lower case: the letter of a run, or the letter a Text token writes (0 for none)
        size_t count = 0; // the length of the run
    };

    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
    static bool IsLetter(char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; }

    // The marker has to be given in lower case, as only the format's characters are folded. The
    // index must not exceed the format's length, because the unsigned subtraction would wrap.
    static bool MarkerAt(std::string_view format, size_t i, std::string_view marker)
    {
        if (format.size() - i < marker.size()) {
            return false;
        }
        for (size_t k = 0; k < marker.size(); ++k) {
            if (Lower(format[i + k]) != marker[k]) {
                return false;
            }
        }
        return true;
    }

    // Tries quoted text first, then markers, then letter runs, and last single characters. The
    // order matters: letters inside quotes must stay literal, and am/pm must be taken whole before
    // its m could be read as a month.
    static std::vector<Token> Tokens(std::string_view format)
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < format.size()) {
            const char c = format[i];
            if (c == '\'' || c == '"') {
                const size_t close = format.find(c, i + 1);
                // A quote without a partner takes the rest of the format. The index then ends one
                // past the length, which still stops the loop.
                const size_t end = close == std::string_view::npos ? format.size() : close;
                // The token's letter stays 0, so quoted text does not affect how a later m is
                // read: hh'x'mm gives 14x07, but hhxmm gives 14x03.
                tokens.push_back({Kind::Text, std::string(format.substr(i + 1, end - i - 1))});
                i = end + 1;
                continue;
            }
            bool marker = false;
            for (std::string_view m : {"am/pm", "a/p", "ampm"}) {
                // The flag is tested first because the index has already moved once a marker is
                // found; without it a second marker right behind could be taken in the same pass.
                if (!marker && MarkerAt(format, i, m)) {
                    tokens.push_back({Kind::Marker, std::string(format.substr(i, m.size()))});
                    i += m.size();
                    marker = true;
                }
            }
            if (marker) {
                continue;
            }
            const char letter = Lower(c);
            // The letter c is missing from this set because it never forms a run: cc makes two
            // tokens, each writing the full date and time.
            if (std::string_view("dmyhnszt").find(letter) != std::string_view::npos) {
                size_t count = 1;
                while (i + count < format.size() && Lower(format[i + count]) == letter) {
                    ++count;
                }
                tokens.push_back({Kind::Letters, {}, letter, count});
                i += count;
            } else if (letter == 'c') {
                tokens.push_back({Kind::Letters, {}, 'c', 1});
                ++i;
            } else {
                const char out = c == '/' ? FormatSettings.DateSeparator : c == ':' ? FormatSettings.TimeSeparator : c;
                // A plain letter is remembered and so ends the reach of a preceding h. Separators,
                // spaces and digits carry 0, which lets h:m still mean minutes.
                tokens.push_back({Kind::Text, std::string(1, out), IsLetter(c) ? letter : '\0'});
                ++i;
            }
        }
        return tokens;
    }

    static std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

    // Pads on the left and never cuts: 45 at width 3 gives 045, and a longer number comes out
    // whole.
    static std::string Digits(int v, size_t width)
    {
        std::string s = std::to_string(v);
        return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
    }

    // Takes the weekday from the chrono calendar and not from DayOfWeek, so an error there cannot
    // hide. The result indexes the day names directly, which requires those lists to begin with
    // Sunday.
    static int WeekDayIndex(const Moment& m)
    {
        using namespace std::chrono;
        const sys_days days{year{m.year} / month{static_cast<unsigned>(m.month)} / day{static_cast<unsigned>(m.day)}};
        return static_cast<int>(weekday{days}.c_encoding()); // 0 = Sunday
    }

    static std::string WriteTokens(const std::vector<Token>& tokens, const Moment& m)
    {
        std::string out;
        // Holds the last letter that counted, across separators and quoted text, for the choice
        // between month and minutes. It is local to the call, so a nested settings format starts
        // afresh.
        char previousLetter = 0;
        for (size_t k = 0; k < tokens.size(); ++k) {
            const Token& t = tokens[k];
            if (t.kind == Kind::Text) {
                out += t.text;
                if (t.letter != '\0') {
                    previousLetter = t.letter;
                }
                continue;
            }
            if (t.kind == Kind::Marker) {
                const bool pm = m.hour >= 12;
                // The length alone tells the markers apart: 5 for am/pm, 3 for a/p, 4 for ampm.
                // The first two are copied from the format with their case, so Am/pM writes pM
                // after noon; ampm takes its text from the settings.
                if (t.text.size() == 5) {
                    out += pm ? t.text.substr(3, 2) : t.text.substr(0, 2);
                } else if (t.text.size() == 3) {
                    out += pm ? t.text[2] : t.text[0];
                } else {
                    out += pm ? FormatSettings.TimePMString : FormatSettings.TimeAMString;
                }
                // Any value but h would do: an m after a marker is a month again, so hh:mm am/pm
                // mm gives 02:07 pm 03.
                previousLetter = 'a';
                continue;
            }
            const size_t n = t.count;
            switch (t.letter) {
            case 'c':
                out += Write(FormatSettings.ShortDateFormat, m);
                // Milliseconds do not count here: half a second past midnight on 9999-12-31 is
                // written as the date alone.
                if (m.hour != 0 || m.minute != 0 || m.second != 0) {
                    out += " " + Write(FormatSettings.LongTimeFormat, m);
                }
                break;
            case 'd':
                if (n == 1) {
                    out += std::to_string(m.day);
                } else if (n == 2) {
                    out += Two(m.day);
                } else if (n == 3) {
                    out += FormatSettings.ShortDayNames[static_cast<size_t>(WeekDayIndex(m))];
                } else if (n == 4) {
                    out += FormatSettings.LongDayNames[static_cast<size_t>(WeekDayIndex(m))];
                } else if (n == 5) {
                    out += Write(FormatSettings.ShortDateFormat, m);
                } else {
                    out += Write(FormatSettings.LongDateFormat, m);
                }
                break;
            case 'm':
                // Only a directly preceding hour turns m into minutes. In hh nn mm the last letter
                // was n, so mm writes the month, 03, for the March moment.
                if (previousLetter == 'h') {
                    out += n == 1 ? std::to_string(m.minute) : Two(m.minute);
                } else if (n == 1) {
                    out += std::to_string(m.month);
                } else if (n == 2) {
                    out += Two(m.month);
                } else if (n == 3) {
                    out += FormatSettings.ShortMonthNames[static_cast<size_t>(m.month - 1)];
                } else {
                    out += FormatSettings.LongMonthNames[static_cast<size_t>(m.month - 1)];
                }
                break;
            case 'y':
                out += n <= 2 ? Two(m.year % 100) : Digits(m.year, 4);
                break;
            case 'h': {
                // Only a marker later in the same format switches this hour to 12-hour form. With
                // am/pm h the marker comes first, and 14 o'clock gives pm 14.
                bool twelveHours = false;
                for (size_t j = k + 1; j < tokens.size(); ++j) {
                    twelveHours = twelveHours || tokens[j].kind == Kind::Marker;
                }
                // Maps 0 to 12, 12 to 12 and 14 to 2: (14 + 11) % 12 is 1, plus 1 is 2. A plain
                // remainder would write midnight and noon as 0.
                const int hour = twelveHours ? (m.hour + 11) % 12 + 1 : m.hour;
                out += n == 1 ? std::to_string(hour) : Two(hour);
                break;
            }
            case 'n':
                out += n == 1 ? std::to_string(m.minute) : Two(m.minute);
                break;
            case 's':
                out += n == 1 ? std::to_string(m.second) : Two(m.second);
                break;
            case 'z':
                // One or two z write the bare number, 45, not a fraction; three or more pad it to
                // 045.
                out += n < 3 ? std::to_string(m.msec) : Digits(m.msec, 3);
                break;
            case 't':
                out += Write(n == 1 ? FormatSettings.ShortTimeFormat : FormatSettings.LongTimeFormat, m);
                break;
            }
            // After c or t this stores that letter itself, not the last one used inside the nested
            // format, so a following m is a month.
            previousLetter = t.letter;
        }
        return out;
    }
};

// The next test picks rows by index, so inserting or reordering rows would change the meaning of
// its cases; new rows belong at the end.
const Moment Moments[] = {
    {2024, 3, 5, 14, 7, 9, 45},      // 0: Tuesday afternoon, one-digit fields
    {1999, 12, 31, 23, 59, 59, 999}, // 1: Friday, the last millisecond of a year
    {2000, 1, 1, 0, 0, 0, 0},        // 2: Saturday midnight
    {1899, 12, 30, 12, 0, 0, 0},     // 3: Saturday noon of day 0
    {1, 1, 1, 9, 5, 3, 7},           // 4: Monday of the first year
    {9999, 12, 31, 0, 0, 0, 500},    // 5: Friday, milliseconds only
    {1850, 6, 15, 6, 30, 0, 0},      // 6: Saturday before day 0
    {2023, 11, 11, 11, 11, 11, 111}, // 7: Saturday, all ones
};

TEST(Dates, FormatDateTimeTakesEachRunOfALetterAsOneSpecifier)
{
    // Expected texts worked out by hand from the documented letters; the reference must agree with them too.
    const struct {
        const char* format;
        int moment;
        const char* expected;
    } cases[] = {
        {"hhh", 0, "14"},
        {"hhhh", 7, "11"},
        {"nnn nnnn", 0, "07 07"},
        {"sss", 0, "09"},
        {"mmmmm", 0, "March"},
        {"MMMMMMM", 1, "December"},
        {"ddddddd", 0, "Tuesday, March 5, 2024"},
        {"dddddddd", 4, "Monday, January 1, 0001"},
        {"ttt", 0, "14:07:09"},
        {"zzzz", 0, "045"},
        {"zz", 0, "45"},
        {"y yyy yyyyy", 4, "01 0001 0001"},
        {"h:m", 0, "14:7"},
        {"h:mmm", 0, "14:07"},
        {"hmmmmm", 4, "905"},
        {"hh'x'mm", 0, "14x07"},
        {"hhxmm", 0, "14x03"},
        {"hh nn mm", 0, "14 07 03"},
        {"hh:mm am/pm mm", 0, "02:07 pm 03"},
        {"hhh:nnnn:ssss.zzzz", 1, "23:59:59.999"},
        {"h am/pm", 2, "12 am"},
        {"h AM/PM", 3, "12 PM"},
        {"hh a/P", 6, "06 a"},
        {"h ampm", 7, "11 AM"},
        {"am/pm h", 0, "pm 14"},
        {"c", 5, "9999-12-31"},
        {"c", 3, "1899-12-30 12:00:00"},
        {"", 6, "1850-06-15 06:30:00"},
        {"c", 2, "2000-01-01"},
        {"d/m/yy", 0, "5-3-24"},
        {"ddd mmm dd", 6, "Sat Jun 15"},
        {"tt.zzz", 1, "23:59:59.999"},
    };
    // Formatter and reference are both held to the handwritten text, so a misreading shared by the
    // two would still show. For example, hmmmmm at 09:05 is hour 9 followed by two-digit minutes,
    // 905.
    for (const auto& c : cases) {
        const Moment& m = Moments[c.moment];
        SCOPED_TRACE(std::string(c.format) + " at moment " + std::to_string(c.moment));
        EXPECT_EQ(FormatDateTime(c.format, ValueOf(m)), c.expected);
        EXPECT_EQ(ReferenceFormat::Write(c.format, m), c.expected);
    }
}

TEST(Dates, FormatDateTimeAgreesWithASeparateReadingOfTheRules)
{
    const char* const formats[] = {
        "d",
        "dd",
        "ddd",
        "dddd",
        "ddddd",
        "dddddd",
        "ddddddd",
        "m",
        "mm",
        "mmm",
        "mmmm",
        "mmmmm",
        "y",
        "yy",
        "yyy",
        "yyyy",
        "yyyyy",
        "h",
        "hh",
        "hhh",
        "n",
        "nn",
        "nnn",
        "s",
        "ss",
        "sss",
        "z",
        "zz",
        "zzz",
        "zzzz",
        "t",
        "tt",
        "ttt",
        "c",
        "",
        "h:m",
        "hh:mm",
        "h:mmm:ss",
        "hhmmmm",
        "h m",
        "m h m",
        "hh\"h\"mm",
        "hhQmm",
        "H:MM:SS",
        "DD/MM/YYYY",
        "YYYY-MM-DD HH:NN:SS.ZZZ",
        "dddd, d mmmm yyyy",
        "h am/pm",
        "hh:nn AM/PM",
        "h Am/pM",
        "hh:nn a/p",
        "hh A/P",
        "h ampm",
        "hhh:nn am/pm",
        "am/pm h",
        "'hh:nn' hh:nn",
        "\"mm\" mm",
        "c t",
        "tt.zzz",
        "hh:mm am/pm mm",
        "mmmm' 'h:mm",
        "x y/z",
        "h/m",
        "dddddd (ddd) 'at' t",
    };
    // Every format meets every moment. A new format needs no expected text, since the reference
    // supplies it from the same fields.
    for (const Moment& m : Moments) {
        const TDateTime value = ValueOf(m);
        for (const char* format : formats) {
            EXPECT_EQ(FormatDateTime(format, value), ReferenceFormat::Write(format, m))
                << "format \"" << format << "\" at " << m.year << "-" << m.month << "-" << m.day << " " << m.hour << ":"
                << m.minute << ":" << m.second << "." << m.msec;
        }
    }
}

TEST(Dates, StrToTimeReadsHoursWithOptionalFields)
{
    // With a marker, before or after the time, the hour must lie in 1 to 12, so 0 AM and 13 PM
    // fail. A colon needs digits on both sides, and milliseconds take at most three digits.
    const struct {
        const char* text;
        bool valid;
        Moment time; // only the time fields count
    } cases[] = {
        {"14", true, {0, 0, 0, 14, 0, 0, 0}},
        {" 6 ", true, {0, 0, 0, 6, 0, 0, 0}},
        {"0", true, {0, 0, 0, 0, 0, 0, 0}},
        {"23", true, {0, 0, 0, 23, 0, 0, 0}},
        {"14:07", true, {0, 0, 0, 14, 7, 0, 0}},
        {"14:07:09", true, {0, 0, 0, 14, 7, 9, 0}},
        {"14:07:09.045", true, {0, 0, 0, 14, 7, 9, 45}},
        {"2 pm", true, {0, 0, 0, 14, 0, 0, 0}},
        {"2PM", true, {0, 0, 0, 14, 0, 0, 0}},
        {"12 am", true, {0, 0, 0, 0, 0, 0, 0}},
        {"12 PM", true, {0, 0, 0, 12, 0, 0, 0}},
        {"AM 9", true, {0, 0, 0, 9, 0, 0, 0}},
        {"24", false, {}},
        {"14:", false, {}},
        {":30", false, {}},
        {"14:60", false, {}},
        {"", false, {}},
        {"0 AM", false, {}},
        {"13 PM", false, {}},
        {"1 4", false, {}},
        {"14h", false, {}},
        {"14:07:09.1234", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No time of day is negative, so -1 reveals whether a failed parse has touched the output.
        TDateTime value = -1;
        EXPECT_EQ(TryStrToTime(c.text, value), c.valid);
        if (c.valid) {
            const TDateTime expected =
                EncodeTime(static_cast<uint16_t>(c.time.hour), static_cast<uint16_t>(c.time.minute),
                           static_cast<uint16_t>(c.time.second), static_cast<uint16_t>(c.time.msec));
            // The comparison is exact, so the parser has to arrive at the very number that
            // EncodeTime returns for the same fields.
            EXPECT_EQ(value, expected);
            EXPECT_EQ(StrToTime(c.text), expected);
        } else {
            EXPECT_EQ(value, -1);
            EXPECT_THROW(StrToTime(c.text), EConvertError);
        }
    }
}

TEST(Dates, DateTimeToStrAndBackRoundTrip)
{
    const TDateTime values[] = {
        EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0),   EncodeDate(2024, 3, 5),
        EncodeDate(1850, 6, 1) + EncodeTime(10, 20, 30, 0), EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0),
        EncodeDate(1, 1, 1) + EncodeTime(0, 0, 1, 0),       EncodeTime(8, 0, 0, 0),
    };
    for (TDateTime v : values) {
        const std::string text = DateTimeToStr(v);
        SCOPED_TRACE(text);
        // The text stops at seconds, and the values carry no milliseconds, so nothing is lost; the
        // tolerance of half a millisecond covers only floating-point rounding.
        EXPECT_NEAR(StrToDateTime(text), v, 0.5 / MSecsPerDay);
        EXPECT_EQ(DateTimeToStr(StrToDateTime(text)), text);
    }
}

TEST(Dates, ParsingAcceptsTheSettingsFormsAndRejectsTheRest)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    // A time without a date falls on day 0, so 12:00 AM is exactly 0. A lone number is read as an
    // hour, which is why 14 passes here and 24 is among the rejected texts.
    const struct {
        const char* text;
        TDateTime expected;
    } good[] = {
        {"2024-3-5", day},
        {" 2024 - 03 - 05 ", day},
        {"2024-03-05 14:07", day + EncodeTime(14, 7, 0, 0)},
        {"2024-03-05 2:07:09 pm", day + EncodeTime(14, 7, 9, 0)},
        {"2024-03-05 14:07:09.045", day + EncodeTime(14, 7, 9, 45)},
        {"14:07:09", EncodeTime(14, 7, 9, 0)},
        {"12:00 AM", 0},
        {"PM 12:30", EncodeTime(12, 30, 0, 0)},
        {"2 PM", EncodeTime(14, 0, 0, 0)},
        {"14", EncodeTime(14, 0, 0, 0)},
        {"2024-03-05 9", day + EncodeTime(9, 0, 0, 0)},
    };
    for (const auto& g : good) {
        TDateTime v = -1;
        EXPECT_TRUE(TryStrToDateTime(g.text, v)) << g.text;
        // The tolerance, 1e-9 of a day, is under a tenth of a millisecond, so a parse that is off
        // by one millisecond still fails.
        EXPECT_NEAR(v, g.expected, 1e-9) << g.text;
    }
    const char* bad[] = {"",         "abc", "2024-02-30",     "2024-13-01", "2024-03-05x",     "25:00",
                         "13:00 PM", "24",  "2024-03-05 14:", "2024--03",   "99999999999-1-1", "10:00:00.1234"};
    for (const char* b : bad) {
        TDateTime v = 7;
        EXPECT_FALSE(TryStrToDateTime(b, v)) << b;
        EXPECT_EQ(v, 7);
        EXPECT_EQ(StrToDateTimeDef(b, 3), 3);
    }
    EXPECT_EQ(StrToDate("2024-03-05"), day);
    // The narrower parsers refuse text holding more than their own part instead of ignoring the
    // rest, so the default 1 comes back.
    EXPECT_EQ(StrToDateDef("2024-03-05 14:07", 1), 1);
    EXPECT_EQ(StrToTimeDef("2024-03-05", 1), 1);
    EXPECT_DOUBLE_EQ(StrToTime("6:00"), 0.25);

    const struct {
        TDateTime (*parse)(const std::string&);
        const char* message;
    } errors[] = {
        {StrToDate, "'x1' is not a valid date"},
        {StrToTime, "'x1' is not a valid time"},
        {StrToDateTime, "'x1' is not a valid date and time"},
    };
    for (const auto& e : errors) {
        try {
            e.parse("x1");
            ADD_FAILURE() << e.message;
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), e.message);
        }
    }
}

TEST(Dates, ShortYearsFallWithinFiftyYearsBeforeThisYear)
{
    uint16_t thisYear = 0, m = 0, d = 0;
    DecodeDate(Date(), thisYear, m, d);
    // The window spans exactly 100 years, so each two-digit year fits it once. If this year were
    // 2024, it would run from 1974 to 2073, making 75 into 1975 and 30 into 2030.
    for (int twoDigits : {0, 30, 75, 99}) {
        uint16_t y = 0;
        DecodeDate(StrToDate(std::to_string(twoDigits) + "-6-1"), y, m, d);
        EXPECT_EQ(y % 100, twoDigits);
        EXPECT_GE(y, thisYear - 50);
        EXPECT_LT(y, thisYear + 50);
    }
    // Two numbers: month and day of the current year.
    uint16_t y = 0;
    DecodeDate(StrToDate("6-1"), y, m, d);
    EXPECT_EQ(y, thisYear);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(d, 1);
}

TEST(Dates, DosDateTimeKeepsTwoSecondSteps)
{
    // Year 1980 is stored as 0, so only month 1 (bit 21) and day 1 (bit 16) are set: 0x200000 +
    // 0x10000.
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1980, 1, 1)), 0x00210000);
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 999);
    const int32_t packed = DateTimeToFileDate(v);
    // The year is stored as 2024 - 1980 = 44 and the seconds as 9 / 2 = 4. The 999 milliseconds
    // are dropped, not rounded up, so unpacking gives second 8.
    EXPECT_EQ(packed, static_cast<int32_t>((44u << 25 | 3u << 21 | 5u << 16) | (14u << 11 | 7u << 5 | 4u)));
    EXPECT_EQ(DateTimeToStr(FileDateToDateTime(packed)), "2024-03-05 14:07:08");
    EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(packed)), packed);
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(2108, 1, 1)), 0);
    // The year field has seven bits, so 1980 + 127 = 2107 is the last year that fits. Its top bit
    // is the sign bit of the 32-bit result, so a valid packed value can be negative and only 0
    // means failure.
    EXPECT_NE(DateTimeToFileDate(EncodeDate(2107, 12, 31)), 0);
    // Stored values with a month 0 or 30 as the seconds field.
    EXPECT_THROW(FileDateToDateTime(0), EConvertError);
    // The field counts steps of two seconds, so 30 would mean second 60; 29, or 58 seconds, is the
    // largest valid value.
    EXPECT_THROW(FileDateToDateTime(0x00210000 | 30), EConvertError);
}

TEST(Dates, NowIsTheLocalClock)
{
    // The clock is read again by each later call, so minutes and seconds, which could change in
    // between, are not compared. In std::tm the year counts from 1900 and the month from 0, hence
    // the additions below.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(Now(), y, m, d);
    DecodeTime(Time(), h, n, s, ms);
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(m, local.tm_mon + 1);
    EXPECT_EQ(d, local.tm_mday);
    EXPECT_EQ(h, local.tm_hour);
    // Cutting off the fraction yields the date directly, and this holds on either side of day 0
    // because the time always extends away from zero.
    EXPECT_EQ(Date(), std::trunc(Now()));
    EXPECT_EQ(CurrentYear(), local.tm_year + 1900);
}

} // namespace
} // namespace vx
