// The engine's vector, matrix and array value types and the named geometry constants. Every vector and matrix is
// a packed array of one element type, copied and returned by value; components are x, y, z, w (indices 0..3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

// Element types under the names the engine's declarations use.
using Single = float;
using Extended = long double;

// Two-, three- and four-component vectors by element type: d Double, f Single, i Integer, s SmallInt, b Byte,
// e Extended, w Word, p Pointer.
using TVector2d = std::array<double, 2>;
using TVector2f = std::array<float, 2>;
using TVector2i = std::array<std::int32_t, 2>;
using TVector2s = std::array<std::int16_t, 2>;
using TVector2b = std::array<std::uint8_t, 2>;
using TVector2e = std::array<long double, 2>;
using TVector2w = std::array<std::uint16_t, 2>;
using TVector2p = std::array<void*, 2>;

using TVector3d = std::array<double, 3>;
using TVector3f = std::array<float, 3>;
using TVector3i = std::array<std::int32_t, 3>;
using TVector3s = std::array<std::int16_t, 3>;
using TVector3b = std::array<std::uint8_t, 3>;
using TVector3e = std::array<long double, 3>;
using TVector3w = std::array<std::uint16_t, 3>;
using TVector3p = std::array<void*, 3>;

using TVector4d = std::array<double, 4>;
using TVector4f = std::array<float, 4>;
using TVector4i = std::array<std::int32_t, 4>;
using TVector4s = std::array<std::int16_t, 4>;
using TVector4b = std::array<std::uint8_t, 4>;
using TVector4e = std::array<long double, 4>;
using TVector4w = std::array<std::uint16_t, 4>;
using TVector4p = std::array<void*, 4>;

using TAffineByteVector = TVector3b;
using TAffineWordVector = TVector3w;
using TAffineIntVector = TVector3i;
using TAffineFltVector = TVector3f;
using TAffineDblVector = TVector3d;
using TAffineExtVector = TVector3e;
using TAffinePtrVector = TVector3p;

using THomogeneousByteVector = TVector4b;
using THomogeneousWordVector = TVector4w;
using THomogeneousIntVector = TVector4i;
using THomogeneousFltVector = TVector4f;
using THomogeneousDblVector = TVector4d;
using THomogeneousExtVector = TVector4e;
using THomogeneousPtrVector = TVector4p;

// The engine's point/direction type and its homogeneous form.
using TAffineVector = TVector3f;
using TVertex = TAffineVector;
using TVector = THomogeneousFltVector;
using THomogeneousVector = THomogeneousFltVector;

using PAffineVector = TAffineVector*;
using PVector = TVector*;
using PHomogeneousVector = TVector*;
using PVertex = TVertex*;

// Plane a*x + b*y + c*z + d = 0 stored as (a, b, c, d); (a, b, c) is the normal.
using THmgPlane = TVector;
using TDoubleHmgPlane = THomogeneousDblVector;
using PHmgPlane = THmgPlane*;

// Matrices: arrays of rows, row i being a vector of the row type.
using TMatrix2d = std::array<TVector2d, 2>;
using TMatrix2f = std::array<TVector2f, 2>;
using TMatrix2i = std::array<TVector2i, 2>;
using TMatrix2s = std::array<TVector2s, 2>;
using TMatrix2b = std::array<TVector2b, 2>;
using TMatrix2e = std::array<TVector2e, 2>;
using TMatrix2w = std::array<TVector2w, 2>;
using TMatrix2p = std::array<TVector2p, 2>;

using TMatrix3d = std::array<TVector3d, 3>;
using TMatrix3f = std::array<TVector3f, 3>;
using TMatrix3i = std::array<TVector3i, 3>;
using TMatrix3s = std::array<TVector3s, 3>;
using TMatrix3b = std::array<TVector3b, 3>;
using TMatrix3e = std::array<TVector3e, 3>;
using TMatrix3w = std::array<TVector3w, 3>;
using TMatrix3p = std::array<TVector3p, 3>;

using TMatrix4d = std::array<TVector4d, 4>;
using TMatrix4f = std::array<TVector4f, 4>;
using TMatrix4i = std::array<TVector4i, 4>;
using TMatrix4s = std::array<TVector4s, 4>;
using TMatrix4b = std::array<TVector4b, 4>;
using TMatrix4e = std::array<TVector4e, 4>;
using TMatrix4w = std::array<TVector4w, 4>;
using TMatrix4p = std::array<TVector4p, 4>;

using THomogeneousByteMatrix = TMatrix4b;
using THomogeneousWordMatrix = TMatrix4w;
using THomogeneousIntMatrix = TMatrix4i;
using THomogeneousFltMatrix = TMatrix4f;
using THomogeneousDblMatrix = TMatrix4d;
using THomogeneousExtMatrix = TMatrix4e;

using TAffineByteMatrix = TMatrix3b;
using TAffineWordMatrix = TMatrix3w;
using TAffineIntMatrix = TMatrix3i;
using TAffineFltMatrix = TMatrix3f;
using TAffineDblMatrix = TMatrix3d;
using TAffineExtMatrix = TMatrix3e;

// The engine's transformation matrix (row vectors multiplied on the left, translation in row 3).
using TMatrix = THomogeneousFltMatrix;
using THomogeneousMatrix = THomogeneousFltMatrix;
using TAffineMatrix = TAffineFltMatrix;
using PMatrix = TMatrix*;
using PHomogeneousMatrix = TMatrix*;
using PAffineMatrix = TAffineMatrix*;

// Texture coordinates.
struct TTexPoint {
    float S;
    float T;
};
using PTexPoint = TTexPoint*;

// Rotation quaternion, laid out like a TVector with the real part last.
struct TQuaternion {
    TAffineVector ImagPart;
    float RealPart;
};
using PQuaternion = TQuaternion*;

struct TRectangle {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t Width;
    std::int32_t Height;
};

// The six clipping planes of a view volume.
struct TFrustum {
    THmgPlane pLeft;
    THmgPlane pTop;
    THmgPlane pRight;
    THmgPlane pBottom;
    THmgPlane pNear;
    THmgPlane pFar;
};

// The parts of a decomposed transformation, in storage order of TTransformations.
enum TTransType : std::uint8_t {
    ttScaleX,
    ttScaleY,
    ttScaleZ,
    ttShearXY,
    ttShearXZ,
    ttShearYZ,
    ttRotateX,
    ttRotateY,
    ttRotateZ,
    ttTranslateX,
    ttTranslateY,
    ttTranslateZ,
    ttPerspectiveX,
    ttPerspectiveY,
    ttPerspectiveZ,
    ttPerspectiveW
};
using TTransformations = std::array<float, 16>;

// A rotation matrix packed into three SmallInts.
using TPackedRotationMatrix = std::array<std::int16_t, 3>;

enum TEulerOrder : std::uint8_t { eulXYZ, eulXZY, eulYXZ, eulYZX, eulZXY, eulZYX };

enum TGLInterpolationType : std::uint8_t { itLinear, itPower, itSin, itSinAlt, itTan, itLn };

// Largest index of the open array types below; no routine checks an index against it.
inline constexpr std::int32_t cMaxArray = 134217727;

// Open array types. Their bounds only give them an extent; code passes them around through their pointer types,
// which point at the first element.
using TByteVector = std::uint8_t[cMaxArray + 1];
using TWordVector = std::uint16_t[cMaxArray + 1];
using TIntegerVector = std::int32_t[cMaxArray + 1];
using TFloatVector = float[cMaxArray + 1];
using TDoubleVector = double[cMaxArray + 1];
using TExtendedVector = long double[cMaxArray + 1];
using TCardinalVector = std::uint32_t[cMaxArray + 1];
using PByteVector = std::uint8_t*;
using PWordVector = std::uint16_t*;
using PIntegerVector = std::int32_t*;
using PFloatVector = float*;
using PDoubleVector = double*;
using PExtendedVector = long double*;
using PCardinalVector = std::uint32_t*;
using PByteArray = PByteVector;
using PIntegerArray = PIntegerVector;
using PFloatArray = PFloatVector;
using PSingleArray = PFloatArray;
using PDoubleArray = PDoubleVector;
using PExtendedArray = PExtendedVector;
using PCardinalArray = PCardinalVector;
using PFloat = float*;
using TSingleArray = std::vector<float>;

using TAffineVectorArray = TAffineVector[cMaxArray + 1];
using TVectorArray = TVector[67108864];
using TTexPointArray = TTexPoint[cMaxArray + 1];
using TMatrixArray = TMatrix[16777216];
using TQuaternionArray = TQuaternion[67108864];
using PAffineVectorArray = TAffineVector*;
using PVectorArray = TVector*;
using PTexPointArray = TTexPoint*;
using PMatrixArray = TMatrix*;
using PQuaternionArray = TQuaternion*;

// Records with an overlaid array view, as the 3D device interfaces lay them out.
union TD3DVector {
    struct {
        float X;
        float Y;
        float Z;
    };
    TVector3f V;
};

union TD3DMatrix {
    struct {
        float _11, _12, _13, _14;
        float _21, _22, _23, _24;
        float _31, _32, _33, _34;
        float _41, _42, _43, _44;
    };
    TMatrix4f M;
};

// Named constants, all Singles (EPSILON is a denormal).
inline constexpr float EPSILON = 1e-40f;
inline constexpr float EPSILON2 = 1e-30f;
inline constexpr float cPI = 3.141592653589793f;
inline constexpr float cPIdiv180 = static_cast<float>(3.141592653589793 / 180.0);
inline constexpr float c180divPI = static_cast<float>(180.0 / 3.141592653589793);
inline constexpr float c2PI = static_cast<float>(2.0 * 3.141592653589793);
inline constexpr float cPIdiv2 = static_cast<float>(3.141592653589793 / 2.0);
inline constexpr float cPIdiv4 = static_cast<float>(3.141592653589793 / 4.0);
inline constexpr float c3PIdiv4 = static_cast<float>(3.0 * 3.141592653589793 / 4.0);
inline constexpr float cInv2PI = static_cast<float>(1.0 / (2.0 * 3.141592653589793));
inline constexpr float cInv360 = static_cast<float>(1.0 / 360.0);
inline constexpr float c180 = 180.0f;
inline constexpr float c360 = 360.0f;
inline constexpr float cOneHalf = 0.5f;
inline constexpr float cLn10 = 2.302585092994046f;

static_assert(sizeof(TVector) == 16 && sizeof(TAffineVector) == 12 && sizeof(TMatrix) == 64);
static_assert(sizeof(TQuaternion) == 16 && offsetof(TQuaternion, RealPart) == 12);
static_assert(sizeof(TTexPoint) == 8 && sizeof(TFrustum) == 96 && sizeof(TRectangle) == 16);
static_assert(sizeof(TD3DVector) == 12 && sizeof(TD3DMatrix) == 64);
static_assert(sizeof(TVector3s) == 6 && sizeof(TVector3b) == 3 && sizeof(TVector4d) == 32);

} // namespace vx
