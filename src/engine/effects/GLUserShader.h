// GLUserShader: a shader whose application and passes are the user's two events (scripts set them).
#pragma once

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

namespace vx {

VX_EVENT_TYPE(TOnDoApplyEvent, void(TObject* Sender, TRenderContextInfo& rci))
VX_EVENT_TYPE(TOnDoUnApplyEvent, void(TObject* Sender, int Pass, TRenderContextInfo& rci, bool& Continue))

class TGLUserShader : public TGLShader {
    VX_CLASS(TGLUserShader, TGLShader)
public:
    explicit TGLUserShader(TComponent* AOwner) : TGLShader(AOwner) {}
    static void Publish(TPublisher& p);

    TOnDoApplyEvent OnDoApply;
    // Pass counts from 1; Continue set True asks for another drawing.
    TOnDoUnApplyEvent OnDoUnApply;

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

private:
    int pass_ = 0;
};

} // namespace vx
