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
    // Inline: curves are sampled at many points in a row.
    void SplineXYZ(float t, float& X, float& Y, float& Z) const
    {
        // The segment is the same for every component: found once.
        const int i = SegmentOf(t);
        const double x = t;
        auto at = [i, x](const TCubicSplineMatrix& m) {
            if (m.empty())
                return 0.0f;
            const auto& a = m[i];
            return static_cast<float>(((a[0] * x + a[1]) * x + a[2]) * x + a[3]);
        };
        X = at(matX_);
        Y = at(matY_);
        Z = at(matZ_);
    }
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
    // By truncation, clamped to the first and last segments, which go on beyond the ends.
    int SegmentOf(float t) const
    {
        int i;
        if (t <= 0)
            i = 0;
        else if (t > static_cast<float>(nb_ - 1))
            i = nb_ - 1;
        else
            i = static_cast<int>(t);
        if (i == nb_ - 1)
            i = nb_ - 2;
        // One node: its constant segment.
        return i < 0 ? 0 : i;
    }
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
