// A frame of a 10,000-node scene per culling mode and a frame of 1,000 children drawn farthest first, each beside
// a hand-written fixed-function loop on the same context doing the same drawing: the matrices pushed, multiplied,
// each node's own empty display list called and popped (and, for sorting, the distances sorted first).
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vx {
namespace {

// The product kBranches * kBranches is also the item count reported per frame, and it equals the
// bed's kLists, so the peer finds a display list for each matrix.
constexpr int kBranches = 100; // 100 nodes under the top node, 99 under each: 10,000 nodes

// An off-screen context, the scene, and a render context info as a frame fills it, looking at the whole scene.
class TRenderBed {
public:
    // The context has to be active before the first GL call here, and the render info can be
    // filled only after the matrices were loaded, because it reads them back from GL.
    TRenderBed()
    {
        context_.reset(GLContextManager->CreateContext());
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 256, 256, 1);
        context_->Activate();
        scene_ = std::make_unique<TGLStage>(nullptr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A 90° view. The nodes lie within 0..99 in x and y, about 200 units away, where the
        // frustum reaches 200 units to either side, so no culling mode drops a node.
        glFrustum(-1, 1, -1, 1, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(-50, -50, -200);
        TMatrix projection{};
        TMatrix modelView{};
        glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
        rci.scene = scene_.get();
        // The inverse of the translation above: moving the world by (-50, -50, -200) puts the eye
        // at (50, 50, 200). The sort distances are measured from here.
        rci.cameraPosition = TVector{50, 50, 200, 1};
        rci.GLStates = &states_;
        rci.visibilityCulling = vcNone;
        rci.objectsSorting = osNone;
        rci.rcci.frustum = ExtractFrustumFromModelViewProjection(MatrixMultiply(modelView, projection));
        firstList_ = glGenLists(kLists);
        // The lists stay empty, so the peer pays for the call of a list but not for geometry.
        for (int i = 0; i < kLists; ++i) {
            glNewList(firstList_ + static_cast<GLuint>(i), GL_COMPILE);
            glEndList();
        }
    }
    ~TRenderBed()
    {
        // Lists and scene go while the context is still active; deactivating it comes last.
        glDeleteLists(firstList_, kLists);
        scene_.reset();
        context_->Deactivate();
    }
    TGLStage* Scene() const { return scene_.get(); }

    // The peer: every node's matrix pushed, multiplied and popped around the node's empty list.
    void PeerFrame(const std::vector<TMatrix>& matrices) const
    {
        // List names are consecutive, so the n-th matrix calls list firstList_ + n. The caller may
        // pass at most kLists matrices.
        GLuint list = firstList_;
        for (const TMatrix& m : matrices) {
            glPushMatrix();
            glMultMatrixf(m[0].data());
            glCallList(list++);
            glPopMatrix();
        }
    }

    TRenderContextInfo rci;

private:
    std::unique_ptr<TGLContext> context_;
    std::unique_ptr<TGLStage> scene_;
    TGLStateCache states_;
    static constexpr int kLists = 10000;
    GLuint firstList_ = 0;
};

std::vector<TMatrix> BuildTree(TGLStage* scene)
{
    std::vector<TMatrix> matrices;
    TGLBaseSceneObject* top = scene->Objects()->AddNewChild(TGLBaseSceneObject::StaticClass());
    // Matrices are collected in the order of creation, parent before children, and for the other
    // nodes after the position is set, so that the copy contains it.
    matrices.push_back(top->GetMatrix());
    for (int i = 0; i < kBranches; ++i) {
        TGLBaseSceneObject* branch = top->AddNewChild(TGLBaseSceneObject::StaticClass());
        branch->Position()->SetPoint(float(i), 0, 0);
        matrices.push_back(branch->GetMatrix());
        // The top node counts too: 1 + 100 + 100 * 99 would be 10,001. The size check stops the
        // last branch at 98 leaves, which gives exactly 10,000.
        for (int j = 0; j < kBranches - 1 && static_cast<int>(matrices.size()) < kBranches * kBranches; ++j) {
            TGLBaseSceneObject* leaf = branch->AddNewChild(TGLBaseSceneObject::StaticClass());
            leaf->Position()->SetPoint(0, float(j), 1);
            matrices.push_back(leaf->GetMatrix());
        }
    }
    return matrices;
}

void BM_RenderTree(benchmark::State& state)
{
    TRenderBed bed;
    BuildTree(bed.Scene());
    bed.rci.visibilityCulling = static_cast<TGLVisibilityCulling>(state.range(0));
    // One frame outside the timed loop, so that first-use work such as compiling the display lists
    // is not measured.
    bed.Scene()->Objects()->Render(bed.rci);
    for (auto _ : state) {
        bed.Scene()->Objects()->Render(bed.rci);
        // Waits until GL has carried out the commands; otherwise the loop would time little more
        // than their submission.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kBranches * kBranches);
}
BENCHMARK(BM_RenderTree)->Arg(vcNone)->Arg(vcObjectBased)->Arg(vcHierarchical)->Unit(benchmark::kMillisecond);

void BM_RenderTreePeer(benchmark::State& state)
{
    TRenderBed bed;
    // The tree serves here as the source of the matrices; the scene itself is not rendered.
    const std::vector<TMatrix> matrices = BuildTree(bed.Scene());
    for (auto _ : state) {
        bed.PeerFrame(matrices);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kBranches * kBranches);
}
BENCHMARK(BM_RenderTreePeer)->Unit(benchmark::kMillisecond);

constexpr int kSorted = 1000;

std::vector<TGLBaseSceneObject*> BuildRow(TGLStage* scene)
{
    std::vector<TGLBaseSceneObject*> nodes;
    // The coordinates repeat after 100 nodes, so the 1,000 nodes share 100 places, ten at each,
    // and the sort also meets equal distances.
    for (int i = 0; i < kSorted; ++i) {
        TGLBaseSceneObject* node = scene->Objects()->AddNewChild(TGLBaseSceneObject::StaticClass());
        // Scattered so that the sort has work to do.
        node->Position()->SetPoint(float((i * 37) % 100), float((i * 53) % 100), float((i * 71) % 100));
        nodes.push_back(node);
    }
    return nodes;
}

void BM_RenderFarthestFirst(benchmark::State& state)
{
    TRenderBed bed;
    BuildRow(bed.Scene());
    bed.rci.objectsSorting = osRenderFarthestFirst;
    bed.Scene()->Objects()->Render(bed.rci);
    for (auto _ : state) {
        bed.Scene()->Objects()->Render(bed.rci);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_RenderFarthestFirst)->Unit(benchmark::kMicrosecond);

void BM_RenderFarthestFirstPeer(benchmark::State& state)
{
    TRenderBed bed;
    const std::vector<TGLBaseSceneObject*> nodes = BuildRow(bed.Scene());
    std::vector<TMatrix> matrices;
    std::vector<TVector> positions;
    for (TGLBaseSceneObject* node : nodes) {
        matrices.push_back(node->GetMatrix());
        positions.push_back(node->AbsolutePosition());
    }
    // Allocated once before the loop, so the timing covers the sorting and copying but not the
    // memory for them.
    std::vector<std::pair<float, int>> order(nodes.size());
    std::vector<TMatrix> sorted(nodes.size());
    for (auto _ : state) {
        // Negated squared distances make an ascending sort yield the farthest first: 100 and 25
        // become -100 and -25. Equal distances fall back to the index, that is to list order.
        for (size_t i = 0; i < nodes.size(); ++i)
            order[i] = {-VectorDistance2(positions[i], bed.rci.cameraPosition), static_cast<int>(i)};
        std::sort(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = matrices[static_cast<size_t>(order[i].second)];
        bed.PeerFrame(sorted);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_RenderFarthestFirstPeer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
