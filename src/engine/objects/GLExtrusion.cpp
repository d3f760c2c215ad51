// The revolution and extrusion solids and the pipe.
#include "engine/objects/GLExtrusion.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace vx {

namespace {

// π / 180. Angles are published in degrees, so they are multiplied by this before they reach
// std::sin or std::cos: 90 becomes about 1.5708.
constexpr float cDegToRad = 0.017453292f;
constexpr float cPi = 3.14159265358979f;
constexpr float cTwoPi = 2 * cPi;

// The list is built on the first call, so no class reference is needed while static objects are
// still being set up. Registration and unregistration both walk it, which keeps the two in step
// when a class is added.
const std::vector<TClass>& StreamedClasses()
{
    static const std::vector<TClass> classes{TGLRevolutionSolid::StaticClass(), TGLExtrusionSolid::StaticClass(),
                                             TGLPipe::StaticClass()};
    return classes;
}

// The pipes' sines and cosines of Slices + 1 angles from 0° to 360°, shared by every pipe (main thread only) and
// recomputed when a pipe of another slice count draws.
std::vector<float> gPipeSines;
std::vector<float> gPipeCosines;

// Fills the two tables for the given slice count, or returns at once when they already have that
// size. The size is the only key, so nothing else may resize the tables or write to them. With 16
// slices each holds 17 entries, 22.5° apart, and the last one closes the circle.
void PreparePipeCaches(int slices)
{
    const size_t count = static_cast<size_t>(slices) + 1;
    if (gPipeSines.size() == count && gPipeCosines.size() == count)
        return;
    gPipeSines.assign(count, 0);
    gPipeCosines.assign(count, 0);
    PrepareSinCosCache(std::span<float>(gPipeSines), std::span<float>(gPipeCosines), 0, 360);
}

// The function pointer is tested on each call, so the solids can draw whether or not xglTexCoord2f
// has been set, and may go on if it changes between two lists.
void TexCoord2f(float s, float t)
{
    if (xglTexCoord2f != nullptr)
        xglTexCoord2f(s, t);
    else
        glTexCoord2f(s, t);
}

// p turned by angle (radians) about the local Y axis.
TAffineVector RotateAroundY(const TAffineVector& p, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    return {c * p[0] + s * p[2], p[1], c * p[2] - s * p[0]};
}

// The normalised vector; where it cannot be normalised (a null edge of repeated points), the last finite normal.
TAffineVector NormalOr(const TAffineVector& v, const TAffineVector& fallback)
{
    const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negated comparison so that a NaN length also takes the fallback; length2 <= 0
    // would be false for NaN and let it through.
    if (!(length2 > 0))
        return fallback;
    const float f = 1 / std::sqrt(length2);
    const TAffineVector n{v[0] * f, v[1] * f, v[2] * f};
    // One test on the sum covers the three components, because an infinity or a NaN in one of them
    // carries through the addition.
    return std::isfinite(n[0] + n[1] + n[2]) ? n : fallback;
}

// Normal and texture coordinate go first: glVertex takes whatever is current at the moment of its
// call, so setting them later would move them on to the next vertex.
void Vertex(const TAffineVector& normal, float s, float t, const TAffineVector& v)
{
    glNormal3fv(normal.data());
    TexCoord2f(s, t);
    glVertex3fv(v.data());
}

} // namespace

void GLExtrusionInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

// Classes are unregistered in the reverse order of their registration. The swaps with empty
// vectors give the tables' memory back, which clear() would not do; a pipe drawn afterwards finds
// the sizes different and fills them again.
void GLExtrusionFinalization()
{
    const std::vector<TClass>& classes = StreamedClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
    std::vector<float>().swap(gPipeSines);
    std::vector<float>().swap(gPipeCosines);
}

// ---- Revolution solid ----

TGLRevolutionSolid::TGLRevolutionSolid(TComponent* AOwner) : TGLPolygonBase(AOwner) {}

TGLRevolutionSolid::~TGLRevolutionSolid() = default;

void TGLRevolutionSolid::Publish(TPublisher& p)
{
    using O = TGLRevolutionSolid;
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TRevolutionSolidParts{rspOutside}.Bits());
    p.Property("StartAngle", &O::StartAngle, &O::SetStartAngle);
    p.Property("StopAngle", &O::StopAngle, &O::SetStopAngle).Stored(&O::StoreStopAngle);
    p.Property("YOffsetPerTurn", &O::YOffsetPerTurn, &O::SetYOffsetPerTurn);
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("Normals", &O::Normals, &O::SetNormals).Default(nsFlat);
    p.Property("NormalDirection", &O::NormalDirection, &O::SetNormalDirection).Default(ndOutside);
}

void TGLRevolutionSolid::Assign(TPersistent* Source)
{
    // The fields are copied directly instead of through the setters, so start and stop angle
    // arrive as a pair and neither can push the other on the way. A source of another class skips
    // this block and is left to the inherited Assign.
    if (auto* source = dynamic_cast<TGLRevolutionSolid*>(Source)) {
        startAngle_ = source->startAngle_;
        stopAngle_ = source->stopAngle_;
        slices_ = source->slices_;
        normals_ = source->normals_;
        yOffsetPerTurn_ = source->yOffsetPerTurn_;
        triangleCount_ = source->triangleCount_;
        normalDirection_ = source->normalDirection_;
        parts_ = source->parts_;
    }
    inherited::Assign(Source);
}

void TGLRevolutionSolid::SetParts(TRevolutionSolidParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

// Keeps StartAngle <= StopAngle by moving the other end along. With a range of 0 to 360, setting
// 400 gives 400 to 400, an empty sweep for which BuildList draws nothing. Both fields are settled
// before the single StructureChanged call.
void TGLRevolutionSolid::SetStartAngle(float value)
{
    if (value == startAngle_)
        return;
    startAngle_ = value;
    if (startAngle_ > stopAngle_)
        stopAngle_ = startAngle_;
    StructureChanged();
}

// The mirror of SetStartAngle: a stop below the start pulls the start down with it, so 90 to 180
// becomes 45 to 45 when the stop is set to 45.
void TGLRevolutionSolid::SetStopAngle(float value)
{
    if (value == stopAngle_)
        return;
    stopAngle_ = value;
    if (stopAngle_ < startAngle_)
        startAngle_ = stopAngle_;
    StructureChanged();
}

void TGLRevolutionSolid::SetYOffsetPerTurn(float value)
{
    if (AssignIfChanged(yOffsetPerTurn_, value))
        StructureChanged();
}

// Zero and negative counts are ignored without a notification, and the old value stays.
void TGLRevolutionSolid::SetSlices(int32_t value)
{
    if (value > 0 && AssignIfChanged(slices_, value))
        StructureChanged();
}

void TGLRevolutionSolid::SetNormals(TNormalSmoothing value)
{
    if (AssignIfChanged(normals_, value))
        StructureChanged();
}

void TGLRevolutionSolid::SetNormalDirection(TNormalDirection value)
{
    if (AssignIfChanged(normalDirection_, value))
        StructureChanged();
}

void TGLRevolutionSolid::StructureChanged()
{
    // A negative first component marks the cached dimensions as stale. Real ones are never
    // negative, so AxisAlignedDimensionsUnscaled can tell the two apart without another flag.
    dimensions_[0] = -1;
    inherited::StructureChanged();
}

// Half sizes of the box around the turned profile, worked out on the first call after a change.
// The radius is the largest distance of a node from the Y axis and serves for both X and Z: a
// single node at (3, -2, 4) gives {5, 2, 5}. Squares are compared, so only one root is taken.
TVector TGLRevolutionSolid::AxisAlignedDimensionsUnscaled()
{
    if (dimensions_[0] < 0) {
        float radius2 = 0;
        float yMax = 0;
        TGLNodes* nodes = Nodes();
        for (int i = 0; i < nodes->Count(); ++i) {
            const TGLNode* node = nodes->Items(i);
            radius2 = std::max(radius2, node->X() * node->X() + node->Z() * node->Z());
            yMax = std::max(yMax, std::fabs(node->Y()));
        }
        const float radius = std::sqrt(radius2);
        dimensions_ = {radius, yMax, radius};
    }
    return {dimensions_[0], dimensions_[1], dimensions_[2], 0};
}

// Draws in two parts: the swept sides, one triangle strip for each profile segment, then the flat
// polygons that close the two ends of the sweep. The angles turn into radians here, but the nodes'
// own rotation for the end polygons still takes degrees.
void TGLRevolutionSolid::BuildList(TRenderContextInfo&)
{
    triangleCount_ = 0;
    TGLNodes* nodes = Nodes();
    const int count = nodes->Count();
    // A profile needs two nodes to have a segment, and a sweep must be longer than zero. Otherwise
    // the list stays empty with a triangle count of 0.
    if (count < 2 || stopAngle_ <= startAngle_)
        return;
    const float a0 = startAngle_ * cDegToRad;
    const float a1 = stopAngle_ * cDegToRad;
    // A sweep of less than half a slice still takes one step: with none the step would be infinite.
    const int steps = std::max(static_cast<int>(std::lround((a1 - a0) / cTwoPi * static_cast<float>(slices_))), 1);
    const float n = static_cast<float>(steps);
    // The step is made slightly too long so that the column loop, which runs while the angle is
    // below a1, ends after exactly the wanted number of steps in spite of rounding. For 360° in 16
    // steps the last column lies at about 360.36°; with an exact step, a sum just short of a1
    // would add another column.
    const float dA = (a1 - a0) / (n * 0.999f);
    // Texture s counts turns, not the share of the sweep: a sweep of 90° runs from 0 to 0.25, and
    // a full one from 0 to 1.
    const float dS = (a1 - a0) / (n * cTwoPi);
    const float dY = yOffsetPerTurn_ != 0 ? (a1 - a0) * yOffsetPerTurn_ / cTwoPi / n : 0;
    // The height offset belongs to the absolute angle, so a solid that starts at 180° with an
    // offset of 2 a turn begins 1 higher than its profile.
    const float y0 = yOffsetPerTurn_ * a0 / cTwoPi;
    const bool invert = normalDirection_ == ndInside;
    const bool spline = Division() > 1 && SplineMode() != lsmLines;
    // Each gap between two nodes is cut into Division() pieces. Three nodes with a division of 10
    // give 20 segments, and so 21 sampled points with the spline parameter running from 0 to 2;
    // node i sits at parameter i.
    const int segments = spline ? (count - 1) * Division() : count - 1;

    if (parts_.Contains(rspInside) || parts_.Contains(rspOutside)) {
        // The points of the profile, sampled once for both sides.
        std::vector<TAffineVector> profile;
        if (spline) {
            std::unique_ptr<TCubicSpline> curve(nodes->CreateNewCubicSpline());
            profile.reserve(static_cast<size_t>(segments) + 1);
            for (int k = 0; k <= segments; ++k)
                profile.push_back(curve->SplineAffineVector(static_cast<float>(k) / static_cast<float>(Division())));
        } else {
            profile.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                profile.push_back(nodes->Items(i)->AsAffineVector());
        }
        // The columns' angles, texture s and heights, the same for every segment: from a0 by dA while below a1.
        struct TColumn {
            float sine;
            float cosine;
            float s;
            float yOffset;
        };
        std::vector<TColumn> columns;
        columns.reserve(static_cast<size_t>(steps) + 2);
        {
            float angle = a0;
            float s = 0;
            float yOffset = y0;
            // The start column goes in before the loop, so the list holds one column more than
            // there are steps. That last column closes the final pair of triangles.
            columns.push_back({std::sin(angle), std::cos(angle), s, yOffset});
            while (angle < a1) {
                angle += dA;
                s += dS;
                yOffset += dY;
                columns.push_back({std::sin(angle), std::cos(angle), s, yOffset});
            }
        }
        // One normal a column: the previous segment's, for the vertex the next segment shares under nsSmooth.
        std::vector<TAffineVector> columnNormals(columns.size(), TAffineVector{0, 0, 0});
        TAffineVector lastNormal{0, 0, 0};
        // Draws one side of the surface. Swapping the two ends of each segment reverses the
        // strip's winding and flips the computed normal together, so both stay in agreement. The
        // inside and the outside are the same walk with opposite swap values.
        auto side = [&](bool swap) {
            for (int k = 0; k < segments; ++k) {
                TAffineVector a = profile[static_cast<size_t>(k)];
                TAffineVector b = profile[static_cast<size_t>(k) + 1];
                const float tA = static_cast<float>(k) / static_cast<float>(segments);
                const float tB = static_cast<float>(k + 1) / static_cast<float>(segments);
                if (swap)
                    std::swap(a, b);
                const bool shared = k > 0 && normals_ == nsSmooth;
                TAffineVector ca;
                TAffineVector cb;
                TAffineVector na;
                TAffineVector nb;
                // Turns both ends of the segment to the column's angle, lifts them by the column's
                // offset and sets the normals for the two vertices. It overwrites ca and cb, so
                // the previous column's cb must have been sent before the next call.
                auto computeColumn = [&](size_t column) {
                    const TColumn& c = columns[column];
                    ca = {c.cosine * a[0] + c.sine * a[2], a[1], c.cosine * a[2] - c.sine * a[0]};
                    cb = {c.cosine * b[0] + c.sine * b[2], b[1], c.cosine * b[2] - c.sine * b[0]};
                    if (yOffsetPerTurn_ != 0) {
                        ca[1] += c.yOffset;
                        cb[1] += c.yOffset;
                    }
                    // The normal is perpendicular to the edge d and points straight away from or
                    // towards the axis, with sum standing for the radial direction. An edge from
                    // (1, 0, 0) down to (1, -1, 0) gives (2, 0, 0), normalised to (1, 0, 0), away
                    // from the axis; the same edge upwards gives the opposite.
                    const TAffineVector sum = VectorAdd(ca, cb);
                    const TAffineVector d = VectorSubtract(cb, ca);
                    const TAffineVector normal =
                        NormalOr({-d[1] * sum[0], sum[0] * d[0] + sum[2] * d[2], -sum[2] * d[1]}, lastNormal);
                    lastNormal = normal;
                    na = normal;
                    nb = normal;
                    // Under smooth normals the vertex shared with the previous segment reuses that
                    // segment's normal, so no crease shows between them. The shared point is a, or
                    // b once the ends are swapped. The stored normal must be read before the next
                    // line replaces it.
                    if (shared)
                        (swap ? nb : na) = columnNormals[column];
                    columnNormals[column] = normal;
                };
                computeColumn(0);
                glBegin(GL_TRIANGLE_STRIP);
                Vertex(na, columns[0].s, tA, ca);
                // Sends the vertices in the order A0, B0, A1, B1 and so on. B of the old column
                // goes out before computeColumn replaces it, and the final B follows after the
                // loop.
                for (size_t column = 1; column < columns.size(); ++column) {
                    Vertex(nb, columns[column - 1].s, tB, cb);
                    computeColumn(column);
                    Vertex(na, columns[column].s, tA, ca);
                }
                Vertex(nb, columns.back().s, tB, cb);
                glEnd();
            }
        };
        if (parts_.Contains(rspInside)) {
            side(!invert);
            triangleCount_ = steps * (spline ? segments : count) * 2;
        }
        if (parts_.Contains(rspOutside)) {
            // The fallback normal is cleared so that a null edge at the start of this side does
            // not take over a normal from the inside pass, which faces the other way.
            lastNormal = {0, 0, 0};
            side(invert);
            triangleCount_ = steps * (spline ? segments : count) * 2;
        }
        if (parts_.Contains(rspInside) && parts_.Contains(rspOutside))
            triangleCount_ *= 2;
        // Leaves the current texture coordinate at a known value for whatever is drawn next,
        // instead of that of the last vertex.
        TexCoord2f(0, 0);
    }

    if (parts_.Contains(rspStartPolygon) || parts_.Contains(rspStopPolygon)) {
        // The direction from the axis to the middle of the profile, flattened to the horizontal
        // plane. Turned by a quarter turn, it becomes the normal of an end polygon.
        TAffineVector r = nodes->Barycenter();
        r[1] = 0;
        r = VectorNormalize(r);
        const int divisions = SplineMode() != lsmLines ? Division() : 1;
        const bool outside = normalDirection_ == ndOutside;
        // Works on a copy because rotating and translating change the nodes themselves; the
        // solid's own profile must stay as it is. The copy is destroyed when the call ends.
        auto cap = [&](float angleDegrees, float y, float normalAngle) {
            std::unique_ptr<TGLNodes> copy(TGLNodes::CreateCopy(nodes, nullptr));
            copy->RotateAroundY(angleDegrees);
            copy->Translate({0, y, 0});
            const TAffineVector normal = RotateAroundY(r, normalAngle);
            copy->RenderTesselatedPolygon(false, &normal, divisions, false);
            triangleCount_ = count + triangleCount_ + count / 2;
        };
        // The start polygon faces back against the sweep and the stop polygon forward along it.
        // For r = (1, 0, 0) and a start angle of 0 with outside normals, turning by 3π/2 gives (0,
        // 0, 1), while the sweep sets off towards negative Z. Inside normals use the opposite
        // quarter turn.
        if (parts_.Contains(rspStartPolygon))
            cap(startAngle_, y0, a0 + (outside ? 3 * cPi / 2 : cPi / 2));
        if (parts_.Contains(rspStopPolygon))
            cap(stopAngle_, y0 + (a1 - a0) * yOffsetPerTurn_ / cTwoPi, a1 + (outside ? cPi / 2 : 3 * cPi / 2));
    }
}

// ---- Extrusion solid ----

TGLExtrusionSolid::TGLExtrusionSolid(TComponent* AOwner) : TMultiPolygonBase(AOwner)
{
    // The cosine is what BuildList compares, so it has to follow the angle from the start;
    // SetMinSmoothAngle keeps the pair in step later.
    minSmoothAngleCosine_ = std::cos(minSmoothAngle_ * cDegToRad);
}

TGLExtrusionSolid::~TGLExtrusionSolid() = default;

void TGLExtrusionSolid::Publish(TPublisher& p)
{
    using O = TGLExtrusionSolid;
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TExtrusionSolidParts{espOutside}.Bits());
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Stacks", &O::Stacks, &O::SetStacks).Default(1);
    p.Property("Normals", &O::Normals, &O::SetNormals).Default(nsFlat);
    p.Property("NormalDirection", &O::NormalDirection, &O::SetNormalDirection).Default(ndOutside);
    p.Property("MinSmoothAngle", &O::MinSmoothAngle, &O::SetMinSmoothAngle);
}

void TGLExtrusionSolid::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLExtrusionSolid*>(Source)) {
        stacks_ = source->stacks_;
        normals_ = source->normals_;
        normalDirection_ = source->normalDirection_;
        parts_ = source->parts_;
    }
    inherited::Assign(Source);
}

void TGLExtrusionSolid::SetParts(TExtrusionSolidParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLExtrusionSolid::SetHeight(float value)
{
    if (AssignIfChanged(height_, value))
        StructureChanged();
}

void TGLExtrusionSolid::SetStacks(int32_t value)
{
    if (value > 0 && AssignIfChanged(stacks_, value))
        StructureChanged();
}

void TGLExtrusionSolid::SetNormals(TNormalSmoothing value)
{
    if (AssignIfChanged(normals_, value))
        StructureChanged();
}

void TGLExtrusionSolid::SetNormalDirection(TNormalDirection value)
{
    if (AssignIfChanged(normalDirection_, value))
        StructureChanged();
}

void TGLExtrusionSolid::SetMinSmoothAngle(float value)
{
    minSmoothAngle_ = value;
    minSmoothAngleCosine_ = std::cos(value * cDegToRad);
}

void TGLExtrusionSolid::StructureChanged()
{
    dimensions_[0] = -1;
    inherited::StructureChanged();
}

// The cached dimensions also depend on the contours, and a change there arrives by this route, so
// it has to mark them stale as StructureChanged does.
void TGLExtrusionSolid::ContoursChanged(TObject* Sender)
{
    dimensions_[0] = -1;
    inherited::ContoursChanged(Sender);
}

TVector TGLExtrusionSolid::AxisAlignedDimensionsUnscaled()
{
    if (dimensions_[0] < 0) {
        TAffineVector min;
        TAffineVector max;
        Contours()->GetExtents(min, max);
        // Largest distance from the origin along each axis, since the contours need not be
        // centred. An X range of -1 to 3 gives 3. For Z, both the contour plane and the far end at
        // height_ count.
        dimensions_ = {std::max(std::fabs(min[0]), std::fabs(max[0])), std::max(std::fabs(min[1]), std::fabs(max[1])),
                       std::max(std::fabs(max[2] + height_), std::fabs(min[2]))};
    }
    return {dimensions_[0], dimensions_[1], dimensions_[2], 0};
}

// Draws the walls, one strip for each contour edge with Stacks levels along Z, then the end
// polygons. A height of 0 has no walls, but its end polygons are still drawn.
void TGLExtrusionSolid::BuildList(TRenderContextInfo&)
{
    triangleCount_ = 0;
    TPolygonList* outline = Outline();
    if (outline->Count() == 0)
        return;
    const float h = height_ / static_cast<float>(stacks_);
    const bool invert = normalDirection_ == ndInside;
    TAffineVector lastNormal{0, 0, 0};
    // The edge turned by a quarter in the XY plane: from (0, 0) to (1, 0) it gives (0, -1), the
    // outer side of a counterclockwise contour. A negative height reverses the walls, so the
    // normal is flipped too. lastNormal is kept from before that flip, because a fallback passes
    // through the flip again.
    auto edgeNormal = [&](const TAffineVector& a, const TAffineVector& b) {
        TAffineVector n = NormalOr({b[1] - a[1], a[0] - b[0], 0}, lastNormal);
        lastNormal = n;
        if (height_ < 0)
            n = VectorNegate(n);
        return n;
    };

    if (height_ != 0 && (parts_.Contains(espInside) || parts_.Contains(espOutside))) {
        TAffineVector previous{0, 0, 0};
        // Draws the wall above one edge. previous holds the normal of the edge before it and is
        // replaced by this edge's own at the end, so the edges must come in contour order.
        auto strip = [&](TAffineVector a, TAffineVector b, bool swap) {
            if (swap)
                std::swap(a, b);
            const TAffineVector n = edgeNormal(a, b);
            // Decides whether the corner is rounded or sharp. With a limit of 30° the cosine is
            // about 0.866: neighbouring normals 45° apart have a product of about 0.707, which is
            // less, so the corner gets this edge's normal and stays sharp. At 20°, about 0.94, it
            // keeps the previous normal and is shaded smoothly.
            if (normals_ == nsFlat)
                previous = n;
            else if (normals_ == nsSmooth && VectorDotProduct(n, previous) < minSmoothAngleCosine_)
                previous = n;
            // The edge's starting corner takes the previous normal and its far corner this edge's
            // own. After a swap the starting corner is b, so the two change places.
            const TAffineVector na = swap ? n : previous;
            const TAffineVector nb = swap ? previous : n;
            previous = n;
            // The unit direction of the edge makes s a length in object units: from (1, 0) to (4,
            // 0) the texture runs from 1 to 4, so it is not stretched on long edges. A null edge
            // gives a zero direction and s = 0 at both ends.
            const TAffineVector d = NormalOr(VectorSubtract(b, a), TAffineVector{0, 0, 0});
            const float sA = VectorDotProduct(a, d);
            const float sB = VectorDotProduct(b, d);
            glBegin(GL_TRIANGLE_STRIP);
            Vertex(na, sA, a[2], a);
            Vertex(nb, sB, b[2], b);
            for (int k = 1; k <= stacks_; ++k) {
                const float z = static_cast<float>(k) * h;
                Vertex(na, sA, z, {a[0], a[1], z});
                Vertex(nb, sB, z, {b[0], b[1], z});
            }
            glEnd();
            triangleCount_ += 2 * stacks_;
        };
        for (int i = 0; i < outline->Count(); ++i) {
            const TAffineVectorList* points = outline->List(i);
            const int n = points->Count();
            if (n <= 1)
                continue;
            auto side = [&](bool negate, bool swap) {
                // The first edge needs a predecessor, which on a closed contour is the edge from
                // the last point back to the first. It is negated for swapped strips, because
                // their edge normals come out reversed and the smoothing test would otherwise see
                // a sharp corner.
                previous = edgeNormal(points->Items(n - 1), points->Items(0));
                if (negate)
                    previous = VectorNegate(previous);
                for (int k = 0; k + 1 < n; ++k)
                    strip(points->Items(k), points->Items(k + 1), swap);
                // The closing edge. The contour does not repeat its first point, so the loop above
                // stops one edge short.
                strip(points->Items(n - 1), points->Items(0), swap);
            };
            if (parts_.Contains(espInside))
                side(!invert, !invert);
            if (parts_.Contains(espOutside))
                side(invert, invert);
        }
        TexCoord2f(0, 0);
    }

    if (parts_.Contains(espStopPolygon) || parts_.Contains(espStartPolygon)) {
        int capTriangles = 0;
        // A simple polygon of n points splits into n - 2 triangles, so a square counts 2. The max
        // keeps contours of fewer than two points from lowering the sum.
        for (int i = 0; i < outline->Count(); ++i)
            capTriangles += std::max(outline->List(i)->Count() - 2, 0);
        TAffineVector normal = ContoursNormal();
        // The far end uses the same outline moved along Z by the height; push and pop confine the
        // move to this polygon. It must come before the start polygon, which reverses the shared
        // normal in place.
        if (parts_.Contains(espStopPolygon)) {
            glPushMatrix();
            glTranslatef(0, 0, height_);
            RenderTesselatedOutline(true, &normal, invert);
            glPopMatrix();
            triangleCount_ += capTriangles;
        }
        // The near end looks the other way, so both its normal and its last argument are the
        // opposite of the far end's.
        if (parts_.Contains(espStartPolygon)) {
            normal = VectorNegate(normal);
            RenderTesselatedOutline(true, &normal, !invert);
            triangleCount_ += capTriangles;
        }
    }
}

// ---- Pipe nodes ----

TGLPipeNode::TGLPipeNode(TCollection* ACollection) : TGLNode(ACollection)
{
    // The node owns its colour, black at first, and is told of changes through OnColorChanged, so
    // editing the colour object directly is noticed as well.
    color_ = std::make_unique<TGLColor>(this, clrBlack, MakeMethod<&TGLPipeNode::OnColorChanged>(this));
}

TGLPipeNode::~TGLPipeNode() = default;

void TGLPipeNode::Publish(TPublisher& p)
{
    p.Property("RadiusFactor", &TGLPipeNode::RadiusFactor, &TGLPipeNode::SetRadiusFactor)
        .Stored(&TGLPipeNode::StoreRadiusFactor);
    p.Property("Color", &TGLPipeNode::Color, &TGLPipeNode::SetColor);
}

void TGLPipeNode::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPipeNode*>(Source))
        radiusFactor_ = source->radiusFactor_;
    inherited::Assign(Source);
}

std::string TGLPipeNode::GetDisplayName() const
{
    return Format("%s / rf = %.3f", {inherited::GetDisplayName(), radiusFactor_});
}

void TGLPipeNode::SetRadiusFactor(float value)
{
    if (AssignIfChanged(radiusFactor_, value))
        Changed(false);
}

void TGLPipeNode::SetColor(TGLColor* value)
{
    // The node's own colour object stays in place and keeps its change handler; the pointer passed
    // in is not stored here.
    color_->Assign(value);
}

// Passes a colour change on to the node list. A node that is in no TGLNodes collection makes the
// cast null, and nothing is told.
void TGLPipeNode::OnColorChanged(TObject*)
{
    if (auto* nodes = dynamic_cast<TGLNodes*>(Collection()))
        nodes->NotifyChange();
}

// Returns a list whose items are pipe nodes, so they can hold a radius factor and a colour. The
// caller receives a raw pointer from new. An owner that is not a component becomes null through
// the cast.
TGLNodes* TGLPipeNodes::NewOfSameClass(TPersistent* AOwner) const
{
    return new TGLPipeNodes(dynamic_cast<TComponent*>(AOwner));
}

// ---- Pipe ----

namespace {

// Handed to the base constructor, which runs before the TGLPipe part of the object exists; an
// override in TGLPipe could not be reached at that point.
TGLNodes* NewPipeNodes(TPersistent* AOwner)
{
    return new TGLPipeNodes(dynamic_cast<TComponent*>(AOwner));
}

// A ring of Slices + 1 entries (the last repeating the first) around its centre, with its colour.
struct TPipeRing {
    struct TEntry {
        TAffineVector vertex;
        TAffineVector normal;
    };
    std::vector<TEntry> entries;
    TAffineVector center{0, 0, 0};
    TColorVector color{0, 0, 0, 1};
};

} // namespace

TGLPipe::TGLPipe(TComponent* AOwner) : TGLPolygonBase(AOwner, &NewPipeNodes) {}

TGLPipe::~TGLPipe() = default;

void TGLPipe::Publish(TPublisher& p)
{
    using O = TGLPipe;
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TPipeParts{ppOutside}.Bits());
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("Radius", &O::Radius, &O::SetRadius);
    p.Property("NodesColorMode", &O::NodesColorMode, &O::SetNodesColorMode).Default(pncmNone);
}

void TGLPipe::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLPipe*>(Source)) {
        slices_ = source->slices_;
        parts_ = source->parts_;
        radius_ = source->radius_;
        nodesColorMode_ = source->nodesColorMode_;
    }
    inherited::Assign(Source);
}

void TGLPipe::SetParts(TPipeParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLPipe::SetSlices(int32_t value)
{
    if (value > 0 && AssignIfChanged(slices_, value))
        StructureChanged();
}

void TGLPipe::SetRadius(float value)
{
    if (AssignIfChanged(radius_, value))
        StructureChanged();
}

void TGLPipe::SetNodesColorMode(TPipeNodesColorMode value)
{
    if (AssignIfChanged(nodesColorMode_, value))
        StructureChanged();
}

// Sweeps a circle along the nodes. For each position makeRing builds a ring across the path and
// joinRings ties it to the one before, with optional disks at both ends. In spline mode, positions
// and radius factors are sampled at the same parameter.
void TGLPipe::BuildList(TRenderContextInfo&)
{
    triangleCount_ = 0;
    TGLPipeNodes* nodes = PipeNodes();
    const int count = nodes->Count();
    if (count == 0)
        return;
    PreparePipeCaches(slices_);
    const int slices = slices_;
    const bool colored = nodesColorMode_ != pncmNone;

    std::unique_ptr<TCubicSpline> positions;
    std::unique_ptr<TCubicSpline> radii;
    // A spline needs two nodes, so a single node falls back to the node's own direction. Spline
    // modes other than lsmCubicSpline are drawn with straight pieces.
    const bool splineMode = SplineMode() == lsmCubicSpline && count >= 2;
    TAffineVector startDirection;
    if (splineMode) {
        positions.reset(nodes->CreateNewCubicSpline());
        std::vector<float> factors(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            factors[static_cast<size_t>(i)] = nodes->Items(i)->RadiusFactor();
        // Only the first coordinate array is given, so the radius factors form a one-dimensional
        // curve with node i at parameter i, read through SplineX.
        radii = std::make_unique<TCubicSpline>(factors.data(), nullptr, nullptr, nullptr, count);
        startDirection = positions->SplineSlopeVector(0);
    } else {
        startDirection = nodes->Vector(0);
    }

    // Lets glColor drive the chosen material property. The table is indexed by mode - 1, so its
    // order must match the enumeration. The attribute push is undone at the end of the method; the
    // return for an empty node list comes before it, so the two stay balanced.
    if (colored) {
        static constexpr GLenum cModes[] = {GL_EMISSION, GL_AMBIENT, GL_DIFFUSE, GL_AMBIENT_AND_DIFFUSE};
        glPushAttrib(GL_ENABLE_BIT);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, cModes[nodesColorMode_ - 1]);
    }

    // Two rings are enough, since a strip needs just the current ring and the one before. Index i
    // & 1 alternates between them and overwrites the older.
    TPipeRing rings[2];
    for (TPipeRing& ring : rings)
        ring.entries.resize(static_cast<size_t>(slices) + 1);
    // Builds two axes u and v across the direction a and places the entries around centre c. For a
    // = (1, 0, 0), u is (0, 1, 0) and v is (0, 0, 1). When a runs along Z the first product
    // vanishes, so X is used instead, and a null direction takes the XZ plane.
    auto makeRing = [&](TPipeRing& ring, const TAffineVector& c, const TAffineVector& a, float f) {
        TAffineVector u = VectorCrossProduct(TAffineVector{0, 0, 1}, a);
        TAffineVector v;
        if (VectorNorm(u) >= 1e-7f) {
            u = VectorNormalize(u);
            v = VectorCrossProduct(a, u);
        } else if (VectorNorm(a) < 1e-7f) {
            u = {1, 0, 0};
            v = {0, 0, 1};
        } else {
            u = VectorNormalize(VectorCrossProduct(TAffineVector{1, 0, 0}, a));
            v = VectorCrossProduct(a, u);
        }
        v = VectorScale(VectorNormalize(v), radius_);
        u = VectorScale(u, radius_);
        ring.center = c;
        // The normal doubles as the spoke: it has length radius_, and the vertex lies f times that
        // far from the centre. A radius of 2 with a factor of 0.5 puts the vertices at distance 1.
        for (size_t j = 0; j <= static_cast<size_t>(slices); ++j) {
            const TAffineVector normal = VectorCombine(u, v, gPipeCosines[j], gPipeSines[j]);
            ring.entries[j] = {VectorCombine(c, normal, 1, f), normal};
        }
    };
    // A fan from the centre around the rim. reverse walks the rim the other way, so the start
    // disk, which faces back along the path, is wound for its own side.
    auto disk = [&](const TPipeRing& ring, const TAffineVector& normal, bool reverse) {
        if (colored)
            glColor4fv(ring.color.data());
        glBegin(GL_TRIANGLE_FAN);
        glNormal3fv(normal.data());
        glVertex3fv(ring.center.data());
        for (int j = 0; j <= slices; ++j)
            glVertex3fv(ring.entries[static_cast<size_t>(reverse ? slices - j : j)].vertex.data());
        glEnd();
        triangleCount_ += slices + 1;
    };
    auto vertex = [&](const TPipeRing& ring, int j) {
        if (colored)
            glColor4fv(ring.color.data());
        const TPipeRing::TEntry& e = ring.entries[static_cast<size_t>(j)];
        glNormal3fv(e.normal.data());
        glVertex3fv(e.vertex.data());
    };
    // Joins two rings into a closed strip. p may be rotated in place, and the ring keeps that
    // order for later calls; both rings must hold Slices + 1 entries.
    auto strip = [&](TPipeRing& p, const TPipeRing& q) {
        // Rings far out of step (after a sharp bend) would twist the strip: p is turned to face q first.
        int normalCounts[3] = {1, 1, 1};
        int vertexCounts[3] = {1, 1, 1};
        for (size_t j = 0; j <= static_cast<size_t>(slices); ++j)
            for (size_t k = 0; k < 3; ++k) {
                if (Sign(p.entries[j].normal[k]) != Sign(q.entries[j].normal[k]))
                    ++normalCounts[k];
                if (Sign(p.entries[j].vertex[k]) != Sign(q.entries[j].vertex[k]))
                    ++vertexCounts[k];
            }
        // Counts entries whose signs differ on each axis, starting from 1, and compares the
        // product with a limit. With 16 slices the limit is 64: five differences on X, five on Y
        // and one on Z give 6 · 6 · 2 = 72 and start the search, while differences on one axis
        // alone reach 18 at most. The 64-bit products avoid overflow at high slice counts.
        const int64_t h = static_cast<int64_t>(slices / 2) * (slices / 2);
        if (h < static_cast<int64_t>(normalCounts[0]) * normalCounts[1] * normalCounts[2] ||
            h < static_cast<int64_t>(vertexCounts[0]) * vertexCounts[1] * vertexCounts[2]) {
            int best = 0;
            float bestSum = 0;
            // Tries each offset k and keeps the one with the smallest summed distance between
            // paired vertices. The work grows with the square of the slice count, which is why the
            // cheaper sign test comes first. The repeated last entry is left out.
            for (int k = 0; k < slices; ++k) {
                float sum = 0;
                for (int j = 0; j < slices; ++j) {
                    const TAffineVector& a = p.entries[static_cast<size_t>((k + j) % slices)].vertex;
                    const TAffineVector& b = q.entries[static_cast<size_t>(j)].vertex;
                    sum += std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
                }
                if (k == 0 || sum < bestSum) {
                    best = k;
                    bestSum = sum;
                }
            }
            if (best > 0) {
                // The entries 0 … Slices - 1 turned left by best; the last one repeats the first again.
                std::rotate(p.entries.begin(), p.entries.begin() + best, p.entries.begin() + slices);
                p.entries[static_cast<size_t>(slices)] = p.entries[0];
            }
        }
        glBegin(GL_TRIANGLE_STRIP);
        vertex(q, 0);
        for (int j = 0; j < slices; ++j) {
            vertex(p, j);
            vertex(q, j + 1);
        }
        vertex(p, slices);
        glEnd();
    };

    makeRing(rings[0], nodes->Items(0)->AsAffineVector(), startDirection, nodes->Items(0)->RadiusFactor());
    rings[0].color = nodes->Items(0)->Color()->Color();
    if (parts_.Contains(ppStartDisk))
        disk(rings[0], VectorNegate(startDirection), true);

    if (count >= 2) {
        // The inner side passes the rings in the opposite order, which reverses the winding of its
        // strip.
        auto joinRings = [&](int i) {
            TPipeRing& p = rings[(i - 1) & 1];
            TPipeRing& q = rings[i & 1];
            if (parts_.Contains(ppOutside))
                strip(p, q);
            if (parts_.Contains(ppInside))
                strip(q, p);
        };
        int sides = 0;
        if (parts_.Contains(ppOutside))
            ++sides;
        if (parts_.Contains(ppInside))
            ++sides;
        if (splineMode) {
            const int m = (count - 1) * Division();
            for (int i = 1; i <= m; ++i) {
                const float t = static_cast<float>(i) / static_cast<float>(Division());
                TPipeRing& ring = rings[i & 1];
                makeRing(ring, positions->SplineAffineVector(t), VectorNormalize(positions->SplineSlopeVector(t)),
                         radii->SplineX(t));
                if (colored) {
                    const int whole = static_cast<int>(t);
                    // At the last sample the whole part is the last node's index and there is no
                    // next node to blend with, so its colour is used as it is. Elsewhere the
                    // fraction mixes the neighbours: t = 1.25 takes three quarters of node 1 and
                    // one quarter of node 2.
                    if (whole >= count - 1)
                        ring.color = nodes->Items(whole)->Color()->Color();
                    else
                        ring.color = VectorLerp(nodes->Items(whole)->Color()->Color(),
                                                nodes->Items(whole + 1)->Color()->Color(), t - std::trunc(t));
                }
                joinRings(i);
            }
            triangleCount_ += (slices + 1) * m * 2 * sides;
        } else {
            for (int i = 1; i < count; ++i) {
                TPipeRing& ring = rings[i & 1];
                makeRing(ring, nodes->Items(i)->AsAffineVector(), nodes->Vector(i), nodes->Items(i)->RadiusFactor());
                ring.color = nodes->Items(i)->Color()->Color();
                joinRings(i);
            }
            triangleCount_ += count * (slices + 1) * 2 * sides;
        }
    }

    // The last node's ring is built afresh in rings[0], which is free by now because the strips
    // have been drawn. This also works for a single node, where no second ring was ever made.
    if (parts_.Contains(ppStopDisk)) {
        const TAffineVector direction =
            splineMode ? positions->SplineSlopeVector(static_cast<float>(count - 1)) : nodes->Vector(count - 1);
        makeRing(rings[0], nodes->Items(count - 1)->AsAffineVector(), direction,
                 nodes->Items(count - 1)->RadiusFactor());
        rings[0].color = nodes->Items(count - 1)->Color()->Color();
        disk(rings[0], direction, false);
    }

    // Restores whether colour material was enabled, undoing the push made under the same
    // condition.
    if (colored)
        glPopAttrib();
}

} // namespace vx
