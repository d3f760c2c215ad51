// What the project explorer hands its inspector for the nodes that have no object of their own: a world's rendering
// options, which live on its scene viewer and the viewer's buffer, and a world that is only stored in the project.
#pragma once

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TVelmarProject;

// The scene viewer's options read live and written through the buffer's setters, so that the buffer reacts as to
// a write on itself. Without a viewer every property reads as the buffer's initial value and a write does nothing.
class TWorldOptionsWapper : public TPersistent {
    VX_CLASS(TWorldOptionsWapper, TPersistent)
public:
    TWorldOptionsWapper();
    ~TWorldOptionsWapper() override;
    static void Publish(TPublisher& p);

    TGLStageViewer* SceneViewer() const;
    void SetSceneViewer(TGLStageViewer* viewer);

    TVSyncMode VSync() const;
    void SetVSync(TVSyncMode value);
    TGLFogEnvironment* FogEnvironment() const;
    void SetFogEnvironment(TGLFogEnvironment* value);
    TColor BackgroundColor() const;
    void SetBackgroundColor(TColor value);
    TGLColor* AmbientColor() const;
    void SetAmbientColor(TGLColor* value);
    TContextOptions ContextOptions() const;
    void SetContextOptions(TContextOptions value);
    int AccumBufferBits() const;
    void SetAccumBufferBits(int value);
    bool DepthTest() const;
    void SetDepthTest(bool value);
    bool FaceCulling() const;
    void SetFaceCulling(bool value);
    bool FogEnable() const;
    void SetFogEnable(bool value);
    bool Lighting() const;
    void SetLighting(bool value);
    TGLAntiAliasing AntiAliasing() const;
    void SetAntiAliasing(TGLAntiAliasing value);
    TGLDepthPrecision DepthPrecision() const;
    void SetDepthPrecision(TGLDepthPrecision value);
    TGLShadeModel ShadeModel() const;
    void SetShadeModel(TGLShadeModel value);

private:
    class TViewerWatch;
    TGLStageBuffer* Buffer() const;
    std::unique_ptr<TViewerWatch> watch_;
};

// A world of the project that is not loaded: its stored size.
class TNotLoadWorldWapper : public TPersistent {
    VX_CLASS(TNotLoadWorldWapper, TPersistent)
public:
    TNotLoadWorldWapper();
    ~TNotLoadWorldWapper() override;
    static void Publish(TPublisher& p);

    TVelmarProject* Project() const;
    void SetProject(TVelmarProject* project);
    int32_t WorldNumber() const { return worldNumber_; }
    void SetWorldNumber(int32_t value) { worldNumber_ = value; }

    // The world's stored image in kilobytes, rounded halves to even, + " KBytes"; "" without a project or for a
    // number that names no stored world.
    std::string SizeInMemory() const;

private:
    class TProjectWatch;
    std::unique_ptr<TProjectWatch> watch_;
    int32_t worldNumber_ = 0;
};

} // namespace vx
