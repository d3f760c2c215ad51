/*
 * Runs two shaders over one object by turning Apply and UnApply into calls on the pair, following
 * the chosen arrangement. DoApply starts the pass count at 1 and applies the leading shader or
 * both; DoUnApply then releases, switches or repeats, and its result tells the caller whether to
 * draw again. The two pointers are borrowed: setting one asks for a free notification, and
 * Notification clears it when the shader goes. Outside the designer both must be set before
 * DoApply runs.
 */
#include "engine/effects/GLShaderCombiner.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace vx {

void GLShaderCombinerInitialization()
{
    RegisterClasses({TGLCustomShaderCombiner::StaticClass(), TGLShaderCombiner::StaticClass()});
}

void GLShaderCombinerFinalization()
{
    UnRegisterClass(TGLShaderCombiner::StaticClass());
    UnRegisterClass(TGLCustomShaderCombiner::StaticClass());
}

TGLCustomShaderCombiner::~TGLCustomShaderCombiner()
{
    // Clearing through the setters withdraws the free notifications before the combiner goes. When
    // both slots hold one shader, the second call is the one that withdraws it.
    SetShaderOne(nullptr);
    SetShaderTwo(nullptr);
}

void TGLCustomShaderCombiner::SetShader(TGLShader*& field, TGLShader* value)
{
    if (field == value)
        return;
    // The other slot may hold the same shader and still want its notification.
    if (field != nullptr && field != (&field == &shaderOne_ ? shaderTwo_ : shaderOne_))
        field->RemoveFreeNotification(this);
    field = value;
    if (field != nullptr)
        field->FreeNotification(this);
}

void TGLCustomShaderCombiner::SetShaderOne(TGLShader* value)
{
    SetShader(shaderOne_, value);
}

void TGLCustomShaderCombiner::SetShaderTwo(TGLShader* value)
{
    SetShader(shaderTwo_, value);
}

void TGLCustomShaderCombiner::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == shaderOne_)
        shaderOne_ = nullptr;
    // No else here: one shader may sit in both slots, and then both pointers must be cleared.
    if (AComponent == shaderTwo_)
        shaderTwo_ = nullptr;
}

bool TGLCustomShaderCombiner::ShaderSupported() const
{
    return shaderOne_ != nullptr && shaderTwo_ != nullptr && shaderOne_->ShaderSupported() &&
           shaderTwo_->ShaderSupported();
}

void TGLCustomShaderCombiner::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* source = dynamic_cast<TGLCustomShaderCombiner*>(Source)) {
        SetShaderOne(source->shaderOne_);
        SetShaderTwo(source->shaderTwo_);
    }
}

void TGLCustomShaderCombiner::DoApply(TRenderContextInfo& rci, TObject*)
{
    if (ComponentState().Contains(csDesigning))
        return;
    if (shaderOne_ == nullptr || shaderTwo_ == nullptr)
        Assert(false);
    pass_ = 1;
    switch (combinerType_) {
    case sctOneSPTwoAP:
    case sctOneMPTwoSP:
        shaderOne_->Apply(rci, this);
        if (combinerType_ == sctOneMPTwoSP)
            shaderTwo_->Apply(rci, this);
        break;
    case sctTwoSPOneAP:
    case sctTwoMPOneSP:
        shaderTwo_->Apply(rci, this);
        if (combinerType_ == sctTwoMPOneSP)
            shaderOne_->Apply(rci, this);
        break;
    }
}

bool TGLCustomShaderCombiner::DoUnApply(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning))
        return false;
    bool result = false;
    switch (combinerType_) {
    case sctOneSPTwoAP:
    case sctTwoSPOneAP: {
        TGLShader* first = combinerType_ == sctOneSPTwoAP ? shaderOne_ : shaderTwo_;
        TGLShader* second = combinerType_ == sctOneSPTwoAP ? shaderTwo_ : shaderOne_;
        // With a second shader of two passes the object is drawn three times: the first UnApply,
        // at pass 1, swaps the shaders and returns true, the next returns the second shader's
        // true, the last its false.
        if (pass_ == 1) {
            first->UnApply(rci);
            second->Apply(rci, this);
            result = true;
        } else {
            result = second->UnApply(rci);
        }
        break;
    }
    case sctOneMPTwoSP:
    case sctTwoMPOneSP: {
        TGLShader* multi = combinerType_ == sctOneMPTwoSP ? shaderOne_ : shaderTwo_;
        TGLShader* single = combinerType_ == sctOneMPTwoSP ? shaderTwo_ : shaderOne_;
        // While the multi-pass shader returns true the short circuit leaves the single-pass one
        // untouched, so it stays applied for the repeated drawing.
        result = multi->UnApply(rci) || single->UnApply(rci);
        break;
    }
    }
    ++pass_;
    return result;
}

void TGLShaderCombiner::Publish(TPublisher& p)
{
    using C = TGLShaderCombiner;
    p.Property("CombinerType", &C::CombinerType, &C::SetCombinerType).Default(sctOneSPTwoAP);
    p.Property("ShaderOne", &C::ShaderOne, &C::SetShaderOne);
    p.Property("ShaderTwo", &C::ShaderTwo, &C::SetShaderTwo);
    p.Property("ShaderStyle", &C::ShaderStyle, &C::SetShaderStyle).Default(ssLowLevel);
}

} // namespace vx
