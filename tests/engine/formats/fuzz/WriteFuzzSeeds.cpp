// Writes the model readers' seed files into <folder>/<extension>/<name>, from the fixtures the tests use.
#include "engine/formats/support/B3DFixtures.h"
#include "engine/formats/support/Chunks3DS.h"
#include "engine/formats/support/GL2Fixtures.h"
#include "engine/formats/support/LMTSFixtures.h"
#include "engine/formats/support/LWOFixtures.h"
#include "engine/formats/support/ModelFixtures.h"
#include "engine/formats/support/Q3BSPFixtures.h"
#include "engine/formats/support/RTGFixtures.h"
#include "engine/formats/support/SkeletalModelFixtures.h"
#include "engine/formats/support/SurfaceModelFixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace vx::fuzz {
// Collects the seeds of all the listed fixture sets into one list, then writes each to its own
// file below the folder given on the command line. The result is meant as an exit code: 0 when all
// were written, 2 for a wrong number of arguments and 1 when a file cannot be written.
int WriteFormatsSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteFormatsSeeds(int argc, char** argv)
{
    // argv[0] is the program's name, so exactly one real argument is expected.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    std::vector<vx::fixtures::TSeed> seeds = vx::fixtures::FuzzSeeds();
    // The loop variable is a non-const reference so that std::move can hand over the seed's data
    // instead of copying it.
    for (vx::fixtures::TSeed& seed : vx::fixtures::Fuzz3DSSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::SkeletalFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::Q3BSPFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::LWOFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::B3DFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::GL2FuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::RTGFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::LMTSFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (vx::fixtures::TSeed& seed : vx::fixtures::SurfaceModelFuzzSeeds())
        seeds.push_back(std::move(seed));
    for (const vx::fixtures::TSeed& seed : seeds) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.Extension;
        // An existing folder is no error here, which matters because several seeds can share an
        // extension. Missing parent folders are made as well.
        std::filesystem::create_directories(folder);
        // An existing file is truncated, so a repeated run replaces its seeds, and of two seeds
        // with the same extension and name the later one stays.
        std::ofstream file(folder / seed.Name, std::ios::binary);
        file.write(seed.Data.data(), static_cast<std::streamsize>(seed.Data.size()));
        // A failed open also shows up here, since writing to an unopened stream leaves it in a
        // failed state. The run stops at the first failure and keeps the files already written.
        if (!file) {
            std::cerr << "cannot write " << (folder / seed.Name) << "\n";
            return 1;
        }
    }
    return 0;
}
