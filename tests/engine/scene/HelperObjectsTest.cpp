// The helper objects: the proxy (what it draws, where, how often; its ray cast, barycentre and master), the render
// point's callbacks, the direct-OpenGL object's display list, the camera-invariant matrices, and what the helper
// objects store.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using Log = std::vector<std::string>;

// OpenGL writes 16 floats column by column into the rows of m, so the translation ends up in m[3].
// The rows must lie next to each other in memory, and a context must be current.
TMatrix CurrentModelView()
{
    TMatrix m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m[0].data());
    return m;
}

// Rounds to whole numbers so that small float errors cannot spoil a comparison of log lines:
// 9.9999 and 0 give "10,0". The z part, where the frame's -10 sits, is left out.
std::string Translation(const TMatrix& m)
{
    auto text = [](float v) { return std::to_string(static_cast<int>(std::lround(v))); };
    return text(m[3][0]) + "," + text(m[3][1]);
}

// Logs each drawing of itself with the model-view translation (x, y) it found and whether it was drawn for a proxy.
class TProbeNode : public TGLBaseSceneObject {
    VX_CLASS(TProbeNode, TGLBaseSceneObject)
public:
    explicit TProbeNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override
    {
        // The line is logged before the inherited drawing runs, so a node stands before its
        // children in the log, and a drawing that fails in BuildList has already left its line. A
        // probe without a log stays silent.
        if (renderSelf && log != nullptr)
            log->push_back(Name() + " " + Translation(CurrentModelView()) + (rci.proxySubObject ? " proxied" : ""));
        inherited::DoRender(rci, renderSelf, renderChildren);
    }
    // The offset moves the barycentre away from the node's place. Its fourth component stays 0 so
    // that the sum is still a point.
    TVector BarycenterAbsolutePosition() override { return VectorAdd(AbsolutePosition(), barycenterOffset); }
    // Draws nothing; it can be told to throw, which puts the failure deep inside the drawing,
    // where matrices and flags are already changed.
    void BuildList(TRenderContextInfo&) override
    {
        if (fail)
            throw Exception("geometry failed");
    }

    Log* log = nullptr;
    bool fail = false;
    TVector barycenterOffset{0, 0, 0, 0};
};

// Answers every master-following question by asking the proxy again.
class TEchoNode : public TGLBaseSceneObject {
    // Each answer goes back to the proxy whose master this node is. The calls end only because the
    // proxy notices that it is already being asked. The proxy field has to be set before any of
    // these methods runs, as it is followed without a check.
    VX_CLASS(TEchoNode, TGLBaseSceneObject)
public:
    explicit TEchoNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    TVector BarycenterAbsolutePosition() override { return proxy->BarycenterAbsolutePosition(); }
    TVector AxisAlignedDimensionsUnscaled() override { return proxy->AxisAlignedDimensionsUnscaled(); }
    bool RayCastIntersect(const TVector& s, const TVector& v, PVector p, PVector n) override
    {
        // The proxy's inner answer is dropped and true returned, so a true result from the outer
        // call shows that the master was really asked.
        proxy->RayCastIntersect(s, v, p, n);
        return true;
    }
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& parameters) override
    {
        return proxy->GenerateSilhouette(parameters);
    }
    TGLProxyObject* proxy = nullptr;
};

// An effect that leaves a line in the log when it is rendered, which shows its place after the
// drawing of objects and children. The log must be set before the first frame.
class TPostEffectLog : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TPostEffectLog, TGLObjectPostEffect)
public:
    static std::string FriendlyName() { return "TPostEffectLog"; }
    void Render(TGLStageBuffer*, TRenderContextInfo&) override { log->push_back("post effect"); }
    Log* log = nullptr;
};

// Render and freed events that log with a tag.
class TCallBackLog : public TObject {
    // The events are bound to this object, so it has to outlive its registration with a render
    // point; tests delete or clear the point while their logs are still alive.
    VX_CLASS(TCallBackLog, TObject)
public:
    TCallBackLog(Log& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
    void Rendered(TObject*, TRenderContextInfo&) { log_.push_back("render " + tag_); }
    // A sender that is not a render point adds " ?" to the line, which makes the comparison of the
    // log fail without a check of its own.
    void Freed(TObject* Sender) { log_.push_back("freed " + tag_ + (Is<TGLRenderPoint>(Sender) ? "" : " ?")); }
    TDirectRenderEvent RenderEvent() { return MakeMethod<&TCallBackLog::Rendered>(this); }
    TNotifyEvent FreedEvent() { return MakeMethod<&TCallBackLog::Freed>(this); }

private:
    Log& log_;
    std::string tag_;
};

// A frame looking down -z from (0, 0, 10), drawn straight from the object root without a scene buffer.
class HelperObjects : public test::TGLFixture {
protected:
    void SetUp() override
    {
        // The fixture's own set-up comes first, because the OpenGL calls below need its context.
        TGLFixture::SetUp();
        scene = std::make_unique<TGLStage>(nullptr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Moving the world by -10 along z stands for the camera at z = 10 given to rci below; the
        // two have to agree.
        glTranslatef(0, 0, -10);
        rci.scene = scene.get();
        rci.cameraPosition = TVector{0, 0, 10, 1};
        rci.cameraDirection = TVector{0, 0, -1, 0};
        rci.viewPortSize = TGLSize{Width, Height};
        // Without culling and sorting the objects are drawn in tree order, which the expected logs
        // rely on.
        rci.visibilityCulling = vcNone;
        rci.objectsSorting = osNone;
        rci.GLStates = &states;
    }
    void TearDown() override
    {
        // The scene goes first, while the fixture's context is still there for whatever its
        // objects hold in OpenGL.
        scene.reset();
        TGLFixture::TearDown();
    }

    // Makes a named probe at (x, 0, 0) that writes to the fixture's log. The parent takes care of
    // it, and its name begins its log lines.
    TProbeNode* Probe(TGLBaseSceneObject* parent, const std::string& name, float x = 0)
    {
        auto* node = TGLBaseSceneObject::CreateAsChild<TProbeNode>(parent);
        node->SetName(name);
        node->Position()->SetPoint(x, 0, 0);
        node->log = &log;
        return node;
    }
    // Draws the whole tree and adds to the log without clearing it; a test that looks at one frame
    // alone clears the log first.
    void Frame() { scene->Objects()->Render(rci); }

    std::unique_ptr<TGLStage> scene;
    TGLStateCache states;
    TRenderContextInfo rci;
    Log log;
};

// ---- Proxies ----

TEST_F(HelperObjects, AProxyOfItsOwnAncestorDrawsItOnceWithoutRecursion)
{
    // The proxy is a child of its own master. Drawing M reaches the proxy, which draws M once
    // more; that second drawing reaches the proxy again, where it stops. The second frame gives
    // the same two lines, so the mark that stops it was taken off again.
    TProbeNode* master = Probe(scene->Objects(), "M");
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(master);
    proxy->SetMasterObject(master);
    Frame();
    EXPECT_EQ(log, (Log{"M 0,0", "M 0,0 proxied"}));
    log.clear();
    Frame();
    EXPECT_EQ(log, (Log{"M 0,0", "M 0,0 proxied"}));
}

TEST_F(HelperObjects, ProxyOptionsDecideWhatIsDrawnAndWhere)
{
    // The master is hidden in the tree and stands at x = 5; the proxy at x = 10 has a child one further.
    TProbeNode* master = Probe(scene->Objects(), "M", 5);
    // Hidden in the tree, the master leaves no line of its own, so a line with M can come only
    // from the proxy, which draws it all the same.
    master->SetVisible(false);
    auto* effect = static_cast<TPostEffectLog*>(master->AddNewEffect(XCollectionItemClassOf<TPostEffectLog>()));
    effect->log = &log;
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->Position()->SetPoint(10, 0, 0);
    proxy->SetMasterObject(master);
    Probe(proxy, "c", 1);
    // With pooObjects alone the proxy's place replaces the master's: 10. With pooTransformation
    // the master's own 5 is added: 10 + 5 = 15. The child belongs to the proxy and stays at 10 + 1
    // = 11 whatever the options are, and the effect comes after it.
    struct Case {
        TGLProxyObjectOptions options;
        Log drawn;
    } cases[] = {
        {{}, {"c 11,0"}},
        {{pooObjects}, {"M 10,0 proxied", "c 11,0"}},
        {{pooObjects, pooTransformation}, {"M 15,0 proxied", "c 11,0"}},
        {{pooEffects}, {"c 11,0", "post effect"}},
        {{pooEffects, pooObjects, pooTransformation}, {"M 15,0 proxied", "c 11,0", "post effect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SetToString(TypeInfoFor<TGLProxyObjectOptions>(), c.options.Bits()));
        proxy->SetProxyOptions(c.options);
        log.clear();
        Frame();
        EXPECT_EQ(log, c.drawn);
        // The flag must be down again after the frame, or objects drawn later would take
        // themselves for parts of a proxy.
        EXPECT_FALSE(rci.proxySubObject);
    }
    // A proxy that is not to draw itself (culled while its children are not) leaves the master's own drawing out.
    proxy->SetProxyOptions({pooEffects, pooObjects, pooTransformation});
    log.clear();
    // DoRender is called directly, so the proxy's own move by 10 is not applied and the child
    // shows at 1 instead of 11.
    proxy->DoRender(rci, false, true);
    EXPECT_EQ(log, (Log{"c 1,0", "post effect"}));
    // Without a master only the children are drawn, whatever the options say.
    proxy->SetMasterObject(nullptr);
    log.clear();
    Frame();
    EXPECT_EQ(log, (Log{"c 11,0"}));
}

TEST_F(HelperObjects, AFailingMasterLeavesTheProxyAndTheMatrixStackUsable)
{
    TProbeNode* master = Probe(scene->Objects(), "M", 5);
    master->SetVisible(false);
    master->fail = true;
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->SetMasterObject(master);
    GLint depth = 0;
    // The depth and the matrix are taken before the failure and compared after it: a push left
    // without its pop would show in the depth, a changed top matrix in the second comparison.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    const TMatrix before = CurrentModelView();
    EXPECT_THROW(proxy->DoRender(rci, true, false), Exception);
    GLint after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, depth);
    EXPECT_EQ(CurrentModelView(), before);
    EXPECT_FALSE(rci.proxySubObject);
    // The proxy is not left believing it is still drawing.
    master->fail = false;
    // The failed drawing had already logged its line before it threw, so the log is emptied before
    // the second try.
    log.clear();
    proxy->DoRender(rci, true, false);
    // The proxy stands at the origin, and its default options include pooTransformation, so the
    // master's 5 is what remains.
    EXPECT_EQ(log, (Log{"M 5,0 proxied"}));
}

TEST_F(HelperObjects, TheProxyRayCastHitsTheMasterAtTheProxysPlace)
{
    // The master is a sphere of radius sqrt(3)/2 at the origin; the proxy stands at z = -10, scaled twice.
    auto* master = TGLBaseSceneObject::CreateAsChild<TProbeNode>(scene->Objects());
    // Made without the Probe helper, so it has no log and keeps its default place and size.
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->Position()->SetPoint(0, 0, -10);
    proxy->Scale()->SetVector(2, 2, 2);
    const TVector left{-1, 0, 0, 0};
    EXPECT_FALSE(proxy->RayCastIntersect(TVector{5, 0, -10, 1}, left)) << "no master";
    proxy->SetMasterObject(master);
    // Half the diagonal of a box with half sizes of 0.5, about 0.866. Scaled twice by the proxy it
    // becomes 1.732, so the ray coming from x = 5 towards -x meets the sphere at x = 1.732 and z =
    // -10.
    const float r = std::sqrt(3.f) / 2;
    TVector point{};
    TVector normal{};
    ASSERT_TRUE(proxy->RayCastIntersect(TVector{5, 0, -10, 1}, left, &point, &normal));
    EXPECT_NEAR(point[0], 2 * r, 1e-4f);
    EXPECT_NEAR(point[1], 0, 1e-4f);
    EXPECT_NEAR(point[2], -10, 1e-4f);
    // The sign alone is checked, so the normal's length is left open; the two other components
    // have to vanish.
    EXPECT_GT(normal[0], 0);
    EXPECT_NEAR(normal[1], 0, 1e-4f);
    EXPECT_NEAR(normal[2], 0, 1e-4f);
    // The master's own place is not where the proxy answers; a ray into the proxy's place needs no outputs.
    EXPECT_FALSE(proxy->RayCastIntersect(TVector{5, 0, 0, 1}, left));
    // From the origin down -z the proxy's sphere is met at about -10 + 1.73 = -8.27. The outputs
    // are left out, which must be allowed.
    EXPECT_TRUE(proxy->RayCastIntersect(TVector{0, 0, 0, 1}, TVector{0, 0, -1, 0}));
}

TEST_F(HelperObjects, TheProxyTakesBarycentreAndSizeFromItsMaster)
{
    TProbeNode* master = Probe(scene->Objects(), "M", 3);
    master->barycenterOffset = TVector{1, 2, 3, 0};
    // The scale makes a difference visible: the size asked for below has to be the unscaled 0.5
    // and not 2, and the barycentre offset must not grow with it.
    master->Scale()->SetVector(4, 4, 4);
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->Position()->SetPoint(10, 0, 0);
    // Without a master the proxy answers with its own place.
    const TVector own = proxy->BarycenterAbsolutePosition();
    EXPECT_FLOAT_EQ(own[0], 10);
    proxy->SetMasterObject(master);
    // The offset is the master's barycentre less the master's place, (4, 2, 3) - (3, 0, 0) = (1,
    // 2, 3). Added to the proxy's (10, 0, 0) it gives (11, 2, 3).
    const TVector barycentre = proxy->BarycenterAbsolutePosition();
    EXPECT_FLOAT_EQ(barycentre[0], 11);
    EXPECT_FLOAT_EQ(barycentre[1], 2);
    EXPECT_FLOAT_EQ(barycentre[2], 3);
    EXPECT_FLOAT_EQ(proxy->Position()->AsVector()[0], 10) << "the offset is taken off again";
    EXPECT_FLOAT_EQ(proxy->Position()->AsVector()[1], 0);
    // The master's unscaled size, and no silhouette of the proxy's own.
    EXPECT_FLOAT_EQ(proxy->AxisAlignedDimensionsUnscaled()[0], 0.5f);
    proxy->SetMasterObject(nullptr);
    TGLSilhouetteParameters parameters{};
    EXPECT_EQ(proxy->GenerateSilhouette(parameters), nullptr);
}

TEST_F(HelperObjects, TheProxyForgetsAFreedMasterAndAssignCopiesTheMasterOnly)
{
    TProbeNode* master = Probe(scene->Objects(), "M");
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->SetMasterObject(master);
    // A set other than the default, so that the full set found in the copy proves the options were
    // not copied.
    proxy->SetProxyOptions({pooObjects});
    auto* copy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    copy->Assign(proxy);
    EXPECT_EQ(copy->MasterObject(), master);
    EXPECT_EQ(copy->ProxyOptions(), (TGLProxyObjectOptions{pooEffects, pooObjects, pooTransformation}));
    // A new master: the old one's destruction no longer concerns the proxy.
    TProbeNode* other = Probe(scene->Objects(), "O");
    // The copy changes its master before the old one is deleted, while the first proxy still
    // points at it: one deletion tests both the clearing and the leaving alone.
    copy->SetMasterObject(other);
    delete master;
    EXPECT_EQ(proxy->MasterObject(), nullptr);
    EXPECT_EQ(copy->MasterObject(), other);
    delete other;
    EXPECT_EQ(copy->MasterObject(), nullptr);
    // A frame with both masters gone would follow a pointer that had not been cleared.
    EXPECT_NO_THROW(Frame());
}

TEST_F(HelperObjects, AProxyRefusesAMasterLeadingBackToItAndAnswersEmptyOnACycle)
{
    auto* a = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    auto* b = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    auto* c = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    TProbeNode* m = Probe(scene->Objects(), "M");
    // A real master is set first; without it a refusal could not be told from a master reset to
    // null.
    a->SetMasterObject(m);
    a->SetMasterObject(a);
    EXPECT_EQ(a->MasterObject(), m) << "itself refused, the old master kept";
    a->SetMasterObject(b);
    b->SetMasterObject(c);
    // a leads to b and b to c, so c taking a would close the ring. It is refused at this last
    // link, and the chain of a and b stays as it is.
    c->SetMasterObject(a);
    EXPECT_EQ(c->MasterObject(), nullptr) << "a chain leading back is refused";
    EXPECT_NO_THROW(Frame());

    // A master that asks the proxy again (here through its own methods) gets the proxy's answer without a master.
    auto* echo = TGLBaseSceneObject::CreateAsChild<TEchoNode>(scene->Objects());
    // Set before the node becomes the master, since the node follows this pointer as soon as it is
    // asked.
    echo->proxy = a;
    a->SetMasterObject(echo);
    a->Position()->SetPoint(5, 0, 0);
    // b leads to c, which has no master, so this is the size a proxy gives by itself. The same is
    // expected from a, whose question comes back to it.
    const TVector ownSize = b->AxisAlignedDimensionsUnscaled();
    // a stands at 5 and asks the node, which asks a again and gets the plain 5. The node is at 0,
    // so the offset is 5 - 0 = 5 and the result 5 + 5 = 10.
    const TVector barycentre = a->BarycenterAbsolutePosition();
    EXPECT_FLOAT_EQ(barycentre[0], 10) << "own place plus the offset the master reported from it";
    EXPECT_EQ(a->AxisAlignedDimensionsUnscaled(), ownSize);
    EXPECT_TRUE(a->RayCastIntersect(TVector{0, 0, 0, 1}, TVector{1, 0, 0, 0}));
    TGLSilhouetteParameters parameters{};
    EXPECT_EQ(a->GenerateSilhouette(parameters), nullptr);
}

TEST_F(HelperObjects, TheProxyBarycentreFollowsItsParentsFrame)
{
    TProbeNode* master = Probe(scene->Objects(), "M", 3);
    master->barycenterOffset = TVector{1, 2, 0, 0};
    TProbeNode* parent = Probe(scene->Objects(), "P", 10);
    // Scale and roll make the parent's frame differ from the world's: an offset added in world
    // coordinates would give another point than one added to the proxy's position.
    parent->Scale()->SetVector(2, 2, 2);
    parent->SetRollAngle(90);
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(parent);
    proxy->SetMasterObject(master);
    // Where the proxy would stand moved by the master's offset in its parent's frame.
    proxy->Position()->Translate(TAffineVector{1, 2, 0});
    // The expected point is found by moving the proxy itself, so the test needs no assumption
    // about the direction of the roll.
    const TVector expected = proxy->AbsolutePosition();
    // Moved back before the question is asked, or the offset would be counted twice.
    proxy->Position()->Translate(TAffineVector{-1, -2, 0});
    const TVector barycentre = proxy->BarycenterAbsolutePosition();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(barycentre[i], expected[i], 1e-4f) << i;
}

// ---- Render points ----

TEST_F(HelperObjects, RenderPointCallsItsCallbacksAndTellsThemNewestFirstWhenFreed)
{
    auto* point = TGLBaseSceneObject::CreateAsChild<TGLRenderPoint>(scene->Objects());
    EXPECT_TRUE(point->ObjectStyle().Contains(osDirectDraw));
    // The third object lends only its freed event. It tells the two registrations of a's render
    // event apart when the point is deleted.
    TCallBackLog a(log, "a"), b(log, "b"), aAgain(log, "a2");
    point->RegisterCallBack(a.RenderEvent(), a.FreedEvent());
    point->RegisterCallBack(b.RenderEvent(), b.FreedEvent());
    // The same render event twice: unregistering drops the first registration only.
    point->RegisterCallBack(a.RenderEvent(), aAgain.FreedEvent());
    Frame();
    // A render event registered twice is called twice, at both places in the order.
    EXPECT_EQ(log, (Log{"render a", "render b", "render a"}));
    point->UnRegisterCallBack(a.RenderEvent());
    TCallBackLog absent(log, "x");
    // An event that was not registered is ignored: 3 registrations less the one removed leave 2.
    point->UnRegisterCallBack(absent.RenderEvent());
    EXPECT_EQ(point->CallBackCount(), 2);
    log.clear();
    delete point;
    // What is left is b and then a2, told from the newest back. The missing "freed a" shows that
    // the earlier of the two equal registrations was the one removed.
    EXPECT_EQ(log, (Log{"freed a2", "freed b"}));
}

TEST_F(HelperObjects, ARenderPointSurvivesCallbacksThatUnregisterWhileCalled)
{
    // Takes itself off the point from inside both of its events, which shortens the list while the
    // point is going through it. The event built anew on each call equals the registered one,
    // since it has the same object and method.
    struct TSelfRemover : TObject {
        TGLRenderPoint* point = nullptr;
        int renders = 0;
        int freed = 0;
        void Rendered(TObject*, TRenderContextInfo&)
        {
            ++renders;
            point->UnRegisterCallBack(MakeMethod<&TSelfRemover::Rendered>(this));
        }
        void Freed(TObject*)
        {
            ++freed;
            point->UnRegisterCallBack(MakeMethod<&TSelfRemover::Rendered>(this));
        }
    } one, two;
    auto* point = TGLBaseSceneObject::CreateAsChild<TGLRenderPoint>(scene->Objects());
    one.point = two.point = point;
    point->RegisterCallBack(MakeMethod<&TSelfRemover::Rendered>(&one), MakeMethod<&TSelfRemover::Freed>(&one));
    point->RegisterCallBack(MakeMethod<&TSelfRemover::Rendered>(&two), MakeMethod<&TSelfRemover::Freed>(&two));
    // Told newest first, two unregisters itself while one is still waiting. Each must be told
    // exactly once, though the list may change between the calls.
    point->Clear();
    EXPECT_EQ(point->CallBackCount(), 0);
    EXPECT_EQ(two.freed, 1);
    EXPECT_EQ(one.freed, 1) << "told although the other unregistered itself";
    // The first of three unregisters itself: the two after it are still called in that frame.
    TCallBackLog b(log, "b");
    TCallBackLog c(log, "c");
    point->RegisterCallBack(MakeMethod<&TSelfRemover::Rendered>(&one), MakeMethod<&TSelfRemover::Freed>(&one));
    point->RegisterCallBack(b.RenderEvent(), b.FreedEvent());
    point->RegisterCallBack(c.RenderEvent(), c.FreedEvent());
    // When one leaves the list during its own call, b and c move up a place; going on by index in
    // the shortened list would skip b.
    Frame();
    EXPECT_EQ(one.renders, 1);
    EXPECT_EQ(log, (Log{"render b", "render c"}));
    EXPECT_EQ(point->CallBackCount(), 2);
    // Cleared while the logs and the removers still exist: the point lives on until TearDown and
    // would otherwise tell objects that are gone.
    point->Clear();
}

// ---- Direct OpenGL ----

TEST_F(HelperObjects, DirectOpenGLDrawsEveryFrameOrOncePerDisplayListBuild)
{
    struct TCounter : TObject {
        int calls = 0;
        void Rendered(TObject*, TRenderContextInfo&) { ++calls; }
    } counter;
    auto* direct = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(scene->Objects());
    // The counter goes up when the event runs, not when its result is shown, so it tells drawing
    // anew from replaying a display list.
    direct->OnRender = MakeMethod<&TCounter::Rendered>(&counter);
    EXPECT_TRUE(direct->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(direct->ObjectStyle().Contains(osDoesTemperWithColorsOrFaceWinding));
    Frame();
    Frame();
    EXPECT_EQ(counter.calls, 2);
    // The style drops osDirectDraw, so the next frame builds a list and the two after it replay
    // that list: 2 + 1 = 3 calls.
    direct->SetUseBuildList(true);
    EXPECT_FALSE(direct->ObjectStyle().Contains(osDirectDraw));
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(counter.calls, 3) << "compiled once";
    // Marks the stored list as out of date. The next frame builds it again and the one after
    // replays it, so the count goes from 3 to 4.
    direct->StructureChanged();
    Frame();
    Frame();
    EXPECT_EQ(counter.calls, 4) << "compiled again after a structural change";
    direct->SetUseBuildList(false);
    EXPECT_TRUE(direct->ObjectStyle().Contains(osDirectDraw));
}

// Nothing is drawn here, so the test does without the OpenGL fixture.
TEST(HelperObjectSettings, DirectOpenGLSettingsAndCopies)
{
    auto scene = std::make_unique<TGLStage>(nullptr);
    struct TCounter : TObject {
        void Rendered(TObject*, TRenderContextInfo&) {}
    } counter;
    auto* direct = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(scene->Objects());
    const TVector dimensions = direct->AxisAlignedDimensionsUnscaled();
    EXPECT_EQ(dimensions, (TVector{0, 0, 0, 1}));
    EXPECT_FALSE(direct->Blended());
    // The mark is taken off first, so that finding it later can be put down to the setter called
    // in between: UseBuildList leaves it off, Blend sets it.
    direct->ClearStructureChanged();
    direct->SetUseBuildList(true);
    EXPECT_FALSE(direct->Changes().Contains(ocStructure)) << "UseBuildList changes the style silently";
    direct->SetBlend(true);
    EXPECT_TRUE(direct->Blended());
    EXPECT_TRUE(direct->Changes().Contains(ocStructure));
    direct->OnRender = MakeMethod<&TCounter::Rendered>(&counter);
    auto* copy = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(scene->Objects());
    copy->Assign(direct);
    EXPECT_TRUE(copy->UseBuildList());
    EXPECT_FALSE(copy->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(copy->Blend());
    // Two events are equal when they call the same method on the same object.
    EXPECT_TRUE(copy->OnRender == direct->OnRender);
}

// ---- Camera-invariant objects ----

TEST_F(HelperObjects, CameraInvariantObjectsReplaceTheMatrixAndStackItOnTheBuffer)
{
    // The buffer's model-view matrix stands for the camera's view transform: a turn about y and a move.
    TGLStageBuffer buffer(nullptr);
    rci.buffer = &buffer;
    // Keeps the matrices it meets while drawing, as both are put back once the drawing is over and
    // could not be read afterwards.
    class TInvariant : public TGLCameraInvariantObject {
    public:
        using TGLCameraInvariantObject::TGLCameraInvariantObject;
        void BuildList(TRenderContextInfo& rci) override
        {
            gl = CurrentModelView();
            stacked = static_cast<TGLStageBuffer*>(rci.buffer)->ModelViewMatrix();
            if (fail)
                throw Exception("drawing failed");
        }
        TMatrix gl{};
        TMatrix stacked{};
        bool fail = false;
    };
    auto* object = new TInvariant(scene.get());
    scene->Objects()->AddChild(object);
    // Drawn directly, BuildList runs in each frame. With a display list, gl and stacked could
    // still hold the values of an earlier case.
    object->SetObjectStyle(TGLObjectStyles{osDirectDraw});
    object->Position()->SetPoint(1, 2, 3);
    rci.cameraPosition = TVector{0, 0, 10, 1};
    // The object's place is (1, 2, 3). Flipped in y and z it gives (1, -2, -3); moved to the
    // camera at z = 10 it gives 3 + 10 = 13; in the plain tree it gives 3 - 10 = -7. The last row
    // of each matrix holds the translation.
    struct Case {
        TGLCameraInvarianceMode mode;
        TMatrix expected;
    } cases[] = {
        // Identity scaled (1, -1, -1), then the object's own translation.
        {cimOrientation, {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {1, -2, -3, 1}}}},
        // The buffer's view (identity here), moved to the camera, then the object's own translation.
        {cimPosition, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 13, 1}}}},
        // Untouched: the tree's matrix (the frame's -10 along z, then the object's own translation).
        {cimNone, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, -7, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        object->SetCamInvarianceMode(c.mode);
        Frame();
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(object->gl[row][col], c.expected[row][col], 1e-5f) << row << "," << col;
        // With cimNone the object puts nothing on the buffer's stack, so the two matrices need not
        // agree.
        if (c.mode != cimNone) {
            EXPECT_EQ(object->stacked, object->gl) << "pushed on the buffer's stack while drawing";
        }
    }
    // A failing drawing leaves the buffer's stack and the OpenGL matrix as they were.
    object->SetCamInvarianceMode(cimOrientation);
    object->fail = true;
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    const TMatrix before = CurrentModelView();
    EXPECT_THROW(object->DoRender(rci, true, false), Exception);
    GLint after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, depth);
    EXPECT_EQ(CurrentModelView(), before);
    // The error shows that the stack is empty: had the failed drawing left its matrix there, this
    // pop would have taken it without complaint.
    EXPECT_EQ(ErrorOf([&] { buffer.PopModelViewMatrix(); }).rfind("Unbalanced PopModelViewMatrix", 0), 0u);
    // Assign copies the mode.
    auto* copy = new TInvariant(scene.get());
    copy->Assign(object);
    EXPECT_EQ(copy->CamInvarianceMode(), cimOrientation);
    delete copy;
}

// ---- What the helper objects store ----

TEST(HelperObjectSettings, TheStoredFormKeepsThePublishedOrderAndTheMasterReference)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* scene = new TGLStage(owner.get());
    scene->SetName("Scene");
    // The objects belong to the scene's owner, as designed objects do.
    auto* master = new TGLDirectOpenGL(owner.get());
    scene->Objects()->AddChild(master);
    master->SetName("Master");
    master->SetBlend(true);
    master->SetUseBuildList(true);
    master->SetHint("drawn by code");
    auto* proxy = new TGLProxyObject(owner.get());
    scene->Objects()->AddChild(proxy);
    proxy->SetName("Proxy");
    proxy->SetMasterObject(master);
    // Without pooEffects on purpose: the search for "Effects" further down would otherwise find
    // the option's name.
    proxy->SetProxyOptions({pooObjects});
    proxy->SetObjectsSorting(osNone);
    proxy->SetVisible(false);
    auto* point = new TGLRenderPoint(owner.get());
    scene->Objects()->AddChild(point);
    point->SetName("Point");
    TMemoryStream binary;
    scene->SaveToStream(binary);
    // Saving leaves the position at the end, so the stream is rewound before the conversion reads
    // it, and again before it is loaded below.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    const std::string form(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    // Each object's properties in their published order, ancestors' first.
    const std::vector<std::string> order = {"object Master: TGLDirectOpenGL",
                                            "Hint = 'drawn by code'",
                                            "UseBuildList = True",
                                            "Blend = True",
                                            "object Proxy: TGLProxyObject",
                                            "MasterObject = Master",
                                            "ProxyOptions = [pooObjects]",
                                            "ObjectsSorting = osNone",
                                            "Visible = False",
                                            "object Point: TGLRenderPoint"};
    // Each search starts behind the previous find, so the lines have to come in this order, though
    // others may stand between them.
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = form.find(line, at);
        // Stops at the first missing line, since the position computed next would be meaningless.
        ASSERT_NE(found, std::string::npos) << line << " in\n" << form;
        at = found + line.size();
    }
    EXPECT_EQ(form.find("Effects"), std::string::npos);

    // Read back into a fresh scene: the master reference is resolved.
    auto owner2 = std::make_unique<TComponent>(nullptr);
    // A separate owner keeps the names of the two scenes apart, and the first scene stays alive,
    // so its pointers cannot be taken for the loaded ones.
    auto* scene2 = new TGLStage(owner2.get());
    binary.SetPosition(0);
    scene2->LoadFromStream(binary);
    auto* proxy2 = dynamic_cast<TGLProxyObject*>(scene2->FindSceneObject("Proxy"));
    ASSERT_NE(proxy2, nullptr);
    EXPECT_EQ(proxy2->MasterObject(), scene2->FindSceneObject("Master"));
    EXPECT_EQ(proxy2->ProxyOptions(), TGLProxyObjectOptions{pooObjects});
    auto* master2 = dynamic_cast<TGLDirectOpenGL*>(scene2->FindSceneObject("Master"));
    ASSERT_NE(master2, nullptr);
    EXPECT_TRUE(master2->UseBuildList());
    // Loading has to bring the style along with the property, or the object would be drawn
    // directly although UseBuildList is set.
    EXPECT_FALSE(master2->ObjectStyle().Contains(osDirectDraw));
    EXPECT_TRUE(Is<TGLRenderPoint>(scene2->FindSceneObject("Point")));
}

TEST(HelperObjectSettings, AStoredWorldWithProxiesNamingEachOtherLoads)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* scene = new TGLStage(owner.get());
    scene->SetName("Scene");
    auto* master = new TGLDirectOpenGL(owner.get());
    scene->Objects()->AddChild(master);
    master->SetName("Master");
    auto* a = new TGLProxyObject(owner.get());
    scene->Objects()->AddChild(a);
    a->SetName("ProxyA");
    // A harmless master gives A a line in the stored text that can be exchanged; the setter would
    // refuse the ring itself, so it has to be made in the text.
    a->SetMasterObject(master);
    auto* b = new TGLProxyObject(owner.get());
    scene->Objects()->AddChild(b);
    b->SetName("ProxyB");
    b->SetMasterObject(a);
    TMemoryStream binary;
    scene->SaveToStream(binary);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // A world edited elsewhere: A's master is now B, whose master is A.
    std::string form(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    // The text occurs once: B's line names ProxyA, so the one found belongs to A.
    const size_t at = form.find("MasterObject = Master");
    ASSERT_NE(at, std::string::npos) << form;
    form.replace(at, std::string("MasterObject = Master").size(), "MasterObject = ProxyB");
    TMemoryStream edited;
    edited.WriteBuffer(form.data(), static_cast<int64_t>(form.size()));
    // Writing has moved the position to the end, and the conversion reads from where the stream
    // stands.
    edited.SetPosition(0);
    TMemoryStream cyclic;
    ObjectTextToBinary(edited, cyclic);
    cyclic.SetPosition(0);

    auto owner2 = std::make_unique<TComponent>(nullptr);
    auto* scene2 = new TGLStage(owner2.get());
    ASSERT_NO_THROW(scene2->LoadFromStream(cyclic));
    auto* a2 = dynamic_cast<TGLProxyObject*>(scene2->FindSceneObject("ProxyA"));
    auto* b2 = dynamic_cast<TGLProxyObject*>(scene2->FindSceneObject("ProxyB"));
    // Both proxies must have been loaded although one of their references is dropped.
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(b2, nullptr);
    // Whichever reference is resolved last would close the cycle and is refused.
    EXPECT_TRUE((a2->MasterObject() == b2) != (b2->MasterObject() == a2));
}

} // namespace
} // namespace vx
