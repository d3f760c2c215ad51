/*
 * Converts date-time doubles to and from calendar fields, display text and packed file dates. The
 * whole part of a value counts days and the magnitude of its fraction is the time of day, also for
 * negative values. Decoding and formatting first pass through one rounding step to whole
 * milliseconds, so date and time agree near midnight. Text output expands a format string
 * recursively; text input runs a cursor over the string, and the callers accept it only if nothing
 * but blanks remains. Both directions read the shared FormatSettings. The Try functions report
 * failure by returning false, and the throwing and defaulting variants wrap them.
 */
#include "rtl/SysUtils.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace vx {

namespace {

// Row 0 is a common year and row 1 a leap year; the month index starts at 0.
constexpr uint16_t DaysInMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// A moment split into a calendar-day number (days since 1899-12-30) and milliseconds into that day.
struct TimeStamp {
    int64_t day;
    int32_t msec;
};

// Returns false for NaN, infinities and values outside the supported days. The range test also
// comes before the casts because converting an oversized double to an integer is undefined.
bool ToTimeStamp(TDateTime value, TimeStamp& stamp)
{
    if (!std::isfinite(value) || value <= MinDateTime - 1.0 || value >= MaxDateTime + 1.0) {
        return false;
    }
    // Truncation goes toward zero, so -1.25 becomes day -1 with a fraction of 0.25, which is 06:00
    // on 1899-12-29. Using floor here would give the wrong day for negative values.
    double day = std::trunc(value);
    auto msec = static_cast<int64_t>(std::llround(std::fabs(value - day) * MSecsPerDay));
    stamp.day = static_cast<int64_t>(day);
    if (msec >= MSecsPerDay) {
        // The fraction rounded up to a whole day: the next calendar day begins.
        ++stamp.day;
        msec -= MSecsPerDay;
    }
    stamp.msec = static_cast<int32_t>(msec);
    // Checked again because rounding may have moved the value past the last supported day, and
    // because the first test admits a margin of almost one day on either side.
    return stamp.day >= static_cast<int64_t>(MinDateTime) && stamp.day <= static_cast<int64_t>(MaxDateTime);
}

// Days since 1899-12-30 to year, month, day of the proleptic Gregorian calendar.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Count from 0000-03-01 so that the leap day ends each 4-year cycle and each 400-year era.
    const int64_t z = days + DateDelta + 305;
    // Integer division truncates, so a negative z is shifted first to make the era round down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days already passed from the day of the era, so that dividing by 365 gives
    // the year of the era, 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0, and five of them in a row span 153 days. For doy 304, mp is 9,
    // the day is 304 - 275 + 1 = 30 and the month is 12, giving December 30.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// 1 = Sunday. Day 1 of the count from 0001-01-01 (which is day + DateDelta) was a Monday.
int WeekDay(int64_t day)
{
    return static_cast<int>((day + DateDelta) % 7) + 1;
}

// Inverse of the split in ToTimeStamp: the time must move a negative date away from zero. Date -1
// with time 0.25 gives -1.25; adding would give -0.75, which decodes as day 0 at 18:00.
TDateTime CombineDateTime(TDateTime date, TDateTime time)
{
    return date >= 0 ? date + time : date - time;
}

// The width is a minimum: longer numbers are written whole, so a caller that wants two digits of a
// year must reduce it first.
std::string Padded(unsigned value, int width)
{
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) {
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    }
    return s;
}

// Changes ASCII letters only and ignores the locale, so format letters and markers match the same
// way everywhere.
char UpCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Requires pos <= s.size(), since the unsigned subtraction would wrap otherwise. An empty prefix
// never matches, which keeps an empty AM or PM setting from matching at every position.
bool StartsWithText(std::string_view s, size_t pos, std::string_view prefix)
{
    if (prefix.empty() || s.size() - pos < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (UpCase(s[pos + i]) != UpCase(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Upper and lower case count as the same letter, so "dD" is a run of two; the letter passed in
// must be upper case.
size_t CountRun(std::string_view s, size_t pos, char upper)
{
    size_t n = 0;
    while (pos + n < s.size() && UpCase(s[pos + n]) == upper) {
        ++n;
    }
    return n;
}

// Whether an am/pm, a/p or ampm marker follows in the rest of the format, outside quoted text.
bool TwelveHourClockAhead(std::string_view format, size_t pos)
{
    while (pos < format.size()) {
        char c = format[pos];
        if (c == '\'' || c == '"') {
            size_t end = format.find(c, pos + 1);
            // An unclosed quote makes the rest of the format literal, so no marker can follow.
            if (end == std::string_view::npos) {
                return false;
            }
            pos = end + 1;
        } else if (StartsWithText(format, pos, "am/pm") || StartsWithText(format, pos, "a/p") ||
                   StartsWithText(format, pos, "ampm")) {
            return true;
        } else {
            ++pos;
        }
    }
    return false;
}

struct DateTimeParts {
    unsigned year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    int dayOfWeek = 0; // 1 = Sunday; 0 when the value is out of range
};

// Expands one format string for one value. The parts are decoded once in the constructor, then
// Append walks the format and calls itself for specifiers that stand for another format. Output
// and the last specifier accumulate in members, so an object serves a single Run. The settings are
// held by reference and must outlive it.
class DateTimeFormatter {
public:
    DateTimeFormatter(const TFormatSettings& settings, TDateTime value) : settings_(settings)
    {
        TimeStamp stamp{};
        // When the value is out of range the parts stay zero, so formatting still succeeds:
        // "yyyy-mm-dd" then gives "0000-00-00".
        if (ToTimeStamp(value, stamp)) {
            int64_t year = 0;
            CivilFromDays(stamp.day, year, parts_.month, parts_.day);
            parts_.year = static_cast<unsigned>(year);
            parts_.hour = static_cast<unsigned>(stamp.msec / 3600000);
            parts_.min = static_cast<unsigned>(stamp.msec / 60000 % 60);
            parts_.sec = static_cast<unsigned>(stamp.msec / 1000 % 60);
            parts_.msec = static_cast<unsigned>(stamp.msec % 1000);
            parts_.dayOfWeek = WeekDay(stamp.day);
        }
    }

    std::string Run(std::string_view format)
    {
        Append(format.empty() ? std::string_view("c") : format, 0);
        return out_;
    }

private:
    // Named formats (c, ddddd, t ...) refer to other formats; a small depth limit keeps that finite.
    static constexpr int MaxNesting = 4;

    // The width of a numeric field whose letter allows one or two: a longer run means two.
    static int TwoAtMost(size_t run) { return run >= 2 ? 2 : 1; }

    void Append(std::string_view format, int depth)
    {
        // Depths 0 to 4 are expanded. A ShortDateFormat that contains "ddddd" refers to itself; it
        // ends here by adding nothing more.
        if (depth > MaxNesting) {
            return;
        }
        size_t pos = 0;
        while (pos < format.size()) {
            const char c = format[pos];
            const char token = UpCase(c);
            // A run of one specifier letter is one token; its length picks the form and is clamped to the longest.
            size_t run = 1;
            // Letters outside this list keep a run of 1, so "cc" expands the general format twice.
            if (token == 'D' || token == 'M' || token == 'Y' || token == 'H' || token == 'N' || token == 'S' ||
                token == 'Z' || token == 'T') {
                run = CountRun(format, pos, token);
            }
            switch (token) {
            case 'C':
                Append(settings_.ShortDateFormat, depth + 1);
                // Milliseconds are not tested: a value 500 ms after midnight prints as a date
                // alone.
                if (parts_.hour != 0 || parts_.min != 0 || parts_.sec != 0) {
                    out_ += ' ';
                    Append(settings_.LongTimeFormat, depth + 1);
                }
                break;
            case 'D':
                if (run <= 2) {
                    out_ += Padded(parts_.day, static_cast<int>(run));
                } else if (run <= 4) {
                    // Day 0 marks an out-of-range value; it writes no name and would otherwise
                    // index before the array.
                    if (parts_.dayOfWeek > 0) {
                        const auto& names = run == 3 ? settings_.ShortDayNames : settings_.LongDayNames;
                        out_ += names[static_cast<size_t>(parts_.dayOfWeek - 1)];
                    }
                } else {
                    Append(run == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat, depth + 1);
                }
                break;
            case 'M':
                // An M right after an hour specifier means minutes. Separators and quoted text do
                // not reset this, so "h:mm" prints minutes, while a second "mm" later in the same
                // format prints the month.
                if (lastSpecifier_ == 'H') {
                    out_ += Padded(parts_.min, TwoAtMost(run));
                } else if (run <= 2) {
                    out_ += Padded(parts_.month, static_cast<int>(run));
                } else if (parts_.month > 0) {
                    const auto& names = run == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames;
                    out_ += names[parts_.month - 1];
                }
                break;
            case 'Y':
                // One or two letters give the last two digits, 2024 as "24"; three or more give at
                // least four.
                out_ += run <= 2 ? Padded(parts_.year % 100, 2) : Padded(parts_.year, 4);
                break;
            case 'H': {
                unsigned hour = parts_.hour;
                // The hour comes before its marker, so the rest of this format must be searched
                // first. With a marker, 15 prints as 3 and both 0 and 12 print as 12.
                if (TwelveHourClockAhead(format, pos + run)) {
                    hour = hour % 12 == 0 ? 12 : hour % 12;
                }
                out_ += Padded(hour, TwoAtMost(run));
                break;
            }
            case 'N':
                out_ += Padded(parts_.min, TwoAtMost(run));
                break;
            case 'S':
                out_ += Padded(parts_.sec, TwoAtMost(run));
                break;
            case 'Z':
                // One or two letters write the number unpadded: 7 ms is "7" with "z" and "007"
                // with "zzz".
                out_ += Padded(parts_.msec, run >= 3 ? 3 : 1);
                break;
            case 'T':
                Append(run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
                break;
            case 'A':
                run = AppendAmPm(format, pos);
                break;
            case '/':
                out_ += settings_.DateSeparator;
                break;
            case ':':
                out_ += settings_.TimeSeparator;
                break;
            case '\'':
            case '"': {
                size_t end = format.find(c, pos + 1);
                // Without a closing quote, the text runs to the end of the format. The run then
                // counts one character too many, which the clamp at the end of the loop corrects.
                if (end == std::string_view::npos) {
                    end = format.size();
                }
                out_ += format.substr(pos + 1, end - pos - 1);
                run = end - pos + 1;
                break;
            }
            default:
                out_ += c;
                break;
            }
            // Only letters are remembered. After a nested format returns, the outer letter
            // replaces whatever that format left, so an M following "t" is a month.
            if (token >= 'A' && token <= 'Z') {
                lastSpecifier_ = token;
            }
            pos += std::min(run, format.size() - pos);
        }
    }

    // Writes the marker at pos, or the letter itself when none starts there; returns the characters used.
    size_t AppendAmPm(std::string_view format, size_t pos)
    {
        const bool pm = parts_.hour >= 12;
        if (StartsWithText(format, pos, "am/pm")) {
            out_ += format.substr(pm ? pos + 3 : pos, 2);
            return 5;
        }
        if (StartsWithText(format, pos, "a/p")) {
            out_ += format[pm ? pos + 2 : pos];
            return 3;
        }
        if (StartsWithText(format, pos, "ampm")) {
            out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
            return 4;
        }
        out_ += format[pos];
        return 1;
    }

    const TFormatSettings& settings_;
    DateTimeParts parts_;
    std::string out_;
    char lastSpecifier_ = 0;
};

// Reads dates and times as the fixed settings write them.
class DateTimeScanner {
public:
    DateTimeScanner(const TFormatSettings& settings, std::string_view text) : settings_(settings), text_(text) {}

    bool AtEnd()
    {
        SkipBlanks();
        return pos_ >= text_.size();
    }

    size_t Position() const { return pos_; }
    void Rewind(size_t pos) { pos_ = pos; }

    bool ScanDate(TDateTime& date)
    {
        unsigned n[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        SkipBlanks();
        if (!ScanNumber(n[0], digits[0]) || !ScanChar(settings_.DateSeparator) || !ScanNumber(n[1], digits[1])) {
            return false;
        }
        int count = 2;
        // The third field is optional. If a separator follows but no number does, the cursor
        // returns to before that separator, so the end check rejects "3/4/".
        const size_t afterTwo = pos_;
        if (ScanChar(settings_.DateSeparator)) {
            if (ScanNumber(n[2], digits[2])) {
                count = 3;
            } else {
                pos_ = afterTwo;
            }
        }
        unsigned year = 0, month = 0, day = 0;
        int yearDigits = 4;
        const char order = DateOrder();
        if (count == 3) {
            if (order == 'Y') {
                year = n[0], month = n[1], day = n[2], yearDigits = digits[0];
            } else if (order == 'M') {
                month = n[0], day = n[1], year = n[2], yearDigits = digits[2];
            } else {
                day = n[0], month = n[1], year = n[2], yearDigits = digits[2];
            }
        } else {
            // Without a year field the current year applies. A year-first order leaves the month
            // before the day.
            year = CurrentYear();
            if (order == 'D') {
                day = n[0], month = n[1];
            } else {
                month = n[0], day = n[1];
            }
        }
        // The count of digits typed decides, not the value: "24" is moved into the window near
        // today, while "0024" stays year 24.
        if (yearDigits <= 2) {
            year = WindowedYear(year);
        }
        // Must precede the casts to 16 bits, where 65537 would wrap to 1 and pass as valid. Zeros
        // and days past the month's end are left to TryEncodeDate.
        if (year > 9999 || month > 12 || day > 31) {
            return false;
        }
        return TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                             date);
    }

    bool ScanTime(TDateTime& time)
    {
        SkipBlanks();
        // The marker may stand before or after the time; the later attempt runs only if none is
        // found here.
        int ampm = ScanAmPm();
        SkipBlanks();
        unsigned hour = 0, min = 0, sec = 0, msec = 0;
        int digits = 0;
        if (!ScanNumber(hour, digits)) {
            return false;
        }
        // Minutes, seconds and milliseconds are each optional, so "5" alone reads as 05:00.
        if (ScanChar(settings_.TimeSeparator)) {
            if (!ScanNumber(min, digits)) {
                return false;
            }
            if (ScanChar(settings_.TimeSeparator)) {
                if (!ScanNumber(sec, digits)) {
                    return false;
                }
                if (ScanChar(settings_.DecimalSeparator)) {
                    // The digits are a count of milliseconds, not a decimal fraction: ".5" means 5
                    // ms. Three digits at most keep it within 999.
                    if (!ScanNumber(msec, digits) || digits > 3) {
                        return false;
                    }
                }
            }
        }
        if (ampm < 0) {
            const size_t beforeMarker = pos_;
            SkipBlanks();
            ampm = ScanAmPm();
            if (ampm < 0) {
                pos_ = beforeMarker;
            }
        }
        if (ampm >= 0) {
            // With a marker only hours 1 to 12 are valid. 12 AM becomes 0, 12 PM stays 12 and 3 PM
            // becomes 15.
            if (hour == 0 || hour > 12) {
                return false;
            }
            hour = hour % 12 + (ampm == 1 ? 12 : 0);
        }
        if (hour > 23 || min > 59 || sec > 59) {
            return false;
        }
        return TryEncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(min), static_cast<uint16_t>(sec),
                             static_cast<uint16_t>(msec), time);
    }

private:
    void SkipBlanks()
    {
        while (pos_ < text_.size() && text_[pos_] == ' ') {
            ++pos_;
        }
    }

    // Blanks before the character are skipped even when it does not match, so "1 / 2 / 2024" is
    // accepted.
    bool ScanChar(char c)
    {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Up to nine digits, so that the value always fits and no field overflows silently.
    bool ScanNumber(unsigned& value, int& digits)
    {
        SkipBlanks();
        value = 0;
        digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (digits == 9) {
                return false;
            }
            value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        return digits > 0;
    }

    // 0 for AM, 1 for PM, -1 when no marker starts here.
    int ScanAmPm()
    {
        // AM entries sit at even positions and PM entries at odd ones, because the result is the
        // index modulo 2. The configured strings are tried before the English ones.
        const std::string_view markers[4] = {settings_.TimeAMString, settings_.TimePMString, "AM", "PM"};
        for (int i = 0; i < 4; ++i) {
            if (StartsWithText(text_, pos_, markers[i])) {
                pos_ += markers[i].size();
                return i % 2;
            }
        }
        return -1;
    }

    // 'Y', 'M' or 'D': the field ShortDateFormat names first.
    char DateOrder() const
    {
        for (char c : settings_.ShortDateFormat) {
            char u = UpCase(c);
            if (u == 'Y' || u == 'M' || u == 'D') {
                return u;
            }
        }
        return 'Y';
    }

    static unsigned CurrentYear()
    {
        uint16_t year = 0, month = 0, day = 0;
        DecodeDate(Date(), year, month, day);
        return year;
    }

    // Picks the century that puts the year within the 100 years starting 50 years ago. If the
    // current year is 2024 the base is 1974: 74 gives 1974, and 73 gives 1973, which is below the
    // base and becomes 2073.
    static unsigned WindowedYear(unsigned twoDigits)
    {
        constexpr unsigned Window = 50;
        const unsigned base = CurrentYear() - Window;
        unsigned year = twoDigits % 100 + base / 100 * 100;
        if (year < base) {
            year += 100;
        }
        return year;
    }

    const TFormatSettings& settings_;
    std::string_view text_;
    size_t pos_ = 0;
};

[[noreturn]] void RaiseInvalid(const std::string& s, const char* what)
{
    throw EConvertError("'" + s + "' is not a valid " + what);
}

} // namespace

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The milliseconds come from the same clock reading as the seconds, so the two cannot
    // disagree. The second is capped at 59 because localtime_r may report a leap second as 60,
    // which EncodeTime rejects.
    return CombineDateTime(EncodeDate(static_cast<uint16_t>(local.tm_year + 1900),
                                      static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday)),
                           EncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                                      static_cast<uint16_t>(std::min(local.tm_sec, 59)),
                                      static_cast<uint16_t>(sinceEpoch % 1000)));
}

TDateTime Date()
{
    return std::trunc(Now());
}

TDateTime Time()
{
    // The clock is read once, so the whole part and the fraction belong to the same moment.
    TDateTime now = Now();
    return std::fabs(now - std::trunc(now));
}

bool IsLeapYear(uint16_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint16_t CurrentYear()
{
    uint16_t year = 0, month = 0, day = 0;
    DecodeDate(Date(), year, month, day);
    return year;
}

bool TryFloatToDateTime(double value, TDateTime& result)
{
    TimeStamp stamp{};
    if (!ToTimeStamp(value, stamp)) {
        return false;
    }
    // The value is stored as given; the millisecond rounding serves only to check the range.
    result = value;
    return true;
}

TDateTime FloatToDateTime(double value)
{
    TDateTime result = 0;
    if (!TryFloatToDateTime(value, result)) {
        RaiseInvalid(FloatToStr(value), "date and time");
    }
    return result;
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date)
{
    // The order of the tests matters: month must be known to be 1 to 12 before it indexes the
    // table. On failure the output is left unchanged.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1]) {
        return false;
    }
    int64_t dayOfYear = day;
    for (int i = 0; i < month - 1; ++i) {
        dayOfYear += DaysInMonth[IsLeapYear(year) ? 1 : 0][i];
    }
    // Counts the days in the full years before this one, with their leap days, then adds the day
    // of the year. For 2024-03-01 that is 738885 + 61, and subtracting DateDelta moves the origin
    // to 1899-12-30.
    const int64_t y = year - 1;
    date = static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta);
    return true;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& time)
{
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) {
        return false;
    }
    // Sums whole milliseconds as integers, so the division is the only step that can round. 06:00
    // is 21600000 ms, or 0.25.
    time = static_cast<TDateTime>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) {
        throw EConvertError("Invalid argument to date encode");
    }
    return result;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result)) {
        throw EConvertError("Invalid argument to time encode");
    }
    return result;
}

// Reports an out-of-range value as three zeros instead of throwing; as no valid date has month 0,
// callers can test for that.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day)
{
    TimeStamp stamp{};
    if (!ToTimeStamp(date, stamp)) {
        year = month = day = 0;
        return;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(stamp.day, y, m, d);
    if (y < 1 || y > 9999) {
        year = month = day = 0;
        return;
    }
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(d);
}

// Ignores the day and its sign: 0.25 and -1.25 both give 06:00. An out-of-range value gives zeros,
// which look the same as midnight.
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec)
{
    TimeStamp stamp{};
    if (!ToTimeStamp(time, stamp)) {
        hour = min = sec = msec = 0;
        return;
    }
    hour = static_cast<uint16_t>(stamp.msec / 3600000);
    min = static_cast<uint16_t>(stamp.msec / 60000 % 60);
    sec = static_cast<uint16_t>(stamp.msec / 1000 % 60);
    msec = static_cast<uint16_t>(stamp.msec % 1000);
}

// Returns 1 for Sunday to 7 for Saturday, or 0 when the value is out of range.
int DayOfWeek(TDateTime date)
{
    TimeStamp stamp{};
    if (!ToTimeStamp(date, stamp)) {
        return 0;
    }
    return WeekDay(stamp.day);
}

std::string FormatDateTime(std::string_view format, TDateTime dateTime)
{
    return DateTimeFormatter(FormatSettings, dateTime).Run(format);
}

std::string DateToStr(TDateTime date)
{
    return FormatDateTime("ddddd", date);
}

std::string TimeToStr(TDateTime time)
{
    return FormatDateTime("tt", time);
}

std::string DateTimeToStr(TDateTime dateTime)
{
    // The "c" format leaves out the time at midnight, so the text may hold a date alone;
    // TryStrToDateTime accepts that form.
    return FormatDateTime("c", dateTime);
}

bool TryStrToDate(const std::string& s, TDateTime& value)
{
    DateTimeScanner scanner(FormatSettings, s);
    TDateTime date = 0;
    // Trailing blanks are allowed but other leftover text is an error. The output is written only
    // on success.
    if (!scanner.ScanDate(date) || !scanner.AtEnd()) {
        return false;
    }
    value = date;
    return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value)
{
    DateTimeScanner scanner(FormatSettings, s);
    TDateTime time = 0;
    if (!scanner.ScanTime(time) || !scanner.AtEnd()) {
        return false;
    }
    value = time;
    return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value)
{
    DateTimeScanner scanner(FormatSettings, s);
    TDateTime date = 0, time = 0;
    // A readable date settles the choice: if the rest is not a time, the text is rejected and not
    // retried as a time alone. Only a failed date scan rewinds to the start.
    if (scanner.ScanDate(date)) {
        if (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd())) {
            value = CombineDateTime(date, time);
            return true;
        }
        return false;
    }
    scanner.Rewind(0);
    if (scanner.ScanTime(time) && scanner.AtEnd()) {
        value = time;
        return true;
    }
    return false;
}

TDateTime StrToDate(const std::string& s)
{
    TDateTime value = 0;
    if (!TryStrToDate(s, value)) {
        RaiseInvalid(s, "date");
    }
    return value;
}

TDateTime StrToTime(const std::string& s)
{
    TDateTime value = 0;
    if (!TryStrToTime(s, value)) {
        RaiseInvalid(s, "time");
    }
    return value;
}

TDateTime StrToDateTime(const std::string& s)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(s, value)) {
        RaiseInvalid(s, "date and time");
    }
    return value;
}

TDateTime StrToDateDef(const std::string& s, TDateTime defaultValue)
{
    // The default is returned for unreadable text, so a caller cannot tell it from text that
    // spells the same date.
    TDateTime value = defaultValue;
    return TryStrToDate(s, value) ? value : defaultValue;
}

TDateTime StrToTimeDef(const std::string& s, TDateTime defaultValue)
{
    TDateTime value = defaultValue;
    return TryStrToTime(s, value) ? value : defaultValue;
}

TDateTime StrToDateTimeDef(const std::string& s, TDateTime defaultValue)
{
    TDateTime value = defaultValue;
    return TryStrToDateTime(s, value) ? value : defaultValue;
}

// Packs the value in the MS-DOS layout: 7 bits of year from 1980, 4 of month, 5 of day, then 5 of
// hour, 6 of minute and 5 of second pairs. An odd second is rounded down, so 10:30:05 is stored as
// 10:30:04.
int32_t DateTimeToFileDate(TDateTime dateTime)
{
    uint16_t year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    DecodeDate(dateTime, year, month, day);
    // Seven bits reach from 1980 to 2107. Values that DecodeDate cannot decode have year 0 and
    // also return 0 here.
    if (year < 1980 || year > 2107) {
        return 0;
    }
    DecodeTime(dateTime, hour, min, sec, msec);
    const uint32_t datePart = static_cast<uint32_t>(year - 1980) << 9 | static_cast<uint32_t>(month) << 5 | day;
    const uint32_t timePart = static_cast<uint32_t>(hour) << 11 | static_cast<uint32_t>(min) << 5 | sec / 2u;
    // Built in unsigned arithmetic because years from 2044 on set the top bit, which makes the
    // returned integer negative.
    return static_cast<int32_t>(datePart << 16 | timePart);
}

TDateTime FileDateToDateTime(int32_t fileDate)
{
    // The unsigned copy makes the right shift fill with zeros for negative file dates.
    const auto bits = static_cast<uint32_t>(fileDate);
    const auto datePart = bits >> 16;
    const auto timePart = bits & 0xFFFFu;
    // The bit fields can hold impossible values, which EncodeDate and EncodeTime reject by
    // throwing EConvertError. A file date of 0 has month 0 and day 0, so it throws.
    return CombineDateTime(EncodeDate(static_cast<uint16_t>((datePart >> 9) + 1980),
                                      static_cast<uint16_t>(datePart >> 5 & 15), static_cast<uint16_t>(datePart & 31)),
                           EncodeTime(static_cast<uint16_t>(timePart >> 11), static_cast<uint16_t>(timePart >> 5 & 63),
                                      static_cast<uint16_t>((timePart & 31) * 2), 0));
}

} // namespace vx
