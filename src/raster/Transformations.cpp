/*
 * Maps points between source and target space by affine, four-corner projective and
 * displacement-field transformations, and draws one bitmap into another through such a map.
 * Setters drop the prepared state by Changed(), and the public mapping methods prepare again on
 * first use before they call the subclass's TransformFloat or ReverseTransformFloat. Transform
 * works backwards: for each target pixel in the transformed bounds it asks for the source point,
 * samples there and writes or combines the result. The displacement field is a grid of 16.16
 * vectors, read with bilinear interpolation and stored in a small binary format.
 */
#include "raster/Transformations.h"

#include "raster/Resampling.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// A double as 16.16, rounded to nearest (ties to even) and cut to the range of TFixed. Inside the range the
// conversion instruction rounds as the current rounding mode does, as nearbyint would.
TFixed ToFixed(double v)
{
    // 1.5 becomes 98304. The negated comparison below also catches NaN, which therefore gives
    // INT32_MIN and never reaches the conversion.
    const double scaled = v * 65536;
    if (!(scaled > double(INT32_MIN)))
        return INT32_MIN;
    if (scaled >= double(INT32_MAX))
        return INT32_MAX;
#if defined(__SSE2__)
    return static_cast<TFixed>(_mm_cvtsd_si32(_mm_set_sd(scaled)));
#else
    return static_cast<TFixed>(std::nearbyint(scaled));
#endif
}

// A double rounded to a whole number and cut to the range of int32_t; NaN gives INT32_MIN, as in
// ToFixed. In the default rounding mode ties go to even, so 2.5 gives 2 and 3.5 gives 4.
int32_t ToInt(double v)
{
    const double r = std::nearbyint(v);
    if (!(r > double(INT32_MIN)))
        return INT32_MIN;
    if (r >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

void Multiply(const double (&a)[3][3], const double (&b)[3][3], double (&out)[3][3])
{
    // The product is built apart and copied at the end, so out may be the same array as a or b.
    // Compose depends on this when it multiplies into FMatrix.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof(r));
}

// The inverse by the adjugate; false when the matrix is singular for its scale.
bool Invert(const double (&m)[3][3], double (&out)[3][3])
{
    // The cofactors of the first row serve twice: they give the determinant here and, divided by
    // it, the first column of the inverse below.
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    double scale = 0;
    for (const auto& row : m)
        for (double v : row)
            scale = std::max(scale, std::fabs(v));
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * scale * scale * scale))
        return false;
    const double d = 1 / det;
    out[0][0] = c00 * d;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
    out[1][0] = c01 * d;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d;
    out[2][0] = c02 * d;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    return true;
}

// The projective image of (x, y); false at the horizon (w = 0).
bool Project(const double (&m)[3][3], double x, double y, double& tx, double& ty)
{
    // The divisor that makes the map projective. On false tx and ty may be unset or not finite, so
    // callers must not use them.
    const double w = m[2][0] * x + m[2][1] * y + m[2][2];
    if (!(std::fabs(w) > 1e-300))
        return false;
    tx = (m[0][0] * x + m[0][1] * y + m[0][2]) / w;
    ty = (m[1][0] * x + m[1][1] * y + m[1][2]) / w;
    return std::isfinite(tx) && std::isfinite(ty);
}

// The smallest rectangle around n points; n must be at least 1, since the first point seeds all
// four sides.
TFloatRect BoundsOf(const double* xs, const double* ys, int n)
{
    double l = xs[0], r = xs[0], t = ys[0], b = ys[0];
    for (int i = 1; i < n; ++i) {
        l = std::min(l, xs[i]);
        r = std::max(r, xs[i]);
        t = std::min(t, ys[i]);
        b = std::max(b, ys[i]);
    }
    return FloatRect(TFloat(l), TFloat(t), TFloat(r), TFloat(b));
}

} // namespace

// ---- TTransformation ----

void TTransformation::SetSrcRect(const TFloatRect& value)
{
    FSrcRect = value;
    Changed();
}

void TTransformation::Changed()
{
    // The flag falls before the inherited call, so code reached from there already finds the
    // transformation stale and prepares it again if it maps a point.
    FTransformValid = false;
    inherited::Changed();
}

void TTransformation::EnsureValid()
{
    if (!FTransformValid)
        PrepareTransform();
}

// A point that has no image comes back unchanged, so the result alone doesn't tell a caller that
// the mapping failed.
TFloatPoint TTransformation::Transform(const TFloatPoint& p)
{
    EnsureValid();
    double tx, ty;
    if (!TransformFloat(p.X, p.Y, tx, ty))
        return p;
    return FloatPoint(TFloat(tx), TFloat(ty));
}

TFixedPoint TTransformation::Transform(const TFixedPoint& p)
{
    EnsureValid();
    double tx, ty;
    if (!TransformFloat(p.X / 65536.0, p.Y / 65536.0, tx, ty))
        return p;
    return TFixedPoint{ToFixed(tx), ToFixed(ty)};
}

TPoint TTransformation::Transform(const TPoint& p)
{
    EnsureValid();
    double tx, ty;
    if (!TransformFloat(p.X, p.Y, tx, ty))
        return p;
    return Point(ToInt(tx), ToInt(ty));
}

// Unlike ReverseTransform, this reports a point without a source; source is left as it was when
// the result is false.
bool TTransformation::TryReverseTransform(const TFloatPoint& p, TFloatPoint& source)
{
    EnsureValid();
    double sx, sy;
    if (!ReverseTransformFloat(p.X, p.Y, sx, sy))
        return false;
    source = FloatPoint(TFloat(sx), TFloat(sy));
    return true;
}

bool TTransformation::TryReverseTransform(const TFixedPoint& p, TFixedPoint& source)
{
    EnsureValid();
    double sx, sy;
    if (!ReverseTransformFloat(p.X / 65536.0, p.Y / 65536.0, sx, sy))
        return false;
    source = TFixedPoint{ToFixed(sx), ToFixed(sy)};
    return true;
}

bool TTransformation::TryReverseTransform(double x, double y, double& sx, double& sy)
{
    EnsureValid();
    return ReverseTransformFloat(x, y, sx, sy);
}

// Maps the count pixels from (x, y) rightwards; the three arrays need room for count entries.
// Where ok[i] is 0, sx[i] and sy[i] hold nothing usable. The column is added as a double, so x + i
// can't overflow an int32_t.
void TTransformation::ReverseTransformRow(int32_t x, int32_t y, int32_t count, double* sx, double* sy, uint8_t* ok)
{
    EnsureValid();
    for (int32_t i = 0; i < count; ++i)
        ok[i] = ReverseTransformFloat(double(x) + i, y, sx[i], sy[i]);
}

TFloatPoint TTransformation::ReverseTransform(const TFloatPoint& p)
{
    // Preset to p, because TryReverseTransform leaves it alone on failure; the caller then gets
    // its own point back.
    TFloatPoint source = p;
    TryReverseTransform(p, source);
    return source;
}

TFixedPoint TTransformation::ReverseTransform(const TFixedPoint& p)
{
    TFixedPoint source = p;
    TryReverseTransform(p, source);
    return source;
}

TPoint TTransformation::ReverseTransform(const TPoint& p)
{
    EnsureValid();
    double sx, sy;
    if (!ReverseTransformFloat(p.X, p.Y, sx, sy))
        return p;
    return Point(ToInt(sx), ToInt(sy));
}

TFloatRect TTransformation::GetTransformedBounds()
{
    return GetTransformedBounds(FSrcRect);
}

// The box around the images of the four corners, which for an affine map encloses the whole image
// of the rectangle. If one corner has no image, the result is a default TFloatRect.
TFloatRect TTransformation::GetTransformedBounds(const TFloatRect& srcRect)
{
    EnsureValid();
    const double cx[4] = {srcRect.Left, srcRect.Right, srcRect.Right, srcRect.Left};
    const double cy[4] = {srcRect.Top, srcRect.Top, srcRect.Bottom, srcRect.Bottom};
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i)
        if (!TransformFloat(cx[i], cy[i], xs[i], ys[i]))
            return TFloatRect{};
    return BoundsOf(xs, ys, 4);
}

// ---- TAffineTransformation ----

void TAffineTransformation::Clear()
{
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(FMatrix, identity, sizeof(FMatrix));
    Changed();
}

// The new step multiplies from the left, so it acts after the steps already in the matrix.
// Translate(10, 0) followed by Scale(2, 2) sends x = 1 to (1 + 10) × 2 = 22; in the other order it
// gives 12.
void TAffineTransformation::Compose(const double (&m)[3][3])
{
    Multiply(m, FMatrix, FMatrix);
    Changed();
}

void TAffineTransformation::Translate(TFloat dx, TFloat dy)
{
    Compose({{1, 0, dx}, {0, 1, dy}, {0, 0, 1}});
}

void TAffineTransformation::Scale(TFloat sx, TFloat sy)
{
    Compose({{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}});
}

// x gains fx times y, and y gains fy times x, both from the old coordinates.
void TAffineTransformation::Skew(TFloat fx, TFloat fy)
{
    Compose({{1, fx, 0}, {fy, 1, 0}, {0, 0, 1}});
}

// Turns by alpha degrees about (cx, cy): the centre is moved to the origin, the turn applied, and
// the centre moved back, so the order of the three steps matters. At 90 degrees about the origin,
// (1, 0) goes to (0, −1), which is counter-clockwise on a bitmap whose y grows downwards.
void TAffineTransformation::Rotate(TFloat cx, TFloat cy, TFloat alpha)
{
    const double s = SinPi(double(alpha) / 180), c = CosPi(double(alpha) / 180);
    Translate(-cx, -cy);
    Compose({{c, s, 0}, {-s, c, 0}, {0, 0, 1}});
    Translate(cx, cy);
}

// A matrix that can't be inverted still maps forwards; only the reverse direction then answers
// false.
void TAffineTransformation::PrepareTransform()
{
    FInvertible = Invert(FMatrix, FInverse);
    Prepared();
}

bool TAffineTransformation::TransformFloat(double x, double y, double& tx, double& ty)
{
    // The last row needs no division here, as the steps composed above all keep it at 0, 0, 1.
    tx = FMatrix[0][0] * x + FMatrix[0][1] * y + FMatrix[0][2];
    ty = FMatrix[1][0] * x + FMatrix[1][1] * y + FMatrix[1][2];
    return true;
}

bool TAffineTransformation::ReverseTransformFloat(double x, double y, double& sx, double& sy)
{
    if (!FInvertible)
        return false;
    sx = FInverse[0][0] * x + FInverse[0][1] * y + FInverse[0][2];
    sy = FInverse[1][0] * x + FInverse[1][1] * y + FInverse[1][2];
    return true;
}

TFloatRect TAffineTransformation::GetTransformedBounds(const TFloatRect& srcRect)
{
    return TTransformation::GetTransformedBounds(srcRect);
}

// ---- TProjectiveTransformation ----

void TProjectiveTransformation::SetX(int index, TFloat value)
{
    // The four corners are numbered 0 to 3; a wrong index raises before anything changes.
    if (index < 0 || index > 3)
        throw ERangeError();
    FX[index] = value;
    Changed();
}

void TProjectiveTransformation::SetY(int index, TFloat value)
{
    if (index < 0 || index > 3)
        throw ERangeError();
    FY[index] = value;
    Changed();
}

// Builds the matrix from SrcRect to the four corners in two stages, SrcRect to the unit square and
// the unit square to the corners, then inverts it for the reverse direction.
void TProjectiveTransformation::PrepareTransform()
{
    const double x0 = FX[0], x1 = FX[1], x2 = FX[2], x3 = FX[3];
    const double y0 = FY[0], y1 = FY[1], y2 = FY[2], y3 = FY[3];
    // The map of the unit square onto the corners: (0, 0), (1, 0), (1, 1), (0, 1) to corners 0 to 3.
    double square[3][3];
    // Both are zero exactly when the corners form a parallelogram, and the map is then affine.
    // Corners (0, 0), (4, 0), (5, 2), (1, 2) give px = 0 − 4 + 5 − 1 = 0 and py = 0, so the first
    // matrix row is 4, 1, 0.
    const double px = x0 - x1 + x2 - x3, py = y0 - y1 + y2 - y3;
    FInvertible = true;
    if (px == 0 && py == 0) {
        const double m[3][3] = {{x1 - x0, x2 - x1, x0}, {y1 - y0, y2 - y1, y0}, {0, 0, 1}};
        std::memcpy(square, m, sizeof(m));
    } else {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        // Zero when corners 1, 2 and 3 lie on one line; g and h then have no solution.
        const double den = dx1 * dy2 - dx2 * dy1;
        if (den == 0) {
            FInvertible = false;
        } else {
            // g and h form the bottom row and are chosen so that (1, 1) lands on corner 2. Corners
            // (0, 0), (2, 0), (1, 1), (0, 1) give den = −1, g = 0 and h = 1; the point (1, 1)
            // becomes (2, 2) over w = 2, which is (1, 1).
            const double g = (px * dy2 - dx2 * py) / den, h = (dx1 * py - px * dy1) / den;
            const double m[3][3] = {
                {x1 - x0 + g * x1, x3 - x0 + h * x3, x0}, {y1 - y0 + g * y1, y3 - y0 + h * y3, y0}, {g, h, 1}};
            std::memcpy(square, m, sizeof(m));
        }
    }
    const double w = double(FSrcRect.Right) - FSrcRect.Left, h = double(FSrcRect.Bottom) - FSrcRect.Top;
    // FInvertible is tested first because square is unset when it is false. A SrcRect without
    // width or height would divide by zero below.
    if (FInvertible && w != 0 && h != 0) {
        // SrcRect onto the unit square first.
        const double normalise[3][3] = {{1 / w, 0, -FSrcRect.Left / w}, {0, 1 / h, -FSrcRect.Top / h}, {0, 0, 1}};
        Multiply(square, normalise, FMatrix);
        FInvertible = Invert(FMatrix, FInverse);
    } else {
        FInvertible = false;
    }
    // Reached in the failed cases too; FInvertible alone then tells the mapping methods to refuse.
    Prepared();
}

bool TProjectiveTransformation::TransformFloat(double x, double y, double& tx, double& ty)
{
    // The forward direction needs FInvertible as well, because after a failed preparation FMatrix
    // may still hold an earlier map.
    return FInvertible && Project(FMatrix, x, y, tx, ty);
}

bool TProjectiveTransformation::ReverseTransformFloat(double x, double y, double& sx, double& sy)
{
    return FInvertible && Project(FInverse, x, y, sx, sy);
}

// The same results as the inherited row, with the preparation and the FInvertible test done once
// for the row instead of at each pixel.
void TProjectiveTransformation::ReverseTransformRow(int32_t x, int32_t y, int32_t count, double* sx, double* sy,
                                                    uint8_t* ok)
{
    if (!TransformValid())
        PrepareTransform();
    if (!FInvertible) {
        std::fill(ok, ok + count, uint8_t(0));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        ok[i] = Project(FInverse, double(x) + i, y, sx[i], sy[i]);
}

TFloatRect TProjectiveTransformation::GetTransformedBounds(const TFloatRect& srcRect)
{
    // SrcRect itself maps onto the given corners, so their box is taken directly, without rounding
    // from the matrix. Other rectangles go through the mapping.
    if (!(srcRect == FSrcRect))
        return TTransformation::GetTransformedBounds(srcRect);
    const double xs[4] = {FX[0], FX[1], FX[2], FX[3]}, ys[4] = {FY[0], FY[1], FY[2], FY[3]};
    return BoundsOf(xs, ys, 4);
}

// ---- TVectorMap ----

void TVectorMap::ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight)
{
    CheckImageSize(newWidth, newHeight);
    // The old vectors are not carried over: the field starts again at zero displacement. The sizes
    // are set only after the allocation has succeeded.
    FVectors.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), TFixedPoint{});
    width = newWidth;
    height = newHeight;
}

void TVectorMap::Clear()
{
    std::fill(FVectors.begin(), FVectors.end(), TFixedPoint{});
    Changed();
}

TFixedPoint TVectorMap::FixedVector(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        throw ERangeError();
    return FVectors[static_cast<size_t>(y) * FWidth + x];
}

// Unlike Clear, this doesn't call Changed(); a caller whose edits must be announced does that
// itself.
void TVectorMap::SetFixedVector(int32_t x, int32_t y, const TFixedPoint& value)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        throw ERangeError();
    FVectors[static_cast<size_t>(y) * FWidth + x] = value;
}

TFloatPoint TVectorMap::FloatVector(int32_t x, int32_t y) const
{
    return FloatPoint(FixedVector(x, y));
}

// The vector at a 16.16 position, interpolated between the four cells around it. Positions outside
// the field take the value at its edge, and an empty field gives a zero vector.
TFixedPoint TVectorMap::FixedVectorX(TFixed x, TFixed y) const
{
    if (Empty())
        return TFixedPoint{};
    const int64_t limitX = int64_t(FWidth - 1) * 65536, limitY = int64_t(FHeight - 1) * 65536;
    const int64_t cx = std::clamp<int64_t>(x, 0, limitX), cy = std::clamp<int64_t>(y, 0, limitY);
    const int32_t x0 = static_cast<int32_t>(cx >> 16), y0 = static_cast<int32_t>(cy >> 16);
    // On the last column or row the neighbour is the cell itself, which keeps the read inside the
    // field.
    const int32_t x1 = std::min(x0 + 1, FWidth - 1), y1 = std::min(y0 + 1, FHeight - 1);
    const int64_t fx = cx & 0xFFFF, fy = cy & 0xFFFF;
    const TFixedPoint* r0 = &FVectors[static_cast<size_t>(y0) * FWidth];
    const TFixedPoint* r1 = &FVectors[static_cast<size_t>(y1) * FWidth];
    auto mix = [&](TFixed a, TFixed b, TFixed c, TFixed d) {
        const int64_t top = int64_t(a) * (65536 - fx) + int64_t(b) * fx;
        const int64_t bottom = int64_t(c) * (65536 - fx) + int64_t(d) * fx;
        // The two weights multiply to a total of 2^32, so the shift by 32 removes them and 2^31
        // rounds to nearest. Since the weights sum to that total, the 64-bit sum can't overflow.
        // Halfway between 0 and 65536 in x, with fy = 0, the result is 32768.
        return static_cast<TFixed>((top * (65536 - fy) + bottom * fy + (int64_t(1) << 31)) >> 32);
    };
    return TFixedPoint{mix(r0[x0].X, r0[x1].X, r1[x0].X, r1[x1].X), mix(r0[x0].Y, r0[x1].Y, r1[x0].Y, r1[x1].Y)};
}

// The smallest rectangle holding the non-zero vectors, with right and bottom exclusive: a single
// one at (2, 3) gives (2, 3, 3, 4). A field of zeros gives an empty rectangle.
TRect TVectorMap::GetTrimmedBounds() const
{
    int32_t l = FWidth, t = FHeight, r = -1, b = -1;
    for (int32_t y = 0; y < FHeight && FWidth > 0; ++y) {
        const TFixedPoint* row = &FVectors[static_cast<size_t>(y) * FWidth];
        for (int32_t x = 0; x < FWidth; ++x)
            if (row[x].X != 0 || row[x].Y != 0) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    if (r < 0)
        return Rect(0, 0, 0, 0);
    return Rect(l, t, r + 1, b + 1);
}

namespace {

constexpr char MeshMagic[4] = {'V', 'X', 'M', 'S'};
constexpr int32_t MeshVersion = 1;
constexpr int32_t MeshKindFixed = 0;
// Five fields of four bytes: magic, version, width, height, kind. Eight bytes per vector follow, X
// before Y, row by row.
constexpr int64_t MeshHeaderSize = 20;

int32_t ReadInt32(const uint8_t* p)
{
    // Assembled byte by byte, lowest first, so the format doesn't depend on the processor's byte
    // order. The casts to uint32_t keep the shift of the top byte out of the sign bit of an int.
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

void PutInt32(uint8_t* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

} // namespace

void TVectorMap::LoadFromStream(TStream& stream)
{
    uint8_t header[MeshHeaderSize];
    stream.ReadBuffer(header, MeshHeaderSize);
    if (std::memcmp(header, MeshMagic, 4) != 0 || ReadInt32(header + 4) != MeshVersion ||
        ReadInt32(header + 16) != MeshKindFixed)
        throw EMeshFormatError();
    const int32_t w = ReadInt32(header + 8), h = ReadInt32(header + 12);
    // The product is taken in 64 bits, so large sizes in the header can't wrap past the limit.
    if (w < 0 || h < 0 || int64_t(w) * h > MaxImagePixels)
        throw EReadError();
    // The vectors must all be there before the map changes.
    const int64_t bytes = int64_t(w) * h * 8;
    // Compared before the buffer is allocated, so a short stream is refused without reserving
    // memory for the size it claims.
    const int64_t left = stream.Size() - stream.Position();
    if (left < bytes)
        throw EReadError();
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (bytes > 0)
        stream.ReadBuffer(raw.data(), bytes);
    std::vector<TFixedPoint> vectors(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < vectors.size(); ++i)
        vectors[i] = TFixedPoint{ReadInt32(&raw[i * 8]), ReadInt32(&raw[i * 8 + 4])};
    const bool resized = w != FWidth || h != FHeight;
    // From here on nothing is read any more; an error before this point leaves the map as it was,
    // though the stream has moved on.
    FVectors = std::move(vectors);
    FWidth = w;
    FHeight = h;
    if (resized)
        Resized();
    else
        Changed();
}

void TVectorMap::SaveToStream(TStream& stream) const
{
    // The whole file is laid out in memory and written at once; a 3 × 2 field takes 20 + 6 × 8 =
    // 68 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(MeshHeaderSize) + FVectors.size() * 8);
    std::memcpy(out.data(), MeshMagic, 4);
    PutInt32(&out[4], MeshVersion);
    PutInt32(&out[8], FWidth);
    PutInt32(&out[12], FHeight);
    PutInt32(&out[16], MeshKindFixed);
    for (size_t i = 0; i < FVectors.size(); ++i) {
        PutInt32(&out[MeshHeaderSize + i * 8], FVectors[i].X);
        PutInt32(&out[MeshHeaderSize + i * 8 + 4], FVectors[i].Y);
    }
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TVectorMap::LoadFromFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TVectorMap::SaveToFile(const std::string& fileName) const
{
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

// ---- TRemapTransformation ----

TRemapTransformation::TRemapTransformation() : FVectorMap(std::make_unique<TVectorMap>()) {}

TRemapTransformation::~TRemapTransformation() = default;

void TRemapTransformation::SetMappingRect(const TFloatRect& value)
{
    FMappingRect = value;
    Changed();
}

// Sets the factors applied to the displacement vectors. It replaces the earlier ones, where the
// affine Scale adds a step to the matrix.
void TRemapTransformation::Scale(TFloat sx, TFloat sy)
{
    FScaleX = sx;
    FScaleY = sy;
    Changed();
}

void TRemapTransformation::SetOffset(const TFloatPoint& value)
{
    FOffset = value;
    Changed();
}

TFloatRect TRemapTransformation::GetTransformedBounds(const TFloatRect&)
{
    // The mapped area doesn't depend on the source rectangle. One is taken off right and bottom
    // because Transform counts the bounds inclusively: a MappingRect from 0 to 100 gives 0 to 99,
    // hence pixels 0 to 99.
    return FloatRect(FMappingRect.Left, FMappingRect.Top, FMappingRect.Right - 1, FMappingRect.Bottom - 1);
}

// A displacement field is defined from target to source only, so the forward Transform methods
// return their point unchanged.
bool TRemapTransformation::TransformFloat(double, double, double&, double&)
{
    return false;
}

bool TRemapTransformation::ReverseTransformFloat(double x, double y, double& sx, double& sy)
{
    // The field's cell under the point: MappingRect spread over the whole field.
    const double mw = double(FMappingRect.Right) - FMappingRect.Left;
    const double mh = double(FMappingRect.Bottom) - FMappingRect.Top;
    // With a MappingRect 200 wide from 0 and a field 50 wide, x = 100 reads the field at 25.
    double fx = x - FMappingRect.Left, fy = y - FMappingRect.Top;
    if (mw > 0 && FVectorMap->Width() > 0)
        fx *= FVectorMap->Width() / mw;
    if (mh > 0 && FVectorMap->Height() > 0)
        fy *= FVectorMap->Height() / mh;
    const TFixedPoint v = FVectorMap->FixedVectorX(ToFixed(fx), ToFixed(fy));
    // The vector is a displacement added to the point, not a source position. With an empty field
    // only the offset remains.
    sx = x + v.X / 65536.0 * FScaleX + FOffset.X;
    sy = y + v.Y / 65536.0 * FScaleY + FOffset.Y;
    return true;
}

// ---- Transform ----

void Transform(TBitmap32* dst, TBitmap32* src, TTransformation* transformation)
{
    if (dst == nullptr || src == nullptr || transformation == nullptr || dst->Empty())
        return;
    if (!transformation->TransformValid())
        transformation->PrepareTransform();
    const TFloatRect bounds = transformation->GetTransformedBounds();
    // The pixels whose centres lie inside the bounds.
    auto floorInt = [](double v) {
        // Cutting to half the integer range leaves room for the + 1 that makes right and bottom
        // exclusive.
        return static_cast<int32_t>(std::clamp(std::floor(v), double(INT32_MIN) / 2, double(INT32_MAX) / 2));
    };
    auto ceilInt = [](double v) {
        return static_cast<int32_t>(std::clamp(std::ceil(v), double(INT32_MIN) / 2, double(INT32_MAX) / 2));
    };
    // Written as negations so that NaN bounds are refused too, before they reach the integer
    // casts.
    if (!(bounds.Left <= bounds.Right) || !(bounds.Top <= bounds.Bottom))
        return;
    // Bounds from 1.2 to 4.7 give left 2 and right 5, so pixels 2, 3 and 4.
    TRect area =
        Rect(ceilInt(bounds.Left), ceilInt(bounds.Top), floorInt(bounds.Right) + 1, floorInt(bounds.Bottom) + 1);
    if (!IntersectRect(area, area, dst->ClipRect()))
        return;
    TCustomResampler* resampler = src->Resampler();
    // Points up to the resampler's width outside SrcRect are still sampled, because its weights
    // there can reach pixels inside.
    const double reach = resampler->Width();
    const TFloatRect& srcRect = transformation->SrcRect();
    const double left = srcRect.Left - reach, top = srcRect.Top - reach;
    const double right = srcRect.Right + reach, bottom = srcRect.Bottom + reach;
    const int32_t count = area.Right - area.Left;
    std::vector<double> sx(static_cast<size_t>(count)), sy(static_cast<size_t>(count));
    std::vector<uint8_t> ok(static_cast<size_t>(count));
    const bool opaque = src->DrawMode() == dmOpaque;
    // Outside the try block: FinalizeSampling follows only a preparation that succeeded, and then
    // on both the normal and the exception path.
    resampler->PrepareSampling();
    try {
        for (int32_t y = area.Top; y < area.Bottom; ++y) {
            TColor32* row = dst->ScanLine(y) + area.Left;
            transformation->ReverseTransformRow(area.Left, y, count, sx.data(), sy.data(), ok.data());
            for (int32_t i = 0; i < count; ++i) {
                // ok comes first, since the coordinates mean nothing without it. A skipped pixel
                // keeps what dst held.
                if (!ok[i] || !(sx[i] >= left && sx[i] <= right && sy[i] >= top && sy[i] <= bottom))
                    continue;
                const TColor32 sample = resampler->GetSampleFixed(ToFixed(sx[i]), ToFixed(sy[i]));
                if (opaque)
                    row[i] = sample;
                else
                    CombinePixel(*src, sample, row[i]);
            }
        }
    } catch (...) {
        resampler->FinalizeSampling();
        throw;
    }
    resampler->FinalizeSampling();
    // Reports the clipped area, which also covers the pixels skipped above.
    dst->Changed(area);
}

} // namespace vx
