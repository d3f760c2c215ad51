// Transformations: maps between a source rectangle and the plane (affine, projective and a remap through a field
// of vectors), the vector map that holds such a field with its mesh file, and Transform, which paints a bitmap
// through a transformation.
//
// Points are pixel centres: pixel (x, y) is the point (x, y). The maps compute in doubles with plain arithmetic,
// so a point maps to the same bits on every processor.
#pragma once

#include "raster/GR32.h"

#include <string>
#include <vector>

namespace vx {

// A map from the source rectangle onto the plane, with its reverse. Changes make it invalid until
// PrepareTransform (the mapping routines prepare it when they find it invalid).
class TTransformation : public TNotifiablePersistent {
    VX_CLASS(TTransformation, TNotifiablePersistent)
public:
    const TFloatRect& SrcRect() const { return FSrcRect; }
    void SetSrcRect(const TFloatRect& value);
    bool TransformValid() const { return FTransformValid; }
    virtual void PrepareTransform() { FTransformValid = true; }
    void Changed() override;

    // Forward: a source point to the plane; reverse: a point of the plane to the source. A map that has no
    // answer for a point (a singular map, a projective map's horizon) leaves it as it is.
    TPoint Transform(const TPoint& p);
    TFixedPoint Transform(const TFixedPoint& p);
    TFloatPoint Transform(const TFloatPoint& p);
    TPoint ReverseTransform(const TPoint& p);
    TFixedPoint ReverseTransform(const TFixedPoint& p);
    TFloatPoint ReverseTransform(const TFloatPoint& p);
    // The reverse map of p into source; false where there is none.
    bool TryReverseTransform(const TFloatPoint& p, TFloatPoint& source);
    bool TryReverseTransform(const TFixedPoint& p, TFixedPoint& source);
    bool TryReverseTransform(double x, double y, double& sx, double& sy);
    // The reverse maps of the count points (x + i, y) into sx, sy; ok[i] is 0 where a point has none.
    virtual void ReverseTransformRow(int32_t x, int32_t y, int32_t count, double* sx, double* sy, uint8_t* ok);

    // The bounds of the image of SrcRect (or of another source rectangle).
    TFloatRect GetTransformedBounds();
    virtual TFloatRect GetTransformedBounds(const TFloatRect& srcRect);

protected:
    // The maps in doubles; false where a point has no image.
    virtual bool TransformFloat(double x, double y, double& tx, double& ty) = 0;
    virtual bool ReverseTransformFloat(double x, double y, double& sx, double& sy) = 0;
    void Prepared() { FTransformValid = true; }

    TFloatRect FSrcRect;

private:
    void EnsureValid();

    bool FTransformValid = false;
};

// An affine map: a 3 × 3 matrix that each operation composes with the map so far (applied after it).
class TAffineTransformation : public TTransformation {
    VX_CLASS(TAffineTransformation, TTransformation)
public:
    TAffineTransformation() { Clear(); }
    // The identity.
    void Clear();
    void Translate(TFloat dx, TFloat dy);
    void Scale(TFloat sx, TFloat sy);
    void Scale(TFloat value) { Scale(value, value); }
    // x += fx × y, y += fy × x.
    void Skew(TFloat fx, TFloat fy);
    // By alpha degrees about (cx, cy), counter-clockwise on the screen.
    void Rotate(TFloat cx, TFloat cy, TFloat alpha);
    // The matrix, row by row: x' = M[0][0] x + M[0][1] y + M[0][2], y' likewise with row 1.
    const double (&Matrix() const)[3][3] { return FMatrix; }

    void PrepareTransform() override;
    TFloatRect GetTransformedBounds(const TFloatRect& srcRect) override;
    using TTransformation::GetTransformedBounds;

protected:
    bool TransformFloat(double x, double y, double& tx, double& ty) override;
    bool ReverseTransformFloat(double x, double y, double& sx, double& sy) override;

private:
    void Compose(const double (&m)[3][3]);

    double FMatrix[3][3];
    double FInverse[3][3] = {};
    bool FInvertible = false;
};

// The projective map that takes the corners of SrcRect (top-left, top-right, bottom-right, bottom-left) onto the
// destination corners (X0, Y0) … (X3, Y3). Corners without a projective map between them (three on one line, a
// quadrilateral dragged flat) map nothing.
class TProjectiveTransformation : public TTransformation {
    VX_CLASS(TProjectiveTransformation, TTransformation)
public:
    TFloat X(int index) const { return FX[index]; }
    TFloat Y(int index) const { return FY[index]; }
    void SetX(int index, TFloat value);
    void SetY(int index, TFloat value);
    TFloat X0() const { return FX[0]; }
    TFloat X1() const { return FX[1]; }
    TFloat X2() const { return FX[2]; }
    TFloat X3() const { return FX[3]; }
    TFloat Y0() const { return FY[0]; }
    TFloat Y1() const { return FY[1]; }
    TFloat Y2() const { return FY[2]; }
    TFloat Y3() const { return FY[3]; }
    void SetX0(TFloat v) { SetX(0, v); }
    void SetX1(TFloat v) { SetX(1, v); }
    void SetX2(TFloat v) { SetX(2, v); }
    void SetX3(TFloat v) { SetX(3, v); }
    void SetY0(TFloat v) { SetY(0, v); }
    void SetY1(TFloat v) { SetY(1, v); }
    void SetY2(TFloat v) { SetY(2, v); }
    void SetY3(TFloat v) { SetY(3, v); }
    // Whether the corners have a projective map (valid after PrepareTransform).
    bool Invertible() const { return FInvertible; }

    void PrepareTransform() override;
    void ReverseTransformRow(int32_t x, int32_t y, int32_t count, double* sx, double* sy, uint8_t* ok) override;
    TFloatRect GetTransformedBounds(const TFloatRect& srcRect) override;
    using TTransformation::GetTransformedBounds;

protected:
    bool TransformFloat(double x, double y, double& tx, double& ty) override;
    bool ReverseTransformFloat(double x, double y, double& sx, double& sy) override;

private:
    TFloat FX[4] = {0, 0, 0, 0};
    TFloat FY[4] = {0, 0, 0, 0};
    double FMatrix[3][3] = {};
    double FInverse[3][3] = {};
    bool FInvertible = false;
};

// A map of TFixedPoint vectors (16.16 pixel offsets), one per cell, zero when sized.
class TVectorMap : public TCustomMap {
    VX_CLASS(TVectorMap, TCustomMap)
public:
    // Every vector zero.
    void Clear();
    // Inside the map only (ERangeError otherwise).
    TFixedPoint FixedVector(int32_t x, int32_t y) const;
    void SetFixedVector(int32_t x, int32_t y, const TFixedPoint& value);
    // The bilinear mean of the four vectors around the 16.16 position; outside the map the nearest edge's.
    TFixedPoint FixedVectorX(TFixed x, TFixed y) const;
    TFloatPoint FloatVector(int32_t x, int32_t y) const;
    // The smallest rectangle holding every non-zero vector; an empty rectangle when there is none.
    TRect GetTrimmedBounds() const;
    const TFixedPoint* Vectors() const { return FVectors.data(); }
    TFixedPoint* Vectors() { return FVectors.data(); }

    // The mesh file ".msh", little-endian: "VXMS", Int32 version 1, Int32 width, Int32 height, Int32 vector kind
    // (0: 16.16 fixed point), then width × height pairs of Int32 (x, y) row by row from the top. A file that is
    // not one raises "Bad format - Photoshop .msh expected!", a short one or one whose size does not fit
    // EReadError; either way the map is as it was.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    // Through a temporary file renamed over the target.
    void SaveToFile(const std::string& fileName) const;

protected:
    void ChangeSize(int32_t& width, int32_t& height, int32_t newWidth, int32_t newHeight) override;

private:
    std::vector<TFixedPoint> FVectors;
};

VX_DECLARE_EXCEPTION(EMeshFormatError, EStreamError, "Bad format - Photoshop .msh expected!")

// The reverse map of a field of vectors (owned): a point of the plane samples the source at itself plus the
// field's vector there (bilinear between cells) times Scale, plus Offset. The field covers MappingRect. It has no
// forward map: Transform leaves points as they are.
class TRemapTransformation : public TTransformation {
    VX_CLASS(TRemapTransformation, TTransformation)
public:
    TRemapTransformation();
    ~TRemapTransformation() override;
    TVectorMap* VectorMap() const { return FVectorMap.get(); }
    const TFloatRect& MappingRect() const { return FMappingRect; }
    void SetMappingRect(const TFloatRect& value);
    // Scales every vector when sampling; the stored vectors stay as they are.
    void Scale(TFloat sx, TFloat sy);
    TFloat ScaleX() const { return FScaleX; }
    TFloat ScaleY() const { return FScaleY; }
    const TFloatPoint& Offset() const { return FOffset; }
    void SetOffset(const TFloatPoint& value);

    // The pixel centres of MappingRect.
    TFloatRect GetTransformedBounds(const TFloatRect& srcRect) override;
    using TTransformation::GetTransformedBounds;

protected:
    bool TransformFloat(double x, double y, double& tx, double& ty) override;
    bool ReverseTransformFloat(double x, double y, double& sx, double& sy) override;

private:
    std::unique_ptr<TVectorMap> FVectorMap;
    TFloatRect FMappingRect;
    TFloat FScaleX = 1;
    TFloat FScaleY = 1;
    TFloatPoint FOffset;
};

// Paints src onto dst through transformation: every pixel of dst whose centre lies in the transformed bounds and
// inside dst's ClipRect takes src's resampler sample at the reverse-mapped point, combined by src's draw mode as
// Draw combines it. Pixels whose point lies outside SrcRect by more than the resampler's Width, or that have no
// point, are left alone. Then dst reports the area changed.
void Transform(TBitmap32* dst, TBitmap32* src, TTransformation* transformation);

} // namespace vx
