/*
 * Supplies basic runtime services: random numbers, checked rounding and integer division,
 * conversion between double and the 80-bit extended format, an I/O result code and process exit.
 * Both Random overloads advance the shared RandSeed, so equal seeds followed by equal calls repeat
 * the same sequence, and Randomize replaces the seed from the clock. Arithmetic that has no valid
 * result in the integer type raises an exception. The I/O code is held per thread until IOResult
 * reads and clears it.
 */
#include "rtl/System.h"

#include "rtl/SysUtils.h"
#include "rtl/UnitStartup.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vx {

uint32_t RandSeed = 0;

namespace {
uint32_t NextSeed()
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Seed 0 leads to 1 and
    // then to 134775814. The update is not synchronised between threads.
    RandSeed = RandSeed * 134775813u + 1u;
    return RandSeed;
}
} // namespace

double Random()
{
    // Dividing by 2^32 keeps the result at or above 0 and strictly below 1.
    return static_cast<double>(NextSeed()) * (1.0 / 4294967296.0);
}

int32_t Random(int32_t range)
{
    // The seed advances even for a range that returns 0, so such a call still shifts the sequence.
    const uint32_t seed = NextSeed();
    if (range <= 0)
        return 0;
    // Takes the high half of the 64-bit product, which lies in 0..range-1: seed 0x80000000 with
    // range 10 gives 5.
    return static_cast<int32_t>((static_cast<uint64_t>(seed) * static_cast<uint32_t>(range)) >> 32);
}

void Randomize()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    RandSeed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {

// Raises EInvalidOp unless x, already integral, fits in 64 bits.
int64_t CheckedInt64(double x)
{
    // 2^63 is the first double that does not fit; -2^63 does.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        throw EInvalidOp();
    // The negated test above also catches NaN, so the cast sees only values that fit; out of range
    // it would be undefined.
    return static_cast<int64_t>(x);
}

} // namespace

int64_t Round(double x)
{
    // Follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives 4.
    return CheckedInt64(std::nearbyint(x));
}

int64_t Trunc(double x)
{
    return CheckedInt64(std::trunc(x));
}

double Int(double x)
{
    return std::trunc(x);
}

double Frac(double x)
{
    // The fraction keeps the sign of x, so -2.5 gives -0.5; an infinity gives NaN.
    return x - std::trunc(x);
}

int32_t IntDiv(int32_t a, int32_t b)
{
    if (b == 0)
        throw EDivByZero();
    // The quotient 2147483648 does not fit, and C++ leaves the division undefined.
    if (b == -1 && a == std::numeric_limits<int32_t>::min())
        throw EIntOverflow();
    return a / b;
}

int32_t IntMod(int32_t a, int32_t b)
{
    if (b == 0)
        throw EDivByZero();
    // The remainder would be 0, but C++ leaves it undefined when the matching quotient overflows.
    if (b == -1 && a == std::numeric_limits<int32_t>::min())
        throw EIntOverflow();
    return a % b;
}

int64_t IntDiv(int64_t a, int64_t b)
{
    if (b == 0)
        throw EDivByZero();
    if (b == -1 && a == std::numeric_limits<int64_t>::min())
        throw EIntOverflow();
    return a / b;
}

int64_t IntMod(int64_t a, int64_t b)
{
    if (b == 0)
        throw EDivByZero();
    if (b == -1 && a == std::numeric_limits<int64_t>::min())
        throw EIntOverflow();
    return a % b;
}

// Writes the mantissa in bytes 0 to 7, lowest first, then sign and exponent in bytes 8 and 9. The
// extended format stores the leading 1 explicitly at bit 63. Zero keeps its sign.
TExtended80 DoubleToExtended(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    uint64_t mantissa = 0;
    int exponent = 0;
    if (biased == 0x7FF) {
        // Infinity keeps only the integer bit; a NaN keeps its payload and is quiet.
        exponent = 0x7FFF;
        mantissa = (uint64_t{1} << 63) | (fraction << 11);
        if (fraction != 0)
            mantissa |= uint64_t{1} << 62;
    } else if (biased == 0) {
        if (fraction != 0) {
            // Denormal doubles are normal extended values.
            const int shift = std::countl_zero(fraction);
            mantissa = fraction << shift;
            // For the smallest denormal, 2^-1074, shift is 63 and the exponent is 16383 - 1022 -
            // 52 = 15309, which is -1074 unbiased.
            exponent = 16383 - 1022 - (shift - 11);
        }
    } else {
        mantissa = (uint64_t{1} << 63) | (fraction << 11);
        exponent = biased - 1023 + 16383;
    }
    TExtended80 bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (8 * i));
    const uint16_t top = static_cast<uint16_t>(sign | exponent);
    bytes[8] = static_cast<uint8_t>(top);
    bytes[9] = static_cast<uint8_t>(top >> 8);
    return bytes;
}

// Reads ten bytes, so the pointer must address at least that many.
double ExtendedToDouble(const uint8_t* bytes)
{
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    const uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    const uint64_t sign = static_cast<uint64_t>(top >> 15) << 63;
    const int exponent = top & 0x7FFF;
    constexpr uint64_t kInfinity = uint64_t{0x7FF} << 52;

    if (exponent == 0x7FFF) {
        const uint64_t payload = mantissa & ~(uint64_t{1} << 63);
        if (payload == 0)
            return std::bit_cast<double>(sign | kInfinity);
        // Setting the quiet bit also keeps the fraction nonzero when the payload sits entirely in
        // the 11 dropped bits; otherwise the NaN would turn into an infinity.
        return std::bit_cast<double>(sign | kInfinity | (uint64_t{1} << 51) | (payload >> 11));
    }
    if (mantissa == 0)
        return std::bit_cast<double>(sign);

    // value = mantissa x 2^(e - 63) with the leading bit at 63 after normalising; e is the unbiased exponent.
    const int shift = std::countl_zero(mantissa);
    mantissa <<= shift;
    // A stored exponent of 0 has the same scale as 1.
    const int e = (exponent == 0 ? 1 : exponent) - 16383 - shift;
    if (e > 1023)
        return std::bit_cast<double>(sign | kInfinity);

    // Keep 53 bits for a normal result, fewer for a denormal one, and round the rest half to even.
    int drop = 11;
    int biased = e + 1023;
    if (biased <= 0) {
        drop += 1 - biased;
        biased = 0;
    }
    // Here the value is below half the smallest denormal and rounds to a signed zero.
    if (drop > 64)
        return std::bit_cast<double>(sign);
    // drop can reach 64, and shifting a 64-bit integer that far is undefined, hence the wider
    // type.
    const unsigned __int128 wide = static_cast<unsigned __int128>(mantissa);
    uint64_t kept = static_cast<uint64_t>(wide >> drop);
    const unsigned __int128 rest = wide & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (rest > half || (rest == half && (kept & 1)))
        ++kept;
    // kept holds the integer bit for a normal result; a carry into bit 53 or into the normal range moves the
    // exponent, which adding the fields does by itself.
    uint64_t bits;
    // The integer bit in kept adds one to the exponent field, so biased - 1 is stored: for 1.0,
    // 1022 + 1 = 1023.
    if (biased == 0)
        bits = kept;
    else
        bits = (static_cast<uint64_t>(biased - 1) << 52) + kept;
    if (bits >= kInfinity)
        bits = kInfinity;
    return std::bit_cast<double>(sign | bits);
}

double ExtendedToDouble(const TExtended80& bytes)
{
    return ExtendedToDouble(bytes.data());
}

namespace {
thread_local int32_t InOutRes = 0;
} // namespace

int32_t IOResult()
{
    // Reading clears the code, so a second call in a row returns 0.
    const int32_t code = InOutRes;
    InOutRes = 0;
    return code;
}

void SetInOutRes(int32_t code)
{
    InOutRes = code;
}

void Halt(int32_t exitCode)
{
    // Must precede std::exit, which starts destroying static objects.
    FinalizeStartedLibraries();
    std::exit(exitCode);
}

// Does no counting and never dereferences the pointer.
int32_t InterfaceRefCount(const void* intf)
{
    return intf != nullptr ? 1 : 0;
}

} // namespace vx
