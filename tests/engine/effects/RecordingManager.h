// A particle manager that draws nothing and logs every drawing call with the particle IDs, in order; it can be
// told to raise in RenderParticle.
#pragma once

#include "engine/effects/GLParticleFX.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vx::test {

class TRecordingManager : public TGLParticleFXManager {
    VX_CLASS(TRecordingManager, TGLParticleFXManager)
public:
    explicit TRecordingManager(TComponent* aOwner, std::vector<std::string>* log = nullptr)
        : TGLParticleFXManager(aOwner), log_(log)
    {}

    GLenum TextureTarget() override { return 0; }
    void InitializeRendering(TRenderContextInfo&) override { Log("Initialize"); }
    void BeginParticles(TRenderContextInfo&) override { Log("Begin"); }
    void RenderParticle(TRenderContextInfo&, TGLParticle* aParticle) override
    {
        Log("Render " + std::to_string(aParticle->ID()));
        if (RaiseInRender)
            throw std::runtime_error("render failed");
    }
    void EndParticles(TRenderContextInfo&) override { Log("End"); }
    void FinalizeRendering(TRenderContextInfo&) override { Log("Finalize"); }

    // A particle at that position.
    TGLParticle* Add(float x, float y, float z)
    {
        TGLParticle* p = CreateParticle();
        p->Position = {x, y, z};
        return p;
    }

    bool RaiseInRender = false;
    std::string Prefix;

private:
    void Log(const std::string& entry)
    {
        if (log_ != nullptr)
            log_->push_back(Prefix + entry);
    }

    std::vector<std::string>* log_;
};

} // namespace vx::test
