// GLMultiMaterialShader: the object drawn once per material of a material library, in library order.
#pragma once

#include "engine/scene/GLMaterial.h"

namespace vx {

class TGLMultiMaterialShader : public TGLShader {
    VX_CLASS(TGLMultiMaterialShader, TGLShader)
public:
    explicit TGLMultiMaterialShader(TComponent* AOwner);
    ~TGLMultiMaterialShader() override;
    static void Publish(TPublisher& p);

    // Not owned; forgotten when the library is freed.
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    bool VisibleAtDesignTime() const { return visibleAtDesignTime_; }
    void SetVisibleAtDesignTime(bool value);

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool Hidden() const;

    int pass_ = 0;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    bool visibleAtDesignTime_ = false;
    bool visibleAtDesignTimeApplied_ = false;
};

} // namespace vx
