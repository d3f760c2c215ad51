// Evaluation of Bezier and B-spline surfaces over a rectangular grid of control points, stored row by row (the
// point of column i and row j at i + UCount × j), and the knot vectors B-splines are built on. All arithmetic is
// in single precision.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"

#include <cstdint>

namespace vx {

enum TBSplineContinuity { kkNonPeriodic, kkPeriodic };
VX_ENUM_TYPE(TBSplineContinuity, "kkNonPeriodic", "kkPeriodic")

// n! for n from 0 to 32; any other n raises Exception "Invalid factorial parameter: n = <n>".
float CurveFactorial(int n);
// The Bernstein polynomial of degree n, index i, at t.
float BernsteinWeight(int n, int i, float t);
// The point at (u, v) of the Bezier patch of degree UCount - 1 by VCount - 1; points holds UCount × VCount points.
TAffineVector BezierPatchPoint(int UCount, int VCount, const TAffineVectorList* points, float u, float v);
// samples × samples patch points at u, v = 0 .. 1 (at least two samples a direction), row by row.
void BuildBezierGrid(int samples, int UCount, int VCount, TAffineVectorList* destination,
                     const TAffineVectorList* points);
// The B-spline basis function of order k starting at knot i, for n control points, at t; the last basis function
// is 1 at the end of its span. knots holds at least i + k + 1 values.
float BSplineWeight(int i, int k, int n, const TSingleList* knots, float t);
// The point at (u, v) of the B-spline patch of orders UK by VK; the weights of each direction are normalised by
// their sum.
TAffineVector BSplinePatchPoint(int UCount, int VCount, int UK, int VK, const TSingleList* UKnots,
                                const TSingleList* VKnots, const TAffineVectorList* points, float u, float v);
// samples × samples patch points of orders UOrder + 1 by VOrder + 1 at u, v = 0 .. 1, row by row.
void BuildBSplineGrid(int samples, int UOrder, int VOrder, int UCount, int VCount, const TSingleList* UKnots,
                      const TSingleList* VKnots, const TAffineVectorList* points, TAffineVectorList* destination);
// count + order + 1 knots: clamped and unscaled, or uniform and scaled to sum 1 (a vector summing to 0 stays).
void BuildKnotVector(TSingleList* knots, int count, int order, TBSplineContinuity kind);

} // namespace vx
