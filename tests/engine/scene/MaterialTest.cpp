#include "engine/base/GLState.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesStrings.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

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
    try {
        fn();
    } catch (const E& e) {
        return e.Message();
    }
    return "";
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Counts what the base asks of a shader; DoUnApply asks for passesLeft more passes.
class TCountingShader : public TGLShader {
    VX_CLASS(TCountingShader, TGLShader)
public:
    using TGLShader::ReactToFailedInit;
    using TGLShader::TGLShader;
    int applies = 0, unApplies = 0, inits = 0, finals = 0, passesLeft = 0;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override { ++applies; }
    bool DoUnApply(TRenderContextInfo&) override
    {
        ++unApplies;
        return passesLeft-- > 0;
    }
    void InitializeResources() override { ++inits; }
    void FinalizeResources() override { ++finals; }
};

// A user of a library material that counts what it hears.
class TListeningObject : public TGLUpdateAbleObject {
    VX_CLASS(TListeningObject, TGLUpdateAbleObject)
public:
    TListeningObject() : TGLUpdateAbleObject(nullptr) {}
    std::vector<TObject*> senders;
    std::function<void()> onChange;
    void NotifyChange(TObject* Sender) override
    {
        senders.push_back(Sender);
        if (onChange)
            onChange();
    }
};

class ShaderGL : public TGLFixture {};

TEST_F(ShaderGL, ADisabledShaderBecomesActiveAndNeverInitialises)
{
    TCountingShader shader(nullptr);
    shader.SetEnabled(false);
    TRenderContextInfo rci;
    shader.Apply(rci, nullptr);
    EXPECT_TRUE(shader.Active());
    EXPECT_FALSE(shader.UnApply(rci));
    EXPECT_FALSE(shader.Active());
    EXPECT_EQ(shader.inits, 0);
    EXPECT_EQ(shader.applies, 0);
    EXPECT_FALSE(shader.Initialized());
}

TEST_F(ShaderGL, InitialisesOnceAndAnObjectIsRenderedOncePerPass)
{
    TCountingShader shader(nullptr);
    shader.passesLeft = 2;
    TRenderContextInfo rci;
    int renders = 0;
    shader.Apply(rci, nullptr);
    do
        ++renders;
    while (shader.UnApply(rci));
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(shader.unApplies, 3);
    EXPECT_FALSE(shader.Active());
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
    shader.ReleaseShader();
    EXPECT_EQ(shader.finals, 2);
}

TEST_F(ShaderGL, UnbalancedUseAndChangesWhileActiveAreRefused)
{
    TCountingShader shader(nullptr);
    TRenderContextInfo rci;
    EXPECT_TRUE(
        StartsWith(MessageOf<EAssertionFailed>([&] { shader.UnApply(rci); }), "Unbalanced shader application."));
    shader.Apply(rci, nullptr);
    EXPECT_TRUE(
        StartsWith(MessageOf<EAssertionFailed>([&] { shader.Apply(rci, nullptr); }), "Unbalanced shader application."));
    EXPECT_TRUE(StartsWith(MessageOf<EAssertionFailed>([&] { shader.SetEnabled(false); }), "Shader is active."));
    EXPECT_TRUE(shader.Enabled());
    EXPECT_FALSE(shader.UnApply(rci));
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
    user1.onChange = [&] { order.push_back(first); };
    user2.onChange = [&] { order.push_back(second); };

    TRenderContextInfo rci;
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    shader.BeginUpdate();
    shader.SetEnabled(false);
    shader.SetEnabled(true);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(shader.finals, 0);
    shader.EndUpdate();
    // Last user first.
    EXPECT_EQ(order, (std::vector<TObject*>{second, first}));
    EXPECT_EQ(shader.finals, 1);
    EXPECT_FALSE(shader.Initialized());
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
        TCountingShader shader(nullptr);
        a->SetShader(&shader);
        b->SetShader(&shader);
        EXPECT_EQ(shader.Users().size(), 2u);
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
    EXPECT_EQ(owner.senders.back(), &props);
    const size_t heard = owner.senders.size();
    props.SetShininess(0);
    props.SetPolygonMode(pmFill);
    EXPECT_EQ(owner.senders.size(), heard);

    TGLFaceProperties source(nullptr);
    source.Emission()->SetColor(0, 0, 1, 1);
    source.SetShininess(64);
    source.SetPolygonMode(pmLines);
    owner.senders.clear();
    props.Assign(&source);
    EXPECT_EQ(owner.senders.size(), 1u);
    EXPECT_EQ(props.Emission()->Color(), (TColorVector{0, 0, 1, 1}));
    EXPECT_EQ(props.Diffuse()->Color(), (TColorVector{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(props.Shininess(), 64);
    EXPECT_EQ(props.PolygonMode(), pmLines);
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
    stub.Clear();
    props.ApplyNoLighting(rci, GL_FRONT);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glColor4fv", "ptr"),
                                                      TGLStub::Call("glPolygonMode", GL_FRONT, GL_POINT)}));
    props.SetPolygonMode(pmLines);
    props.SetShininess(10);
    stub.Clear();
    props.Apply(rci, GL_BACK);
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glPolygonMode", GL_BACK, GL_LINE));
    EXPECT_GT(stub.Count("glMaterialfv"), 0);
    EXPECT_EQ(stub.Count("glMateriali"), 1);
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
    m1->SetName("stone");
    EXPECT_EQ(m1->Name(), "stone");
    EXPECT_EQ(materials.GetLibMaterialByName("Stone"), m0);
    EXPECT_EQ(materials.GetLibMaterialByName("stone"), m1);
    EXPECT_EQ(materials.GetLibMaterialByName("STONE"), nullptr);

    // "ab" and "b`" hash alike: 2*(2*2+97)+98 = 2*(2*2+98)+96 = 300.
    EXPECT_EQ(GetLibMaterialNameHash("ab"), 300);
    EXPECT_EQ(GetLibMaterialNameHash("b`"), 300);
    EXPECT_EQ(GetLibMaterialNameHash(""), 0);
    m0->SetName("b`");
    m1->SetName("ab");
    EXPECT_EQ(m1->NameHashKey(), 300);
    EXPECT_EQ(materials.GetLibMaterialByName("ab"), m1);
    EXPECT_EQ(materials.GetLibMaterialByName("b`"), m0);
    // The hash wraps in 32 bits.
    const std::string longName(40, '\xff');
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
    EXPECT_EQ(names.Objects(2), m2);
}

TEST(LibMaterials, NamesAreTakenAsTheyStandWhileTheLibraryLoads)
{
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
    m1->SetName(m0->Name());
    EXPECT_EQ(m1->Name(), "LibMaterial");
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
    EXPECT_THROW(used->RegisterUser(&user), EAssertionFailed);
    // A cycle of library users ends at the material already notifying.
    base->RegisterUser(middle);
    middle->RegisterUser(base);
    base->RegisterUser(used);
    base->NotifyUsers();
    EXPECT_EQ(user.senders, (std::vector<TObject*>{used}));
    user.senders.clear();
    used->SetTexture2Name("Other");
    EXPECT_EQ(user.senders.size(), 1u);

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
