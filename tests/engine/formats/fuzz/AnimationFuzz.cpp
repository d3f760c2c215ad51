// libFuzzer targets of the animation readers, one per extension (the target's variant: md5anim or smd): each input is
// added to an actor that has just loaded a fixed model of the same family, the way an animation file is meant to be
// read. Errors the reader raises are expected; crashes and sanitizer reports are not.
#include "engine/formats/EngineFormatsUnits.h"
#include "engine/formats/support/SkeletalModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The input's file name, whose extension picks the reader; set before the target is made.
std::string& InputName()
{
    static std::string name;
    return name;
}

struct TTarget {
    TTarget()
    {
        owner = std::make_unique<vx::TComponent>(nullptr);
        actor = new vx::TGLActor(owner.get());
        const bool md5 = InputName() == "input.md5anim";
        modelName = md5 ? "model.md5mesh" : "model.smd";
        model = md5 ? vx::fixtures::Md5MeshGrid(2, 4) : vx::fixtures::SmdGrid(2, 3);
    }

    std::unique_ptr<vx::TComponent> owner;
    vx::TGLActor* actor;
    std::string modelName;
    std::string model;
};

TTarget& Target()
{
    return vx::fuzz::ReusedTarget<TTarget, vx::InitializeEngineFormatsUnits, vx::FinalizeEngineFormatsUnits>();
}

} // namespace

namespace vx::fuzz {
void AnimationStart(std::string_view variant);
int AnimationInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::AnimationStart(std::string_view extension)
{
    InputName() = "input." + std::string(extension);
    Target();
}

int vx::fuzz::AnimationInput(const uint8_t* data, size_t size)
{
    TTarget& target = Target();
    auto model = vx::fixtures::StreamOf(target.model);
    target.actor->LoadFromStream(target.modelName, model.get());
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    try {
        target.actor->AddDataFromStream(InputName(), &stream);
    } catch (const vx::Exception&) {
    }
    return 0;
}
