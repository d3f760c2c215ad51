// Managers: creation, the particle list, dynamic motion, life stages, the custom and polygon managers' rules, and
// how managers, effects and renderers let go of each other.
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/scene/GLManager.h"
#include "rtl/MainLoop.h"
#include "engine/effects/RecordingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vx {
namespace {

using test::TRecordingManager;

// Fills the progress times that the tests pass straight to DoProgress, with no cadencer in
// between. The two values are independent: Tick(2.999, 0.1) jumps to a late time while keeping the
// motion step short.
TProgressTimes Tick(double newTime, double delta)
{
    TProgressTimes t;
    t.newTime = newTime;
    t.deltaTime = delta;
    return t;
}

// Compares within 1e-6 because the expected colours are mostly results of interpolation, where an
// exact match of floats would be fragile.
void ExpectColor(const TColorVector& actual, const TColorVector& expected)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
}

TEST(ParticleManager, CreatesParticlesWithRunningIDsAndTheCadencersTime)
{
    TGLCadencer cadencer(nullptr);
    // With an external reference the cadencer's time is what SetCurrentTime gave it, so the test
    // does not depend on the real clock.
    cadencer.SetTimeReference(cmExternal);
    cadencer.SetCurrentTime(2.5);
    TRecordingManager manager(nullptr);
    std::vector<int> seen;
    struct TWatch : TObject {
        std::vector<int>* Seen;
        void Created(TObject*, TGLParticle* p) { Seen->push_back(p->ID()); }
    } watch;
    watch.Seen = &seen;
    manager.OnCreateParticle = MakeMethod<&TWatch::Created>(&watch);
    // Created before SetCadencer on purpose: without a cadencer there is no time to read, and the
    // creation time must be 0.
    TGLParticle* first = manager.CreateParticle();
    EXPECT_EQ(first->CreationTime, 0) << "no cadencer yet";
    manager.SetCadencer(&cadencer);
    manager.CreateParticles(2);
    // The handler ran once for each particle, from the single call and from the batch alike, and
    // the ID was already set when it ran. The numbering carries on from 0 across both calls.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(manager.ParticleCount(), 3);
    EXPECT_EQ(manager.Particles()->Items(2)->CreationTime, cadencer.CurrentTime());
    EXPECT_EQ(manager.Particles()->Items(1)->Manager(), &manager);
    EXPECT_EQ(manager.BlendingMode(), bmAdditive);
    manager.SetCadencer(nullptr);
}

TEST(ParticleList, RemovingLeavesANilSlotUntilPack)
{
    TRecordingManager manager(nullptr);
    manager.CreateParticles(3);
    TGLParticleList* list = manager.Particles();
    TGLParticle* middle = list->Items(1);
    TGLParticle* last = list->Items(2);
    // The particle is freed but its slot stays as nil, so the indices of the others hold until
    // Pack. Code that walks the list in between has to expect nil entries.
    list->RemoveAndFreeItem(middle);
    EXPECT_EQ(list->ItemCount(), 3);
    EXPECT_EQ(list->Items(1), nullptr);
    list->Pack();
    EXPECT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->Items(1), last);
    // The index has to be the one after packing, 1, and not the 2 the particle had before.
    EXPECT_EQ(list->IndexOfItem(last), 1);
}

TEST(DynamicManager, KillsAtTheStageLimitAndColoursHalfwayThroughTheDefaultStage)
{
    TGLLifeColoredPFXManager manager(nullptr);
    ASSERT_EQ(manager.LifeColors()->Count(), 1);
    EXPECT_EQ(manager.LifeColors()->Items(0)->LifeTime(), 3);
    EXPECT_EQ(manager.AgeLimit(), 3);
    TColorVector inner;
    TColorVector outer;
    // Age 1.5 is half of the stage's 3, so each component lies midway between the manager's colour
    // and the stage's.
    manager.ColorsAtAge(1.5, inner, outer);
    ExpectColor(inner, {0.5f, 0.5f, 0, 0.5f}); // yellow to transparent black
    ExpectColor(outer, {0, 0, 0, 0});

    manager.CreateParticles(2);
    // Born half a second after the first particle, so one tick gives two ages: 2.999 and 2.499,
    // then 3.0 and 2.5. Age is the new time minus CreationTime, not a sum of deltas, and a
    // particle dies on reaching the limit, not only on passing it.
    manager.Particles()->Items(1)->CreationTime = 0.5;
    manager.DoProgress(Tick(2.999, 0.1));
    EXPECT_EQ(manager.ParticleCount(), 2);
    manager.DoProgress(Tick(3.0, 0.1));
    ASSERT_EQ(manager.ParticleCount(), 1) << "the one of age 3 dies, the list is packed";
    EXPECT_EQ(manager.Particles()->Items(0)->CreationTime, 0.5);
    EXPECT_EQ(manager.CurrentTime(), 3.0);
}

TEST(DynamicManager, MovesThenAcceleratesThenAppliesFriction)
{
    TGLLifeColoredPFXManager manager(nullptr);
    TGLParticle* p = manager.CreateParticle();
    p->Velocity = {2, 0, 0};
    manager.Acceleration()->SetVector(0, -10, 0);
    manager.DoProgress(Tick(0.5, 0.5));
    EXPECT_FLOAT_EQ(p->Position[0], 1) << "position moves by the velocity before the acceleration";
    // Were the acceleration applied first, the velocity of -5 would already have moved the
    // particle to -2.5 in this step.
    EXPECT_FLOAT_EQ(p->Position[1], 0);
    EXPECT_FLOAT_EQ(p->Velocity[1], -5);

    TGLLifeColoredPFXManager slowed(nullptr);
    // The loss of speed depends on the elapsed time, not on the number of steps: ten steps of 0.1
    // s each multiply by 0.5^0.1, which together makes 0.5 and brings 4 down to 2.
    slowed.Friction = 0.5f;
    TGLParticle* q = slowed.CreateParticle();
    q->Velocity = {4, 0, 0};
    for (int i = 1; i <= 10; ++i)
        slowed.DoProgress(Tick(0.1 * i, 0.1));
    EXPECT_NEAR(q->Velocity[0], 2, 1e-6 * 4) << "Friction 0.5 halves the speed in a second";
}

TEST(DynamicManager, SkipsNilSlotsLeftByRemoval)
{
    TGLLifeColoredPFXManager manager(nullptr);
    manager.CreateParticles(3);
    for (int i = 0; i < 3; ++i)
        manager.Particles()->Items(i)->Velocity = {1, 0, 0};
    // No Pack follows, so the tick below meets a nil in the middle of the list and must step over
    // it and still move the particle behind it.
    manager.Particles()->RemoveAndFreeItem(manager.Particles()->Items(1));
    manager.DoProgress(Tick(1, 1));
    // No particle reaches the age limit in this tick, and the list is left unpacked with its three
    // slots.
    EXPECT_EQ(manager.Particles()->ItemCount(), 3);
    EXPECT_EQ(manager.Particles()->Items(1), nullptr);
    EXPECT_FLOAT_EQ(manager.Particles()->Items(2)->Position[0], 1);
}

TEST(LifeStages, InterpolateFromStageToStageAndScaleOrTurnOnlyWhenAsked)
{
    TGLLifeColoredPFXManager manager(nullptr);
    TRenderContextInfo rci;
    TPFXLifeColor* first = manager.LifeColors()->Items(0);
    first->SetLifeTime(1);
    first->ColorInner()->SetColor(1, 0, 0, 1);
    TPFXLifeColor* second = manager.LifeColors()->Add();
    second->SetLifeTime(3);
    second->ColorInner()->SetColor(0, 0, 1, 1);
    // The interval ratios are worked out here from the current life times, so it has to be called
    // again after a life time changes. Stage 0 ends at 1 and stage 1 at 3, which gives 1 / (3 - 1)
    // = 0.5.
    manager.InitializeRendering(rci);
    EXPECT_FLOAT_EQ(first->InvIntervalRatio(), 0.5f);

    TColorVector inner;
    manager.InnerColorAtAge(0.5, inner);
    ExpectColor(inner, {1, 0.5f, 0, 1}); // from the manager's yellow towards stage 0
    // One second past stage 0, times the ratio 0.5, is halfway from red to blue.
    manager.InnerColorAtAge(2, inner);
    ExpectColor(inner, {0.5f, 0, 0.5f, 1}); // from stage 0 to stage 1
    float value = 0;
    // The False result tells the caller that no scaling applies at this age; the same goes for the
    // angle below.
    EXPECT_FALSE(manager.SizeFactorAtAge(0.5, value));
    EXPECT_FALSE(manager.AngleAtAge(0.5, value));

    // A size on stage 1 alone applies between the stages, not before stage 0.
    second->SetSizeScale(3);
    EXPECT_FALSE(manager.SizeFactorAtAge(0.5, value));
    // Stage 0 has the default scale 1, so halfway to stage 1 the factor is 1 + (3 - 1) * 0.5 = 2.
    ASSERT_TRUE(manager.SizeFactorAtAge(2, value));
    EXPECT_FLOAT_EQ(value, 2);
    second->SetRotateAngle(90);
    // Halfway from stage 0's 0° to stage 1's 90°.
    ASSERT_TRUE(manager.AngleAtAge(2, value));
    EXPECT_FLOAT_EQ(value, 45);

    // Two stages at one age: no interval, no floating-point fault, the earlier stage's values.
    second->SetLifeTime(1);
    manager.InitializeRendering(rci);
    EXPECT_EQ(first->InvIntervalRatio(), 0);
    // Age 2 lies past both stages, which now end at 1, yet the result is stage 0's red and not
    // stage 1's blue.
    manager.InnerColorAtAge(2, inner);
    ExpectColor(inner, {1, 0, 0, 1});
}

TEST(LifeStages, StageZeroSizeGrowsFromOneToItsScale)
{
    TGLLifeColoredPFXManager manager(nullptr);
    manager.LifeColors()->Items(0)->SetSizeScale(2);
    TRenderContextInfo rci;
    manager.InitializeRendering(rci);
    // Before stage 0 the size starts from 1, as the manager has no scale of its own to start from:
    // at age 1.5 of 3 it is 1 + (2 - 1) * 0.5 = 1.5.
    for (auto [age, expected] : {std::pair{0.0, 1.0f}, {1.5, 1.5f}, {3.0, 2.0f}}) {
        float scale = 0;
        ASSERT_TRUE(manager.SizeFactorAtAge(age, scale));
        EXPECT_FLOAT_EQ(scale, expected) << "age " << age;
    }
}

TEST(LifeStages, CornersTurnByTheStageAngleAndTheParticlesOwn)
{
    TGLLifeColoredPFXManager manager(nullptr);
    TRenderContextInfo rci;
    manager.InitializeRendering(rci);
    const TAffineVector axis{0, 0, 1};
    // RotateCorners turns the points in place, so each call below starts from the result of the
    // one before.
    std::vector<TAffineVector> corners{{1, 0, 0}};
    manager.RotateCorners(corners, 1.5, axis, 0);
    EXPECT_EQ(corners[0], (TAffineVector{1, 0, 0})) << "no stage angle and no particle angle";
    // Halfway through a stage of 90°, 45° more from the particle: a quarter turn about z.
    manager.LifeColors()->Items(0)->SetRotateAngle(90);
    manager.RotateCorners(corners, 1.5, axis, 45);
    EXPECT_NEAR(corners[0][0], 0, 1e-6);
    // Only the size is checked, which leaves the direction of the turn open. The half turn at the
    // end then shows that both calls turn the same way, since opposite turns would bring the
    // corner back to +1.
    EXPECT_NEAR(std::abs(corners[0][1]), 1, 1e-6);
    EXPECT_NEAR(corners[0][2], 0, 1e-6);
    // At age 0 the stage adds 0° but still turns by the particle's 90°: the same way again, half a turn in all.
    manager.RotateCorners(corners, 0, axis, 90);
    EXPECT_NEAR(corners[0][0], -1, 1e-6);
    EXPECT_NEAR(corners[0][1], 0, 1e-6);
}

TEST(LifeStages, SettersAssignAndDisplayName)
{
    TGLLifeColoredPFXManager manager(nullptr);
    TPFXLifeColor* stage = manager.LifeColors()->Items(0);
    // A life time that is not positive is raised to 1e-6, which keeps its inverse finite at 1e6.
    stage->SetLifeTime(-2);
    EXPECT_FLOAT_EQ(stage->LifeTime(), 1e-6f);
    EXPECT_FLOAT_EQ(stage->InvLifeTime(), 1e6f);
    stage->SetLifeTime(4);
    stage->SetSizeScale(2);
    stage->SetRotateAngle(30);
    stage->ColorInner()->SetColor(0.25f, 0.5f, 0.75f, 1);
    EXPECT_TRUE(stage->DoScale());
    EXPECT_TRUE(stage->DoRotate());
    EXPECT_EQ(stage->DisplayName(), "LifeTime 4.00 - Inner [0.25, 0.50, 0.75, 1.00] - Outer [0.00, 0.00, 0.00, 0.00]");

    TPFXLifeColor* copy = manager.LifeColors()->Add();
    // Assign takes over the life time with its inverse, the rotation and the colours, but leaves
    // the size scale at its default.
    copy->Assign(stage);
    EXPECT_EQ(copy->LifeTime(), 4);
    EXPECT_FLOAT_EQ(copy->InvLifeTime(), 0.25f);
    EXPECT_TRUE(copy->DoRotate());
    EXPECT_EQ(copy->SizeScale(), 1) << "the size is not copied";
    EXPECT_FALSE(copy->DoScale());
    EXPECT_EQ(copy->ColorInner()->Color(), stage->ColorInner()->Color());

    manager.LifeColors()->Clear();
    // With no stages the limit is so large that particles in practice do not die of age, and the
    // colour is the manager's own at whatever age is asked.
    EXPECT_EQ(manager.AgeLimit(), 1e30);
    TColorVector inner;
    manager.InnerColorAtAge(5, inner);
    EXPECT_EQ(inner, manager.ColorInner()->Color());
}

TEST(CustomManager, AnUntouchedParticleHandlerKillsEveryParticleOnTheFirstTick)
{
    struct THandlers : TObject {
        int Calls = 0;
        // Leaves the kill flag as it came in. The flag arrives True, so a handler has to clear it
        // for each particle it wants to keep.
        void Particle(TObject*, const TProgressTimes&, TGLParticle*, bool&) { ++Calls; }
        void Progress(TObject*, const TProgressTimes&, bool&) {}
        int Count(TObject*) { return 42; }
    } handlers;
    TGLCustomPFXManager manager(nullptr);
    manager.CreateParticles(5);
    manager.Particles()->Items(0)->Velocity = {1, 0, 0};
    manager.OnProgress = MakeMethod<&THandlers::Progress>(&handlers);
    manager.DoProgress(Tick(1, 1));
    EXPECT_EQ(manager.Particles()->Items(0)->Position[0], 0) << "defaultProgress stays False: nothing moves";
    manager.OnParticleProgress = MakeMethod<&THandlers::Particle>(&handlers);
    manager.DoProgress(Tick(2, 1));
    EXPECT_EQ(handlers.Calls, 5);
    EXPECT_EQ(manager.ParticleCount(), 0);
    // The handler's answer replaces the count of the list, which is empty by now.
    manager.OnGetParticleCountEvent = MakeMethod<&THandlers::Count>(&handlers);
    EXPECT_EQ(manager.ParticleCount(), 42);
}

TEST(CustomManager, AParticleTheHandlerFreesOrMovesIsKilledOnceWhereItStands)
{
    // The handler frees the second particle itself, packs the list on the third and keeps the others; under ASan a
    // second delete or a kill of the wrong slot shows.
    struct THandlers : TObject {
        int Calls = 0;
        void Particle(TObject* Sender, const TProgressTimes&, TGLParticle* p, bool& kill)
        {
            // The sender is the manager itself, which lets the handler change the list while the
            // manager is walking it.
            auto* list = static_cast<TGLCustomPFXManager*>(Sender)->Particles();
            ++Calls;
            if (p->Tag == 1) {
                // Slot 1 is now nil while the manager still holds the old pointer and a True kill
                // flag. It must notice that the particle has left the list rather than free it
                // again.
                list->RemoveAndFreeItem(p); // kill stays True
            } else if (p->Tag == 2) {
                // Packing turns the slots [0, nil, 2, 3] into [0, 2, 3], so this particle moves
                // from index 2 to 1. The kill must find it there; going by the old index would hit
                // tag 3. The walk then goes on to index 3, past the end, so tag 3 gets no call and
                // survives.
                list->Pack(); // the slots move: this particle now stands one lower
            } else {
                kill = false;
            }
        }
    } handlers;
    TGLCustomPFXManager manager(nullptr);
    manager.CreateParticles(4);
    // The tag records the original slot, so a particle can still be told apart after the list has
    // been packed.
    for (int i = 0; i < 4; ++i)
        manager.Particles()->Items(i)->Tag = i;
    manager.OnParticleProgress = MakeMethod<&THandlers::Particle>(&handlers);
    manager.DoProgress(Tick(1, 1));
    ASSERT_EQ(manager.Particles()->ItemCount(), 2);
    EXPECT_EQ(manager.Particles()->Items(0)->Tag, 0);
    EXPECT_EQ(manager.Particles()->Items(1)->Tag, 3);
    EXPECT_EQ(handlers.Calls, 3) << "after the pack the list is one shorter; the last particle slid below the index";
}

TEST(PolygonManager, KeepsAtLeastThreeSides)
{
    TGLPolygonPFXManager manager(nullptr);
    EXPECT_EQ(manager.NbSides(), 6);
    // Too small a number is raised to 3, the fewest sides a polygon can have, rather than refused.
    manager.SetNbSides(2);
    EXPECT_EQ(manager.NbSides(), 3);
    manager.SetNbSides(9);
    EXPECT_EQ(manager.NbSides(), 9);
}

TEST(LinePFXManager, GivesNewParticlesTheDefaultLength)
{
    TGLLinePFXManager manager(nullptr);
    manager.SetDefaultLength(2.5f);
    TGLParticle* p = manager.CreateParticle();
    // Stops the test if the manager made another class of particle, because the static_cast below
    // does not check the type.
    ASSERT_EQ(p->ClassType(), TGLLineParticle::StaticClass());
    EXPECT_EQ(static_cast<TGLLineParticle*>(p)->Length, 2.5f);
}

TEST(ParticleLifecycle, ADyingManagerDetachesItsEffectsAndLeavesItsRenderer)
{
    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    auto* renderer = new TGLParticleFXRenderer(&owner);
    // Has no owner, unlike the object and the renderer, because the test deletes it itself while
    // those two live on until the owner goes.
    auto* manager = new TRecordingManager(nullptr);
    manager->SetName("Sparks");
    manager->SetRenderer(renderer);
    TGLSourcePFXEffect* a = GetOrCreateSourcePFX(object, "a");
    TGLSourcePFXEffect* b = GetOrCreateSourcePFX(object, "b");
    a->SetManager(manager);
    b->SetManager(manager);
    EXPECT_EQ(manager->UserEffectCount(), 2);
    EXPECT_EQ(renderer->ManagerCount(), 1);
    EXPECT_EQ(FindManager(TGLParticleFXManager::StaticClass(), "Sparks"), manager);
    // The manager has to undo the links from its own side: the effects and the renderer outlive it
    // and would otherwise keep pointers to freed memory. It also has to leave the register that
    // FindManager searches.
    delete manager;
    EXPECT_EQ(a->Manager(), nullptr);
    EXPECT_EQ(b->Manager(), nullptr);
    EXPECT_EQ(renderer->ManagerCount(), 0);
    EXPECT_EQ(FindManager(TGLParticleFXManager::StaticClass(), "Sparks"), nullptr);
}

TEST(ParticleLifecycle, ADyingRendererClearsItsManagers)
{
    TRecordingManager first(nullptr);
    TRecordingManager second(nullptr);
    // Made on the heap so that it can die before the two managers, the reverse of the test above.
    auto* renderer = new TGLParticleFXRenderer(nullptr);
    first.SetRenderer(renderer);
    second.SetRenderer(renderer);
    ASSERT_EQ(renderer->ManagerCount(), 2);
    EXPECT_EQ(renderer->Managers(1), &second);
    delete renderer;
    EXPECT_EQ(first.Renderer(), nullptr);
    EXPECT_EQ(second.Renderer(), nullptr);
}

TEST(ParticleLifecycle, AnEmptyAutoFreeManagerGoesAfterTheTickWhileTheOtherSubscriberKeepsTicking)
{
    TMainLoop loop(std::make_unique<TManualClockDriver>(0));
    TGLCadencer cadencer(nullptr);
    cadencer.SetMode(cmManual);
    cadencer.SetTimeReference(cmExternal);
    cadencer.Reset();
    // The test never deletes this manager, as AutoFreeWhenEmpty makes it free itself once its list
    // is empty.
    auto* autoFree = new TRecordingManager(nullptr);
    autoFree->SetName("AutoFree");
    autoFree->AutoFreeWhenEmpty = true;
    autoFree->CreateParticle();
    autoFree->SetCadencer(&cadencer);
    TGLCustomPFXManager other(nullptr);
    int ticks = 0;
    struct TCounter : TObject {
        int* Ticks;
        void Progress(TObject*, const TProgressTimes&, bool&) { ++*Ticks; }
    } counter;
    counter.Ticks = &ticks;
    other.OnProgress = MakeMethod<&TCounter::Progress>(&counter);
    other.SetCadencer(&cadencer);

    cadencer.SetCurrentTime(1);
    cadencer.Progress();
    EXPECT_EQ(cadencer.SubscriberCount(), 2) << "not empty yet";
    autoFree->Particles()->RemoveAndFreeItem(autoFree->Particles()->Items(0));
    autoFree->Particles()->Pack();
    cadencer.SetCurrentTime(2);
    // The manager finds itself empty during this tick and leaves the subscribers while the
    // cadencer is still calling them. Its memory has to last until the step is over, so only the
    // subscription goes at once.
    cadencer.Progress();
    EXPECT_EQ(cadencer.SubscriberCount(), 1) << "left the cadencer in its own tick";
    EXPECT_EQ(FindManager(TGLParticleFXManager::StaticClass(), "AutoFree"), autoFree) << "freed only after the step";
    cadencer.SetCurrentTime(3);
    cadencer.Progress();
    // Gives the deferred free its chance to run; after this the name must no longer be found.
    loop.ProcessMessages();
    EXPECT_EQ(FindManager(TGLParticleFXManager::StaticClass(), "AutoFree"), nullptr);
    cadencer.SetCurrentTime(4);
    cadencer.Progress();
    // One call for each of the four Progress calls, including the second, in which the other
    // subscriber left. A removal that shifted the subscribers under the running loop could have
    // skipped this one and given 3.
    EXPECT_EQ(ticks, 4);
    other.SetCadencer(nullptr);
}

} // namespace
} // namespace vx
