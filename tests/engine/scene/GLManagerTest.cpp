#include "engine/scene/GLManager.h"

#include "engine/scene/EngineSceneUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace vx {

// The routines scripts are given, with the signatures they are declared to scripts with.
static_assert(std::is_same_v<decltype(&RegisterManager), void (*)(TComponent*)>);
static_assert(std::is_same_v<decltype(&DeRegisterManager), void (*)(TComponent*)>);
static_assert(std::is_same_v<decltype(&FindManager), TComponent* (*)(TClass, const std::string&)>);

namespace {

// Managers as the system's own behave: listed from construction to destruction.
class TTestManager : public TComponent {
    VX_CLASS(TTestManager, TComponent)
public:
    explicit TTestManager(TComponent* owner, const std::string& name = {}) : TComponent(owner)
    {
        RegisterManager(this);
        SetName(name);
    }
    ~TTestManager() override { DeRegisterManager(this); }
};

class TTestParticleManager : public TTestManager {
    VX_CLASS(TTestParticleManager, TTestManager)
public:
    using TTestManager::TTestManager;
};

class TTestCollisionManager : public TTestManager {
    VX_CLASS(TTestCollisionManager, TTestManager)
public:
    using TTestManager::TTestManager;
};

TEST(ManagerRegistry, FindsByClassAndExactNameInRegistrationOrder)
{
    TTestParticleManager particles(nullptr, "Effects");
    TTestCollisionManager collisions(nullptr, "Effects");
    TComponent unlisted(nullptr);
    unlisted.SetName("Plain");

    // The same class or a derived one; the first registered wins for a common base.
    EXPECT_EQ(FindManager(TTestParticleManager::StaticClass(), "Effects"), &particles);
    EXPECT_EQ(FindManager(TTestCollisionManager::StaticClass(), "Effects"), &collisions);
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Effects"), &particles);
    EXPECT_EQ(FindManager(TComponent::StaticClass(), "Effects"), &particles);
    // Letter case counts; only registered managers are found.
    EXPECT_EQ(FindManager(TComponent::StaticClass(), "effects"), nullptr);
    EXPECT_EQ(FindManager(TComponent::StaticClass(), "EFFECTS"), nullptr);
    EXPECT_EQ(FindManager(TComponent::StaticClass(), "Plain"), nullptr);

    // Listed once however often it registers: one deregistration removes it; registering again puts it last.
    RegisterManager(&particles);
    DeRegisterManager(&particles);
    EXPECT_EQ(FindManager(TTestParticleManager::StaticClass(), "Effects"), nullptr);
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Effects"), &collisions);
    DeRegisterManager(&particles);
    RegisterManager(&particles);
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Effects"), &collisions);
    EXPECT_EQ(FindManager(TTestParticleManager::StaticClass(), "Effects"), &particles);

    // A rename is seen at the next look-up.
    collisions.SetName("Collisions");
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Effects"), &particles);
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Collisions"), &collisions);
}

TEST(ManagerRegistry, TheListComesWithTheFirstRegistrationAndGoesAtTheEnd)
{
    // A fresh start: no list until a manager registers.
    FinalizeEngineSceneUnits(); // undoes the test main's start
    InitializeEngineSceneUnits();
    EXPECT_EQ(FindManager(TComponent::StaticClass(), ""), nullptr);
    TComponent stranger(nullptr);
    DeRegisterManager(&stranger);
    EXPECT_EQ(FindManager(TComponent::StaticClass(), ""), nullptr);

    // The finalisation drops the list with what it still holds, and frees none of it.
    TTestManager manager(nullptr, "Left");
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Left"), &manager);
    FinalizeEngineSceneUnits();
    InitializeEngineSceneUnits(); // the test main's finalisation undoes this one
    EXPECT_EQ(FindManager(TTestManager::StaticClass(), "Left"), nullptr);
    EXPECT_EQ(manager.Name(), "Left");
}

} // namespace
} // namespace vx
