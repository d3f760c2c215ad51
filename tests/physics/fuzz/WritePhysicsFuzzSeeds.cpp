// Writes the physics stream target's seed files into <folder>/physics/<name>: a cube with its behaviour followed by
// an engine, bare, and holding a force, a floor, a fixed point and a hinge.
#include "engine/objects/GLObjects.h"
#include "physics/PhysicsUnits.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsWorldForces.h"
#include "physics/XPhysicsWorldHeightMaps.h"
#include "physics/XPhysicsWorldJoints.h"
#include "rtl/ClassesFiler.h"
#include "support/FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace vx::fuzz {
int WritePhysicsSeeds(int argc, char** argv);
} // namespace vx::fuzz

namespace {

// The cube's stream, then the engine's.
bool WriteSeed(const std::filesystem::path& path, vx::TGLCube& cube, vx::TXPhysicsEngine& engine)
{
    vx::TMemoryStream stream;
    // PhysicsStreamInput reads a cube and then an engine from one stream, so a seed written in the
    // other order would fail at its first component.
    vx::WriteComponentToStream(stream, &cube);
    vx::WriteComponentToStream(stream, &engine);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::streamsize>(stream.Size()));
    // A file that could not be opened is caught here too, since writing to it sets the stream's
    // error state.
    if (!file)
        std::cerr << "cannot write " << path << "\n";
    return static_cast<bool>(file);
}

} // namespace

int vx::fuzz::WritePhysicsSeeds(int argc, char** argv)
{
    // Exit code 2 means a missing argument; 1 is kept for a seed that could not be written.
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    vx::InitializePhysicsUnits();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "physics";
    std::filesystem::create_directories(folder);
    bool ok = true;
    {
        // Declared before the cube so that it is destroyed after it; the inner block ends both
        // before FinalizePhysicsUnits runs.
        vx::TXPhysicsEngine engine(nullptr);
        engine.SetName("XPhysicsEngine1");
        vx::TGLCube cube(nullptr);
        cube.SetName("A");
        GetOrCreatePhysicsBehaviour(&cube)->SetEngine(&engine);
        // WriteSeed stands left of && so that it runs even when ok is already false: one failed
        // seed doesn't stop the next, and the failure still reaches the exit code.
        ok = WriteSeed(folder / "bare.bin", cube, engine) && ok;

        TXCollectionItem::Create<vx::TWorldSimpleForce>(engine.WorldForces())->ForceFactor()->SetVector(0, 0, 1);
        TXCollectionItem::Create<vx::TWorldFloorAtZAxis>(engine.WorldHeightMaps())->SetEngine(&engine);
        auto* fixed = TXCollectionItem::Create<vx::TWorldJointFixedPoint>(engine.WorldJoints());
        fixed->SetEngine(&engine);
        fixed->SetObject1(&cube);
        // Only the first end gets an object, so this seed also covers a hinge record whose second
        // object is unset.
        auto* hinge = TXCollectionItem::Create<vx::TWorldJointHinge>(engine.WorldJoints());
        hinge->SetEngine(&engine);
        hinge->SetObject1(&cube);
        ok = WriteSeed(folder / "items.bin", cube, engine) && ok;
    }
    vx::FinalizePhysicsUnits();
    return ok ? 0 : 1;
}
