// A whole frame of the reference scene (ReferenceScene.h) through a 640 x 480 memory viewer, Render and glFinish
// per iteration, beside a hand-written fixed-function loop on the same context drawing the same cubes with the
// same lights, matrices and states, each cube from a display list of its own as the engine compiles one per object;
// once seeing the whole grid without culling, once from inside the grid with culling by object (the loop testing
// each cube's bounding sphere against the same frustum).
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"

#include "ReferenceScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace vx {
namespace {

// One cube of the reference scene: its 12 lit triangles.
class TReferenceCube : public TGLStageObject {
    VX_CLASS(TReferenceCube, TGLStageObject)
public:
    explicit TReferenceCube(TComponent* AOwner) : TGLStageObject(AOwner) {}
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_TRIANGLES);
        for (const reference::TCubeVertex& v : reference::kCubeTriangles) {
            glNormal3fv(v.normal);
            glVertex3fv(v.position);
        }
        glEnd();
    }
    // Half the cube's size along each axis, so edges of length 1. PeerFrame's bounding radius has
    // to agree with these values, or the two sides would cull different cubes.
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0.5f, 0}; }
};

// Holds an engine scene and a hand-made set of display lists in one GL context, so EngineFrame and
// PeerFrame can draw the same picture. Anything changed in the constructor's lights, materials or
// camera has to be matched in PeerFrame, except the matrices, which PeerFrame takes from the
// buffer.
class TReferenceBed {
public:
    explicit TReferenceBed(bool inside)
    {
        owner_ = std::make_unique<TComponent>(nullptr);
        scene_ = new TGLStage(owner_.get());
        for (int i = 0; i < reference::kLightCount; ++i) {
            auto* light = scene_->Objects()->AddNewChild<TGLLightSource>();
            light->SetLightStyle(lsOmni);
            const auto& p = reference::kLightPositions[i];
            light->Position()->SetPoint(p[0], p[1], p[2]);
            const auto& c = reference::kLightColours[i];
            light->Diffuse()->SetColor(c[0], c[1], c[2], c[3]);
            // Sets the linear term alone. PeerFrame writes out constant 1 and quadratic 0 beside
            // it, so a change of attenuation belongs in both places.
            light->SetLinearAttenuation(reference::kLightLinearAttenuation);
        }
        for (int i = 0; i < reference::kCubeCount; ++i) {
            auto* cube = scene_->Objects()->AddNewChild<TReferenceCube>();
            const auto centre = reference::CubeCentre(i);
            cube->Position()->SetPoint(centre[0], centre[1], centre[2]);
            const auto colour = reference::CubeColour(i);
            cube->Material()->FrontProperties()->Diffuse()->SetColor(colour[0], colour[1], colour[2], colour[3]);
            cube->Material()->SetBlendingMode(bmOpaque);
        }
        camera_ = scene_->Cameras()->AddNewChild<TGLCamera>();
        const auto& eye = inside ? reference::kInsideCameraPosition : reference::kCameraPosition;
        camera_->Position()->SetPoint(eye[0], eye[1], eye[2]);
        // From inside, the camera looks straight down -z, which leaves part of the grid out of
        // view for culling to drop; from outside it is aimed at the origin.
        if (inside)
            camera_->Direction()->SetVector(0, 0, -1);
        else
            camera_->PointTo(TVector{0, 0, 0, 1}, TVector{0, 1, 0, 0});
        camera_->SetFieldOfView(reference::kFieldOfView, reference::kViewportHeight);
        // Culling is tied to the camera choice here, while PeerFrame gets it as an argument; a
        // benchmark must pass the same value to both.
        scene_->SetVisibilityCulling(inside ? vcObjectBased : vcNone);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(reference::kViewportWidth);
        viewer_->SetHeight(reference::kViewportHeight);
        viewer_->SetCamera(camera_);
        viewer_->Buffer()->SetBackgroundColor(clBlack);
        // The first frame compiles the display lists.
        viewer_->Render();
        // The lists wait until after the first Render because nothing earlier in this constructor
        // makes a context. That frame also leaves the matrices in the buffer that PeerFrame loads
        // later.
        Context()->Activate();
        // Reserves consecutive names, so cube i uses cubeList_ + i and the destructor can free the
        // whole range with one call.
        cubeList_ = glGenLists(reference::kCubeCount);
        for (int i = 0; i < reference::kCubeCount; ++i) {
            glNewList(cubeList_ + static_cast<GLuint>(i), GL_COMPILE);
            glBegin(GL_TRIANGLES);
            for (const reference::TCubeVertex& v : reference::kCubeTriangles) {
                glNormal3fv(v.normal);
                glVertex3fv(v.position);
            }
            glEnd();
            glEndList();
        }
        Context()->Deactivate();
    }
    ~TReferenceBed()
    {
        // The lists belong to the viewer's context, so they are deleted while it is active and
        // before the viewer goes. The viewer in turn goes before owner_, which it was constructed
        // with.
        Context()->Activate();
        glDeleteLists(cubeList_, reference::kCubeCount);
        Context()->Deactivate();
        delete viewer_;
        owner_.reset();
    }

    TGLContext* Context() const { return viewer_->Buffer()->RenderingContext(); }

    // Renders through the viewer, then activates the context again just for glFinish, which blocks
    // until the GL has completed the drawing; without it an iteration could end with work still
    // queued.
    void EngineFrame()
    {
        viewer_->Render();
        Context()->Activate();
        glFinish();
        Context()->Deactivate();
    }

    // The same frame by hand: clear, the buffer's matrices, the eight lights, then every cube (every visible one
    // when culling) with its colour around its display list.
    void PeerFrame(bool cull)
    {
        TGLStageBuffer* buffer = viewer_->Buffer();
        Context()->Activate();
        glViewport(0, 0, reference::kViewportWidth, reference::kViewportHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        glMatrixMode(GL_PROJECTION);
        // These matrices date from the last engine frame. In the peer benchmarks that is the one
        // in the constructor, so the loop does no camera work of its own.
        glLoadMatrixf(buffer->ProjectionMatrix()[0].data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
        const float black[4] = {0, 0, 0, 1};
        for (int i = 0; i < reference::kLightCount; ++i) {
            const GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
            const auto& p = reference::kLightPositions[i];
            const float position[4] = {p[0], p[1], p[2], 1};
            glEnable(light);
            // GL transforms a light's position by the model-view matrix current at this call, so
            // the camera's matrix must already be loaded and no cube's translation applied.
            glLightfv(light, GL_POSITION, position);
            glLightfv(light, GL_AMBIENT, black);
            glLightfv(light, GL_DIFFUSE, reference::kLightColours[i].data());
            // Light 0 starts with a white specular colour in GL and the others with black; setting
            // it for each light makes them equal.
            glLightfv(light, GL_SPECULAR, black);
            // A cutoff of 180 means no cone, the counterpart of lsOmni in the constructor.
            glLightf(light, GL_SPOT_CUTOFF, 180);
            glLightf(light, GL_CONSTANT_ATTENUATION, 1);
            glLightf(light, GL_LINEAR_ATTENUATION, reference::kLightLinearAttenuation);
            glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
        }
        TRenderContextClippingInfo rcci;
        if (cull) {
            TMatrix modelView{};
            TMatrix projection{};
            glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
            glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
            // Vectors are multiplied from the left, so model-view comes before projection. The
            // product takes world coordinates to clip space, which gives planes in world space,
            // where the cube centres are.
            rcci.frustum = ExtractFrustumFromModelViewProjection(MatrixMultiply(modelView, projection));
        }
        // Half the diagonal of a cube with edge 1: 1.732 x 0.5 = 0.866, the smallest sphere around
        // the centre that holds all corners.
        const float radius = std::sqrt(3.0f) * 0.5f;
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        // Ambient, specular and emission are the same for all cubes and are set once; the loop
        // changes the diffuse colour alone. GL_FRONT is enough because back faces are culled.
        glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT, GL_EMISSION, black);
        for (int i = 0; i < reference::kCubeCount; ++i) {
            const auto centre = reference::CubeCentre(i);
            // The test comes before any GL call for the cube, so a clipped one costs just the
            // sphere test. Without cull, rcci keeps its initial state and is not read.
            if (cull && IsVolumeClipped(TVector{centre[0], centre[1], centre[2], 1}, radius, rcci))
                continue;
            // Push and pop restore the camera's matrix after each cube; otherwise the translations
            // would add up from one cube to the next.
            glPushMatrix();
            glTranslatef(centre[0], centre[1], centre[2]);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, reference::CubeColour(i).data());
            glCallList(cubeList_ + static_cast<GLuint>(i));
            glPopMatrix();
        }
        glFinish();
        Context()->Deactivate();
    }

private:
    std::unique_ptr<TComponent> owner_;
    TGLStage* scene_ = nullptr;
    TGLCamera* camera_ = nullptr;
    TGLMemoryViewer* viewer_ = nullptr;
    // The first of kCubeCount lists.
    GLuint cubeList_ = 0;
};

// The bed is built before the loop, so creating the scene and compiling the lists in the first
// frame stay out of the timing.
void BM_ReferenceFrame(benchmark::State& state)
{
    TReferenceBed bed(false);
    for (auto _ : state)
        bed.EngineFrame();
}
BENCHMARK(BM_ReferenceFrame)->Unit(benchmark::kMillisecond);

void BM_ReferenceFramePeer(benchmark::State& state)
{
    TReferenceBed bed(false);
    for (auto _ : state)
        bed.PeerFrame(false);
}
BENCHMARK(BM_ReferenceFramePeer)->Unit(benchmark::kMillisecond);

void BM_ReferenceFrameInsideCulled(benchmark::State& state)
{
    TReferenceBed bed(true);
    for (auto _ : state)
        bed.EngineFrame();
}
BENCHMARK(BM_ReferenceFrameInsideCulled)->Unit(benchmark::kMillisecond);

// Both the bed and PeerFrame get true: the first places the camera inside the grid, the second
// turns on the loop's own sphere test.
void BM_ReferenceFrameInsideCulledPeer(benchmark::State& state)
{
    TReferenceBed bed(true);
    for (auto _ : state)
        bed.PeerFrame(true);
}
BENCHMARK(BM_ReferenceFrameInsideCulledPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
