/*
 * Draws an object once per material of the attached library by answering the renderer's apply and
 * unapply calls. DoApply applies the first material and sets the pass counter to 1. DoUnApply then
 * removes the material just drawn and either applies the next one and returns true for another
 * draw, or resets the depth function and returns false. The counter carries the position between
 * these calls, so DoApply has to come first.
 */
#include "engine/effects/GLMultiMaterialShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

namespace vx {

void GLMultiMaterialShaderInitialization()
{
    RegisterClasses({TGLMultiMaterialShader::StaticClass()});
}

void GLMultiMaterialShaderFinalization()
{
    UnRegisterClass(TGLMultiMaterialShader::StaticClass());
}

TGLMultiMaterialShader::TGLMultiMaterialShader(TComponent* AOwner) : TGLShader(AOwner)
{
    SetShaderStyle(ssReplace);
}

TGLMultiMaterialShader::~TGLMultiMaterialShader()
{
    SetMaterialLibrary(nullptr);
}

void TGLMultiMaterialShader::Publish(TPublisher& p)
{
    using C = TGLMultiMaterialShader;
    p.Property("MaterialLibrary", &C::MaterialLibrary, &C::SetMaterialLibrary);
    p.Property("VisibleAtDesignTime", &C::VisibleAtDesignTime, &C::SetVisibleAtDesignTime);
}

void TGLMultiMaterialShader::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    materialLibrary_ = value;
    if (materialLibrary_ != nullptr)
        materialLibrary_->FreeNotification(this);
    NotifyChange(this);
}

void TGLMultiMaterialShader::SetVisibleAtDesignTime(bool value)
{
    visibleAtDesignTime_ = value;
    if (ComponentState().Contains(csDesigning))
        NotifyChange(this);
}

void TGLMultiMaterialShader::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == materialLibrary_)
        materialLibrary_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

bool TGLMultiMaterialShader::Hidden() const
{
    // Tests the setting latched by DoApply, not the current one, so a change made between passes
    // cannot unbalance the materials' Apply and UnApply calls.
    return ComponentState().Contains(csDesigning) && !visibleAtDesignTimeApplied_;
}

void TGLMultiMaterialShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    if (materialLibrary_ == nullptr)
        return;
    visibleAtDesignTimeApplied_ = visibleAtDesignTime_;
    pass_ = 1;
    if (Hidden())
        return;
    glEnable(GL_DEPTH_TEST);
    // Later passes redraw the same surface at equal depth, which GL_LESS would reject.
    glDepthFunc(GL_LEQUAL);
    if (materialLibrary_->Materials()->Count() > 0)
        materialLibrary_->Materials()->Items(0)->Apply(rci);
}

bool TGLMultiMaterialShader::DoUnApply(TRenderContextInfo& rci)
{
    if (materialLibrary_ == nullptr || Hidden())
        return false;
    TGLLibMaterials* materials = materialLibrary_->Materials();
    if (materials->Count() > 0)
        materials->Items(pass_ - 1)->UnApply(rci);
    // With three materials, pass_ is 1, 2 and 3 on successive calls: the first two apply items 1
    // and 2, the third ends the sequence.
    if (pass_ >= materials->Count()) {
        glDepthFunc(GL_LESS);
        return false;
    }
    materials->Items(pass_)->Apply(rci);
    ++pass_;
    return true;
}

} // namespace vx
