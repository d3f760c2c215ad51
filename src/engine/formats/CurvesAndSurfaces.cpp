#include "engine/formats/CurvesAndSurfaces.h"

#include "rtl/System.h"

#include <cmath>
#include <string>
#include <vector>

namespace vx {

namespace {

// The sample count a grid is built with: a grid needs both ends of each direction.
int GridSamples(int samples)
{
    return samples < 2 ? 2 : samples;
}

void CheckPoints(int UCount, int VCount, const TAffineVectorList* points)
{
    Assert(UCount >= 0 && VCount >= 0 && int64_t{UCount} * VCount <= points->Count(),
           "The control grid must hold UCount x VCount points");
}

float PowerOf(float t, int n)
{
    float result = 1;
    for (int k = 0; k < n; ++k)
        result *= t;
    return result;
}

} // namespace

float CurveFactorial(int n)
{
    if (n < 0 || n > 32)
        throw Exception("Invalid factorial parameter: n = " + std::to_string(n));
    float result = 1;
    for (int k = 2; k <= n; ++k)
        result *= static_cast<float>(k);
    return result;
}

float BernsteinWeight(int n, int i, float t)
{
    const float a = (t == 0 && i == 0) ? 1 : PowerOf(t, i);
    const float b = (i == n && t == 1) ? 1 : PowerOf(1 - t, n - i);
    return CurveFactorial(n) / (CurveFactorial(i) * CurveFactorial(n - i)) * a * b;
}

TAffineVector BezierPatchPoint(int UCount, int VCount, const TAffineVectorList* points, float u, float v)
{
    CheckPoints(UCount, VCount, points);
    TAffineVector result{0, 0, 0};
    for (int j = 0; j < VCount; ++j)
        for (int i = 0; i < UCount; ++i) {
            const float w = BernsteinWeight(UCount - 1, i, u) * BernsteinWeight(VCount - 1, j, v);
            const TAffineVector& p = points->List()[i + UCount * j];
            for (int k = 0; k < 3; ++k)
                result[k] += p[k] * w;
        }
    return result;
}

void BuildBezierGrid(int samples, int UCount, int VCount, TAffineVectorList* destination,
                     const TAffineVectorList* points)
{
    const int s = GridSamples(samples);
    destination->SetCount(s * s);
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c)
            destination->List()[c + s * r] =
                BezierPatchPoint(UCount, VCount, points, static_cast<float>(c) / static_cast<float>(s - 1),
                                 static_cast<float>(r) / static_cast<float>(s - 1));
}

float BSplineWeight(int i, int k, int n, const TSingleList* knots, float t)
{
    Assert(i >= 0 && k >= 1 && int64_t{i} + k < knots->Count(), "The knot vector must reach knot i + k");
    const float* q = knots->List();
    // The recursion's values level by level from order 1 up: w[j] is the function of the level's order starting at
    // knot i + j, so that each value is computed once.
    float small[16];
    std::vector<float> large;
    float* w = small;
    if (k > 16) {
        large.resize(static_cast<size_t>(k));
        w = large.data();
    }
    for (int j = 0; j < k; ++j) {
        const int s = i + j;
        w[j] = (t < q[s] || t > q[s + 1]) ? 0 : (q[s] <= t && t < q[s + 1] ? 1 : 0);
    }
    for (int level = 2; level <= k; ++level)
        for (int j = 0; j + level <= k; ++j) {
            const int s = i + j;
            const float q0 = q[s], q1 = q[s + 1], qk1 = q[s + level - 1], qk = q[s + level];
            if (t < q0 || t > qk) {
                w[j] = 0;
            } else if (s == n - 1 && t == qk) {
                w[j] = 1;
            } else {
                const float f = qk1 != q0 ? w[j] * (t - q0) / (qk1 - q0) : 0;
                const float g = qk != q1 ? w[j + 1] * (qk - t) / (qk - q1) : 0;
                w[j] = f + g;
            }
        }
    return w[0];
}

TAffineVector BSplinePatchPoint(int UCount, int VCount, int UK, int VK, const TSingleList* UKnots,
                                const TSingleList* VKnots, const TAffineVectorList* points, float u, float v)
{
    CheckPoints(UCount, VCount, points);
    std::vector<float> uWeights(static_cast<size_t>(UCount)), vWeights(static_cast<size_t>(VCount));
    float uSum = 0, vSum = 0;
    for (int i = 0; i < UCount; ++i)
        uSum += uWeights[static_cast<size_t>(i)] = BSplineWeight(i, UK, UCount, UKnots, u);
    for (int j = 0; j < VCount; ++j)
        vSum += vWeights[static_cast<size_t>(j)] = BSplineWeight(j, VK, VCount, VKnots, v);
    for (float& w : uWeights)
        w = uSum != 0 ? w / uSum : 0;
    for (float& w : vWeights)
        w = vSum != 0 ? w / vSum : 0;
    TAffineVector result{0, 0, 0};
    for (int j = 0; j < VCount; ++j)
        for (int i = 0; i < UCount; ++i) {
            const float w = uWeights[static_cast<size_t>(i)] * vWeights[static_cast<size_t>(j)];
            const TAffineVector& p = points->List()[i + UCount * j];
            for (int k = 0; k < 3; ++k)
                result[k] += p[k] * w;
        }
    return result;
}

void BuildBSplineGrid(int samples, int UOrder, int VOrder, int UCount, int VCount, const TSingleList* UKnots,
                      const TSingleList* VKnots, const TAffineVectorList* points, TAffineVectorList* destination)
{
    const int s = GridSamples(samples);
    destination->Flush();
    destination->SetCount(s * s);
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c)
            destination->List()[c + s * r] = BSplinePatchPoint(
                UCount, VCount, UOrder + 1, VOrder + 1, UKnots, VKnots, points,
                static_cast<float>(c) / static_cast<float>(s - 1), static_cast<float>(r) / static_cast<float>(s - 1));
}

void BuildKnotVector(TSingleList* knots, int count, int order, TBSplineContinuity kind)
{
    Assert(count >= 0 && order >= 0 && int64_t{count} + order < INT32_MAX, "Knot vector out of range");
    knots->Flush();
    const int n = count + order + 1;
    knots->SetCapacity(n);
    for (int i = 0; i < n; ++i) {
        if (kind == kkPeriodic)
            knots->Add(static_cast<float>(i));
        else if (i <= order)
            knots->Add(0);
        else if (i >= count)
            knots->Add(static_cast<float>(count - order));
        else
            knots->Add(static_cast<float>(i - order));
    }
    if (kind == kkPeriodic) {
        const float sum = static_cast<float>(knots->Sum());
        if (sum != 0)
            knots->Scale(1 / sum);
    }
}

} // namespace vx
