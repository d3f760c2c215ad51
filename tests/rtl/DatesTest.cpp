#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace vx {
namespace {

struct YMD {
    uint16_t year, month, day;
};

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
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
}

TEST(Dates, BeforeTheEpochTheFractionStillRunsForward)
{
    uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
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
    const TDateTime almost = EncodeDate(2024, 2, 28) + 0.9999999999;
    EXPECT_EQ(DateTimeToStr(almost), "2024-02-29");
    uint16_t h = 1, n = 1, s = 1, ms = 1;
    DecodeTime(almost, h, n, s, ms);
    EXPECT_EQ(h + n + s + ms, 0);
}

TEST(Dates, OutOfRangeValuesDecodeToZeroInsteadOfFailing)
{
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                     -694000.0, 2958466.0}) {
        SCOPED_TRACE(v);
        uint16_t y = 1, m = 1, d = 1;
        DecodeDate(v, y, m, d);
        EXPECT_EQ(y + m + d, 0);
        EXPECT_EQ(DayOfWeek(v), 0);
        EXPECT_EQ(DateTimeToFileDate(v), 0);
        EXPECT_NO_THROW(FormatDateTime("dddddd tt", v));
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
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), (MSecsPerDay - 1.0) / MSecsPerDay);
}

TEST(Dates, FormatDateTimeLetters)
{
    // Tuesday 2024-03-05 14:07:09.045
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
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
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeDate(2024, 3, 5)), "12:00 am");
    EXPECT_EQ(FormatDateTime("h:nn ampm", EncodeTime(12, 30, 0, 0)), "12:30 PM");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(DateToStr(v), "2024-03-05");
    EXPECT_EQ(TimeToStr(v), "14:07:09");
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
        EXPECT_NEAR(StrToDateTime(text), v, 0.5 / MSecsPerDay);
        EXPECT_EQ(DateTimeToStr(StrToDateTime(text)), text);
    }
}

TEST(Dates, ParsingAcceptsTheSettingsFormsAndRejectsTheRest)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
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
    };
    for (const auto& g : good) {
        TDateTime v = -1;
        EXPECT_TRUE(TryStrToDateTime(g.text, v)) << g.text;
        EXPECT_NEAR(v, g.expected, 1e-9) << g.text;
    }
    const char* bad[] = {"",         "abc", "2024-02-30",     "2024-13-01", "2024-03-05x",     "25:00",
                         "13:00 PM", "14",  "2024-03-05 14:", "2024--03",   "99999999999-1-1", "10:00:00.1234"};
    for (const char* b : bad) {
        TDateTime v = 7;
        EXPECT_FALSE(TryStrToDateTime(b, v)) << b;
        EXPECT_EQ(v, 7);
        EXPECT_EQ(StrToDateTimeDef(b, 3), 3);
    }
    EXPECT_EQ(StrToDate("2024-03-05"), day);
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
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1980, 1, 1)), 0x00210000);
    const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 999);
    const int32_t packed = DateTimeToFileDate(v);
    EXPECT_EQ(packed, static_cast<int32_t>((44u << 25 | 3u << 21 | 5u << 16) | (14u << 11 | 7u << 5 | 4u)));
    EXPECT_EQ(DateTimeToStr(FileDateToDateTime(packed)), "2024-03-05 14:07:08");
    EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(packed)), packed);
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
    EXPECT_EQ(DateTimeToFileDate(EncodeDate(2108, 1, 1)), 0);
    EXPECT_NE(DateTimeToFileDate(EncodeDate(2107, 12, 31)), 0);
    // Stored values with a month 0 or 30 as the seconds field.
    EXPECT_THROW(FileDateToDateTime(0), EConvertError);
    EXPECT_THROW(FileDateToDateTime(0x00210000 | 30), EConvertError);
}

TEST(Dates, NowIsTheLocalClock)
{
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
    EXPECT_EQ(Date(), std::trunc(Now()));
    EXPECT_EQ(CurrentYear(), local.tm_year + 1900);
}

} // namespace
} // namespace vx
