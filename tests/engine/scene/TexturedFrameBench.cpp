// A whole frame of N textured cubes that all link to one library material (a 64 x 64 checker, modulated, opaque),
// lit by the eight lights of the reference scene (ReferenceScene.h), through a 640 x 480 memory viewer, Render and
// glFinish per iteration; beside it a hand-written fixed-function loop on the same context drawing the same cubes
// from display lists of their own with the same lights, matrices and states, the texture and the material set once.
// N = 100, 1,000 and 5,000: cube i sits at cell (i % 10, i / 10 % 10, i / 100) of a grid of 10 x 10 x N / 100
// cubes centred on the origin, and the camera backs away along the reference direction as the grid grows.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/graphics/Graphics.h"

#include "ReferenceScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vx {
namespace {

// Texture coordinates of the six vertices of each face of the reference cube: the whole picture on every face.
constexpr std::array<std::array<float, 2>, 6> kFaceTexCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}};

class TTexturedCube : public TGLStageObject {
    VX_CLASS(TTexturedCube, TGLStageObject)
public:
    explicit TTexturedCube(TComponent* AOwner) : TGLStageObject(AOwner) {}
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < reference::kCubeTriangles.size(); ++i) {
            const reference::TCubeVertex& v = reference::kCubeTriangles[i];
            glNormal3fv(v.normal);
            xglTexCoord2fv(kFaceTexCoords[i % 6].data());
            glVertex3fv(v.position);
        }
        glEnd();
    }
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0.5f, 0}; }
};

std::array<float, 3> CubeCentre(int i, int layers)
{
    const float offsetXY = (reference::kGridSize - 1) * reference::kGridSpacing / 2;
    const float offsetZ = static_cast<float>(layers - 1) * reference::kGridSpacing / 2;
    const int perLayer = reference::kGridSize * reference::kGridSize;
    return {(i % reference::kGridSize) * reference::kGridSpacing - offsetXY,
            (i / reference::kGridSize % reference::kGridSize) * reference::kGridSpacing - offsetXY,
            static_cast<float>(i / perLayer) * reference::kGridSpacing - offsetZ};
}

class TTexturedBed {
public:
    explicit TTexturedBed(int cubes) : cubes_(cubes)
    {
        const int layers = (cubes + 99) / 100;
        owner_ = std::make_unique<TComponent>(nullptr);
        scene_ = new TGLStage(owner_.get());
        library_ = new TGLMaterialLibrary(owner_.get());
        TBitmap checker;
        checker.SetPixelFormat(pf24bit);
        checker.SetSize(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.SetPixelBGRA(x, y,
                                     (x / 8 + y / 8) % 2 == 0 ? TBGRA{255, 255, 255, 255} : TBGRA{40, 90, 200, 255});
        TGLLibMaterial* shared = library_->AddTextureMaterial("Checker", &checker);
        shared->Material()->SetBlendingMode(bmOpaque);
        for (int i = 0; i < reference::kLightCount; ++i) {
            auto* light = scene_->Objects()->AddNewChild<TGLLightSource>();
            light->SetLightStyle(lsOmni);
            const auto& p = reference::kLightPositions[i];
            light->Position()->SetPoint(p[0], p[1], p[2]);
            const auto& c = reference::kLightColours[i];
            light->Diffuse()->SetColor(c[0], c[1], c[2], c[3]);
            light->SetLinearAttenuation(reference::kLightLinearAttenuation);
        }
        for (int i = 0; i < cubes; ++i) {
            auto* cube = scene_->Objects()->AddNewChild<TTexturedCube>();
            const auto centre = CubeCentre(i, layers);
            cube->Position()->SetPoint(centre[0], centre[1], centre[2]);
            cube->Material()->SetMaterialLibrary(library_);
            cube->Material()->SetLibMaterialName("Checker");
        }
        camera_ = scene_->Cameras()->AddNewChild<TGLCamera>();
        const float away = std::max(1.0f, static_cast<float>(layers) / reference::kGridSize);
        const auto& eye = reference::kCameraPosition;
        camera_->Position()->SetPoint(eye[0] * away, eye[1] * away, eye[2] * away);
        camera_->PointTo(TVector{0, 0, 0, 1}, TVector{0, 1, 0, 0});
        camera_->SetFieldOfView(reference::kFieldOfView, reference::kViewportHeight);
        camera_->SetDepthOfView(1000);
        scene_->SetVisibilityCulling(vcNone);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(reference::kViewportWidth);
        viewer_->SetHeight(reference::kViewportHeight);
        viewer_->SetCamera(camera_);
        viewer_->Buffer()->SetBackgroundColor(clBlack);
        // The first frame compiles the display lists and uploads the texture.
        viewer_->Render();
        Context()->Activate();
        texture_ = shared->Material()->Texture()->Handle();
        cubeList_ = glGenLists(cubes);
        for (int i = 0; i < cubes; ++i) {
            glNewList(cubeList_ + static_cast<GLuint>(i), GL_COMPILE);
            glBegin(GL_TRIANGLES);
            for (size_t v = 0; v < reference::kCubeTriangles.size(); ++v) {
                glNormal3fv(reference::kCubeTriangles[v].normal);
                glTexCoord2fv(kFaceTexCoords[v % 6].data());
                glVertex3fv(reference::kCubeTriangles[v].position);
            }
            glEnd();
            glEndList();
        }
        Context()->Deactivate();
    }
    ~TTexturedBed()
    {
        Context()->Activate();
        glDeleteLists(cubeList_, cubes_);
        Context()->Deactivate();
        delete viewer_;
        owner_.reset();
    }

    TGLContext* Context() const { return viewer_->Buffer()->RenderingContext(); }

    void EngineFrame()
    {
        viewer_->Render();
        Context()->Activate();
        glFinish();
        Context()->Deactivate();
    }

    // The same frame by hand: clear, the buffer's matrices, the eight lights, the material and the texture once,
    // then every cube's translation around its display list.
    void PeerFrame()
    {
        TGLStageBuffer* buffer = viewer_->Buffer();
        const int layers = (cubes_ + 99) / 100;
        Context()->Activate();
        glViewport(0, 0, reference::kViewportWidth, reference::kViewportHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(buffer->ProjectionMatrix()[0].data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
        const float black[4] = {0, 0, 0, 1};
        for (int i = 0; i < reference::kLightCount; ++i) {
            const GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
            const auto& p = reference::kLightPositions[i];
            const float position[4] = {p[0], p[1], p[2], 1};
            glEnable(light);
            glLightfv(light, GL_POSITION, position);
            glLightfv(light, GL_AMBIENT, black);
            glLightfv(light, GL_DIFFUSE, reference::kLightColours[i].data());
            glLightfv(light, GL_SPECULAR, black);
            glLightf(light, GL_SPOT_CUTOFF, 180);
            glLightf(light, GL_CONSTANT_ATTENUATION, 1);
            glLightf(light, GL_LINEAR_ATTENUATION, reference::kLightLinearAttenuation);
            glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
        }
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT, GL_EMISSION, black);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (int i = 0; i < cubes_; ++i) {
            const auto centre = CubeCentre(i, layers);
            glPushMatrix();
            glTranslatef(centre[0], centre[1], centre[2]);
            glCallList(cubeList_ + static_cast<GLuint>(i));
            glPopMatrix();
        }
        glDisable(GL_TEXTURE_2D);
        glFinish();
        Context()->Deactivate();
    }

private:
    int cubes_;
    std::unique_ptr<TComponent> owner_;
    TGLStage* scene_ = nullptr;
    TGLMaterialLibrary* library_ = nullptr;
    TGLCamera* camera_ = nullptr;
    TGLMemoryViewer* viewer_ = nullptr;
    GLuint texture_ = 0;
    // The first of cubes_ lists.
    GLuint cubeList_ = 0;
};

void BM_TexturedFrame(benchmark::State& state)
{
    TTexturedBed bed(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bed.EngineFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TexturedFrame)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_TexturedFramePeer(benchmark::State& state)
{
    TTexturedBed bed(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bed.PeerFrame();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TexturedFramePeer)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
