// Writing and reading a root with 10,000 children of 20 published properties each.
#include "rtl/ClassesFiler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// None of the properties declares a Default. The fields start away from zero and empty, B1 aside,
// so the benchmarks have real values to carry.
class TBenchChild : public TComponent {
    VX_CLASS(TBenchChild, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher& p)
    {
        p.Property("I0", &TBenchChild::I0);
        p.Property("I1", &TBenchChild::I1);
        p.Property("I2", &TBenchChild::I2);
        p.Property("I3", &TBenchChild::I3);
        p.Property("I4", &TBenchChild::I4);
        p.Property("I5", &TBenchChild::I5);
        p.Property("B0", &TBenchChild::B0);
        p.Property("B1", &TBenchChild::B1);
        p.Property("B2", &TBenchChild::B2);
        p.Property("F0", &TBenchChild::F0);
        p.Property("F1", &TBenchChild::F1);
        p.Property("F2", &TBenchChild::F2);
        p.Property("F3", &TBenchChild::F3);
        p.Property("S0", &TBenchChild::S0);
        p.Property("S1", &TBenchChild::S1);
        p.Property("S2", &TBenchChild::S2);
        p.Property("S3", &TBenchChild::S3);
        p.Property("L0", &TBenchChild::L0);
        p.Property("L1", &TBenchChild::L1);
        p.Property("C0", &TBenchChild::C0).Type("TColor");
    }
    // The values need different widths in the stream: 1 fits one byte, 200 needs two, 70000 four,
    // and L1 below needs eight.
    int32_t I0 = 1, I1 = 200, I2 = 70000, I3 = -5, I4 = 9, I5 = 100;
    bool B0 = true, B1 = false, B2 = true;
    double F0 = 1.5, F1 = 2.25, F2 = -3.75, F3 = 1e10;
    std::string S0 = "alpha", S1 = "beta", S2 = "gamma", S3 = "delta";
    int64_t L0 = 1, L1 = 10000000000LL;
    TColor C0 = clRed;
};

class TBenchRoot : public TComponent {
    VX_CLASS(TBenchRoot, TComponent)
public:
    using TComponent::TComponent;
    // Reports what the root owns as its children. The writer finds the components to nest through
    // this call.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

// Registers both classes because the reader looks them up by name. The children belong to the
// root, which frees them.
std::unique_ptr<TBenchRoot> MakeRoot()
{
    RegisterClasses({TBenchRoot::StaticClass(), TBenchChild::StaticClass()});
    auto root = std::make_unique<TBenchRoot>(nullptr);
    root->SetName("Root");
    // The names have to differ: the reader refuses two components of one name under the same root.
    for (int i = 0; i < 10000; ++i)
        (new TBenchChild(root.get()))->SetName("Child" + std::to_string(i));
    return root;
}

// The root is built before the timed loop. The stream is made inside it, so growing its memory is
// part of the measured time.
void BM_WriteRoot(benchmark::State& state)
{
    auto root = MakeRoot();
    int64_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream out;
        WriteComponentToStream(out, root.get());
        bytes = out.Size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteRoot)->Unit(benchmark::kMillisecond);

// Writes the data once and rewinds before each read. The tree read is freed at the end of each
// pass, so its destruction is timed too.
void BM_ReadRoot(benchmark::State& state)
{
    auto root = MakeRoot();
    TMemoryStream data;
    WriteComponentToStream(data, root.get());
    for (auto _ : state) {
        data.SetPosition(0);
        std::unique_ptr<TComponent> read(ReadComponentFromStream(data, nullptr));
        benchmark::DoNotOptimize(read.get());
    }
}
BENCHMARK(BM_ReadRoot)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
