/*
 * Pins the memory layout and constant values of the engine's vector types. The static asserts fix
 * sizes, field offsets, trivial copying and alias identity, so a layout change stops the build
 * before a test can run. The run-time tests then check the float constants bit by bit and write
 * through one view of a record to read through another.
 */
#include "engine/base/VectorTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vx {
namespace {

static_assert(sizeof(TVector) == 16 && sizeof(TAffineVector) == 12 && sizeof(TMatrix) == 64);
// The real part follows three packed floats, hence offset 12. The memcpy from a quaternion to a
// TVector further down relies on this order.
static_assert(sizeof(TQuaternion) == 16 && offsetof(TQuaternion, RealPart) == 12);
static_assert(sizeof(TTexPoint) == 8 && sizeof(TFrustum) == 96 && sizeof(TD3DMatrix) == 64);
static_assert(sizeof(TAffineMatrix) == 36 && sizeof(TMatrix4d) == 128 && sizeof(TVector4s) == 8);
static_assert(sizeof(TVector3w) == 6 && sizeof(TVector2b) == 2 && sizeof(TMatrix3i) == 36);
static_assert(sizeof(TVector2p) == 2 * sizeof(void*) && sizeof(TPackedRotationMatrix) == 6);
// With planes of 16 bytes, offset 16 is the second plane and offset 64 the fifth of the six that
// make up 96 bytes.
static_assert(offsetof(TFrustum, pNear) == 64 && offsetof(TFrustum, pTop) == 16);
static_assert(std::is_trivially_copyable_v<TVector> && std::is_trivially_copyable_v<TMatrix> &&
              std::is_trivially_copyable_v<TQuaternion> && std::is_trivially_copyable_v<TD3DMatrix>);
static_assert(std::is_same_v<TAffineVector, TVector3f> && std::is_same_v<TVector, TVector4f> &&
              std::is_same_v<TMatrix, TMatrix4f> && std::is_same_v<THmgPlane, TVector> &&
              std::is_same_v<TVertex, TAffineVector> && std::is_same_v<THomogeneousWordMatrix, TMatrix4w>);
static_assert(ttPerspectiveW == 15 && ttTranslateX == 9 && eulZYX == 5 && itLn == 5);

TEST(VectorTypes, ConstantsHoldTheirSingleValuesBitForBit)
{
    struct Case {
        const char* name;
        float value;
        double expected;
    };
    const Case cases[] = {
        {"EPSILON", EPSILON, 9.99994610111476e-41},
        {"EPSILON2", EPSILON2, static_cast<double>(1e-30f)},
        {"cPI", cPI, 3.1415927410125732},
        {"cPIdiv180", cPIdiv180, 0.01745329238474369},
        {"c180divPI", c180divPI, 57.295780181884766},
        {"c2PI", c2PI, 6.2831854820251465},
        {"cPIdiv2", cPIdiv2, 1.5707963705062866},
        {"cPIdiv4", cPIdiv4, 0.7853981852531433},
        {"c3PIdiv4", c3PIdiv4, 2.356194496154785},
        {"cInv2PI", cInv2PI, 0.15915493667125702},
        {"cInv360", cInv360, 0.0027777778450399637},
        {"c180", c180, 180.0},
        {"c360", c360, 360.0},
        {"cOneHalf", cOneHalf, 0.5},
        {"cLn10", cLn10, 2.3025851249694824},
    };
    // The expected double is narrowed to float first, so both sides have the same precision.
    // Comparing bit patterns also tells 0 from -0, which a float comparison would not.
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.value), std::bit_cast<std::uint32_t>(static_cast<float>(c.expected)))
            << c.name;
    EXPECT_EQ(static_cast<double>(EPSILON), 9.99994610111476e-41);
    EXPECT_LT(EPSILON, std::numeric_limits<float>::min()); // a denormal
    EXPECT_EQ(cMaxArray, 134217727);
}

TEST(VectorTypes, RecordsOverlayTheirArrayViews)
{
    TD3DVector v{};
    v.V = {1, 2, 3};
    EXPECT_EQ(v.X, 1);
    EXPECT_EQ(v.Z, 3);
    TD3DMatrix m{};
    m._23 = 7;
    m._41 = 9;
    // Field names count from one and array indices from zero, so _23 is M[1][2] and _41 is
    // M[3][0].
    EXPECT_EQ(m.M[1][2], 7);
    EXPECT_EQ(m.M[3][0], 9);

    TQuaternion q{{1, 2, 3}, 4};
    TVector asVector;
    std::memcpy(&asVector, &q, sizeof q);
    EXPECT_EQ(asVector, (TVector{1, 2, 3, 4}));
}

} // namespace
} // namespace vx
