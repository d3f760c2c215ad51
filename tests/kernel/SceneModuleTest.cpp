// The scene module: the data module both programs create, owner of the project.
#include "kernel/SceneModule.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(SceneModule, IsAnEmptyDataModuleNamedSceneModuleThatFreesWhatItOwns)
{
    // Declared first because the module's constructor takes its address.
    TComponent owner(nullptr);
    auto* module = new TSceneModule(&owner);
    EXPECT_EQ(module->Name(), "SceneModule");
    EXPECT_EQ(module->ComponentCount(), 0);
    EXPECT_FALSE(module->ComponentState().Contains(csLoading));
    // The lookup ignores letter case: the lowercase text finds the module named SceneModule.
    EXPECT_EQ(owner.FindComponent("scenemodule"), module);
    ASSERT_NE(Screen(), nullptr);
    EXPECT_EQ(Screen()->DataModules(Screen()->DataModuleCount() - 1), module);

    struct TWatched : TComponent {
        bool* Freed;
        TWatched(TComponent* owner, bool* freed) : TComponent(owner), Freed(freed) {}
        ~TWatched() override { *Freed = true; }
    };
    // Kept in the test's frame, since the watched component is already gone when the flag is read.
    bool freed = false;
    new TWatched(module, &freed);
    // Deleted while owner still lives, so the checks below see the module's own destruction at
    // work.
    delete module;
    EXPECT_TRUE(freed);
    EXPECT_EQ(vVelmarProject, nullptr);
}

} // namespace
} // namespace vx
