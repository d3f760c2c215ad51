// Arithmetic shared by the geometry sources: Single components are widened to double, computed once and
// rounded back when stored, and the SSE intrinsics are available where the compiler targets them.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#define VX_HAVE_SSE 1
#else
#define VX_HAVE_SSE 0
#endif

namespace vx::geometry {

inline double D(float v)
{
    return static_cast<double>(v);
}

inline float F(double v)
{
    return static_cast<float>(v);
}

// x, y, z dot product in double.
inline double Dot3(const float* a, const float* b)
{
    return D(a[0]) * b[0] + D(a[1]) * b[1] + D(a[2]) * b[2];
}

} // namespace vx::geometry
