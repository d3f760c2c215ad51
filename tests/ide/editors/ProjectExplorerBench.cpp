// The project explorer opened on a scene of 10,000 objects and finding the node of the last one, beside its peer:
// a Qt standard item model filled with the same 10,000 names and searched for the last.
#include "ide/shell/ProjectExplorer.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WidgetSet.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <benchmark/benchmark.h>

#include <QStandardItemModel>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Used by both benchmarks, so the two timings are for the same amount of data.
constexpr int ObjectCount = 10000;

std::string ObjectName(int i)
{
    // Numbered from 1: index 0 gives GLDummyCube1 and the last index, 9999, gives
    // GLDummyCube10000.
    return "GLDummyCube" + std::to_string(i + 1);
}

void ExplorerOpensOnTenThousandObjectsAndFindsTheLast(benchmark::State& state)
{
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previous = RegisterWidgetSet(&widgets);
    StartWidgetSet();
    {
        // The block ends before StopWidgetSet, so everything made in it is gone while the widget
        // set still runs.
        TComponent owner(nullptr);
        new TProgramModule(&owner);
        auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, new TGLStageViewer(&owner));
        TIDEEngine engine(project->World()->TimeEventsEngine());
        engine.Project = project;
        // Points at a local engine, so it must be cleared before the engine leaves scope.
        vIDEEngine = &engine;
        TWorld* world = project->World()->World();
        TGLBaseSceneObject* last = nullptr;
        for (int i = 0; i < ObjectCount; ++i) {
            // After the loop this holds the object made last, which is the one searched for.
            last = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(world->Scene()->Objects());
            last->SetName(ObjectName(i));
        }
        auto* explorer = new TProjectExplorer(nullptr);
        // Building the scene and the explorer is not timed. The first pass opens the window, and
        // later passes execute it while it is already shown.
        for (auto _ : state) {
            explorer->Execute(nullptr, nullptr, "", -1);
            // Keeps the otherwise unused result, so the search cannot be optimized away.
            benchmark::DoNotOptimize(explorer->FindNodeOfObject(last, true));
        }
        // The explorer goes before the project whose objects its nodes point at.
        delete explorer;
        vIDEEngine = nullptr;
        owner.DestroyComponents();
    }
    StopWidgetSet();
    RegisterWidgetSet(previous);
}
BENCHMARK(ExplorerOpensOnTenThousandObjectsAndFindsTheLast)->Unit(benchmark::kMillisecond);

void StandardItemModelFilledAndSearched(benchmark::State& state)
{
    // The names are converted ahead of the loop, so string conversion is not part of the timing.
    std::vector<QString> names;
    for (int i = 0; i < ObjectCount; ++i)
        names.push_back(QString::fromStdString(ObjectName(i)));
    for (auto _ : state) {
        // A new model in each pass, so both filling and freeing it are timed. The items belong to
        // the model once appended.
        QStandardItemModel model;
        auto* objects = new QStandardItem(QStringLiteral("Objects"));
        model.appendRow(objects);
        for (const QString& name : names)
            objects->appendRow(new QStandardItem(name));
        QStandardItem* found = nullptr;
        // A linear search for the last name, which compares all 10,000 rows before it stops.
        for (int row = 0; row < objects->rowCount() && found == nullptr; ++row)
            if (objects->child(row)->text() == names.back())
                found = objects->child(row);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(StandardItemModelFilledAndSearched)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
