// The language's own run-time routines: the random generator and the integer and float primitives whose
// results scripts and stored files can observe.
#pragma once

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

} // namespace vx
