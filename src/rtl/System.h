// The language's own run-time routines: the random generator and the integer and float primitives whose
// results scripts and stored files can observe.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

// Process-wide seed of the linear congruential generator; callers may save and restore it to replay draws.
extern uint32_t RandSeed;

// A value in [0, 1): advances the seed and scales it by 2^-32.
double Random();
// A value in [0, N): the high 32 bits of the new seed times N. N <= 0 gives 0 and still advances the seed.
int32_t Random(int32_t range);
// Seeds the generator from the clock.
void Randomize();

// Float to integer. NaN and values whose result does not fit in 64 bits raise EInvalidOp.
// Round takes halves to the even neighbour; Trunc rounds towards zero.
int64_t Round(double x);
int64_t Trunc(double x);
// The integer part (towards zero) and the fractional part, both as floats with the sign of x.
double Int(double x);
double Frac(double x);

// Pascal div and mod: the quotient truncates towards zero, the remainder takes the dividend's sign.
// A zero divisor raises EDivByZero; the lowest value divided by -1 raises EIntOverflow.
int32_t IntDiv(int32_t a, int32_t b);
int32_t IntMod(int32_t a, int32_t b);
int64_t IntDiv(int64_t a, int64_t b);
int64_t IntMod(int64_t a, int64_t b);

// The 10-byte (80-bit) extended float as stored in files: 64-bit mantissa with explicit integer bit, then the
// sign and 15-bit exponent, little-endian.
using TExtended80 = std::array<uint8_t, 10>;
// Exact: every double has an extended form.
TExtended80 DoubleToExtended(double value);
// Rounds the mantissa to the nearest double (halves to even); values beyond the double range become
// infinities or zero (or a denormal), NaNs stay NaNs.
double ExtendedToDouble(const TExtended80& bytes);
double ExtendedToDouble(const uint8_t* bytes);

// The calling thread's last input/output error code of the text-file routines: IOResult returns it and resets
// it to 0; the file routines set it through SetInOutRes.
int32_t IOResult();
void SetInOutRes(int32_t code);

// Ends the program at once: the finalisations of the started libraries run (FinalizeStartedLibraries), then the
// process exits with exitCode.
[[noreturn]] void Halt(int32_t exitCode = 0);

// The reference count of an interface: interfaces here carry no count, so 1 for a live one and 0 for nil.
int32_t InterfaceRefCount(const void* intf);

} // namespace vx
