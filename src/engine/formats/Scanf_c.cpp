/*
 * Walks a format and a text side by side and stores the values it finds through typed targets.
 * TScanner holds the cursors: Run matches blanks and literals itself and leaves what follows a "%"
 * to Conversion, which reads star, width and size letters and picks a method by the type letter.
 * That method asks Take for its target before it reads any text, so a target of the wrong form
 * ends the scan with nothing consumed by that conversion. Values stored before the scan ended stay
 * in their targets.
 */
#include "engine/formats/Scanf_c.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace vx {

namespace {

// Stands for a conversion written without a width. Integer and Real test for it before they add
// the width to pos_, because that sum would wrap.
constexpr size_t cUnlimited = std::numeric_limits<size_t>::max();

// Tabs and line ends count as blanks, the zero character does not, so SkipBlanks stops in front of
// it.
bool IsBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// The size letters of a conversion, the explicit bit counts folded into them.
enum class TSize : uint8_t { None, h, l, L, H };

// 99 lies above the bases in use (8, 10 and 16), so the single test against base in Integer ends a
// number at a letter as well as at a digit too large for the base.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// No size and l both mean 32 bits, so "%d" and "%ld" want the same target whatever the platform's
// long is.
TScanStore IntegerStore(TSize size)
{
    switch (size) {
    case TSize::h:
        return TScanStore::Int16;
    case TSize::H:
        return TScanStore::Int8;
    case TSize::L:
        return TScanStore::Int64;
    default:
        return TScanStore::Int32;
    }
}

// Negative values arrive already negated modulo 2^64, so cutting off the high bits is right for
// any width: -1 leaves 0xFF in an 8-bit target. A number too large is cut the same way, 300
// becoming 44 there.
void StoreInteger(const TScanTarget& target, uint64_t value)
{
    // The low bits of the value, as a store of that width would leave them.
    switch (target.Store()) {
    case TScanStore::Int8: {
        const auto v = static_cast<uint8_t>(value);
        std::memcpy(target.Address(), &v, sizeof v);
        break;
    }
    case TScanStore::Int16: {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(target.Address(), &v, sizeof v);
        break;
    }
    case TScanStore::Int32: {
        const auto v = static_cast<uint32_t>(value);
        std::memcpy(target.Address(), &v, sizeof v);
        break;
    }
    // Int64 is what remains here, since Take has compared the target with a result of
    // IntegerStore.
    default:
        std::memcpy(target.Address(), &value, sizeof value);
        break;
    }
}

// The s and set conversions ask for a closing zero, c does not. Characters beyond the capacity are
// dropped although the caller has moved pos_ past them, so the scan goes on behind the whole word:
// "abcdef" in an array of 4 leaves "abc" and a zero.
void StoreChars(const TScanTarget& target, std::string_view chars, bool terminated)
{
    switch (target.Store()) {
    case TScanStore::CharArray: {
        const size_t capacity = target.Capacity();
        // Without this return, capacity - 1 would wrap to the largest size_t. The caller still
        // counts the conversion as stored.
        if (capacity == 0)
            return;
        const size_t kept = std::min(chars.size(), terminated ? capacity - 1 : capacity);
        auto* p = static_cast<char*>(target.Address());
        std::memcpy(p, chars.data(), kept);
        if (terminated)
            p[kept] = '\0';
        break;
    }
    case TScanStore::ShortString: {
        auto* s = static_cast<TShortString*>(target.Address());
        // The cut at 255 also makes the length fit its single byte.
        const size_t kept = std::min(chars.size(), TShortString::cCapacity);
        std::memcpy(s->Chars, chars.data(), kept);
        s->Length = static_cast<uint8_t>(kept);
        break;
    }
    default:
        static_cast<std::string*>(target.Address())->assign(chars);
        break;
    }
}

// The characters a real conversion takes, and the value they give stored by the target's precision.
template <class T> T ParseReal(const char* first, const char* last, bool tooLarge)
{
    // from_chars reports overflow and underflow with the same code and leaves value alone, so
    // tooLarge has to choose: for a float "1e50" becomes infinity and "1e-50" becomes 0.
    T value{};
    const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        return tooLarge ? std::numeric_limits<T>::infinity() : T{};
    return value;
}

// State of one scan. It keeps views, so text, format and targets must outlive it. The conversion
// methods answer false to end the scan, after which Run reports what was stored up to then.
class TScanner {
public:
    TScanner(std::string_view text, std::string_view format, std::span<const TScanTarget> targets)
        : text_(text), format_(format), targets_(targets)
    {}

    // With "%d %d" and two 32-bit targets, "12 ab" stores 12, fails at the "a" and answers 1.
    int Run()
    {
        while (f_ < format_.size()) {
            const char c = format_[f_];
            if (IsBlank(c)) {
                // A run of blanks in the format matches any number of blanks in the text,
                // including none.
                while (f_ < format_.size() && IsBlank(format_[f_]))
                    ++f_;
                SkipBlanks();
                continue;
            }
            // A literal must match exactly, and no blanks are skipped before it; "%%" stands for
            // one percent sign. A lone "%" at the end of the format goes on to Conversion, which
            // finds no type letter and ends the scan.
            if (c != '%' || (f_ + 1 < format_.size() && format_[f_ + 1] == '%')) {
                if (pos_ >= text_.size() || text_[pos_] != c)
                    break;
                ++pos_;
                f_ += c == '%' ? 2 : 1;
                continue;
            }
            ++f_;
            if (!Conversion())
                break;
        }
        // A full match that stores nothing, such as "abc" against "abc", answers -1 as well.
        return stored_ == 0 && pos_ >= text_.size() ? -1 : stored_;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    void SkipBlanks()
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
    }
    // False at the end of the format, so callers can look ahead without a bounds check of their
    // own.
    bool FormatIs(char c) const { return f_ < format_.size() && format_[f_] == c; }

    // The conversion after its "%"; false ends the scan.
    bool Conversion()
    {
        // A suppressed conversion reads its text as usual but uses up no target.
        const bool suppress = FormatIs('*');
        if (suppress)
            ++f_;
        size_t width = cUnlimited;
        if (f_ < format_.size() && format_[f_] >= '0' && format_[f_] <= '9') {
            width = 0;
            while (f_ < format_.size() && format_[f_] >= '0' && format_[f_] <= '9') {
                // The cap keeps a long row of digits from overflowing the width.
                width = std::min<size_t>(width * 10 + static_cast<size_t>(format_[f_] - '0'), 1u << 30);
                ++f_;
            }
            if (width == 0)
                return false;
        }
        TSize size = TSize::None;
        if (FormatIs('h')) {
            size = TSize::h;
            ++f_;
        } else if (FormatIs('H')) {
            size = TSize::H;
            ++f_;
        } else if (FormatIs('L')) {
            size = TSize::L;
            ++f_;
        } else if (FormatIs('l')) {
            ++f_;
            // Digits after the l are a bit count, not a width: l8 acts as H, l16 as h, l64 and ll
            // as L, while l32 stays l. "%l16d" therefore wants a 16-bit target.
            const std::string_view rest = format_.substr(f_);
            size = TSize::l;
            if (rest.starts_with("8")) {
                size = TSize::H;
                f_ += 1;
            } else if (rest.starts_with("16")) {
                size = TSize::h;
                f_ += 2;
            } else if (rest.starts_with("32")) {
                f_ += 2;
            } else if (rest.starts_with("64")) {
                size = TSize::L;
                f_ += 2;
            } else if (rest.starts_with("l")) {
                size = TSize::L;
                f_ += 1;
            }
        }
        if (f_ >= format_.size())
            return false;
        const char type = format_[f_++];
        // Handled apart from the letters because Set goes on reading the format from f_ for its
        // members.
        if (type == '[')
            return Set(suppress, width, size);
        // Capital type letters act like small ones, so "%X" equals "%x".
        switch (type >= 'A' && type <= 'Z' && type != 'M' ? static_cast<char>(type - 'A' + 'a') : type) {
        case 'd':
        // Read exactly like d, sign included, so "-1" fills an unsigned 32-bit target with
        // 0xFFFFFFFF.
        case 'u':
            return Integer(suppress, width, size, 10, false);
        case 'i':
            return Integer(suppress, width, size, 0, false);
        // From here to p a sign is not accepted: "-17" has no digit at its start and ends the
        // scan.
        case 'o':
            return Integer(suppress, width, size, 8, true);
        case 'x':
            return Integer(suppress, width, size, 16, true);
        case 'p':
            return size == TSize::None && Integer(suppress, width, size, 16, true);
        case 'e':
        case 'f':
        case 'g':
            return Real(suppress, width, size);
        case 's':
            return String(suppress, width, size);
        case 'c':
            return Chars(suppress, width, size);
        case 'n':
            return Count(suppress, size);
        default:
            // m, M and every other letter.
            return false;
        }
    }

    // The next target when it holds store; nil ends the scan.
    const TScanTarget* TargetFor(TScanStore store) const
    {
        // Nothing is widened or narrowed: "%d" facing an int64_t target ends the scan, as does a
        // conversion with no target left.
        if (next_ >= targets_.size() || targets_[next_].Store() != store)
            return nullptr;
        return &targets_[next_];
    }

    // True with a null target means read the value and drop it, which is why callers test target
    // before storing. This method moves no counter, so a conversion that fails later has used up
    // no target.
    bool Take(bool suppress, TScanStore store, const TScanTarget*& target) const
    {
        target = nullptr;
        if (suppress)
            return true;
        target = TargetFor(store);
        return target != nullptr;
    }

    // Called after a real store. A suppressed conversion must skip it, or the values that follow
    // would go to the wrong targets.
    void Stored()
    {
        ++next_;
        ++stored_;
    }

    // base 0: the base follows the prefix ("$" or "0x" hex, a leading 0 octal, else decimal).
    bool Integer(bool suppress, size_t width, TSize size, int base, bool unsignedOnly)
    {
        const TScanTarget* target;
        if (!Take(suppress, IntegerStore(size), target))
            return false;
        // These blanks stay consumed even when no number follows, so a text of blanks alone counts
        // as used up.
        SkipBlanks();
        if (AtEnd())
            return false;
        // A conversion that finds no number leaves the text where it began.
        const size_t start = pos_;
        // The width starts at the first nonblank character and includes sign and prefix: "%3d" on
        // "-1234" reads -12 and leaves "34".
        const size_t end = width == cUnlimited ? text_.size() : std::min(text_.size(), pos_ + width);
        bool negative = false;
        if (!unsignedOnly && pos_ < end && (text_[pos_] == '-' || text_[pos_] == '+')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        if (base == 0) {
            base = 10;
            if (pos_ < end && text_[pos_] == '$') {
                base = 16;
                ++pos_;
            } else if (pos_ + 2 < end && text_[pos_] == '0' && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X') &&
                       DigitValue(text_[pos_ + 2]) < 16) {
                // The prefix counts only with a hex digit behind it inside the width. Otherwise
                // the 0 is read as a number and the x stays in the text.
                base = 16;
                pos_ += 2;
            } else if (pos_ < end && text_[pos_] == '0') {
                // The 0 is not skipped, so it counts as a digit and a lone "0" is a valid number.
                // "017" gives 1 * 8 + 7 = 15.
                base = 8;
            }
        }
        uint64_t value = 0;
        size_t digits = 0;
        while (pos_ < end) {
            const int d = DigitValue(text_[pos_]);
            if (d >= base)
                break;
            // Numbers beyond 64 bits wrap around and do not end the scan.
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            ++pos_;
            ++digits;
        }
        if (digits == 0) {
            // Also gives back a sign or "$", so a text of just "-" is not used up and Run answers
            // 0, not -1.
            pos_ = start;
            return false;
        }
        if (negative)
            value = ~value + 1;
        if (target != nullptr) {
            StoreInteger(*target, value);
            Stored();
        }
        return true;
    }

    // Finds the extent of the number by hand, because the width may cut it short, and passes just
    // that piece without its sign to ParseReal. For "-2.5e3" the piece is "2.5e3" and -2500 is
    // stored.
    bool Real(bool suppress, size_t width, TSize size)
    {
        TScanStore store = TScanStore::Single;
        // H is what l8 folds into, so "%l8f" wants a double just as "%lf" does.
        if (size == TSize::l || size == TSize::H)
            store = TScanStore::Double;
        else if (size == TSize::L)
            store = TScanStore::Extended;
        const TScanTarget* target;
        if (!Take(suppress, store, target))
            return false;
        SkipBlanks();
        if (AtEnd())
            return false;
        const size_t start = pos_;
        const size_t end = width == cUnlimited ? text_.size() : std::min(text_.size(), pos_ + width);
        bool negative = false;
        // from_chars accepts no leading plus, so the sign is taken off here and applied to the
        // finished value, which also keeps the sign of a zero or an infinity.
        if (pos_ < end && (text_[pos_] == '-' || text_[pos_] == '+')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        // Clearing bit 0x20 makes small letters match the capitals in w. pos_ moves only on a
        // match, so both words can be tried at the same place; of "infinity" the first three
        // letters are taken.
        auto word = [&](const char* w) {
            if (end - pos_ < 3)
                return false;
            for (size_t k = 0; k < 3; ++k)
                if ((text_[pos_ + k] & ~0x20) != w[k])
                    return false;
            pos_ += 3;
            return true;
        };
        long double special = 0;
        bool isSpecial = true;
        if (word("INF"))
            special = std::numeric_limits<long double>::infinity();
        else if (word("NAN"))
            special = std::numeric_limits<long double>::quiet_NaN();
        else
            isSpecial = false;

        const size_t first = pos_;
        // The decimal magnitude decides overflow against underflow for values out of the target's range.
        int64_t leadingDigits = 0;
        // Counts zeros between the point and the first other digit, as long as the whole part had
        // none but zeros.
        int64_t zerosAfterPoint = 0;
        bool nonZeroSeen = false;
        size_t mantissaDigits = 0;
        int64_t exponent = 0;
        if (!isSpecial) {
            while (pos_ < end && text_[pos_] >= '0' && text_[pos_] <= '9') {
                nonZeroSeen = nonZeroSeen || text_[pos_] != '0';
                if (nonZeroSeen)
                    ++leadingDigits;
                ++pos_;
                ++mantissaDigits;
            }
            if (pos_ < end && text_[pos_] == '.') {
                ++pos_;
                while (pos_ < end && text_[pos_] >= '0' && text_[pos_] <= '9') {
                    if (!nonZeroSeen && text_[pos_] == '0')
                        ++zerosAfterPoint;
                    nonZeroSeen = nonZeroSeen || text_[pos_] != '0';
                    ++pos_;
                    ++mantissaDigits;
                }
            }
            // "5." and ".5" pass, a point without digits does not.
            if (mantissaDigits == 0) {
                pos_ = start;
                return false;
            }
            if (pos_ < end && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
                // Reads ahead with p and moves pos_ only once a digit is found, so "2em" stores 2
                // and leaves "em" in the text.
                size_t p = pos_ + 1;
                bool negativeExponent = false;
                if (p < end && (text_[p] == '-' || text_[p] == '+')) {
                    negativeExponent = text_[p] == '-';
                    ++p;
                }
                if (p < end && text_[p] >= '0' && text_[p] <= '9') {
                    while (p < end && text_[p] >= '0' && text_[p] <= '9') {
                        // The cap prevents overflow and is still far outside the range of the real
                        // types.
                        exponent = std::min<int64_t>(exponent * 10 + (text_[p] - '0'), int64_t{1} << 40);
                        ++p;
                    }
                    if (negativeExponent)
                        exponent = -exponent;
                    pos_ = p;
                }
            }
        }
        if (target == nullptr)
            return true;
        // "0012.5e3" gives 2 + 3 = 5 and "0.004" gives -2. ParseReal looks at the sign only for
        // values out of range, so a rough magnitude is enough.
        const int64_t magnitude = leadingDigits > 0 ? leadingDigits + exponent : exponent - zerosAfterPoint;
        const bool tooLarge = magnitude > 0;
        const char* from = text_.data() + first;
        const char* to = text_.data() + pos_;
        switch (store) {
        case TScanStore::Single: {
            float v = isSpecial ? static_cast<float>(special) : ParseReal<float>(from, to, tooLarge);
            v = negative ? -v : v;
            std::memcpy(target->Address(), &v, sizeof v);
            break;
        }
        case TScanStore::Double: {
            double v = isSpecial ? static_cast<double>(special) : ParseReal<double>(from, to, tooLarge);
            v = negative ? -v : v;
            std::memcpy(target->Address(), &v, sizeof v);
            break;
        }
        default: {
            long double v = isSpecial ? special : ParseReal<long double>(from, to, tooLarge);
            v = negative ? -v : v;
            std::memcpy(target->Address(), &v, sizeof v);
            break;
        }
        }
        Stored();
        return true;
    }

    // H and L have no string form and end the scan. store is then left unset, so callers must test
    // the answer before they use it, as the order of their conditions does.
    static bool StringStore(TSize size, TScanStore& store)
    {
        switch (size) {
        case TSize::None:
            store = TScanStore::CharArray;
            return true;
        case TSize::h:
            store = TScanStore::ShortString;
            return true;
        case TSize::l:
            store = TScanStore::String;
            return true;
        default:
            return false;
        }
    }

    // Skips blanks, then takes everything up to the next blank: "  abc def" stores "abc" and
    // leaves " def".
    bool String(bool suppress, size_t width, TSize size)
    {
        TScanStore store;
        const TScanTarget* target;
        if (!StringStore(size, store) || !Take(suppress, store, target))
            return false;
        SkipBlanks();
        if (AtEnd())
            return false;
        const size_t first = pos_;
        // Compares a distance with the width, since first plus cUnlimited would wrap.
        while (pos_ < text_.size() && pos_ - first<width&& static_cast<unsigned char>(text_[pos_])> 32)
            ++pos_;
        if (target != nullptr) {
            StoreChars(*target, text_.substr(first, pos_ - first), true);
            Stored();
        }
        return true;
    }

    // Skips no blanks, unlike s, and needs at least one matching character.
    bool Set(bool suppress, size_t width, TSize size)
    {
        TScanStore store;
        const TScanTarget* target;
        if (!StringStore(size, store) || !Take(suppress, store, target))
            return false;
        std::bitset<256> members;
        const bool invert = FormatIs('^');
        if (invert)
            ++f_;
        const size_t setStart = f_;
        // A "]" in first place, also right after "^", is a member and not the end, so "[]a]"
        // accepts "]" and "a".
        while (f_ < format_.size() && (format_[f_] != ']' || f_ == setStart)) {
            const auto low = static_cast<unsigned char>(format_[f_]);
            // "-" makes a range between two members, except as the set's first or last character.
            if (f_ + 2 < format_.size() && format_[f_ + 1] == '-' && format_[f_ + 2] != ']' &&
                low <= static_cast<unsigned char>(format_[f_ + 2])) {
                // c is wider than a character, so a range up to 255 still ends.
                for (unsigned c = low; c <= static_cast<unsigned char>(format_[f_ + 2]); ++c)
                    members.set(c);
                f_ += 3;
            } else {
                // A range written backwards, such as "z-a", also lands here, and its characters
                // become members one by one.
                members.set(low);
                ++f_;
            }
        }
        if (f_ >= format_.size())
            return false;
        ++f_;
        // Now holds every byte not listed, line ends too, so "[^,]" reads across lines up to a
        // comma.
        if (invert)
            members.flip();
        if (AtEnd())
            return false;
        const size_t first = pos_;
        while (pos_ < text_.size() && pos_ - first < width && members.test(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        if (pos_ == first)
            return false;
        if (target != nullptr) {
            StoreChars(*target, text_.substr(first, pos_ - first), true);
            Stored();
        }
        return true;
    }

    // Takes characters as they are, blanks included, and one when no width is given. A short text
    // gives what is left: "%5c" on "abc" stores three characters, with no closing zero.
    bool Chars(bool suppress, size_t width, TSize size)
    {
        const TScanTarget* target;
        if (size != TSize::None || !Take(suppress, TScanStore::CharArray, target))
            return false;
        if (AtEnd())
            return false;
        const size_t count = std::min(width == cUnlimited ? 1 : width, text_.size() - pos_);
        const std::string_view chars = text_.substr(pos_, count);
        pos_ += count;
        if (target != nullptr) {
            StoreChars(*target, chars, false);
            Stored();
        }
        return true;
    }

    // Stores the number of characters read so far and uses up a target without adding to the
    // result: "%d%n" on "12 ab" stores 12 and 2 and answers 1.
    bool Count(bool suppress, TSize size)
    {
        const TScanTarget* target;
        if (!Take(suppress, IntegerStore(size), target))
            return false;
        if (AtEnd())
            return false;
        if (target != nullptr) {
            StoreInteger(*target, pos_);
            ++next_;
        }
        return true;
    }

    std::string_view text_;
    std::string_view format_;
    std::span<const TScanTarget> targets_;
    size_t pos_ = 0;
    size_t f_ = 0;
    size_t next_ = 0;
    int stored_ = 0;
};

} // namespace

// The scanner lives for this call alone, so calls share no state.
int ScanFormattedTargets(std::string_view text, std::string_view format, std::span<const TScanTarget> targets)
{
    return TScanner(text, format, targets).Run();
}

} // namespace vx
