// Dates and times: TDateTime, encoding, decoding, formatting and parsing, DOS date-time, and the one fixed set
// of format settings that every conversion of the system uses (never the C library's locale).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Days since 1899-12-30 00:00 in the integral part, the time of day as a fraction of a day. Before that day the
// integral part counts back while the fraction still runs forward: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = HoursPerDay * 60;
inline constexpr int SecsPerDay = MinsPerDay * 60;
inline constexpr int MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 to 1899-12-30.
inline constexpr int DateDelta = 693594;
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.99999999;

// How numbers, dates and times are written and read. There is exactly one instance, FormatSettings.
struct TFormatSettings {
    char DecimalSeparator;
    char ThousandSeparator;
    char DateSeparator;
    char TimeSeparator;
    std::string_view ShortDateFormat;
    std::string_view LongDateFormat;
    std::string_view ShortTimeFormat;
    std::string_view LongTimeFormat;
    std::string_view TimeAMString;
    std::string_view TimePMString;
    std::array<std::string_view, 12> ShortMonthNames;
    std::array<std::string_view, 12> LongMonthNames;
    // Sunday first, as DayOfWeek counts.
    std::array<std::string_view, 7> ShortDayNames;
    std::array<std::string_view, 7> LongDayNames;
};

inline constexpr TFormatSettings FormatSettings{
    '.',
    ',',
    '-',
    ':',
    "yyyy-mm-dd",
    "dddd, mmmm d, yyyy",
    "hh:nn",
    "hh:nn:ss",
    "AM",
    "PM",
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
};

// The local date and time, today's date alone (time 0), the time of day alone (date 0).
TDateTime Now();
TDateTime Date();
TDateTime Time();

bool IsLeapYear(uint16_t year);
// The year of today's local date.
uint16_t CurrentYear();

// A number taken as a date-time: the Try form is false (and FloatToDateTime raises EConvertError
// "'%s' is not a valid date and time") unless it names a moment between 0001-01-01 and 9999-12-31.
bool TryFloatToDateTime(double value, TDateTime& result);
TDateTime FloatToDateTime(double value);

// Encoding raises EConvertError "Invalid argument to date encode" / "Invalid argument to time encode" for a
// field out of range (years 1..9999, hours 0..23, ...); the Try forms report it instead.
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date);
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& time);

// Decoding a value outside MinDateTime..MaxDateTime (or not a number) gives all fields 0.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

// Format letters (case-insensitive): c (short date, then long time unless hour, minute and second are all 0),
// d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm mmmm (minutes right after an h), yy yyyy, h hh,
// n nn, s ss, z zzz, t (short time) tt (long time), am/pm and a/p (12-hour clock, written in the case given), ampm
// (TimeAMString/TimePMString), "/" the date separator, ":" the time separator, '...' and "..." literal text.
// A run of one letter is read as one specifier and a run longer than the longest form is that form (hhh is hh,
// mmmmm is mmmm, y is yy and yyy is yyyy, zz is z); after an h, an m run of any length is the minute.
// An empty format means "c".
std::string FormatDateTime(std::string_view format, TDateTime dateTime);
std::string DateToStr(TDateTime date);
std::string TimeToStr(TDateTime time);
std::string DateTimeToStr(TDateTime dateTime);

// Dates are read in the order of ShortDateFormat with DateSeparator between the numbers; two numbers mean the
// current year, a one- or two-digit year falls within 50 years before the current one. Times are hours with
// optional minutes, seconds and milliseconds ("14" is 14:00), and an optional AM/PM. Raise EConvertError "'%s' is not a
// valid date" / "... valid time" / "... valid date and time".
TDateTime StrToDate(const std::string& s);
TDateTime StrToTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s);
bool TryStrToDate(const std::string& s, TDateTime& value);
bool TryStrToTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value);
TDateTime StrToDateDef(const std::string& s, TDateTime defaultValue);
TDateTime StrToTimeDef(const std::string& s, TDateTime defaultValue);
TDateTime StrToDateTimeDef(const std::string& s, TDateTime defaultValue);

// DOS date-time: date in the high word (year - 1980, month, day), time in the low word (hour, minute,
// second / 2). Years outside 1980..2107 give 0. Reading a stored value with an impossible field raises
// EConvertError.
int32_t DateTimeToFileDate(TDateTime dateTime);
TDateTime FileDateToDateTime(int32_t fileDate);

} // namespace vx
