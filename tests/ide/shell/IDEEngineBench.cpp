// Building the IDE's three class menus with their icons, as the IDE engine does at start, beside its peer: the same
// number of menu entries made directly and the same icons decoded and added to the image lists, without the
// tables, the class look-ups and the categories.
#include "ide/shell/IDEResources.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"

#include "kernel/VelmarWorld.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

int CountEntries(TMenuItem* parent)
{
    int count = 0;
    for (int i = 0; i < parent->Count(); ++i)
        count += 1 + CountEntries(parent->Items(i));
    return count;
}

void BM_BuildTheThreeClassMenusWithIcons(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* container = new TVelmarWorld(&owner);
    for (auto _ : state) {
        auto module = std::make_unique<TProgramModule>(nullptr);
        TIDEEngine engine(container->TimeEventsEngine());
        benchmark::DoNotOptimize(module->ImagesForGLObjects->Count());
    }
}
BENCHMARK(BM_BuildTheThreeClassMenusWithIcons)->Unit(benchmark::kMillisecond);

void BM_PeerMenuEntriesAndIconsMadeDirectly(benchmark::State& state)
{
    // As many entries and icons as the engine makes.
    TComponent owner(nullptr);
    auto* container = new TVelmarWorld(&owner);
    std::vector<std::string> icons;
    int entries = 0;
    {
        auto module = std::make_unique<TProgramModule>(nullptr);
        TIDEEngine engine(container->TimeEventsEngine());
        for (TStringList* list : {engine.ObjectClassList(), engine.ManagerClassList()})
            for (int i = 0; i < list->Count(); ++i)
                icons.push_back(list->Get(i));
        entries = CountEntries(module->MenuForGLObjects->Items()) + CountEntries(module->MenuForManagers->Items());
    }
    for (auto _ : state) {
        auto module = std::make_unique<TProgramModule>(nullptr);
        for (int i = 0; i < entries; ++i)
            module->MenuForGLObjects->Items()->Add(new TMenuItem(module->MenuForGLObjects));
        for (const std::string& name : icons) {
            TBitmap icon;
            LoadIDEBitmapResource(name + "_16", icon) || LoadIDEBitmapResource(name + "_256", icon);
            module->ImagesForGLObjects->AddMasked(&icon, clWhite);
        }
        benchmark::DoNotOptimize(module->ImagesForGLObjects->Count());
    }
}
BENCHMARK(BM_PeerMenuEntriesAndIconsMadeDirectly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
