// Writes the world reader's seed files into <folder>/world/<name>: the images the world container's tests build (a
// fresh world, the sample world as made and as loaded, the sample with the header version before the World
// element, the sample with parts that cannot be read and an entry that no part claims, and the sample with two
// components in its store and time events of two classes, whose reads a mutation can break half-way); and the
// time-events file reader's into <folder>/teg/<name>: files the engine saves, empty, with a few events, and with one
// event of every registered class.
#include "kernel/KernelUnits.h"
#include "kernel/STEForScene.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarProject.h"
#include "kernel/WorldImageFixtures.h"
#include "rtl/MainLoop.h"
#include "support/FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

vx::test::TBytes TimeEventsFile(vx::TTimeEventsEngine& engine)
{
    vx::TMemoryStream stream;
    engine.SaveToFileStream(stream);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    return vx::test::TBytes(data, data + stream.Size());
}

// Time-events files: none, three events of the first registered class, one of each kind, and one event of every
// registered class.
void AddTimeEventsSeeds(std::vector<std::pair<std::string, vx::test::TBytes>>& seeds)
{
    vx::TTimeEventsEngine engine(nullptr, false, nullptr);
    seeds.emplace_back("empty.teg", TimeEventsFile(engine));
    std::vector<vx::TTimeEventsCollectionItemClass> classes;
    for (const vx::TProjectTimeEventRec& rec : vx::GetTimeEventsClassesList())
        if (rec.aClass != nullptr && rec.aClass->Create != nullptr)
            classes.push_back(rec.aClass);
    if (classes.empty())
        return;
    const vx::TProjectTimeEventType types[] = {vx::etOneShot, vx::etContinuous, vx::etPeriodic};
    for (int i = 0; i < 3; ++i)
        if (auto* event = dynamic_cast<vx::TProjectTimeEvent*>(classes[0]->Create(engine.TimeEvents()))) {
            event->EventType = types[i];
            event->StartTime = 0.5 * i;
            event->EndTime = 4 + i;
            event->Period = 0.25;
        }
    engine.SetHMaxTime(12);
    seeds.emplace_back("three.teg", TimeEventsFile(engine));
    engine.ClearEvents();
    double start = 0;
    for (vx::TTimeEventsCollectionItemClass eventClass : classes)
        if (engine.TimeEvents()->CanAdd(eventClass)) {
            if (auto* event = dynamic_cast<vx::TProjectTimeEvent*>(eventClass->Create(engine.TimeEvents()))) {
                event->StartTime = start;
                event->EndTime = start + 1;
            }
            start += 0.5;
        }
    seeds.emplace_back("every-class.teg", TimeEventsFile(engine));
}

} // namespace

namespace vx::fuzz {
int WriteKernelSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteKernelSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    vx::InitializeKernelUnits();
    vx::vProgramVersion = "3.200";
    std::vector<std::pair<std::string, vx::test::TBytes>> seeds;
    {
        vx::TComponent owner(nullptr);
        auto* viewer = new vx::TGLStageViewer(&owner);
        auto* project = new vx::TProject(&owner, vx::XPlayerNP);
        vx::TVelmarWorld* world = vx::TVelmarWorld::CreateEx(&owner, project, viewer);
        seeds.emplace_back("fresh.vwf", vx::test::ImageOf(*world));
        vx::test::FillSampleWorld(*world);
        seeds.emplace_back("sample.vwf", vx::test::ImageOf(*world));
        vx::test::LoadImage(*world, seeds.back().second, vx::kRunNothing);
        seeds.emplace_back("sample-loaded.vwf", vx::test::ImageOf(*world));
        vx::test::TBytes older = seeds.back().second;
        vx::test::PutIntAt(older, 56, 100010);
        seeds.emplace_back("sample-100010.vwf", std::move(older));
        const std::string later("TPF0\x0ATLaterPart\x0ALaterPart1\x00\x00", 27);
        seeds.emplace_back("sample-unreadable-parts.vwf",
                           vx::test::WithEntry(vx::test::SampleWithUnreadableParts(), "TLaterPart",
                                               vx::test::TBytes(later.begin(), later.end())));
        for (int i = 0; i < 2; ++i)
            world->World()->VclsLibraryStore()->VclAdd(new vx::TTimer(nullptr));
        auto* go = new vx::TTESceneGoToNextWorld(world->TimeEventsEngine()->TimeEvents());
        go->Engine = world->TimeEventsEngine();
        vx::test::LoadImage(*world, vx::test::ImageOf(*world), vx::kRunNothing);
        seeds.emplace_back("sample-store-and-events.vwf", vx::test::ImageOf(*world));
        delete world;
    }
    std::vector<std::pair<std::string, vx::test::TBytes>> timeEvents;
    AddTimeEventsSeeds(timeEvents);
    for (const auto& [kind, list] : {std::pair{"world", &seeds}, std::pair{"teg", &timeEvents}}) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / kind;
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : *list) {
            std::ofstream file(folder / name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!file) {
                std::cerr << "cannot write " << (folder / name) << "\n";
                return 1;
            }
        }
    }
    vx::FinalizeKernelUnits();
    return 0;
}
