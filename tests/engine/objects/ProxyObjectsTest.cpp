// The colour, material, actor and free-form proxies: what each gives its master while it draws it, the library
// material names they keep while no library is there, the actor proxy's own frames and bone records, the octree
// tests at the proxy's place, and the stored forms.
#include "engine/objects/GLProxyObjects.h"

#include "engine/objects/GLMaterialMultiProxy.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// Builds small scenes in memory, draws them and compares single pixels, golden images and the
// state left in masters and proxies. TObjectsScene owns the scene and supplies the frames; the
// helpers below make the meshes, time steps and library materials, and a fixture for each larger
// group puts the objects in their starting state. Drawing is part of many checks: what a master
// keeps, a proxy's advanced frame and its bone records are read after a frame, so moving such a
// read before Frame() changes its meaning. The last test writes all four proxy kinds out and reads
// them back.
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kRed{255, 0, 0};
constexpr TRGB kGreen{0, 255, 0};
constexpr TRGB kBlue{0, 0, 255};

// A model of one face-grouped triangle with `frames` morph targets; target i is the triangle (0, 0), (1, 0),
// (0, 1) moved i along X.
std::string MorphModel(int frames)
{
    // Has no owner and lives on the stack, because only its saved bytes are wanted.
    TGLFreeForm source(nullptr);
    auto* mo = new TMorphableMeshObject();
    source.MeshObjects()->Add(mo);
    // In this mode triangles come from the face groups' indices, so the three vertices draw
    // nothing until the index list below refers to them.
    mo->SetMode(momFaceGroups);
    const TAffineVector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const TAffineVector& c : corners) {
        mo->Vertices()->Add(c);
        mo->Normals()->Add(TAffineVector{0, 0, 1});
    }
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int i : {0, 1, 2})
        group->Add(i);
    // Targets carry vertices only. Target 3, for example, spans x from 3 to 4, and target 0 equals
    // the base mesh, so a pixel's or a ray's x tells which frame was used.
    for (int f = 0; f < frames; ++f) {
        TMeshMorphTarget* t = TMeshMorphTarget::CreateOwned(mo->MorphTargets());
        for (const TAffineVector& c : corners)
            t->Vertices()->Add(TAffineVector{c[0] + static_cast<float>(f), c[1], c[2]});
    }
    TStringStream stream("");
    // Saved and loaded under the same file name, so that the reader matches the format written
    // here.
    source.SaveToStream("model.glsm", &stream);
    return stream.DataString();
}

void LoadMorphModel(TGLActor& actor, int frames)
{
    TStringStream stream(MorphModel(frames));
    actor.LoadFromStream("model.glsm", &stream);
}

// The twelve triangles of the box from -half to half.
void LoadBox(TGLBaseMesh& mesh, float half)
{
    auto* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetMode(momTriangles);
    // Maps 0 to the negative side and 1 to the positive: with half = 0.5 the corner (1, 0, 1)
    // becomes (0.5, -0.5, 0.5).
    const auto v = [half](int x, int y, int z) {
        return TAffineVector{x ? half : -half, y ? half : -half, z ? half : -half};
    };
    // Each row is one side, its corners running counter-clockwise seen from outside, so the
    // normals point outwards. The octree test relies on this when it expects a normal of +1 along
    // Z on the top side.
    const int faces[6][4][3] = {
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
        {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};
    // Splits each side into the triangles 0-1-2 and 0-2-3: six sides of six vertices give 36
    // vertices, hence twelve triangles.
    for (const auto& f : faces)
        for (int k : {0, 1, 2, 0, 2, 3})
            mo->Vertices()->Add(v(f[k][0], f[k][1], f[k][2]));
    // The vertices were added directly to the mesh object's list, so the mesh has to be told that
    // its contents changed.
    mesh.StructureChanged();
}

// Fills in the elapsed time alone; the other fields keep their defaults, so a test using it must
// not depend on an absolute time.
TProgressTimes Step(double seconds)
{
    TProgressTimes times;
    times.deltaTime = seconds;
    return times;
}

// The material belongs to the library's collection. It is returned so that tests can compare
// pointers, which tells apart materials of the same name in different libraries.
TGLLibMaterial* AddColour(TGLMaterialLibrary& library, const std::string& name, const TColorVector& colour)
{
    TGLLibMaterial* material = library.Materials()->Add();
    material->SetName(name);
    material->Material()->FrontProperties()->Diffuse()->SetColor(colour);
    return material;
}

// ---- Colour proxies ----

TEST(ColorProxy, EachProxyDrawsTheMasterInItsColourAndTheMasterKeepsTheLast)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere");
    // With the master hidden, what appears in the image comes from the proxies, which draw it all
    // the same.
    sphere->SetVisible(false);
    const TColorVector colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        auto* proxy = s.Add<TGLColorProxy>("Proxy" + std::to_string(i));
        // Places the proxies at x = -2, 0 and 2, leaving a gap at x = 1 that is checked to be
        // background.
        proxy->Position()->SetPoint(static_cast<float>(2 * i - 2), 0, 0);
        proxy->SetMasterObject(sphere);
        proxy->FrontColor()->Diffuse()->SetColor(colours[i]);
    }
    test::TRGBAImage image = s.Frame();
    const int row = TObjectsScene::Row(0);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-2), row), kRed);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), row), kGreen);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(2), row), kBlue);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1), row), kBlack);
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("color_proxies")));
    // The master keeps the colour of the proxy that drew it last.
    EXPECT_EQ(sphere->Material()->FrontProperties()->Diffuse()->Color(), colours[2]);
    // Shows that the colour left on the master is really drawn with: alone at the origin it comes
    // out blue, the third proxy's colour, where the green proxy stood before.
    sphere->SetVisible(true);
    for (int i = 0; i < 3; ++i)
        s.scene->FindSceneObject("Proxy" + std::to_string(i))->SetVisible(false);
    test::TRGBAImage alone = s.Frame();
    EXPECT_EQ(TObjectsScene::At(alone, TObjectsScene::Column(0), row), kBlue);
}

TEST(ColorProxy, AProxyReachedAgainThroughItsMasterDrawsItOnce)
{
    TObjectsScene s;
    // The master draws through its child the proxy, whose master it is.
    auto* master = s.Add<TGLDirectOpenGL>("Master");
    int draws = 0;
    // The handler is a method bound to an object, so the count is reached through a pointer to the
    // test's local variable.
    struct TCounter : TObject {
        int* count = nullptr;
        void Draw(TObject*, TRenderContextInfo&) { ++*count; }
    } counter;
    counter.count = &draws;
    master->OnRender = TDirectRenderEvent(MakeMethod<&TCounter::Draw>(&counter));
    // Making the proxy a child of its own master closes a loop: drawing the master draws the
    // proxy, which draws the master again.
    auto* proxy = s.Add<TGLColorProxy>("Proxy", master);
    proxy->SetMasterObject(master);
    // Colour proxies refuse some masters silently. Without this check a refusal would show up only
    // as a wrong count at the end.
    ASSERT_EQ(proxy->MasterObject(), master);
    s.Frame();
    // Once as the scene's object, once through the proxy; the proxy met again inside draws nothing.
    EXPECT_EQ(draws, 2);
}

TEST(ColorProxy, OnlyObjectsWithAMaterialAreTakenAsMasters)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere");
    auto* proxy = s.Add<TGLColorProxy>("Proxy");
    proxy->SetMasterObject(sphere);
    auto* plain = s.Add<TGLProxyObject>("Plain");
    // A refused object is ignored without an error, whereas nil below is accepted and clears the
    // master.
    proxy->SetMasterObject(plain);
    EXPECT_EQ(proxy->MasterObject(), sphere) << "a node without material keeps the old master";
    proxy->SetMasterObject(nullptr);
    EXPECT_EQ(proxy->MasterObject(), nullptr);
}

// ---- Material proxies ----

struct TMaterialProxyScene {
    // Must stay the first member: the initialisers below run in declaration order and use the
    // scene and its owner.
    TObjectsScene s;
    TGLMaterialLibrary* library = new TGLMaterialLibrary(s.owner.get());
    TGLSphere* sphere = s.Add<TGLSphere>("Sphere");
    TGLMaterialProxy* proxy = s.Add<TGLMaterialProxy>("Proxy");

    // Leaves the proxy without a library on purpose, since the tests differ in when they set one.
    // The sphere is hidden, so the colour at the centre is the one the proxy draws it in.
    TMaterialProxyScene()
    {
        library->SetName("Lib");
        AddColour(*library, "Red", {1, 0, 0, 1});
        AddColour(*library, "Green", {0, 1, 0, 1});
        sphere->SetVisible(false);
        proxy->SetMasterObject(sphere);
    }
    // Draws a complete frame on each call, so besides reading the pixel it also brings about
    // whatever drawing leaves behind on the sphere.
    TRGB Centre()
    {
        test::TRGBAImage image = s.Frame();
        return TObjectsScene::At(image, 32, 32);
    }
};

TEST(MaterialProxy, TheMasterDrawsWithTheProxysLibraryMaterial)
{
    TMaterialProxyScene m;
    m.proxy->SetMaterialLibrary(m.library);
    m.proxy->SetMasterLibMaterialName("Green");
    EXPECT_EQ(m.proxy->MasterLibMaterial(), m.library->LibMaterialByName("Green"));
    EXPECT_EQ(m.Centre(), kGreen);
    // Depends on the Centre() call above: drawing through the proxy leaves the library material
    // set on the master.
    EXPECT_EQ(m.sphere->Material()->GetLibMaterial(), m.library->LibMaterialByName("Green"));
    // Goes through dynamic_cast because code that knows only the interface must be able to reach
    // it from the object.
    auto* holder = dynamic_cast<IGLMaterialLibraryHolder*>(m.proxy);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetMaterialLibrary(), m.library);
    // A name the library does not have resolves to nothing and is not kept.
    m.proxy->SetMasterLibMaterialName("Blue");
    EXPECT_EQ(m.proxy->MasterLibMaterial(), nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "");
}

TEST(MaterialProxy, WithoutALibraryTheNameStaysPendingAndANewLibraryResolvesIt)
{
    TMaterialProxyScene m;
    // Written out instead of using EXPECT_THROW because the message is checked as well as the
    // type.
    try {
        m.proxy->SetMasterLibMaterialName("Red");
        ADD_FAILURE() << "no error without a library";
    } catch (const ETexture& e) {
        EXPECT_STREQ(e.what(), "Error: Material Library not defined!");
    }
    // The setter threw but still kept the name; this is what lets a library set later resolve it.
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "Red");
    EXPECT_EQ(m.proxy->MasterLibMaterial(), nullptr);
    m.proxy->SetMaterialLibrary(m.library);
    EXPECT_EQ(m.proxy->MasterLibMaterial(), m.library->LibMaterialByName("Red"));
    EXPECT_EQ(m.Centre(), kRed);

    // Nil forgets a pending name.
    m.proxy->SetMaterialLibrary(nullptr);
    EXPECT_NO_THROW(m.proxy->SetMaterialLibrary(nullptr));
    EXPECT_THROW(m.proxy->SetMasterLibMaterialName("Green"), ETexture);
    // The library is already nil, so this call changes nothing, and the name left pending by the
    // throwing call stays.
    m.proxy->SetMaterialLibrary(nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "Green") << "unchanged library: nothing forgotten";
}

TEST(MaterialProxy, AFreedLibraryOrMaterialLeavesTheNameForTheNextLibrary)
{
    TMaterialProxyScene m;
    m.proxy->SetMaterialLibrary(m.library);
    m.proxy->SetMasterLibMaterialName("Green");
    EXPECT_EQ(m.Centre(), kGreen);
    // The library is destroyed while proxy and sphere still refer to it. Both must drop their
    // pointers, and the proxy must fall back from the material to its name.
    delete m.library;
    EXPECT_EQ(m.proxy->MaterialLibrary(), nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterial(), nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "Green");
    EXPECT_EQ(m.sphere->Material()->GetLibMaterial(), nullptr);
    // The master draws in its own material meanwhile.
    const TColorVector& own = m.sphere->Material()->FrontProperties()->Diffuse()->Color();
    // Converts each channel to a byte with rounding: 0.8 * 255 + 0.5 = 204.5, cut to 204.
    EXPECT_EQ(m.Centre(), (TRGB{int(own[0] * 255 + 0.5f), int(own[1] * 255 + 0.5f), int(own[2] * 255 + 0.5f)}));

    auto* second = new TGLMaterialLibrary(m.s.owner.get());
    AddColour(*second, "Red", {1, 0, 0, 1});
    // Added after "Red", so a proxy that merely took the first material would fail the checks
    // below.
    TGLLibMaterial* green = AddColour(*second, "Green", {0, 1, 0, 1});
    m.proxy->SetMaterialLibrary(second);
    EXPECT_EQ(m.proxy->MasterLibMaterial(), green);
    EXPECT_EQ(m.Centre(), kGreen);

    // A material leaving a library that stays turns back into its name too.
    delete green;
    EXPECT_EQ(m.proxy->MasterLibMaterial(), nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "Green");
    // Puts a "Green" back into the second library for the last step, which returns there after the
    // third.
    AddColour(*second, "Green", {0, 1, 0, 1});
    auto* third = new TGLMaterialLibrary(m.s.owner.get());
    TGLLibMaterial* thirdGreen = AddColour(*third, "Green", {0, 0, 1, 1});
    // At this point the proxy holds only the pending name. In the last step it holds a resolved
    // material instead, so both ways of carrying the name to another library are covered.
    m.proxy->SetMaterialLibrary(third);
    EXPECT_EQ(m.proxy->MasterLibMaterial(), thirdGreen);
    // Changing libraries carries the name over.
    m.proxy->SetMaterialLibrary(second);
    EXPECT_EQ(m.proxy->MasterLibMaterial(), second->LibMaterialByName("Green"));
}

TEST(MaterialProxy, ALibraryThatOnlyLeavesItsOwnerCallsNoProxyAfterwards)
{
    // The library lives on under another owner; the proxies forget it and must no longer hear of its materials,
    // also once they are freed (the sanitizer build catches a call into a freed proxy).
    TMaterialProxyScene m;
    m.proxy->SetMaterialLibrary(m.library);
    m.proxy->SetMasterLibMaterialName("Green");
    auto* actorProxy = m.s.Add<TGLActorProxy>("ActorProxy");
    actorProxy->SetMaterialLibrary(m.library);
    auto* multi = m.s.Add<TGLMaterialMultiProxy>("Multi");
    multi->SetMaterialLibrary(m.library);
    multi->MasterObjects()->Add(m.sphere, m.library->LibMaterialByName("Red"), 0, 100);
    TComponent elsewhere(nullptr);
    // Moves the library to another owner without destroying it. The proxies learn that it has gone
    // while its materials still exist, so they have to sign off from those as well.
    m.s.owner->RemoveComponent(m.library);
    elsewhere.InsertComponent(m.library);
    EXPECT_EQ(m.proxy->MaterialLibrary(), nullptr);
    EXPECT_EQ(m.proxy->MasterLibMaterialName(), "Green");
    EXPECT_EQ(actorProxy->MaterialLibrary(), nullptr);
    EXPECT_EQ(multi->MaterialLibrary(), nullptr);
    EXPECT_EQ(multi->MasterObjects()->Items(0)->MasterLibMaterialName(), "Red");
    // The order matters: the proxies go first and the materials after them, so that a proxy still
    // registered with a material would be called after its end.
    delete m.proxy;
    delete actorProxy;
    delete multi;
    delete m.library->LibMaterialByName("Green");
    delete m.library->LibMaterialByName("Red");
    // Deleting a material also takes it out of its library's collection.
    EXPECT_EQ(m.library->Materials()->Count(), 0);
}

TEST(MaterialProxy, AStoredNameBeforeItsLibraryIsResolvedWhenTheLibraryArrives)
{
    // A world read on its own: the library is another component of it, found only once it is there.
    TStringStream text("object Scene: TGLStage\r\n"
                       "  object Proxy: TGLMaterialProxy\r\n"
                       "    MasterLibMaterialName = 'Green'\r\n"
                       "    MaterialLibrary = Elsewhere.Lib\r\n"
                       "  end\r\n"
                       "end\r\n");
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    // The conversion leaves the stream at its end, so it is rewound before loading.
    binary.SetPosition(0);
    TObjectsScene s;
    // The name precedes the library in the text, and the library cannot be found yet. Setting a
    // name without a library throws elsewhere in these tests, but loading must get through and
    // keep the name pending.
    ASSERT_NO_THROW(s.scene->LoadFromStream(binary));
    auto* proxy = dynamic_cast<TGLMaterialProxy*>(s.scene->FindSceneObject("Proxy"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->MaterialLibrary(), nullptr);
    EXPECT_EQ(proxy->MasterLibMaterialName(), "Green");

    TComponent elsewhere(nullptr);
    elsewhere.SetName("Elsewhere");
    auto* library = new TGLMaterialLibrary(&elsewhere);
    library->SetName("Lib");
    TGLLibMaterial* green = AddColour(*library, "Green", {0, 1, 0, 1});
    // The lookup captures a local component, so it is registered under that component's address
    // and removed by the same key as soon as the references are resolved.
    RegisterFindGlobalComponentProc(
        [&elsewhere](const std::string& name) -> TComponent* {
            return SameIdent(name, "Elsewhere") ? &elsewhere : nullptr;
        },
        &elsewhere);
    // Retries the references left open by loading. "Elsewhere.Lib" is now found through the lookup
    // registered above, and setting the library resolves the pending name.
    GlobalFixupReferences();
    UnregisterFindGlobalComponentProc(&elsewhere);
    EXPECT_EQ(proxy->MaterialLibrary(), library);
    EXPECT_EQ(proxy->MasterLibMaterial(), green);
    // Frees the proxy while the library is alive; `elsewhere`, which owns the library, ends before
    // the scene does.
    delete proxy;
}

// ---- Actor proxies ----

// An actor of ten frames (frame i: the triangle moved i along X) at frame 2, a quarter on the way to 3, and the
// animations "Low" (frames 0 and 1) and "High" (frames 3 and 4). It draws in its material's grey.
struct TActorScene {
    TObjectsScene s;
    TGLActor* actor = s.Add<TGLActor>("Actor");

    TActorScene()
    {
        LoadMorphModel(*actor, 10);
        actor->Animations()->Add()->SetAsString("\"Low\",0,1");
        actor->Animations()->Add()->SetAsString("\"High\",3,4");
        // Frame 2 and its fraction lie outside both animations, so an actor that picks up a
        // proxy's frame, or a proxy that takes over the actor's, is noticed.
        actor->SetCurrentFrame(2);
        actor->SetCurrentFrameDelta(0.25f);
    }
    // The master is set before the animation because the name is looked up among the master's
    // animations; the other way round the proxy's frames would stay at 0.
    TGLActorProxy* AddProxy(const std::string& name, const std::string& animation, TGLBaseSceneObject* parent = nullptr)
    {
        auto* proxy = s.Add<TGLActorProxy>(name, parent);
        proxy->SetMasterObject(actor);
        proxy->SetAnimation(animation);
        return proxy;
    }
};

TEST(ActorProxy, ProxiesDrawTheirOwnFramesAndTheActorKeepsItsOwn)
{
    TActorScene a;
    a.actor->SetVisible(false);
    TGLActorProxy* low = a.AddProxy("LowProxy", "Low");
    low->Position()->SetPoint(-3, 1, 0);
    TGLActorProxy* high = a.AddProxy("HighProxy", "High");
    high->Position()->SetPoint(-3, -2, 0);
    EXPECT_EQ(low->StartFrame(), 0);
    EXPECT_EQ(high->StartFrame(), 3);
    EXPECT_EQ(high->CurrentFrame(), 3);
    EXPECT_EQ(high->EndFrame(), 4);
    EXPECT_FALSE(high->ProxyOptions().Contains(pooTransformation));

    // The two black points are the cross-checks. Low drawing frame 3 would cover x = 0.2 above y =
    // 1, and High drawing frame 0 would cover x = -2.8 above y = -2.
    test::TRGBAImage image = a.s.Frame();
    // Low draws frame 0 (x -3 .. -2 above y 1), High frame 3 (x 0 .. 1 above y -2).
    const TRGB grey{204, 204, 204};
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-2.8f), TObjectsScene::Row(1.2f)), grey);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.2f), TObjectsScene::Row(1.2f)), kBlack);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.2f), TObjectsScene::Row(-1.8f)), grey);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-2.8f), TObjectsScene::Row(-1.8f)), kBlack);
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("actor_proxies")));
    EXPECT_EQ(a.actor->CurrentFrame(), 2);
    EXPECT_EQ(a.actor->CurrentFrameDelta(), 0.25f);
    // The actor's range must also be back at all ten frames, not left at the range of the
    // animation drawn last.
    EXPECT_EQ(a.actor->StartFrame(), 0);
    EXPECT_EQ(a.actor->EndFrame(), 9);
}

TEST(ActorProxy, ProgressAdvancesTheProxysFramesNotTheActors)
{
    TActorScene a;
    a.actor->SetAnimationMode(aamLoop);
    a.actor->SetCurrentFrameDelta(0);
    TGLActorProxy* proxy = a.AddProxy("Proxy", "High");
    // The actor's interval is 100 ms: 0.15 s is a frame and a half.
    proxy->DoProgress(Step(0.15));
    EXPECT_EQ(proxy->CurrentTime().deltaTime, 0.15);
    // The frame position is read after drawing, not straight after DoProgress, where only the
    // stored times are checked.
    a.s.Frame();
    // From frame 3 the step of 0.15 s at 0.1 s a frame leads to 3 + 1.5 = 4.5: frame 4 with a
    // fraction of 0.5.
    EXPECT_EQ(proxy->CurrentFrame(), 4);
    EXPECT_NEAR(proxy->CurrentFrameDelta(), 0.5f, 1e-5f);
    EXPECT_EQ(a.actor->CurrentFrame(), 2);
    EXPECT_EQ(a.actor->CurrentFrameDelta(), 0);
}

TEST(ActorProxy, AnAnimationSetBeforeTheMasterChangesNothingUntilSetAgain)
{
    TActorScene a;
    auto* proxy = a.s.Add<TGLActorProxy>("Proxy");
    // Without a master there are no animations to search, so just the name is kept.
    proxy->SetAnimation("High");
    EXPECT_EQ(proxy->Animation(), "High");
    proxy->SetMasterObject(a.actor);
    EXPECT_EQ(proxy->StartFrame(), 0);
    EXPECT_EQ(proxy->EndFrame(), 0);
    // Sets the same name a second time and expects an effect, so the setter must not return early
    // when the name is unchanged.
    proxy->SetAnimation("High");
    EXPECT_EQ(proxy->StartFrame(), 3);
    EXPECT_EQ(proxy->EndFrame(), 4);
    // An unknown name keeps the frames.
    proxy->SetAnimation("Nothing");
    EXPECT_EQ(proxy->StartFrame(), 3);
    EXPECT_EQ(proxy->Animation(), "Nothing");
}

TEST(ActorProxy, AProxyUnderItsOwnActorDrawsItOnce)
{
    TActorScene a;
    TGLActorProxy* proxy = a.AddProxy("Proxy", "Low", a.actor);
    int before = 0;
    struct TCounter : TObject {
        int* count = nullptr;
        void Before(TObject*) { ++*count; }
    } counter;
    counter.count = &before;
    // Counts the proxy's own draws. The actor draws its child, which draws the actor, which meets
    // the child again; that inner meeting must not raise the count to 2.
    proxy->OnBeforeRender = TGLProgressEvent(MakeMethod<&TCounter::Before>(&counter));
    a.s.Frame();
    EXPECT_EQ(before, 1);
}

TEST(ActorProxy, TheRayMeetsTheMeshAtTheProxysFrameAndTheActorStaysAsItWas)
{
    TActorScene a;
    // Puts the actor's mesh at frame 0 with no fraction and draws it once, so the casts below
    // start from a known pose.
    a.actor->SetCurrentFrameDelta(0);
    a.actor->SetCurrentFrame(0);
    a.actor->StructureChanged();
    a.s.Frame();
    TGLActorProxy* proxy = a.AddProxy("Proxy", "High");
    const TVector down{0, 0, -1, 0};
    TVector point{}, normal{};
    // High starts at frame 3, whose triangle covers x from 3 to 4. The point (3.2, 0.2) lies
    // inside it, since 0.2 + 0.2 is below 1.
    ASSERT_TRUE(proxy->RayCastIntersect({3.2f, 0.2f, 10, 1}, down, &point, &normal));
    EXPECT_NEAR(point[0], 3.2f, 1e-4f);
    EXPECT_NEAR(point[2], 0, 1e-4f);
    // Either direction is accepted, as the side the normal points to does not matter here.
    EXPECT_NEAR(std::fabs(normal[2]), 1, 1e-4f);
    EXPECT_FALSE(proxy->RayCastIntersect({0.2f, 0.2f, 10, 1}, down));
    EXPECT_EQ(a.actor->CurrentFrame(), 0);
    EXPECT_EQ(a.actor->EndFrame(), 9);
    // The same two rays give the opposite answers on the actor itself, which shows that its mesh
    // is back at frame 0 after the proxy's casts.
    EXPECT_TRUE(a.actor->RayCastIntersect({0.2f, 0.2f, 10, 1}, down));
    EXPECT_FALSE(a.actor->RayCastIntersect({3.2f, 0.2f, 10, 1}, down));
    // At its place: the proxy moved along Y takes the hit with it.
    proxy->Position()->SetPoint(0, 5, 0);
    // The triangle now starts at y = 5, and the hit is reported in world coordinates, not in the
    // mesh's own.
    ASSERT_TRUE(proxy->RayCastIntersectEx(a.actor, {3.2f, 5.2f, 10, 1}, down, &point));
    EXPECT_NEAR(point[1], 5.2f, 1e-4f);
    // A nil actor here, and a proxy without a master below, answer with a miss instead of failing.
    EXPECT_FALSE(proxy->RayCastIntersectEx(nullptr, {3.2f, 5.2f, 10, 1}, down));
    auto* bare = a.s.Add<TGLActorProxy>("Bare");
    EXPECT_FALSE(bare->RayCastIntersect({0.2f, 0.2f, 10, 1}, down));
}

// A skeletal actor: Root (0) at the origin, Arm (1) one along X under it, Hand (2) two along Y under the arm.
struct TBonesScene {
    TObjectsScene s;
    TGLActor* actor = s.Add<TGLActor>("Actor");
    TSkeletonBone* root = nullptr;
    TSkeletonBone* arm = nullptr;
    TSkeletonBone* hand = nullptr;

    TBonesScene()
    {
        TSkeleton* skeleton = actor->Skeleton();
        // Builds the hierarchy from the top, since each bone is created in its parent. The parent
        // serves directly as the list of its child bones.
        root = Make(skeleton->RootBones(), "Root", 0);
        arm = Make(root, "Arm", 1);
        hand = Make(arm, "Hand", 2);
        TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
        // One entry per bone in ID order, each relative to its parent. Hand therefore ends at (1,
        // 0, 0) + (0, 2, 0) = (1, 2, 0), the place the test reads back.
        frame->Position()->Add(TAffineVector{0, 0, 0}, {1, 0, 0}, {0, 2, 0});
        frame->Rotation()->Add(TAffineVector{0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        actor->SetReference(aarSkeleton);
        // The pose is prepared for a mesh only.
        TMeshObject::CreateOwned(actor->MeshObjects());
    }
    static TSkeletonBone* Make(TSkeletonBoneList* owner, const char* name, int id)
    {
        TSkeletonBone* bone = TSkeletonBone::CreateOwned(owner);
        bone->SetName(name);
        bone->SetBoneID(id);
        return bone;
    }
};

TEST(ActorProxy, BoneRecordsAreAddedByIDOrByNameAndAnswerTheIdentityWhenMissing)
{
    TBonesScene b;
    auto* proxy = b.s.Add<TGLActorProxy>("Proxy");
    proxy->SetMasterObject(b.actor);
    // Storing must be switched on before the frame is drawn, since the records are expected right
    // after it.
    proxy->SetStoreBonesMatrix(true);
    b.s.Frame();
    ASSERT_EQ(proxy->BoneMatrixCount(), 3);
    EXPECT_EQ(proxy->BoneMatrixRecord(2)->BoneName, "Hand");
    const TMatrix hand = proxy->BoneMatrix(2);
    // Row 3 holds the translation: 1 along X from Arm and 2 along Y from Hand itself.
    EXPECT_NEAR(hand[3][0], 1, 1e-6f);
    EXPECT_NEAR(hand[3][1], 2, 1e-6f);
    // Names match regardless of case, and both ways of asking must give the same matrix.
    EXPECT_EQ(proxy->BoneMatrix("hand"), hand);
    const TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // IDs beyond the end, negative IDs and unknown names all answer with the identity, so a caller
    // can use the result without testing for it.
    EXPECT_EQ(proxy->BoneMatrix(99), identity);
    EXPECT_EQ(proxy->BoneMatrix(-1), identity);
    EXPECT_EQ(proxy->BoneMatrix("Tail"), identity);
    b.s.Frame();
    EXPECT_EQ(proxy->BoneMatrixCount(), 3) << "records are added once";

    // By name: from the list's count on, names the skeleton lacks skipped.
    proxy->BoneMatricesClear();
    EXPECT_EQ(proxy->BoneMatrixCount(), 0);
    TStringList names;
    names.Add("Arm");
    names.Add("Tail");
    proxy->SetStoredBoneNames(&names);
    // Passing nil leaves the stored list as it is, so both names remain.
    proxy->SetStoredBoneNames(nullptr);
    EXPECT_EQ(proxy->StoredBoneNames()->Count(), 2);
    b.s.Frame();
    ASSERT_EQ(proxy->BoneMatrixCount(), 1);
    // The record's index is not the bone's ID: Arm has ID 1 but is the first record, because Tail
    // produced none.
    EXPECT_EQ(proxy->BoneMatrixRecord(0)->BoneID, 1);
    EXPECT_NEAR(proxy->BoneMatrix("ARM")[3][0], 1, 1e-6f);

    // IDs above the highest (duplicates) count as missing.
    proxy->SetMasterObject(nullptr);
    // With the name list empty, the records are gathered by bone ID again.
    proxy->StoredBoneNames()->Clear();
    b.hand->SetBoneID(1);
    // Bones are looked up by ID through a cache, which would still hold Hand under its former ID
    // 2.
    b.actor->Skeleton()->FlushBoneByIDCache();
    proxy->SetMasterObject(b.actor);
    ASSERT_NO_THROW(b.s.Frame());
    // The three bones now have the IDs 0, 1 and 1. Nothing answers to ID 2, so two records result.
    EXPECT_EQ(proxy->BoneMatrixCount(), 2);
}

// ---- Free-form proxies ----

TEST(FreeFormProxy, TheOctreeTestsAnswerAtTheProxysPlace)
{
    TObjectsScene s;
    auto* box = s.Add<TGLFreeForm>("Box");
    LoadBox(*box, 0.5f);
    // Built after the box is filled, because the octree is made from the triangles present at that
    // moment.
    box->BuildOctree();
    auto* proxy = s.Add<TGLFreeFormProxy>("Proxy");
    const TVector down{0, 0, -1, 0};
    // Without a master both tests answer with a miss.
    EXPECT_FALSE(proxy->OctreeRayCastIntersect({5, 0, 10, 1}, down));
    EXPECT_FALSE(proxy->OctreeSphereSweepIntersect({5, 0, 10, 1}, down, 20, 0.1f, 1));
    proxy->SetMasterObject(box);
    proxy->Position()->SetPoint(5, 0, 0);
    TVector point{}, normal{};
    ASSERT_TRUE(proxy->OctreeRayCastIntersect({5.1f, 0.2f, 10, 1}, down, &point, &normal));
    EXPECT_NEAR(point[0], 5.1f, 1e-4f);
    EXPECT_NEAR(point[1], 0.2f, 1e-4f);
    EXPECT_NEAR(point[2], 0.5f, 1e-4f);
    EXPECT_NEAR(normal[2], 1, 1e-4f);
    // This ray would hit the master at the origin; through the proxy only the proxy's place
    // counts.
    EXPECT_FALSE(proxy->OctreeRayCastIntersect({0.1f, 0.2f, 10, 1}, down));

    // The sweep at the proxy's place is the master's sweep at its own, velocity and radius times modelscale.
    for (float modelscale : {0.5f, 1.0f, 2.0f}) {
        TVector proxyPoint{}, masterPoint{};
        const bool proxyHit =
            proxy->OctreeSphereSweepIntersect({5.1f, 0, 10, 1}, down, 5, 0.5f, modelscale, &proxyPoint);
        // Does the scaling by hand: with modelscale 2 the velocity 5 becomes 10 and the radius 0.5
        // becomes 1.
        const bool masterHit =
            box->OctreeSphereSweepIntersect({0.1f, 0, 10, 1}, down, 5 * modelscale, 0.5f * modelscale, &masterPoint);
        EXPECT_EQ(proxyHit, masterHit) << modelscale;
        // The sweep starts at z = 10, which is 9.5 above the top side at 0.5. Velocity plus radius
        // reach 2.75, 5.5 and 11 for the three scales, so only the last one gets there.
        EXPECT_EQ(proxyHit, modelscale == 2.0f) << modelscale;
        if (proxyHit) {
            // The proxy stands 5 along X from the master, so its hit point is shifted by the same
            // amount.
            EXPECT_NEAR(proxyPoint[0], masterPoint[0] + 5, 1e-4f);
        }
    }
    auto* sphere = s.Add<TGLSphere>("Sphere");
    proxy->SetMasterObject(sphere);
    EXPECT_EQ(proxy->MasterObject(), box) << "only free forms are taken";
}

// ---- Stored forms ----

TEST(ProxyObjectsStorage, EachProxyRoundTripsDefaultAndChanged)
{
    TObjectsScene s;
    auto* library = new TGLMaterialLibrary(s.owner.get());
    library->SetName("Lib");
    AddColour(*library, "Green", {0, 1, 0, 1});
    auto* sphere = s.Add<TGLSphere>("Sphere");
    auto* box = s.Add<TGLFreeForm>("Box");
    auto* actor = s.Add<TGLActor>("Actor");
    LoadMorphModel(*actor, 4);
    s.Add<TGLColorProxy>("Color0");
    s.Add<TGLMaterialProxy>("Material0");
    s.Add<TGLFreeFormProxy>("FreeForm0");
    s.Add<TGLActorProxy>("Actor0");
    auto* color = s.Add<TGLColorProxy>("Color1");
    color->SetMasterObject(sphere);
    color->FrontColor()->Diffuse()->SetColor({0.25f, 0.5f, 0.75f, 1});
    color->FrontColor()->SetShininess(7);
    auto* material = s.Add<TGLMaterialProxy>("Material1");
    material->SetMasterObject(sphere);
    material->SetMaterialLibrary(library);
    material->SetMasterLibMaterialName("Green");
    auto* freeForm = s.Add<TGLFreeFormProxy>("FreeForm1");
    freeForm->SetMasterObject(box);
    auto* actorProxy = s.Add<TGLActorProxy>("Actor1");
    actorProxy->SetMasterObject(actor);
    actorProxy->SetInterval(5);
    // The model has no such animation; the name must be stored all the same.
    actorProxy->SetAnimation("Walk");
    actorProxy->SetProxyOptions({pooObjects, pooTransformation});
    actorProxy->SetMaterialLibrary(library);
    actorProxy->SetLibMaterialName("Green");
    actorProxy->SetStoreBonesMatrix(true);
    actorProxy->StoredBoneNames()->Add("Arm");

    const std::string text = s.StoredText();
    EXPECT_THAT(text, testing::HasSubstr("FrontColor.Shininess = 7"));
    EXPECT_THAT(text, testing::HasSubstr("MasterLibMaterialName = 'Green'"));
    EXPECT_THAT(text, testing::HasSubstr("MaterialLibrary = Lib"));
    EXPECT_THAT(text, testing::HasSubstr("Interval = 5"));
    EXPECT_THAT(text, testing::HasSubstr("Animation = 'Walk'"));
    EXPECT_THAT(text, testing::HasSubstr("StoreBonesMatrix = True"));
    EXPECT_THAT(text, testing::HasSubstr("StoredBoneNames.Strings = (\r\n      'Arm')"));
    EXPECT_THAT(text, testing::HasSubstr("ProxyOptions = [pooObjects, pooTransformation]"));
    // The actor proxy's defaults: no transformation, no interval; the flag is written whatever it is.
    const size_t bare = text.find("object Actor0: TGLActorProxy");
    // Cuts out this proxy's block, up to the first "end" after its header. This works as long as
    // no property written in the block contains those letters.
    const std::string bareActor = text.substr(bare, text.find("end", bare) - bare);
    EXPECT_THAT(bareActor, testing::Not(testing::HasSubstr("ProxyOptions")));
    EXPECT_THAT(bareActor, testing::Not(testing::HasSubstr("Interval")));
    EXPECT_THAT(bareActor, testing::HasSubstr("StoreBonesMatrix = False"));

    TComponent elsewhere(nullptr);
    auto* copyLibrary = new TGLMaterialLibrary(&elsewhere);
    copyLibrary->SetName("Lib");
    TGLLibMaterial* copyGreen = AddColour(*copyLibrary, "Green", {0, 1, 0, 1});
    // The copied scene has no library of its own, so "Lib" has to be found through this lookup
    // while the copy is being read. It must be registered before the round trip.
    RegisterFindGlobalComponentProc(
        [copyLibrary](const std::string& name) -> TComponent* {
            return SameIdent(name, "Lib") ? copyLibrary : nullptr;
        },
        &elsewhere);
    auto* copy = s.RoundTrip<TGLActorProxy>("Actor1");
    UnregisterFindGlobalComponentProc(&elsewhere);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Interval(), 5);
    EXPECT_EQ(copy->LibMaterialName(), "Green");
    EXPECT_EQ(copy->MaterialLibrary(), copyLibrary);
    // The name is resolved in the library found during loading, not in the one the original proxy
    // uses.
    EXPECT_EQ(dynamic_cast<TGLMaterialProxy*>(s.copy->FindSceneObject("Material1"))->MasterLibMaterial(), copyGreen);
    EXPECT_EQ(dynamic_cast<TGLColorProxy*>(s.copy->FindSceneObject("Color1"))->FrontColor()->Shininess(), 7);
    // The reference must lead to the box of the copied scene, not back to the original's.
    EXPECT_EQ(dynamic_cast<TGLFreeFormProxy*>(s.copy->FindSceneObject("FreeForm1"))->MasterObject(),
              s.copy->FindSceneObject("Box"));
    // Everything the proxies store comes back: the copy stores the same text for them.
    TMemoryStream binary;
    s.copy->SaveToStream(binary);
    binary.SetPosition(0);
    TMemoryStream copyStream;
    ObjectBinaryToText(binary, copyStream);
    // The length is passed explicitly because the stream's memory is not a terminated string.
    const std::string copyText(reinterpret_cast<const char*>(copyStream.Memory()),
                               static_cast<size_t>(copyStream.Size()));
    // Keeps the part from the first proxy to the camera, leaving out the objects before it. This
    // relies on Color0 being added before the other proxies and on the camera being stored after
    // them.
    const auto proxies = [](const std::string& form) {
        const size_t from = form.find("object Color0");
        return form.substr(from, form.find("object TGLCamera") - from);
    };
    EXPECT_EQ(proxies(copyText), proxies(text));
}

} // namespace
} // namespace vx
