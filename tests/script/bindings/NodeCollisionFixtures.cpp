/*
 * Builds small engine scenes and objects for scripts to probe, and hands them out as plain TObject
 * pointers. Two free functions work on objects the caller supplies: one runs the collision checks
 * on a pair, the other adds a room to a stage. The three holder classes build their engine objects
 * in the constructor and keep them behind parts_, so a pointer they return must not be used after
 * its holder is gone.
 */
#include "NodeCollisionFixtures.h"

#include "engine/base/BaseClasses.h"
#include "engine/effects/GLCollision.h"
#include "engine/formats/GLBSP.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/window/GLGizmo.h"

namespace vx {

std::string EngineCollisionChecks(TObject* obj1, TObject* obj2)
{
    // An object that is not a TGLBaseSceneObject becomes null here and is passed on to the checks
    // as null.
    auto* a = dynamic_cast<TGLBaseSceneObject*>(obj1);
    auto* b = dynamic_cast<TGLBaseSceneObject*>(obj2);
    std::string bits;
    // List order fixes each bit's position: among the first 16 it is 4 * row + column, so sphere
    // (1) against ellipsoid (2) is bits[6]. Reordering entries changes what callers read.
    for (auto* check :
         {FastCheckPointVsPoint, FastCheckPointVsSphere, FastCheckPointVsEllipsoid, FastCheckPointVsCube,
          FastCheckSphereVsPoint, FastCheckSphereVsSphere, FastCheckSphereVsEllipsoid, FastCheckSphereVsCube,
          FastCheckEllipsoidVsPoint, FastCheckEllipsoidVsSphere, FastCheckEllipsoidVsEllipsoid,
          FastCheckEllipsoidVsCube, FastCheckCubeVsPoint, FastCheckCubeVsSphere, FastCheckCubeVsEllipsoid,
          FastCheckCubeVsCube, FastCheckCubeVsFace, FastCheckFaceVsCube, FastCheckFaceVsFace})
        bits += check(a, b) ? '1' : '0';
    return bits;
}

TObject* AddRoomFreeForm(TComponent* stage, float c)
{
    // The reference cast throws std::bad_cast when the component is not a TGLStage.
    TGLFreeForm* room = dynamic_cast<TGLStage&>(*stage).Objects()->AddNewChild<TGLFreeForm>();
    room->SetName("Room");
    TMeshObject* mo = TMeshObject::CreateOwned(room->MeshObjects());
    const float p[8][3] = {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {-c, c, -c},
                           {-c, -c, c},  {c, -c, c},  {c, c, c},  {-c, c, c}};
    // Winding sets the facing: 0, 1, 2 on the z = -c side gives a normal along +z, into the room.
    const int faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 5, 1}, {0, 4, 5},
                              {2, 7, 3}, {2, 6, 7}, {1, 6, 2}, {1, 5, 6}, {0, 7, 4}, {0, 3, 7}};
    // Corners are written out per triangle without sharing, giving 12 * 3 = 36 vertices.
    for (const auto& f : faces)
        for (int i : f)
            mo->Vertices()->Add(TAffineVector{p[i][0], p[i][1], p[i][2]});
    // Comes after the vertex loop so that the octree covers the whole box.
    room->BuildOctree();
    return room;
}

namespace {

class TCountingComponent : public TGLUpdateAbleComponent {
    VX_CLASS(TCountingComponent, TGLUpdateAbleComponent)
public:
    using TGLUpdateAbleComponent::TGLUpdateAbleComponent;
    // Counts every call whoever the sender is, and does not pass it on to the base class.
    void NotifyChange(TObject*) override
    {
        ++Changes;
        SetTag(Changes);
    }
    int Changes = 0;
};

} // namespace

struct TChangeCounter::TParts {
    TCountingComponent Component{nullptr};
};

TChangeCounter::TChangeCounter() : parts_(std::make_unique<TParts>()) {}

// Defaulted here rather than in the header because unique_ptr needs the complete TParts to delete
// it.
TChangeCounter::~TChangeCounter() = default;

TObject* TChangeCounter::Component() const
{
    return &parts_->Component;
}

int TChangeCounter::Changes() const
{
    return parts_->Component.Changes;
}

struct TGizmoParts::TParts {
    TGLGizmo Gizmo{nullptr};
};

TGizmoParts::TGizmoParts() : parts_(std::make_unique<TParts>()) {}

TGizmoParts::~TGizmoParts() = default;

TObject* TGizmoParts::Gizmo() const
{
    return &parts_->Gizmo;
}

TObject* TGizmoParts::UndoHistory() const
{
    return parts_->Gizmo.UndoHistory();
}

struct TBSPParts::TParts {
    TGLFreeForm FreeForm{nullptr};
    // Mesh, Root and Lone are plain pointers to objects made under FreeForm's mesh list; TParts
    // does not delete them itself.
    TBSPMeshObject* Mesh = nullptr;
    TFGBSPNode* Root = nullptr;
    TFGBSPNode* Lone = nullptr;
};

TBSPParts::TBSPParts() : parts_(std::make_unique<TParts>())
{
    TParts& p = *parts_;
    p.Mesh = TBSPMeshObject::CreateOwned(p.FreeForm.MeshObjects());
    // Three vertices per triangle: 0-2 are A, 3-5 are B and 6-8 are C.
    for (const TAffineVector& v : {TAffineVector{-2, 0, 0}, TAffineVector{-2, 1, 0}, TAffineVector{-2, 0, 1},
                                   TAffineVector{2, 0, 0}, TAffineVector{2, 1, 0}, TAffineVector{2, 0, 1},
                                   TAffineVector{-1, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0}})
        p.Mesh->Vertices()->Add(v);
    p.Root = TFGBSPNode::CreateOwned(p.Mesh->FaceGroups());
    for (int32_t i = 0; i < 9; ++i)
        p.Root->VertexIndices()->Add(i);
    TBSPMeshObject* second = TBSPMeshObject::CreateOwned(p.FreeForm.MeshObjects());
    // Copies B's corners, 3 to 5, which become vertices 0 to 2 of the second mesh; Lone's indices
    // therefore start again at 0.
    for (int k = 3; k < 6; ++k)
        second->Vertices()->Add(p.Mesh->Vertices()->Items(k));
    p.Lone = TFGBSPNode::CreateOwned(second->FaceGroups());
    for (int32_t i = 0; i < 3; ++i)
        p.Lone->VertexIndices()->Add(i);
}

TBSPParts::~TBSPParts() = default;

TObject* TBSPParts::MeshList() const
{
    return parts_->FreeForm.MeshObjects();
}

TObject* TBSPParts::Mesh() const
{
    return parts_->Mesh;
}

TObject* TBSPParts::Groups() const
{
    return parts_->Mesh->FaceGroups();
}

TObject* TBSPParts::Root() const
{
    return parts_->Root;
}

TObject* TBSPParts::Lone() const
{
    return parts_->Lone;
}

} // namespace vx
