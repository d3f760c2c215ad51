// Interpolating cubic splines through up to four parallel value arrays (X, Y, Z, W), the parameter being the node
// index: t = 0 is the first node, t = n - 1 the last; outside that range the end cubics go on.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/SystemObject.h"

#include <array>
#include <vector>

namespace vx {

// One cubic per segment, (a3, a2, a1, a0) in the absolute parameter t.
using TCubicSplineMatrix = std::vector<std::array<float, 4>>;

class TCubicSpline : public TObject {
    VX_CLASS(TCubicSpline, TObject)
public:
    // Each array may be nil, which leaves its component at 0; nb is the node count of all of them.
    TCubicSpline(const float* X, const float* Y, const float* Z, const float* W, int nb);
    ~TCubicSpline() override;

    float SplineX(float t) const { return Value(matX_, t); }
    float SplineY(float t) const { return Value(matY_, t); }
    float SplineZ(float t) const { return Value(matZ_, t); }
    float SplineW(float t) const { return Value(matW_, t); }
    void SplineXY(float t, float& X, float& Y) const;
    void SplineXYZ(float t, float& X, float& Y, float& Z) const;
    void SplineXYZW(float t, float& X, float& Y, float& Z, float& W) const;
    TAffineVector SplineAffineVector(float t) const;
    void SplineAffineVector(float t, TAffineVector& vector) const { vector = SplineAffineVector(t); }
    TVector SplineVector(float t) const;
    void SplineVector(float t, TVector& vector) const { vector = SplineVector(t); }

    float SplineSlopeX(float t) const { return Slope(matX_, t); }
    float SplineSlopeY(float t) const { return Slope(matY_, t); }
    float SplineSlopeZ(float t) const { return Slope(matZ_, t); }
    float SplineSlopeW(float t) const { return Slope(matW_, t); }
    TAffineVector SplineSlopeVector(float t) const;

    // The other two components where one takes the given value, searched between t = 0 and t = n; False (and the
    // results untouched) when the value lies outside that range.
    bool SplineIntersecYZ(float X, float& Y, float& Z) const;
    bool SplineIntersecXZ(float Y, float& X, float& Z) const;
    bool SplineIntersecXY(float Z, float& X, float& Y) const;

    int NodeCount() const { return nb_; }

private:
    static TCubicSplineMatrix MatrixOf(const float* values, int nb);
    int SegmentOf(float t) const;
    float Value(const TCubicSplineMatrix& m, float t) const;
    float Slope(const TCubicSplineMatrix& m, float t) const;
    // The parameter in [0, n] where component m takes value, by bisection.
    bool Intersect(const TCubicSplineMatrix& m, float value, float& t) const;

    TCubicSplineMatrix matX_;
    TCubicSplineMatrix matY_;
    TCubicSplineMatrix matZ_;
    TCubicSplineMatrix matW_;
    int nb_ = 0;
};

} // namespace vx
