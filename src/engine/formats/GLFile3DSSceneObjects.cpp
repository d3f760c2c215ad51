/*
 * Draws wire-frame symbols for lights and cameras, keeps derived directions and matrices in step
 * with edited coordinates, and streams mesh objects as one binary block in the component data.
 * Coordinate objects report changes to their owner's CoordinateChanged, which re-aims the light's
 * spot or rebuilds the free form's rotation and scaling matrices. Rendering a free form then
 * multiplies those matrices into the GL state and combines them with its parent's accumulated
 * matrix. The extents methods read that accumulated matrix, so their results depend on a render
 * having taken place. Stored blocks carry no layout tag here, so each write method and its read
 * method must keep the same order.
 */
#include "engine/formats/GLFile3DSSceneObjects.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "rtl/ClassesFiler.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace vx {

bool vGLFile3DSSceneObjects_RenderCameraAndLights = false;

namespace {

constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The rotation of axis (x, y, z) by angle w; an axis of length 0 gives no rotation.
TQuaternion AxisAngleQuaternion(const TVector& v)
{
    const float length = VectorLength(v[0], v[1], v[2]);
    // Guards the division below. It also lets the default coordinates (0, 0, 0, 1) stand for no
    // rotation although their angle is 1.
    if (length == 0)
        return TQuaternion{{0, 0, 0}, 1};
    // The angle is in radians. Dividing by the length here normalizes the axis: (0, 0, 2) with
    // angle pi has length 2, so s is 0.5 and the result is (0, 0, 1) with real part 0.
    const float s = std::sin(v[3] / 2) / length;
    return TQuaternion{{v[0] * s, v[1] * s, v[2] * s}, std::cos(v[3] / 2)};
}

// The matrix of a unit quaternion, rows in the order glMultMatrixf takes its 16 values.
TMatrix QuaternionMatrix3DS(const TQuaternion& q)
{
    const float x = q.ImagPart[0], y = q.ImagPart[1], z = q.ImagPart[2], w = q.RealPart;
    // The formula holds for unit quaternions only. A quarter turn about z has z = w = 0.7071,
    // which makes the first row (0, -1, 0, 0) and the second (1, 0, 0, 0); GL reads each row as
    // the image of one axis.
    return TMatrix{{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0},
                    {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0},
                    {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0},
                    {0, 0, 0, 1}}};
}

void WriteMatrix(TVirtualWriter& writer, const TMatrix& m)
{
    writer.Write(m.data(), static_cast<int32_t>(sizeof(TMatrix)));
}

void ReadVector(TVirtualReader& reader, TVector& v)
{
    reader.Read(v.data(), static_cast<int32_t>(sizeof(TVector)));
}

// One facet of the light symbol, sized for a viewer at distance 1; DoRender scales it up and
// repeats it around the z axis.
void DrawTriangle()
{
    glBegin(GL_TRIANGLES);
    glVertex3f(0.03f, 0, 0);
    glVertex3f(0, 0.03f, 0);
    glVertex3f(0, 0, 0.07f);
    glEnd();
}

} // namespace

// ---- Light ------------------------------------------------------------------------------------------------------

TGLFile3DSLight::TGLFile3DSLight(TComponent* AOwner)
    : TGLLightSource(AOwner), spotTargetPos_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint))
{}

TGLFile3DSLight::~TGLFile3DSLight() = default;

void TGLFile3DSLight::Publish(TPublisher& p)
{
    using L = TGLFile3DSLight;
    p.Property("SpotTargetPos", &L::SpotTargetPos, &L::SetSpotTargetPos);
    p.Property("HotSpot", &L::HotSpot, &L::SetHotSpot);
    p.Property("Multipler", &L::Multipler, &L::SetMultipler);
}

void TGLFile3DSLight::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* src = dynamic_cast<TGLFile3DSLight*>(Source)) {
        // Copies the values into this light's own coordinates object, so the two lights never
        // share a target. A source of another class gets the inherited treatment alone.
        spotTargetPos_->SetAsVector(src->spotTargetPos_->AsVector());
        hotSpot_ = src->hotSpot_;
        multipler_ = src->multipler_;
    }
}

void TGLFile3DSLight::CoordinateChanged(TGLCustomCoordinates* Sender)
{
    inherited::CoordinateChanged(Sender);
    // The target pointer is still null while the constructor is building the coordinates object,
    // so a notification sent then stops here. Changes to other coordinates stop here too, which
    // keeps the SpotDirection update below from triggering itself again.
    if (Sender == nullptr || spotTargetPos_ == nullptr || (Sender != spotTargetPos_.get() && Sender != Position()))
        return;
    // Points from the light to the target: a light at (0, 0, 10) aimed at the origin gives (0, 0,
    // -10), normalized below to (0, 0, -1).
    const TAffineVector towards = VectorSubtract(spotTargetPos_->AsAffineVector(), Position()->AsAffineVector());
    // A target on the light itself has no direction: the spot keeps the one it had.
    if (towards[0] != 0 || towards[1] != 0 || towards[2] != 0)
        SpotDirection()->SetVector(VectorNormalize(towards));
}

void TGLFile3DSLight::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    inherited::DoRender(rci, renderSelf, renderChildren);
    if (!vGLFile3DSSceneObjects_RenderCameraAndLights)
        return;
    rci.GLStates->SetGLPolygonMode(GL_FRONT, GL_LINE);
    glPushMatrix();
    const float distance = VectorDistance(Position()->AsVector(), rci.cameraPosition);
    // Scaling by the viewer's distance keeps the symbol's apparent size constant: the 0.03 edge
    // becomes 3 units at distance 100.
    glScalef(distance, distance, distance);
    DrawTriangle();
    // The rotations accumulate, so the facets stand at 90, 270 and 540 (that is, 180) degrees.
    // With the one already drawn they fill all four quarters.
    for (float angle : {90.0f, 180.0f, 270.0f}) {
        glRotatef(angle, 0, 0, 1);
        DrawTriangle();
    }
    // Half a turn about y sends the tips at z = 0.07 to the other side, and the same four-facet
    // pattern then closes the lower half.
    glRotatef(180, 0, 1, 0);
    DrawTriangle();
    for (float angle : {90.0f, 180.0f, 270.0f}) {
        glRotatef(angle, 0, 0, 1);
        DrawTriangle();
    }
    glPopMatrix();
    rci.GLStates->ResetGLPolygonMode();
}

// ---- Camera -----------------------------------------------------------------------------------------------------

void TGLFile3DSCamera::TQuadricDeleter::operator()(GLUquadric* quadric) const
{
    gluDeleteQuadric(quadric);
}

TGLFile3DSCamera::TGLFile3DSCamera(TComponent* AOwner)
    : TGLCamera(AOwner), targetPos_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint))
{}

TGLFile3DSCamera::~TGLFile3DSCamera() = default;

void TGLFile3DSCamera::Publish(TPublisher& p)
{
    using C = TGLFile3DSCamera;
    p.Property("CameraTargetPos", &C::CameraTargetPos, &C::SetCameraTargetPos);
    p.Property("RollAngle", &C::RollAngle, &C::SetRollAngle);
}

void TGLFile3DSCamera::CoordinateChanged(TGLCustomCoordinates* Sender)
{
    inherited::CoordinateChanged(Sender);
}

void TGLFile3DSCamera::CreateQuadrics()
{
    // The first quadric stands for the whole set, so later draws return at once. The GLU entry
    // point is tested as well, because it is a pointer that can be null.
    if (quadrics_[0] != nullptr || gluNewQuadric == nullptr)
        return;
    for (auto& quadric : quadrics_) {
        quadric.reset(gluNewQuadric());
        if (quadric != nullptr)
            gluQuadricNormals(quadric.get(), GLU_SMOOTH);
    }
}

void TGLFile3DSCamera::DrawReel(TRenderContextInfo& rci)
{
    // Six slices make the reel a hexagonal prism of radius 1 and height 0.5.
    gluCylinder(quadrics_[0].get(), 1, 1, 0.5, 6, 1);
    glTranslatef(0, 0, 0.5f);
    gluDisk(quadrics_[0].get(), 0, 1, 6, 1);
    glTranslatef(0, 0, -0.5f);
    // A GLU disk faces +z, which at this end is the inside of the reel. Inverting the front face
    // turns it outward, as needed when line mode is set for front faces only; the second call
    // restores the winding.
    rci.GLStates->InvertGLFrontFace();
    gluDisk(quadrics_[0].get(), 0, 1, 6, 1);
    rci.GLStates->InvertGLFrontFace();
}

void TGLFile3DSCamera::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    inherited::DoRender(rci, renderSelf, renderChildren);
    if (!vGLFile3DSSceneObjects_RenderCameraAndLights)
        return;
    CreateQuadrics();
    // Leaves before the polygon mode or matrix stack is touched, so there is nothing to undo.
    if (quadrics_[0] == nullptr || quadrics_[1] == nullptr)
        return;
    const TAffineVector d = VectorNormalize(VectorSubtract(targetPos_->AsAffineVector(), Position()->AsAffineVector()));
    const TAffineVector h = VectorNormalize(TAffineVector{d[0], d[1], 0});
    const float a = std::acos(VectorDotProduct(d, h));
    rci.GLStates->SetGLPolygonMode(GL_FRONT, GL_LINE);
    glPushMatrix();
    glRotatef(a * 180 / std::numbers::pi_v<float>, 0, 0, 1);
    // Grows with the viewer's distance to hold the apparent size: at 50 units the scale is 2, and
    // a reel of radius 1 is drawn with radius 2.
    const float scale = VectorDistance(Position()->AsVector(), rci.cameraPosition) / 25;
    glScalef(scale, scale, scale);
    // Turns the reels' axis from z to x. The translations that follow are in this turned frame and
    // add up, which puts the reel centres at (0, 1, 0) and (1, 0, 0).
    glRotatef(90, 0, 1, 0);
    glTranslatef(0, 1, 0);
    DrawReel(rci);
    glTranslatef(1, -1, 0);
    DrawReel(rci);
    // The lens.
    glRotatef(-90, 0, 1, 0);
    // With four slices the cylinder's corners lie on the x and y axes; an eighth of a turn brings
    // its flat sides parallel to them.
    glRotatef(45, 0, 0, 1);
    glTranslatef(0, -0.5f, 1);
    gluCylinder(quadrics_[1].get(), 0.5, 1.3, 2.4, 4, 1);
    // Moves to the wide end of the lens, where a four-sided disk of the same radius 1.3 closes it.
    glTranslatef(0, 0, 2.4f);
    gluDisk(quadrics_[1].get(), 0, 1.3, 4, 1);
    glPopMatrix();
    rci.GLStates->SetGLPolygonMode(GL_FRONT, GL_FILL);
}

// ---- Actor ------------------------------------------------------------------------------------------------------

void TGLFile3DSActor::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "MeshObjectsData", [this](TStream& stream) { ReadMeshObjects(stream); },
        [this](TStream& stream) { WriteMeshObjects(stream); }, true);
}

// The block is the mesh-object list alone. The free form uses the same property name but puts its
// matrix and coordinates first, so the two classes cannot read each other's blocks.
void TGLFile3DSActor::WriteMeshObjects(TStream& stream)
{
    TBinaryWriter writer(&stream);
    MeshObjects()->WriteToFiler(&writer);
}

void TGLFile3DSActor::ReadMeshObjects(TStream& stream)
{
    TBinaryReader reader(&stream);
    MeshObjects()->ReadFromFiler(&reader);
}

// ---- Free form --------------------------------------------------------------------------------------------------

TGLFile3DSFreeForm::TGLFile3DSFreeForm(TComponent* AOwner)
    : TGLFreeForm(AOwner), sRot3DS_(std::make_unique<TGLCoordinates4>(this, TVector{0, 0, 0, 1}, csVector)),
      rot3DS_(std::make_unique<TGLCoordinates4>(this, TVector{0, 0, 0, 1}, csVector)),
      scale3DS_(std::make_unique<TGLCoordinates4>(this, TVector{1, 1, 1, 1}, csVector)), refMat_(cIdentityMatrix),
      rotMat_(cIdentityMatrix), scaleMat_(cIdentityMatrix)
{
    // Direct drawing runs BuildList on each render. Replaying a display list would repeat the GL
    // commands but not the update of transfMat_ made there.
    SetObjectStyle(TGLObjectStyles{osDirectDraw});
}

TGLFile3DSFreeForm::~TGLFile3DSFreeForm() = default;

void TGLFile3DSFreeForm::Publish(TPublisher& p)
{
    using F = TGLFile3DSFreeForm;
    p.Property("S_Rot3DS", &F::S_Rot3DS, &F::SetS_Rot3DS);
    p.Property("Rot3DS", &F::Rot3DS, &F::SetRot3DS);
    p.Property("Scale3DS", &F::Scale3DS, &F::SetScale3DS);
}

void TGLFile3DSFreeForm::CoordinateChanged(TGLCustomCoordinates* Sender)
{
    inherited::CoordinateChanged(Sender);
    // The exact class test lets through only four-component coordinates. The null tests cover
    // notifications sent while the constructor is still making the three objects; the identity
    // matrices set there already match their default values.
    if (Sender == nullptr || Sender->ClassType() != TGLCoordinates4::StaticClass() || rot3DS_ == nullptr ||
        sRot3DS_ == nullptr || scale3DS_ == nullptr)
        return;
    // Both vectors hold an axis and an angle in radians. A turn of pi/4 about z in each combines
    // to a quarter turn.
    TQuaternion q =
        QuaternionMultiply(AxisAngleQuaternion(sRot3DS_->AsVector()), AxisAngleQuaternion(rot3DS_->AsVector()));
    // QuaternionMatrix3DS assumes unit length, so rounding left by the product is removed first.
    NormalizeQuaternion(q);
    rotMat_ = QuaternionMatrix3DS(q);
    NormalizeMatrix(rotMat_);
    scaleMat_ = CreateScaleMatrix(scale3DS_->AsAffineVector());
}

void TGLFile3DSFreeForm::BuildList(TRenderContextInfo& rci)
{
    // GL applies the matrix multiplied last to the vertices first, so the mesh passes through
    // refMat_, then scaleMat_, then rotMat_.
    glMultMatrixf(rotMat_[0].data());
    glMultMatrixf(scaleMat_[0].data());
    glPushMatrix();
    glMultMatrixf(refMat_[0].data());
    inherited::BuildList(rci);
    glPopMatrix();
    // The parent must have been rendered first: until then its matrix is all zero, and so is this
    // product. A parent of any other class counts as the identity, so its transform is not
    // included.
    auto* parent = dynamic_cast<TGLFile3DSFreeForm*>(Parent());
    transfMat_ =
        MatrixMultiply(rotMat_, MatrixMultiply(scaleMat_, parent != nullptr ? parent->transfMat_ : cIdentityMatrix));
}

void TGLFile3DSFreeForm::TransformedExtents(TAffineVector& min, TAffineVector& max)
{
    MeshObjects()->GetExtents(min, max);
    const TMatrix m = MatrixMultiply(refMat_, transfMat_);
    // An infinite corner is left alone, since infinity times a zero in the matrix would give NaN.
    if (!std::isinf(min[0]))
        min = VectorTransform(min, m);
    if (!std::isinf(max[0]))
        max = VectorTransform(max, m);
}

TVector TGLFile3DSFreeForm::AxisAlignedDimensionsUnscaled()
{
    TAffineVector min, max;
    TransformedExtents(min, max);
    // Half sizes, not full ones: an x range of -1 to 3 gives 2.
    return TVector{(max[0] - min[0]) / 2, (max[1] - min[1]) / 2, (max[2] - min[2]) / 2, 0};
}

TVector TGLFile3DSFreeForm::BarycenterAbsolutePosition()
{
    TAffineVector min, max;
    TransformedExtents(min, max);
    // The midpoint of the extents, 1 for an x range of -1 to 3. The final 1 marks it as a point,
    // so translation applies to it.
    return LocalToAbsolute(TVector{(max[0] + min[0]) / 2, (max[1] + min[1]) / 2, (max[2] + min[2]) / 2, 1});
}

void TGLFile3DSFreeForm::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "MeshObjectsData", [this](TStream& stream) { ReadMeshObjects(stream); },
        [this](TStream& stream) { WriteMeshObjects(stream); }, true);
}

void TGLFile3DSFreeForm::WriteMeshObjects(TStream& stream)
{
    TBinaryWriter writer(&stream);
    WriteMatrix(writer, refMat_);
    // The vectors follow the 64-byte matrix at 16 bytes each, so the mesh list starts at byte 112.
    // ReadMeshObjects relies on this order.
    for (const TGLCoordinates4* c : {sRot3DS_.get(), rot3DS_.get(), scale3DS_.get()})
        writer.Write(c->AsVector().data(), static_cast<int32_t>(sizeof(TVector)));
    MeshObjects()->WriteToFiler(&writer);
}

void TGLFile3DSFreeForm::ReadMeshObjects(TStream& stream)
{
    TBinaryReader reader(&stream);
    TMatrix ref;
    for (TVector& row : ref)
        ReadVector(reader, row);
    // Everything ahead of the mesh list is read into locals first, so a read that throws here
    // leaves the object's matrix and coordinates as they were.
    TVector sRot, rot, scale;
    ReadVector(reader, sRot);
    ReadVector(reader, rot);
    ReadVector(reader, scale);
    refMat_ = ref;
    // rotMat_ and scaleMat_ are not stored; setting the coordinates rebuilds them through
    // CoordinateChanged.
    sRot3DS_->SetVector(sRot[0], sRot[1], sRot[2], sRot[3]);
    rot3DS_->SetVector(rot[0], rot[1], rot[2], rot[3]);
    scale3DS_->SetVector(scale[0], scale[1], scale[2], scale[3]);
    MeshObjects()->ReadFromFiler(&reader);
}

// ---- Registration -----------------------------------------------------------------------------------------------

void RegisterFile3DSSceneObjectClasses()
{
    RegisterClasses({TGLFile3DSLight::StaticClass(), TGLFile3DSCamera::StaticClass(), TGLFile3DSActor::StaticClass(),
                     TGLFile3DSFreeForm::StaticClass()});
}

void UnregisterFile3DSSceneObjectClasses()
{
    // Undoes the registration in reverse order; a class added to one list belongs in the other
    // too.
    UnRegisterClass(TGLFile3DSFreeForm::StaticClass());
    UnRegisterClass(TGLFile3DSActor::StaticClass());
    UnRegisterClass(TGLFile3DSCamera::StaticClass());
    UnRegisterClass(TGLFile3DSLight::StaticClass());
}

} // namespace vx
