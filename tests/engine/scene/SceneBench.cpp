// Progression, absolute matrices and streaming over 10,000-node scenes, each beside a plain peer doing the same
// work: a walk over a tree of plain structs with a callback per node, the matrix chain multiplied out for each node,
// and, for loading, the writing of the same scene (reading should stay within 3 times writing).
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using scenetest::TTestNode;

// The top is counted in this number: BuildTree stops at the name N9999.
constexpr int kBranches = 100; // 100 nodes under the top node, 99 under each of them: 10,000 nodes

// A top node with kBranches children, each with kBranches - 1 leaves.
TTestNode* BuildTree(TGLStage* scene)
{
    auto* top = static_cast<TTestNode*>(scene->Objects()->AddNewChild(TTestNode::StaticClass()));
    top->SetName("N0");
    int n = 1;
    for (int i = 0; i < kBranches; ++i) {
        auto* branch = static_cast<TTestNode*>(top->AddNewChild(TTestNode::StaticClass()));
        branch->SetName("N" + std::to_string(n++));
        branch->Position()->SetPoint(float(i), 0, 0);
        // Names count up from N0 for the top. Each branch takes 100 numbers, so the last branch is
        // N9901 and the second test stops its leaves at N9999, 98 of them, which makes exactly
        // 10,000 nodes with the top included.
        for (int j = 0; j < kBranches - 1 && n < kBranches * kBranches; ++j) {
            auto* leaf = static_cast<TTestNode*>(branch->AddNewChild(TTestNode::StaticClass()));
            leaf->SetName("N" + std::to_string(n++));
            leaf->Position()->SetPoint(0, float(j), 1);
            leaf->Turn(float(j));
        }
    }
    return top;
}

class TCounter : public TObject {
    VX_CLASS(TCounter, TObject)
public:
    void Progressed(TObject*) { ++count; }
    int64_t count = 0;
};

void BM_DoProgress(benchmark::State& state)
{
    TComponent owner(nullptr);
    // The owner on the stack frees the scene made here, so none of these functions deletes it.
    auto* scene = new TGLStage(&owner);
    BuildTree(scene);
    TCounter counter;
    // The lambda reaches itself through the std::function it is stored in, so it can descend the
    // tree. It starts at the object root, which gets the handler along with the 10,000 nodes, and
    // it runs before the timed loop.
    std::function<void(TGLBaseSceneObject*)> hook = [&](TGLBaseSceneObject* node) {
        node->OnProgress = MakeMethod<&TCounter::Progressed>(&counter);
        for (int i = 0; i < node->Count(); ++i)
            hook(node->Children(i));
    };
    hook(scene->Objects());
    double t = 0;
    for (auto _ : state)
        scene->Progress(0.01, t += 0.01);
    benchmark::DoNotOptimize(counter.count);
    state.SetItemsProcessed(state.iterations() * kBranches * kBranches);
}
BENCHMARK(BM_DoProgress);

struct TPlainNode {
    double delta = 0, now = 0;
    std::vector<std::unique_ptr<TPlainNode>> children;
    std::function<void(TPlainNode*)> onProgress;
};

void PlainProgress(TPlainNode* node, double delta, double now)
{
    node->delta = delta;
    node->now = now;
    // Children run from last to first and before the node's own callback. The test compares i
    // before lowering it: with 3 children the loop visits 2, 1, 0, and with none it ends at once,
    // so the unsigned index is not used after it wraps.
    for (size_t i = node->children.size(); i-- > 0;)
        PlainProgress(node->children[i].get(), delta, now);
    if (node->onProgress)
        node->onProgress(node);
}

void BM_DoProgressPlainPeer(benchmark::State& state)
{
    int64_t count = 0;
    // Each node stores its own copy of this lambda, and the copies share the one count by
    // reference; it is declared before the nodes and so outlives them.
    auto callback = [&count](TPlainNode*) { ++count; };
    TPlainNode top;
    top.onProgress = callback;
    for (int i = 0; i < kBranches; ++i) {
        auto branch = std::make_unique<TPlainNode>();
        branch->onProgress = callback;
        for (int j = 0; j < kBranches - 1; ++j) {
            auto leaf = std::make_unique<TPlainNode>();
            leaf->onProgress = callback;
            branch->children.push_back(std::move(leaf));
        }
        top.children.push_back(std::move(branch));
    }
    double t = 0;
    for (auto _ : state)
        PlainProgress(&top, 0.01, t += 0.01);
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * kBranches * kBranches);
}
BENCHMARK(BM_DoProgressPlainPeer);

void BM_LeafMatricesAfterMovingTheTop(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    TTestNode* top = BuildTree(scene);
    // Gathered before the timed loop, which then measures matrices and not the walk. There are
    // 9,899 leaves: 99 under each branch but the last, which has 98.
    std::vector<TGLBaseSceneObject*> leaves;
    for (int i = 0; i < top->Count(); ++i)
        for (int j = 0; j < top->Children(i)->Count(); ++j)
            leaves.push_back(top->Children(i)->Children(j));
    float sum = 0;
    for (auto _ : state) {
        // Moving the top changes the absolute matrix of every leaf, so the results of the
        // iteration before cannot serve again. Element [3][0] is the x of the translation row.
        top->Translate(0.001f, 0, 0);
        for (TGLBaseSceneObject* leaf : leaves)
            sum += (*leaf->AbsoluteMatrixAsAddress())[3][0];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * int64_t(leaves.size()));
}
BENCHMARK(BM_LeafMatricesAfterMovingTheTop);

// The same products by hand: each branch's matrix once, then each leaf's local matrix times it.
void BM_LeafMatricesPlainPeer(benchmark::State& state)
{
    TMatrix top{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::vector<TMatrix> branches(kBranches, top);
    std::vector<TMatrix> leaves(size_t(kBranches) * (kBranches - 1), top);
    for (size_t i = 0; i < branches.size(); ++i)
        branches[i][3] = {float(i), 0, 0, 1};
    for (size_t i = 0; i < leaves.size(); ++i)
        leaves[i] = MatrixMultiply(CreateRotationMatrixY(float(i % kBranches) * 0.01f), leaves[i]);
    float sum = 0;
    for (auto _ : state) {
        top[3][0] += 0.001f;
        for (int b = 0; b < kBranches; ++b) {
            const TMatrix branchAbsolute = MatrixMultiply(branches[size_t(b)], top);
            // With 99 leaves to a branch, leaf 5 of branch 2 sits at 2 * 99 + 5 = 203. One
            // iteration makes 100 branch products and 9,900 leaf products.
            for (int l = 0; l < kBranches - 1; ++l)
                sum += MatrixMultiply(leaves[size_t(b * (kBranches - 1) + l)], branchAbsolute)[3][0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * int64_t(leaves.size()));
}
BENCHMARK(BM_LeafMatricesPlainPeer);

void BM_SaveScene(benchmark::State& state)
{
    scenetest::RegisterSceneTestClasses();
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    BuildTree(scene);
    int64_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream stream;
        scene->SaveToStream(stream);
        bytes = stream.Size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SaveScene)->Unit(benchmark::kMillisecond);

void BM_LoadScene(benchmark::State& state)
{
    // The stream names its node classes, so the reader must find them registered before it can
    // create the nodes.
    scenetest::RegisterSceneTestClasses();
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    BuildTree(scene);
    TMemoryStream stream;
    scene->SaveToStream(stream);
    for (auto _ : state) {
        // The saved bytes are read again from the start. The load replaces the scene's trees, so
        // removing the nodes already there is timed along with reading the new ones.
        stream.SetPosition(0);
        scene->LoadFromStream(stream);
    }
    state.SetBytesProcessed(state.iterations() * stream.Size());
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
