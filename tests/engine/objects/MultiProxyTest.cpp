// The level-of-detail proxies: which masters a camera distance selects, the matrices of overlapping masters, masters
// that go, the masters' names, the material multi-proxy's library materials and pending names, and the stored forms.
#include "engine/objects/GLMaterialMultiProxy.h"
#include "engine/objects/GLMultiProxy.h"

#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLFeedback.h"
#include "rtl/ClassesStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// The pixel comparisons are exact, so the masters use pure channel values: diffuse 1 must arrive
// as 255 and diffuse 0 as 0. Black is the expected reading where no proxy draws.
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kRed{255, 0, 0};
constexpr TRGB kGreen{0, 255, 0};
constexpr TRGB kBlue{0, 0, 255};

// A hidden cube in the colour, drawn only through proxies.
TGLCube* HiddenCube(TObjectsScene& s, const std::string& name, const TColorVector& colour, float side = 4)
{
    auto* cube = s.Add<TGLCube>(name);
    cube->SetCubeWidth(side);
    // With the default side of 4 a cube spans -2 to 2 on each axis, so its front face stands at z
    // = 2 when it is drawn at the origin.
    cube->SetCubeHeight(side);
    cube->SetCubeDepth(side);
    cube->Material()->FrontProperties()->Diffuse()->SetColor(colour);
    // Hiding the cube itself means that its colour in a frame must have come through a proxy.
    cube->SetVisible(false);
    return cube;
}

// For a proxy at the origin the camera's z is the distance that selects the masters. The camera
// stays where it was put, so later calls on the same scene see the last distance.
TRGB CentreAt(TObjectsScene& s, float cameraDistance)
{
    s.camera->Position()->SetPoint(0, 0, cameraDistance);
    test::TRGBAImage image = s.Frame();
    return TObjectsScene::At(image, 32, 32);
}

// The returned pointer refers to an item of the library's own collection. A caller may delete it
// to take the material out while the library stays.
TGLLibMaterial* AddColour(TGLMaterialLibrary& library, const std::string& name, const TColorVector& colour)
{
    TGLLibMaterial* material = library.Materials()->Add();
    material->SetName(name);
    material->Material()->FrontProperties()->Diffuse()->SetColor(colour);
    return material;
}

// ---- Multi-proxy ----

TEST(MultiProxy, ARangeHoldsItsMinimumButNotItsMaximum)
{
    TObjectsScene s;
    TGLCube* near = HiddenCube(s, "Near", {1, 0, 0, 1});
    TGLCube* far = HiddenCube(s, "Far", {0, 1, 0, 1});
    auto* proxy = s.Add<TGLMultiProxy>("Proxy");
    proxy->MasterObjects()->Add(near, 0, 10);
    // The two ranges share the limit 10, so a distance of exactly 10 shows which side owns a
    // boundary.
    proxy->MasterObjects()->Add(far, 10, 50);
    struct TCase {
        float distance;
        TRGB colour;
    };
    // 9.99 lies in [0; 10[ and gives red; 10 and 49.9 lie in [10; 50[ and give green; 50 lies in
    // neither range. The distance runs to the proxy's position, not to the cube's front face,
    // which is 2 nearer.
    for (const TCase& c : {TCase{9.99f, kRed}, TCase{10, kGreen}, TCase{49.9f, kGreen}, TCase{50, kBlack}})
        EXPECT_EQ(CentreAt(s, c.distance), c.colour) << c.distance;
    // The camera still stands at 50, where no range applies, so the primary master is the first
    // item's object whatever the distance.
    EXPECT_EQ(proxy->PrimaryMaster(), near);

    // A hidden item draws nothing whatever the distance.
    proxy->MasterObjects()->Items(1)->SetVisible(false);
    EXPECT_EQ(CentreAt(s, 10), kBlack);
}

TEST(MultiProxy, OverlappingMastersDrawEachAfterThePreviousOnesMatrixAndChildrenInTheProxysFrame)
{
    TObjectsScene s;
    // The feedback object captures the geometry drawn beneath it, which lets the test read
    // transformed vertices instead of guessing positions from pixels.
    auto* feedback = s.Add<TGLFeedback>("Capture");
    feedback->SetMode(fm3D);
    feedback->SetActive(true);
    TGLCube* a = HiddenCube(s, "A", {1, 0, 0, 1}, 0.5f);
    a->Position()->SetPoint(1, 0, 0);
    TGLCube* b = HiddenCube(s, "B", {0, 1, 0, 1}, 0.5f);
    b->Position()->SetPoint(0, 1.5f, 0);
    // The proxy is a child of the feedback object, so its drawing is captured. The two masters sit
    // outside and are hidden, so they reach the buffer through the proxy alone.
    auto* proxy = s.Add<TGLMultiProxy>("Proxy", feedback);
    proxy->Position()->SetPoint(0, 0, 1);
    proxy->MasterObjects()->Add(a, 0, 100);
    // Both ranges cover the camera's distance, so both masters are drawn in one frame, in the
    // order of the items.
    proxy->MasterObjects()->Add(b, 0, 100);
    auto* child = s.Add<TGLCube>("Child", proxy);
    child->SetCubeWidth(0.5f);
    child->SetCubeHeight(0.5f);
    child->SetCubeDepth(0.5f);
    child->Position()->SetPoint(0, 0, 2);
    s.Frame();
    TAffineVectorList vertices;
    feedback->BuildMeshFromBuffer(&vertices);
    // A cube is 6 faces of 2 triangles with 3 corners each, 36 vertices; two masters and one child
    // make 108. The assertion stops the test before the index arithmetic below could run past the
    // list.
    ASSERT_EQ(vertices.Count(), 3 * 36);
    // Each cube's centre: the mean of its 36 corners as drawn.
    const auto centre = [&](int cube) {
        TAffineVector sum{};
        // The vertices lie in drawing order, so cube 0 takes 0 to 35, cube 1 takes 36 to 71 and
        // cube 2, the proxy's child, takes 72 to 107.
        for (int i = cube * 36; i < (cube + 1) * 36; ++i)
            for (int k = 0; k < 3; ++k)
                sum[size_t(k)] += vertices[i][size_t(k)] / 36;
        return sum;
    };
    // A lands at proxy (0, 0, 1) plus (1, 0, 0). B adds (0, 1.5, 0) to A's result and gets (1,
    // 1.5, 1); starting from the proxy it would be (0, 1.5, 1). The child adds (0, 0, 2) to the
    // proxy's own frame, so the masters' offsets must be undone before the children draw.
    const TAffineVector expected[3] = {{1, 0, 1}, {1, 1.5f, 1}, {0, 0, 3}};
    for (int cube = 0; cube < 3; ++cube)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(centre(cube)[size_t(k)], expected[cube][size_t(k)], 1e-3f) << cube << "." << k;
}

TEST(MultiProxy, AFreedMasterLeavesItsItemEmptyAndASharedOneStaysWatched)
{
    TObjectsScene s;
    TGLCube* cube = HiddenCube(s, "Cube", {0, 0, 1, 1});
    TGLCube* other = HiddenCube(s, "Other", {0, 1, 0, 1});
    auto* proxy = s.Add<TGLMultiProxy>("Proxy");
    proxy->MasterObjects()->Add(cube, 0, 100);
    // Two items now refer to one cube, so the proxy's watch on it has to last until the last of
    // them lets go.
    proxy->MasterObjects()->Add(cube, 0, 100);
    EXPECT_EQ(CentreAt(s, 10), kBlue);
    // The second item moves to another master; the first still shows the cube and must hear of its end.
    proxy->MasterObjects()->Items(1)->SetMasterObject(other);
    delete cube;
    ASSERT_EQ(proxy->MasterObjects()->Count(), 2);
    EXPECT_EQ(proxy->MasterObjects()->Items(0)->MasterObject(), nullptr);
    // The second item still has a master, yet the answer is nil: an empty first item is not passed
    // over in favour of the next one.
    EXPECT_EQ(proxy->PrimaryMaster(), nullptr);
    // The empty item is skipped while drawing and does not stop the items after it.
    EXPECT_EQ(CentreAt(s, 10), kGreen);
    delete other;
    EXPECT_EQ(CentreAt(s, 10), kBlack);
}

// The proxy lists itself and its own child as masters, so drawing and queries would recurse
// without end unless a proxy that is already busy declines to start again.
TEST(MultiProxy, AMasterThatLeadsBackToTheProxyDrawsOnceAndAnswersOnce)
{
    TObjectsScene s;
    auto* proxy = s.Add<TGLMultiProxy>("Proxy");
    // This cube is visible and a child of the proxy, so it is reachable both as a child and as a
    // master.
    auto* cube = s.Add<TGLCube>("Cube", proxy);
    cube->Material()->FrontProperties()->Diffuse()->SetColor({0, 0, 1, 1});
    proxy->MasterObjects()->Add(proxy, 0, 100);
    proxy->MasterObjects()->Add(cube, 0, 100);
    EXPECT_EQ(CentreAt(s, 10), kBlue);
    EXPECT_NO_THROW(proxy->AxisAlignedDimensionsUnscaled());
    // The ray runs down the axis through the cube, but the first item makes the proxy its own
    // primary master, so the query leads back to itself and must end with no hit. The silhouette
    // query ends the same way with nil.
    EXPECT_FALSE(proxy->RayCastIntersect({0, 0, 10, 1}, {0, 0, -1, 0}));
    EXPECT_EQ(proxy->GenerateSilhouette(TGLSilhouetteParameters{}), nullptr);
}

TEST(MultiProxy, ThePrimaryMasterAnswersAtTheProxysPlace)
{
    TObjectsScene s;
    TGLCube* cube = HiddenCube(s, "Cube", {1, 1, 1, 1});
    auto* proxy = s.Add<TGLMultiProxy>("Proxy");
    // With no masters there is nobody to ask, and the answer is a plain miss.
    EXPECT_FALSE(proxy->RayCastIntersect({0, 0, 10, 1}, {0, 0, -1, 0}));
    proxy->MasterObjects()->Add(cube, 0, 100);
    proxy->Position()->SetPoint(6, 0, 0);
    TVector point{}, normal{};
    // The proxy at x = 6 puts the cube across x 4 to 8. The ray at x = 6.5 going down z meets the
    // front face at z = 2, whose normal points to +z, and both results come back in world
    // coordinates.
    ASSERT_TRUE(proxy->RayCastIntersect({6.5f, 1, 10, 1}, {0, 0, -1, 0}, &point, &normal));
    EXPECT_NEAR(point[0], 6.5f, 1e-4f);
    EXPECT_NEAR(point[2], 2, 1e-4f);
    EXPECT_NEAR(normal[2], 1, 1e-4f);
    // The master itself stands at the origin, where this ray would hit it; the miss proves that
    // the proxy's position is the one that counts.
    EXPECT_FALSE(proxy->RayCastIntersect({0, 0, 10, 1}, {0, 0, -1, 0}));
    // The dimensions are half extents: a side of 4 gives 2.
    EXPECT_EQ(proxy->AxisAlignedDimensionsUnscaled()[0], 2);
}

TEST(MultiProxy, TheMastersNamesAndCopies)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere1");
    // A collection without an owning proxy still has to add, name and copy its items. It is
    // declared after the scene, so it is destroyed while the sphere still exists.
    TGLMultiProxyMasters masters(nullptr);
    TGLMultiProxyMaster* item = masters.Add(sphere, 1, 5);
    EXPECT_EQ(item->GetDisplayName(), "Sphere1 [1.00; 5.00[");
    item->SetVisible(false);
    EXPECT_EQ(item->GetDisplayName(), "Sphere1 [1.00; 5.00[ (hidden)");
    EXPECT_EQ(item->DistanceMin2(), 1);
    // The limits are also offered squared, 5 giving 25, so they can be compared with a squared
    // distance without a square root.
    EXPECT_EQ(item->DistanceMax2(), 25);
    // An item added without arguments starts visible, without a master and with the empty range
    // [0; 0[.
    TGLMultiProxyMaster* empty = masters.Add();
    EXPECT_TRUE(empty->Visible());
    EXPECT_EQ(empty->GetDisplayName(), "??? [0.00; 0.00[");
    // The copy takes the master, the range and the visibility; the source was hidden above, so the
    // target ends up hidden too.
    empty->Assign(item);
    EXPECT_EQ(empty->MasterObject(), sphere);
    EXPECT_EQ(empty->DistanceMax2(), 25);
    EXPECT_FALSE(empty->Visible());
    EXPECT_EQ(item->OwnerObject(), nullptr);
}

TEST(MultiProxy, ChangesReachTheSceneOnceABatchEnds)
{
    TObjectsScene s;
    TGLCube* cube = HiddenCube(s, "Cube", {1, 1, 1, 1});
    auto* proxy = s.Add<TGLMultiProxy>("Proxy");
    int changes = 0;
    // A local struct cannot use the function's local variables, so it reaches the counter through
    // a pointer that is set after construction.
    struct TCounter : TObject {
        int* count = nullptr;
        void Changed(TObject*) { ++*count; }
    } counter;
    counter.count = &changes;
    s.viewer->Buffer()->OnChange = TNotifyEvent(MakeMethod<&TCounter::Changed>(&counter));
    s.Frame();
    // Building the scene and drawing the first frame may notify as well; starting again from zero
    // leaves the proxy's own changes to be counted.
    changes = 0;
    proxy->MasterObjects()->Add(cube, 0, 100);
    EXPECT_EQ(changes, 1);
    proxy->MasterObjects()->BeginUpdate();
    proxy->MasterObjects()->Items(0)->SetDistanceMin(1);
    proxy->MasterObjects()->Items(0)->SetDistanceMax(2);
    // Two setters ran inside the batch and the count has not moved. EndUpdate then sends a single
    // notification for both, so the count becomes 2 and not 3.
    EXPECT_EQ(changes, 1);
    proxy->MasterObjects()->EndUpdate();
    EXPECT_EQ(changes, 2);
    proxy->MasterObjects()->Items(0)->SetDistanceMax(2);
    EXPECT_EQ(changes, 2) << "an unchanged value tells nobody";
}

// ---- Material multi-proxy ----

struct TMaterialMultiScene {
    // The scene must stay the first member: members are initialised in declaration order, and the
    // library and both cubes are created from it.
    TObjectsScene s;
    TGLMaterialLibrary* library = new TGLMaterialLibrary(s.owner.get());
    TGLCube* near = HiddenCube(s, "Near", {1, 1, 1, 1});
    TGLCube* far = HiddenCube(s, "Far", {1, 1, 1, 1});

    TMaterialMultiScene()
    {
        library->SetName("Lib");
        AddColour(*library, "Red", {1, 0, 0, 1});
        AddColour(*library, "Green", {0, 1, 0, 1});
        AddColour(*library, "Blue", {0, 0, 1, 1});
    }
    TGLMaterialMultiProxy* AddProxy(const std::string& name, const std::string& nearMaterial,
                                    const std::string& farMaterial)
    {
        // The library is set before the masters are added, because giving an item a material name
        // while the proxy has no library raises an error.
        auto* proxy = s.Add<TGLMaterialMultiProxy>(name);
        proxy->SetMaterialLibrary(library);
        // The near master gets its material as a pointer and the far one by name, so both ways of
        // linking are used by each test that calls this. The ranges meet at 20.
        proxy->MasterObjects()->Add(near, library->LibMaterialByName(nearMaterial), 0, 20);
        proxy->MasterObjects()->Add(far, 20, 100)->SetMasterLibMaterialName(farMaterial);
        return proxy;
    }
};

TEST(MaterialMultiProxy, ProxiesSharingMastersShowTheirOwnMaterials)
{
    TMaterialMultiScene m;
    TGLMaterialMultiProxy* left = m.AddProxy("Left", "Red", "Blue");
    left->Position()->SetPoint(-2.5f, 0, 0);
    TGLMaterialMultiProxy* right = m.AddProxy("Right", "Green", "Red");
    right->Position()->SetPoint(2.5f, 0, 0);
    // Half scale turns the side of 4 into 2, so the proxies cover x -3.5 to -1.5 and 1.5 to 3.5
    // and leave the middle of the image empty.
    for (TGLMaterialMultiProxy* proxy : {left, right})
        proxy->Scale()->SetVector(0.5f, 0.5f, 0.5f);
    // Distance is measured to each proxy, not along z: the square root of 19² + 2.5² is about
    // 19.2, still below 20, so both show the near master.
    m.s.camera->Position()->SetPoint(0, 0, 19);
    test::TRGBAImage image = m.s.Frame();
    const int leftColumn = TObjectsScene::Column(-2.5f, 19), rightColumn = TObjectsScene::Column(2.5f, 19);
    // Both proxies draw the same cube object, so the material must be switched for each proxy's
    // turn; red and green side by side show that neither leaks into the other.
    EXPECT_EQ(TObjectsScene::At(image, leftColumn, 32), kRed);
    EXPECT_EQ(TObjectsScene::At(image, rightColumn, 32), kGreen);
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), kBlack);
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("material_multi_proxies")));
    // Farther away the far master draws, again in each proxy's own material.
    m.s.camera->Position()->SetPoint(0, 0, 30);
    test::TRGBAImage farImage = m.s.Frame();
    EXPECT_EQ(TObjectsScene::At(farImage, TObjectsScene::Column(-2.5f, 30), 32), kBlue);
    EXPECT_EQ(TObjectsScene::At(farImage, TObjectsScene::Column(2.5f, 30), 32), kRed);
    // The item itself acts as the library holder, passing on the library of the proxy that owns
    // it.
    auto* holder = dynamic_cast<IGLMaterialLibraryHolder*>(left->MasterObjects()->Items(0));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetMaterialLibrary(), m.library);
}

TEST(MaterialMultiProxy, DistancesAreKeptSquaredAndNamesReadThroughTheLibrary)
{
    TMaterialMultiScene m;
    TGLMaterialMultiProxy* proxy = m.AddProxy("Proxy", "Red", "Blue");
    TGLMaterialMultiProxyMaster* item = proxy->MasterObjects()->Items(0);
    item->SetDistanceMin(-3);
    // The sign is lost because the square is what is kept: -3 is stored as 9 and read back as 3.
    EXPECT_EQ(item->DistanceMin(), 3);
    EXPECT_EQ(item->DistanceMin2(), 9);
    EXPECT_EQ(item->GetDisplayName(), "Near [3.00; 20.00[");
    EXPECT_EQ(item->OwnerObject(), proxy);
    // This item was given a pointer, yet it answers with the material's name; the next one was
    // given a name and answers with the pointer.
    EXPECT_EQ(item->MasterLibMaterialName(), "Red");
    EXPECT_EQ(proxy->MasterObjects()->Items(1)->MasterLibMaterial(), m.library->LibMaterialByName("Blue"));
    TGLMaterialMultiProxyMaster* empty = proxy->MasterObjects()->Add();
    EXPECT_EQ(empty->GetDisplayName(), "??? [0.00; 0.00[");
    // The range [0; 10[ at distance 10 draws nothing.
    item->SetDistanceMin(0);
    item->SetDistanceMax(10);
    // At distances 10 and 9.9 the far master is out of range and the item just added has no
    // master, so the first item alone decides the pixel.
    proxy->MasterObjects()->Items(1)->SetDistanceMin(50);
    EXPECT_EQ(CentreAt(m.s, 10), kBlack);
    EXPECT_EQ(CentreAt(m.s, 9.9f), kRed);
}

TEST(MaterialMultiProxy, NamesWaitForALibraryAndFollowItWhenItGoes)
{
    TMaterialMultiScene m;
    auto* proxy = m.s.Add<TGLMaterialMultiProxy>("Proxy");
    TGLMaterialMultiProxyMaster* item = proxy->MasterObjects()->Add(m.near, 0, 100);
    try {
        // The call raises an error, but the name is kept before it does, so it can be resolved as
        // soon as a library is set.
        item->SetMasterLibMaterialName("Green");
        ADD_FAILURE() << "no error without a library";
    } catch (const ETexture& e) {
        EXPECT_STREQ(e.what(), "Error: Material Library not defined!");
    }
    EXPECT_EQ(item->MasterLibMaterialName(), "Green");
    proxy->SetMaterialLibrary(m.library);
    EXPECT_EQ(item->MasterLibMaterial(), m.library->LibMaterialByName("Green"));
    EXPECT_EQ(CentreAt(m.s, 10), kGreen);

    // The library goes: the names wait for the next one.
    delete m.library;
    EXPECT_EQ(proxy->MaterialLibrary(), nullptr);
    EXPECT_EQ(item->MasterLibMaterial(), nullptr);
    EXPECT_EQ(item->MasterLibMaterialName(), "Green");
    // Drawing lends the proxy's material to the master. The master must not hold on to it
    // afterwards, or it would point into the deleted library.
    EXPECT_EQ(m.near->Material()->GetLibMaterial(), nullptr);
    auto* second = new TGLMaterialLibrary(m.s.owner.get());
    TGLLibMaterial* green = AddColour(*second, "Green", {0, 1, 0, 1});
    // The waiting name is looked up again in the new library, so the link is to that library's own
    // "Green".
    proxy->SetMaterialLibrary(second);
    EXPECT_EQ(item->MasterLibMaterial(), green);
    EXPECT_EQ(CentreAt(m.s, 10), kGreen);
    // A material freed from a library that stays.
    delete green;
    // Freeing a single material clears the link but turns it back into a pending name, just as the
    // loss of the whole library does.
    EXPECT_EQ(item->MasterLibMaterial(), nullptr);
    EXPECT_EQ(item->MasterLibMaterialName(), "Green");
    // Nil forgets the pending names.
    proxy->SetMaterialLibrary(nullptr);
    EXPECT_EQ(item->MasterLibMaterialName(), "");
    // The master object freed: the entry stays, empty.
    delete m.near;
    ASSERT_EQ(proxy->MasterObjects()->Count(), 1);
    EXPECT_EQ(item->MasterObject(), nullptr);
}

TEST(MaterialMultiProxy, ACopyKeepsTheResolvedMaterialsOfItsSource)
{
    TMaterialMultiScene m;
    TGLMaterialMultiProxy* source = m.AddProxy("Source", "Green", "Blue");
    auto* copy = m.s.Add<TGLMaterialMultiProxy>("Copy");
    // The target has its library before the copy is made, so the materials are linked at once; the
    // last part of the test covers the other order.
    copy->SetMaterialLibrary(m.library);
    copy->Assign(source);
    ASSERT_EQ(copy->MasterObjects()->Count(), 2);
    EXPECT_EQ(copy->MasterObjects()->Items(0)->MasterLibMaterial(), m.library->LibMaterialByName("Green"));
    EXPECT_EQ(copy->MasterObjects()->Items(1)->MasterLibMaterialName(), "Blue");
    // Source and copy stand at the same place and would draw the same colours, so the source is
    // hidden to make the pixels speak for the copy.
    source->SetVisible(false);
    EXPECT_EQ(CentreAt(m.s, 10), kGreen);
    EXPECT_EQ(CentreAt(m.s, 30), kBlue);
    // Into a proxy without a library the names wait for one.
    auto* waiting = m.s.Add<TGLMaterialMultiProxy>("Waiting");
    waiting->Assign(source);
    EXPECT_EQ(waiting->MasterObjects()->Items(0)->MasterLibMaterialName(), "Green");
    waiting->SetMaterialLibrary(m.library);
    EXPECT_EQ(waiting->MasterObjects()->Items(0)->MasterLibMaterial(), m.library->LibMaterialByName("Green"));
}

TEST(MaterialMultiProxy, AStoredWorldResolvesTheNamesWhenTheLibraryArrives)
{
    // The item's material name comes before the library property, and the library belongs to
    // another root that does not exist yet. The name therefore has to wait, first for the property
    // and then for the reference to be resolved.
    TStringStream text("object Scene: TGLStage\r\n"
                       "  object Cube: TGLCube\r\n"
                       "  end\r\n"
                       "  object Proxy: TGLMaterialMultiProxy\r\n"
                       "    MasterObjects = <\r\n"
                       "      item\r\n"
                       "        MasterObject = Cube\r\n"
                       "        MasterLibMaterialName = 'Blue'\r\n"
                       "        DistanceMin = 1\r\n"
                       "        DistanceMax = 30\r\n"
                       "      end>\r\n"
                       "    MaterialLibrary = Elsewhere.Lib\r\n"
                       "  end\r\n"
                       "end\r\n");
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    binary.SetPosition(0);
    TObjectsScene s;
    // Setting a name without a library normally raises an error; during loading it must not, or
    // such a file could not be read.
    ASSERT_NO_THROW(s.scene->LoadFromStream(binary));
    auto* proxy = dynamic_cast<TGLMaterialMultiProxy*>(s.scene->FindSceneObject("Proxy"));
    ASSERT_NE(proxy, nullptr);
    TGLMaterialMultiProxyMaster* item = proxy->MasterObjects()->Items(0);
    EXPECT_EQ(item->MasterObject(), s.scene->FindSceneObject("Cube"));
    EXPECT_EQ(item->MasterLibMaterialName(), "Blue");
    // The stored limit of 30 passes through the setter and is squared to 900.
    EXPECT_EQ(item->DistanceMax2(), 900);

    // This component is the root that the stored reference names. It owns the library and frees it
    // when it leaves scope.
    TComponent elsewhere(nullptr);
    elsewhere.SetName("Elsewhere");
    auto* library = new TGLMaterialLibrary(&elsewhere);
    library->SetName("Lib");
    TGLLibMaterial* blue = AddColour(*library, "Blue", {0, 0, 1, 1});
    RegisterFindGlobalComponentProc(
        [&elsewhere](const std::string& name) -> TComponent* {
            return SameIdent(name, "Elsewhere") ? &elsewhere : nullptr;
        },
        &elsewhere);
    // References that could not be resolved while loading are tried again here, now that the
    // registered function can find the root. Setting the proxy's library then resolves the pending
    // material name.
    GlobalFixupReferences();
    // The lambda holds a reference to a local variable, so it must be unregistered before the
    // function returns.
    UnregisterFindGlobalComponentProc(&elsewhere);
    EXPECT_EQ(proxy->MaterialLibrary(), library);
    EXPECT_EQ(item->MasterLibMaterial(), blue);
    // The other root is declared after the scene and so is destroyed before it. Deleting the proxy
    // here ends its link while the library still exists.
    delete proxy;
}

// ---- Stored forms ----

TEST(MultiProxyStorage, BothProxiesRoundTripDefaultAndChanged)
{
    TObjectsScene s;
    auto* library = new TGLMaterialLibrary(s.owner.get());
    library->SetName("Lib");
    AddColour(*library, "Red", {1, 0, 0, 1});
    TGLCube* cube = HiddenCube(s, "Cube", {1, 1, 1, 1});
    // These two proxies stay untouched, so the round trip also covers an empty master list and
    // default properties.
    s.Add<TGLMultiProxy>("Multi0");
    s.Add<TGLMaterialMultiProxy>("Material0");
    auto* multi = s.Add<TGLMultiProxy>("Multi1");
    multi->MasterObjects()->Add(cube, 2, 8)->SetVisible(false);
    multi->MasterObjects()->Add(cube, 8, 20);
    auto* material = s.Add<TGLMaterialMultiProxy>("Material1");
    material->SetMaterialLibrary(library);
    material->MasterObjects()->Add(cube, library->LibMaterialByName("Red"), 3, 4);
    material->SetShowAxes(true);

    const std::string text = s.StoredText();
    // The match spans three lines, so it also fixes the order of the properties, their indentation
    // and the line ends.
    EXPECT_THAT(text, testing::HasSubstr("DistanceMin = 2.0\r\n        DistanceMax = 8.0\r\n        Visible = False"));
    EXPECT_THAT(text, testing::HasSubstr("MasterLibMaterialName = 'Red'"));
    EXPECT_THAT(text, testing::HasSubstr("MaterialLibrary = Lib"));
    EXPECT_THAT(text, testing::HasSubstr("DistanceMax = 4"));

    TComponent elsewhere(nullptr);
    auto* copyLibrary = new TGLMaterialLibrary(&elsewhere);
    copyLibrary->SetName("Lib");
    TGLLibMaterial* copyRed = AddColour(*copyLibrary, "Red", {1, 0, 0, 1});
    // The stored reference is the bare name "Lib", without a root in front, so the function
    // returns the library itself and not its owner.
    RegisterFindGlobalComponentProc(
        [copyLibrary](const std::string& name) -> TComponent* {
            return SameIdent(name, "Lib") ? copyLibrary : nullptr;
        },
        &elsewhere);
    // The loading inside this call needs the finder, so it has to run between registering and
    // unregistering.
    auto* copy = s.RoundTrip<TGLMaterialMultiProxy>("Material1");
    UnregisterFindGlobalComponentProc(&elsewhere);
    ASSERT_NE(copy, nullptr);
    // The pointer must be the copied library's "Red" and not the original's, which shows that the
    // link was rebuilt from the stored name.
    EXPECT_EQ(copy->MasterObjects()->Items(0)->MasterLibMaterial(), copyRed);
    EXPECT_EQ(copy->MasterObjects()->Items(0)->DistanceMin(), 3);
    auto* multiCopy = dynamic_cast<TGLMultiProxy*>(s.copy->FindSceneObject("Multi1"));
    ASSERT_NE(multiCopy, nullptr);
    ASSERT_EQ(multiCopy->MasterObjects()->Count(), 2);
    EXPECT_FALSE(multiCopy->MasterObjects()->Items(0)->Visible());
    // The master is the cube of the loaded scene; finding the original cube here would tie the two
    // scenes together.
    EXPECT_EQ(multiCopy->MasterObjects()->Items(1)->MasterObject(), s.copy->FindSceneObject("Cube"));
    TMemoryStream binary;
    s.copy->SaveToStream(binary);
    binary.SetPosition(0);
    TMemoryStream copyStream;
    ObjectBinaryToText(binary, copyStream);
    // The stream's bytes have no terminating zero, so the length is given explicitly. Saving the
    // copy must give the same text as the original, which covers the properties not checked one by
    // one above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copyStream.Memory()), static_cast<size_t>(copyStream.Size())),
              text);
}

} // namespace
} // namespace vx
