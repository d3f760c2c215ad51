// Frames of a 256 × 256 memory viewer over a portal mesh of 100 rooms (a 10 × 10 grid, each room with floor,
// ceiling, walls around a door to every neighbour and a portal in each door), Render and glFinish per iteration:
// from inside the first room, where the portals decide what is drawn, and from above, where every room is; beside a
// plain loop drawing every room's polygons as the same triangle fans, seen by the same camera.
#include "engine/objects/GLPortal.h"
#include "engine/base/OpenGL1x.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr int cRooms = 10;
constexpr float cRoomSize = 8;

using TQuad = std::array<TAffineVector, 4>;

// The quad with its normal turned towards facing.
TQuad Facing(TQuad q, const TAffineVector& facing)
{
    if (VectorDotProduct(CalcPlaneNormal(q[0], q[1], q[2]), facing) < 0)
        std::swap(q[1], q[3]);
    return q;
}

template <class T> T* AddQuad(TSectorMeshObject* room, const TQuad& q)
{
    T* polygon = T::CreateOwned(room->FaceGroups());
    for (const TAffineVector& corner : q) {
        const int index = room->Vertices()->Add(corner);
        polygon->Add(index, index, index);
    }
    return polygon;
}

// A wall between two corners (at floor height) with a door of 2 × 2 in its middle when a neighbour lies behind it:
// the pieces around the door, and a portal in it facing into the room.
void AddWall(TSectorMeshObject* room, const TAffineVector& a, const TAffineVector& b, const TAffineVector& inward,
             int neighbour)
{
    auto at = [&](float s, float y) { return TAffineVector{a[0] + (b[0] - a[0]) * s, y, a[2] + (b[2] - a[2]) * s}; };
    if (neighbour < 0) {
        AddQuad<TFGPolygon>(room, Facing({at(0, -2), at(1, -2), at(1, 2), at(0, 2)}, inward));
        return;
    }
    const float d0 = 3 / cRoomSize, d1 = 5 / cRoomSize;
    AddQuad<TFGPolygon>(room, Facing({at(0, -2), at(d0, -2), at(d0, 2), at(0, 2)}, inward));
    AddQuad<TFGPolygon>(room, Facing({at(d1, -2), at(1, -2), at(1, 2), at(d1, 2)}, inward));
    AddQuad<TFGPolygon>(room, Facing({at(d0, 0), at(d1, 0), at(d1, 2), at(d0, 2)}, inward));
    AddQuad<TFGPortalPolygon>(room, Facing({at(d0, -2), at(d1, -2), at(d1, 0), at(d0, 0)}, inward))
        ->SetDestinationSectorIndex(neighbour);
}

class TRoomsBed : public TObject {
public:
    TRoomsBed()
    {
        owner_ = std::make_unique<TComponent>(nullptr);
        scene_ = new TGLStage(owner_.get());
        scene_->SetObjectsSorting(osNone);
        camera_ = scene_->Cameras()->AddNewChild<TGLCamera>();
        camera_->SetDepthOfView(200);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(256);
        viewer_->SetHeight(256);
        viewer_->SetCamera(camera_);
        viewer_->Buffer()->SetBackgroundColor(clBlack);
        portal_ = new TGLPortal(owner_.get());
        scene_->Objects()->AddChild(portal_);
        for (int j = 0; j < cRooms; ++j)
            for (int i = 0; i < cRooms; ++i) {
                TSectorMeshObject* room = TSectorMeshObject::CreateOwned(portal_->MeshObjects());
                const float x0 = i * cRoomSize, x1 = x0 + cRoomSize, z0 = -j * cRoomSize, z1 = z0 - cRoomSize;
                AddQuad<TFGPolygon>(room,
                                    Facing({{{x0, -2, z0}, {x1, -2, z0}, {x1, -2, z1}, {x0, -2, z1}}}, {0, 1, 0}));
                AddQuad<TFGPolygon>(room, Facing({{{x0, 2, z0}, {x1, 2, z0}, {x1, 2, z1}, {x0, 2, z1}}}, {0, -1, 0}));
                const int k = j * cRooms + i;
                AddWall(room, {x0, -2, z0}, {x1, -2, z0}, {0, 0, -1}, j > 0 ? k - cRooms : -1);
                AddWall(room, {x0, -2, z1}, {x1, -2, z1}, {0, 0, 1}, j + 1 < cRooms ? k + cRooms : -1);
                AddWall(room, {x0, -2, z0}, {x0, -2, z1}, {1, 0, 0}, i > 0 ? k - 1 : -1);
                AddWall(room, {x1, -2, z0}, {x1, -2, z1}, {-1, 0, 0}, i + 1 < cRooms ? k + 1 : -1);
            }
        portal_->StructureChanged();
        peer_ = new TGLDirectOpenGL(owner_.get());
        peer_->OnRender = TDirectRenderEvent(MakeMethod<&TRoomsBed::DrawAllRooms>(this));
        scene_->Objects()->AddChild(peer_);
    }
    ~TRoomsBed() override
    {
        delete viewer_;
        owner_.reset();
    }

    // Which of the two draws the rooms, and from where.
    void Show(bool portal, bool inside)
    {
        portal_->SetVisible(portal);
        peer_->SetVisible(!portal);
        if (inside) {
            camera_->Position()->SetPoint(4, 0, -4);
            camera_->PointTo(TVector{12, 0, -12, 1}, TVector{0, 1, 0, 0});
        } else {
            camera_->Position()->SetPoint(40, 60, -40);
            camera_->PointTo(TVector{40, 0, -41, 1}, TVector{0, 1, 0, 0});
        }
    }

    void Frame()
    {
        viewer_->Render();
        TGLContext* context = viewer_->Buffer()->RenderingContext();
        context->Activate();
        glFinish();
        context->Deactivate();
    }

    // What a sector's polygons send, for every room.
    void DrawAllRooms(TObject*, TRenderContextInfo&)
    {
        for (int r = 0; r < portal_->MeshObjects()->Count(); ++r) {
            TMeshObject* room = portal_->MeshObjects()->Items(r);
            const TAffineVectorList& vertices = *room->Vertices();
            for (int g = 0; g < room->FaceGroups()->Count(); ++g) {
                auto* polygon = static_cast<TFGVertexIndexList*>(room->FaceGroups()->Items(g));
                if (dynamic_cast<TFGPortalPolygon*>(polygon) != nullptr)
                    continue;
                const TIntegerList& indices = *polygon->VertexIndices();
                glBegin(GL_TRIANGLE_FAN);
                for (int i = 0; i < indices.Count(); ++i)
                    glVertex3fv(vertices[indices[i]].data());
                glEnd();
            }
        }
    }

private:
    std::unique_ptr<TComponent> owner_;
    TGLStage* scene_ = nullptr;
    TGLCamera* camera_ = nullptr;
    TGLMemoryViewer* viewer_ = nullptr;
    TGLPortal* portal_ = nullptr;
    TGLDirectOpenGL* peer_ = nullptr;
};

void RoomsFrame(benchmark::State& state, bool portal, bool inside)
{
    TRoomsBed bed;
    bed.Show(portal, inside);
    bed.Frame();
    for (auto _ : state)
        bed.Frame();
}

void BM_PortalFrameFromTheFirstRoom(benchmark::State& state)
{
    RoomsFrame(state, true, true);
}
BENCHMARK(BM_PortalFrameFromTheFirstRoom)->Unit(benchmark::kMicrosecond);

void BM_AllRoomsFromTheFirstRoomPeer(benchmark::State& state)
{
    RoomsFrame(state, false, true);
}
BENCHMARK(BM_AllRoomsFromTheFirstRoomPeer)->Unit(benchmark::kMicrosecond);

void BM_PortalFrameFromAbove(benchmark::State& state)
{
    RoomsFrame(state, true, false);
}
BENCHMARK(BM_PortalFrameFromAbove)->Unit(benchmark::kMicrosecond);

void BM_AllRoomsFromAbovePeer(benchmark::State& state)
{
    RoomsFrame(state, false, false);
}
BENCHMARK(BM_AllRoomsFromAbovePeer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
