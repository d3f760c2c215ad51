#include "engine/effects/GLFPSMovement.h"

#include "MotionTestSupport.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/GLNavigator.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "support/ErrorText.h"
#include "support/GLStub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;

// A closed room from -c to c whose faces look inwards.
void AddRoom(TMeshObject* mo, float c)
{
    const float p[8][3] = {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {-c, c, -c},
                           {-c, -c, c},  {c, -c, c},  {c, c, c},  {-c, c, c}};
    const int faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 5, 1}, {0, 4, 5},
                              {2, 7, 3}, {2, 6, 7}, {1, 6, 2}, {1, 5, 6}, {0, 7, 4}, {0, 3, 7}};
    for (const auto& f : faces)
        for (int i : f)
            mo->Vertices()->Add(TAffineVector{p[i][0], p[i][1], p[i][2]});
}

int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

class FPSMovement : public testing::Test {
protected:
    FPSMovement()
    {
        manager.SetName("FPS");
        manager.SetScene(&scene);
        room = scene.Objects()->AddNewChild<TGLFreeForm>();
        room->SetName("Room");
        AddRoom(TMeshObject::CreateOwned(room->MeshObjects()), 5);
        room->BuildOctree();
        manager.Maps()->addMap(room);
        mover = scene.Objects()->AddNewChild<TGLDummyCube>();
        mover->SetName("Mover");
        movement = GetOrCreateFPSMovement(mover);
        movement->SetManager(&manager);
        movement->SetSphereRadius(0.5f);
        SetFPSMovementClock(FakeClock);
        fakeNow = 100000;
    }
    ~FPSMovement() override { SetFPSMovementClock(nullptr); }

    // Starts from p.
    void PlaceAt(const TAffineVector& p)
    {
        mover->Position()->SetPoint(p);
        movement->SetOldPosition(At());
    }
    // A step without moving.
    void Stay() { movement->DoProgress(TProgressTimes{0.02, 1}); }

    // The object moved from where it stands to target, then one step.
    void MoveTo(const TAffineVector& target, double dt = 0.02)
    {
        mover->Position()->SetPoint(target);
        movement->DoProgress(TProgressTimes{dt, 1});
    }
    TVector At() const { return mover->Position()->AsVector(); }

    TGLStage scene{nullptr};
    TGLFPSMovementManager manager{nullptr};
    TGLFreeForm* room = nullptr;
    TGLDummyCube* mover = nullptr;
    TGLBFPSMovement* movement = nullptr;
};

TEST_F(FPSMovement, HeadOnIntoAWallStopsJustShortOfTheContact)
{
    EXPECT_EQ(movement->OldPosition(), (TVector{0, 0, 0, 1}));
    MoveTo({10, 0, 0});
    // The contact is (5, 0, 0); the centre stays 1.0001 R before it and the slide is nothing.
    EXPECT_NEAR(At()[0], 5 - 1.0001f * 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(At()[1], 0);
    EXPECT_FLOAT_EQ(At()[2], 0);
    EXPECT_EQ(movement->OldPosition(), At());
    EXPECT_FLOAT_EQ(VectorLength(movement->Velocity()), 0);
    // The step ends before the contact is recorded; the position-only entry is older than DisplayTime.
    EXPECT_EQ(movement->CollisionStates()->Count(), 0);
}

TEST_F(FPSMovement, AtFortyFiveDegreesTheSphereSlidesAlongTheWall)
{
    PlaceAt({3, 0, 0});
    MoveTo({6, 3, 0});
    // It meets the wall at (5, 1.5); what is left of the move (1.5 along y) is kept along the wall.
    EXPECT_NEAR(At()[0], 4.49995f, 1e-5f);
    EXPECT_NEAR(At()[1], 3, 1e-5f);
    EXPECT_NEAR(movement->Velocity()[1], 1.5f, 1e-5f);
    EXPECT_NEAR(movement->Velocity()[0], 0, 1e-5f);
    ASSERT_EQ(movement->CollisionStates()->Count(), 1);
    const TCollisionState* s = movement->CollisionStates()->Items(0);
    EXPECT_NEAR(s->Contact[0], 5, 1e-5f);
    EXPECT_NEAR(s->Contact[1], 1.5f, 1e-5f);
    EXPECT_NEAR(s->Normal[0], -0.50005f, 1e-5f);
    EXPECT_NEAR(s->Position[0], 4.49995f, 1e-5f);
    EXPECT_EQ(s->Time, 100000);

    // Without a map of its group the request stands and the velocity is the last slide.
    movement->SetCollisionGroup(7);
    MoveTo({8, 3, 0});
    EXPECT_EQ(At(), (TVector{8, 3, 0, 1}));
    EXPECT_NEAR(movement->Velocity()[1], 1.5f, 1e-5f);
    // Maps without a free form are passed over.
    manager.Maps()->addMap(nullptr, 7);
    MoveTo({9, 3, 0});
    EXPECT_EQ(At(), (TVector{9, 3, 0, 1}));
}

TEST_F(FPSMovement, GravityAndTheRadius)
{
    movement->SetGravityEnabled(true);
    MoveTo({0, 0, 0}, 0.02);
    EXPECT_FLOAT_EQ(At()[1], -0.04f);
    movement->SetGravityEnabled(false);

    // A negative radius is the object's bounding-sphere radius: half extents (0.3, 0.4, 0) make 0.5.
    auto* box = scene.Objects()->AddNewChild<TGLCube>();
    box->SetCubeWidth(0.6f);
    box->SetCubeHeight(0.8f);
    box->SetCubeDepth(0);
    TGLBFPSMovement* own = GetOrCreateFPSMovement(box);
    own->SetManager(&manager);
    EXPECT_EQ(own->SphereRadius(), -1);
    box->Position()->SetPoint(0, 0, -10);
    own->DoProgress(TProgressTimes{0.02, 1});
    EXPECT_NEAR(box->Position()->AsVector()[2], -5 + 1.0001f * box->BoundingSphereRadius(), 1e-5f);
    EXPECT_NEAR(box->BoundingSphereRadius(), 0.5f, 1e-6f);

    // Radius 0 is a valid radius: a step inside the room goes where it is asked, and a point walking on into a
    // wall, head-on or slanting, stops on it however many steps it takes (the way back from a point's contact is
    // nothing, so there is no slide), and steps away from it freely.
    movement->SetSphereRadius(0);
    MoveTo({1, 2, 3});
    EXPECT_EQ(At(), (TVector{1, 2, 3, 1}));
    for (const TAffineVector step : {TAffineVector{0.3f, 0, 0}, TAffineVector{0.25f, 0.1f, 0}}) {
        PlaceAt({1, 2, 3});
        for (int i = 0; i < 40; ++i)
            MoveTo(VectorAdd(AffineVectorMake(At()), step));
        EXPECT_FLOAT_EQ(At()[0], 5);
        MoveTo(VectorAdd(AffineVectorMake(At()), {-1, 0, 0}));
        EXPECT_FLOAT_EQ(At()[0], 4);
    }
}

TEST_F(FPSMovement, TheNavigatorMovesTheBehavioursObjectAndGetsItsOwnBack)
{
    TGLNavigator navigator(nullptr);
    auto* camera = scene.Objects()->AddNewChild<TGLDummyCube>();
    navigator.SetObject(camera);
    manager.SetNavigator(&navigator);
    movement->MoveForward(2);
    EXPECT_EQ(navigator.MovingObject(), camera);
    EXPECT_FLOAT_EQ(At()[2], 2);
    movement->StrafeVertical(1);
    EXPECT_FLOAT_EQ(At()[1], 1);
    movement->TurnHorizontal(90);
    EXPECT_NEAR(std::fabs(mover->Direction()->AsVector()[0]), 1, 1e-5f);
    EXPECT_EQ(navigator.MovingObject(), camera);
    EXPECT_EQ(camera->Position()->AsVector(), (TVector{0, 0, 0, 1}));

    movement->SetManager(nullptr);
    EXPECT_THAT(ErrorOf([&] { movement->MoveForward(1); }),
                testing::HasSubstr("Manager not assigned on TGLBFPSMovement behaviour!"));
    EXPECT_THAT(ErrorOf([&] {
                    movement->DoProgress(TProgressTimes{0.02, 1});
                }),
                testing::HasSubstr("FPS Manager not assigned to behaviour."));
}

TEST_F(FPSMovement, AFreedManagerOrNavigatorIsForgotten)
{
    auto* navigator = new TGLNavigator(nullptr);
    auto* own = new TGLFPSMovementManager(nullptr);
    own->SetNavigator(navigator);
    delete navigator;
    EXPECT_EQ(own->Navigator(), nullptr);
    movement->SetManager(own);
    movement->MoveForward(1); // no navigator: nothing moves
    EXPECT_EQ(At(), (TVector{0, 0, 0, 1}));
    delete own;
    EXPECT_EQ(movement->Manager(), nullptr);
    EXPECT_THAT(ErrorOf([&] {
                    movement->DoProgress(TProgressTimes{0.02, 1});
                }),
                testing::HasSubstr("FPS Manager not assigned to behaviour."));

    // A freed map leaves its item.
    TGLMapCollectionItem* item = manager.Maps()->findMap(room);
    ASSERT_NE(item, nullptr);
    delete room;
    EXPECT_EQ(item->Map(), nullptr);
}

TEST_F(FPSMovement, MapsKeepTheirGroupAndLiveOnlyInAManager)
{
    TGLMapCollectionItem* item = manager.Maps()->findMap(room);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), "FPSMovementMap");
    EXPECT_EQ(item->CollisionGroup(), 0);
    auto* other = scene.Objects()->AddNewChild<TGLFreeForm>();
    EXPECT_EQ(manager.Maps()->findMap(other), nullptr);
    TGLMapCollectionItem* second = manager.Maps()->addMap(other, 3);
    EXPECT_EQ(manager.Maps()->addMap(other, 5), second);
    EXPECT_EQ(second->CollisionGroup(), 3);
    EXPECT_EQ(manager.Maps()->Count(), 2);

    TGLMapCollection loose;
    EXPECT_THAT(ErrorOf([&] { loose.addMap(other); }),
                testing::HasSubstr("TGLMapCollectionItem must belong to a TGLFPSMovementManager"));
}

TEST_F(FPSMovement, RecordsByHand)
{
    movement->SetCollisionGroup(2);
    movement->SetGravityEnabled(true);
    // Behaviour base 0, version 0, group 2, Single 0.5, True, False, "FPS".
    const std::string record = "02 00 02 00 02 02 0F 00 00 00 3F 09 08 06 03 46 50 53";
    EXPECT_EQ(Hex(WriteRecord(*movement)), record);

    TGLBFPSMovement* read = GetOrCreateFPSMovement(scene.Objects()->AddNewChild<TGLDummyCube>());
    // The radius as a ten-byte Float also loads.
    ReadRecord(*read, Bytes("02 00 02 00 02 04 05 00 00 00 00 00 00 00 C0 FF 3F 08 09 06 03 46 50 53"));
    EXPECT_EQ(read->CollisionGroup(), 4);
    EXPECT_EQ(read->SphereRadius(), 1.5f);
    EXPECT_FALSE(read->GravityEnabled());
    EXPECT_TRUE(read->ShowArrows());
    EXPECT_EQ(read->Manager(), nullptr);
    EXPECT_EQ(read->PendingManagerName(), "FPS");
    read->GetOwnerObject()->Behaviours()->Loaded();
    EXPECT_EQ(read->Manager(), &manager);
    EXPECT_EQ(read->PendingManagerName(), "");
    EXPECT_EQ(read->Arrow(0)->Parent(), scene.Objects()) << "ShowArrows went through its setter";
    EXPECT_TRUE(read->TrailObject()->Visible());

    EXPECT_THAT(ErrorOf([&] { ReadRecord(*read, Bytes("02 00 02 01 02 00 0F 00 00 00 3F 08 08 06 00")); }),
                testing::HasSubstr("Wrong ArchiveVersion for TGLBFPSMovement"));

    TGLMapCollectionItem* item = manager.Maps()->Map(0);
    item->SetCollisionGroup(6);
    // Item base 0 and name, version 0, group 6, "Room".
    EXPECT_EQ(Hex(WriteRecord(*item)),
              "02 00 06 0E 46 50 53 4D 6F 76 65 6D 65 6E 74 4D 61 70 02 00 02 06 06 04 52 6F 6F 6D");
    EXPECT_THAT(ErrorOf([&] { ReadRecord(*item, Bytes("02 00 06 01 6D 02 01 02 00 06 00")); }),
                testing::HasSubstr("Wrong ArchiveVersion for TGLMapCollectionItem"));
}

// Lists the components that have no parent; the scene lists its objects.
class TWorldRoot : public TComponent {
    VX_CLASS(TWorldRoot, TComponent)
public:
    using TComponent::TComponent;
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            if (!Components(i)->HasParent())
                proc(Components(i));
    }
};

std::string ComponentText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    return text.DataString();
}

TEST(FPSMovementWorld, MapsDataRoundTripsAndFindsTheMapsByName)
{
    TStringStream stream;
    {
        TWorldRoot root(nullptr);
        root.SetName("World");
        auto* scene = new TGLStage(&root);
        scene->SetName("Scene");
        auto* manager = new TGLFPSMovementManager(&root);
        manager->SetName("Walk");
        manager->SetScene(scene);
        manager->DisplayTime = 500;
        EXPECT_EQ(ComponentText(manager).find("MapsData"), std::string::npos);
        auto* room = scene->Objects()->AddNewChild<TGLFreeForm>();
        room->SetName("Room");
        manager->Maps()->addMap(room, 2);
        auto* mover = scene->Objects()->AddNewChild<TGLDummyCube>();
        mover->SetName("Mover");
        GetOrCreateFPSMovement(mover)->SetManager(manager);
        EXPECT_NE(ComponentText(manager).find("MapsData"), std::string::npos);
        WriteComponentToStream(stream, &root);
    }
    stream.SetPosition(0);
    TWorldRoot read(nullptr);
    ReadComponentFromStream(stream, &read);
    auto* manager = dynamic_cast<TGLFPSMovementManager*>(read.FindComponent("Walk"));
    auto* room = dynamic_cast<TGLFreeForm*>(read.FindComponent("Room"));
    auto* mover = dynamic_cast<TGLDummyCube*>(read.FindComponent("Mover"));
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(room, nullptr);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(manager->DisplayTime, 500);
    EXPECT_EQ(manager->MovementScale, 4);
    ASSERT_EQ(manager->Maps()->Count(), 1);
    EXPECT_EQ(manager->Maps()->Map(0)->Map(), room);
    EXPECT_EQ(manager->Maps()->Map(0)->CollisionGroup(), 2);
    EXPECT_EQ(GetFPSMovement(mover)->Manager(), manager);
}

// ---- Debug drawing ----

struct TGrey {
    std::vector<float> lineColours; // the colours of GL_LINES, one a segment
    int stripVertices = 0;
};

TGrey Drawn(const test::TGLStub& stub)
{
    TGrey d;
    int mode = -1;
    for (const std::string& call : stub.Calls()) {
        int m = 0;
        float r = 0, g = 0, b = 0;
        if (std::sscanf(call.c_str(), "glBegin(%d)", &m) == 1)
            mode = m;
        else if (call == "glEnd()")
            mode = -1;
        else if (mode == GL_LINES && std::sscanf(call.c_str(), "glColor3f(%f, %f, %f)", &r, &g, &b) == 3)
            d.lineColours.push_back(r);
        else if (mode == GL_LINE_STRIP && call.rfind("glVertex3f(", 0) == 0)
            ++d.stripVertices;
    }
    return d;
}

TEST_F(FPSMovement, ArrowsShowTheFirstThreeContactsOfAStep)
{
    movement->SetShowArrows(true);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(movement->Arrow(i)->Parent(), scene.Objects()) << i;
    EXPECT_EQ(movement->TrailObject()->Parent(), scene.Objects());
    EXPECT_TRUE(movement->TrailObject()->Visible());
    // A saved scene keeps none of them.
    mover->SetName("Mover");
    const std::string saved = ComponentText(&scene);
    EXPECT_NE(saved.find("TGLDummyCube"), std::string::npos);
    EXPECT_EQ(saved.find("TGLArrowLine"), std::string::npos);
    EXPECT_EQ(saved.find("TGLDirectOpenGL"), std::string::npos);
    // Diagonally into a corner: the wall z = 5 first, then y = 5, then x = 5, where nothing is left to slide.
    PlaceAt({2, 3, 4});
    MoveTo({12, 13, 14});
    EXPECT_NEAR(At()[0], 4.49995f, 1e-5f);
    EXPECT_NEAR(At()[1], 4.49995f, 1e-5f);
    EXPECT_NEAR(At()[2], 4.49995f, 1e-5f);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(movement->Arrow(i)->Visible()) << i;
    // The red arrow stands on the first contact (2.5, 3.5, 5), half its length out along the normal.
    TGLArrowLine* red = movement->Arrow(0);
    EXPECT_NEAR(red->Scale()->AsVector()[2], 0.50005f, 1e-5f);
    EXPECT_NEAR(red->Direction()->AsVector()[2], -1, 1e-5f);
    EXPECT_NEAR(red->Position()->AsVector()[0], 2.5f, 1e-5f);
    EXPECT_NEAR(red->Position()->AsVector()[1], 3.5f, 1e-5f);
    EXPECT_NEAR(red->Position()->AsVector()[2], 5 - 0.250025f, 1e-5f);
    EXPECT_NEAR(movement->Arrow(2)->Position()->AsVector()[0], 5 - 0.250025f, 1e-5f);
    EXPECT_EQ(red->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{1, 0, 0, 1}));
    EXPECT_EQ(movement->Arrow(1)->Material()->FrontProperties()->Diffuse()->Color(),
              (TColorVector{0, 128 / 255.0f, 0, 1}));
    EXPECT_FLOAT_EQ(movement->Arrow(4)->Material()->FrontProperties()->Diffuse()->Color()[0], 192 / 255.0f);
    EXPECT_EQ(red->Slices(), 16);
    EXPECT_EQ(red->TopArrowHeadHeight(), 0.1f);
    EXPECT_EQ(red->BottomRadius(), 0.02f);

    Stay();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(movement->Arrow(i)->Visible()) << i;

    movement->SetShowArrows(false);
    EXPECT_FALSE(movement->TrailObject()->Visible());
}

TEST_F(FPSMovement, TheTrailGreysContactsWithAge)
{
    PlaceAt({3, 0, 0});
    MoveTo({6, 3, 0}); // a contact at 100000
    fakeNow += 1500;
    Stay();
    ASSERT_EQ(movement->CollisionStates()->Count(), 2);
    EXPECT_EQ(movement->LastCleanupTime(), 101500);
    test::TGLStub stub;
    TRenderContextInfo rci;
    movement->TrailObject()->BuildList(rci);
    const TGrey d = Drawn(stub);
    EXPECT_EQ(d.stripVertices, 2);
    ASSERT_EQ(d.lineColours.size(), 2u);
    EXPECT_FLOAT_EQ(d.lineColours[0], 0.25f);
    EXPECT_EQ(stub.Calls().front(), test::TGLStub::Call("glColor3f", 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(stub.Count("glPushAttrib"), 1);
    EXPECT_EQ(stub.Count("glPopAttrib"), 1);
    // At the root the world's frame is the trail's: nothing to undo.
    EXPECT_EQ(stub.Count("glMultMatrixf"), 0);

    // Past DisplayTime the contact leaves the trail, and the position-only entries behind it.
    fakeNow += 501;
    Stay();
    EXPECT_EQ(movement->CollisionStates()->Count(), 0);
}

// An object under a moved and scaled parent collides where it stands in the world: its position is its parent's,
// the maps, the contacts, the arrows' places and the trail the world's.
TEST_F(FPSMovement, UnderAMovedParentTheWorldPlacesEverything)
{
    auto* holder = scene.Objects()->AddNewChild<TGLDummyCube>();
    holder->Position()->SetPoint(10, 0, 0);
    holder->Scale()->SetVector(2, 2, 2);
    auto* walker = holder->AddNewChild<TGLDummyCube>();
    walker->Position()->SetPoint(-4, 0, 0); // (2, 0, 0) in the world
    TGLBFPSMovement* own = GetOrCreateFPSMovement(walker);
    own->SetManager(&manager);
    own->SetSphereRadius(0.5f);
    own->SetShowArrows(true);
    EXPECT_EQ(own->Arrow(0)->Parent(), holder);
    walker->Position()->SetPoint(-1.5f, 1.5f, 0); // (7, 3, 0), past the wall x = 5
    own->DoProgress(TProgressTimes{0.02, 1});
    // It meets the wall at (5, 1.5) in the world and slides along it to y = 3: 1.0001 R before the wall in the
    // world is (4.49995 - 10) / 2 in the holder.
    EXPECT_NEAR(walker->Position()->AsVector()[0], -2.750025f, 1e-5f);
    EXPECT_NEAR(walker->Position()->AsVector()[1], 1.5f, 1e-5f);
    EXPECT_NEAR(walker->AbsolutePosition()[0], 4.49995f, 1e-5f);
    EXPECT_EQ(own->OldPosition(), walker->Position()->AsVector());
    // The red arrow stands on the contact in the world, half the way back out along the normal.
    TGLArrowLine* red = own->Arrow(0);
    EXPECT_TRUE(red->Visible());
    EXPECT_NEAR(red->AbsolutePosition()[0], 5 - 0.250025f, 1e-5f);
    EXPECT_NEAR(red->AbsolutePosition()[1], 1.5f, 1e-5f);
    EXPECT_NEAR(red->Scale()->AsVector()[2] * 2, 0.50005f, 1e-5f);
    EXPECT_NEAR(own->Arrow(3)->AbsolutePosition()[0], 5, 1e-5f);
    // The trail holds the world's points and is drawn with the holder's frame undone.
    ASSERT_EQ(own->CollisionStates()->Count(), 1);
    EXPECT_NEAR(own->CollisionStates()->Items(0)->Contact[0], 5, 1e-5f);
    EXPECT_NEAR(own->CollisionStates()->Items(0)->Position[0], 4.49995f, 1e-5f);
    test::TGLStub stub;
    TRenderContextInfo rci;
    own->TrailObject()->BuildList(rci);
    EXPECT_EQ(stub.Count("glPushMatrix"), 1);
    EXPECT_EQ(stub.Count("glMultMatrixf"), 1);
    EXPECT_EQ(stub.Count("glPopMatrix"), 1);
}

TEST(FPSMovementTeardown, AFreedSceneWithArrowsShownFreesEachArrowOnce)
{
    for (bool moverFirst : {false, true}) {
        TGLFPSMovementManager manager(nullptr);
        auto* scene = new TGLStage(nullptr);
        auto* holder = scene->Objects()->AddNewChild<TGLDummyCube>();
        auto* mover = holder->AddNewChild<TGLDummyCube>();
        TGLBFPSMovement* movement = GetOrCreateFPSMovement(mover);
        movement->SetManager(&manager);
        movement->SetShowArrows(true);
        EXPECT_EQ(movement->Arrow(5)->Parent(), holder);
        if (moverFirst)
            delete mover;
        else
            delete holder;
        EXPECT_EQ(scene->Objects()->Count(), moverFirst ? 1 : 0);
        if (moverFirst) {
            EXPECT_EQ(holder->Count(), 0) << "the behaviour took its arrows with it";
        }
        delete scene;
    }
}

} // namespace
} // namespace vx
