// libFuzzer target of the physics engine's stored form: each input is a component stream of a cube (with its physics
// behaviour) followed by one of an engine (with its forces, floors and joints in three binary properties), read
// into a fresh cube and engine, which are then stepped once. Errors the reader raises are expected; crashes and
// sanitizer reports are faults.
#include "engine/objects/GLObjects.h"
#include "physics/PhysicsUnits.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/ClassesFiler.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace vx::fuzz {
void PhysicsStreamStart(std::string_view variant);
int PhysicsStreamInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::PhysicsStreamStart(std::string_view)
{
    StartLibraries<InitializePhysicsUnits, FinalizePhysicsUnits>();
}

int vx::fuzz::PhysicsStreamInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream;
    FillStream(stream, data, size);
    // The engine outlives the cube, as the world's engine outlives its scene.
    TXPhysicsEngine engine(nullptr);
    TGLCube cube(nullptr);
    try {
        ReadComponentFromStream(stream, &cube);
        ReadComponentFromStream(stream, &engine);
    } catch (const std::exception&) {
    }
    engine.SetActive(true);
    engine.DoProgress(TProgressTimes{1.0 / 60, 1.0 / 60});
    return 0;
}
