/*
 * Tests materials from the single face up to the library archive: shaders, face properties,
 * library materials with their names and users, links between materials, textures found by name,
 * and objects drawn with a material. Most tests apply a material against TGLStub, which logs GL
 * calls, with a TGLStateCache hung into the render context; those built on TGLFixture use a real
 * context. Small counting and listening classes record what the engine calls on them. Apply and
 * UnApply must come in pairs, and some tests break that rule on purpose to see it reported.
 */
#include "engine/base/GLState.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/base/XOpenGL.h"
#include "rtl/ClassesStrings.h"
#include "rtl/MainLoop.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"
#include "support/TempFolder.h"
#include "rtl/TypInfo.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLFixture;
using test::TGLStub;

// The message of the exception fn raises, or "" when it raises none.
template <class E> std::string MessageOf(const std::function<void()>& fn)
{
    // Only an E is caught. An exception of another type passes through and fails the test, so a
    // wrong class cannot be mistaken for a right message.
    try {
        fn();
    } catch (const E& e) {
        return e.Message();
    }
    return "";
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    // Searching backwards from position 0 can match only at the very start. Comparing the
    // beginning alone lets assertion messages carry further text after the fixed part.
    return s.rfind(prefix, 0) == 0;
}

// Counts what the base asks of a shader; DoUnApply asks for passesLeft more passes.
class TCountingShader : public TGLShader {
    VX_CLASS(TCountingShader, TGLShader)
public:
    using TGLShader::ReactToFailedInit;
    using TGLShader::TGLShader;
    int applies = 0, unApplies = 0, inits = 0, finals = 0, passesLeft = 0;
    bool disableOnInit = false;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override { ++applies; }
    bool DoUnApply(TRenderContextInfo&) override
    {
        ++unApplies;
        // The count is tested before it is lowered: with 2 the calls answer true, true, false,
        // which makes three passes. It then stands at -1, so later calls go on answering false
        // until a test sets it again.
        return passesLeft-- > 0;
    }
    void InitializeResources() override
    {
        ++inits;
        // Plays a shader that finds out during its own initialisation that it cannot run.
        if (disableOnInit)
            SetEnabled(false);
    }
    void FinalizeResources() override { ++finals; }
};

// A user of a library material that counts what it hears.
class TListeningObject : public TGLUpdateAbleObject {
    VX_CLASS(TListeningObject, TGLUpdateAbleObject)
public:
    TListeningObject() : TGLUpdateAbleObject(nullptr) {}
    std::vector<TObject*> senders;
    std::function<void()> onChange;
    // The sender is stored before the callback runs, so a callback may already look at the list.
    void NotifyChange(TObject* Sender) override
    {
        senders.push_back(Sender);
        if (onChange)
            onChange();
    }
};

// These tests need a real context, because a shader's initialisation lasts only as long as the
// context's handles.
class ShaderGL : public TGLFixture {};

TEST_F(ShaderGL, ADisabledShaderBecomesActiveAndNeverInitialises)
{
    TCountingShader shader(nullptr);
    shader.SetEnabled(false);
    TRenderContextInfo rci;
    // A disabled shader does nothing but is still marked active, so callers can pair Apply with
    // UnApply without asking whether it is enabled.
    shader.Apply(rci, nullptr);
    EXPECT_TRUE(shader.Active());
    EXPECT_FALSE(shader.UnApply(rci));
    EXPECT_FALSE(shader.Active());
    EXPECT_EQ(shader.inits, 0);
    EXPECT_EQ(shader.applies, 0);
    EXPECT_FALSE(shader.Initialized());
}

TEST_F(ShaderGL, AShaderThatDisablesItselfWhileInitialisingIsNotApplied)
{
    TCountingShader shader(nullptr);
    shader.disableOnInit = true;
    TRenderContextInfo rci;
    // InitializeResources runs inside Apply and turns the shader off, so Apply has to look at the
    // enabled flag again before DoApply. The active mark is set all the same, and UnApply clears
    // it without reaching DoUnApply.
    shader.Apply(rci, nullptr);
    EXPECT_EQ(shader.inits, 1);
    EXPECT_EQ(shader.applies, 0);
    EXPECT_TRUE(shader.Active());
    EXPECT_FALSE(shader.UnApply(rci));
    EXPECT_EQ(shader.unApplies, 0);
    EXPECT_FALSE(shader.Initialized());
}

TEST_F(ShaderGL, InitialisesOnceAndAnObjectIsRenderedOncePerPass)
{
    TCountingShader shader(nullptr);
    shader.passesLeft = 2;
    TRenderContextInfo rci;
    int renders = 0;
    shader.Apply(rci, nullptr);
    // This is the loop a caller has to write: draw first, then let UnApply decide whether another
    // pass follows. With passesLeft = 2 it draws three times for a single Apply.
    do
        ++renders;
    while (shader.UnApply(rci));
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(shader.unApplies, 3);
    EXPECT_FALSE(shader.Active());
    // The second use finds the resources still there, so inits stays at 1. passesLeft is below
    // zero by now, and one UnApply ends the pass.
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    EXPECT_EQ(shader.inits, 1);
    EXPECT_TRUE(shader.Initialized());
    // The context's handles going finalises the shader; the next application initialises again.
    Context->DestroyAllHandles();
    EXPECT_EQ(shader.finals, 1);
    EXPECT_FALSE(shader.Initialized());
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    EXPECT_EQ(shader.inits, 2);
    // Releasing by hand finalises as well, without waiting for the context to drop its handles.
    shader.ReleaseShader();
    EXPECT_EQ(shader.finals, 2);
}

TEST_F(ShaderGL, UnbalancedUseAndChangesWhileActiveAreRefused)
{
    TCountingShader shader(nullptr);
    TRenderContextInfo rci;
    // Nothing has been applied yet, so UnApply has no partner and must raise instead of bringing
    // the shader out of step.
    EXPECT_TRUE(
        StartsWith(MessageOf<EAssertionFailed>([&] { shader.UnApply(rci); }), "Unbalanced shader application."));
    shader.Apply(rci, nullptr);
    EXPECT_TRUE(
        StartsWith(MessageOf<EAssertionFailed>([&] { shader.Apply(rci, nullptr); }), "Unbalanced shader application."));
    // Switching the shader off between Apply and UnApply would make the closing call take another
    // path than the opening one. The change is refused and the flag keeps its value.
    EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { shader.SetEnabled(false); }), "Shader is active."));
    EXPECT_TRUE(shader.Enabled());
    EXPECT_FALSE(shader.UnApply(rci));
    // The refused second Apply never reached DoApply, and the UnApply above still closed the first
    // one normally.
    EXPECT_EQ(shader.applies, 1);
}

TEST_F(ShaderGL, ChangesInsideAnUpdateNotifyTheUsersAndFinaliseOnce)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* first = materials.Add();
    TGLLibMaterial* second = materials.Add();
    TCountingShader shader(nullptr);
    first->SetShader(&shader);
    second->SetShader(&shader);
    TListeningObject user1, user2;
    first->RegisterUser(&user1);
    second->RegisterUser(&user2);
    std::vector<TObject*> order;
    // Each listener notes the material it is registered with, so the list shows the order in which
    // the shader told its materials.
    user1.onChange = [&] { order.push_back(first); };
    user2.onChange = [&] { order.push_back(second); };

    TRenderContextInfo rci;
    // One complete use initialises the shader first; without it there would be nothing for the
    // update to finalise.
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    shader.BeginUpdate();
    shader.SetEnabled(false);
    shader.SetEnabled(true);
    // Two changes inside the bracket reach nobody yet. Only EndUpdate passes them on, as a single
    // notification and a single finalisation, even though the flag ended where it began.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(shader.finals, 0);
    shader.EndUpdate();
    // Last user first.
    EXPECT_EQ(order, (std::vector<TObject*>{second, first}));
    EXPECT_EQ(shader.finals, 1);
    EXPECT_FALSE(shader.Initialized());
    // The listeners are declared after the materials and so are destroyed before them. They have
    // to leave the user lists first, or the materials would keep pointers to dead objects.
    first->UnregisterUser(&user1);
    second->UnregisterUser(&user2);
}

TEST(Shader, FreeingAShaderClearsItsUsersAndAssignCopiesTheSettings)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* a = materials.Add();
    TGLLibMaterial* b = materials.Add();
    {
        // The shader lives only inside this block while the materials live on, so its destructor
        // has to clear their references.
        TCountingShader shader(nullptr);
        a->SetShader(&shader);
        b->SetShader(&shader);
        EXPECT_EQ(shader.Users().size(), 2u);
        // Setting the shader a material already has must not enter that material as a user a
        // second time.
        a->SetShader(&shader);
        EXPECT_EQ(shader.Users().size(), 2u);

        TCountingShader copy(nullptr);
        shader.SetShaderStyle(ssReplace);
        shader.SetFailedInitAction(fiaSilentDisable);
        shader.SetEnabled(false);
        copy.Assign(&shader);
        EXPECT_EQ(copy.ShaderStyle(), ssReplace);
        EXPECT_EQ(copy.FailedInitAction(), fiaSilentDisable);
        EXPECT_FALSE(copy.Enabled());
    }
    EXPECT_EQ(a->Shader(), nullptr);
    EXPECT_EQ(b->Shader(), nullptr);
}

TEST(Shader, FailedInitialisationActsAsConfigured)
{
    TCountingShader shader(nullptr);
    const std::string notSupported = "Your hardware/driver doesn't support shader TCountingShader!";
    EXPECT_EQ(shader.NotSupportedMessage(), notSupported);
    struct TCase {
        TGLShaderFailedInitAction action;
        std::string lastError;
        std::string raised;
    };
    // Silent disabling and the handled exception both show as an empty text, because nothing
    // leaves the call. Re-raising passes on the last error, and falls back to the general message
    // when that error is empty.
    const TCase cases[] = {
        {fiaSilentDisable, "boom", ""},          {fiaRaiseStandardException, "boom", notSupported},
        {fiaRaiseHandledException, "boom", ""},  {fiaReRaiseException, "boom", "boom"},
        {fiaReRaiseException, "", notSupported},
    };
    for (const TCase& c : cases) {
        shader.SetFailedInitAction(c.action);
        EXPECT_EQ(MessageOf<EGLShaderException>([&] { shader.ReactToFailedInit(c.lastError); }), c.raised)
            << int(c.action);
    }
    // A value outside the enumeration has no action assigned and must end in the assertion, not
    // pass unnoticed.
    shader.SetFailedInitAction(static_cast<TGLShaderFailedInitAction>(7));
    EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { shader.ReactToFailedInit(); }), "Error: unknown type!"));
}

TEST(FaceProperties, DefaultsAssignAndNotification)
{
    TListeningObject owner;
    TGLFaceProperties props(&owner);
    EXPECT_EQ(props.Ambient()->Color(), (TColorVector{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(props.Diffuse()->Color(), (TColorVector{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(props.Specular()->Color(), (TColorVector{0, 0, 0, 1}));
    EXPECT_EQ(props.Emission()->Color(), (TColorVector{0, 0, 0, 1}));
    EXPECT_EQ(props.Shininess(), 0);
    EXPECT_EQ(props.PolygonMode(), pmFill);

    // A colour change reaches the owner through the face properties.
    props.Diffuse()->SetColor(1, 0, 0, 1);
    ASSERT_FALSE(owner.senders.empty());
    // The colour does not report to the owner directly: the face properties are the sender the
    // owner sees.
    EXPECT_EQ(owner.senders.back(), &props);
    const size_t heard = owner.senders.size();
    props.SetShininess(0);
    props.SetPolygonMode(pmFill);
    // Setting a value that is already there stays silent, which spares the users a needless
    // update.
    EXPECT_EQ(owner.senders.size(), heard);

    TGLFaceProperties source(nullptr);
    source.Emission()->SetColor(0, 0, 1, 1);
    source.SetShininess(64);
    source.SetPolygonMode(pmLines);
    owner.senders.clear();
    props.Assign(&source);
    // Assign changes colours, shininess and polygon mode, yet the owner hears one notification and
    // not one for each part.
    EXPECT_EQ(owner.senders.size(), 1u);
    EXPECT_EQ(props.Emission()->Color(), (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(props.Diffuse()->Color(), (TColorVector{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(props.Shininess(), 64);
    EXPECT_EQ(props.PolygonMode(), pmLines);
    // GL takes shininess from 0 to 128, so 129 is the first value above the range.
    EXPECT_THROW(props.SetShininess(129), EAssertionFailed);
}

TEST(FaceProperties, AppliesThroughTheStateCache)
{
    TGLStub stub;
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    TGLFaceProperties props(nullptr);
    props.SetPolygonMode(pmPoints);
    // Drops whatever was logged so far, so the exact comparison below covers this one call.
    stub.Clear();
    props.ApplyNoLighting(rci, GL_FRONT);
    // Without lighting only one colour and the polygon mode go out; no material parameters are
    // sent, as GL ignores them when lighting is off.
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glColor4fv", "ptr"),
                                                      TGLStub::Call("glPolygonMode", GL_FRONT, GL_POINT)}));
    props.SetPolygonMode(pmLines);
    props.SetShininess(10);
    stub.Clear();
    props.Apply(rci, GL_BACK);
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glPolygonMode", GL_BACK, GL_LINE));
    // How many colours are sent depends on what the cache already holds, so the test asks only for
    // at least one. The shininess went from 0 to 10 and must be sent exactly once.
    EXPECT_GT(stub.Count("glMaterialfv"), 0);
    EXPECT_EQ(stub.Count("glMateriali"), 1);
}

TEST(LibMaterials, RemovalListenersHearEachRemovalUntilTheyLeave)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* m0 = materials.Add();
    TGLLibMaterial* m1 = materials.Add();
    TObject a, b, c;
    std::vector<std::string> heard;
    materials.AddRemovalListener(&a, [&](TCollectionItem*) { heard.push_back("a-old"); });
    // The object is the key of the entry, so this second call replaces the first listener of a.
    // Hearing "a-old" would mean that both were kept.
    materials.AddRemovalListener(&a, [&](TCollectionItem* item) {
        heard.push_back("a");
        EXPECT_EQ(item, m0);
        // b leaves while the removal is being told: it hears nothing more, this time included.
        materials.RemoveRemovalListener(&b);
    });
    materials.AddRemovalListener(&b, [&](TCollectionItem*) { heard.push_back("b"); });
    // A listener may remove itself from inside its own call, so the walk over the listeners must
    // stand entries vanishing under it.
    materials.AddRemovalListener(&c, [&](TCollectionItem*) {
        heard.push_back("c");
        materials.RemoveRemovalListener(&c);
    });
    delete m0;
    // Sorted because the test is about who hears the removal, not in which order.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "c"})) << "a replaced once, b removed by a, c removed itself";
    heard.clear();
    materials.RemoveRemovalListener(&a);
    materials.RemoveRemovalListener(&a); // a second time does nothing
    delete m1;
    EXPECT_TRUE(heard.empty());
}

TEST(LibMaterials, ClearingThemAllTellsEachListenerOnce)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    for (int i = 0; i < 1000; ++i)
        materials.Add();
    TObject listener;
    std::vector<TCollectionItem*> heard;
    // A null item stands for the whole collection having been emptied. Listeners must not take it
    // for a material, and they find the count already at 0.
    materials.AddRemovalListener(&listener, [&](TCollectionItem* item) {
        heard.push_back(item);
        if (item == nullptr) {
            EXPECT_EQ(materials.Count(), 0) << "told once the materials are gone";
        }
    });
    materials.Clear();
    // One null for a thousand materials: telling each listener of each item would make clearing
    // needlessly slow.
    EXPECT_EQ(heard, std::vector<TCollectionItem*>{nullptr});
    materials.Clear();
    EXPECT_EQ(heard.size(), 1u) << "nothing left to clear";
    // Emptied by an assignment, as a stream's reader empties it too.
    TGLLibMaterials other(&owner);
    for (int i = 0; i < 3; ++i)
        other.Add();
    materials.Assign(&other);
    EXPECT_EQ(materials.Count(), 3);
    // The first assignment met an empty collection. Only the second has three materials to throw
    // away, so what was heard before is dropped.
    heard.clear();
    materials.Assign(&other);
    EXPECT_EQ(heard, std::vector<TCollectionItem*>{nullptr});
    heard.clear();
    // Called through the base class, as code that knows only collections does it; the listeners
    // must be told on this path too.
    static_cast<TCollection&>(materials).Clear();
    EXPECT_EQ(heard, std::vector<TCollectionItem*>{nullptr});
    // One at a time, each is told.
    TGLLibMaterial* single = materials.Add();
    delete single;
    EXPECT_EQ(heard, (std::vector<TCollectionItem*>{nullptr, single}));
}

TEST(LibMaterials, NamesAreMadeUniqueAndLookUpsCompareHashThenName)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* m0 = materials.Add();
    TGLLibMaterial* m1 = materials.Add();
    TGLLibMaterial* m2 = materials.Add();
    EXPECT_EQ(m0->Name(), "LibMaterial");
    EXPECT_EQ(m1->Name(), "LibMaterial1");
    EXPECT_EQ(m2->Name(), "LibMaterial2");
    EXPECT_EQ(m0->DisplayName(), "LibMaterial");

    // Renaming onto a taken name appends the first free number; the own name is kept.
    m2->SetName("LibMaterial");
    EXPECT_EQ(m2->Name(), "LibMaterial3");
    m2->SetName("LibMaterial3");
    EXPECT_EQ(m2->Name(), "LibMaterial3");
    m0->SetName("Stone");
    // Names differ by case: "stone" is free although "Stone" exists, and neither of them answers
    // to "STONE".
    m1->SetName("stone");
    EXPECT_EQ(m1->Name(), "stone");
    EXPECT_EQ(materials.GetLibMaterialByName("Stone"), m0);
    EXPECT_EQ(materials.GetLibMaterialByName("stone"), m1);
    EXPECT_EQ(materials.GetLibMaterialByName("STONE"), nullptr);

    // "ab" and "b`" hash alike: 2*(2*2+97)+98 = 2*(2*2+98)+96 = 300.
    EXPECT_EQ(GetLibMaterialNameHash("ab"), 300);
    EXPECT_EQ(GetLibMaterialNameHash("b`"), 300);
    EXPECT_EQ(GetLibMaterialNameHash(""), 0);
    // Two materials now share the hash 300, so a look-up that trusted the hash alone could return
    // the wrong one.
    m0->SetName("b`");
    m1->SetName("ab");
    EXPECT_EQ(m1->NameHashKey(), 300);
    EXPECT_EQ(materials.GetLibMaterialByName("ab"), m1);
    EXPECT_EQ(materials.GetLibMaterialByName("b`"), m0);
    // The hash wraps in 32 bits.
    const std::string longName(40, '\xff');
    // The hash starts from the length, here 40, and doubles before adding each byte as 0 to 255,
    // so \xff counts as 255 and not -1. The expectation is computed unsigned, because forty
    // doublings overflow 32 bits and signed overflow is undefined.
    uint32_t h = 40;
    for (int i = 0; i < 40; ++i)
        h = 2 * h + 255;
    EXPECT_EQ(GetLibMaterialNameHash(longName), static_cast<int32_t>(h));

    EXPECT_EQ(materials.IndexOf(m2), 2);
    EXPECT_EQ(materials.GetNameOfLibMaterial(m2), "LibMaterial3");
    EXPECT_EQ(materials.GetNameOfLibMaterial(nullptr), "");
    TStringList names;
    materials.SetNamesToTStrings(&names);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[1], "ab");
    // Each line of the list carries its material as the attached object, so a caller can get from
    // a name to the material without a look-up.
    EXPECT_EQ(names.Objects(2), m2);
}

TEST(LibMaterials, NamesAreTakenAsTheyStandWhileTheLibraryLoads)
{
    // Gives the test a way to put the owner into the loading state, which the collection asks
    // about when a name is set.
    class TLoadingOwner : public TComponent {
    public:
        TLoadingOwner() : TComponent(nullptr) {}
        void StartLoading() { IncludeState(csLoading); }
    };
    TLoadingOwner owner;
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* m0 = materials.Add();
    TGLLibMaterial* m1 = materials.Add();
    owner.StartLoading();
    // Outside loading this would have become a numbered name. While loading, the name must stay as
    // stored, since references in the same stream go by it.
    m1->SetName(m0->Name());
    EXPECT_EQ(m1->Name(), "LibMaterial");
    // Of two materials of one name the look-up answers the first in the collection's order, wherever they move;
    // each name is free again once no material carries it.
    EXPECT_EQ(materials.GetLibMaterialByName("LibMaterial"), m0);
    // Moves m1 in front of m0, so the look-up has to follow the new order and not the order in
    // which the names were given.
    m1->SetIndex(0);
    EXPECT_EQ(materials.GetLibMaterialByName("LibMaterial"), m1);
    delete m1;
    EXPECT_EQ(materials.GetLibMaterialByName("LibMaterial"), m0);
    m0->SetName("Stone");
    EXPECT_EQ(materials.GetLibMaterialByName("LibMaterial"), nullptr);
    // Both carriers of the name are gone or renamed, so it comes back without a number.
    EXPECT_EQ(materials.MakeUniqueName("LibMaterial"), "LibMaterial");
    // A material moved to another collection is found there under its name, and no longer here.
    TComponent otherOwner(nullptr);
    TGLLibMaterials other(&otherOwner);
    m0->SetCollection(&other);
    EXPECT_EQ(materials.GetLibMaterialByName("Stone"), nullptr);
    EXPECT_EQ(other.GetLibMaterialByName("Stone"), m0);
    // Assign takes the source's name, made unique.
    TGLLibMaterial* copy = other.Add();
    // "Stone" is already in this collection through m0, so the copy gets the first free number, 1.
    copy->Assign(m0);
    EXPECT_EQ(copy->Name(), "Stone1");
    EXPECT_EQ(other.GetLibMaterialByName("Stone1"), copy);
}

// A reader adding and naming thousands of materials takes time in proportion to them: eight times the materials
// take about eight times as long (a walk of the library per name took sixty-four times as long).
TEST(LibMaterials, AddingAndNamingManyMaterialsStaysLinear)
{
    // Each name is given twice; the second time it is taken, and its first free number is 1 ("S5_" then "S5_1").
    const auto fill = [](int count) {
        TComponent owner(nullptr);
        TGLLibMaterials materials(&owner);
        const auto start = std::chrono::steady_clock::now();
        // With 8,000 materials the numbers run from 0 to 3,999 twice. The trailing underscore
        // keeps generated names apart from given ones: without it the second "S5" would become
        // "S51", which number 51 also claims.
        for (int i = 0; i < count; ++i)
            materials.Add()->SetName("S" + std::to_string(i % (count / 2)) + "_");
        // The clock stops before the checks and before the collection is destroyed, so only adding
        // and naming are timed.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(materials.GetLibMaterialByName("S0_")->Index(), 0);
        EXPECT_EQ(materials.GetLibMaterialByName("S0_1")->Index(), count / 2) << "the second of a name";
        return took;
    };
    fill(1000); // warm up
    // The two sizes alternate, so that a busy moment of the machine weighs on both; the best of each counts. The
    // smaller fill takes some milliseconds, long enough that a moment's stall of a loaded machine does not decide.
    double small = 1e9, large = 1e9;
    for (int round = 0; round < 4; ++round) {
        small = std::min(small, fill(8000));
        large = std::min(large, fill(64000));
    }
    // Linear growth gives a factor of 8, and 24 leaves threefold room plus 50 ms. If the small
    // fill takes 5 ms, the limit is 0.17 s: linear growth needs about 0.04 s, quadratic growth
    // 0.32 s.
    EXPECT_LT(large, 24 * small + 0.05) << small << " s for 8,000, " << large << " s for 64,000";
}

TEST(LibMaterials, UsersHearOfChangesOnceAndUnusedMaterialsGo)
{
    TComponent owner(nullptr);
    TGLLibMaterials materials(&owner);
    TGLLibMaterial* base = materials.Add();
    TGLLibMaterial* middle = materials.Add();
    materials.Add();
    TGLLibMaterial* used = materials.Add();
    TListeningObject user;
    used->RegisterUser(&user);
    // Registering the same user twice would make it hear each change twice and leave one entry
    // behind after a single removal, so it is refused.
    EXPECT_THROW(used->RegisterUser(&user), EAssertionFailed);
    // A cycle of library users ends at the material already notifying.
    base->RegisterUser(middle);
    // Closes the loop between base and middle. Without a guard, NotifyUsers would run round it
    // until the stack is used up.
    middle->RegisterUser(base);
    base->RegisterUser(used);
    base->NotifyUsers();
    // The news travels from base to used and from there to the listener, which sees used as the
    // sender, the material it registered with.
    EXPECT_EQ(user.senders, (std::vector<TObject*>{used}));
    user.senders.clear();
    used->SetTexture2Name("Other");
    EXPECT_EQ(user.senders.size(), 1u);

    // Undoes the links made above, so that base, middle and the unnamed third material have no
    // users left and only the listened-to one survives.
    middle->UnregisterUser(base);
    base->UnregisterUser(used);
    base->UnregisterUser(middle);
    materials.DeleteUnusedMaterials();
    ASSERT_EQ(materials.Count(), 1);
    EXPECT_EQ(materials[0], used);
    used->UnregisterUser(&user);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

using test::TGLStub;

// The state switches and blend/alpha functions of a call log.
std::vector<std::string> StateCalls(const std::vector<std::string>& calls)
{
    // Colours and polygon modes are left out, so the expected lists need only name what the
    // blending mode is responsible for.
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.starts_with("glEnable") || c.starts_with("glDisable") || c.starts_with("glBlendFunc") ||
            c.starts_with("glAlphaFunc"))
            out.push_back(c);
    return out;
}

// Wires a fresh stub, cache and render context together. Each case needs its own, because a cache
// that already holds a state would not send the call again and the log would come out shorter.
struct TStubbedRender {
    TGLStub stub;
    TGLStateCache states;
    TRenderContextInfo rci;
    TStubbedRender() { rci.GLStates = &states; }
};

TEST(Material, BlendingModesSwitchStatesAndFunctionsAsTheTableSays)
{
    const auto on = [](GLenum cap) { return TGLStub::Call("glEnable", cap); };
    struct TCase {
        TBlendingMode mode;
        std::vector<std::string> calls;
        bool blended;
    };
    // Each row starts from a cache with both states off. Opaque therefore needs no call at all,
    // and the alpha-test modes leave blending out, which is why they do not count as blended.
    const TCase cases[] = {
        {bmOpaque, {}, false},
        {bmTransparency,
         {on(GL_BLEND), on(GL_ALPHA_TEST), TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)},
         true},
        {bmAdditive, {on(GL_BLEND), on(GL_ALPHA_TEST), TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)}, true},
        {bmAlphaTest50, {on(GL_ALPHA_TEST), TGLStub::Call("glAlphaFunc", GL_GEQUAL, 0.5f)}, false},
        {bmAlphaTest100, {on(GL_ALPHA_TEST), TGLStub::Call("glAlphaFunc", GL_GEQUAL, 1.0f)}, false},
        {bmModulate, {on(GL_BLEND), on(GL_ALPHA_TEST), TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_ZERO)}, true},
    };
    for (const TCase& c : cases) {
        TStubbedRender r;
        TGLMaterial material(nullptr);
        material.SetBlendingMode(c.mode);
        r.stub.Clear();
        material.Apply(r.rci);
        EXPECT_EQ(StateCalls(r.stub.Calls()), c.calls) << int(c.mode);
        EXPECT_EQ(material.Blended(), c.blended);
        // UnApply leaves blending alone; only the alpha-test modes restore the alpha function.
        r.stub.Clear();
        EXPECT_FALSE(material.UnApply(r.rci));
        const bool alphaTest = c.mode == bmAlphaTest50 || c.mode == bmAlphaTest100;
        // The alpha threshold is put back to greater than 0 because the blending modes switch the
        // alpha test on without setting its function, and would otherwise inherit the 0.5 or 1.0.
        EXPECT_EQ(StateCalls(r.stub.Calls()),
                  alphaTest ? std::vector<std::string>{TGLStub::Call("glAlphaFunc", GL_GREATER, 0.0f)}
                            : std::vector<std::string>{});
    }

    // Ignored blending requests touch neither states nor functions.
    TStubbedRender r;
    // The mode is still bmAdditive, but the render context overrules it, so neither the blend
    // state nor its function may change.
    r.rci.ignoreBlendingRequests = true;
    TGLMaterial material(nullptr);
    material.SetBlendingMode(bmAdditive);
    r.stub.Clear();
    material.Apply(r.rci);
    EXPECT_TRUE(StateCalls(r.stub.Calls()).empty());
    EXPECT_FALSE(r.states.States().Contains(stBlend));
}

TEST(Material, FaceCullingFollowsTheStateTheBufferAndTheMaterial)
{
    struct TCase {
        bool cullOn;
        TFaceCulling culling;
        bool bufferFaceCull;
        bool cullAfter;
        bool backApplied;
    };
    // The outcome does not depend on the state before: culling ends on for fcCull, off for
    // fcNoCull, and as the buffer says for fcBufferDefault. Back faces are applied exactly where
    // culling ends off, since culled faces need no material.
    const TCase cases[] = {
        {true, fcBufferDefault, false, false, true}, {true, fcBufferDefault, true, true, false},
        {true, fcCull, false, true, false},          {true, fcNoCull, true, false, true},
        {false, fcBufferDefault, true, true, false}, {false, fcBufferDefault, false, false, true},
        {false, fcCull, false, true, false},         {false, fcNoCull, true, false, true},
    };
    for (const TCase& c : cases) {
        TStubbedRender r;
        r.states.SetGLState(stBlend);
        if (c.cullOn)
            r.states.SetGLState(stCullFace);
        r.rci.bufferFaceCull = c.bufferFaceCull;
        r.rci.ignoreBlendingRequests = true;
        TGLMaterial material(nullptr);
        material.SetFaceCulling(c.culling);
        r.stub.Clear();
        material.Apply(r.rci);
        const std::string at =
            std::to_string(c.cullOn) + "/" + std::to_string(c.culling) + "/" + std::to_string(c.bufferFaceCull);
        EXPECT_EQ(r.states.States().Contains(stCullFace), c.cullAfter) << at;
        // The back properties are made on demand, so their existence after Apply tells whether the
        // material went on to its back face.
        EXPECT_EQ(material.HasBackProperties(), c.backApplied) << at;
        material.UnApply(r.rci);
        // Culling stays as the material left it; the next material sets what it needs.
        EXPECT_EQ(r.states.States().Contains(stCullFace), c.cullAfter) << at;
    }
}

TEST(Material, NestedMaterialsWithoutLightingOrFogRestoreAtTheOuterUnApply)
{
    TStubbedRender r;
    r.states.SetGLState(stLighting);
    r.states.SetGLState(stFog);
    TGLMaterial outer(nullptr), inner(nullptr);
    outer.SetMaterialOptions(TMaterialOptions{moNoLighting, moIgnoreFog});
    // Both materials switch off the same two states, so restoring them is a matter of counting and
    // not of a remembered flag.
    inner.SetMaterialOptions(TMaterialOptions{moNoLighting, moIgnoreFog});
    r.stub.Clear();
    outer.Apply(r.rci);
    // Unlit, the front face is drawn in its diffuse colour.
    EXPECT_EQ(r.stub.Count("glColor4fv"), 1);
    inner.Apply(r.rci);
    EXPECT_FALSE(r.states.States().Contains(stLighting));
    // The outer material is still applied. If the inner one restored lighting or fog here, the
    // rest of the outer drawing would be lit or fogged.
    inner.UnApply(r.rci);
    EXPECT_FALSE(r.states.States().Contains(stLighting));
    EXPECT_FALSE(r.states.States().Contains(stFog));
    outer.UnApply(r.rci);
    EXPECT_TRUE(r.states.States().Contains(stLighting));
    EXPECT_TRUE(r.states.States().Contains(stFog));
    // Both counters have to return to 0, or the next material without lighting would count from a
    // wrong start and never restore the state.
    EXPECT_EQ(r.rci.lightingDisabledCounter, 0);
    EXPECT_EQ(r.rci.fogDisabledCounter, 0);
}

// A library of materials named L0, L1, ... whose material i links to material i + 1 up to links.
struct TChainLibrary {
    TGLMaterialLibrary library{nullptr};
    explicit TChainLibrary(int count, int links)
    {
        for (int i = 0; i < count; ++i)
            library.Materials()->Add()->SetName("L" + std::to_string(i));
        // Links are set from the far end, so each new link sees the complete chain beyond it and
        // the length check has its full effect. Linking from the front would look only at the next
        // material each time.
        for (int i = links - 1; i >= 0; --i) {
            TGLMaterial* m = library.Materials()->Items(i)->Material();
            m->SetMaterialLibrary(&library);
            m->SetLibMaterialName("L" + std::to_string(i + 1));
        }
    }
};

TEST(Material, CyclicOrOverlongLinksAreRefusedAndTheOldLinkKept)
{
    const std::string cyclic = "Error: Cyclic material reference detected!";
    {
        // Fifteen library materials in a row are the longest chain that is still accepted, so
        // linking to its head works and registers the material as a user.
        TChainLibrary chain(16, 14); // L0 -> ... -> L14: 15 library materials
        TGLMaterial material(nullptr);
        material.SetMaterialLibrary(&chain.library);
        material.SetLibMaterialName("L0");
        EXPECT_EQ(material.GetLibMaterial(), chain.library.Materials()->Items(0));
        EXPECT_EQ(chain.library.Materials()->Items(0)->UserCount(), 1);
    }
    {
        // One more than the limit. The chain itself can still be built, since L0 sees only the
        // fifteen materials from L1 to L15; the sixteenth is reached when the loose material
        // points at L0.
        TChainLibrary chain(17, 15); // L0 -> ... -> L15: 16
        TGLMaterial material(nullptr);
        material.SetMaterialLibrary(&chain.library);
        material.SetLibMaterialName("L15");
        EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { material.SetLibMaterialName("L0"); }), cyclic));
        // The refused name leaves no trace: the old link to L15 is still there, so a caller that
        // catches the error has a usable material.
        EXPECT_EQ(material.LibMaterialName(), "L15");
        EXPECT_EQ(material.GetLibMaterial(), chain.library.Materials()->Items(15));
    }
    {
        // L0 already points to L1, so letting L1 point back would send any walk along the links
        // round for ever.
        TChainLibrary chain(2, 1); // L0 -> L1
        TGLMaterial* last = chain.library.Materials()->Items(1)->Material();
        last->SetMaterialLibrary(&chain.library);
        EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { last->SetLibMaterialName("L0"); }), cyclic));
        EXPECT_FALSE(last->MaterialIsLinkedToLib());
        EXPECT_EQ(last->LibMaterialName(), "");
        // Nor may a library material's material link to its own library material.
        EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { last->SetLibMaterialName("L1"); }), cyclic));
    }
}

TEST(Material, ALinkedMaterialDelegatesAndStoresNoFacesBlendingOrTexture)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libMaterial = library.Materials()->Add();
    libMaterial->Material()->SetBlendingMode(bmOpaque);
    TListeningObject owner;
    TGLMaterial material(&owner);
    // The own mode is the opposite of the library's opaque one, so each answer below shows which
    // of the two was asked.
    material.SetBlendingMode(bmAdditive);
    material.SetLibMaterialName("LibMaterial");
    EXPECT_FALSE(material.MaterialIsLinkedToLib()); // no library yet: the name waits
    owner.senders.clear();
    material.SetMaterialLibrary(&library);
    EXPECT_EQ(material.GetLibMaterial(), libMaterial);
    // Setting the library completes the waiting link, and the owner hears of the whole change
    // once.
    EXPECT_EQ(owner.senders.size(), 1u);
    EXPECT_FALSE(material.Blended());
    EXPECT_EQ(material.GetActualPrimaryMaterial(), libMaterial->Material());

    // These values would come from the library material, so a linked material leaves them out when
    // it is streamed and writes the link instead.
    for (const char* name : {"BackProperties", "FrontProperties", "BlendingMode", "Texture"})
        EXPECT_FALSE(IsStoredProp(&material, GetPropInfo(&material, name))) << name;
    EXPECT_TRUE(IsStoredProp(&material, GetPropInfo(&material, "LibMaterialName")));
    EXPECT_FALSE(IsStoredProp(&material, GetPropInfo(&material, "TextureEx")));
    // An empty list of extra textures is not worth storing; one entry is enough to make the
    // property count as stored, linked or not.
    material.TextureEx()->Add();
    EXPECT_TRUE(IsStoredProp(&material, GetPropInfo(&material, "TextureEx")));

    // The linked material's blending is applied, not the own one.
    TStubbedRender r;
    r.stub.Clear();
    material.Apply(r.rci);
    EXPECT_FALSE(r.states.States().Contains(stBlend));
    EXPECT_FALSE(material.UnApply(r.rci));

    // A freed library material detaches its users silently.
    owner.senders.clear();
    // Deleting the library material breaks the link from the other side: the user loses name and
    // library at once, so no pointer to the freed material remains.
    library.Materials()->Delete(0);
    EXPECT_FALSE(material.MaterialIsLinkedToLib());
    EXPECT_EQ(material.MaterialLibrary(), nullptr);
    EXPECT_EQ(material.LibMaterialName(), "");
    // The owner is not told, because a notification from inside the destruction could reach for
    // the material that is just going away.
    EXPECT_TRUE(owner.senders.empty());
}

TEST(Material, AssignCopiesOrFreesTheOptionalParts)
{
    TGLMaterial source(nullptr), target(nullptr);
    // Called only for its effect: asking for the texture or the back properties creates them,
    // which gives Assign something to free.
    target.Texture();
    target.BackProperties();
    source.SetBlendingMode(bmModulate);
    source.SetFaceCulling(fcNoCull);
    source.FrontProperties()->SetShininess(5);
    target.Assign(&source);
    // The source has neither part, so the target must drop its own. Keeping them would leave it
    // looking different from what it was assigned.
    EXPECT_FALSE(target.HasTexture());
    EXPECT_FALSE(target.HasBackProperties());
    EXPECT_EQ(target.BlendingMode(), bmModulate);
    EXPECT_EQ(target.FaceCulling(), fcNoCull);
    EXPECT_EQ(target.FrontProperties()->Shininess(), 5);
}

class TRenamer : public TObject {
    VX_CLASS(TRenamer, TObject)
public:
    // The name comes in by reference, and the handler answers by overwriting it, whatever was
    // asked for.
    void Rename(TObject*, std::string& name) { name = "only.bmp"; }
};

TEST(MaterialLibrary, TexturePathsAndTheResolutionOfTextureNames)
{
    TTempFolder first("vx_matlib_a"), second("vx_matlib_b");
    // Only the existence of the files matters for the search, so a single character will do as
    // their content.
    const auto touch = [](const std::filesystem::path& p) { std::ofstream(p) << "x"; };
    touch(second.Path() / "both.bmp");
    touch(first.Path() / "both.bmp");
    touch(second.Path() / "only.bmp");

    TGLMaterialLibrary library(nullptr);
    // Three entries go in and two come out: spaces around a path are cut, the blank entry is
    // dropped, and each path gets its closing backslash so that a file name can be appended
    // directly.
    library.SetTexturePaths("textures ;   ;" + first.Path().string());
    ASSERT_NE(library.TexturePathList(), nullptr);
    ASSERT_EQ(library.TexturePathList()->Count(), 2);
    EXPECT_EQ(library.TexturePathList()->Strings(0), "textures\\");
    EXPECT_EQ(library.TexturePathList()->Strings(1), first.Path().string() + "\\");
    library.SetTexturePaths("");
    // With no paths there is no list at all, not an empty one, so callers have to check for null.
    EXPECT_EQ(library.TexturePathList(), nullptr);

    // The order of the folders is the order of the search: "both.bmp" exists in both and must come
    // from the first, "only.bmp" is found in the second.
    library.SetTexturePaths(first.Path().string() + ";" + second.Path().string());
    TGLTexture* texture = library.Materials()->Add()->Material()->Texture();
    // The material's texture already carries the library's handler. The name is taken by value,
    // because the handler rewrites it in place.
    const auto resolve = [&](std::string name) {
        texture->OnTextureNeeded(texture, name);
        return name;
    };
    EXPECT_EQ(resolve("both.bmp"), (first.Path() / "both.bmp").string());
    EXPECT_EQ(resolve("only.bmp"), (second.Path() / "only.bmp").string());
    // A name found nowhere comes back unchanged, which leaves the error to whoever opens the file.
    EXPECT_EQ(resolve("none.bmp"), "none.bmp");
    // Absolute names are never searched.
    for (const char* absolute : {"/only.bmp", "\\only.bmp", "C:only.bmp"})
        EXPECT_EQ(resolve(absolute), absolute);
    // The library's own handler speaks first.
    TRenamer renamer;
    // The handler turns "other.bmp" into "only.bmp", and the path search then runs on the new
    // name, which is why the result lies in the second folder.
    library.OnTextureNeeded = MakeMethod<&TRenamer::Rename>(&renamer);
    EXPECT_EQ(resolve("other.bmp"), (second.Path() / "only.bmp").string());
}

TEST(MaterialLibrary, TextureByNameAndMaterialApplicationByName)
{
    // The static form takes the library as an argument, so a missing library is reported as an
    // exception and not as a null result.
    EXPECT_EQ(MessageOf<ETexture>([] { TGLMaterialLibrary::TextureByName(nullptr, "x"); }),
              "Error: Material Library not defined!");
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    // An empty name means that no texture is wanted and gives null, whereas a name that is not
    // found raises. Here too the case of the letters counts.
    EXPECT_EQ(library.TextureByName(""), nullptr);
    EXPECT_EQ(library.TextureByName("Stone"), stone->Material()->Texture());
    EXPECT_EQ(MessageOf<ETexture>([&] { library.TextureByName("stone"); }),
              "Error: Material \"stone\" not found in current Material Library!");

    TStubbedRender r;
    // An unknown name answers false and applies nothing, and the UnApplyMaterial after it is
    // harmless. Callers may therefore use the result to skip the material without breaking the
    // pairing.
    EXPECT_FALSE(library.ApplyMaterial("Wood", r.rci));
    EXPECT_FALSE(library.UnApplyMaterial(r.rci));
    EXPECT_TRUE(library.ApplyMaterial("Stone", r.rci));
    EXPECT_EQ(library.LastAppliedMaterial(), stone);
    EXPECT_FALSE(library.UnApplyMaterial(r.rci));
    // UnApplyMaterial needs no name because the library remembers the last applied material;
    // forgetting it here is what lets the next one be applied.
    EXPECT_EQ(library.LastAppliedMaterial(), nullptr);
}

TEST(MaterialLibrary, MaterialsAndTexturesAreFoundByObjectAndNamed)
{
    TGLMaterialLibrary library(nullptr);
    EXPECT_EQ(library.Materials()->GetTextureIndex(nullptr), -1);
    EXPECT_EQ(library.Materials()->GetMaterialIndex(nullptr), -1);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    TGLLibMaterial* wood = library.Materials()->Add();
    wood->SetName("Wood");
    // Asking for the texture creates it on the material, so the searches below have an object to
    // compare with.
    TGLTexture* woodTexture = wood->Material()->Texture();
    EXPECT_EQ(library.Materials()->GetTextureIndex(woodTexture), 1);
    EXPECT_EQ(library.Materials()->GetMaterialIndex(wood->Material()), 1);
    EXPECT_EQ(library.Materials()->GetMaterialIndex(stone->Material()), 0);
    EXPECT_EQ(library.Materials()->GetNameOfTexture(woodTexture), "Wood");
    EXPECT_EQ(library.GetNameOfTexture(stone->Material()->Texture()), "Stone");

    // Textures and materials of another library, or of none, are not found.
    TGLMaterialLibrary other(nullptr);
    TGLLibMaterial* foreign = other.Materials()->Add();
    TGLMaterial loose(nullptr);
    TGLTexture looseTexture(nullptr);
    // Covers the three ways to miss: a texture in another library, one in no library, and none at
    // all. Each gives -1 or an empty name and no exception.
    for (const TGLTexture* texture :
         {foreign->Material()->Texture(), &looseTexture, static_cast<TGLTexture*>(nullptr)}) {
        EXPECT_EQ(library.Materials()->GetTextureIndex(texture), -1);
        EXPECT_EQ(library.GetNameOfTexture(texture), "");
    }
    EXPECT_EQ(library.Materials()->GetMaterialIndex(&loose), -1);
    EXPECT_EQ(library.Materials()->GetMaterialIndex(foreign->Material()), -1);
    // The static form without a library answers with an empty name too, even for a texture that
    // does belong to one.
    EXPECT_EQ(TGLMaterialLibrary::GetNameOfTexture(nullptr, woodTexture), "");
}

TEST(MaterialLibrary, ShaderStylesPlaceTheShaderAroundTheMaterial)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libMaterial = library.Materials()->Add();
    libMaterial->Material()->SetBlendingMode(bmAdditive);
    TCountingShader shader(nullptr);
    shader.SetEnabled(false); // needs no context; the placement shows in the shader's activity
    libMaterial->SetShader(&shader);
    for (TGLShaderStyle style : {ssHighLevel, ssLowLevel, ssReplace}) {
        TStubbedRender r;
        shader.SetShaderStyle(style);
        r.stub.Clear();
        libMaterial->Apply(r.rci);
        EXPECT_TRUE(shader.Active());
        // In replace style the shader stands in for the material, whose additive blending must not
        // be applied. In the other two styles both take effect.
        EXPECT_EQ(r.states.States().Contains(stBlend), style != ssReplace) << int(style);
        EXPECT_EQ(r.stub.Count("glBlendFunc"), style == ssReplace ? 0 : 1);
        EXPECT_FALSE(libMaterial->UnApply(r.rci));
        EXPECT_FALSE(shader.Active());
        // The texture-coordinate update bracket is closed whatever the style.
        EXPECT_NO_THROW({
            xglPushState();
            xglPopState();
        }) << int(style);
    }
    libMaterial->SetShader(nullptr);
}

TEST(MaterialLibrary, ARaiseInsideTheApplicationClosesTheUpdateBracket)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libMaterial = library.Materials()->Add();
    TCountingShader shader(nullptr);
    shader.SetEnabled(false);
    libMaterial->SetShader(&shader);
    TStubbedRender r;
    // Applied already elsewhere: applying it again inside the material raises.
    shader.Apply(r.rci, nullptr);
    // The shader is already active, so the inner Apply raises after the library material has
    // opened its texture-coordinate bracket. That bracket has to be closed on the way out.
    EXPECT_THROW(libMaterial->Apply(r.rci), std::exception);
    // Texture-coordinate switches take effect at once again instead of waiting for a bracket end that never comes.
    EXPECT_NO_THROW({
        xglPushState();
        xglPopState();
    });
    // Going to null and back to main makes the mode really change twice. With the bracket still
    // open the switches would only be noted, and the mode would not be up to date.
    xglMapTexCoordToNull();
    xglMapTexCoordToMain();
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    // Balances the application made by hand above, since a shader cannot be changed or freed in
    // good order while it is active.
    shader.UnApply(r.rci);
    libMaterial->SetShader(nullptr);
}

TEST(MaterialLibrary, TheSecondTextureIsResolvedAtTheFirstMultitexturedApply)
{
    TStubbedRender r;
    // The stub plays a driver with multitexturing, because the second texture is looked up only
    // where a second unit can use it.
    r.stub.ReadDriver("1.3", "GL_ARB_multitexture");
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* base = library.Materials()->Add();
    TGLLibMaterial* detail = library.Materials()->Add();
    TGLLibMaterial* lost = library.Materials()->Add();
    base->SetTexture2Name(detail->Name());
    // No material has this name, so this one shows what happens when the search fails.
    lost->SetTexture2Name("Nowhere");
    TGLMaterial material(nullptr);
    material.SetMaterialLibrary(&library);
    material.SetLibMaterialName(base->Name());
    // The name alone is not enough: until the first Apply has found the material, there is no
    // second texture to report.
    EXPECT_FALSE(material.HasSecondaryTexture());
    for (TGLLibMaterial* m : {base, lost}) {
        m->Apply(r.rci);
        m->UnApply(r.rci);
    }
    EXPECT_EQ(base->Texture2Material(), detail);
    // Base registers with the material it found, so that changes to it, or its removal, reach
    // base.
    EXPECT_EQ(detail->UserCount(), 1);
    EXPECT_TRUE(material.HasSecondaryTexture());
    // A name that cannot be resolved is cleared, so the search is not repeated at each later
    // Apply.
    EXPECT_EQ(lost->Texture2Name(), "");
    // Renaming the second texture forgets the resolved one.
    base->SetTexture2Name("Other");
    EXPECT_EQ(base->Texture2Material(), nullptr);
    // Base also leaves the old material's users. Otherwise the entry would outlive the link and
    // keep the material from counting as unused.
    EXPECT_EQ(detail->UserCount(), 0);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Archive bytes built by hand: tagged integers (tag 2 and one byte), Booleans (8, 9), short strings (6, length).
struct TArchiveBytes {
    // Each method appends to this string and returns the object itself, so an archive reads as one
    // chain in the order of its fields.
    std::string bytes;
    TArchiveBytes& Int(int8_t v)
    {
        bytes += char(2);
        bytes += char(v);
        return *this;
    }
    TArchiveBytes& Bool(bool v)
    {
        bytes += char(v ? 9 : 8);
        return *this;
    }
    // One byte holds the length, which limits these strings to 255 characters.
    TArchiveBytes& Str(const std::string& s)
    {
        bytes += char(6);
        bytes += char(s.size());
        bytes += s;
        return *this;
    }
    // Floats carry no tag and go in as the machine holds them, four bytes each, so the reader has
    // to know how many to expect.
    TArchiveBytes& Floats(std::initializer_list<float> values)
    {
        for (float f : values)
            bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
        return *this;
    }
    TArchiveBytes& Byte(uint8_t b)
    {
        bytes += char(b);
        return *this;
    }
    // Front colours as a new face properties has them.
    TArchiveBytes& DefaultColours()
    {
        // Only the diffuse colour stores its alpha, which gives 3 + 4 + 3 + 3 = 13 floats or 52
        // bytes for each face.
        return Floats({0.2f, 0.2f, 0.2f}).Floats({0.8f, 0.8f, 0.8f, 1}).Floats({0, 0, 0}).Floats({0, 0, 0});
    }
};

// "Stone": front shininess 7 in lines, additive, unlit, texture offset (0.5, 0, 0), second texture "Wood".
TArchiveBytes StoneArchive(int version)
{
    TArchiveBytes a;
    // Version, number of materials, name, no image, front colours. Version 0 ends here, so each
    // later version only adds to the end of a material.
    a.Int(int8_t(version)).Int(1).Str("Stone").Bool(false).DefaultColours();
    if (version >= 1) {
        // Shininess and polygon mode of the front, the whole back face, the blending mode, then
        // the options as a size of one byte and the set itself. Texture offset, texture scale and
        // the second texture's name follow.
        a.Byte(7).Int(pmLines).DefaultColours().Byte(0).Int(pmFill).Int(bmAdditive).Int(1).Byte(2);
        a.Floats({0.5f, 0, 0}).Floats({1, 1, 1}).Str("Wood");
    }
    if (version >= 2)
        a.Int(0);
    return a;
}

std::string SaveLibrary(TGLMaterialLibrary& library)
{
    TStringStream stream;
    library.SaveToStream(&stream);
    return stream.DataString();
}

TEST(MaterialLibraryArchive, WritesTheVersion2LayoutAndReadsItBack)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    TGLMaterial* material = stone->Material();
    material->FrontProperties()->SetShininess(7);
    material->FrontProperties()->SetPolygonMode(pmLines);
    material->SetBlendingMode(bmAdditive);
    material->SetMaterialOptions(TMaterialOptions{moNoLighting});
    stone->TextureOffset()->SetPoint(0.5f, 0, 0);
    stone->SetTexture2Name("Wood");
    const std::string saved = SaveLibrary(library);
    // Comparing whole archives fixes the layout byte by byte. A field added or moved without a new
    // version number fails here, before older archives become unreadable.
    EXPECT_EQ(saved, StoneArchive(2).bytes);

    TGLMaterialLibrary loaded(nullptr);
    TStringStream in(saved);
    loaded.LoadFromStream(&in);
    ASSERT_EQ(loaded.Materials()->Count(), 1);
    TGLLibMaterial* back = loaded.Materials()->Items(0);
    EXPECT_EQ(back->Name(), "Stone");
    EXPECT_EQ(back->Material()->FrontProperties()->Shininess(), 7);
    EXPECT_EQ(back->Material()->FrontProperties()->PolygonMode(), pmLines);
    EXPECT_EQ(back->Material()->BlendingMode(), bmAdditive);
    EXPECT_EQ(back->Material()->MaterialOptions(), TMaterialOptions{moNoLighting});
    EXPECT_EQ(back->TextureOffset()->AsVector(), (TVector{0.5f, 0, 0, 0}));
    EXPECT_EQ(back->Texture2Name(), "Wood");
    // Saving the loaded library again catches fields that are read but not kept, beyond those
    // compared one by one above.
    EXPECT_EQ(SaveLibrary(loaded), saved);
}

TEST(MaterialLibraryArchive, ImagesTravelAsWholeBMPFiles)
{
    TGLMaterialLibrary library(nullptr);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    // An odd size on purpose: rows of 6 bytes need padding to 8, so a mistake in the row length
    // would show.
    bitmap.SetSize(2, 3);
    TGLLibMaterial* brick = library.AddTextureMaterial("Brick", &bitmap);
    TGLTexture* texture = brick->Material()->Texture();
    EXPECT_FALSE(texture->Disabled());
    EXPECT_EQ(texture->MinFilter(), miLinearMipmapLinear);
    EXPECT_EQ(texture->TextureMode(), tmModulate);
    const std::string saved = SaveLibrary(library);
    // Version, count, name, True, then a string holding a BMP file: 54 bytes of headers and three rows of
    // 2 pixels padded to 8 bytes.
    const std::string head = TArchiveBytes().Int(2).Int(1).Str("Brick").Bool(true).bytes;
    ASSERT_EQ(saved.substr(0, head.size()), head);
    ASSERT_EQ(saved[head.size()], char(6));
    // 54 + 3 * 8 = 78, the byte after the string tag. It is small enough for the short string
    // form.
    EXPECT_EQ(uint8_t(saved[head.size() + 1]), 78);
    EXPECT_EQ(saved.substr(head.size() + 2, 2), "BM");

    TGLMaterialLibrary loaded(nullptr);
    TStringStream in(saved);
    loaded.LoadFromStream(&in);
    ASSERT_EQ(loaded.Materials()->Count(), 1);
    TGLTexture* back = loaded.Materials()->Items(0)->Material()->Texture();
    EXPECT_FALSE(back->Disabled());
    auto* image = dynamic_cast<TGLPersistentImage*>(back->Image());
    // The image is read back as one that holds its picture itself; the file behind it, if there
    // ever was one, plays no part.
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->Picture()->Graphic(), nullptr);
    EXPECT_EQ(image->Picture()->Graphic()->Width(), 2);
    EXPECT_EQ(image->Picture()->Graphic()->Height(), 3);
    EXPECT_EQ(SaveLibrary(loaded), saved);
}

TEST(MaterialLibraryArchive, ReadsVersions0And1)
{
    for (int version : {0, 1}) {
        TGLMaterialLibrary library(nullptr);
        TStringStream in(StoneArchive(version).bytes);
        library.LoadFromStream(&in);
        ASSERT_EQ(library.Materials()->Count(), 1) << version;
        TGLLibMaterial* stone = library.Materials()->Items(0);
        EXPECT_EQ(stone->Name(), "Stone");
        EXPECT_EQ(stone->Material()->FrontProperties()->Diffuse()->Color(), (TColorVector{0.8f, 0.8f, 0.8f, 1}));
        // Version 0 stores neither blending nor a second texture, so the material keeps what a new
        // one has. Version 1 takes both from the archive.
        EXPECT_EQ(stone->Material()->BlendingMode(), version == 0 ? bmTransparency : bmAdditive);
        EXPECT_EQ(stone->Texture2Name(), version == 0 ? "" : "Wood");
        // The reader must stop exactly at the end: reading a field that the older version does not
        // have would run past it, skipping one would leave bytes over.
        EXPECT_EQ(in.Position(), in.Size());
    }
}

TEST(MaterialLibraryArchive, AFailingArchiveLeavesTheLibraryAsItWas)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* keep = library.Materials()->Add();
    keep->SetName("Keep");
    keep->Material()->SetBlendingMode(bmModulate);
    // Comparing the pointer as well as the content shows that the material was never replaced, not
    // even by an equal one.
    const auto unchanged = [&] {
        return library.Materials()->Count() == 1 && library.Materials()->Items(0) == keep &&
               keep->Material()->BlendingMode() == bmModulate;
    };

    TStringStream v3(TArchiveBytes().Int(3).Int(0).bytes);
    EXPECT_EQ(MessageOf<Exception>([&] { library.LoadFromStream(&v3); }),
              "TGLMaterialLibrary : unknown archive version 3");
    EXPECT_TRUE(unchanged());

    // Every cut of a sound archive fails, in both modes.
    const std::string full = StoneArchive(2).bytes;
    // Cutting after each byte in turn reaches every field boundary and the middle of every field.
    // The library may change only once the whole archive has been read, or some cut would leave it
    // half filled.
    for (size_t n = 0; n < full.size(); ++n) {
        TStringStream cut(full.substr(0, n));
        EXPECT_THROW(library.LoadFromStream(&cut), Exception) << n;
        TStringStream cutAdd(full.substr(0, n));
        EXPECT_THROW(library.AddMaterialsFromStream(&cutAdd), Exception) << n;
        ASSERT_TRUE(unchanged()) << n;
    }
    // An option set larger than what is left.
    std::string big = full;
    // Looks for tag 2, size 1 and the option byte 2. The back colours fill bytes 67 to 118, so
    // starting at 100 passes over the tagged integers at the head of the archive.
    const size_t optionSize = big.find(char(2) + std::string(1, char(1)) + char(2), 100);
    ASSERT_NE(optionSize, std::string::npos);
    // Claims 100 bytes for the option set where only 33 follow: the set itself, six floats, "Wood"
    // with its two leading bytes, and the last integer.
    big[optionSize + 1] = 100;
    TStringStream bigStream(big);
    EXPECT_THROW(library.LoadFromStream(&bigStream), Exception);
    EXPECT_TRUE(unchanged());
}

TEST(MaterialLibraryArchive, AddModeUpdatesExistingNamesInPlace)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    TGLLibMaterial* other = library.Materials()->Add();
    other->SetName("Other");
    TStringStream in(StoneArchive(2).bytes);
    library.AddMaterialsFromStream(&in);
    ASSERT_EQ(library.Materials()->Count(), 2);
    // The material is updated and not replaced, so pointers and links to it stay valid, and
    // "Other", which the archive does not mention, is left alone.
    EXPECT_EQ(library.Materials()->Items(0), stone);
    EXPECT_EQ(stone->Material()->BlendingMode(), bmAdditive);
    EXPECT_EQ(library.Materials()->Items(1), other);

    // Without add mode the library holds what the archive holds; a name already present is not searched.
    TStringStream again(StoneArchive(2).bytes);
    // This call replaces the content: "Other" is gone, and no "Stone1" appears beside the loaded
    // material. The earlier pointers are not used after it.
    library.LoadFromStream(&again);
    ASSERT_EQ(library.Materials()->Count(), 1);
    EXPECT_EQ(library.Materials()->Items(0)->Name(), "Stone");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

class TExceptionSink : public TObject {
    VX_CLASS(TExceptionSink, TObject)
public:
    std::vector<std::string> messages;
    // Keeps the text only, because the exception object belongs to whoever raised it.
    void Handle(TObject*, Exception* E) { messages.push_back(E->Message()); }
};

TEST(MaterialLibrary, FreedWhileAMaterialIsAppliedReportsThroughTheMainLoop)
{
    TMainLoop loop;
    TExceptionSink sink;
    loop.OnException = MakeMethod<&TExceptionSink::Handle>(&sink);
    {
        // The library is declared first in this block and so is destroyed last, with "Stone" still
        // applied. Its destructor cannot let an exception out, so the complaint goes to the loop's
        // handler, which has to be in place before.
        TGLMaterialLibrary library(nullptr);
        library.Materials()->Add()->SetName("Stone");
        TGLStub stub;
        TGLStateCache states;
        TRenderContextInfo rci;
        rci.GLStates = &states;
        ASSERT_TRUE(library.ApplyMaterial("Stone", rci));
    }
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_TRUE(StartsWith(sink.messages[0], "Unbalanced material application"));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Counts its drawings; drawn directly, without display lists.
class TCountingObject : public TGLStageObject {
    VX_CLASS(TCountingObject, TGLStageObject)
public:
    explicit TCountingObject(TComponent* AOwner) : TGLStageObject(AOwner)
    {
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
    }
    // Counts the drawings; with direct drawing there is one for each pass.
    int builds = 0;
    void BuildList(TRenderContextInfo&) override { ++builds; }
};

// A real context is needed here, since the shader used with the objects initialises its resources.
class StageObjectGL : public TGLFixture {};

TEST_F(StageObjectGL, TheMaterialWrapsTheDrawingUnlessMaterialsAreIgnored)
{
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libMaterial = library.Materials()->Add();
    TCountingShader shader(nullptr);
    libMaterial->SetShader(&shader);
    TCountingObject object(nullptr);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;

    // An inline transparent material switches blending on.
    object.DoRender(rci, true, false);
    EXPECT_EQ(object.builds, 1);
    EXPECT_TRUE(states.States().Contains(stBlend));
    EXPECT_TRUE(object.Blended());

    // Blending is still on in the first cache, because UnApply leaves it alone. Only a fresh cache
    // can show that the second drawing did not touch it.
    TGLStateCache untouched;
    rci.GLStates = &untouched;
    rci.ignoreMaterials = true;
    object.DoRender(rci, true, false);
    EXPECT_EQ(object.builds, 2);
    EXPECT_FALSE(untouched.States().Contains(stBlend));

    // A shader asking for a second pass draws the object twice.
    rci.ignoreMaterials = false;
    rci.GLStates = &states;
    object.Material()->SetMaterialLibrary(&library);
    object.Material()->SetLibMaterialName(libMaterial->Name());
    // One further pass: UnApply answers true once and then false, so the object is built twice
    // while the shader is applied only once.
    shader.passesLeft = 1;
    object.builds = 0;
    object.DoRender(rci, true, false);
    EXPECT_EQ(object.builds, 2);
    EXPECT_EQ(shader.applies, 1);
    EXPECT_FALSE(shader.Active());
    libMaterial->SetShader(nullptr);
}

TEST(StageObject, AssignCopiesMaterialAndHintOnlyFromNodesWithMaterial)
{
    TGLStageObject source(nullptr), target(nullptr);
    source.Material()->SetBlendingMode(bmOpaque);
    source.SetHint("a hint");
    source.SetTagFloat(2.5f);
    // Remembered to show that Assign copies into the target's own material. Taking over the
    // source's pointer would leave two objects owning one material.
    TGLMaterial* owned = target.Material();
    target.Assign(&source);
    EXPECT_EQ(target.Material(), owned);
    EXPECT_EQ(target.Material()->BlendingMode(), bmOpaque);
    EXPECT_EQ(target.Hint(), "a hint");
    EXPECT_FALSE(target.Blended());

    // A plain node has neither material nor hint, so assigning it changes the shared fields, such
    // as TagFloat, and leaves those two as they were.
    TGLBaseSceneObject plain(nullptr);
    plain.SetTagFloat(4);
    target.Assign(&plain);
    EXPECT_EQ(target.Hint(), "a hint");
    EXPECT_EQ(target.Material()->BlendingMode(), bmOpaque);
    EXPECT_EQ(target.TagFloat(), 4);
}

TEST(StageObject, PublishesItsPropertiesInTheStoredOrder)
{
    TGLStageObject object(nullptr);
    std::vector<std::string> names;
    for (const TPropInfo* prop : GetPropList(object.ClassType()))
        names.push_back(prop->Name);
    // Properties are written to a stream in this order, so a property added or moved changes the
    // stored form. The names shared with plain nodes come first, and Hint closes the list.
    const std::vector<std::string> expected = {
        "Name",      "Tag",        "TagFloat", "Material",   "ObjectsSorting", "VisibilityCulling",
        "Direction", "PitchAngle", "Position", "RollAngle",  "Scale",          "ShowAxes",
        "TurnAngle", "Up",         "Visible",  "OnProgress", "Behaviours",     "Effects",
        "Hint"};
    EXPECT_EQ(names, expected);
    // An object without behaviours does not store the property, although it is published.
    EXPECT_FALSE(IsStoredProp(&object, GetPropInfo(&object, "Behaviours")));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(MaterialLibrary, TextureMaterialsFromFileNames)
{
    TGLMaterialLibrary library(nullptr);
    library.Materials()->Add()->SetName("Tex");
    // The file does not exist and is not opened: with the last argument false the image only keeps
    // the name, to be loaded when the texture is needed. "Tex" is taken, so the new material
    // becomes "Tex1".
    TGLLibMaterial* onDemand = library.AddTextureMaterial("Tex", "pics/wall.bmp", false);
    EXPECT_EQ(onDemand->Name(), "Tex1");
    TGLTexture* texture = onDemand->Material()->Texture();
    auto* image = dynamic_cast<TGLPicFileImage*>(texture->Image());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PictureFileName(), "pics/wall.bmp");
    EXPECT_FALSE(texture->Disabled());
    EXPECT_EQ(texture->MagFilter(), maLinear);

    // Without a file name there is nothing to load later, so the texture gets an image that holds
    // its picture itself.
    TGLLibMaterial* empty = library.AddTextureMaterial("Blank", "");
    EXPECT_NE(dynamic_cast<TGLPersistentImage*>(empty->Material()->Texture()->Image()), nullptr);
}

} // namespace
} // namespace vx
