/*
 * Presents a scene viewer's options and a stored world's size as published properties, for targets
 * that may be freed while the wrapper lives. Each wrapper reaches its target through a
 * TComponentWatch, which registers for the free notification and drops its pointer when the target
 * goes. The accessors look the target up on each call, so they follow a changed viewer or project
 * at once. A new option needs a getter with a fallback, a setter that tolerates a missing target
 * and a line in Publish.
 */
#include "ide/shell/UnitIDEEngineForWappers.h"

#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarProject.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

namespace vx {

namespace {

// Forgets the component it watches when that is freed, so a wrapper never reads a viewer or project that went.
template <class T> class TComponentWatch : public TComponent {
public:
    TComponentWatch() : TComponent(nullptr) {}
    // Without this the watched component would keep a notification entry for a destroyed watch.
    ~TComponentWatch() override { Set(nullptr); }
    T* Watched() const { return watched_; }
    void Set(T* component)
    {
        // Setting the same component again keeps the existing registration instead of removing and
        // adding it.
        if (component == watched_)
            return;
        // The old target is released first, so this watch is registered with one component at
        // most.
        if (watched_ != nullptr)
            watched_->RemoveFreeNotification(this);
        watched_ = component;
        if (component != nullptr)
            component->FreeNotification(this);
    }

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // Cleared directly and not through Set, because the component is already being freed and
        // needs no further call.
        if (operation == opRemove && component == watched_)
            watched_ = nullptr;
    }

private:
    T* watched_ = nullptr;
};

} // namespace

// Real classes, not aliases, because the header declares them as nested classes and holds them
// only by pointer.
class TWorldOptionsWapper::TViewerWatch : public TComponentWatch<TGLStageViewer> {};
class TNotLoadWorldWapper::TProjectWatch : public TComponentWatch<TVelmarProject> {};

// ---- TWorldOptionsWapper ----

TWorldOptionsWapper::TWorldOptionsWapper() : watch_(std::make_unique<TViewerWatch>()) {}

// Defined here because unique_ptr needs the complete TViewerWatch to delete it; the deletion also
// ends the registration with the viewer.
TWorldOptionsWapper::~TWorldOptionsWapper() = default;

void TWorldOptionsWapper::Publish(TPublisher& p)
{
    using W = TWorldOptionsWapper;
    // Each entry names both accessors, so a write to a published property passes through the
    // setter here before it reaches the viewer or its buffer.
    p.Property("VSync", &W::VSync, &W::SetVSync).NoDefault();
    p.Property("FogEnvironment", &W::FogEnvironment, &W::SetFogEnvironment).NoDefault();
    p.Property("BackgroundColor", &W::BackgroundColor, &W::SetBackgroundColor).Type("TColor").NoDefault();
    p.Property("AmbientColor", &W::AmbientColor, &W::SetAmbientColor).NoDefault();
    p.Property("ContextOptions", &W::ContextOptions, &W::SetContextOptions).NoDefault();
    p.Property("AccumBufferBits", &W::AccumBufferBits, &W::SetAccumBufferBits).NoDefault();
    p.Property("DepthTest", &W::DepthTest, &W::SetDepthTest).NoDefault();
    p.Property("FaceCulling", &W::FaceCulling, &W::SetFaceCulling).NoDefault();
    p.Property("FogEnable", &W::FogEnable, &W::SetFogEnable).NoDefault();
    p.Property("Lighting", &W::Lighting, &W::SetLighting).NoDefault();
    p.Property("AntiAliasing", &W::AntiAliasing, &W::SetAntiAliasing).NoDefault();
    p.Property("DepthPrecision", &W::DepthPrecision, &W::SetDepthPrecision).NoDefault();
    p.Property("ShadeModel", &W::ShadeModel, &W::SetShadeModel).NoDefault();
}

TGLStageViewer* TWorldOptionsWapper::SceneViewer() const
{
    return watch_->Watched();
}

// The wrapper does not own the viewer. Null detaches it, and the getters return their fallbacks
// from then on.
void TWorldOptionsWapper::SetSceneViewer(TGLStageViewer* viewer)
{
    watch_->Set(viewer);
}

// Null either without a viewer or when the viewer returns no buffer; callers treat both alike and
// test only this result.
TGLStageBuffer* TWorldOptionsWapper::Buffer() const
{
    TGLStageViewer* viewer = SceneViewer();
    return viewer != nullptr ? viewer->Buffer() : nullptr;
}

// Read from the viewer itself, unlike the other options, so it does not depend on Buffer.
TVSyncMode TWorldOptionsWapper::VSync() const
{
    TGLStageViewer* viewer = SceneViewer();
    return viewer != nullptr ? viewer->VSync() : vsmNoSync;
}

void TWorldOptionsWapper::SetVSync(TVSyncMode value)
{
    if (TGLStageViewer* viewer = SceneViewer())
        viewer->SetVSync(value);
}

// There is no fallback object, so callers must expect null. Otherwise this is the pointer the
// buffer hands out, and changes made through it do not pass SetFogEnvironment.
TGLFogEnvironment* TWorldOptionsWapper::FogEnvironment() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->FogEnvironment() : nullptr;
}

void TWorldOptionsWapper::SetFogEnvironment(TGLFogEnvironment* value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetFogEnvironment(value);
}

TColor TWorldOptionsWapper::BackgroundColor() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->BackgroundColor() : clBtnFace;
}

void TWorldOptionsWapper::SetBackgroundColor(TColor value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetBackgroundColor(value);
}

// Null without a buffer, as with FogEnvironment; BackgroundColor is a plain value and can fall
// back to clBtnFace.
TGLColor* TWorldOptionsWapper::AmbientColor() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->AmbientColor() : nullptr;
}

void TWorldOptionsWapper::SetAmbientColor(TGLColor* value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetAmbientColor(value);
}

TContextOptions TWorldOptionsWapper::ContextOptions() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->ContextOptions() : TContextOptions{roDoubleBuffer, roRenderToWindow};
}

void TWorldOptionsWapper::SetContextOptions(TContextOptions value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetContextOptions(value);
}

int TWorldOptionsWapper::AccumBufferBits() const
{
    TGLStageBuffer* buffer = Buffer();
    // A 0 may come from the buffer or from its absence; SceneViewer helps to tell them apart.
    return buffer != nullptr ? buffer->AccumBufferBits() : 0;
}

void TWorldOptionsWapper::SetAccumBufferBits(int value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetAccumBufferBits(value);
}

bool TWorldOptionsWapper::DepthTest() const
{
    TGLStageBuffer* buffer = Buffer();
    // The switches do not share one fallback: DepthTest, FaceCulling and Lighting read true
    // without a buffer, FogEnable reads false.
    return buffer != nullptr ? buffer->DepthTest() : true;
}

void TWorldOptionsWapper::SetDepthTest(bool value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetDepthTest(value);
}

bool TWorldOptionsWapper::FaceCulling() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->FaceCulling() : true;
}

void TWorldOptionsWapper::SetFaceCulling(bool value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetFaceCulling(value);
}

bool TWorldOptionsWapper::FogEnable() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr && buffer->FogEnable();
}

void TWorldOptionsWapper::SetFogEnable(bool value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetFogEnable(value);
}

bool TWorldOptionsWapper::Lighting() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->Lighting() : true;
}

void TWorldOptionsWapper::SetLighting(bool value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetLighting(value);
}

TGLAntiAliasing TWorldOptionsWapper::AntiAliasing() const
{
    TGLStageBuffer* buffer = Buffer();
    // This and the two enumerations below fall back to their default members: aaDefault, dpDefault
    // and smDefault.
    return buffer != nullptr ? buffer->AntiAliasing() : aaDefault;
}

void TWorldOptionsWapper::SetAntiAliasing(TGLAntiAliasing value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetAntiAliasing(value);
}

TGLDepthPrecision TWorldOptionsWapper::DepthPrecision() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->DepthPrecision() : dpDefault;
}

void TWorldOptionsWapper::SetDepthPrecision(TGLDepthPrecision value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetDepthPrecision(value);
}

TGLShadeModel TWorldOptionsWapper::ShadeModel() const
{
    TGLStageBuffer* buffer = Buffer();
    return buffer != nullptr ? buffer->ShadeModel() : smDefault;
}

void TWorldOptionsWapper::SetShadeModel(TGLShadeModel value)
{
    if (TGLStageBuffer* buffer = Buffer())
        buffer->SetShadeModel(value);
}

// ---- TNotLoadWorldWapper ----

TNotLoadWorldWapper::TNotLoadWorldWapper() : watch_(std::make_unique<TProjectWatch>()) {}

// Placed here for the complete TProjectWatch, whose deletion ends the registration with the
// project.
TNotLoadWorldWapper::~TNotLoadWorldWapper() = default;

void TNotLoadWorldWapper::Publish(TPublisher& p)
{
    // No setter: the text is worked out from the project's library on each read.
    p.Property("SizeInMemory", &TNotLoadWorldWapper::SizeInMemory, nullptr);
}

TVelmarProject* TNotLoadWorldWapper::Project() const
{
    return watch_->Watched();
}

// worldNumber_ stays as it was, so the project and the number can be set in either order, but a
// new project is read with the old number until that is changed.
void TNotLoadWorldWapper::SetProject(TVelmarProject* project)
{
    watch_->Set(project);
}

std::string TNotLoadWorldWapper::SizeInMemory() const
{
    TVelmarProject* project = Project();
    TFilesLibrary* library = project != nullptr ? project->WorldLibrary() : nullptr;
    // The library is tested before its count is read. With three files the numbers 0 to 2 are
    // valid, while -1 and 3 give the empty text.
    if (library == nullptr || worldNumber_ < 0 || worldNumber_ >= library->Files()->Count())
        return std::string();
    const int32_t bytes = library->GetResByIndex(worldNumber_)->Size();
    // Dividing by 1024.0 keeps the fraction for Round: 2560 bytes are 2.5 and give "2 KBytes",
    // 3584 are 3.5 and give "4 KBytes", and 500 bytes give "0 KBytes".
    return IntToStr(Round(bytes / 1024.0)) + " KBytes";
}

} // namespace vx
