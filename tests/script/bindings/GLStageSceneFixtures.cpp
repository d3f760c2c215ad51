/*
 * Builds a small stage with cubes, render points, a camera and viewers for the bindings' tests,
 * and hands its objects out as plain TObject and TComponent pointers. All of a scene's state sits
 * in one TParts; the memory viewer and its camera are made on first use, and whatever needs the
 * buffer or camera goes through Viewer() first. The free functions at the end work on the engine's
 * global hooks and options instead, so what they set outlasts a scene.
 */
#include "GLStageSceneFixtures.h"

#include "engine/base/GLServices.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/formats/GLFile3DSSceneObjects.h"
#include "engine/formats/GLFileObj.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"

namespace vx {

namespace {

class TProbeViewer : public TGLNonVisualViewer {
    VX_CLASS(TProbeViewer, TGLNonVisualViewer)
public:
    using TGLNonVisualViewer::TGLNonVisualViewer;
    // Draws nothing; the count tells a test how often a script has called Render.
    void Render(TGLBaseSceneObject*) override { ++Renders; }
    int Renders = 0;
};

} // namespace

// Members are destroyed in reverse order, so the viewer goes before the stage that owns its
// camera.
struct TStageScene::TParts {
    TGLStage Stage{nullptr};
    std::unique_ptr<TGLMemoryViewer> Viewer;
    TProbeViewer Probe{nullptr};
};

TStageScene::TStageScene() : parts_(std::make_unique<TParts>()) {}

// Defined here, where TParts is complete, because unique_ptr needs the full type to delete it.
TStageScene::~TStageScene() = default;

TComponent* TStageScene::Stage() const
{
    return &parts_->Stage;
}

TObject* TStageScene::AddCube(const std::string& name)
{
    auto* cube = parts_->Stage.Objects()->AddNewChild<TGLCube>();
    cube->SetName(name);
    return cube;
}

TObject* TStageScene::Find(const std::string& name) const
{
    return parts_->Stage.FindSceneObject(name);
}

// The name must belong to an object of the stage: the result of the search is used unchecked, here
// and in the other lookups by name except Find.
int TStageScene::ChildCount(const std::string& name) const
{
    return parts_->Stage.FindSceneObject(name)->Count();
}

std::array<float, 4> TStageScene::AbsolutePosition(const std::string& name) const
{
    const TVector v = parts_->Stage.FindSceneObject(name)->AbsolutePosition();
    return {v[0], v[1], v[2], v[3]};
}

std::array<float, 16> TStageScene::Matrix(const std::string& name) const
{
    const TMatrix m = parts_->Stage.FindSceneObject(name)->Matrix();
    std::array<float, 16> flat{};
    // Flattened row by row, so m[3][1] lands in flat[13].
    for (size_t row = 0; row < 4; ++row)
        for (size_t col = 0; col < 4; ++col)
            flat[row * 4 + col] = m[row][col];
    return flat;
}

TComponent* TStageScene::Viewer()
{
    // Runs once. The camera stands at z = 10 and looks down the negative z axis at the origin; the
    // view is 64 x 64 pixels.
    if (parts_->Viewer == nullptr) {
        auto* camera = parts_->Stage.Cameras()->AddNewChild<TGLCamera>();
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        parts_->Viewer = std::make_unique<TGLMemoryViewer>(nullptr);
        parts_->Viewer->SetWidth(64);
        parts_->Viewer->SetHeight(64);
        parts_->Viewer->SetCamera(camera);
    }
    return parts_->Viewer.get();
}

TObject* TStageScene::Buffer()
{
    // Makes the viewer if need be; parts_->Viewer is null until then.
    Viewer();
    return parts_->Viewer->Buffer();
}

void TStageScene::FireViewerBeforeRender()
{
    TGLStageBuffer* buffer = static_cast<TGLStageBuffer*>(Buffer());
    buffer->ViewerBeforeRender(buffer);
}

TComponent* TStageScene::ViewerCamera()
{
    Viewer();
    return parts_->Viewer->Camera();
}

TComponent* TStageScene::ProbeViewer()
{
    return &parts_->Probe;
}

int TStageScene::ProbeRenders() const
{
    return parts_->Probe.Renders;
}

TObject* TStageScene::AddRenderPoint(const std::string& name)
{
    auto* point = parts_->Stage.Objects()->AddNewChild<TGLRenderPoint>();
    point->SetName(name);
    return point;
}

// point must be a TGLRenderPoint, as AddRenderPoint returns. renderDPI is read back after
// BuildList, so the caller can see whether building changed it.
int TStageScene::BuildRenderPoint(TObject* point, int dpi)
{
    TRenderContextInfo rci;
    rci.renderDPI = dpi;
    static_cast<TGLRenderPoint*>(point)->BuildList(rci);
    return rci.renderDPI;
}

int TStageScene::RenderPointCallBacks(TObject* point)
{
    return static_cast<TGLRenderPoint*>(point)->CallBackCount();
}

void TStageScene::ClearRenderPoint(TObject* point)
{
    static_cast<TGLRenderPoint*>(point)->Clear();
}

void TStageScene::RenameSceneObject(const std::string& name, const std::string& newName)
{
    parts_->Stage.FindSceneObject(name)->SetName(newName);
}

void TStageScene::RenameInertia(const std::string& objectName, const std::string& newName)
{
    GetOrCreateInertia(parts_->Stage.FindSceneObject(objectName))->SetName(newName);
}

std::string TStageScene::InvokeBufferInfoForm(bool modal)
{
    struct TMessages : TGLPlatformServices {
        void ShowInfoMessage(const std::string& text) override { Shown += text; }
        std::string Shown;
    } messages;
    // messages is a local object, so the global pointer to it has to be cleared on both ways out,
    // after a normal return and before an exception is passed on.
    SetGLPlatformServices(&messages);
    try {
        InvokeInfoForm(static_cast<TGLStageBuffer*>(Buffer()), modal);
    } catch (...) {
        SetGLPlatformServices(nullptr);
        throw;
    }
    SetGLPlatformServices(nullptr);
    return messages.Shown;
}

void ClearSceneHooks()
{
    DeRegisterGLBaseSceneObjectNameChangeEvent(TNotifyEvent());
    DeRegisterGLBehaviourNameChangeEvent(TNotifyEvent());
    RegisterInfoForm(nullptr);
}

TNotifyEvent HeldNameChangeHook(bool behaviour)
{
    return behaviour ? GLBehaviourNameChangeEvent() : GLBaseSceneObjectNameChangeEvent();
}

void RegisterNameChangeHook(bool behaviour, const TNotifyEvent& notifyEvent)
{
    if (behaviour)
        RegisterGLBehaviourNameChangeEvent(notifyEvent);
    else
        RegisterGLBaseSceneObjectNameChangeEvent(notifyEvent);
}

// The caller owns the returned file.
TObject* NewMaterialFile(std::initializer_list<const char*> lines)
{
    auto* file = new TGLMTLFile;
    for (const char* line : lines)
        file->Add(line);
    return file;
}

// Returns a reference to the global itself, so a test can set it and has to put the old value
// back.
bool& SaveGLStackOption()
{
    return OptSaveGLStack;
}

bool& RenderCameraAndLightsOption()
{
    return vGLFile3DSSceneObjects_RenderCameraAndLights;
}

} // namespace vx
