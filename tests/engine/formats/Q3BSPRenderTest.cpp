// A two-room level drawn on the headless context: the rooms' materials ("red" and "blue") are in the library before
// the level is read, so the reader keeps them. Both sort orders draw both rooms; with cluster visibility a camera in
// the blue room's cluster, which sees only itself, hides the red room, and a camera in the solid leaf sees all.
#include "engine/formats/GLBSP.h"
#include "engine/formats/support/Q3BSPFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using TRGB = test::TRGB;

const TRGB cRed{255, 0, 0};
const TRGB cBlue{0, 0, 255};
const TRGB cBlack{0, 0, 0};

class Q3BSPRender : public ::testing::Test {
protected:
    Q3BSPRender()
    {
        library = new TGLMaterialLibrary(s.owner.get());
        for (const auto& [name, colour] : {std::pair{"red", TColorVector{1, 0, 0, 1}}, {"blue", {0, 0, 1, 1}}}) {
            TGLLibMaterial* material = library->Materials()->Add();
            material->SetName(name);
            material->Material()->FrontProperties()->Diffuse()->SetColor(colour);
        }
        ff = s.Add<TGLFreeForm>("Level");
        ff->SetMaterialLibrary(library);
        auto stream = fixtures::StreamOf(fixtures::Q3Bsp(fixtures::TwoRoomLevel()));
        ff->LoadFromStream("rooms.q3bsp", stream.get());
        mesh = dynamic_cast<TBSPMeshObject*>(ff->MeshObjects()->Items(0));
    }

    // The rooms' centres at (-1, 0) and (1, 0) of the level's plane, distance away from the camera.
    void ExpectRooms(test::TRGBAImage& image, const TRGB& red, const TRGB& blue, float distance)
    {
        const int row = TObjectsScene::Row(0, distance);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1, distance), row), red);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1, distance), row), blue);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.5f, distance), TObjectsScene::Row(1.5f, distance)),
                  cBlack);
    }

    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLFreeForm* ff = nullptr;
    TBSPMeshObject* mesh = nullptr;
};

TEST_F(Q3BSPRender, BothSortOrdersDrawBothRooms)
{
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(library->Materials()->Count(), 2);
    for (TBSPRenderSort sort : {rsBackToFront, rsFrontToBack, rsNone}) {
        SCOPED_TRACE(sort);
        mesh->SetRenderSort(sort);
        ff->StructureChanged();
        test::TRGBAImage image = s.Frame();
        ExpectRooms(image, cRed, cBlue, 10);
        EXPECT_TRUE(test::MatchesGolden(image, Golden("q3bsp_two_rooms")));
    }
}

TEST_F(Q3BSPRender, ClusterVisibilityHidesTheRoomTheCamerasClusterCannotSee)
{
    ASSERT_NE(mesh, nullptr);
    mesh->SetUseClusterVisibility(true);
    mesh->ClusterVisibility()->SetVisibility(1, 0, false);
    // The level 6 units nearer: the camera, at local z = 4, stands in the blue room's leaf.
    ff->Position()->SetPoint(0, 0, 6);
    test::TRGBAImage image = s.Frame();
    ExpectRooms(image, cBlack, cBlue, 4);
    EXPECT_TRUE(test::MatchesGolden(image, Golden("q3bsp_red_room_hidden")));

    // Clusters the table does not hold see, and are seen by, everything: the red room's, then the camera's.
    auto* red = static_cast<TFGBSPNode*>(mesh->FaceGroups()->Items(2));
    auto* blue = static_cast<TFGBSPNode*>(mesh->FaceGroups()->Items(3));
    ASSERT_EQ(red->Cluster(), 0);
    ASSERT_EQ(blue->Cluster(), 1);
    red->SetCluster(2);
    ff->StructureChanged();
    image = s.Frame();
    ExpectRooms(image, cRed, cBlue, 4);
    red->SetCluster(0);
    blue->SetCluster(-1);
    ff->StructureChanged();
    image = s.Frame();
    ExpectRooms(image, cRed, cBlue, 4);

    blue->SetCluster(1);
    mesh->ClusterVisibility()->SetVisibility(1, 0, true);
    ff->StructureChanged();
    image = s.Frame();
    ExpectRooms(image, cRed, cBlue, 4);
}

TEST_F(Q3BSPRender, ACameraInASolidLeafDrawsEverything)
{
    ASSERT_NE(mesh, nullptr);
    mesh->SetUseClusterVisibility(true);
    mesh->ClusterVisibility()->SetVisibility(1, 0, false);
    mesh->ClusterVisibility()->SetVisibility(0, 1, false);
    // At local z = 10 the camera is in front of the plane z = 5: the solid leaf, which holds nothing.
    EXPECT_EQ(mesh->FindNodeByPoint({0, 0, 10, 1}), nullptr);
    test::TRGBAImage image = s.Frame();
    ExpectRooms(image, cRed, cBlue, 10);
}

} // namespace
} // namespace vx
