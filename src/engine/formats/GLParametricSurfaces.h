// A mesh object of a Bezier or B-spline control grid: prepared into an ordinary triangle mesh by the engine, or
// handed to OpenGL's evaluators or the GLU NURBS renderer each time it is drawn.
#pragma once

#include "engine/formats/CurvesAndSurfaces.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <memory>

namespace vx {

enum TParametricSurfaceRenderer { evEngine, evOpenGL };
VX_ENUM_TYPE(TParametricSurfaceRenderer, "evEngine", "evOpenGL")

enum TParametricSurfaceBasis { sbBezier, sbBSpline };
VX_ENUM_TYPE(TParametricSurfaceBasis, "sbBezier", "sbBSpline")

// The most samples a direction a stored surface may ask for; its engine mesh holds the square of it.
constexpr int cMaxParametricSampleCount = 4096;

class TMOParametricSurface : public TMeshObject {
    VX_CLASS(TMOParametricSurface, TMeshObject)
public:
    TMOParametricSurface();
    static TMOParametricSurface* CreateOwned(TMeshObjectList* AOwner);
    ~TMOParametricSurface() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    // Also empties the control points, knots and weights.
    void Clear() override;
    // Rebuilds the generated data from the control data: the weighted points, then the engine mesh or, for
    // OpenGL with generated knots, the knot vectors.
    void Prepare() override;
    void BuildList(TRenderContextInfo& mrci) override;
    // The engine mesh: SampleCount × SampleCount grid points in one face group of triangles, with normals. A grid
    // whose lists do not fit its dimensions and orders gives no mesh.
    void BuildSurfaceMesh();

    TAffineVectorList* ControlPoints() const { return controlPoints_.get(); }
    TAffineVectorList* WeightedPoints() const { return weightedPoints_.get(); }
    TSingleList* UKnots() const { return uKnots_.get(); }
    TSingleList* VKnots() const { return vKnots_.get(); }
    TSingleList* Weights() const { return weights_.get(); }
    int UOrder() const { return uOrder_; }
    void SetUOrder(int value) { uOrder_ = value; }
    int VOrder() const { return vOrder_; }
    void SetVOrder(int value) { vOrder_ = value; }
    int UDimension() const { return uDimension_; }
    void SetUDimension(int value) { uDimension_ = value; }
    int VDimension() const { return vDimension_; }
    void SetVDimension(int value) { vDimension_ = value; }
    int SampleCount() const { return sampleCount_; }
    void SetSampleCount(int value) { sampleCount_ = value; }
    bool GenerateKnots() const { return generateKnots_; }
    void SetGenerateKnots(bool value) { generateKnots_ = value; }
    TBSplineContinuity KnotKind() const { return knotKind_; }
    void SetKnotKind(TBSplineContinuity value) { knotKind_ = value; }
    TParametricSurfaceRenderer Evaluator() const { return evaluator_; }
    // A new value prepares the owner's mesh objects again.
    void SetEvaluator(TParametricSurfaceRenderer value);
    TParametricSurfaceBasis SurfaceBasis() const { return surfaceBasis_; }
    void SetSurfaceBasis(TParametricSurfaceBasis value);

    // Whether ControlPoints holds a whole UDimension × VDimension grid.
    bool PointsFit() const;

private:
    void OwnerStructureChanged();
    // Builds both knot vectors from the dimensions, orders and KnotKind when the grid allows it.
    void GenerateKnotVectors();
    void BuildOpenGLList();

    std::unique_ptr<TAffineVectorList> controlPoints_;
    std::unique_ptr<TAffineVectorList> weightedPoints_;
    std::unique_ptr<TSingleList> uKnots_;
    std::unique_ptr<TSingleList> vKnots_;
    std::unique_ptr<TSingleList> weights_;
    int uOrder_ = 0;
    int vOrder_ = 0;
    int uDimension_ = 0;
    int vDimension_ = 0;
    int sampleCount_ = 20;
    bool generateKnots_ = false;
    TBSplineContinuity knotKind_ = kkNonPeriodic;
    TParametricSurfaceRenderer evaluator_ = evEngine;
    TParametricSurfaceBasis surfaceBasis_ = sbBezier;
};

void RegisterParametricSurfaceClasses();
void UnregisterParametricSurfaceClasses();

} // namespace vx
