// The simple scene objects and the wire-cube routine.
#include "engine/objects/GLObjects.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/ClassesStreams.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// The classes stored worlds may name.
const std::vector<TClass>& StreamedClasses()
{
    // The list is built on the first call and then kept, so the class references are asked for
    // when registration runs and not during static initialisation. Registering and unregistering
    // both walk it, so a class added here is covered by both.
    static const std::vector<TClass> classes{
        TGLSphere::StaticClass(), TGLCube::StaticClass(),      TGLPlane::StaticClass(), TGLSprite::StaticClass(),
        TGLPoints::StaticClass(), TGLDummyCube::StaticClass(), TGLLines::StaticClass()};
    return classes;
}

// Texture coordinates through the unit mapping in force; the main unit when none is mapped yet.
void TexCoord2f(float s, float t)
{
    if (xglTexCoord2f != nullptr)
        xglTexCoord2f(s, t);
    else
        glTexCoord2f(s, t);
}

// Reads two consecutive floats, such as one row of a cube face's texture table.
void TexCoord2fv(const float* v)
{
    TexCoord2f(v[0], v[1]);
}

// The set is copied out, changed and handed back through SetObjectStyle, so the styles set by base
// constructors survive and including a style twice does no harm.
void AddStyle(TGLBaseSceneObject* object, TGLObjectStyle style)
{
    TGLObjectStyles styles = object->ObjectStyle();
    styles.Include(style);
    object->SetObjectStyle(styles);
}

// Counterpart of AddStyle with the same copy, change and write-back; excluding a style that is not
// in the set leaves the set as it was.
void RemoveStyle(TGLBaseSceneObject* object, TGLObjectStyle style)
{
    TGLObjectStyles styles = object->ObjectStyle();
    styles.Exclude(style);
    object->SetObjectStyle(styles);
}

// Writes the raw floats back to back in the order given, with no count or tag in front. The
// matching readers must therefore fetch the same number of floats in the same order.
void WriteSingles(TStream& stream, std::initializer_list<float> values)
{
    for (float value : values)
        stream.WriteBuffer(&value, sizeof value);
}

} // namespace

// Streaming finds classes by their registered names, so this has to run before a stored world that
// names one of them is loaded.
void GLObjectsInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

// Undoes GLObjectsInitialization for the same list of classes.
void GLObjectsFinalization()
{
    for (TClass cls : StreamedClasses())
        UnRegisterClass(cls);
}

// ---- Wire cube ----

void CubeWireframeBuildList(TRenderContextInfo& rci, float size, bool stipple, const TColorVector& color)
{
    // The cube is centred on the origin, so its corners lie at plus and minus half the size: a
    // size of 3 puts them at 1.5 and -1.5 on each axis.
    const float h = size * 0.5f;
    // The saved groups cover what is changed below: blend function, enable flags, colour-material
    // settings, line width and stipple, and the current colour. A further state change needs its
    // own bit in this mask, or it leaks into whatever is drawn next.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_SMOOTH);
    if (stipple) {
        glEnable(GL_LINE_STIPPLE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // With a repeat factor of 1 the pattern 0xCCCC gives alternating runs of two blank and two
        // drawn pixels.
        glLineStipple(1, 0xCCCC);
    }
    glLineWidth(1);
    if (rci.GLStates != nullptr)
        rci.GLStates->ResetGLMaterialColors();
    // The face and mode are chosen before GL_COLOR_MATERIAL is enabled. From the enable on, the
    // current colour is written into the material at once, and under OpenGL's default mode it
    // would replace ambient and diffuse instead of emission.
    glColorMaterial(GL_FRONT, GL_EMISSION);
    glEnable(GL_COLOR_MATERIAL);
    glColor4fv(color.data());
    // Ten vertices give nine edges in one strip: four around the face at x = +h, one crossing to x
    // = -h, and four around the face there.
    glBegin(GL_LINE_STRIP);
    glVertex3f(h, -h, -h);
    glVertex3f(h, h, -h);
    glVertex3f(h, h, h);
    glVertex3f(h, -h, h);
    glVertex3f(h, -h, -h);
    glVertex3f(-h, -h, -h);
    glVertex3f(-h, -h, h);
    glVertex3f(-h, h, h);
    glVertex3f(-h, h, -h);
    glVertex3f(-h, -h, -h);
    glEnd();
    // The strip crosses between the two faces once, so the other three edges along x are drawn as
    // separate segments, which makes twelve edges in all.
    glBegin(GL_LINES);
    glVertex3f(h, h, h);
    glVertex3f(-h, h, h);
    glVertex3f(h, h, -h);
    glVertex3f(-h, h, -h);
    glVertex3f(h, -h, h);
    glVertex3f(-h, -h, h);
    glEnd();
    glPopAttrib();
}

// ---- Polyhedra ----

namespace {

// The two larger constants follow from 0.3 and the golden ratio: 0.3 * 1.618034 = 0.4854102 and
// 0.3 / 1.618034 = 0.1854102. Changing one alone would bend the pentagons out of their planes.
constexpr float cDodA = 0.4854102f;
constexpr float cDodB = 0.1854102f;
constexpr float cDodC = 0.3f;
// Twelve vertices lie on the coordinate planes and the last eight are the corners of a cube with
// half side 0.3. They share one distance from the centre, 0.3 * sqrt(3) = 0.5196, which equals
// sqrt(0.4854² + 0.1854²).
constexpr float cDodecahedronVertices[20][3] = {
    {-cDodA, 0, cDodB},      {-cDodA, 0, -cDodB},      {cDodA, 0, -cDodB},      {cDodA, 0, cDodB},
    {cDodB, -cDodA, 0},      {-cDodB, -cDodA, 0},      {-cDodB, cDodA, 0},      {cDodB, cDodA, 0},
    {0, cDodB, -cDodA},      {0, -cDodB, -cDodA},      {0, -cDodB, cDodA},      {0, cDodB, cDodA},
    {-cDodC, -cDodC, cDodC}, {-cDodC, -cDodC, -cDodC}, {cDodC, -cDodC, -cDodC}, {cDodC, -cDodC, cDodC},
    {-cDodC, cDodC, cDodC},  {-cDodC, cDodC, -cDodC},  {cDodC, cDodC, -cDodC},  {cDodC, cDodC, cDodC}};
// Each row walks around one pentagon counterclockwise as seen from outside. FaceNormal takes its
// direction from that order, so a reversed row would point its normal inwards as well as flip its
// winding.
constexpr int cDodecahedronFaces[12][5] = {{0, 12, 10, 11, 16}, {1, 17, 8, 9, 13},  {2, 14, 9, 8, 18},
                                           {3, 19, 11, 10, 15}, {4, 14, 2, 3, 15},  {5, 12, 0, 1, 13},
                                           {6, 17, 1, 0, 16},   {7, 19, 3, 2, 18},  {8, 17, 6, 7, 18},
                                           {9, 14, 4, 5, 13},   {10, 12, 5, 4, 15}, {11, 19, 7, 6, 16}};

// The pair is in the golden ratio, 0.5 / 1.618034 = 0.309017, which gives the thirty edges one
// length of 2 * 0.309017 = 0.618034.
constexpr float cIcoP = 0.309017f;
constexpr float cIcoQ = 0.5f;
constexpr float cIcosahedronVertices[12][3] = {{0, -cIcoP, -cIcoQ}, {0, -cIcoP, cIcoQ},  {0, cIcoP, -cIcoQ},
                                               {0, cIcoP, cIcoQ},   {-cIcoQ, 0, -cIcoP}, {-cIcoQ, 0, cIcoP},
                                               {cIcoQ, 0, -cIcoP},  {cIcoQ, 0, cIcoP},   {-cIcoP, -cIcoQ, 0},
                                               {-cIcoP, cIcoQ, 0},  {cIcoP, -cIcoQ, 0},  {cIcoP, cIcoQ, 0}};
// As with the pentagons, the corners run counterclockwise seen from outside. For row {2, 9, 11}
// the cross product comes out along (0, 0.309, -0.118), away from the centre.
constexpr int cIcosahedronFaces[20][3] = {{2, 9, 11}, {3, 11, 9}, {3, 5, 1},  {3, 1, 7},  {2, 6, 0},
                                          {2, 0, 4},  {1, 8, 10}, {0, 10, 8}, {9, 4, 5},  {8, 5, 4},
                                          {11, 7, 6}, {10, 6, 7}, {3, 9, 5},  {3, 7, 11}, {2, 4, 9},
                                          {2, 11, 6}, {0, 8, 4},  {0, 6, 10}, {1, 5, 8},  {1, 10, 7}};

// The normal is the normalised cross product of the two edges leaving the face's first corner.
// Three corners are enough because a face is flat, so the same code serves the five-corner and
// three-corner tables; N is deduced from the row. The first three corners must not lie on one
// line.
template <int N> TAffineVector FaceNormal(const float (*vertices)[3], const int (&face)[N])
{
    const TAffineVector a{vertices[face[0]][0], vertices[face[0]][1], vertices[face[0]][2]};
    const TAffineVector b{vertices[face[1]][0], vertices[face[1]][1], vertices[face[1]][2]};
    const TAffineVector c{vertices[face[2]][0], vertices[face[2]][1], vertices[face[2]][2]};
    return VectorNormalize(VectorCrossProduct(VectorSubtract(b, a), VectorSubtract(c, a)));
}

} // namespace

// Emits the solid around the origin with one flat normal per face, and leaves material and scale
// to the caller, as DrawNode does. A pentagon is convex, so a fan from its first corner covers it
// with three triangles.
void DodecahedronBuildList()
{
    for (const auto& face : cDodecahedronFaces) {
        const TAffineVector normal = FaceNormal(cDodecahedronVertices, face);
        glNormal3fv(normal.data());
        glBegin(GL_TRIANGLE_FAN);
        for (int index : face)
            glVertex3fv(cDodecahedronVertices[index]);
        glEnd();
    }
}

// Same scheme as DodecahedronBuildList, with a face being a single triangle. The normal is set
// once before its three corners, which gives flat shading.
void IcosahedronBuildList()
{
    for (const auto& face : cIcosahedronFaces) {
        const TAffineVector normal = FaceNormal(cIcosahedronVertices, face);
        glNormal3fv(normal.data());
        glBegin(GL_TRIANGLES);
        for (int index : face)
            glVertex3fv(cIcosahedronVertices[index]);
        glEnd();
    }
}

// ---- Dummy cube ----

TGLDummyCube::TGLDummyCube(TComponent* AOwner) : TGLCameraInvariantObject(AOwner)
{
    AddStyle(this, osDirectDraw);
    edgeColor_ = std::make_unique<TGLColor>(this);
    edgeColor_->Initialize(clrWhite);
    // The wrapper holds no GL list yet. DoRender allocates the handle when it first finds it to be
    // 0, as that needs a current GL context, which need not exist at construction.
    groupList_ = std::make_unique<TGLListHandle>();
    SetCamInvarianceMode(cimNone);
}

TGLDummyCube::~TGLDummyCube()
{
    // Destroying runs while the list and the edge colour still exist; they are released after it.
    Destroying();
    groupList_.reset();
    edgeColor_.reset();
}

void TGLDummyCube::Publish(TPublisher& p)
{
    using O = TGLDummyCube;
    p.Property("CubeSize", &O::CubeSize, &O::SetCubeSize);
    p.Property("EdgeColor", &O::EdgeColor, &O::SetEdgeColor);
    p.Property("VisibleAtRunTime", &O::VisibleAtRunTime, &O::SetVisibleAtRunTime).Default(false);
    p.Property("Amalgamate", &O::Amalgamate, &O::SetAmalgamate).Default(false);
    p.Property("CamInvarianceMode", &O::CamInvarianceMode, &O::SetCamInvarianceMode).Default(cimNone);
    p.Property("OnVisibilityDetermination", &O::OnVisibilityDetermination);
}

void TGLDummyCube::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLDummyCube*>(Source)) {
        cubeSize_ = source->cubeSize_;
        // The colour value is copied into this cube's own TGLColor, so the two cubes never share a
        // colour object.
        edgeColor_->SetColor(source->edgeColor_->Color());
        visibleAtRunTime_ = source->visibleAtRunTime_;
        NotifyChange(this);
    }
    inherited::Assign(Source);
}

TVector TGLDummyCube::AxisAlignedDimensionsUnscaled()
{
    // The absolute value keeps the extents positive for a negative cube size: -4 gives 2 on each
    // axis.
    const float half = std::fabs(cubeSize_) * 0.5f;
    return {half, half, half, 0};
}

// A dummy cube is not hit by rays itself, whatever its size and even while its wireframe is
// visible. The two output pointers are left untouched.
bool TGLDummyCube::RayCastIntersect(const TVector&, const TVector&, PVector, PVector)
{
    return false;
}

// Averages the barycentres of the direct children, which in turn may average their own. Children
// at (2, 0, 0, 1) and (4, 0, 0, 1) give (3, 0, 0, 1).
TVector TGLDummyCube::BarycenterAbsolutePosition()
{
    const int count = Count();
    // Without children there is nothing to average and the division below would be by zero, so the
    // cube's own position stands in.
    if (count == 0)
        return GetAbsolutePosition();
    TVector sum{};
    for (int i = 0; i < count; ++i) {
        const TVector child = Children(i)->BarycenterAbsolutePosition();
        for (int k = 0; k < 4; ++k)
            sum[k] += child[k];
    }
    for (float& c : sum)
        c /= static_cast<float>(count);
    return sum;
}

// The wireframe is an aid for designing and is drawn at run time on request only. The children do
// not depend on this test, since DoRender handles them through the inherited method.
void TGLDummyCube::BuildList(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning) || visibleAtRunTime_)
        CubeWireframeBuildList(rci, cubeSize_, true, edgeColor_->Color());
}

// Renders the cube and its children directly, or, when amalgamating, records them into one display
// list and replays that list on later frames. The list stays valid until StructureChanged or
// SetAmalgamate destroys its handle.
void TGLDummyCube::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // A handler that answers false hides the whole branch, children included. It is asked before
    // the amalgamated list is considered, so it also decides on frames that would just replay the
    // list.
    if (OnVisibilityDetermination && !OnVisibilityDetermination(this, rci))
        return;
    // If an outer dummy cube is already recording, this one draws straight into the outer list.
    // OpenGL does not allow a second list to be opened while one is being compiled.
    if (!amalgamate_ || rci.amalgamating) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    if (groupList_->Handle() == 0) {
        const std::string noName = "Handle=0 for " + ClassName();
        // Allocating a list needs a current GL context, so this is checked first and the message
        // names the class at fault.
        Assert(CurrentGLContext() != nullptr, noName);
        groupList_->AllocateHandle();
        Assert(groupList_->Handle() != 0, noName);
        // GL_COMPILE records without drawing, which is why the first frame also goes through
        // CallList at the end.
        groupList_->NewList(GL_COMPILE);
        rci.amalgamating = true;
        // The flag and the open list must not outlive a failure. With the flag left set, later
        // amalgamating cubes would take the direct branch above, and with the list left open,
        // following GL commands would be recorded instead of executed.
        try {
            inherited::DoRender(rci, renderSelf, renderChildren);
        } catch (...) {
            rci.amalgamating = false;
            groupList_->EndList();
            // A list cut short by the failure is not replayed: the next frame compiles it again.
            groupList_->DestroyHandle();
            throw;
        }
        rci.amalgamating = false;
        groupList_->EndList();
    }
    groupList_->CallList();
}

// A recorded list holds the old geometry, so it is dropped here and the next DoRender finds handle
// 0 and compiles afresh. The inherited call passes the change on.
void TGLDummyCube::StructureChanged()
{
    if (amalgamate_)
        groupList_->DestroyHandle();
    inherited::StructureChanged();
}

void TGLDummyCube::SetCubeSize(float value)
{
    if (AssignIfChanged(cubeSize_, value))
        StructureChanged();
}

// Handing the cube its own colour object is a no-op. Otherwise the value is copied, and the caller
// keeps its object.
void TGLDummyCube::SetEdgeColor(TGLColor* value)
{
    if (value != edgeColor_.get()) {
        edgeColor_->Assign(value);
        StructureChanged();
    }
}

void TGLDummyCube::SetVisibleAtRunTime(bool value)
{
    if (AssignIfChanged(visibleAtRunTime_, value))
        StructureChanged();
}

void TGLDummyCube::SetAmalgamate(bool value)
{
    if (amalgamate_ == value)
        return;
    amalgamate_ = value;
    TGLObjectStyles styles = ObjectStyle();
    if (value) {
        // The recorded children may leave colours or face winding changed, which this style
        // announces to the renderer for as long as amalgamation is on.
        styles.Include(osDoesTemperWithColorsOrFaceWinding);
    } else {
        // The list is destroyed here because StructureChanged below sees amalgamate_ already false
        // and would leave it allocated.
        groupList_->DestroyHandle();
        styles.Exclude(osDoesTemperWithColorsOrFaceWinding);
    }
    SetObjectStyle(styles);
    StructureChanged();
}

// ---- Plane ----

TGLPlane::TGLPlane(TComponent* AOwner) : TGLStageObject(AOwner)
{
    AddStyle(this, osDirectDraw);
}

void TGLPlane::Publish(TPublisher& p)
{
    using O = TGLPlane;
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Width", &O::Width, &O::SetWidth);
    p.Property("XOffset", &O::XOffset, &O::SetXOffset);
    p.Property("XScope", &O::XScope, &O::SetXScope).Stored(&O::StoreXScope);
    p.Property("XTiles", &O::XTiles, &O::SetXTiles).Default(1);
    p.Property("YOffset", &O::YOffset, &O::SetYOffset);
    p.Property("YScope", &O::YScope, &O::SetYScope).Stored(&O::StoreYScope);
    p.Property("YTiles", &O::YTiles, &O::SetYTiles).Default(1);
    p.Property("Style", &O::Style, &O::SetStyle).Default(TPlaneStyles{psSingleQuad, psTileTexture}.Bits());
    p.Property("NoZWrite", &O::NoZWrite, &O::SetNoZWrite);
}

void TGLPlane::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPlane*>(Source)) {
        width_ = source->width_;
        height_ = source->height_;
        StructureChanged();
    }
    inherited::Assign(Source);
}

TVector TGLPlane::AxisAlignedDimensionsUnscaled()
{
    // The plane lies in its local XY plane, so it has no extent along Z. Negative sizes still
    // yield positive extents.
    return {std::fabs(width_) * 0.5f, std::fabs(height_) * 0.5f, 0, 0};
}

// Works in the plane's own frame, where the surface is z = 0 and the test reduces to a comparison
// with half the width and height. Both sides can be hit. The output pointers may be null and are
// written only on a hit.
bool TGLPlane::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                PVector intersectNormal)
{
    const TVector locRayStart = AbsoluteToLocal(rayStart);
    const TVector locRayVector = AbsoluteToLocal(rayVector);
    TVector normal{};
    // A ray starting on one side must head for the other, otherwise it moves away or runs
    // parallel. This also rules out a zero z component before the division below. A start exactly
    // on the plane counts as the front side.
    if (locRayStart[2] >= 0) {
        if (locRayVector[2] >= 0)
            return false;
        normal = AbsoluteDirection();
    } else {
        if (locRayVector[2] <= 0)
            return false;
        // From behind, the reported normal is turned round so that it faces the side the ray came
        // from.
        normal = VectorNegate(AbsoluteDirection());
    }
    // With this sign the ray parameter is -t. A start of (0.1, 0, 4) and a vector of (0.1, 0, -2)
    // give t = -2 and x = 0.1 + 2 * 0.1 = 0.3, which is a hit on a plane of width 1.
    const float t = locRayStart[2] / locRayVector[2];
    const float x = locRayStart[0] - t * locRayVector[0];
    const float y = locRayStart[1] - t * locRayVector[1];
    if (std::fabs(x) > width_ * 0.5f || std::fabs(y) > height_ * 0.5f)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(TVector{x, y, 0, 1});
    if (intersectNormal != nullptr)
        *intersectNormal = normal;
    return true;
}

// The outline of a flat rectangle is its border from wherever it is seen, so no edge search is
// needed. The caller receives ownership of the silhouette.
TGLSilhouette* TGLPlane::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    auto silhouette = std::make_unique<TGLSilhouette>();
    silhouette->SetParameters(silhouetteParameters);
    silhouette->Vertices()->Add(TAffineVector{hw, hh, 0}, 1);
    silhouette->Vertices()->Add(TAffineVector{hw, -hh, 0}, 1);
    silhouette->Vertices()->Add(TAffineVector{-hw, -hh, 0}, 1);
    silhouette->Vertices()->Add(TAffineVector{-hw, hh, 0}, 1);
    // Four edges close the loop 0, 1, 2, 3 and back to 0. The indices refer to the order in which
    // the corners were added above.
    silhouette->Indices()->Add(0, 1);
    silhouette->Indices()->Add(1, 2);
    silhouette->Indices()->Add(2, 3);
    silhouette->Indices()->Add(3, 0);
    // The cap is the rectangle itself, split into two triangles along the diagonal from corner 0
    // to corner 2.
    if (silhouetteParameters.CappingRequired) {
        silhouette->CapIndices()->Add(0, 1, 2);
        silhouette->CapIndices()->Add(2, 3, 0);
    }
    // Until this release the unique_ptr frees the silhouette should one of the additions throw.
    return silhouette.release();
}

// Draws the rectangle centred on the origin and facing +Z, either as one quad or as a grid of
// strips. Both forms use the same texture range, so the style changes the number of vertices and
// not the picture's placement.
void TGLPlane::BuildList(TRenderContextInfo&)
{
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    glNormal3f(0, 0, 1);
    float tx0 = 0;
    float ty0 = 0;
    float tx1 = xScope_;
    float ty1 = yScope_;
    // Tiling multiplies the scope and then shifts it: 3 tiles, a scope of 1 and an offset of 0.25
    // make s run from 0.25 to 3.25. Without the style, offsets and tile counts are ignored and s
    // runs from 0 to the scope.
    if (style_.Contains(psTileTexture)) {
        tx0 = xOffset_;
        ty0 = yOffset_;
        tx1 = static_cast<float>(xTiles_) * xScope_ + xOffset_;
        ty1 = static_cast<float>(yTiles_) * yScope_ + yOffset_;
    }
    if (noZWrite_)
        glDepthMask(GL_FALSE);
    if (style_.Contains(psSingleQuad)) {
        // The corners run counterclockwise seen from +Z, matching the normal set above.
        glBegin(GL_QUADS);
        TexCoord2f(tx1, ty1);
        glVertex2f(hw, hh);
        TexCoord2f(tx0, ty1);
        glVertex2f(-hw, hh);
        TexCoord2f(tx0, ty0);
        glVertex2f(-hw, -hh);
        TexCoord2f(tx1, ty0);
        glVertex2f(hw, -hh);
        glEnd();
    } else if (xTiles_ > 0 && yTiles_ > 0) {
        // Without tiles there is nothing to divide the plane into.
        const float xStep = width_ / static_cast<float>(xTiles_);
        const float yStep = height_ / static_cast<float>(yTiles_);
        // Each tile receives an equal share of the range. With s from 0.25 to 3.25 over 3 tiles
        // the step is 1, so every tile shows one full repeat.
        const float sStep = (tx1 - tx0) / static_cast<float>(xTiles_);
        const float tStep = (ty1 - ty0) / static_cast<float>(yTiles_);
        float y0 = -hh;
        float t0 = ty0;
        for (uint32_t row = 1; row <= yTiles_; ++row) {
            // The row's upper edge is computed from its index, so rounding errors do not add up
            // over many rows. It is then carried over as the next row's lower edge, and the shared
            // vertices are identical and leave no cracks.
            const float y1 = yStep * static_cast<float>(row) - hh;
            const float t1 = ty0 + tStep * static_cast<float>(row);
            glBegin(GL_TRIANGLE_STRIP);
            // One column more than there are tiles, since the last tile needs its right-hand edge.
            // For a width of 4 and 2 tiles, x takes the values -2, 0 and 2.
            for (uint32_t column = 0; column <= xTiles_; ++column) {
                const float x = static_cast<float>(column) * xStep - hw;
                const float s = tx0 + static_cast<float>(column) * sStep;
                TexCoord2f(s, t1);
                glVertex2f(x, y1);
                TexCoord2f(s, t0);
                glVertex2f(x, y0);
            }
            glEnd();
            y0 = y1;
            t0 = t1;
        }
    }
    // Depth writing is switched back on outright and not to a remembered value, so the code relies
    // on it having been on before.
    if (noZWrite_)
        glDepthMask(GL_TRUE);
}

// Gives the bounding rectangle of the four projected corners, so a rotated plane yields a box
// larger than its outline. Without a scene or a current buffer nothing can be projected and the
// default rectangle is returned.
TGLRect TGLPlane::ScreenRect()
{
    TGLRect result;
    if (Scene() == nullptr || Scene()->CurrentBuffer() == nullptr)
        return result;
    const float hw = width_ * 0.5f;
    const float hh = height_ * 0.5f;
    TVector corners[4] = {{-hw, -hh, 0, 1}, {hw, -hh, 0, 1}, {hw, hh, 0, 1}, {-hw, hh, 0, 1}};
    for (TVector& corner : corners)
        corner = LocalToAbsolute(corner);
    // The conversion overwrites the corners in place: from here on they hold screen coordinates,
    // of which x and y are used.
    Scene()->CurrentBuffer()->WorldToScreen(corners, 4);
    float minX = corners[0][0], maxX = corners[0][0], minY = corners[0][1], maxY = corners[0][1];
    for (const TVector& corner : corners) {
        minX = std::min(minX, corner[0]);
        maxX = std::max(maxX, corner[0]);
        minY = std::min(minY, corner[1]);
        maxY = std::max(maxY, corner[1]);
    }
    // lrint rounds to the nearest integer where a plain cast would cut towards zero. Top takes the
    // smallest y and Bottom the largest.
    result.Left = static_cast<int32_t>(std::lrint(minX));
    result.Right = static_cast<int32_t>(std::lrint(maxX));
    result.Top = static_cast<int32_t>(std::lrint(minY));
    result.Bottom = static_cast<int32_t>(std::lrint(maxY));
    return result;
}

// The result is signed: positive on the side the plane faces, negative behind it. For a plane at
// the origin facing (0, 0, 1), the point (3, 4, -2) gives -2. Width and height play no part, as
// the plane counts as endless here.
float TGLPlane::PointDistance(const TVector& aPoint)
{
    return VectorDotProduct(VectorSubtract(aPoint, AbsolutePosition()), AbsoluteDirection());
}

void TGLPlane::SetWidth(float value)
{
    if (AssignIfChanged(width_, value))
        StructureChanged();
}

void TGLPlane::SetHeight(float value)
{
    if (AssignIfChanged(height_, value))
        StructureChanged();
}

void TGLPlane::SetXOffset(float value)
{
    if (AssignIfChanged(xOffset_, value))
        StructureChanged();
}

void TGLPlane::SetYOffset(float value)
{
    if (AssignIfChanged(yOffset_, value))
        StructureChanged();
}

void TGLPlane::SetXScope(float value)
{
    // The scope is cut to 1 before the comparison, so setting 2 while it is already 1 causes no
    // rebuild. There is no lower limit.
    if (AssignIfChanged(xScope_, std::min(value, 1.0f)))
        StructureChanged();
}

void TGLPlane::SetYScope(float value)
{
    if (AssignIfChanged(yScope_, std::min(value, 1.0f)))
        StructureChanged();
}

void TGLPlane::SetXTiles(uint32_t value)
{
    if (AssignIfChanged(xTiles_, value))
        StructureChanged();
}

void TGLPlane::SetYTiles(uint32_t value)
{
    if (AssignIfChanged(yTiles_, value))
        StructureChanged();
}

void TGLPlane::SetStyle(TPlaneStyles value)
{
    if (AssignIfChanged(style_, value))
        StructureChanged();
}

// ---- Sprite ----

TGLSprite::TGLSprite(TComponent* AOwner) : TGLStageObject(AOwner)
{
    AddStyle(this, osDirectDraw);
    AddStyle(this, osNoVisibilityCulling);
}

void TGLSprite::Publish(TPublisher& p)
{
    using O = TGLSprite;
    p.Property("Width", &O::Width, &O::SetWidth);
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Rotation", &O::Rotation, &O::SetRotation);
    p.Property("AlphaChannel", &O::AlphaChannel, &O::SetAlphaChannel).Stored(&O::StoreAlphaChannel);
    p.Property("NoZWrite", &O::NoZWrite, &O::SetNoZWrite).Default(false);
    p.Property("MirrorU", &O::MirrorU, &O::SetMirrorU).Default(false);
    p.Property("MirrorV", &O::MirrorV, &O::SetMirrorV).Default(false);
}

void TGLSprite::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLSprite*>(Source)) {
        width_ = source->width_;
        height_ = source->height_;
        rotation_ = source->rotation_;
        alphaChannel_ = source->alphaChannel_;
        noZWrite_ = source->noZWrite_;
    }
    inherited::Assign(Source);
}

TVector TGLSprite::AxisAlignedDimensionsUnscaled()
{
    const float hw = std::fabs(width_) * 0.5f;
    // The sprite turns towards the viewer, so its width can point along x or z. Half the width is
    // therefore reported for both axes.
    return {hw, std::fabs(height_) * 0.5f, hw, 0};
}

// Builds a quad that faces the viewer by taking the view's axes from the current modelview matrix.
// The corners hold for that one view, so keeping them in a display list would stop the sprite from
// following the camera.
void TGLSprite::BuildList(TRenderContextInfo& rci)
{
    // A value of 1 leaves the material's own alpha alone; any lower value replaces it.
    if (alphaChannel_ != 1 && rci.GLStates != nullptr)
        rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, alphaChannel_);
    if (noZWrite_)
        glDepthMask(GL_FALSE);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The view's right and up axes in the object's frame, at half the sprite's size.
    auto scaledTo = [](TAffineVector v, float length) {
        // A zero-length axis is passed through unchanged, which avoids dividing by zero when the
        // matrix is degenerate.
        const float current = VectorLength(v);
        return current != 0 ? VectorScale(v, length / current) : v;
    };
    // OpenGL stores the matrix by columns, so elements 0, 4 and 8 form its first row, the view's
    // right direction expressed in object coordinates. Elements 1, 5 and 9 give the up direction
    // in the same way.
    const TAffineVector right = scaledTo({m[0], m[4], m[8]}, width_ * 0.5f);
    const TAffineVector up = scaledTo({m[1], m[5], m[9]}, height_ * 0.5f);
    if (rotation_ != 0) {
        glPushMatrix();
        // Elements 2, 6 and 10 are the view's depth axis in object coordinates, so the turn stays
        // within the screen plane. The angle is in degrees. The push is matched by the pop after
        // the quad, under the same condition.
        glRotatef(rotation_, m[2], m[6], m[10]);
    }
    // Mirroring swaps the two ends of a coordinate and leaves the corners where they are. The
    // upper right corner gets (1, 1) normally and (0, 1) with MirrorU set.
    const float u = mirrorU_ ? 0.0f : 1.0f;
    const float v = mirrorV_ ? 0.0f : 1.0f;
    glBegin(GL_QUADS);
    TexCoord2f(u, v);
    glVertex3f(right[0] + up[0], right[1] + up[1], right[2] + up[2]);
    TexCoord2f(1 - u, v);
    glVertex3f(up[0] - right[0], up[1] - right[1], up[2] - right[2]);
    TexCoord2f(1 - u, 1 - v);
    glVertex3f(-right[0] - up[0], -right[1] - up[1], -right[2] - up[2]);
    TexCoord2f(u, 1 - v);
    glVertex3f(right[0] - up[0], right[1] - up[1], right[2] - up[2]);
    glEnd();
    if (rotation_ != 0)
        glPopMatrix();
    if (noZWrite_)
        glDepthMask(GL_TRUE);
}

// Sets both sizes and sends a single notification, where SetWidth and SetHeight would send one
// each. It notifies even when nothing changed.
void TGLSprite::SetSize(float width, float height)
{
    width_ = width;
    height_ = height;
    NotifyChange(this);
}

void TGLSprite::SetSquareSize(float size)
{
    SetSize(size, size);
}

void TGLSprite::SetWidth(float value)
{
    if (AssignIfChanged(width_, value))
        NotifyChange(this);
}

void TGLSprite::SetHeight(float value)
{
    if (AssignIfChanged(height_, value))
        NotifyChange(this);
}

void TGLSprite::SetRotation(float value)
{
    if (AssignIfChanged(rotation_, value))
        NotifyChange(this);
}

void TGLSprite::SetAlphaChannel(float value)
{
    // The value is limited to 0..1 before the comparison, so 1.5 on an opaque sprite changes
    // nothing and sends no notification.
    if (AssignIfChanged(alphaChannel_, std::clamp(value, 0.0f, 1.0f)))
        NotifyChange(this);
}

void TGLSprite::SetNoZWrite(bool value)
{
    noZWrite_ = value;
    NotifyChange(this);
}

void TGLSprite::SetMirrorU(bool value)
{
    mirrorU_ = value;
    NotifyChange(this);
}

void TGLSprite::SetMirrorV(bool value)
{
    mirrorV_ = value;
    NotifyChange(this);
}

// ---- Point parameters ----

TGLPointParameters::TGLPointParameters(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner)
{
    // The three factors weigh a constant, a linear and a quadratic distance term. With (1, 0, 0)
    // the point size does not depend on distance.
    distanceAttenuation_ = std::make_unique<TGLCoordinates3>(this, TVector{1, 0, 0, 0}, csVector);
}

TGLPointParameters::~TGLPointParameters() = default;

void TGLPointParameters::Publish(TPublisher& p)
{
    using O = TGLPointParameters;
    p.Property("Enabled", &O::Enabled, &O::SetEnabled).Default(false);
    // The three sizes are kept out of normal property storage because DefineProperties writes them
    // together in one binary block.
    p.Property("MinSize", &O::MinSize, &O::SetMinSize).Stored(false);
    p.Property("MaxSize", &O::MaxSize, &O::SetMaxSize).Stored(false);
    p.Property("FadeTresholdSize", &O::FadeTresholdSize, &O::SetFadeTresholdSize).Stored(false);
    p.Property("DistanceAttenuation", &O::DistanceAttenuation, &O::SetDistanceAttenuation);
}

void TGLPointParameters::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The block holds minimum, maximum and fade threshold as raw floats, and the reader and the
    // writer must keep that order. It is written only if a value differs from 0, 128 and 1, so
    // those numbers have to agree with the values a new object starts with.
    filer->DefineBinaryProperty(
        "PointParams",
        [this](TStream& stream) {
            stream.ReadBuffer(&minSize_, sizeof minSize_);
            stream.ReadBuffer(&maxSize_, sizeof maxSize_);
            stream.ReadBuffer(&fadeTresholdSize_, sizeof fadeTresholdSize_);
        },
        [this](TStream& stream) {
            WriteSingles(stream, {minSize_, maxSize_, fadeTresholdSize_});
        },
        maxSize_ != 128 || minSize_ != 0 || fadeTresholdSize_ != 1);
}

void TGLPointParameters::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPointParameters*>(Source)) {
        minSize_ = source->minSize_;
        maxSize_ = source->maxSize_;
        fadeTresholdSize_ = source->fadeTresholdSize_;
        // The factors are copied into this object's own coordinates, so source and copy stay
        // independent.
        distanceAttenuation_->Assign(source->distanceAttenuation_.get());
    }
}

// Sends the settings to GL just before the points are drawn. It does nothing when disabled or when
// the driver lacks the extension; points are then drawn at their plain size.
void TGLPointParameters::Apply()
{
    if (enabled_ && GL_ARB_point_parameters) {
        glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, minSize_);
        glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, maxSize_);
        glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, fadeTresholdSize_);
        glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, distanceAttenuation_->AsAddress());
    }
}

// Sets fixed values again and not the ones found before Apply. It tests the same condition as
// Apply, so enabled_ must not change between the two calls, which TGLPoints::BuildList places on
// either side of the drawing.
void TGLPointParameters::UnApply()
{
    if (enabled_ && GL_ARB_point_parameters) {
        const float attenuation[3] = {1, 0, 0};
        glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, 0);
        glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, 128);
        glPointParameterfARB(GL_POINT_FADE_THRESHOLD_SIZE_ARB, 1);
        glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
    }
}

void TGLPointParameters::SetEnabled(bool value)
{
    if (AssignIfChanged(enabled_, value))
        NotifyChange(this);
}

void TGLPointParameters::SetMinSize(float value)
{
    // Negative sizes are raised to 0, as OpenGL rejects negative point parameters.
    if (AssignIfChanged(minSize_, std::max(value, 0.0f)))
        NotifyChange(this);
}

void TGLPointParameters::SetMaxSize(float value)
{
    if (AssignIfChanged(maxSize_, std::max(value, 0.0f)))
        NotifyChange(this);
}

void TGLPointParameters::SetFadeTresholdSize(float value)
{
    if (AssignIfChanged(fadeTresholdSize_, std::max(value, 0.0f)))
        NotifyChange(this);
}

void TGLPointParameters::SetDistanceAttenuation(TGLCoordinates3* value)
{
    distanceAttenuation_->Assign(value);
}

// ---- Points ----

TGLPoints::TGLPoints(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    AddStyle(this, osDirectDraw);
    AddStyle(this, osNoVisibilityCulling);
    positions_ = std::make_unique<TAffineVectorList>();
    // A new object starts with one point at the origin, so it draws something before positions are
    // set. Code that adds to the list keeps this point unless it replaces the contents.
    positions_->Add(TAffineVector{0, 0, 0});
    colors_ = std::make_unique<TVectorList>();
    pointParameters_ = std::make_unique<TGLPointParameters>(this);
}

TGLPoints::~TGLPoints()
{
    Destroying();
    pointParameters_.reset();
}

void TGLPoints::Publish(TPublisher& p)
{
    using O = TGLPoints;
    p.Property("NoZWrite", &O::NoZWrite, &O::SetNoZWrite);
    p.Property("Static", &O::Static, &O::SetStatic);
    p.Property("Size", &O::Size, &O::SetSize).Stored(&O::StoreSize);
    p.Property("Style", &O::Style, &O::SetStyle).Default(psSquare);
    p.Property("PointParameters", &O::PointParameters, &O::SetPointParameters);
}

void TGLPoints::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPoints*>(Source)) {
        size_ = source->size_;
        style_ = source->style_;
        // Both lists are copied by content, so later edits to the source's points do not reach
        // this object.
        positions_->Assign(source->positions_.get());
        colors_->Assign(source->colors_.get());
        StructureChanged();
    }
    inherited::Assign(Source);
}

// Draws the points from client-side arrays. Colours are optional: none means white, one is used
// for every point, and several are matched to the positions by index.
void TGLPoints::BuildList(TRenderContextInfo&)
{
    int n = positions_->Count();
    if (n == 0)
        return;
    const int colorCount = colors_->Count();
    if (colorCount == 0) {
        glColor4f(1, 1, 1, 1);
    } else if (colorCount == 1) {
        glColor4fv(colors_->Items(0).data());
    } else {
        glColorPointer(4, GL_FLOAT, 0, colors_->List());
        glEnableClientState(GL_COLOR_ARRAY);
        // Both arrays are read up to n, so the draw stops at the shorter one. With 100 positions
        // and 3 colours, 3 points appear; more colours than positions are harmless.
        n = std::min(n, colorCount);
    }
    // This saves the enable flags that the style switch changes below. Depth mask and alpha
    // function belong to other groups and are reset by hand at the end.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glVertexPointer(3, GL_FLOAT, 0, positions_->List());
    glEnableClientState(GL_VERTEX_ARRAY);
    if (noZWrite_)
        glDepthMask(GL_FALSE);
    glPointSize(size_);
    pointParameters_->Apply();
    // Locking tells the driver that the arrays stay unchanged until the unlock, so it may prepare
    // the vertices in advance. It is used for more than 64 points only.
    const bool locked = GL_EXT_compiled_vertex_array && n > 64;
    if (locked)
        glLockArraysEXT(0, n);
    switch (style_) {
    case psSquare:
        glDisable(GL_BLEND);
        break;
    case psRound:
        // Point smoothing makes alpha fall off at the rim. The test above 0.5 turns that into a
        // hard round edge, so this style needs no blending.
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.5f);
        glDisable(GL_BLEND);
        break;
    case psSmooth:
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_ALPHA_TEST);
        // Fully transparent fragments are dropped, so they do not write depth around the point;
        // the rest is blended for a soft rim.
        glAlphaFunc(GL_NOTEQUAL, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case psSmoothAdditive:
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_NOTEQUAL, 0);
        glEnable(GL_BLEND);
        // Adding to the destination makes overlapping points brighter, and the result does not
        // depend on their drawing order.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case psSquareAdditive:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    }
    glDrawArrays(GL_POINTS, 0, n);
    if (locked)
        glUnlockArraysEXT();
    // Ends the effect of Apply, so points drawn by other objects are not scaled by these
    // parameters.
    pointParameters_->UnApply();
    if (noZWrite_)
        glDepthMask(GL_TRUE);
    // Client array flags are not covered by glPushAttrib and must be switched off explicitly. Left
    // on, later array draws would read these pointers.
    glDisableClientState(GL_VERTEX_ARRAY);
    if (colorCount > 1)
        glDisableClientState(GL_COLOR_ARRAY);
    glPopAttrib();
    // The attribute pop restored the alpha test's enable flag but not its function, which the
    // round and smooth styles replace.
    glAlphaFunc(GL_GREATER, 0);
}

void TGLPoints::SetPositions(TAffineVectorList* value)
{
    positions_->Assign(value);
    StructureChanged();
}

void TGLPoints::SetColors(TVectorList* value)
{
    colors_->Assign(value);
    StructureChanged();
}

void TGLPoints::SetSize(float value)
{
    if (AssignIfChanged(size_, value))
        StructureChanged();
}

void TGLPoints::SetStyle(TGLPointStyle value)
{
    if (AssignIfChanged(style_, value))
        StructureChanged();
}

void TGLPoints::SetNoZWrite(bool value)
{
    if (AssignIfChanged(noZWrite_, value))
        StructureChanged();
}

// Static points give up direct drawing, so their geometry can be kept in a display list. The price
// is that a later change shows only after StructureChanged, which the setters here call.
void TGLPoints::SetStatic(bool value)
{
    if (!AssignIfChanged(static_, value))
        return;
    if (value)
        RemoveStyle(this, osDirectDraw);
    else
        AddStyle(this, osDirectDraw);
    StructureChanged();
}

void TGLPoints::SetPointParameters(TGLPointParameters* value)
{
    // The settings are copied into the object's own parameters, and the caller keeps the object it
    // passed in.
    pointParameters_->Assign(value);
}

// ---- Cube ----

TGLCube::TGLCube(TComponent* AOwner) : TGLStageObject(AOwner)
{
    AddStyle(this, osDirectDraw);
}

void TGLCube::Publish(TPublisher& p)
{
    using O = TGLCube;
    // Width, height and depth are not stored one by one; DefineProperties writes them as a single
    // block.
    p.Property("CubeWidth", &O::CubeWidth, &O::SetCubeWidth).Stored(false);
    p.Property("CubeHeight", &O::CubeHeight, &O::SetCubeHeight).Stored(false);
    p.Property("CubeDepth", &O::CubeDepth, &O::SetCubeDepth).Stored(false);
    p.Property("NormalDirection", &O::NormalDirection, &O::SetNormalDirection).Default(ndOutside);
    p.Property("Parts", &O::Parts, &O::SetParts)
        .Default(TCubeParts{cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}.Bits());
}

void TGLCube::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The reader expects width, height and depth in the order the writer uses. A unit cube writes
    // no block, so the value 1 here has to agree with the size of a newly built cube.
    filer->DefineBinaryProperty(
        "CubeSize",
        [this](TStream& stream) {
            stream.ReadBuffer(&cubeWidth_, sizeof cubeWidth_);
            stream.ReadBuffer(&cubeHeight_, sizeof cubeHeight_);
            stream.ReadBuffer(&cubeDepth_, sizeof cubeDepth_);
        },
        [this](TStream& stream) {
            WriteSingles(stream, {cubeWidth_, cubeHeight_, cubeDepth_});
        },
        cubeWidth_ != 1 || cubeHeight_ != 1 || cubeDepth_ != 1);
}

void TGLCube::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCube*>(Source)) {
        cubeWidth_ = source->cubeWidth_;
        cubeHeight_ = source->cubeHeight_;
        cubeDepth_ = source->cubeDepth_;
        parts_ = source->parts_;
        normalDirection_ = source->normalDirection_;
        StructureChanged();
    }
    inherited::Assign(Source);
}

TVector TGLCube::AxisAlignedDimensionsUnscaled()
{
    return {cubeWidth_ * 0.5f, cubeHeight_ * 0.5f, cubeDepth_ * 0.5f, 0};
}

namespace {

// Describes one face by its set member, outward normal and four corners with their texture
// coordinates. BuildList and GenerateSilhouette both walk this table, so a change to a corner
// affects the picture and the shadow outline alike.
struct TCubeFace {
    TCubePart part;
    TAffineVector normal;
    // Texture coordinates and corners of the outward face, corner coordinates as multiples of the half sizes; an
    // entry of 2 or -2 stands for the inward-flipping a·1 or -a·1.
    float texture[4][2];
    float corner[4][3];
};

// The faces in drawing order with the outward (a = 1) corners.
constexpr TCubeFace cCubeFaces[6] = {
    {cpFront, {0, 0, 1}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {cpBack, {0, 0, -1}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    {cpLeft, {-1, 0, 0}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {cpRight, {1, 0, 0}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
    {cpTop, {0, 1, 0}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
    {cpBottom, {0, -1, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
};

} // namespace

void TGLCube::BuildList(TRenderContextInfo&)
{
    // The table's corners consist of 1 and -1, so multiplying by the half sizes gives local
    // positions: a width of 4 puts corner x = -1 at -2.
    const TAffineVector half{cubeWidth_ * 0.5f, cubeHeight_ * 0.5f, cubeDepth_ * 0.5f};
    const bool inside = normalDirection_ == ndInside;
    glBegin(GL_QUADS);
    for (const TCubeFace& face : cCubeFaces) {
        if (!parts_.Contains(face.part))
            continue;
        // Inward faces need both the negated normal and the reversed corner order below. Changing
        // only one would light or cull the side opposite to the one shown.
        const float a = inside ? -1.0f : 1.0f;
        glNormal3f(face.normal[0] * a, face.normal[1] * a, face.normal[2] * a);
        for (int i = 0; i < 4; ++i) {
            // Inward faces swap the second and fourth corners; the texture coordinates stay.
            const int c = inside && (i == 1 || i == 3) ? 4 - i : i;
            TexCoord2fv(face.texture[i]);
            glVertex3f(face.corner[c][0] * half[0], face.corner[c][1] * half[1], face.corner[c][2] * half[2]);
        }
    }
    glEnd();
}

// Looks for the face through which the ray enters the box. The work is done in the cube's own
// frame, where faces line up with the axes. The output pointers may be null and are written only
// on a hit.
bool TGLCube::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                               PVector intersectNormal)
{
    const TAffineVector start = AffineVectorMake(AbsoluteToLocal(rayStart));
    const TAffineVector vector = VectorNormalize(AffineVectorMake(AbsoluteToLocal(rayVector)));
    const TAffineVector size{cubeWidth_, cubeHeight_, cubeDepth_};
    // The limit is slightly more than half the size, so a point computed on a face is not rejected
    // because rounding put it just outside. For a size of 1 the limit is 0.5001.
    const TAffineVector enlarged = VectorScale(size, 0.5001f);
    // The six passes try the directions +x, +y, +z and then -x, -y, -z. The normal here points
    // into the box, so a pass that goes on concerns the face on the side the ray comes from.
    for (int i = 0; i < 6; ++i) {
        const int axis = i % 3;
        TAffineVector normal{0, 0, 0};
        normal[axis] = i < 3 ? 1.0f : -1.0f;
        const float along = VectorDotProduct(normal, vector);
        // A ray that runs parallel to the face or leaves through it cannot enter there. This also
        // keeps the division below away from zero.
        if (along <= 0)
            continue;
        // Solves for the distance at which the ray reaches the face. A start of (0, 0, 5) heading
        // along -z at a unit cube gives t = -(-5 + 0.5) / 1 = 4.5, hence the point z = 0.5.
        const float t = -(VectorDotProduct(normal, start) + size[axis] * 0.5f) / along;
        const TAffineVector point = VectorCombine(start, vector, 1, t);
        if (std::fabs(point[0]) > enlarged[0] || std::fabs(point[1]) > enlarged[1] || std::fabs(point[2]) > enlarged[2])
            continue;
        // Rejects faces that lie behind the start, which the line through the ray would reach but
        // the ray itself does not.
        if (VectorDotProduct(VectorSubtract(point, start), vector) <= 0)
            continue;
        if (intersectPoint != nullptr)
            *intersectPoint = LocalToAbsolute(VectorMake(point, 1));
        // The loop's normal points inwards, so it is negated to report the outward one. The w of 0
        // keeps the object's position out of the transformation.
        if (intersectNormal != nullptr)
            *intersectNormal = LocalToAbsolute(VectorMake(VectorNegate(normal), 0));
        return true;
    }
    return false;
}

// Feeds the faces that are switched on to a connectivity structure, which derives the outline for
// the given viewpoint. The outward corner order is used whatever NormalDirection says. The
// resulting silhouette goes to the caller.
TGLSilhouette* TGLCube::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    const TAffineVector half{cubeWidth_ * 0.5f, cubeHeight_ * 0.5f, cubeDepth_ * 0.5f};
    TConnectivity connectivity(true);
    for (const TCubeFace& face : cCubeFaces) {
        if (!parts_.Contains(face.part))
            continue;
        TAffineVector corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = {face.corner[i][0] * half[0], face.corner[i][1] * half[1], face.corner[i][2] * half[2]};
        connectivity.AddQuadPoints(corners[0], corners[1], corners[2], corners[3]);
    }
    TGLSilhouette* silhouette = nullptr;
    connectivity.BuildSilhouette(silhouetteParameters, silhouette, false);
    return silhouette;
}

void TGLCube::SetCubeWidth(float value)
{
    if (AssignIfChanged(cubeWidth_, value))
        StructureChanged();
}

void TGLCube::SetCubeHeight(float value)
{
    if (AssignIfChanged(cubeHeight_, value))
        StructureChanged();
}

void TGLCube::SetCubeDepth(float value)
{
    if (AssignIfChanged(cubeDepth_, value))
        StructureChanged();
}

void TGLCube::SetNormalDirection(TNormalDirection value)
{
    if (AssignIfChanged(normalDirection_, value))
        StructureChanged();
}

void TGLCube::SetParts(TCubeParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

// ---- Quadric objects ----

void TGLQuadricObject::Publish(TPublisher& p)
{
    using O = TGLQuadricObject;
    p.Property("Normals", &O::Normals, &O::SetNormals).Default(nsSmooth);
    p.Property("NormalDirection", &O::NormalDirection, &O::SetNormalDirection).Default(ndOutside);
}

void TGLQuadricObject::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLQuadricObject*>(Source)) {
        normals_ = source->normals_;
        normalDirection_ = source->normalDirection_;
    }
    inherited::Assign(Source);
}

void TGLQuadricObject::SetupQuadricParams(GLUquadric* quadric)
{
    // The table is indexed directly by the enumeration value, so its order must follow the
    // declaration of TNormalSmoothing: flat, smooth, none.
    static constexpr GLenum cNormals[] = {GLU_FLAT, GLU_SMOOTH, GLU_NONE};
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, cNormals[normals_]);
    SetNormalQuadricOrientation(quadric);
    gluQuadricTexture(quadric, GL_TRUE);
}

void TGLQuadricObject::SetNormalQuadricOrientation(GLUquadric* quadric)
{
    gluQuadricOrientation(quadric, normalDirection_ == ndInside ? GLU_INSIDE : GLU_OUTSIDE);
}

// Gives the orientation opposite to SetNormalQuadricOrientation, for surfaces that face the other
// way than the object's main one.
void TGLQuadricObject::SetInvertedQuadricOrientation(GLUquadric* quadric)
{
    gluQuadricOrientation(quadric, normalDirection_ == ndInside ? GLU_OUTSIDE : GLU_INSIDE);
}

void TGLQuadricObject::SetNormals(TNormalSmoothing value)
{
    if (AssignIfChanged(normals_, value))
        StructureChanged();
}

void TGLQuadricObject::SetNormalDirection(TNormalDirection value)
{
    if (AssignIfChanged(normalDirection_, value))
        StructureChanged();
}

// ---- Sphere ----

TGLSphere::TGLSphere(TComponent* AOwner) : TGLQuadricObject(AOwner) {}

void TGLSphere::Publish(TPublisher& p)
{
    using O = TGLSphere;
    p.Property("Bottom", &O::Bottom, &O::SetBottom).Default(-90);
    p.Property("BottomCap", &O::BottomCap, &O::SetBottomCap).Default(ctNone);
    p.Property("Radius", &O::Radius, &O::SetRadius);
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("Stacks", &O::Stacks, &O::SetStacks).Default(16);
    p.Property("Start", &O::Start, &O::SetStart).Default(0);
    p.Property("Stop", &O::Stop, &O::SetStop).Default(360);
    p.Property("Top", &O::Top, &O::SetTop).Default(90);
    p.Property("TopCap", &O::TopCap, &O::SetTopCap).Default(ctNone);
}

void TGLSphere::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLSphere*>(Source)) {
        radius_ = source->radius_;
        slices_ = source->slices_;
        stacks_ = source->stacks_;
        bottom_ = source->bottom_;
        top_ = source->top_;
        start_ = source->start_;
        stop_ = source->stop_;
    }
    inherited::Assign(Source);
}

TVector TGLSphere::AxisAlignedDimensionsUnscaled()
{
    const float r = std::fabs(radius_);
    return {r, r, r, 0};
}

// Builds a unit sphere from horizontal strips, top to bottom, and lets the matrix scale it to the
// radius. Latitude runs from bottom_ to top_ and longitude from start_ to stop_, so partial
// spheres come from the same loops, with caps to close the cut ends.
void TGLSphere::BuildList(TRenderContextInfo& rci)
{
    constexpr float cDegToRad = 3.14159265358979323846f / 180;
    const float top = static_cast<float>(top_) * cDegToRad;
    const float bottom = static_cast<float>(bottom_) * cDegToRad;
    const float start = static_cast<float>(start_) * cDegToRad;
    const float stop = static_cast<float>(stop_) * cDegToRad;
    // The steps are in radians. A full sphere with 16 slices and 16 stacks advances 22.5 degrees
    // around and 11.25 degrees down per step. SetSlices and SetStacks keep the divisors at 1 or
    // more.
    const float stepH = (stop - start) / static_cast<float>(slices_);
    const float stepV = (top - bottom) / static_cast<float>(stacks_);
    const bool inside = NormalDirection() == ndInside;
    const float sign = inside ? -1.0f : 1.0f;

    glPushAttrib(GL_POLYGON_BIT);
    // Inward spheres keep the vertex order and flip the front-face rule instead. The same call
    // after drawing flips it back, so the two must stay paired under the same condition.
    if (inside && rci.GLStates != nullptr)
        rci.GLStates->InvertGLFrontFace();
    glPushMatrix();
    glScalef(radius_, radius_, radius_);

    // A cap at latitude phi: its centre normal is capNormal; rim normals lean along the sphere for a centred cap.
    auto cap = [&](TCapType type, float phi, float capNormalY, float firstTheta, float thetaStep) {
        const float sinP = std::sin(phi);
        const float cosP = std::cos(phi);
        // For inward spheres the cap's normal is reversed, in line with the strips below.
        const TAffineVector centreNormal{0, capNormalY * sign, 0};
        glBegin(GL_TRIANGLE_FAN);
        TexCoord2f(0.5f, 0.5f);
        glNormal3fv(centreNormal.data());
        // A centred cap starts its fan at the sphere's centre and forms a cone down to it; a flat
        // cap starts it at the height of the cut and forms a disc.
        if (type == ctCenter)
            glVertex3f(0, 0, 0);
        else
            glVertex3f(0, sinP, 0);
        for (int i = 0; i <= slices_; ++i) {
            const float theta = firstTheta + static_cast<float>(i) * thetaStep;
            const float sinT = std::sin(theta);
            const float cosT = std::cos(theta);
            const TAffineVector v{cosP * sinT, sinP, cosP * cosT};
            TAffineVector normal = centreNormal;
            if (type == ctCenter) {
                const TAffineVector axis{0, capNormalY, 0};
                // Subtracting the part of the axis along v leaves a normal at right angles to the
                // cone's side. With the cut at 45 degrees, v = (0, 0.707, 0.707) and the axis (0,
                // 1, 0) give (0, 0.5, -0.5).
                normal = VectorCombine(axis, v, 1, -VectorDotProduct(axis, v));
                if (inside)
                    normal = VectorNegate(normal);
            }
            // The cap shows a round cut from the texture: the centre is at (0.5, 0.5) and the rim
            // lies on a circle of radius 0.5 around it.
            TexCoord2f(sinT * 0.5f + 0.5f, cosT * 0.5f + 0.5f);
            glNormal3fv(normal.data());
            glVertex3fv(v.data());
        }
        glEnd();
    };

    // At 90 degrees the rim shrinks to the pole and there is no opening to close.
    if (top_ < 90 && (topCap_ == ctCenter || topCap_ == ctFlat))
        cap(topCap_, top, 1, start, stepH);
    float phi1 = top;
    float phi2 = top - stepV;
    for (int j = 0; j < stacks_; ++j) {
        // The t coordinate falls from 1 at the top edge to 0 at the bottom edge, whatever part of
        // the sphere is drawn.
        const float t1 = 1 - static_cast<float>(j) / static_cast<float>(stacks_);
        const float t2 = 1 - static_cast<float>(j + 1) / static_cast<float>(stacks_);
        const float sinP1 = std::sin(phi1), cosP1 = std::cos(phi1);
        const float sinP2 = std::sin(phi2), cosP2 = std::cos(phi2);
        glBegin(GL_TRIANGLE_STRIP);
        // One column more than there are slices. On a full sphere the last column repeats the
        // first position but carries s = 1 instead of 0, so the texture closes without running
        // backwards.
        for (int i = 0; i <= slices_; ++i) {
            const float theta = start + static_cast<float>(i) * stepH;
            const float sinT = std::sin(theta);
            const float cosT = std::cos(theta);
            const float s = static_cast<float>(i) / static_cast<float>(slices_);
            // Longitude 0 points along +z and 90 degrees along +x. On the unit sphere a vertex
            // position is also its outward normal, so the same vector serves for both.
            const TAffineVector p1{cosP1 * sinT, sinP1, cosP1 * cosT};
            const TAffineVector p2{cosP2 * sinT, sinP2, cosP2 * cosT};
            TexCoord2f(s, t1);
            glNormal3f(p1[0] * sign, p1[1] * sign, p1[2] * sign);
            glVertex3fv(p1.data());
            TexCoord2f(s, t2);
            glNormal3f(p2[0] * sign, p2[1] * sign, p2[2] * sign);
            glVertex3fv(p2.data());
        }
        glEnd();
        // The lower ring becomes the next strip's upper ring, so neighbouring strips share
        // identical vertices.
        phi1 = phi2;
        phi2 -= stepV;
    }
    // The bottom cap walks from stop back to start, since it is seen from below and needs the
    // opposite winding to count as front-facing.
    if (bottom_ > -90 && (bottomCap_ == ctCenter || bottomCap_ == ctFlat))
        cap(bottomCap_, bottom, -1, stop, -stepH);

    glPopMatrix();
    if (inside && rci.GLStates != nullptr)
        rci.GLStates->InvertGLFrontFace();
    glPopAttrib();
}

// Intersects in the sphere's own frame, where its centre is the origin, and reports the first of
// the two points that the helper returns. Both output pointers may be null.
bool TGLSphere::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                 PVector intersectNormal)
{
    const TVector start = AbsoluteToLocal(rayStart);
    const TVector vector = VectorNormalize(AbsoluteToLocal(rayVector));
    TVector i1{};
    TVector i2{};
    if (RayCastSphereIntersect(start, vector, TVector{0, 0, 0, 1}, radius_, i1, i2) <= 0)
        return false;
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(i1);
    if (intersectNormal != nullptr) {
        // With the centre at the origin, the hit point is also the direction of the normal.
        // Setting w to 0 turns it from a point into a direction, so the transformation leaves out
        // the object's position.
        i1[3] = 0;
        *intersectNormal = LocalToAbsolute(i1);
    }
    return true;
}

// Approximates the outline by a circle around the centre, at right angles to the direction of
// SeenFrom. It has as many points as the finer of the two subdivisions. The caller takes ownership
// of the result.
TGLSilhouette* TGLSphere::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    const int n = std::max(stacks_, slices_);
    const TAffineVector& seenFrom = silhouetteParameters.SeenFrom;
    TAffineVector a = VectorCrossProduct(seenFrom, TAffineVector{1, 0, 0});
    // The cross product with the x axis vanishes when the view direction runs along it, so the y
    // axis is used in that case. The two vectors then span the circle's plane once normalised.
    if (VectorLength(a) < 0.001f)
        a = VectorCrossProduct(seenFrom, TAffineVector{0, 1, 0});
    TAffineVector b = VectorCrossProduct(seenFrom, a);
    NormalizeVector(a);
    NormalizeVector(b);
    auto silhouette = std::make_unique<TGLSilhouette>();
    silhouette->SetParameters(silhouetteParameters);
    const float step = static_cast<float>(6.283185307179586 / n);
    for (int i = 0; i < n; ++i) {
        const float angle = step * static_cast<float>(i);
        silhouette->Vertices()->Add(VectorCombine(a, b, std::cos(angle) * radius_, std::sin(angle) * radius_), 1);
        // The modulo joins the last point to the first: with 16 points, index 15 links to 0.
        const int next = (i + 1) % n;
        silhouette->Indices()->Add(i, next);
        // The cap triangles refer to index n before that vertex exists. It is the centre, added
        // once the n rim points are in, so the addition has to stay after the loop.
        if (silhouetteParameters.CappingRequired)
            silhouette->CapIndices()->Add(n, i, next);
    }
    if (silhouetteParameters.CappingRequired)
        silhouette->Vertices()->Add(TVector{0, 0, 0, 1});
    return silhouette.release();
}

void TGLSphere::SetRadius(float value)
{
    if (AssignIfChanged(radius_, value))
        StructureChanged();
}

void TGLSphere::SetSlices(int32_t value)
{
    // At least one slice is kept, because BuildList divides by this number.
    if (AssignIfChanged(slices_, std::max(value, 1)))
        StructureChanged();
}

void TGLSphere::SetStacks(int32_t value)
{
    if (AssignIfChanged(stacks_, std::max(value, 1)))
        StructureChanged();
}

void TGLSphere::SetTop(TAngleLimit1 value)
{
    if (AssignIfChanged(top_, value))
        StructureChanged();
}

void TGLSphere::SetBottom(TAngleLimit1 value)
{
    if (AssignIfChanged(bottom_, value))
        StructureChanged();
}

void TGLSphere::SetStart(TAngleLimit2 value)
{
    if (value == start_)
        return;
    // Start must not pass Stop. To move both beyond the present range, the order of the calls
    // matters: going from 0..90 to 180..270, set Stop first, then Start.
    Assert(value <= stop_, "Start angle beyond the stop angle");
    start_ = value;
    StructureChanged();
}

void TGLSphere::SetStop(TAngleLimit2 value)
{
    if (value == stop_)
        return;
    // Mirror image of the check in SetStart: when both angles move down, Start has to be lowered
    // first.
    Assert(value >= start_, "Stop angle below the start angle");
    stop_ = value;
    StructureChanged();
}

void TGLSphere::SetTopCap(TCapType value)
{
    if (AssignIfChanged(topCap_, value))
        StructureChanged();
}

void TGLSphere::SetBottomCap(TCapType value)
{
    if (AssignIfChanged(bottomCap_, value))
        StructureChanged();
}

// ---- Line base ----

TGLLineBase::TGLLineBase(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    lineColor_ = std::make_unique<TGLColor>(this);
    lineColor_->Initialize(clrWhite);
}

TGLLineBase::~TGLLineBase()
{
    Destroying();
    lineColor_.reset();
}

void TGLLineBase::Publish(TPublisher& p)
{
    using O = TGLLineBase;
    p.Property("AntiAliased", &O::AntiAliased, &O::SetAntiAliased).Default(false);
    p.Property("LineColor", &O::LineColor, &O::SetLineColor);
    p.Property("LinePattern", &O::LinePattern, &O::SetLinePattern).Default(65535);
    p.Property("LineWidth", &O::LineWidth, &O::SetLineWidth).Stored(&O::StoreLineWidth);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
}

void TGLLineBase::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLLineBase*>(Source)) {
        // Going through the setters copies the colour by value and requests a rebuild when
        // something differs.
        SetLineColor(source->lineColor_.get());
        SetLinePattern(source->linePattern_);
        SetLineWidth(source->lineWidth_);
        SetAntiAliased(source->antiAliased_);
    }
    inherited::Assign(Source);
}

void TGLLineBase::SetLineColor(TGLColor* value)
{
    lineColor_->SetColor(value->Color());
    StructureChanged();
}

void TGLLineBase::SetLinePattern(uint16_t value)
{
    if (AssignIfChanged(linePattern_, value))
        StructureChanged();
}

void TGLLineBase::SetLineWidth(float value)
{
    if (AssignIfChanged(lineWidth_, value))
        StructureChanged();
}

void TGLLineBase::SetAntiAliased(bool value)
{
    if (AssignIfChanged(antiAliased_, value))
        StructureChanged();
}

// Prepares GL for drawing lines from this object's settings. It pushes an attribute group that
// RestoreLineStyle pops, so each call must be followed by exactly one of those.
void TGLLineBase::SetupLineStyle()
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    // A pattern with all sixteen bits set is a solid line, for which stippling stays off.
    if (linePattern_ != 0xFFFF) {
        glEnable(GL_LINE_STIPPLE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineStipple(1, linePattern_);
    }
    if (antiAliased_) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_LINE_SMOOTH);
    }
    glLineWidth(lineWidth_);
    // A translucent colour needs blending, which antialiasing has already switched on if it is
    // active. An opaque one is sent as three components, and OpenGL then takes alpha as 1.
    if (lineColor_->Alpha() != 1) {
        if (!antiAliased_) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glColor4fv(lineColor_->AsAddress());
    } else {
        glColor3fv(lineColor_->AsAddress());
    }
}

// Pops what SetupLineStyle pushed. Calling it alone would take an attribute group off the stack
// that belongs to someone else.
void TGLLineBase::RestoreLineStyle()
{
    glPopAttrib();
}

// ---- Line nodes ----

TGLLinesNode::TGLLinesNode(TCollection* ACollection) : TGLNode(ACollection)
{
    // A node created inside a noded line starts with that line's node colour; one without such an
    // owner starts blue.
    TColorVector initial = clrBlue;
    if (auto* lines = ACollection != nullptr ? dynamic_cast<TGLNodedLines*>(ACollection->GetOwner()) : nullptr)
        initial = lines->NodeColor()->Color();
    color_ = std::make_unique<TGLColor>(this, initial, MakeMethod<&TGLLinesNode::OnColorChanged>(this));
}

TGLLinesNode::~TGLLinesNode() = default;

void TGLLinesNode::Publish(TPublisher& p)
{
    p.Property("Color", &TGLLinesNode::Color, &TGLLinesNode::SetColor).Stored(&TGLLinesNode::StoreColor);
}

void TGLLinesNode::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLLinesNode*>(Source))
        color_->SetDirectColor(source->color_->Color());
    inherited::Assign(Source);
}

void TGLLinesNode::SetColor(TGLColor* value)
{
    color_->Assign(value);
}

// A colour equal to the owner's node colour need not be stored, because the constructor gives a
// new node that colour anyway. Without a noded line as owner there is no such reference, so the
// colour is stored.
bool TGLLinesNode::StoreColor() const
{
    auto* lines = Collection() != nullptr ? dynamic_cast<TGLNodedLines*>(Collection()->GetOwner()) : nullptr;
    return lines == nullptr || color_->Color() != lines->NodeColor()->Color();
}

// Passes a colour change up to the node collection. A node outside a collection has nobody to
// inform, as the cast then yields null.
void TGLLinesNode::OnColorChanged(TObject*)
{
    if (auto* nodes = dynamic_cast<TGLNodes*>(Collection()))
        nodes->NotifyChange();
}

// Changes in the collection make the owning scene object rebuild its geometry. An owner of another
// type, or none, is skipped.
void TGLLinesNodes::NotifyChange()
{
    if (auto* owner = dynamic_cast<TGLBaseSceneObject*>(GetOwner()))
        owner->StructureChanged();
}

// ---- Noded lines ----

TGLNodedLines::TGLNodedLines(TComponent* AOwner) : TGLLineBase(AOwner)
{
    // The node colour must exist before nodes can be added, since each new TGLLinesNode reads it
    // from its owner.
    nodeColor_ = std::make_unique<TGLColor>(this, clrBlue, MakeMethod<&TGLNodedLines::OnNodeColorChanged>(this));
    nodes_ = std::make_unique<TGLLinesNodes>(this);
}

TGLNodedLines::~TGLNodedLines()
{
    Destroying();
    // Released in the reverse order of creation, so the node colour outlasts the nodes that refer
    // to it.
    nodes_.reset();
    nodeColor_.reset();
}

void TGLNodedLines::Publish(TPublisher& p)
{
    using O = TGLNodedLines;
    p.Property("NodeColor", &O::NodeColor, &O::SetNodeColor);
    p.Property("Nodes", &O::Nodes, &O::SetNodes);
    p.Property("NodesAspect", &O::NodesAspect, &O::SetNodesAspect).Default(lnaAxes);
    p.Property("NodeSize", &O::NodeSize, &O::SetNodeSize).Stored(&O::StoreNodeSize);
}

void TGLNodedLines::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLNodedLines*>(Source)) {
        SetNodes(source->nodes_.get());
        nodesAspect_ = source->nodesAspect_;
        nodeColor_->SetColor(source->nodeColor_->Color());
        nodeSize_ = source->nodeSize_;
    }
    inherited::Assign(Source);
}

// Takes the largest distance from the origin per axis, as the box is centred there. Nodes at (1,
// -5, 0) and (-3, 2, 0) give 3, 5 and 0. Without nodes the result is zero.
TVector TGLNodedLines::AxisAlignedDimensionsUnscaled()
{
    TVector result{0, 0, 0, 0};
    for (int i = 0; i < nodes_->Count(); ++i) {
        const TVector& v = nodes_->Items(i)->AsVector();
        for (int k = 0; k < 4; ++k)
            result[k] = std::max(result[k], std::fabs(v[k]));
    }
    return result;
}

void TGLNodedLines::AddNode(const TGLCoordinates* coords)
{
    TGLNode* node = nodes_->Add();
    // A null argument is allowed and adds a node that keeps its initial position.
    if (coords != nullptr)
        node->SetAsVector(coords->AsVector());
    StructureChanged();
}

void TGLNodedLines::AddNode(float X, float Y, float Z)
{
    nodes_->Add()->SetAsVector(TVector{X, Y, Z, 1});
    StructureChanged();
}

void TGLNodedLines::AddNode(const TVector& value)
{
    nodes_->Add()->SetAsVector(value);
    StructureChanged();
}

void TGLNodedLines::AddNode(const TAffineVector& value)
{
    nodes_->Add()->SetAsAffineVector(value);
    StructureChanged();
}

void TGLNodedLines::SetNodes(TGLLinesNodes* value)
{
    nodes_->Assign(value);
    StructureChanged();
}

void TGLNodedLines::SetNodesAspect(TLineNodesAspect value)
{
    if (AssignIfChanged(nodesAspect_, value))
        StructureChanged();
}

void TGLNodedLines::SetNodeColor(TGLColor* value)
{
    nodeColor_->Assign(value);
    StructureChanged();
}

// Nodes that still carry the previous node colour follow the change, while individually coloured
// ones keep theirs. With a previous colour of blue, nodes in blue, red, blue become green, red,
// green when the setting turns green.
void TGLNodedLines::OnNodeColorChanged(TObject*)
{
    const TColorVector& color = nodeColor_->Color();
    for (int i = 0; i < nodes_->Count(); ++i) {
        auto* node = static_cast<TGLLinesNode*>(nodes_->Items(i));
        if (node->Color()->Color() == oldNodeColor_)
            node->Color()->SetColor(color);
    }
    // Remembered after the loop, which needs the previous value for its comparison.
    oldNodeColor_ = color;
}

void TGLNodedLines::SetNodeSize(float value)
{
    // Zero and negative sizes fall back to 1, so the scaling in DrawNode never collapses a marker
    // to nothing.
    nodeSize_ = value > 0 ? value : 1.0f;
    StructureChanged();
}

// Draws one marker at the given position in the chosen aspect. The axes use no node colour,
// whereas the cube and the dodecahedron do. An aspect without a case here draws nothing, and the
// matrix stays balanced on every branch.
void TGLNodedLines::DrawNode(TRenderContextInfo& rci, float X, float Y, float Z, TGLColor* Color)
{
    glPushMatrix();
    glTranslatef(X, Y, Z);
    switch (nodesAspect_) {
    case lnaAxes:
        AxesBuildList(rci, 0xCCCC, nodeSize_ * 0.5f);
        break;
    case lnaCube:
        CubeWireframeBuildList(rci, nodeSize_, false, Color->Color());
        break;
    case lnaDodecahedron:
        // The solid is built at a fixed size, so it is scaled through the matrix. At size 1 the
        // extra push and scale are skipped, and the pop below repeats the test to stay in step.
        if (nodeSize_ != 1) {
            glPushMatrix();
            glScalef(nodeSize_, nodeSize_, nodeSize_);
        }
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLMaterialColors(GL_FRONT, clrBlack, TVector{0.2f, 0.2f, 0.2f, 1}, Color->Color(),
                                              clrBlack, 0);
        DodecahedronBuildList();
        if (nodeSize_ != 1)
            glPopMatrix();
        break;
    default:
        break;
    }
    glPopMatrix();
}

// ---- Lines ----

TGLLines::TGLLines(TComponent* AOwner) : TGLNodedLines(AOwner)
{
    nurbsKnots_ = std::make_unique<TSingleList>();
}

TGLLines::~TGLLines() = default;

void TGLLines::Publish(TPublisher& p)
{
    using O = TGLLines;
    p.Property("Division", &O::Division, &O::SetDivision).Default(10);
    p.Property("SplineMode", &O::SplineMode, &O::SetSplineMode).Default(lsmLines);
    p.Property("Options", &O::Options, &O::SetOptions);
}

void TGLLines::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLLines*>(Source)) {
        SetDivision(source->division_);
        SetSplineMode(source->splineMode_);
        SetOptions(source->options_);
    }
    inherited::Assign(Source);
}

void TGLLines::SetDivision(int32_t value)
{
    if (value == division_)
        return;
    division_ = std::max(value, 1);
    StructureChanged();
}

void TGLLines::SetSplineMode(TLineSplineMode value)
{
    if (AssignIfChanged(splineMode_, value))
        StructureChanged();
}

void TGLLines::SetOptions(TLinesOptions value)
{
    options_ = value;
    StructureChanged();
}

void TGLLines::SetNURBSOrder(int32_t value)
{
    if (AssignIfChanged(nurbsOrder_, value))
        StructureChanged();
}

void TGLLines::SetNURBSTolerance(float value)
{
    if (AssignIfChanged(nurbsTolerance_, value))
        StructureChanged();
}

namespace {

// Lets a unique_ptr own the GLU renderer, so it is deleted when its scope ends.
struct TNurbsDeleter {
    void operator()(GLUnurbs* nurbs) const { gluDeleteNurbsRenderer(nurbs); }
};

} // namespace

// Draws the line in the chosen spline mode and then the node markers on top. The line style
// applies to the first part only and is restored before the markers set up their own state.
void TGLLines::BuildList(TRenderContextInfo& rci)
{
    TGLLinesNodes* nodes = Nodes();
    const int n = nodes->Count();
    // Fewer than two nodes make no line, and this early return also skips the markers, so a single
    // node stays invisible.
    if (n < 2)
        return;
    auto nodeAt = [nodes](int i) { return static_cast<TGLLinesNode*>(nodes->Items(i)); };
    const bool nodeColors = options_.Contains(loUseNodeColorForLines);
    SetupLineStyle();
    try {
        std::vector<float> coordinates;
        std::vector<float> colors;
        // The evaluator and the NURBS routine need tightly packed floats, three per position and
        // four per colour, so the node values are copied into flat arrays first.
        if (splineMode_ == lsmBezierSpline || splineMode_ == lsmNURBSCurve) {
            coordinates.reserve(3 * n);
            colors.reserve(4 * n);
            for (int i = 0; i < n; ++i) {
                const TVector& v = nodeAt(i)->AsVector();
                coordinates.insert(coordinates.end(), {v[0], v[1], v[2]});
                const TColorVector& c = nodeAt(i)->Color()->Color();
                colors.insert(colors.end(), c.begin(), c.end());
            }
        }
        if (splineMode_ == lsmBezierSpline) {
            glPushAttrib(GL_EVAL_BIT);
            glEnable(GL_MAP1_VERTEX_3);
            glEnable(GL_MAP1_COLOR_4);
            // The number of nodes is the order of the curve: 4 nodes make one cubic Bezier piece.
            // The curve runs from the first to the last node and is merely pulled towards those in
            // between.
            glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, n, coordinates.data());
            // The colours go through an evaluator of the same order, so a Bezier line blends its
            // node colours whether or not loUseNodeColorForLines is set.
            glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, n, colors.data());
        }
        // A NURBS curve with a division below 2 also comes here and is drawn as straight pieces
        // between the nodes.
        if (splineMode_ != lsmNURBSCurve || division_ < 2) {
            switch (splineMode_) {
            // lsmSegments joins nodes in pairs, 0 to 1 and 2 to 3; lsmLoop also connects the last
            // node to the first.
            case lsmSegments:
                glBegin(GL_LINES);
                break;
            case lsmLoop:
                glBegin(GL_LINE_LOOP);
                break;
            default:
                glBegin(GL_LINE_STRIP);
                break;
            }
            if (division_ > 1 && splineMode_ == lsmCubicSpline) {
                std::unique_ptr<TCubicSpline> spline(nodes->CreateNewCubicSpline());
                const float f = 1.0f / static_cast<float>(division_);
                // The spline parameter counts in nodes, with division_ steps between neighbours.
                // Three nodes and a division of 10 give last = 20, thus 21 vertices with
                // parameters from 0 to 2.
                const int last = (n - 1) * division_;
                for (int i = 0; i <= last; ++i) {
                    float x, y, z;
                    spline->SplineXYZ(static_cast<float>(i) * f, x, y, z);
                    if (nodeColors) {
                        // Splits the step into the node before it and the fraction towards the
                        // next. With a division of 10, step 13 lies between nodes 1 and 2 and
                        // mixes their colours at 0.3.
                        const int k = i / division_;
                        if (k < n - 1) {
                            const TVector color =
                                VectorLerp(nodeAt(k)->Color()->Color(), nodeAt(k + 1)->Color()->Color(),
                                           static_cast<float>(i % division_) * f);
                            glColor4fv(color.data());
                        } else {
                            // The final step falls exactly on the last node, which has no
                            // successor to blend with.
                            glColor4fv(nodeAt(k)->Color()->AsAddress());
                        }
                    }
                    glVertex3f(x, y, z);
                }
            } else if (division_ > 1 && splineMode_ == lsmBezierSpline) {
                // The curve parameter runs from 0 to 1 with both ends included, so a division of
                // 10 yields 11 points.
                for (int i = 0; i <= division_; ++i)
                    glEvalCoord1f(static_cast<float>(i) / static_cast<float>(division_));
            } else {
                // Serves the straight modes and also the spline modes when the division is too
                // small to subdivide.
                for (int i = 0; i < n; ++i) {
                    TGLLinesNode* node = nodeAt(i);
                    if (nodeColors)
                        glColor4fv(node->Color()->AsAddress());
                    glVertex3f(node->X(), node->Y(), node->Z());
                }
            }
            glEnd();
        } else if (nurbsOrder_ > 0 && nurbsKnots_->Count() > 0) {
            // GLU reads knot count - order control points: the curve needs that many nodes, and at least one.
            const int controlPoints = nurbsKnots_->Count() - nurbsOrder_;
            if (controlPoints >= 1 && controlPoints <= n) {
                std::unique_ptr<GLUnurbs, TNurbsDeleter> nurbs(gluNewNurbsRenderer());
                gluNurbsProperty(nurbs.get(), GLU_SAMPLING_TOLERANCE, nurbsTolerance_);
                gluNurbsProperty(nurbs.get(), GLU_DISPLAY_MODE, GLU_FILL);
                gluBeginCurve(nurbs.get());
                gluNurbsCurve(nurbs.get(), nurbsKnots_->Count(), nurbsKnots_->List(), 3, coordinates.data(),
                              nurbsOrder_, GL_MAP1_VERTEX_3);
                gluEndCurve(nurbs.get());
            }
        }
        if (splineMode_ == lsmBezierSpline)
            glPopAttrib();
    } catch (...) {
        RestoreLineStyle();
        throw;
    }
    RestoreLineStyle();

    if (NodesAspect() != lnaInvisible) {
        glPushAttrib(GL_ENABLE_BIT);
        // Skipped when the context asks for blending requests to be ignored, so the blending state
        // set by the caller stays in force.
        if (!rci.ignoreBlendingRequests) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        // Texturing is switched off so that a texture from the object's material does not cover
        // the markers. The enclosing push and pop bring it back.
        glDisable(GL_TEXTURE_2D);
        if (GL_ARB_texture_cube_map)
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        for (int i = 0; i < n; ++i) {
            TGLLinesNode* node = nodeAt(i);
            DrawNode(rci, node->X(), node->Y(), node->Z(), node->Color());
        }
        glPopAttrib();
    }
}

// ---- Polygon base ----

namespace {

// The default factory; the caller takes ownership of the returned collection.
TGLNodes* NewPlainNodes(TPersistent* AOwner)
{
    return new TGLNodes(AOwner);
}

} // namespace

TGLPolygonBase::TGLPolygonBase(TComponent* AOwner) : TGLPolygonBase(AOwner, &NewPlainNodes) {}

// Lets a derived class supply its own node collection type. The factory runs before the derived
// constructor's body, so it may keep the pointer it is given as owner but must not rely on members
// of the derived class.
TGLPolygonBase::TGLPolygonBase(TComponent* AOwner, TNodesFactory createNodes) : TGLStageObject(AOwner)
{
    // The factory's result is owned from here on and is freed in the destructor.
    nodes_.reset(createNodes(this));
}

TGLPolygonBase::~TGLPolygonBase()
{
    Destroying();
    nodes_.reset();
}

void TGLPolygonBase::Publish(TPublisher& p)
{
    using O = TGLPolygonBase;
    p.Property("Nodes", &O::Nodes, &O::SetNodes);
    p.Property("Division", &O::Division, &O::SetDivision).Default(10);
    p.Property("SplineMode", &O::SplineMode, &O::SetSplineMode).Default(lsmLines);
}

void TGLPolygonBase::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPolygonBase*>(Source)) {
        // The node contents are copied into this object's own collection, whose concrete type
        // stays the one its factory made.
        SetNodes(source->nodes_.get());
        SetDivision(source->division_);
        SetSplineMode(source->splineMode_);
    }
    inherited::Assign(Source);
}

// A change reported by this object's own nodes alters the geometry and so triggers a rebuild.
// Every notification, whoever sent it, is then passed on to the inherited handler.
void TGLPolygonBase::NotifyChange(TObject* Sender)
{
    if (Sender == nodes_.get())
        StructureChanged();
    inherited::NotifyChange(Sender);
}

void TGLPolygonBase::AddNode(const TGLCoordinates* coords)
{
    TGLNode* node = nodes_->Add();
    // As in TGLNodedLines, null is accepted and leaves the new node at its initial position.
    if (coords != nullptr)
        node->SetAsVector(coords->AsVector());
    StructureChanged();
}

void TGLPolygonBase::AddNode(float X, float Y, float Z)
{
    nodes_->Add()->SetAsVector(TVector{X, Y, Z, 1});
    StructureChanged();
}

void TGLPolygonBase::AddNode(const TVector& value)
{
    nodes_->Add()->SetAsVector(value);
    StructureChanged();
}

void TGLPolygonBase::AddNode(const TAffineVector& value)
{
    nodes_->Add()->SetAsAffineVector(value);
    StructureChanged();
}

void TGLPolygonBase::SetNodes(TGLNodes* value)
{
    nodes_->Assign(value);
    StructureChanged();
}

void TGLPolygonBase::SetDivision(int32_t value)
{
    if (value == division_)
        return;
    // The division is kept at 1 or more, so 0 and negative values mean one straight piece per pair
    // of nodes.
    division_ = std::max(value, 1);
    StructureChanged();
}

void TGLPolygonBase::SetSplineMode(TLineSplineMode value)
{
    if (AssignIfChanged(splineMode_, value))
        StructureChanged();
}

} // namespace vx
