// The formatted scanner's engine: a text taken apart by a format of conversions in the manner of the C scanf
// family, the values stored through a list of typed targets. Each target knows what it can hold (an integer of a
// width, a real of a precision, a character array of a capacity, a short or a managed string); a conversion whose
// stored form is not its target's ends the scan instead of writing through the wrong type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// A string of at most 255 characters with its length, the stored form of the h-sized string conversions.
struct TShortString {
    static constexpr size_t cCapacity = 255;
    uint8_t Length = 0;
    char Chars[cCapacity] = {};

    std::string_view View() const { return {Chars, Length}; }
};

// What a scan target holds.
enum class TScanStore : uint8_t {
    Int8,
    Int16,
    Int32,
    Int64,
    Single,
    Double,
    Extended,
    // Capacity characters; strings keep their terminator inside them.
    CharArray,
    ShortString,
    String,
};

// One place a conversion stores into. Made from a typed address, so its stored form always matches it; integers
// of either signedness take the bits of their width.
class TScanTarget {
public:
    TScanTarget(int8_t* p) : store_(TScanStore::Int8), address_(p) {}
    TScanTarget(uint8_t* p) : store_(TScanStore::Int8), address_(p) {}
    TScanTarget(int16_t* p) : store_(TScanStore::Int16), address_(p) {}
    TScanTarget(uint16_t* p) : store_(TScanStore::Int16), address_(p) {}
    TScanTarget(int32_t* p) : store_(TScanStore::Int32), address_(p) {}
    TScanTarget(uint32_t* p) : store_(TScanStore::Int32), address_(p) {}
    TScanTarget(int64_t* p) : store_(TScanStore::Int64), address_(p) {}
    TScanTarget(uint64_t* p) : store_(TScanStore::Int64), address_(p) {}
    TScanTarget(float* p) : store_(TScanStore::Single), address_(p) {}
    TScanTarget(double* p) : store_(TScanStore::Double), address_(p) {}
    TScanTarget(long double* p) : store_(TScanStore::Extended), address_(p) {}
    TScanTarget(std::span<char> chars) : store_(TScanStore::CharArray), address_(chars.data()), capacity_(chars.size())
    {}
    template <size_t N> TScanTarget(char (&chars)[N]) : TScanTarget(std::span<char>(chars, N)) {}
    TScanTarget(TShortString* p) : store_(TScanStore::ShortString), address_(p) {}
    TScanTarget(std::string* p) : store_(TScanStore::String), address_(p) {}

    TScanStore Store() const { return store_; }
    void* Address() const { return address_; }
    size_t Capacity() const { return capacity_; }

private:
    TScanStore store_;
    void* address_;
    size_t capacity_ = 0;
};

// Scans text by format and stores the converted values through targets in order. Answers the number of values
// stored, or -1 when none was stored and the text is used up.
int ScanFormattedTargets(std::string_view text, std::string_view format, std::span<const TScanTarget> targets);

} // namespace vx
