/*
 * Checks that switching a physics engine or a cadencer on or off calls the global
 * vOnEngineStateChange handler with the component and 1 or 0. The fixture points that global at
 * its own log before each test and clears it afterwards. The kernel handler and the engine's
 * OnActivate write to the same log, so comparing it whole also proves their order.
 */
#include "kernel/SEngineState.h"

#include "engine/scene/GLCadencer.h"
#include "physics/XPhysicsEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

class TStateLog : public TObject {
public:
    void StateChange(TComponent* Sender, int32_t Code) { log.push_back({Sender, std::to_string(Code)}); }
    // The downcast holds because this handler is connected to an engine, which is a TComponent.
    void Activate(TObject* Sender) { log.push_back({static_cast<TComponent*>(Sender), "OnActivate"}); }
    std::vector<std::pair<TComponent*, std::string>> log;
};

using TLog = std::vector<std::pair<TComponent*, std::string>>;

class EngineStateTest : public testing::Test {
protected:
    void SetUp() override { vOnEngineStateChange = MakeMethod<&TStateLog::StateChange>(&states); }
    void TearDown() override { vOnEngineStateChange = TEngineStateChangeEvent(); }
    TStateLog states;
};

TEST_F(EngineStateTest, ThePhysicsSwitchReachesTheKernelListenerBeforeItsOwnEvent)
{
    TXPhysicsEngine engine(nullptr);
    engine.OnActivate = MakeMethod<&TStateLog::Activate>(&states);
    engine.SetActive(true);
    engine.SetActive(false);
    EXPECT_EQ(states.log, (TLog{{&engine, "1"}, {&engine, "OnActivate"}, {&engine, "0"}}));
}

TEST_F(EngineStateTest, TheCadencerSwitchReachesTheKernelListenerWithOneAndZero)
{
    auto cadencer = std::make_unique<TGLCadencer>(nullptr); // created enabled
    cadencer->SetEnabled(false);
    cadencer->SetEnabled(true);
    // The first "1" comes from construction, before SetEnabled is called.
    EXPECT_EQ(states.log, (TLog{{cadencer.get(), "1"}, {cadencer.get(), "0"}, {cadencer.get(), "1"}}));
}

TEST_F(EngineStateTest, WithoutAListenerNothingIsCalled)
{
    vOnEngineStateChange = TEngineStateChangeEvent();
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    EXPECT_TRUE(states.log.empty());
    EXPECT_TRUE(static_cast<bool>(vEngineActivationHook)) << "the kernel's start-up sets the engines' hook";
}

} // namespace
} // namespace vx
