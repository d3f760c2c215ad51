// Picking the whole view of a 1,000-object scene, and a frame of a 100,000-vertex mesh object, each beside a
// hand-written fixed-function loop on the same context doing the same work: for picking, selection mode with
// each object's name loaded around its own display list; for the mesh, its display list called per frame.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLMesh.h"
#include "engine/scene/GLStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vx {
namespace {

// FillGrid lays the objects out in rows of 40, so 1000 fill exactly 25 rows. Another number
// changes the area covered as well as the load.
constexpr int kObjects = 1000;
constexpr int kViewSize = 256;

// A unit square of two triangles.
class TBenchSquare : public TGLStageObject {
    VX_CLASS(TBenchSquare, TGLStageObject)
public:
    explicit TBenchSquare(TComponent* AOwner) : TGLStageObject(AOwner) {}
    void BuildList(TRenderContextInfo&) override { Square(); }
    // The square reaches 0.5 from its centre in x and y and is flat in z. These values must follow
    // the corners in Square.
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0, 0}; }
    // Static, so that the hand-written loop can compile the very same triangles into its own
    // display list without an object.
    static void Square()
    {
        glBegin(GL_TRIANGLES);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
    }
};

// A scene with a camera and an off-screen viewer, built anew for each benchmark. The context is
// used here only after a first Render, and code that calls OpenGL directly has to activate it and
// deactivate it again.
class TBed {
public:
    TBed()
    {
        owner_ = std::make_unique<TComponent>(nullptr);
        scene_ = new TGLStage(owner_.get());
        camera_ = scene_->Cameras()->AddNewChild<TGLCamera>();
        camera_->Position()->SetPoint(0, 0, 60);
        camera_->Direction()->SetVector(0, 0, -1);
        camera_->Up()->SetVector(0, 1, 0);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(kViewSize);
        viewer_->SetHeight(kViewSize);
        viewer_->SetCamera(camera_);
    }
    ~TBed()
    {
        // The viewer goes first, while the camera it points to still exists. The owner then takes
        // the scene down.
        delete viewer_;
        owner_.reset();
    }
    TGLStage* Scene() const { return scene_; }
    TGLStageBuffer* Buffer() const { return viewer_->Buffer(); }
    TGLContext* Context() const { return Buffer()->RenderingContext(); }
    void Render() { viewer_->Render(); }

private:
    std::unique_ptr<TComponent> owner_;
    TGLStage* scene_ = nullptr;
    TGLCamera* camera_ = nullptr;
    TGLMemoryViewer* viewer_ = nullptr;
};

// A 40 x 25 grid of squares filling the view.
void FillGrid(TBed& bed, std::vector<TMatrix>& matrices)
{
    for (int i = 0; i < kObjects; ++i) {
        auto* square = bed.Scene()->Objects()->AddNewChild<TBenchSquare>();
        // The columns run from x = -20 to 19, the rows from y = -12 to 12, and the depth cycles
        // through 0 to -6. Object 41 is in column 1 of row 1, at (-19, -11, -6).
        square->Position()->SetPoint(static_cast<float>(i % 40) - 20, static_cast<float>(i / 40) - 12,
                                     -static_cast<float>(i % 7));
        // The matrix is copied in the order of creation, so matrices[i] belongs to object i. The
        // hand-written loop relies on that when it derives names from the index.
        matrices.push_back(*square->MatrixAsAddress());
    }
}

void BM_GetPickedObjects(benchmark::State& state)
{
    TBed bed;
    std::vector<TMatrix> matrices;
    FillGrid(bed, matrices);
    // The first frame is drawn outside the timed loop, so that its one-time work does not count as
    // picking.
    bed.Render();
    const TGLRect all{0, 0, kViewSize, kViewSize};
    for (auto _ : state) {
        // The guess of 1024 hits is above the 1000 objects, so the selection buffer need not grow.
        // Creating and freeing the list is part of the time measured.
        std::unique_ptr<TGLPickList> list(bed.Buffer()->GetPickedObjects(all, 1024));
        benchmark::DoNotOptimize(list->Count());
    }
}
BENCHMARK(BM_GetPickedObjects)->Unit(benchmark::kMillisecond);

void BM_PickPeer(benchmark::State& state)
{
    TBed bed;
    std::vector<TMatrix> matrices;
    FillGrid(bed, matrices);
    bed.Render();
    bed.Context()->Activate();
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    TBenchSquare::Square();
    glEndList();
    // A hit with one name takes four entries, so this holds 2048 hits, about twice the number of
    // objects. The last 32 entries are spare and not offered to OpenGL.
    std::vector<GLuint> selection(2048 * 4 + 32);
    // Both matrices come from the frame just rendered, so the loop sees the scene through the same
    // view as the library does.
    const TMatrix projection = bed.Buffer()->ProjectionMatrix();
    const TMatrix modelView = bed.Buffer()->ModelViewMatrix();
    for (auto _ : state) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection[0].data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView[0].data());
        // The buffer has to be set before selection mode is entered; OpenGL refuses GL_SELECT
        // without one.
        glSelectBuffer(static_cast<GLsizei>(selection.size() - 32), selection.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        // glLoadName replaces the top of the name stack and is an error on an empty one, so a
        // placeholder is pushed first. Objects are named from 1, which keeps them apart from this
        // 0.
        glPushName(0);
        for (int i = 0; i < kObjects; ++i) {
            glPushMatrix();
            glMultMatrixf(matrices[static_cast<size_t>(i)][0].data());
            glLoadName(static_cast<GLuint>(i + 1));
            glCallList(list);
            glPopMatrix();
        }
        glFlush();
        // Leaving selection mode returns the number of hit records, or a negative number on
        // overflow. The reserve below needs it non-negative, and it is: 1000 records of four
        // entries fit in 8192.
        const GLint hits = glRenderMode(GL_RENDER);
        std::vector<std::pair<GLuint, GLuint>> sorted;
        sorted.reserve(static_cast<size_t>(hits));
        size_t at = 0;
        for (GLint h = 0; h < hits; ++h) {
            // A record holds the number of names, the nearest depth, the farthest depth and then
            // the names. With one name, the nearest depth is at offset 1, the name at offset 3,
            // and the next record 3 + 1 = 4 entries on.
            sorted.emplace_back(selection[at + 1], selection[at + 3]);
            at += 3 + selection[at];
        }
        // Pairs compare by depth first and by name on a tie, which puts the hits nearest first
        // like the library's list.
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    glDeleteLists(list, 1);
    bed.Context()->Deactivate();
}
BENCHMARK(BM_PickPeer)->Unit(benchmark::kMillisecond);

// 100,000 vertices: a strip of triangles across the view.
TGLMesh* BigMesh(TBed& bed)
{
    auto* mesh = bed.Scene()->Objects()->AddNewChild<TGLMesh>();
    mesh->SetMode(mmTriangles);
    TVertexList* v = mesh->Vertices();
    v->Clear();
    // Room for all the vertices is made at once, so filling the list never has to move it.
    v->SetCapacity(100000);
    v->BeginUpdate();
    for (int i = 0; i < 99999; i += 3) {
        // A row holds 300 vertices, or 100 triangles, 0.1 apart, and the rows are 0.05 apart. The
        // division by 300 is an integer one on purpose: i = 303 gives x = 3 / 10 - 15 = -14.7 and
        // y = 1 / 20 - 8 = -7.95.
        const float x = static_cast<float>(i % 300) / 10 - 15;
        const float y = static_cast<float>(i / 300) / 20 - 8;
        v->AddVertex(TVertex{x, y, 0}, TAffineVector{0, 0, 1}, TColorVector{1, 0, 0, 1}, TTexPoint{0, 0});
        v->AddVertex(TVertex{x + 0.1f, y, 0}, TAffineVector{0, 0, 1}, TColorVector{0, 1, 0, 1}, TTexPoint{1, 0});
        v->AddVertex(TVertex{x, y + 0.05f, 0}, TAffineVector{0, 0, 1}, TColorVector{0, 0, 1, 1}, TTexPoint{0, 1});
    }
    // The loop adds 33,333 triangles, or 99,999 vertices. This one brings the count to 100,000 and
    // draws nothing, because OpenGL ignores an incomplete triangle.
    v->AddVertex(TVertex{0, 0, 0}, TAffineVector{0, 0, 1});
    v->EndUpdate();
    return mesh;
}

void BM_MeshFrame(benchmark::State& state)
{
    TBed bed;
    BigMesh(bed);
    bed.Render();
    for (auto _ : state) {
        bed.Render();
        bed.Context()->Activate();
        // glFinish waits until the drawing is done; otherwise only the issuing of the commands
        // might be timed. It needs the context to be current, hence the pair around it.
        glFinish();
        bed.Context()->Deactivate();
    }
}
BENCHMARK(BM_MeshFrame)->Unit(benchmark::kMillisecond);

void BM_MeshPeer(benchmark::State& state)
{
    TBed bed;
    TGLMesh* mesh = BigMesh(bed);
    bed.Render();
    bed.Context()->Activate();
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The format names texture point, colour, normal and coordinate in the order in which
    // TVertexData holds them, tightly packed (stride 0). A change to that record would break this
    // call without a compile error.
    glInterleavedArrays(GL_T2F_C4F_N3F_V3F, 0, mesh->Vertices()->FirstEntry());
    glEnable(GL_COLOR_MATERIAL);
    // While the list is compiled, the arrays are read at once and their contents stored in it, so
    // later calls do not touch the mesh's memory. The client state set above is not part of the
    // list, which is why it is saved and restored around it.
    glDrawArrays(GL_TRIANGLES, 0, mesh->Vertices()->Count());
    glPopClientAttrib();
    glEndList();
    const TMatrix projection = bed.Buffer()->ProjectionMatrix();
    const TMatrix modelView = bed.Buffer()->ModelViewMatrix();
    for (auto _ : state) {
        glViewport(0, 0, kViewSize, kViewSize);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection[0].data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView[0].data());
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        glPushMatrix();
        // The list turns GL_COLOR_MATERIAL on when called. Saving the enable bits undoes that, so
        // each pass starts from the same state.
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
        glCallList(list);
        glPopAttrib();
        glPopMatrix();
        glFinish();
    }
    glDeleteLists(list, 1);
    bed.Context()->Deactivate();
}
BENCHMARK(BM_MeshPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
