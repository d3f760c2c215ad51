/*
 * Evaluates Bezier and B-spline surfaces over a grid of control points and samples them into
 * square point grids. Control points lie row by row with u running fastest, so point (i, j) is at
 * i + UCount * j, and the sampled grids are laid out the same way. Each direction yields its own
 * weights, whose products scale the points. The order given to BuildKnotVector and
 * BuildBSplineGrid is one below the k that BSplineWeight and BSplinePatchPoint take.
 */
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
    // The product is formed in 64 bits, so that large counts cannot overflow and pass the test.
    Assert(UCount >= 0 && VCount >= 0 && int64_t{UCount} * VCount <= points->Count(),
           "The control grid must hold UCount x VCount points");
}

// An exponent of 0 runs no step and gives 1, even for t = 0.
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
    // The bound keeps the result within a float's range (32! is about 2.6e35) and so limits a
    // Bezier direction to 33 control points.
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
            // The degree is one less than the point count, so four points in a direction make a
            // cubic.
            const float w = BernsteinWeight(UCount - 1, i, u) * BernsteinWeight(VCount - 1, j, v);
            const TAffineVector& p = points->List()[i + UCount * j];
            for (int k = 0; k < 3; ++k)
                result[k] += p[k] * w;
        }
    return result;
}

// Both edges are sampled: with 5 samples, c = 2 lies at 2 / 4 = 0.5 and c = 4 at 1. The
// destination is resized before the points are read, so it must be a different list.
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

// Evaluates the Cox-de Boor recursion for the function of order k starting at knot i, where n is
// the number of control points. With knots 0, 1, 2, k = 2, i = 0 and t = 0.5, level 1 gives 1 and
// 0, and level 2 gives 1 * 0.5 / 1 + 0 = 0.5.
float BSplineWeight(int i, int k, int n, const TSingleList* knots, float t)
{
    Assert(i >= 0 && k >= 1 && int64_t{i} + k < knots->Count(), "The knot vector must reach knot i + k");
    const float* q = knots->List();
    // The recursion's values level by level from order 1 up: w[j] is the function of the level's order starting at
    // knot i + j, so that each value is computed once.
    float small[16];
    std::vector<float> large;
    float* w = small;
    // Orders up to 16 need no heap allocation, which matters because this runs for every weight of
    // every sample.
    if (k > 16) {
        large.resize(static_cast<size_t>(k));
        w = large.data();
    }
    for (int j = 0; j < k; ++j) {
        const int s = i + j;
        // Spans are half-open, so a t on a knot counts for the span that begins there, and a span
        // between equal knots gives 0.
        w[j] = (t < q[s] || t > q[s + 1]) ? 0 : (q[s] <= t && t < q[s + 1] ? 1 : 0);
    }
    // Rising j lets the levels share one array: w[j + 1] still holds the previous level when w[j]
    // is written.
    for (int level = 2; level <= k; ++level)
        for (int j = 0; j + level <= k; ++j) {
            const int s = i + j;
            const float q0 = q[s], q1 = q[s + 1], qk1 = q[s + level - 1], qk = q[s + level];
            if (t < q0 || t > qk) {
                w[j] = 0;
            } else if (s == n - 1 && t == qk) {
                // At the final knot the half-open spans all give 0, so the last function is set to
                // 1 to keep the surface's far edge. With knots 0, 0, 1, 1, n = 2 and k = 2, t = 1
                // gives the weights 0 and 1.
                w[j] = 1;
            } else {
                // Repeated knots can make a denominator 0; that term then counts as 0 instead of
                // being divided.
                const float f = qk1 != q0 ? w[j] * (t - q0) / (qk1 - q0) : 0;
                const float g = qk != q1 ? w[j + 1] * (qk - t) / (qk - q1) : 0;
                w[j] = f + g;
            }
        }
    return w[0];
}

namespace {

// The basis weights of count control points of order k at t, each divided once by their sum (0 for a sum of 0).
void NormalisedWeights(int count, int k, const TSingleList* knots, float t, float* weights)
{
    float sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights[i] = BSplineWeight(i, k, count, knots, t);
    for (int i = 0; i < count; ++i)
        weights[i] = sum != 0 ? weights[i] / sum : 0;
}

// The patch point of the weights of a column and a row, over the columns and rows first .. last of each. Terms
// outside those ranges have a weight of 0; with finite points such a term adds nothing (the sum never is -0), so
// they may be passed over and the point is the same to the bit.
struct TWeightRange {
    int First;
    int Last;
};

// If all weights are 0, first ends at count and last at count - 1, an empty range for which
// WeightedSum returns the origin.
TWeightRange NonZeroRange(const float* weights, int count)
{
    int first = 0, last = count - 1;
    while (first < count && weights[first] == 0)
        ++first;
    while (last >= first && weights[last] == 0)
        --last;
    return {first, last};
}

TAffineVector WeightedSum(int UCount, const float* uWeights, const float* vWeights, TWeightRange columns,
                          TWeightRange rows, const TAffineVectorList* points)
{
    TAffineVector result{0, 0, 0};
    for (int j = rows.First; j <= rows.Last; ++j)
        for (int i = columns.First; i <= columns.Last; ++i) {
            const float w = uWeights[i] * vWeights[j];
            const TAffineVector& p = points->List()[i + UCount * j];
            for (int k = 0; k < 3; ++k)
                result[k] += p[k] * w;
        }
    return result;
}

} // namespace

TAffineVector BSplinePatchPoint(int UCount, int VCount, int UK, int VK, const TSingleList* UKnots,
                                const TSingleList* VKnots, const TAffineVectorList* points, float u, float v)
{
    CheckPoints(UCount, VCount, points);
    std::vector<float> uWeights(static_cast<size_t>(UCount)), vWeights(static_cast<size_t>(VCount));
    NormalisedWeights(UCount, UK, UKnots, u, uWeights.data());
    NormalisedWeights(VCount, VK, VKnots, v, vWeights.data());
    // The full ranges keep zero-weight terms in the sum, so no check for finite points is needed
    // here.
    return WeightedSum(UCount, uWeights.data(), vWeights.data(), {0, UCount - 1}, {0, VCount - 1}, points);
}

void BuildBSplineGrid(int samples, int UOrder, int VOrder, int UCount, int VCount, const TSingleList* UKnots,
                      const TSingleList* VKnots, const TAffineVectorList* points, TAffineVectorList* destination)
{
    CheckPoints(UCount, VCount, points);
    const int s = GridSamples(samples);
    // The destination is emptied before the points are read, so the two must be different lists.
    destination->Flush();
    destination->SetCount(s * s);
    // The weights of a column depend on u alone and those of a row on v alone: each is computed once, as
    // BSplinePatchPoint computes it.
    const auto columns = static_cast<size_t>(UCount), rows = static_cast<size_t>(VCount);
    // One flat table per direction: the weights of sample c start at c * UCount, those of sample r
    // at r * VCount.
    std::vector<float> uWeights(static_cast<size_t>(s) * columns), vWeights(static_cast<size_t>(s) * rows);
    for (int c = 0; c < s; ++c)
        NormalisedWeights(UCount, UOrder + 1, UKnots, static_cast<float>(c) / static_cast<float>(s - 1),
                          &uWeights[static_cast<size_t>(c) * columns]);
    for (int r = 0; r < s; ++r)
        NormalisedWeights(VCount, VOrder + 1, VKnots, static_cast<float>(r) / static_cast<float>(s - 1),
                          &vWeights[static_cast<size_t>(r) * rows]);
    // Infinity or NaN times 0 is NaN, so leaving out zero weights would change the result unless
    // every control point is finite.
    bool finite = true;
    for (int i = 0; i < UCount * VCount && finite; ++i)
        for (int k = 0; k < 3; ++k)
            finite = finite && std::isfinite(points->List()[i][k]);
    std::vector<TWeightRange> columnRanges(static_cast<size_t>(s), {0, UCount - 1});
    std::vector<TWeightRange> rowRanges(static_cast<size_t>(s), {0, VCount - 1});
    if (finite)
        for (int k = 0; k < s; ++k) {
            columnRanges[static_cast<size_t>(k)] = NonZeroRange(&uWeights[static_cast<size_t>(k) * columns], UCount);
            rowRanges[static_cast<size_t>(k)] = NonZeroRange(&vWeights[static_cast<size_t>(k) * rows], VCount);
        }
    // With 4 nonzero weights out of 20 in each direction, a point takes 16 terms instead of 400.
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c)
            destination->List()[c + s * r] = WeightedSum(
                UCount, &uWeights[static_cast<size_t>(c) * columns], &vWeights[static_cast<size_t>(r) * rows],
                columnRanges[static_cast<size_t>(c)], rowRanges[static_cast<size_t>(r)], points);
}

// Makes count + order + 1 knots. Unless the kind is kkPeriodic, they are repeated at both ends:
// count 4 and order 2 give 0, 0, 0, 1, 2, 2, 2.
void BuildKnotVector(TSingleList* knots, int count, int order, TBSplineContinuity kind)
{
    // The strict bound leaves room for the + 1 in n.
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
    // Periodic knots are divided by their sum: 0, 1, 2, 3 become 0, 1/6, 1/3, 1/2. A lone knot of
    // 0 has the sum 0 and is left as it is.
    if (kind == kkPeriodic) {
        const float sum = static_cast<float>(knots->Sum());
        if (sum != 0)
            knots->Scale(1 / sum);
    }
}

} // namespace vx
