// The round and pointed solids, their drawing and their ray casts.
#include "engine/objects/GLGeomObjects.h"

#include "engine/base/GLSilhouette.h"
#include "engine/base/GLUtils.h"
#include "engine/base/GeometryBB.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/Polynomials.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/ClassesStreams.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vx {

namespace {

// Kept in double, so that angles are narrowed to float only after the division into steps.
constexpr double cPi = 3.14159265358979323846;

// The classes stored worlds may name, in registration order.
const std::vector<TClass>& StreamedClasses()
{
    // Built on the first call, not during static initialisation; registration and unregistration
    // then walk the same list.
    static const std::vector<TClass> classes{
        TGLCylinder::StaticClass(), TGLCone::StaticClass(),      TGLTorus::StaticClass(),
        TGLDisk::StaticClass(),     TGLArrowLine::StaticClass(), TGLAnnulus::StaticClass(),
        TGLFrustrum::StaticClass(), TGLPolygon::StaticClass(),   TGLCapsule::StaticClass()};
    return classes;
}

// Texture coordinates through the unit mapping in force; the main unit when none is mapped yet.
void TexCoord2f(float s, float t)
{
    // The pointer is tested on every call because the mapping can be set up or changed between two
    // draws.
    if (xglTexCoord2f != nullptr)
        xglTexCoord2f(s, t);
    else
        glTexCoord2f(s, t);
}

// Ties the GLU object to a scope, so each return path of a BuildList releases it.
struct TQuadricDeleter {
    void operator()(GLUquadric* quadric) const { gluDeleteQuadric(quadric); }
};
using TQuadric = std::unique_ptr<GLUquadric, TQuadricDeleter>;

// A new quadric set up by the object's normal settings; empty when GLU cannot make one, and the object then draws
// nothing.
TQuadric NewQuadric(TGLQuadricObject& object)
{
    // The GLU entry point is itself a pointer that may be unset, so it is tested before it is
    // called.
    TQuadric quadric(gluNewQuadric != nullptr ? gluNewQuadric() : nullptr);
    if (quadric != nullptr)
        object.SetupQuadricParams(quadric.get());
    return quadric;
}

// The heights of the top and bottom caps on the local Y axis.
void CapHeights(TCylinderAlignment alignment, float height, float& yTop, float& yBottom)
{
    // For a height of 2 the pair is 0 and -2 with caTop, 2 and 0 with caBottom, and 1 and -1 when
    // centred.
    switch (alignment) {
    case caTop:
        yTop = 0;
        yBottom = -height;
        break;
    case caBottom:
        yTop = height;
        yBottom = 0;
        break;
    default:
        yTop = height * 0.5f;
        yBottom = -height * 0.5f;
        break;
    }
}

// Places object at startPoint and turns its Up onto the way to endPoint; the length of that way in the parent's
// coordinates, which the caller takes as its height before it lifts the object by half of it.
float AlignUp(TGLBaseSceneObject& object, const TVector& startPoint, const TVector& endPoint)
{
    object.SetAbsolutePosition(startPoint);
    TVector way = VectorSubtract(endPoint, startPoint);
    // With w = 0 the vector is a pure direction, so the change into the parent's coordinates turns
    // and scales it but does not shift it.
    way[3] = 0;
    if (object.Parent() != nullptr)
        way = object.Parent()->AbsoluteToLocal(way);
    const TAffineVector up = AffineVectorMake(way);
    object.Up()->SetVector(up);
    // Measured after the change into the parent's space: under a parent scaled by 2, a way of 4
    // world units gives 2.
    return VectorLength(up);
}

// Carries a hit from local into world coordinates. A caller that wants only a yes or no passes
// null for either pointer; w = 1 lets the point take the object's translation, w = 0 keeps it out
// of the normal.
void SetHit(TGLBaseSceneObject& object, const TAffineVector& point, const TAffineVector& normal, PVector intersectPoint,
            PVector intersectNormal)
{
    if (intersectPoint != nullptr)
        *intersectPoint = object.LocalToAbsolute(VectorMake(point, 1));
    if (intersectNormal != nullptr)
        *intersectNormal = object.LocalToAbsolute(VectorMake(normal, 0));
}

// Computes in double and narrows only the result, which keeps distant hits closer to the surface.
TAffineVector PointAt(const TVector& start, const TVector& vector, double t)
{
    return {static_cast<float>(start[0] + t * vector[0]), static_cast<float>(start[1] + t * vector[1]),
            static_cast<float>(start[2] + t * vector[2])};
}

// Squared distance from the local Y axis at ray parameter t; callers compare it with squared radii
// and so need no square root.
double SqrRadiusAt(const TVector& start, const TVector& vector, double t)
{
    const double x = start[0] + t * vector[0];
    const double z = start[2] + t * vector[2];
    return x * x + z * z;
}

// The roots of a·t² + b·t + c = 0 as SolveQuadric finds them for the coefficients (c, b, a).
TDoubleArray QuadricRoots(double c, double b, double a)
{
    // The solver wants the constant term first, the reverse of the usual way of writing the
    // equation.
    const double coefficients[3] = {c, b, a};
    return SolveQuadric(coefficients);
}

// The ray cast of a straight cylinder of the radius about the local Y axis between the cap heights, with flat caps;
// the ray vector is taken as given.
bool FlatCappedCylinderRayCast(TGLBaseSceneObject& object, float radius, float yTop, float yBottom,
                               TCylinderParts parts, const TVector& rayStart, const TVector& rayVector,
                               PVector intersectPoint, PVector intersectNormal)
{
    // The whole test runs in local space, where the axis is Y and the radius is unscaled. Since v
    // is not normalised, t counts in lengths of the ray vector, the same for caps and side.
    const TVector s = object.AbsoluteToLocal(rayStart);
    const TVector v = object.AbsoluteToLocal(rayVector);
    const double r2 = static_cast<double>(radius) * radius;
    bool hit = false;
    double tHit = 0;
    TAffineVector point{};
    TAffineVector normal{};
    double tMin;
    double tMax;
    // A ray with a Y component crosses both cap planes; the division below depends on that.
    if (v[1] != 0) {
        const double tTop = (static_cast<double>(yTop) - s[1]) / v[1];
        // The plane must lie ahead of the start and be met within the radius. For a start at y =
        // 5, a step of -2 and a cap at y = 1, tTop is 2.
        if (tTop > 0 && parts.Contains(cyTop) && SqrRadiusAt(s, v, tTop) <= r2) {
            hit = true;
            tHit = tTop;
            point = PointAt(s, v, tTop);
            // Puts the point exactly on the cap, free of the rounding in start + t · vector.
            point[1] = yTop;
            normal = {0, 1, 0};
        }
        const double tBottom = (static_cast<double>(yBottom) - s[1]) / v[1];
        // While the top cap is one of the parts, the bottom cap counts only if the ray reaches its
        // plane first.
        if (tBottom > 0 && parts.Contains(cyBottom) && (tBottom < tTop || !parts.Contains(cyTop)) &&
            SqrRadiusAt(s, v, tBottom) <= r2) {
            hit = true;
            tHit = tBottom;
            point = PointAt(s, v, tBottom);
            point[1] = yBottom;
            normal = {0, -1, 0};
        }
        // Between these two parameters the ray is between the cap planes, whichever of them it
        // meets first.
        tMin = std::min(tTop, tBottom);
        tMax = std::max(tTop, tBottom);
    } else {
        // A level ray never crosses the cap planes: it is either outside their band for good or
        // inside it for every t, hence the infinite limits.
        if (s[1] > yTop || s[1] < yBottom)
            return false;
        tMin = -std::numeric_limits<double>::infinity();
        tMax = std::numeric_limits<double>::infinity();
    }
    if (parts.Contains(cySides)) {
        // Putting the ray into x² + z² = r² gives a quadratic in t; Y drops out, so the height is
        // checked separately through tMin and tMax.
        const TDoubleArray roots =
            QuadricRoots(static_cast<double>(s[0]) * s[0] + static_cast<double>(s[2]) * s[2] - r2,
                         2 * (static_cast<double>(s[0]) * v[0] + static_cast<double>(s[2]) * v[2]),
                         static_cast<double>(v[0]) * v[0] + static_cast<double>(v[2]) * v[2]);
        double t = 0;
        // A ray that starts above or below the cylinder within its radius leaves through the side after it has
        // entered through the cap: the side counts only where it is met before the cap.
        if (MinPositiveCoef(roots, t) && t >= tMin && t < tMax && (!hit || t < tHit)) {
            hit = true;
            point = PointAt(s, v, t);
            // The side normal is the way from the axis to the point, so it is level.
            normal = {point[0], 0, point[2]};
        }
    }
    if (hit)
        SetHit(object, point, normal, intersectPoint, intersectNormal);
    return hit;
}

// An angle in whole degrees within 0 … 359, whatever the sign of the angle it is taken from; NaN stays NaN.
double WholeDegrees(double angle)
{
    // Truncation comes first: -30.7 becomes -30 and then 330, while 725.9 becomes 725 and then 5.
    const double degrees = std::fmod(std::trunc(angle), 360.0);
    return degrees < 0 ? degrees + 360 : degrees;
}

} // namespace

void GLGeomObjectsInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLGeomObjectsFinalization()
{
    // Undone in the reverse order of registration.
    const std::vector<TClass>& classes = StreamedClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
}

// ---- Disk ----

TGLDisk::TGLDisk(TComponent* AOwner) : TGLQuadricObject(AOwner) {}

void TGLDisk::Publish(TPublisher& p)
{
    using O = TGLDisk;
    // The radii and angles declare no default value here; the two integer counts do.
    p.Property("InnerRadius", &O::InnerRadius, &O::SetInnerRadius);
    p.Property("Loops", &O::Loops, &O::SetLoops).Default(2);
    p.Property("OuterRadius", &O::OuterRadius, &O::SetOuterRadius);
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("StartAngle", &O::StartAngle, &O::SetStartAngle);
    p.Property("SweepAngle", &O::SweepAngle, &O::SetSweepAngle);
}

void TGLDisk::Assign(TPersistent* Source)
{
    // A source of another class skips the copying and goes to the inherited Assign alone. The
    // fields are written directly, without a StructureChanged for each.
    if (auto* source = dynamic_cast<TGLDisk*>(Source)) {
        innerRadius_ = source->innerRadius_;
        outerRadius_ = source->outerRadius_;
        slices_ = source->slices_;
        loops_ = source->loops_;
        startAngle_ = source->startAngle_;
        sweepAngle_ = source->sweepAngle_;
    }
    inherited::Assign(Source);
}

TVector TGLDisk::AxisAlignedDimensionsUnscaled()
{
    // The disc lies in the local XY plane, so its Z extent is 0. A radius may be set negative,
    // hence fabs, and the inner radius cannot widen the box.
    const float r = std::fabs(outerRadius_);
    return {r, r, 0, 0};
}

void TGLDisk::BuildList(TRenderContextInfo&)
{
    const TQuadric quadric = NewQuadric(*this);
    if (quadric == nullptr)
        return;
    // GLU draws in the plane z = 0 and counts its angles in degrees from +Y towards +X, which is
    // the convention the ray cast has to follow.
    gluPartialDisk(quadric.get(), innerRadius_, outerRadius_, slices_, loops_, startAngle_, sweepAngle_);
}

bool TGLDisk::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                               PVector intersectNormal)
{
    // Written as a negation so that a NaN sweep is turned away together with 0 and negative ones.
    if (!(sweepAngle_ > 0))
        return false;
    TVector ip{};
    const TVector direction = AbsoluteDirection();
    // The plane is intersected in world space; the point is moved into local space afterwards,
    // because radii and angles are local.
    if (!RayCastPlaneIntersect(rayStart, rayVector, AbsolutePosition(), direction, &ip))
        return false;
    const TVector local = AbsoluteToLocal(ip);
    const double r2 = static_cast<double>(local[0]) * local[0] + static_cast<double>(local[1]) * local[1] +
                      static_cast<double>(local[2]) * local[2];
    // The ring includes both of its edges. With radii 1 and 2, a squared distance from 1 to 4
    // passes.
    if (r2 < static_cast<double>(innerRadius_) * innerRadius_ || r2 > static_cast<double>(outerRadius_) * outerRadius_)
        return false;
    // A sweep of 360 or more is a full ring, for which the angle does not matter.
    if (sweepAngle_ < 360) {
        // Measured as the disc is drawn: from +Y towards +X.
        double angle = std::atan2(static_cast<double>(local[0]), static_cast<double>(local[1])) * (180 / cPi);
        // atan2 answers within -180 to 180; a point at -90 becomes 270, to match the range of
        // WholeDegrees.
        if (angle < 0)
            angle += 360;
        const double s0 = WholeDegrees(startAngle_);
        const double s1 = WholeDegrees(static_cast<double>(startAngle_) + sweepAngle_);
        // A sector across +Y has its end below its start: start 350 with sweep 20 gives s0 = 350
        // and s1 = 10, so 355 and 5 are both inside. Start 30 with sweep 60 is the plain case from
        // 30 to 90.
        const bool inSector = s0 <= s1 ? s0 < angle && angle < s1 : angle > s0 || angle < s1;
        if (!inSector)
            return false;
    }
    if (intersectPoint != nullptr)
        *intersectPoint = ip;
    // The answer is the disc's own direction, whichever face the ray comes from.
    if (intersectNormal != nullptr)
        *intersectNormal = direction;
    return true;
}

void TGLDisk::SetInnerRadius(float value)
{
    // A rebuild is asked for only when the stored value really changes; the disc's other setters
    // work the same way.
    if (AssignIfChanged(innerRadius_, value))
        StructureChanged();
}

void TGLDisk::SetLoops(int32_t value)
{
    if (AssignIfChanged(loops_, value))
        StructureChanged();
}

void TGLDisk::SetOuterRadius(float value)
{
    if (AssignIfChanged(outerRadius_, value))
        StructureChanged();
}

void TGLDisk::SetSlices(int32_t value)
{
    if (AssignIfChanged(slices_, value))
        StructureChanged();
}

void TGLDisk::SetStartAngle(float value)
{
    if (AssignIfChanged(startAngle_, value))
        StructureChanged();
}

void TGLDisk::SetSweepAngle(float value)
{
    if (AssignIfChanged(sweepAngle_, value))
        StructureChanged();
}

// ---- Cylinder base ----

TGLCylinderBase::TGLCylinderBase(TComponent* AOwner) : TGLQuadricObject(AOwner) {}

void TGLCylinderBase::Publish(TPublisher& p)
{
    using O = TGLCylinderBase;
    // TGLCone, TGLCylinder, TGLAnnulus and TGLArrowLine build on these properties and add their
    // own in their Publish.
    p.Property("BottomRadius", &O::BottomRadius, &O::SetBottomRadius);
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Slices", &O::Slices, &O::SetSlices).Default(16);
    p.Property("Stacks", &O::Stacks, &O::SetStacks).Default(4);
    p.Property("Loops", &O::Loops, &O::SetLoops).Default(1);
}

void TGLCylinderBase::Assign(TPersistent* Source)
{
    // The shared sizes are copied here; the Assign of each derived class copies its own fields
    // first and then comes here through inherited.
    if (auto* source = dynamic_cast<TGLCylinderBase*>(Source)) {
        bottomRadius_ = source->bottomRadius_;
        slices_ = source->slices_;
        stacks_ = source->stacks_;
        loops_ = source->loops_;
        height_ = source->height_;
    }
    inherited::Assign(Source);
}

float TGLCylinderBase::GetTopRadius()
{
    // With this answer GenerateSilhouette makes its top ring as wide as the bottom one, that is, a
    // straight prism.
    return bottomRadius_;
}

// Builds a simple closed mesh of the body, apart from what BuildList draws, and lets the
// connectivity pick out the silhouette. Each segment adds two side triangles and one for either
// cap, so 16 slices give 64 faces. Stacks, loops and the parts shown play no role.
TGLSilhouette* TGLCylinderBase::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    // At least five segments, so that small or negative slice counts still give a closed body.
    const int segments = std::max(slices_, 5);
    const float step = static_cast<float>(2 * cPi / segments);
    const float h = height_ * 0.5f;
    const float top = GetTopRadius();
    const TAffineVector bottomCentre{0, -h, 0};
    const TAffineVector topCentre{0, h, 0};
    TConnectivity connectivity(true);
    for (int i = 0; i < segments; ++i) {
        const float a0 = step * static_cast<float>(i);
        // The last segment ends where the first begins, so that the seam's corners are shared.
        const float a1 = step * static_cast<float>((i + 1) % segments);
        const float sin0 = std::sin(a0), cos0 = std::cos(a0);
        const float sin1 = std::sin(a1), cos1 = std::cos(a1);
        // p and q are the bottom corners at the segment's end and start, r and s the top corners
        // at its start and end.
        const TAffineVector p{bottomRadius_ * sin1, -h, bottomRadius_ * cos1};
        const TAffineVector q{bottomRadius_ * sin0, -h, bottomRadius_ * cos0};
        const TAffineVector r{top * sin0, h, top * cos0};
        const TAffineVector s{top * sin1, h, top * cos1};
        // The corners of all four triangles run counter-clockwise seen from outside. The
        // silhouette relies on a consistent facing, so an edit has to keep this order.
        connectivity.AddFaceVertices(r, q, p);
        connectivity.AddFaceVertices(s, r, p);
        connectivity.AddFaceVertices(bottomCentre, p, q);
        connectivity.AddFaceVertices(r, s, topCentre);
    }
    // Starts as null, is filled in through the reference and is then handed to the caller without
    // being released here.
    TGLSilhouette* silhouette = nullptr;
    connectivity.BuildSilhouette(silhouetteParameters, silhouette, false);
    return silhouette;
}

void TGLCylinderBase::SetBottomRadius(float value)
{
    if (AssignIfChanged(bottomRadius_, value))
        StructureChanged();
}

void TGLCylinderBase::SetHeight(float value)
{
    if (AssignIfChanged(height_, value))
        StructureChanged();
}

void TGLCylinderBase::SetSlices(int32_t value)
{
    // Slice and stack counts are stored as given; GenerateSilhouette applies its own lower limit.
    if (AssignIfChanged(slices_, value))
        StructureChanged();
}

void TGLCylinderBase::SetStacks(int32_t value)
{
    if (AssignIfChanged(stacks_, value))
        StructureChanged();
}

void TGLCylinderBase::SetLoops(int32_t value)
{
    // The sign is tested first, so 0 and negative counts neither change the field nor cause a
    // rebuild.
    if (value > 0 && AssignIfChanged(loops_, value))
        StructureChanged();
}

// ---- Cone ----

TGLCone::TGLCone(TComponent* AOwner) : TGLCylinderBase(AOwner) {}

void TGLCone::Publish(TPublisher& p)
{
    using O = TGLCone;
    // The default is given as the set's bit mask, so it has to name the same parts the field
    // starts with.
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TConeParts{coSides, coBottom}.Bits());
}

void TGLCone::Assign(TPersistent* Source)
{
    // Only the parts are the cone's own; radius, height and counts are copied by the cylinder
    // base.
    if (auto* source = dynamic_cast<TGLCone*>(Source))
        parts_ = source->parts_;
    inherited::Assign(Source);
}

TVector TGLCone::AxisAlignedDimensionsUnscaled()
{
    const float r = std::fabs(BottomRadius());
    // Half extents from the centre: a cone of height 2 and radius 1 gives (1, 1, 1).
    return {r, Height() * 0.5f, r, 0};
}

void TGLCone::BuildList(TRenderContextInfo&)
{
    const TQuadric quadric = NewQuadric(*this);
    if (quadric == nullptr)
        return;
    glPushMatrix();
    // The quadric's Z axis becomes the local Y axis.
    glRotated(-90, 1, 0, 0);
    // gluCylinder starts at z = 0 and grows along +Z; shifting by half the height puts the base at
    // -height/2 and the apex at +height/2.
    glTranslatef(0, 0, -Height() * 0.5f);
    if (parts_.Contains(coSides))
        gluCylinder(quadric.get(), BottomRadius(), 0, Height(), Slices(), Stacks());
    if (parts_.Contains(coBottom)) {
        // GLU gives a disk a normal along +Z, which here points into the cone. The orientation
        // stays set on the quadric, so the sides have to be drawn before it is inverted.
        SetInvertedQuadricOrientation(quadric.get());
        gluDisk(quadric.get(), 0, BottomRadius(), Slices(), Loops());
    }
    glPopMatrix();
}

bool TGLCone::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                               PVector intersectNormal)
{
    // The base is tried first, then the mantle. Both tests run in local space on a normalised ray.
    const float height = Height();
    const float h = height * 0.5f;
    const double radius = BottomRadius();
    const TVector s = AbsoluteToLocal(rayStart);
    const TVector v = VectorNormalize(AbsoluteToLocal(rayVector));
    // The base can be entered only from below. A ray that starts there and passes through the disk
    // meets it before any part of the mantle, so the answer is final.
    if (parts_.Contains(coBottom) && s[1] < -h) {
        TVector ip{};
        if (RayCastPlaneIntersect(s, v, TVector{0, -h, 0, 1}, TVector{0, 1, 0, 0}, &ip) &&
            static_cast<double>(ip[0]) * ip[0] + static_cast<double>(ip[2]) * ip[2] <= radius * radius) {
            if (intersectPoint != nullptr)
                *intersectPoint = LocalToAbsolute(ip);
            // The outward normal of the base is the object's Up reversed.
            if (intersectNormal != nullptr)
                *intersectNormal = VectorNegate(AbsoluteUp());
            return true;
        }
    }
    // A height of 0 would divide by zero in k.
    if (!parts_.Contains(coSides) || height == 0)
        return false;
    // The mantle is x² + z² + k·(y - h)² = 0, with the apex at y = h. For radius 1 and height 2, k
    // is -0.25; at the base y - h = -2, which gives x² + z² = 1.
    const double k = -radius * radius / (static_cast<double>(height) * height);
    const double c = static_cast<double>(s[1]) - h;
    // The ray put into that equation; c is the start's height measured from the apex.
    const TDoubleArray roots =
        QuadricRoots(static_cast<double>(s[0]) * s[0] + k * c * c + static_cast<double>(s[2]) * s[2],
                     2 * (static_cast<double>(s[0]) * v[0] + k * c * v[1] + static_cast<double>(s[2]) * v[2]),
                     static_cast<double>(v[0]) * v[0] + k * v[1] * v[1] + static_cast<double>(v[2]) * v[2]);
    double t = 0;
    if (!MinPositiveCoef(roots, t))
        return false;
    const TAffineVector point = PointAt(s, v, t);
    // The equation describes an endless double cone, so a point above the apex or below the base
    // is not on the body.
    if (!(point[1] > -h && point[1] < h))
        return false;
    // This is the gradient of the cone equation, halved. For radius 1 and height 2, at (1, -1, 0)
    // it is (1, 0.5, 0) before normalising, which is at right angles to the slope (-1, 2, 0).
    const TAffineVector normal =
        VectorNormalize(TAffineVector{point[0], static_cast<float>((point[1] - static_cast<double>(h)) * k), point[2]});
    SetHit(*this, point, normal, intersectPoint, intersectNormal);
    return true;
}

void TGLCone::SetParts(TConeParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

// ---- Cylinder ----

TGLCylinder::TGLCylinder(TComponent* AOwner) : TGLCylinderBase(AOwner) {}

void TGLCylinder::Publish(TPublisher& p)
{
    using O = TGLCylinder;
    // The bottom radius, height and counts are published by the cylinder base.
    p.Property("TopRadius", &O::TopRadius, &O::SetTopRadius);
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TCylinderParts{cySides, cyBottom, cyTop}.Bits());
    p.Property("Alignment", &O::Alignment, &O::SetAlignment).Default(caCenter);
}

void TGLCylinder::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCylinder*>(Source)) {
        parts_ = source->parts_;
        topRadius_ = source->topRadius_;
    }
    inherited::Assign(Source);
}

TVector TGLCylinder::AxisAlignedDimensionsUnscaled()
{
    // Either end may be the wider one, so the larger radius sets the X and Z extents.
    const float r = std::max(std::fabs(topRadius_), std::fabs(BottomRadius()));
    return {r, Height() * 0.5f, r, 0};
}

void TGLCylinder::BuildList(TRenderContextInfo&)
{
    const TQuadric quadric = NewQuadric(*this);
    if (quadric == nullptr)
        return;
    const float height = Height();
    glPushMatrix();
    // GLU builds along +Z; this turns that axis onto the local Y axis.
    glRotatef(-90, 1, 0, 0);
    // The quadric begins at z = 0, which already suits caBottom; the other two alignments need a
    // shift to reach the heights CapHeights returns.
    if (alignment_ == caTop)
        glTranslatef(0, 0, -height);
    else if (alignment_ == caCenter)
        glTranslatef(0, 0, -height * 0.5f);
    if (parts_.Contains(cySides))
        gluCylinder(quadric.get(), BottomRadius(), topRadius_, height, Slices(), Stacks());
    if (parts_.Contains(cyTop)) {
        glPushMatrix();
        // The top disk is moved to the far end within its own matrix level, so the bottom disk
        // below is still drawn at z = 0.
        glTranslatef(0, 0, height);
        gluDisk(quadric.get(), 0, topRadius_, Slices(), Loops());
        glPopMatrix();
    }
    if (parts_.Contains(cyBottom)) {
        // Drawn last because the inverted orientation stays on the quadric and would also turn the
        // sides and the top.
        SetInvertedQuadricOrientation(quadric.get());
        gluDisk(quadric.get(), 0, BottomRadius(), Slices(), Loops());
    }
    glPopMatrix();
}

bool TGLCylinder::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                   PVector intersectNormal)
{
    float yTop;
    float yBottom;
    // Uses the same alignment rule as the drawing, so with caTop the ray is tested from -height to
    // 0.
    CapHeights(alignment_, Height(), yTop, yBottom);
    return FlatCappedCylinderRayCast(*this, topRadius_, yTop, yBottom, parts_, rayStart, rayVector, intersectPoint,
                                     intersectNormal);
}

void TGLCylinder::Align(TGLBaseSceneObject* const startObj, TGLBaseSceneObject* const endObj)
{
    // The overloads all end in the one taking full vectors, so the placing rules live in a single
    // place.
    Align(startObj->AbsolutePosition(), endObj->AbsolutePosition());
}

void TGLCylinder::Align(const TAffineVector& startPoint, const TAffineVector& endPoint)
{
    // w = 1 marks the two as positions, so that the object is placed at the first one.
    Align(VectorMake(startPoint, 1), VectorMake(endPoint, 1));
}

void TGLCylinder::Align(const TVector& startPoint, const TVector& endPoint)
{
    // The height has to be set before the lift, which reads it. From (0, 0, 0) to (0, 4, 0)
    // without a parent the height becomes 4 and the centre moves up by 2.
    SetHeight(AlignUp(*this, startPoint, endPoint));
    Lift(Height() * 0.5f);
    // Only with the centred alignment do the ends fall on the two points after a lift of half the
    // height.
    SetAlignment(caCenter);
}

void TGLCylinder::SetTopRadius(float value)
{
    if (AssignIfChanged(topRadius_, value))
        StructureChanged();
}

void TGLCylinder::SetParts(TCylinderParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLCylinder::SetAlignment(TCylinderAlignment value)
{
    if (AssignIfChanged(alignment_, value))
        StructureChanged();
}

// ---- Capsule ----

TGLCapsule::TGLCapsule(TComponent* AOwner) : TGLStageObject(AOwner) {}

void TGLCapsule::Publish(TPublisher& p)
{
    using O = TGLCapsule;
    p.Property("Height", &O::Height, &O::SetHeight);
    p.Property("Slices", &O::Slices, &O::SetSlices);
    p.Property("Stacks", &O::Stacks, &O::SetStacks);
    p.Property("Radius", &O::Radius, &O::SetRadius);
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TCylinderParts{cySides, cyBottom, cyTop}.Bits());
    p.Property("Alignment", &O::Alignment, &O::SetAlignment).Default(caCenter);
}

void TGLCapsule::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCapsule*>(Source)) {
        parts_ = source->parts_;
        radius_ = source->radius_;
    }
    inherited::Assign(Source);
}

TVector TGLCapsule::AxisAlignedDimensionsUnscaled()
{
    const float r = std::fabs(radius_);
    return {r, height_ * 0.5f, r, 0};
}

void TGLCapsule::BuildList(TRenderContextInfo&)
{
    // Both counts are divisors below, directly or through n, so values under 1 draw nothing.
    if (slices_ < 1 || stacks_ < 1)
        return;
    // Multiplied in 64 bits, since the product of two large 32-bit counts could overflow. For 16
    // slices and 4 stacks n is 64, a step is 5.625° and rings is 16.
    const int64_t n = static_cast<int64_t>(slices_) * stacks_;
    const int64_t rings = n / stacks_;
    const double delta = 2 * cPi / static_cast<double>(n);
    // The sine and cosine of one step are taken once; the loops then turn their vectors by it
    // instead of calling them for each vertex.
    const float sinDelta = static_cast<float>(std::sin(delta));
    const float cosDelta = static_cast<float>(std::cos(delta));
    const float r = radius_;
    const float g = height_ * 0.5f;
    const float fn = static_cast<float>(n);
    float yTop;
    float yBottom;
    CapHeights(alignment_, height_, yTop, yBottom);

    glPushMatrix();
    // The geometry is made along the quadric Z axis; it is turned onto the local Y axis and centred on the caps' band
    // of the ray cast (the side strip and the rings are made centred on -0.5).
    glRotatef(-90, 1, 0, 0);
    glTranslatef(0, 0, 0.5f + (yTop + yBottom) * 0.5f);

    if (parts_.Contains(cySides)) {
        float x = 0;
        float y = 1;
        glBegin(GL_TRIANGLE_STRIP);
        // Runs to n inclusive, so the last vertex pair comes back to the first direction and
        // closes the strip with u = 1.
        for (int64_t i = 0; i <= n; ++i) {
            const float u = static_cast<float>(i) / fn;
            glNormal3d(x, y, 0);
            TexCoord2f(u, 1);
            glVertex3d(x * r, y * r, g - 0.5f);
            glNormal3d(x, y, 0);
            TexCoord2f(u, 0);
            glVertex3d(x * r, y * r, -g - 0.5f);
            // A rotation by one step. The new x waits in a temporary because the new y still needs
            // the old one.
            const float turned = x * cosDelta - y * sinDelta;
            y = x * sinDelta + y * cosDelta;
            x = turned;
        }
        glEnd();
    }

    // The rings of one end, from the equator towards the pole by latitude steps of sign·δ; the upper latitude of
    // each vertex pair comes first.
    auto end = [&](float sign, float centre) {
        // The sign goes into the sine only: the latitude then climbs for the top end and falls for
        // the bottom one, with the same formulas.
        const float stepSin = sign * sinDelta;
        float sinOld = 0;
        float cosOld = 1;
        for (int64_t j = 0; j <= rings; ++j) {
            // The addition theorems for sine and cosine: from the equator (0, 1) the first step
            // gives (±sin δ, cos δ).
            const float sinNew = sinOld * cosDelta + cosOld * stepSin;
            const float cosNew = cosOld * cosDelta - sinOld * stepSin;
            const float vNew = static_cast<float>(j) / fn;
            const float vOld = static_cast<float>(j - 1) / fn;
            glPushMatrix();
            // The same offset the side strip has in its z values, so the equator of each end meets
            // the edge of the side.
            glTranslatef(0, 0, -0.5f);
            glBegin(GL_TRIANGLE_STRIP);
            float cosTheta = 1;
            float sinTheta = 0;
            for (int64_t i = 0; i <= n; ++i) {
                const float u = static_cast<float>(i) / fn;
                auto vertex = [&](float sinPhi, float cosPhi, float v) {
                    const float nx = cosPhi * cosTheta;
                    const float ny = cosPhi * sinTheta;
                    glNormal3d(nx, ny, sinPhi);
                    TexCoord2f(u, v);
                    glVertex3d(r * nx, r * ny, centre + r * sinPhi);
                };
                // Keeps the order of the side strip, upper vertex first, so that the triangles of
                // both ends wind the same way as the side's.
                if (sign > 0) {
                    vertex(sinNew, cosNew, vNew);
                    vertex(sinOld, cosOld, vOld);
                } else {
                    vertex(sinOld, cosOld, vOld);
                    vertex(sinNew, cosNew, vNew);
                }
                const float turned = cosTheta * cosDelta - sinTheta * sinDelta;
                sinTheta = cosTheta * sinDelta + sinTheta * cosDelta;
                cosTheta = turned;
            }
            glEnd();
            glPopMatrix();
            // The ring just drawn becomes the lower edge of the next one, so neighbouring rings
            // share exactly the same latitudes.
            sinOld = sinNew;
            cosOld = cosNew;
        }
    };
    // Each end is placed half the height from the middle, where the side strip stops.
    if (parts_.Contains(cyTop))
        end(1, g);
    if (parts_.Contains(cyBottom))
        end(-1, -g);
    glPopMatrix();
}

bool TGLCapsule::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                  PVector intersectNormal)
{
    float yTop;
    float yBottom;
    // The same cap heights that BuildList centres its geometry on, so the drawn side and the
    // tested one cover the same band.
    CapHeights(alignment_, height_, yTop, yBottom);
    return FlatCappedCylinderRayCast(*this, radius_, yTop, yBottom, parts_, rayStart, rayVector, intersectPoint,
                                     intersectNormal);
}

void TGLCapsule::Align(TGLBaseSceneObject* const startObj, TGLBaseSceneObject* const endObj)
{
    Align(startObj->AbsolutePosition(), endObj->AbsolutePosition());
}

void TGLCapsule::Align(const TAffineVector& startPoint, const TAffineVector& endPoint)
{
    Align(VectorMake(startPoint, 1), VectorMake(endPoint, 1));
}

void TGLCapsule::Align(const TVector& startPoint, const TVector& endPoint)
{
    // Works as the cylinder's Align does: AlignUp puts the object on the start point, the new
    // height is stored, and the lift then moves the middle halfway towards the end point.
    SetHeight(AlignUp(*this, startPoint, endPoint));
    Lift(height_ * 0.5f);
    SetAlignment(caCenter);
}

void TGLCapsule::SetHeight(float value)
{
    if (AssignIfChanged(height_, value))
        StructureChanged();
}

void TGLCapsule::SetSlices(int32_t value)
{
    if (AssignIfChanged(slices_, value))
        StructureChanged();
}

void TGLCapsule::SetStacks(int32_t value)
{
    if (AssignIfChanged(stacks_, value))
        StructureChanged();
}

void TGLCapsule::SetRadius(float value)
{
    if (AssignIfChanged(radius_, value))
        StructureChanged();
}

void TGLCapsule::SetParts(TCylinderParts value)
{
    // Like the capsule's other setters, this leaves the built geometry alone when the value is the
    // one already held.
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLCapsule::SetAlignment(TCylinderAlignment value)
{
    if (AssignIfChanged(alignment_, value))
        StructureChanged();
}

// ---- Annulus ----

TGLAnnulus::TGLAnnulus(TComponent* AOwner) : TGLCylinderBase(AOwner) {}

void TGLAnnulus::Publish(TPublisher& p)
{
    using O = TGLAnnulus;
    // The outer bottom radius is published by the cylinder base as BottomRadius.
    p.Property("BottomInnerRadius", &O::BottomInnerRadius, &O::SetBottomInnerRadius);
    p.Property("TopInnerRadius", &O::TopInnerRadius, &O::SetTopInnerRadius);
    p.Property("TopRadius", &O::TopRadius, &O::SetTopRadius);
    p.Property("Parts", &O::Parts, &O::SetParts)
        .Default(TAnnulusParts{anInnerSides, anOuterSides, anBottom, anTop}.Bits());
}

void TGLAnnulus::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLAnnulus*>(Source)) {
        parts_ = source->parts_;
        topRadius_ = source->topRadius_;
        topInnerRadius_ = source->topInnerRadius_;
        bottomInnerRadius_ = source->bottomInnerRadius_;
    }
    // The bottom radius is the cylinder base's.
    inherited::Assign(Source);
}

TVector TGLAnnulus::AxisAlignedDimensionsUnscaled()
{
    // The inner radii are left out; the outer wall sets the extent.
    const float r = std::max(std::fabs(topRadius_), std::fabs(BottomRadius()));
    return {r, Height() * 0.5f, r, 0};
}

void TGLAnnulus::BuildList(TRenderContextInfo&)
{
    const TQuadric quadric = NewQuadric(*this);
    if (quadric == nullptr)
        return;
    const float height = Height();
    glPushMatrix();
    glRotatef(-90, 1, 0, 0);
    glTranslatef(0, 0, -height * 0.5f);
    // The outer wall and the top use the quadric's normal orientation, so they have to come before
    // the inversion further down.
    if (parts_.Contains(anOuterSides))
        gluCylinder(quadric.get(), BottomRadius(), topRadius_, height, Slices(), Stacks());
    if (parts_.Contains(anTop)) {
        glPushMatrix();
        glTranslatef(0, 0, height);
        // A disk with an inner radius, so the hole of the tube stays open.
        gluDisk(quadric.get(), topInnerRadius_, topRadius_, Slices(), Loops());
        glPopMatrix();
    }
    // The bottom has to face down and the inner wall towards the axis; both are the reverse of
    // what GLU gives, so the quadric is inverted once for the two.
    if (parts_.Contains(anBottom) || parts_.Contains(anInnerSides)) {
        SetInvertedQuadricOrientation(quadric.get());
        if (parts_.Contains(anBottom))
            gluDisk(quadric.get(), bottomInnerRadius_, BottomRadius(), Slices(), Loops());
        if (parts_.Contains(anInnerSides))
            gluCylinder(quadric.get(), bottomInnerRadius_, topInnerRadius_, height, Slices(), Stacks());
    }
    glPopMatrix();
}

bool TGLAnnulus::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                  PVector intersectNormal)
{
    const float h = Height() * 0.5f;
    const double outer2 = static_cast<double>(topRadius_) * topRadius_;
    const double inner2 = static_cast<double>(topInnerRadius_) * topInnerRadius_;
    const TVector s = AbsoluteToLocal(rayStart);
    const TVector v = AbsoluteToLocal(rayVector);
    // Tells whether the ray passes a cap plane between the inner and the outer radius; a ray
    // through the hole fails here.
    auto onRing = [&](double t) {
        const double d2 = SqrRadiusAt(s, v, t);
        return inner2 <= d2 && d2 <= outer2;
    };
    bool hit = false;
    bool firstCapHit = false;
    TAffineVector point{};
    TAffineVector normal{};
    double tMin;
    double tMax;
    if (v[1] != 0) {
        // The plane the ray reaches first, then the other.
        const bool upwards = v[1] > 0;
        // A rising ray meets the bottom plane first, a falling one the top. Ordering the planes by
        // the ray lets one piece of code serve both directions.
        const float y1 = upwards ? -h : h;
        const float y2 = -y1;
        const bool part1 = parts_.Contains(upwards ? anBottom : anTop);
        const bool part2 = parts_.Contains(upwards ? anTop : anBottom);
        // The outward normal of the first cap points against the ray: -1 for the bottom when
        // rising, 1 for the top when falling.
        const float normal1 = upwards ? -1.0f : 1.0f;
        const double t1 = (static_cast<double>(y1) - s[1]) / v[1];
        if (t1 > 0 && part1 && onRing(t1)) {
            hit = firstCapHit = true;
            point = PointAt(s, v, t1);
            point[1] = y1;
            normal = {0, normal1, 0};
        }
        const double t2 = (static_cast<double>(y2) - s[1]) / v[1];
        // The far cap counts only when the near one was not hit, for example when the ray came in
        // through the hole.
        if (t2 > 0 && part2 && (t2 < t1 || !firstCapHit) && onRing(t2)) {
            hit = true;
            point = PointAt(s, v, t2);
            point[1] = y2;
            normal = {0, -normal1, 0};
        }
        tMin = std::min(t1, t2);
        tMax = std::max(t1, t2);
    } else {
        // A level ray cannot touch the caps; inside the band only the walls are left to test.
        if (s[1] > h || s[1] < -h)
            return false;
        tMin = -std::numeric_limits<double>::infinity();
        tMax = std::numeric_limits<double>::infinity();
    }
    // Two slots for the outer wall, two for the inner. Slots left at -1 are passed over, because
    // only positive values are looked for.
    TDoubleArray candidates(4, -1);
    // After a hit on the near cap no wall can be closer, because the ray enters the band between
    // the planes only there.
    if (!firstCapHit) {
        const double start2 = static_cast<double>(s[0]) * s[0] + static_cast<double>(s[2]) * s[2];
        const double b = 2 * (static_cast<double>(s[0]) * v[0] + static_cast<double>(s[2]) * v[2]);
        const double a = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[2]) * v[2];
        auto collect = [&](double radius2, size_t first) {
            const TDoubleArray roots = QuadricRoots(start2 - radius2, b, a);
            // Only roots between the two planes are kept, so a crossing of the endless cylinder
            // above or below the body cannot hide a later valid one.
            for (size_t i = 0; i < roots.size() && i < 2; ++i)
                if (tMin < roots[i] && roots[i] < tMax)
                    candidates[first + i] = roots[i];
        };
        if (parts_.Contains(anOuterSides))
            collect(outer2, 0);
        if (parts_.Contains(anInnerSides))
            collect(inner2, 2);
    }
    double t = 0;
    // A wall met before tMax lies in front of the far cap, so it may replace a hit found there.
    if (MinPositiveCoef(candidates, t) && t >= tMin && t < tMax) {
        hit = true;
        point = PointAt(s, v, t);
        normal = {point[0], 0, point[2]};
    }
    if (hit)
        SetHit(*this, point, normal, intersectPoint, intersectNormal);
    return hit;
}

void TGLAnnulus::SetBottomInnerRadius(float value)
{
    if (AssignIfChanged(bottomInnerRadius_, value))
        StructureChanged();
}

void TGLAnnulus::SetTopInnerRadius(float value)
{
    if (AssignIfChanged(topInnerRadius_, value))
        StructureChanged();
}

void TGLAnnulus::SetTopRadius(float value)
{
    if (AssignIfChanged(topRadius_, value))
        StructureChanged();
}

void TGLAnnulus::SetParts(TAnnulusParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

// ---- Torus ----

TGLTorus::TGLTorus(TComponent* AOwner) : TGLStageObject(AOwner) {}

void TGLTorus::Publish(TPublisher& p)
{
    using O = TGLTorus;
    p.Property("MajorRadius", &O::MajorRadius, &O::SetMajorRadius);
    p.Property("MinorRadius", &O::MinorRadius, &O::SetMinorRadius);
    p.Property("Rings", &O::Rings, &O::SetRings).Default(25);
    p.Property("Sides", &O::Sides, &O::SetSides).Default(15);
}

TVector TGLTorus::AxisAlignedDimensionsUnscaled()
{
    // The ring lies in the local XY plane, so Z reaches only as far as the tube. Radii 1 and 0.25
    // give (1.25, 1.25, 0.25).
    const float r = std::fabs(majorRadius_) + std::fabs(minorRadius_);
    return {r, r, std::fabs(minorRadius_), 0};
}

void TGLTorus::BuildList(TRenderContextInfo&)
{
    constexpr float cTwoPi = 6.2831855f;
    // The setters keep rings_ at 2 or more and sides_ at 3 or more, so none of these divisions
    // meets a zero.
    const float ringStep = cTwoPi / static_cast<float>(rings_);
    const float sideStep = cTwoPi / static_cast<float>(sides_);
    const float ringTexture = 1.0f / static_cast<float>(rings_);
    const float sideTexture = 1.0f / static_cast<float>(sides_);
    float theta = 0;
    float cos0 = 1;
    float sin0 = 0;
    // Counts down because the texture coordinate falls while the angle grows: the first strip
    // spans 1 down to 1 - 1/rings. The signed 64-bit counter lets the loop end below 0 although
    // the count is unsigned.
    for (int64_t ring = static_cast<int64_t>(rings_) - 1; ring >= 0; --ring) {
        theta += ringStep;
        const float cos1 = static_cast<float>(std::cos(static_cast<double>(theta)));
        const float sin1 = static_cast<float>(std::sin(static_cast<double>(theta)));
        glBegin(GL_QUAD_STRIP);
        float phi = 0;
        // One vertex pair more than there are sides, to close the tube. Since phi is raised before
        // its use, 15 sides run from 24° to 384°.
        for (int64_t side = sides_; side >= 0; --side) {
            phi += sideStep;
            const float h = static_cast<float>(std::cos(static_cast<double>(phi)));
            const float l = static_cast<float>(std::sin(static_cast<double>(phi)));
            // Distance of the vertex from the torus axis: the major radius plus 0.25 on the
            // outside and minus 0.25 on the inside of a tube with that minor radius.
            const float m = minorRadius_ * h + majorRadius_;
            const float v = sideTexture * static_cast<float>(side);
            TexCoord2f(ringTexture * static_cast<float>(ring), v);
            glNormal3f(h * cos1, -h * sin1, l);
            glVertex3f(m * cos1, -m * sin1, l * minorRadius_);
            TexCoord2f(ringTexture * static_cast<float>(ring + 1), v);
            glNormal3f(h * cos0, -h * sin0, l);
            glVertex3f(m * cos0, -m * sin0, l * minorRadius_);
        }
        glEnd();
        // The end of this strip is the start of the next; reusing the numbers keeps the shared
        // edge free of cracks.
        cos0 = cos1;
        sin0 = sin1;
    }
}

bool TGLTorus::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                PVector intersectNormal)
{
    const TAffineVector s = AffineVectorMake(AbsoluteToLocal(rayStart));
    // Normalised so that the t⁴ coefficient is 1, as the coefficients below take for granted.
    const TAffineVector v = VectorNormalize(AffineVectorMake(AbsoluteToLocal(rayVector)));
    const double major2 = static_cast<double>(majorRadius_) * majorRadius_;
    const double minor2 = static_cast<double>(minorRadius_) * minorRadius_;
    const double sz = s[2];
    const double vz = v[2];
    double p = 0;
    double start2 = 0;
    for (int i = 0; i < 3; ++i) {
        // p is the dot product of start and direction, start2 the squared distance of the start
        // from the centre.
        p += static_cast<double>(s[i]) * v[i];
        start2 += static_cast<double>(s[i]) * s[i];
    }
    const double d = start2 - (major2 + minor2);
    // Lowest power first. They come from (|x|² - R² - r²)² = 4R²(r² - z²), with R the major and r
    // the minor radius and the ray put in for x. For R = 1, r = 0.25, a ray from (5, 0, 0) along
    // -X has its nearest root at t = 3.75, that is, at x = 1.25.
    const double coefficients[5] = {d * d - 4 * major2 * (minor2 - sz * sz), 4 * d * p + 8 * major2 * sz * vz,
                                    4 * p * p + 2 * d + 4 * major2 * vz * vz, 4 * p, 1};
    // A limit that stands for no hit: only a positive root below it can replace it, and the
    // nearest one remains.
    double t = 1e20;
    for (double root : SolveQuartic(coefficients))
        if (root > 0 && root < t)
            t = root;
    if (t >= 1e20)
        return false;
    const TAffineVector point = VectorCombine(s, v, 1, static_cast<float>(t));
    // The point of the tube's centre circle next to the hit; the normal runs from there to the
    // surface. The small addend avoids a division by zero for a point on the axis.
    TAffineVector core{point[0], point[1], 0};
    core = VectorScale(core, majorRadius_ / (VectorLength(core) + 0.000001f));
    SetHit(*this, point, VectorSubtract(point, core), intersectPoint, intersectNormal);
    return true;
}

void TGLTorus::SetMajorRadius(float value)
{
    if (AssignIfChanged(majorRadius_, value))
        StructureChanged();
}

void TGLTorus::SetMinorRadius(float value)
{
    if (AssignIfChanged(minorRadius_, value))
        StructureChanged();
}

void TGLTorus::SetRings(uint32_t value)
{
    // The limit is applied before the comparison, so setting 0 while the count is already 2
    // rebuilds nothing.
    if (AssignIfChanged(rings_, std::max<uint32_t>(value, 2)))
        StructureChanged();
}

void TGLTorus::SetSides(uint32_t value)
{
    if (AssignIfChanged(sides_, std::max<uint32_t>(value, 3)))
        StructureChanged();
}

// ---- Arrow line ----

TGLArrowLine::TGLArrowLine(TComponent* AOwner) : TGLCylinderBase(AOwner)
{
    // The shaft's lower radius is a field of the cylinder base, so it gets its starting value
    // through the setter and not from an initialiser.
    SetBottomRadius(0.1f);
}

void TGLArrowLine::Publish(TPublisher& p)
{
    using O = TGLArrowLine;
    p.Property("TopRadius", &O::TopRadius, &O::SetTopRadius);
    p.Property("HeadStackingStyle", &O::HeadStackingStyle, &O::SetHeadStackingStyle).Default(ahssStacked);
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TArrowLineParts{alLine, alTopArrow}.Bits());
    p.Property("TopArrowHeadHeight", &O::TopArrowHeadHeight, &O::SetTopArrowHeadHeight);
    p.Property("TopArrowHeadRadius", &O::TopArrowHeadRadius, &O::SetTopArrowHeadRadius);
    p.Property("BottomArrowHeadHeight", &O::BottomArrowHeadHeight, &O::SetBottomArrowHeadHeight);
    p.Property("BottomArrowHeadRadius", &O::BottomArrowHeadRadius, &O::SetBottomArrowHeadRadius);
}

void TGLArrowLine::Assign(TPersistent* Source)
{
    // The shaft's lower radius, its length and the counts follow in the cylinder base.
    if (auto* source = dynamic_cast<TGLArrowLine*>(Source)) {
        parts_ = source->parts_;
        topRadius_ = source->topRadius_;
        topArrowHeadHeight_ = source->topArrowHeadHeight_;
        topArrowHeadRadius_ = source->topArrowHeadRadius_;
        bottomArrowHeadHeight_ = source->bottomArrowHeadHeight_;
        bottomArrowHeadRadius_ = source->bottomArrowHeadRadius_;
        headStackingStyle_ = source->headStackingStyle_;
    }
    inherited::Assign(Source);
}

void TGLArrowLine::BuildList(TRenderContextInfo&)
{
    // The arrow is built along the local Z axis: there is no turn onto Y as in the cone and the
    // cylinder. Heads come first and shorten the shaft as they go, then the shaft fills what is
    // left.
    const TQuadric quadric = NewQuadric(*this);
    if (quadric == nullptr)
        return;
    // How much of each head lies within the shaft's length.
    const float k = headStackingStyle_ == ahssIncluded ? 1.0f : headStackingStyle_ == ahssCentered ? 0.5f : 0.0f;
    const float height = Height();
    // For a height of 2 and a top head of 0.5 the shaft is 2 long when stacked, 1.75 when centred
    // and 1.5 when included.
    float length = height;
    float z0 = -height * 0.5f;
    const bool line = parts_.Contains(alLine);
    if (parts_.Contains(alTopArrow)) {
        glPushMatrix();
        // The head's base. In the same example it sits at z = 1, 0.75 or 0.5, exactly where the
        // shaft ends.
        glTranslatef(0, 0, height * 0.5f - k * topArrowHeadHeight_);
        gluCylinder(quadric.get(), topArrowHeadRadius_, 0, topArrowHeadHeight_, Slices(), Stacks());
        SetInvertedQuadricOrientation(quadric.get());
        // With a shaft the base is only the ring around it; without one the disk has to close the
        // head completely.
        gluDisk(quadric.get(), line ? topRadius_ : 0, topArrowHeadRadius_, Slices(), Loops());
        glPopMatrix();
        length -= k * topArrowHeadHeight_;
    }
    if (parts_.Contains(alBottomArrow)) {
        glPushMatrix();
        // Half a turn around X points +Z downwards, so the lower head can be built with the same
        // steps as the upper one.
        glRotatef(180, 1, 0, 0);
        glTranslatef(0, 0, height * 0.5f - k * bottomArrowHeadHeight_);
        // The top head leaves the quadric inverted, so the normal orientation has to be restored
        // before the cone.
        SetNormalQuadricOrientation(quadric.get());
        gluCylinder(quadric.get(), bottomArrowHeadRadius_, 0, bottomArrowHeadHeight_, Slices(), Stacks());
        SetInvertedQuadricOrientation(quadric.get());
        gluDisk(quadric.get(), line ? BottomRadius() : 0, bottomArrowHeadRadius_, Slices(), Loops());
        glPopMatrix();
        length -= k * bottomArrowHeadHeight_;
        // The shaft's start moves up by the part of the lower head within the length; the upper
        // head needs no such shift, as it only shortens the far end.
        z0 += k * bottomArrowHeadHeight_;
    }
    // Heads that use up the whole length leave nothing to draw between them.
    if (line && length > 0) {
        glPushMatrix();
        glTranslatef(0, 0, z0);
        SetNormalQuadricOrientation(quadric.get());
        gluCylinder(quadric.get(), BottomRadius(), topRadius_, length, Slices(), Stacks());
        // An end gets a flat cap only where no head covers it.
        if (!parts_.Contains(alTopArrow)) {
            glPushMatrix();
            glTranslatef(0, 0, length);
            gluDisk(quadric.get(), 0, topRadius_, Slices(), Loops());
            glPopMatrix();
        }
        if (!parts_.Contains(alBottomArrow)) {
            SetInvertedQuadricOrientation(quadric.get());
            gluDisk(quadric.get(), 0, BottomRadius(), Slices(), Loops());
        }
        glPopMatrix();
    }
}

void TGLArrowLine::SetTopRadius(float value)
{
    if (AssignIfChanged(topRadius_, value))
        StructureChanged();
}

void TGLArrowLine::SetHeadStackingStyle(TArrowHeadStackingStyle value)
{
    if (AssignIfChanged(headStackingStyle_, value))
        StructureChanged();
}

void TGLArrowLine::SetParts(TArrowLineParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLArrowLine::SetTopArrowHeadHeight(float value)
{
    if (AssignIfChanged(topArrowHeadHeight_, value))
        StructureChanged();
}

void TGLArrowLine::SetTopArrowHeadRadius(float value)
{
    if (AssignIfChanged(topArrowHeadRadius_, value))
        StructureChanged();
}

void TGLArrowLine::SetBottomArrowHeadHeight(float value)
{
    if (AssignIfChanged(bottomArrowHeadHeight_, value))
        StructureChanged();
}

void TGLArrowLine::SetBottomArrowHeadRadius(float value)
{
    if (AssignIfChanged(bottomArrowHeadRadius_, value))
        StructureChanged();
}

// ---- Frustum ----

TGLFrustrum::TGLFrustrum(TComponent* AOwner) : TGLStageObject(AOwner) {}

void TGLFrustrum::Publish(TPublisher& p)
{
    using O = TGLFrustrum;
    // The four sizes are kept out of the ordinary property stream because DefineProperties writes
    // them together as one block.
    p.Property("ApexHeight", &O::ApexHeight, &O::SetApexHeight).Stored(false);
    p.Property("BaseDepth", &O::BaseDepth, &O::SetBaseDepth).Stored(false);
    p.Property("BaseWidth", &O::BaseWidth, &O::SetBaseWidth).Stored(false);
    p.Property("Height", &O::Height, &O::SetHeight).Stored(false);
    p.Property("NormalDirection", &O::NormalDirection, &O::SetNormalDirection).Default(ndOutside);
    p.Property("Parts", &O::Parts, &O::SetParts)
        .Default(TFrustrumParts{fpTop, fpBottom, fpFront, fpBack, fpLeft, fpRight}.Bits());
}

void TGLFrustrum::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The block is written only when a size differs from its starting value of 1, 1, 1 and 0.5.
    filer->DefineBinaryProperty(
        "FrustrumSize",
        [this](TStream& stream) {
            // All four or none: a short block leaves the sizes as they were.
            float sizes[4];
            stream.ReadBuffer(sizes, sizeof sizes);
            // Stored directly, past the setters, which would adjust height and apex height to each
            // other while only some of the values are in. The order has to match the writer's.
            apexHeight_ = sizes[0];
            baseDepth_ = sizes[1];
            baseWidth_ = sizes[2];
            height_ = sizes[3];
        },
        [this](TStream& stream) {
            const float sizes[4] = {apexHeight_, baseDepth_, baseWidth_, height_};
            stream.WriteBuffer(sizes, sizeof sizes);
        },
        apexHeight_ != 1 || baseDepth_ != 1 || baseWidth_ != 1 || height_ != 0.5f);
}

void TGLFrustrum::Assign(TPersistent* Source)
{
    // All sizes are copied as they are; the source already keeps its height within its apex
    // height.
    if (auto* source = dynamic_cast<TGLFrustrum*>(Source)) {
        apexHeight_ = source->apexHeight_;
        baseDepth_ = source->baseDepth_;
        baseWidth_ = source->baseWidth_;
        height_ = source->height_;
        parts_ = source->parts_;
        normalDirection_ = source->normalDirection_;
    }
    inherited::Assign(Source);
}

TVector TGLFrustrum::AxisAlignedDimensionsUnscaled()
{
    // Half extents of the base; the top is no wider, because the height does not exceed the apex
    // height.
    return {baseWidth_ * 0.5f, height_ * 0.5f, baseDepth_ * 0.5f, 0};
}

TAABB TGLFrustrum::AxisAlignedBoundingBoxUnscaled()
{
    // The frustum is drawn centred on the origin, so its own box is too.
    TAABB box;
    SetAABB(box, AxisAlignedDimensionsUnscaled());
    for (int i = 0; i < Count(); ++i) {
        TGLBaseSceneObject* child = Children(i);
        TAABB childBox = child->AxisAlignedBoundingBoxUnscaled(true);
        // The child's box is in the child's own coordinates; its matrix brings it into this
        // object's before the two are joined.
        AABBTransform(childBox, child->GetMatrix());
        AddAABB(box, childBox);
    }
    return box;
}

float TGLFrustrum::TopWidth() const
{
    // Similar triangles below the apex: apex height 1, height 0.5 and base width 1 give 0.5. At
    // full height the result is 0, and an apex height of 0 skips the division.
    return apexHeight_ > 0 ? (apexHeight_ - height_) * baseWidth_ / apexHeight_ : 0;
}

float TGLFrustrum::TopDepth() const
{
    // The same proportion as for the width.
    return apexHeight_ > 0 ? (apexHeight_ - height_) * baseDepth_ / apexHeight_ : 0;
}

namespace {

// One side of the body as data, so that BuildList can draw all six with one loop.
struct TFrustrumFace {
    TFrustrumPart part;
    // Texture coordinates and corners; a corner's X and Z are multiples of the half base (±1 at the bottom, y = -1)
    // or of the half top (at the top, y = 1).
    float texture[4][2];
    float corner[4][3];
};

// The corners of each face run counter-clockwise seen from outside, which decides the front side;
// a changed row has to keep that order.
constexpr TFrustrumFace cFrustrumFaces[6] = {
    {fpFront, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {fpBack, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    {fpLeft, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {fpRight, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
    {fpTop, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
    {fpBottom, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
};

} // namespace

void TGLFrustrum::BuildList(TRenderContextInfo&)
{
    const float w = baseWidth_ * 0.5f;
    const float d = baseDepth_ * 0.5f;
    const float tw = TopWidth() * 0.5f;
    const float td = TopDepth() * 0.5f;
    const float h = height_ * 0.5f;
    // Reverses the normals only; the corner order of the table stays the same.
    const float a = normalDirection_ == ndInside ? -1.0f : 1.0f;
    // The slopes of the front and back faces, and of the left and right ones; level for a flat pyramid.
    float cosAlpha = 0, sinAlpha = 0, cosBeta = 0, sinBeta = 0;
    if (parts_.Contains(fpFront) || parts_.Contains(fpBack)) {
        // The slope depends on the apex height, not on the cut height, since cutting the pyramid
        // does not tilt its faces. Apex height 1 over a half depth of 0.5 gives about 63.4°, hence
        // a front normal of (0, 0.447, 0.894).
        const double alpha = std::atan2(static_cast<double>(apexHeight_), static_cast<double>(d));
        cosAlpha = static_cast<float>(std::cos(alpha));
        sinAlpha = static_cast<float>(std::sin(alpha));
    }
    if (parts_.Contains(fpLeft) || parts_.Contains(fpRight)) {
        const double beta = std::atan2(static_cast<double>(apexHeight_), static_cast<double>(w));
        cosBeta = static_cast<float>(std::cos(beta));
        sinBeta = static_cast<float>(std::sin(beta));
    }
    glBegin(GL_QUADS);
    for (const TFrustrumFace& face : cFrustrumFaces) {
        // At full height the top has shrunk to a point, so it is left out.
        if (!parts_.Contains(face.part) || (face.part == fpTop && !(height_ < apexHeight_)))
            continue;
        switch (face.part) {
        case fpFront:
            // The cosine goes to Y: steep faces have an almost level normal, flat ones look up.
            glNormal3f(0, a * cosAlpha, a * sinAlpha);
            break;
        case fpBack:
            glNormal3f(0, a * cosAlpha, -a * sinAlpha);
            break;
        case fpLeft:
            glNormal3f(-a * sinBeta, a * cosBeta, 0);
            break;
        case fpRight:
            glNormal3f(a * sinBeta, a * cosBeta, 0);
            break;
        case fpTop:
            glNormal3f(0, a, 0);
            break;
        case fpBottom:
            glNormal3f(0, -a, 0);
            break;
        }
        for (int i = 0; i < 4; ++i) {
            const float* c = face.corner[i];
            // The sign of the table's y chooses the half sizes: (1, 1, 1) becomes (tw, h, td) and
            // (1, -1, 1) becomes (w, -h, d).
            const bool top = c[1] > 0;
            TexCoord2f(face.texture[i][0], face.texture[i][1]);
            glVertex3f(c[0] * (top ? tw : w), c[1] * h, c[2] * (top ? td : d));
        }
    }
    glEnd();
}

void TGLFrustrum::SetApexHeight(float value)
{
    // The negated test also turns NaN away, which a plain check for values below 0 would let
    // through.
    if (!(value >= 0) || value == apexHeight_)
        return;
    apexHeight_ = value;
    // Keeps the height within the apex height: lowering the apex to 0.3 also lowers a height of
    // 0.5 to 0.3.
    if (height_ > value)
        height_ = value;
    StructureChanged();
}

void TGLFrustrum::SetBaseDepth(float value)
{
    // Negative widths and depths are ignored, not clamped to 0.
    if (value >= 0 && AssignIfChanged(baseDepth_, value))
        StructureChanged();
}

void TGLFrustrum::SetBaseWidth(float value)
{
    if (value >= 0 && AssignIfChanged(baseWidth_, value))
        StructureChanged();
}

void TGLFrustrum::SetHeight(float value)
{
    if (!(value >= 0) || value == height_)
        return;
    height_ = value;
    // The same rule from the other side: a height of 2 raises an apex height of 1 to 2, which
    // makes a full pyramid.
    if (apexHeight_ < value)
        apexHeight_ = value;
    StructureChanged();
}

void TGLFrustrum::SetNormalDirection(TNormalDirection value)
{
    if (AssignIfChanged(normalDirection_, value))
        StructureChanged();
}

void TGLFrustrum::SetParts(TFrustrumParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

// ---- Polygon ----

TGLPolygon::TGLPolygon(TComponent* AOwner) : TGLPolygonBase(AOwner) {}

TGLPolygon::~TGLPolygon() = default;

void TGLPolygon::Publish(TPublisher& p)
{
    p.Property("Parts", &TGLPolygon::Parts, &TGLPolygon::SetParts).Default(TPolygonParts{ppTop, ppBottom}.Bits());
}

void TGLPolygon::Assign(TPersistent* Source)
{
    // Nodes, division and spline mode are not handled here; they are left to the polygon base.
    if (auto* source = dynamic_cast<TGLPolygon*>(Source))
        parts_ = source->parts_;
    inherited::Assign(Source);
}

void TGLPolygon::SetParts(TPolygonParts value)
{
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLPolygon::BuildList(TRenderContextInfo&)
{
    // Fills the outline of the nodes once for each side, the top with the nodes' normal and the
    // bottom with its reverse.
    TGLNodes* nodes = Nodes();
    if (nodes->Count() < 2)
        return;
    TAffineVector normal = nodes->Normal();
    // Nodes that span no plane give a null normal; the renderer then gets no normal at all instead
    // of a zero one.
    const bool hasNormal = !VectorIsNull(normal);
    // Straight edges need no subdivision; only the spline modes use the Division setting.
    const int divisions = SplineMode() != lsmLines ? Division() : 1;
    if (parts_.Contains(ppTop))
        nodes->RenderTesselatedPolygon(true, hasNormal ? &normal : nullptr, divisions, false);
    if (parts_.Contains(ppBottom)) {
        // Changes the variable both passes point at, so the top has to be drawn before. A null
        // normal stays null, and hasNormal still holds.
        normal = VectorNegate(normal);
        nodes->RenderTesselatedPolygon(true, hasNormal ? &normal : nullptr, divisions, true);
    }
}

} // namespace vx
