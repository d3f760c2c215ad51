// The portal mesh drawn on the headless context: two rooms joined by a doorway and a third room no portal reaches.
// Each room's walls are told apart by their depth in what OpenGL receives, so a frame tells which rooms it drew and
// how often.
#include "engine/objects/GLPortal.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;

// Room A holds the camera at (0, 0, 10) and has a wall at z = 4 with a door from -1 to 1 into room B, whose back
// wall is at z = -8; room C lies far to the side at z = -20.
constexpr float kWallA = 4, kWallB = -8, kWallC = -20;

struct TRooms {
    int doorDestination = 1;
    // The door's normal points into room A, towards the camera; otherwise away from it.
    bool doorFacesA = true;
    // Room B has a door back into room A, facing the camera as well.
    bool backDoor = false;
};

class Portal : public ::testing::Test {
protected:
    Portal()
    {
        library = new TGLMaterialLibrary(s.owner.get());
        AddMaterial("red", {1, 0, 0, 1});
        AddMaterial("green", {0, 1, 0, 1});
        AddMaterial("blue", {0, 0, 1, 1});
        portal = s.Add<TGLPortal>("Rooms");
        portal->SetMaterialLibrary(library);
    }

    void AddMaterial(const std::string& name, const TColorVector& colour)
    {
        TGLLibMaterial* m = library->Materials()->Add();
        m->SetName(name);
        m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
    }

    // A sector whose box runs between the two corners.
    TSectorMeshObject* Sector(const TAffineVector& min, const TAffineVector& max)
    {
        TSectorMeshObject* sector = TSectorMeshObject::CreateOwned(portal->MeshObjects());
        sector->Vertices()->Add(min);
        sector->Vertices()->Add(max);
        return sector;
    }

    // A quad at depth z, counter-clockwise as the camera sees it, as a polygon of the given class.
    template <class T>
    T* Quad(TSectorMeshObject* sector, float x0, float y0, float x1, float y1, float z,
            const std::string& material = "", bool reversed = false)
    {
        T* polygon = T::CreateOwned(sector->FaceGroups());
        polygon->SetMaterialName(material);
        std::vector<TAffineVector> corners = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
        if (reversed)
            std::swap(corners[1], corners[3]);
        for (const TAffineVector& c : corners) {
            const int index = sector->Vertices()->Add(c);
            polygon->Add(index, index, index);
        }
        return polygon;
    }

    void Build(const TRooms& rooms)
    {
        TSectorMeshObject* a = Sector({-4, -4, kWallA}, {4, 4, 16});
        for (const std::array<float, 4>& piece :
             std::vector<std::array<float, 4>>{{-4, -4, -1, 4}, {1, -4, 4, 4}, {-1, 1, 1, 4}, {-1, -4, 1, -1}})
            Quad<TFGPolygon>(a, piece[0], piece[1], piece[2], piece[3], kWallA, "red");
        Quad<TFGPortalPolygon>(a, -1, -1, 1, 1, kWallA, "", !rooms.doorFacesA)
            ->SetDestinationSectorIndex(rooms.doorDestination);
        TSectorMeshObject* b = Sector({-4, -4, kWallB}, {4, 4, kWallA});
        Quad<TFGPolygon>(b, -4, -4, 4, 4, kWallB, "green");
        if (rooms.backDoor)
            Quad<TFGPortalPolygon>(b, -1, -1, 1, 1, -2)->SetDestinationSectorIndex(0);
        TSectorMeshObject* c = Sector({20, -4, kWallC - 4}, {24, 4, kWallC});
        Quad<TFGPolygon>(c, 20, -4, 24, 4, kWallC, "blue");
        // Something that is not a sector, for doors that lead there.
        TMeshObject::CreateOwned(portal->MeshObjects());
        portal->StructureChanged();
    }

    // How often each room was drawn in a frame: room A has four walls, B and C one each.
    std::array<int, 3> Draws()
    {
        // The tap takes over the entry points that the first frame loads.
        s.Frame();
        test::TGLCallTap tap;
        s.Frame();
        std::array<int, 3> walls{};
        for (const test::TTapPrimitive& p : tap.primitives) {
            if (p.vertices.empty())
                continue;
            const float z = p.vertices[0].position[2];
            walls[z == kWallA ? 0 : z == kWallB ? 1 : 2] += z == kWallA || z == kWallB || z == kWallC;
        }
        return {walls[0] / 4, walls[1], walls[2]};
    }

    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLPortal* portal = nullptr;
};

TEST_F(Portal, TheMeshIsDrawnDirectlyWithItsMaterials)
{
    EXPECT_TRUE(portal->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(portal->UseMeshMaterials());
    EXPECT_NE(dynamic_cast<TPortalMeshObjectList*>(portal->MeshObjects()), nullptr);
    TSectorMeshObject* sector = Sector({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(sector->Mode(), momFaceGroups);
    TFGPortalPolygon* door = Quad<TFGPortalPolygon>(sector, 0, 0, 2, 1, 1);
    EXPECT_EQ(door->Mode(), fgmmTriangleFan);
    EXPECT_EQ(door->DestinationSectorIndex(), 0);
    door->Prepare();
    EXPECT_EQ(door->PortalCenter(), (TAffineVector{1, 0.5f, 1}));
    EXPECT_EQ(door->PortalNormal(), (TAffineVector{0, 0, 1}));
    EXPECT_FLOAT_EQ(door->PortalRadius(), 0.5f * std::sqrt(5.0f));
}

// The members that scripts reach exist in the forms they are called in: this source stops compiling when one goes.
TEST(PortalDeclarations, MembersScriptsReach)
{
    static_assert(
        std::is_same_v<decltype(&TPortalMeshObjectList::CreateOwned), TPortalMeshObjectList* (*)(TGLBaseMesh*)>);
    static_assert(std::is_same_v<decltype(&TSectorMeshObject::CreateOwned), TSectorMeshObject* (*)(TMeshObjectList*)>);
    static_assert(std::is_same_v<decltype(&TFGPolygon::CreateOwned), TFGPolygon* (*)(TFaceGroups*)>);
    static_assert(std::is_same_v<decltype(&TFGPortalPolygon::CreateOwned), TFGPortalPolygon* (*)(TFaceGroups*)>);
    static_assert(std::is_constructible_v<TGLPortal, TComponent*>);
    static_assert(std::is_same_v<decltype(&TSectorMeshObject::RenderDone), bool (TSectorMeshObject::*)() const>);
    static_assert(
        std::is_same_v<decltype(&TFGPortalPolygon::DestinationSectorIndex), int (TFGPortalPolygon::*)() const>);
    static_assert(std::is_polymorphic_v<TFGPolygon> && std::is_base_of_v<TFGVertexNormalTexIndexList, TFGPolygon>);
}

TEST_F(Portal, TheRoomsAFrameDrawsFollowTheDoors)
{
    struct TCase {
        const char* what;
        TRooms rooms;
        TAffineVector camera;
        TAffineVector direction;
        std::array<int, 3> draws;
    };
    const TAffineVector inA{0, 0, 10}, ahead{0, 0, -1};
    const TCase cases[] = {
        {"through the door", {}, inA, ahead, {1, 1, 0}},
        {"rooms leading to each other", {1, true, true}, inA, ahead, {1, 1, 0}},
        {"a door seen from its back", {1, false, false}, inA, ahead, {1, 0, 0}},
        {"a door behind the camera", {}, inA, {0, 0, 1}, {1, 0, 0}},
        {"a door leading nowhere", {-1}, inA, ahead, {1, 0, 0}},
        {"a door past the list", {5}, inA, ahead, {1, 0, 0}},
        {"a door to what is not a sector", {3}, inA, ahead, {1, 0, 0}},
        {"a camera in no room", {}, {0, 0, 40}, ahead, {1, 1, 1}},
        {"a camera in no room, with doors both ways", {1, true, true}, {0, 0, 40}, ahead, {1, 1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        portal->MeshObjects()->Clear();
        Build(c.rooms);
        s.camera->Position()->SetPoint(c.camera[0], c.camera[1], c.camera[2]);
        s.camera->Direction()->SetVector(c.direction[0], c.direction[1], c.direction[2]);
        EXPECT_EQ(Draws(), c.draws);
        // Every frame starts afresh.
        EXPECT_EQ(Draws(), c.draws);
    }
}

TEST_F(Portal, AMovedMeshTakesTheEyeIntoItsOwnCoordinates)
{
    Build({});
    portal->Position()->SetPoint(10, 0, 0);
    s.camera->Position()->SetPoint(10, 0, 10);
    EXPECT_EQ(Draws(), (std::array<int, 3>{1, 1, 0}));
    // Scaled up, room A is still around the camera and the door still in view.
    portal->Scale()->SetVector(2, 2, 2);
    s.camera->Position()->SetPoint(10, 0, 24);
    EXPECT_EQ(Draws(), (std::array<int, 3>{1, 1, 0}));
}

TEST_F(Portal, TwoRoomsSeenThroughTheDoorway)
{
    Build({});
    test::TRGBAImage image = s.Frame();
    // The door spans columns and rows 32 ± 32 × near / 3 at distance 6.
    const int door = int(32 * TObjectsScene::kNear / 3);
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (test::TRGB{0, 255, 0}));
    EXPECT_EQ(TObjectsScene::At(image, 32 + door - 2, 32), (test::TRGB{0, 255, 0}));
    EXPECT_EQ(TObjectsScene::At(image, 32 + door + 2, 32), (test::TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, 32, 32 - door - 2), (test::TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, 2, 2), (test::TRGB{255, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("portal_two_rooms")));
}

} // namespace
} // namespace vx
