/*
 * Turns a grid of control points into a drawable surface along one of two routes, picked by the
 * evaluator. Prepare first derives the weighted points, then either samples the surface into
 * vertices and triangles for the base class to draw, or leaves the mesh empty and at most
 * regenerates the knots. BuildList follows the same choice and, for OpenGL, draws from what the
 * last Prepare left, so changed control data needs a new Prepare first. Dimensions, orders and
 * lists are set independently or read from a stream, so both routes check that they fit together,
 * and a misfit yields no surface.
 */
#include "engine/formats/GLParametricSurfaces.h"

#include "engine/base/OpenGL1x.h"
#include "rtl/ClassesStreams.h"

#include <algorithm>
#include <memory>

namespace vx {

namespace {

struct TNurbsDeleter {
    void operator()(GLUnurbs* nurbs) const { gluDeleteNurbsRenderer(nurbs); }
};

// The sample count of a grid or the step count of an OpenGL path: both ends of each direction are needed.
int StepsOf(int sampleCount)
{
    // Two samples are the least that enclose a cell, so 0, 1 and negative counts all become 2.
    return std::max(sampleCount, 2);
}

// The sum is taken in 64 bits so that huge dimensions or orders cannot wrap past the test. For
// dimension 4 and order 3, the OpenGL route (extra 0) needs 7 knots and the engine route (extra 1)
// needs 8.
bool KnotsHold(const TSingleList* knots, int dimension, int order, int extra)
{
    return order >= 0 && knots->Count() >= int64_t{dimension} + order + extra;
}

} // namespace

TMOParametricSurface::TMOParametricSurface()
    : controlPoints_(std::make_unique<TAffineVectorList>()), weightedPoints_(std::make_unique<TAffineVectorList>()),
      uKnots_(std::make_unique<TSingleList>()), vKnots_(std::make_unique<TSingleList>()),
      weights_(std::make_unique<TSingleList>())
{}

TMOParametricSurface* TMOParametricSurface::CreateOwned(TMeshObjectList* AOwner)
{
    auto* surface = new TMOParametricSurface();
    surface->AttachToList(AOwner);
    return surface;
}

TMOParametricSurface::~TMOParametricSurface() = default;

void TMOParametricSurface::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // This 0 is the version that ReadFromFiler checks. The writes after it must keep the order and
    // types of the reads there. The weighted points are left out because Prepare derives them
    // again.
    writer->WriteInteger(0);
    controlPoints_->WriteToFiler(writer);
    uKnots_->WriteToFiler(writer);
    vKnots_->WriteToFiler(writer);
    weights_->WriteToFiler(writer);
    writer->WriteInteger(uOrder_);
    writer->WriteInteger(vOrder_);
    writer->WriteInteger(uDimension_);
    writer->WriteInteger(vDimension_);
    writer->WriteInteger(sampleCount_);
    writer->WriteBoolean(generateKnots_);
    // The enums are stored as ordinals, so reordering their enumerators would change the meaning
    // of existing streams.
    writer->WriteInteger(static_cast<int32_t>(knotKind_));
    writer->WriteInteger(static_cast<int32_t>(evaluator_));
    writer->WriteInteger(static_cast<int32_t>(surfaceBasis_));
}

void TMOParametricSurface::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    controlPoints_->ReadFromFiler(reader);
    uKnots_->ReadFromFiler(reader);
    vKnots_->ReadFromFiler(reader);
    weights_->ReadFromFiler(reader);
    uOrder_ = reader->ReadInteger();
    vOrder_ = reader->ReadInteger();
    uDimension_ = reader->ReadInteger();
    vDimension_ = reader->ReadInteger();
    const int32_t samples = reader->ReadInteger();
    // Only the upper bound is refused here; counts below 2 are stored as they are and raised by
    // StepsOf when used.
    if (samples > cMaxParametricSampleCount)
        throw EReadError("TMOParametricSurface : sample count " + IntToStr(samples) + " above " +
                         IntToStr(cMaxParametricSampleCount));
    sampleCount_ = samples;
    generateKnots_ = reader->ReadBoolean();
    int32_t values[3];
    // Each ordinal is checked before it is cast, in the order written: knot kind, evaluator,
    // basis. A refusal throws after the lists, orders and dimensions have already been replaced.
    for (int32_t& value : values) {
        value = reader->ReadInteger();
        if (value < 0 || value > 1)
            throw EReadError("TMOParametricSurface : invalid kind " + IntToStr(value));
    }
    knotKind_ = static_cast<TBSplineContinuity>(values[0]);
    evaluator_ = static_cast<TParametricSurfaceRenderer>(values[1]);
    surfaceBasis_ = static_cast<TParametricSurfaceBasis>(values[2]);
}

void TMOParametricSurface::Clear()
{
    // Dimensions and orders keep their values, so PointsFit is false until control points are
    // added again.
    inherited::Clear();
    controlPoints_->Clear();
    uKnots_->Clear();
    vKnots_->Clear();
    weights_->Clear();
}

bool TMOParametricSurface::PointsFit() const
{
    // The product needs 64 bits: 65536 × 65536 would wrap to 0 in 32 bits and pass. Points beyond
    // the grid are accepted.
    return uDimension_ >= 1 && vDimension_ >= 1 && int64_t{uDimension_} * vDimension_ <= controlPoints_->Count();
}

void TMOParametricSurface::GenerateKnotVectors()
{
    // Knots are built only for a whole grid and orders no larger than their dimensions, which keeps the vectors
    // as long as the grid's data at most.
    if (PointsFit() && uOrder_ >= 0 && uOrder_ <= uDimension_ && vOrder_ >= 0 && vOrder_ <= vDimension_) {
        BuildKnotVector(uKnots_.get(), uDimension_, uOrder_, knotKind_);
        BuildKnotVector(vKnots_.get(), vDimension_, vOrder_, knotKind_);
    } else {
        // With the vectors emptied, KnotsHold fails for any dimension of at least 1, so knots of
        // an earlier grid are not used with this one.
        uKnots_->Flush();
        vKnots_->Flush();
    }
}

void TMOParametricSurface::Prepare()
{
    // The base version is named explicitly because this class's own Clear would also wipe the
    // control data that the mesh is built from.
    TMeshObject::Clear();
    weightedPoints_->Assign(controlPoints_.get());
    // Weights apply only when there is exactly one per point; otherwise the plain copy stands. A
    // point (1, 2, 3) with weight 0.5 becomes (0.5, 1, 1.5).
    if (weights_->Count() == controlPoints_->Count()) {
        TAffineVector* points = weightedPoints_->List();
        for (int i = 0; i < weightedPoints_->Count(); ++i)
            for (int k = 0; k < 3; ++k)
                points[i][k] *= weights_->Items(i);
    }
    if (evaluator_ == evEngine)
        BuildSurfaceMesh();
    else if (generateKnots_ && surfaceBasis_ == sbBSpline)
        GenerateKnotVectors();
    inherited::Prepare();
}

void TMOParametricSurface::BuildSurfaceMesh()
{
    const int s = StepsOf(sampleCount_);
    if (surfaceBasis_ == sbBezier) {
        if (generateKnots_) {
            uKnots_->Flush();
            vKnots_->Flush();
        }
        // SetSampleCount does not limit its value, so the maximum is tested again here. Returning
        // leaves the mesh as Prepare cleared it.
        if (!PointsFit() || s > cMaxParametricSampleCount)
            return;
        BuildBezierGrid(s, uDimension_, vDimension_, Vertices(), controlPoints_.get());
    } else {
        if (generateKnots_)
            GenerateKnotVectors();
        // A spline's order never exceeds its points (as the generated knots and the drawing path require); a larger
        // one would only cost order² work per weight.
        if (!PointsFit() || s > cMaxParametricSampleCount || uOrder_ > uDimension_ || vOrder_ > vDimension_ ||
            !KnotsHold(uKnots_.get(), uDimension_, uOrder_, 1) || !KnotsHold(vKnots_.get(), vDimension_, vOrder_, 1))
            return;
        BuildBSplineGrid(s, uOrder_, vOrder_, uDimension_, vDimension_, uKnots_.get(), vKnots_.get(),
                         controlPoints_.get(), Vertices());
    }
    SetMode(momFaceGroups);
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(FaceGroups());
    group->SetMode(fgmmTriangles);
    TIntegerList* indices = group->VertexIndices();
    // Six indices for each cell: 20 samples give 19 × 19 cells and 2166 indices. At the maximum of
    // 4096 samples the product is 100,614,150, which still fits an int.
    indices->SetCapacity(6 * (s - 1) * (s - 1));
    for (int r = 0; r < s - 1; ++r)
        for (int c = 0; c < s - 1; ++c) {
            // Vertex c of row r has index c + s * r. With s = 3, the first cell gives 0, 1, 3 and
            // 3, 1, 4: two triangles sharing the diagonal 1–3 and wound the same way.
            indices->Add(c + s * r, c + 1 + s * r, c + s * (r + 1));
            indices->Add(c + s * (r + 1), c + 1 + s * r, c + 1 + s * (r + 1));
        }
    BuildNormals(indices, momTriangles);
}

void TMOParametricSurface::BuildList(TRenderContextInfo& mrci)
{
    if (evaluator_ == evEngine)
        inherited::BuildList(mrci);
    else
        BuildOpenGLList();
}

void TMOParametricSurface::BuildOpenGLList()
{
    // Nothing outside the lists may reach OpenGL: the grid, the orders and the knot vectors must fit.
    const int64_t points = weightedPoints_->Count();
    // The test uses the weighted points, not PointsFit, because their raw array is what OpenGL
    // reads and their count dates from the last Prepare.
    if (uOrder_ < 1 || vOrder_ < 1 || uDimension_ < 1 || vDimension_ < 1 || int64_t{uDimension_} * vDimension_ > points)
        return;
    const int steps = StepsOf(sampleCount_);
    if (surfaceBasis_ == sbBezier) {
        // Starting at 0 means that a query which stores nothing refuses every grid.
        GLint maxOrder = 0;
        glGetIntegerv(GL_MAX_EVAL_ORDER, &maxOrder);
        if (uDimension_ > maxOrder || vDimension_ > maxOrder || uOrder_ > uDimension_ || vOrder_ > vDimension_)
            return;
    } else if (!KnotsHold(uKnots_.get(), uDimension_, uOrder_, 0) ||
               !KnotsHold(vKnots_.get(), vDimension_, vOrder_, 0)) {
        return;
    }
    // All early returns come before this push, so it is always matched by the pop at the end.
    glPushAttrib(GL_EVAL_BIT | GL_ENABLE_BIT);
    glEnable(GL_MAP2_VERTEX_3);
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    GLfloat* data = &weightedPoints_->List()[0][0];
    if (surfaceBasis_ == sbBezier) {
        glMapGrid2f(steps, 1, 0, steps, 0, 1);
        // Strides count floats: 3 to the next point in u, 3 * uDimension_ to the next row. In a
        // grid 4 points wide, point 1 of row 2 starts at float 2 * 12 + 3 = 27.
        glMap2f(GL_MAP2_TEXTURE_COORD_3, 0, 1, 3, uOrder_, 0, 1, 3 * uDimension_, vOrder_, data);
        glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, uDimension_, 0, 1, 3 * uDimension_, vDimension_, data);
        glEvalMesh2(GL_FILL, 0, steps, 0, steps);
    } else {
        // GLU reads knot count - order points a direction: exactly the grid's, whatever the vectors hold more.
        const GLint uKnots = uDimension_ + uOrder_;
        const GLint vKnots = vDimension_ + vOrder_;
        std::unique_ptr<GLUnurbs, TNurbsDeleter> nurbs(gluNewNurbsRenderer());
        gluNurbsProperty(nurbs.get(), GLU_DISPLAY_MODE, GLU_FILL);
        // Under this method the steps are samples per unit of the knot parameter, not per surface:
        // 20 steps over a knot range of 0 to 2 give about 40.
        gluNurbsProperty(nurbs.get(), GLU_SAMPLING_METHOD, GLU_DOMAIN_DISTANCE);
        gluNurbsProperty(nurbs.get(), GLU_U_STEP, static_cast<GLfloat>(steps));
        gluNurbsProperty(nurbs.get(), GLU_V_STEP, static_cast<GLfloat>(steps));
        gluBeginSurface(nurbs.get());
        gluNurbsSurface(nurbs.get(), uKnots, uKnots_->List(), vKnots, vKnots_->List(), 3, 3 * uDimension_, data,
                        uOrder_, vOrder_, GL_MAP2_TEXTURE_COORD_3);
        gluNurbsSurface(nurbs.get(), uKnots, uKnots_->List(), vKnots, vKnots_->List(), 3, 3 * uDimension_, data,
                        uOrder_, vOrder_, GL_MAP2_VERTEX_3);
        gluEndSurface(nurbs.get());
    }
    glPopAttrib();
}

void TMOParametricSurface::OwnerStructureChanged()
{
    // A surface may stand outside a list, or its list may have no owner; the new value then waits
    // for the next Prepare.
    if (Owner() != nullptr && Owner()->Owner() != nullptr)
        Owner()->Owner()->StructureChanged();
}

void TMOParametricSurface::SetEvaluator(TParametricSurfaceRenderer value)
{
    // Setting the same value again costs no rebuild. The order, dimension, sample count and knot
    // setters only store their value, so after them the caller has to bring about the Prepare.
    if (value != evaluator_) {
        evaluator_ = value;
        OwnerStructureChanged();
    }
}

void TMOParametricSurface::SetSurfaceBasis(TParametricSurfaceBasis value)
{
    if (value != surfaceBasis_) {
        surfaceBasis_ = value;
        OwnerStructureChanged();
    }
}

void RegisterParametricSurfaceClasses()
{
    RegisterClass(TMOParametricSurface::StaticClass());
}

void UnregisterParametricSurfaceClasses()
{
    UnRegisterClass(TMOParametricSurface::StaticClass());
}

} // namespace vx
