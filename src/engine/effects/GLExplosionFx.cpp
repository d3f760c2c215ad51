/*
 * Takes the triangles out of a mesh and flings them apart, one step per rendered frame. The split
 * fills parallel lists indexed by face, three corners in triList_ for one centre, direction and
 * turn matrix in the others, so they must be filled and cleared together. Render starts the split
 * when it finds triList_ empty, then writes the moved corners and centres back, which makes the
 * motion add up. Reset empties the lists, and the next enabled frame splits whatever the mesh then
 * holds.
 */
#include "engine/effects/GLExplosionFx.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/System.h"

namespace vx {

namespace {

constexpr TMatrix kIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

bool IsNull(const TAffineVector& v)
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// Random yields whole numbers from 0 to range - 1, so 45 gives 0 to 44 degrees and 3 gives a spin
// of 0, 1 or 2 degrees per frame about an axis.
float RandomDegreesAsRadians(int32_t range)
{
    return DegToRad(static_cast<float>(Random(range)));
}

} // namespace

TGLBExplosionFX::TGLBExplosionFX() : direction_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csPoint))
{}

TGLBExplosionFX::~TGLBExplosionFX()
{
    Enabled = false;
}

void TGLBExplosionFX::Publish(TPublisher& p)
{
    using O = TGLBExplosionFX;
    p.Property("MaxSteps", &O::MaxSteps, &O::SetMaxSteps);
    p.Property("Speed", &O::Speed, &O::SetSpeed);
    p.Property("Direction", &O::Direction, &O::SetDirection);
}

void TGLBExplosionFX::SetDirection(TGLCoordinates3* value)
{
    // The null vector has no length to divide by: it stays null and selects the faces' own directions.
    if (!IsNull(value->AsAffineVector()))
        value->Normalize();
    direction_->Assign(value);
}

void TGLBExplosionFX::Reset()
{
    Enabled = false;
    step_ = 0;
    triList_.Clear();
    rotList_.Clear();
    dirList_.Clear();
    posList_.Clear();
    turns_.clear();
    faceCount_ = 0;
}

void TGLBExplosionFX::SplitIntoTriangles()
{
    auto* mesh = dynamic_cast<TGLBaseMesh*>(GetOwnerObject());
    if (mesh == nullptr) {
        Enabled = false;
        return;
    }
    std::unique_ptr<TAffineVectorList> extracted(mesh->MeshObjects()->ExtractTriangles());
    triList_.Assign(extracted.get());
    faceCount_ = triList_.Count() / 3;
    rotList_.Clear();
    dirList_.Clear();
    posList_.Clear();
    turns_.clear();
    turns_.reserve(faceCount_);
    const bool ownDirections = VectorEquals(direction_->AsVector(), TVector{0, 0, 0, 0});
    static constexpr TAffineVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < faceCount_; ++i) {
        const TAffineVector p1 = triList_[3 * i];
        const TAffineVector p2 = triList_[3 * i + 1];
        const TAffineVector p3 = triList_[3 * i + 2];
        if (ownDirections) {
            const TAffineVector e1 = VectorSubtract(p2, p1);
            const TAffineVector e2 = VectorSubtract(p2, p3);
            const int32_t axis = Random(3);
            const float angle = RandomDegreesAsRadians(45);
            // A face without area has no normal: it only spins. Its draws still happen, so that the faces after it
            // keep their sequence.
            TAffineVector cross{0, 0, 0};
            if (!IsNull(e1) && !IsNull(e2))
                cross = VectorCrossProduct(VectorNormalize(e1), VectorNormalize(e2));
            if (IsNull(cross)) {
                dirList_.Add(TAffineVector{0, 0, 0});
            } else {
                TVector n{cross[0], cross[1], cross[2], 0};
                // The tilt of up to 44 degrees makes faces of one plane drift apart. Turning keeps
                // the length, and the cross product of two unit edges is shorter than 1 unless
                // they meet at a right angle, so the unit length is set afterwards.
                RotateVector(n, axes[axis], angle);
                NormalizeVector(n);
                dirList_.Add(n);
            }
        } else {
            dirList_.Add(direction_->AsAffineVector());
        }
        // The centroid, about which the face spins: corners (0, 0, 0), (3, 0, 0) and (0, 3, 0)
        // give (1, 1, 0).
        posList_.Add(VectorScale(VectorAdd(VectorAdd(p1, p2), p3), 1.0f / 3.0f));
        const float x = RandomDegreesAsRadians(3);
        const float y = RandomDegreesAsRadians(3);
        const float z = RandomDegreesAsRadians(3);
        rotList_.Add(x, y, z);
        turns_.push_back(MatrixMultiply(
            MatrixMultiply(MatrixMultiply(kIdentityMatrix, CreateRotationMatrixX(x)), CreateRotationMatrixY(y)),
            CreateRotationMatrixZ(z)));
    }
    mesh->MeshObjects()->Clear();
    mesh->StructureChanged();
}

void TGLBExplosionFX::Render(TGLStageBuffer*, TRenderContextInfo& rci)
{
    if (!Enabled)
        return;
    // The empty list is the sign that no split has happened yet. The split may clear Enabled,
    // hence the second test; a mesh without triangles leaves the list empty, and the next enabled
    // frame tries again.
    if (triList_.Count() == 0) {
        SplitIntoTriangles();
        if (!Enabled)
            return;
    }
    // Culling goes through the frame's state cache and back to what the cache held, so that the two keep agreeing
    // (a buffer drawn without culling stays so); without a cache it is plainly off, then on.
    TGLStateCache* states = rci.GLStates;
    const bool culling = states == nullptr || states->States().Contains(stCullFace);
    if (states != nullptr)
        states->UnSetGLState(stCullFace);
    else
        glDisable(GL_CULL_FACE);
    glBegin(GL_TRIANGLES);
    for (int face = 0; face < faceCount_; ++face) {
        const TMatrix& m = turns_[face];
        TAffineVector& centre = posList_[face];
        const TAffineVector dir = dirList_[face];
        glNormal3f(dir[0], dir[1], dir[2]);
        const TAffineVector d = VectorScale(dir, speed_);
        TAffineVector corners[3];
        // The corner is taken relative to the centre, turned and put back, so the face spins in
        // place before d moves it.
        for (int k = 0; k < 3; ++k)
            corners[k] = VectorAdd(VectorTransform(VectorSubtract(triList_[3 * face + k], centre), m), centre);
        for (int k = 0; k < 3; ++k)
            corners[k] = VectorAdd(corners[k], d);
        // The centre has to travel with its corners, or the next frame would turn the face about
        // the point it has left.
        centre = VectorAdd(centre, d);
        for (int k = 0; k < 3; ++k) {
            triList_[3 * face + k] = corners[k];
            glVertex3f(corners[k][0], corners[k][1], corners[k][2]);
        }
    }
    glEnd();
    if (states == nullptr)
        glEnable(GL_CULL_FACE);
    else if (culling)
        states->SetGLState(stCullFace);
    // A MaxSteps of 0 lets the burst run on without end. With 3, the third frame is still drawn
    // and then clears Enabled, so the fourth draws nothing.
    if (maxSteps_ != 0) {
        ++step_;
        if (step_ == maxSteps_)
            Enabled = false;
    }
}

// ---- Unit start-up ----

void GLExplosionFxInitialization()
{
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBExplosionFX>());
}

void GLExplosionFxFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBExplosionFX>());
}

} // namespace vx
