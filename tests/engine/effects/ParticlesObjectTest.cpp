// The particles object: creation from the template and reuse from the pool with their events, killing into the
// pool or to destruction, trimming the pool, progress order, what is drawn at run time and while designing, the
// locator cube's calls, and destruction with live and pooled particles.
#include "engine/effects/GLParticles.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/SysUtils.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records every event as "<event> <particle's tag>" and every draw and progression by the drawn object.
struct TJournal : TObject {
    std::vector<std::string> events;
    // Senders are kept as bare pointers in call order, so a test compares identity and order at
    // once; nothing here owns them.
    std::vector<TObject*> drawn;
    std::vector<TObject*> progressed;
    // Numbered in the order of creation (tags would be copied from the template).
    std::map<TObject*, int> numbers;

    // Looking up an object that Create never saw inserts it with number 0, so it reads as "kill 0"
    // and also raises the count from which the next number is made.
    std::string Tag(TGLBaseSceneObject* p) { return std::to_string(numbers[p]); }
    void Create(TObject*, TGLBaseSceneObject* p)
    {
        // The size is read before the entry is inserted, so the first particle gets 1. Destroy
        // does not erase entries, so the numbering goes on after a particle is gone: with three
        // numbered, the next one is 4.
        const int number = int(numbers.size()) + 1;
        numbers[p] = number;
        events.push_back("create " + Tag(p));
    }
    void Activate(TObject*, TGLBaseSceneObject* p) { events.push_back("activate " + Tag(p)); }
    void Kill(TObject*, TGLBaseSceneObject* p) { events.push_back("kill " + Tag(p)); }
    void Destroy(TObject*, TGLBaseSceneObject* p) { events.push_back("destroy " + Tag(p)); }
    void Before(TObject*, TRenderContextInfo&) { events.push_back("before"); }
    void After(TObject*, TRenderContextInfo&) { events.push_back("after"); }
    void Draw(TObject* sender, TRenderContextInfo&) { drawn.push_back(sender); }
    void Progress(TObject* sender) { progressed.push_back(sender); }
};

class Particles : public testing::Test {
protected:
    // The handlers are set before any child exists, so each creation a test causes is journalled
    // from the first one on.
    Particles()
    {
        particles = new TGLParticles(&owner);
        particles->OnCreateParticle = MakeMethod<&TJournal::Create>(&journal);
        particles->OnActivateParticle = MakeMethod<&TJournal::Activate>(&journal);
        particles->OnKillParticle = MakeMethod<&TJournal::Kill>(&journal);
        particles->OnDestroyParticle = MakeMethod<&TJournal::Destroy>(&journal);
    }
    // The delete runs in the destructor body, while the journal is still alive to take the destroy
    // events. Left to the owner, the object would go after the journal, since members are
    // destroyed in reverse order of declaration. A test that deletes the object itself must set
    // the pointer to null, which makes this a no-op.
    ~Particles() override { delete particles; }

    // Has to be the first child added, because child 0 serves as the template. It bypasses
    // CreateParticle, so it gets no number and the first particle is 1.
    void AddTemplate() { particles->AddChild(new TGLDummyCube(particles)); }
    // n particles made from the pool or new, the journal emptied.
    std::vector<TGLBaseSceneObject*> Spawn(int n)
    {
        std::vector<TGLBaseSceneObject*> made;
        for (int i = 0; i < n; ++i)
            made.push_back(particles->CreateParticle());
        // The events go but the numbers stay, so in a fresh fixture made[0] is particle 1, made[1]
        // is particle 2 and so on in the later expectations.
        journal.events.clear();
        return made;
    }

    TComponent owner{nullptr};
    TGLParticles* particles = nullptr;
    TJournal journal;
};

TEST_F(Particles, HasItsCreationValues)
{
    EXPECT_EQ(particles->CubeSize(), 1.0f);
    EXPECT_EQ(particles->EdgeColor()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_FALSE(particles->VisibleAtRunTime());
    EXPECT_EQ(particles->ParticlePoolSize(), 0);
    EXPECT_TRUE(particles->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(particles->ObjectStyle().Contains(osNoVisibilityCulling));
    // A negative size is stored as 0, which means no pool at all.
    particles->SetParticlePoolSize(-3);
    EXPECT_EQ(particles->ParticlePoolSize(), 0);
}

TEST_F(Particles, WithoutATemplateNothingIsCreated)
{
    EXPECT_EQ(particles->CreateParticle(), nullptr);
    EXPECT_TRUE(journal.events.empty());
}

TEST_F(Particles, ANewParticleIsACopyOfTheTemplateOwnedByTheObject)
{
    AddTemplate();
    // A size other than the default of 1 is needed, or the equality below would hold even for a
    // cube that was not copied.
    static_cast<TGLDummyCube*>(particles->Children(0))->SetCubeSize(3);
    TGLBaseSceneObject* p = particles->CreateParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ClassType(), TGLDummyCube::StaticClass());
    EXPECT_EQ(static_cast<TGLDummyCube*>(p)->CubeSize(), 3.0f);
    EXPECT_EQ(p->Owner(), particles);
    EXPECT_EQ(p->Parent(), particles);
    // The template counts as a child too: one template and one particle make 2.
    EXPECT_EQ(particles->Count(), 2);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"create 1", "activate 1"}));
}

TEST_F(Particles, WithoutAPoolEveryKilledParticleIsDestroyed)
{
    AddTemplate();
    auto made = Spawn(2);
    // Killing in reverse order of creation shows that each kill runs to its destruction before the
    // next begins, with the kill event ahead of the destroy event.
    particles->KillParticle(made[1]);
    particles->KillParticle(made[0]);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"kill 2", "destroy 2", "kill 1", "destroy 1"}));
    EXPECT_EQ(particles->Count(), 1);
    EXPECT_EQ(particles->PooledCount(), 0);
    EXPECT_EQ(particles->ComponentCount(), 1) << "only the template is left";
}

TEST_F(Particles, APoolOfTwoKeepsTwoAndTheNextCreationsReuseThem)
{
    AddTemplate();
    particles->SetParticlePoolSize(2);
    auto made = Spawn(3);
    particles->KillParticle(made[0]);
    particles->KillParticle(made[1]);
    // The first two kills fill the pool of two, so the third finds no room and goes on to
    // destruction.
    particles->KillParticle(made[2]);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"kill 1", "kill 2", "kill 3", "destroy 3"}));
    EXPECT_EQ(particles->PooledCount(), 2);
    EXPECT_EQ(made[0]->Parent(), nullptr);
    EXPECT_EQ(made[0]->Owner(), particles) << "a pooled particle keeps its owner";
    journal.events.clear();
    // The last pooled first, assigned again from the template, without OnCreateParticle.
    EXPECT_EQ(particles->CreateParticle(), made[1]);
    EXPECT_EQ(particles->CreateParticle(), made[0]);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"activate 2", "activate 1"}));
    EXPECT_EQ(particles->PooledCount(), 0);
    EXPECT_EQ(particles->Count(), 3);
    particles->CreateParticle();
    // The two reuses left two events, so the creation lands at index 2 and its activation at the
    // end. The number is 4 although particle 3 is gone, because the journal still holds three
    // entries, even if the new particle happens to get the old address.
    EXPECT_EQ(journal.events.back(), "activate 4");
    EXPECT_EQ(journal.events[2], "create 4") << "an empty pool creates again";
}

TEST_F(Particles, LoweringThePoolSizeDestroysFromTheEnd)
{
    AddTemplate();
    particles->SetParticlePoolSize(5);
    auto made = Spawn(5);
    particles->KillParticles();
    EXPECT_EQ(particles->Count(), 1) << "KillParticles keeps the template";
    EXPECT_EQ(particles->PooledCount(), 5);
    journal.events.clear();
    // Killed from the last child, so the pool holds 5 4 3 2 1; the last three pooled go.
    particles->SetParticlePoolSize(2);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"destroy 1", "destroy 2", "destroy 3"}));
    EXPECT_EQ(particles->PooledCount(), 2);
    journal.events.clear();
    // Setting the same size and then a larger one must destroy nothing: two pooled particles fit
    // into both 2 and 9.
    particles->SetParticlePoolSize(2);
    particles->SetParticlePoolSize(9);
    EXPECT_TRUE(journal.events.empty());
}

TEST_F(Particles, KillingAForeignObjectFailsTheAssertion)
{
    AddTemplate();
    // Lives on the stack and has no parent, so the call has to refuse it before any event fires or
    // anything is freed.
    TGLDummyCube stranger(nullptr);
    try {
        particles->KillParticle(&stranger);
        // Reached only when nothing was thrown; FAIL records the failure and returns from the
        // test.
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.Message()).find("KillParticle : particle is not mine !"), std::string::npos);
    }
    EXPECT_TRUE(journal.events.empty());
}

TEST_F(Particles, ChildrenProgressFromTheLastToChildOneNeverTheTemplate)
{
    AddTemplate();
    auto made = Spawn(3);
    for (TGLBaseSceneObject* p : made)
        p->OnProgress = MakeMethod<&TJournal::Progress>(&journal);
    // The template gets a handler as well, otherwise its absence from the list would prove
    // nothing. It is set after spawning, so the particles' handlers are the ones assigned in the
    // loop.
    particles->Children(0)->OnProgress = MakeMethod<&TJournal::Progress>(&journal);
    particles->OnProgress = MakeMethod<&TJournal::Progress>(&journal);
    particles->DoProgress(TProgressTimes{0.25, 2.0});
    // The particles object itself comes after its children, and the times passed in can be read
    // back from it afterwards.
    EXPECT_EQ(journal.progressed, (std::vector<TObject*>{made[2], made[1], made[0], particles}));
    EXPECT_EQ(particles->PDeltaTime(), 0.25);
    EXPECT_EQ(particles->PNewTime(), 2.0);
}

TEST_F(Particles, DestructionFreesLiveAndPooledParticlesOnce)
{
    AddTemplate();
    particles->SetParticlePoolSize(2);
    auto made = Spawn(4);
    // Particle 4 enters the pool before 3, which gives the order expected below. Particles 1 and 2
    // stay live children, and their destruction raises no destroy event.
    particles->KillParticle(made[3]);
    particles->KillParticle(made[2]);
    journal.events.clear();
    delete particles;
    // Keeps the fixture's destructor from deleting the object a second time.
    particles = nullptr;
    EXPECT_EQ(journal.events, (std::vector<std::string>{"destroy 4", "destroy 3"})) << "the pool, in its order";
}

// A killed child that another component owns waits in the pool under that owner: when the owner frees it, the
// pool lets go of it instead of handing it out again or freeing it a second time.
TEST_F(Particles, APooledParticleFreedByItsOwnOwnerLeavesThePool)
{
    AddTemplate();
    particles->SetParticlePoolSize(2);
    {
        // The inner block ends this owner's life, and with it the pooled cube, before the pool is
        // looked at again.
        TComponent other(nullptr);
        auto* foreign = new TGLDummyCube(&other);
        particles->AddChild(foreign);
        particles->KillParticle(foreign);
        ASSERT_EQ(particles->PooledCount(), 1);
    }
    EXPECT_EQ(particles->PooledCount(), 0);
    journal.events.clear();
    // A journalled kill of the foreign cube enters it under number 0, which would make the next
    // creation number 2; clearing the map starts again at 1.
    journal.numbers.clear();
    TGLBaseSceneObject* made = particles->CreateParticle();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Owner(), particles);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"create 1", "activate 1"}));
}

TEST_F(Particles, AssignCopiesTheSettingsAndEmptiesThePool)
{
    AddTemplate();
    particles->SetParticlePoolSize(3);
    // Spawn empties the journal before the kill, and the pool of three takes the particle, so one
    // pooled particle is waiting when Assign runs.
    particles->KillParticle(Spawn(1)[0]);
    TGLParticles source(nullptr);
    source.SetCubeSize(2.5f);
    source.EdgeColor()->SetColor(TColorVector{1, 0, 0, 1});
    source.SetVisibleAtRunTime(true);
    source.SetParticlePoolSize(0);
    journal.events.clear();
    particles->Assign(&source);
    // The source has no handlers, yet the destroy event still reaches the journal: the pool has to
    // be emptied before the old OnDestroyParticle is replaced by the unset one.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"destroy 1"}));
    EXPECT_EQ(particles->CubeSize(), 2.5f);
    EXPECT_EQ(particles->EdgeColor()->Color(), (TColorVector{1, 0, 0, 1}));
    EXPECT_TRUE(particles->VisibleAtRunTime());
    EXPECT_EQ(particles->ParticlePoolSize(), 0);
    EXPECT_FALSE(bool(particles->OnCreateParticle)) << "the events come along, here unset";
}

TEST(ParticlesCube, TheLocatorCubeIsOneStripAndThreeLines)
{
    test::TGLStub stub;
    TGLParticles particles(nullptr);
    // An edge length of 4 centred on the origin puts the corners at plus and minus 2, the
    // coordinates in the list below.
    particles.SetCubeSize(4);
    particles.EdgeColor()->SetColor(TColorVector{0.5f, 0.25f, 1, 1});
    TRenderContextInfo rci;
    particles.BuildList(rci);
    using test::TGLStub;
    // The strip's ten vertices draw nine edges: four round the face at x = 2, one across, three
    // along the face at x = -2 and one back. The three separate lines add the remaining edges, so
    // each of the cube's twelve edges is drawn once.
    const std::vector<std::string> expected{
        TGLStub::Call("glPushAttrib",
                      GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT),
        TGLStub::Call("glDisable", GL_LIGHTING),
        TGLStub::Call("glEnable", GL_LINE_STIPPLE),
        TGLStub::Call("glEnable", GL_LINE_SMOOTH),
        TGLStub::Call("glEnable", GL_BLEND),
        TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
        TGLStub::Call("glLineWidth", 1.0f),
        TGLStub::Call("glLineStipple", 1, 43690),
        TGLStub::Call("glColor3f", 0.5f, 0.25f, 1.0f),
        TGLStub::Call("glBegin", GL_LINE_STRIP),
        TGLStub::Call("glVertex3f", 2.0f, -2.0f, -2.0f),
        TGLStub::Call("glVertex3f", 2.0f, 2.0f, -2.0f),
        TGLStub::Call("glVertex3f", 2.0f, 2.0f, 2.0f),
        TGLStub::Call("glVertex3f", 2.0f, -2.0f, 2.0f),
        TGLStub::Call("glVertex3f", 2.0f, -2.0f, -2.0f),
        TGLStub::Call("glVertex3f", -2.0f, -2.0f, -2.0f),
        TGLStub::Call("glVertex3f", -2.0f, -2.0f, 2.0f),
        TGLStub::Call("glVertex3f", -2.0f, 2.0f, 2.0f),
        TGLStub::Call("glVertex3f", -2.0f, 2.0f, -2.0f),
        TGLStub::Call("glVertex3f", 2.0f, 2.0f, -2.0f),
        TGLStub::Call("glEnd"),
        TGLStub::Call("glBegin", GL_LINES),
        TGLStub::Call("glVertex3f", 2.0f, 2.0f, 2.0f),
        TGLStub::Call("glVertex3f", -2.0f, 2.0f, 2.0f),
        TGLStub::Call("glVertex3f", -2.0f, -2.0f, -2.0f),
        TGLStub::Call("glVertex3f", -2.0f, 2.0f, -2.0f),
        TGLStub::Call("glVertex3f", 2.0f, -2.0f, 2.0f),
        TGLStub::Call("glVertex3f", -2.0f, -2.0f, 2.0f),
        TGLStub::Call("glEnd"),
        TGLStub::Call("glPopAttrib"),
    };
    // The whole sequence is compared, so an extra, missing or reordered call fails, including the
    // attribute push and pop around the drawing.
    EXPECT_EQ(stub.Calls(), expected);
}

// Drawing in a real scene: which children are drawn between the two render events.
class ParticlesDrawn : public testing::Test {
protected:
    ParticlesDrawn()
    {
        particles = s.Add<TGLParticles>("Particles");
        particles->OnBeforeRenderParticles = MakeMethod<&TJournal::Before>(&journal);
        particles->OnAfterRenderParticles = MakeMethod<&TJournal::After>(&journal);
        // Added under the particles object before any spawning, so it becomes child 0 and thereby
        // the template.
        templ = s.Add<TGLDirectOpenGL>("Template", particles);
        templ->OnRender = TDirectRenderEvent(MakeMethod<&TJournal::Draw>(&journal));
    }
    TGLBaseSceneObject* Spawn()
    {
        // The cast holds because a particle has its template's class. It also relies on the
        // template being there, since creation without one returns null.
        auto* p = static_cast<TGLDirectOpenGL*>(particles->CreateParticle());
        // The handler is set on the particle itself, so the drawing tests do not depend on
        // creation copying the template's OnRender.
        p->OnRender = TDirectRenderEvent(MakeMethod<&TJournal::Draw>(&journal));
        return p;
    }

    test::TObjectsScene s;
    TJournal journal;
    TGLParticles* particles = nullptr;
    TGLDirectOpenGL* templ = nullptr;
};

TEST_F(ParticlesDrawn, AtRunTimeTheTemplateAloneDrawsNothing)
{
    s.Frame();
    EXPECT_TRUE(journal.drawn.empty());
    // Both render events fire even when there is no particle to draw between them.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"before", "after"}));
}

TEST_F(ParticlesDrawn, AtRunTimeTheParticlesAreDrawnButNotTheTemplate)
{
    TGLBaseSceneObject* a = Spawn();
    TGLBaseSceneObject* b = Spawn();
    s.Frame();
    // Live particles are drawn in the order of creation, the opposite of the progress order.
    EXPECT_EQ(journal.drawn, (std::vector<TObject*>{a, b}));
}

TEST_F(ParticlesDrawn, WhileDesigningTheTemplateIsDrawnToo)
{
    TGLBaseSceneObject* a = Spawn();
    particles->SetDesigning(true, false);
    s.Frame();
    // The template is child 0, so while designing it comes ahead of the particles.
    EXPECT_EQ(journal.drawn, (std::vector<TObject*>{templ, a}));
}

} // namespace
} // namespace vx
