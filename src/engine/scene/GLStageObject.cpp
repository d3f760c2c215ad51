// The scene nodes with a material of their own.
#include "engine/scene/GLStage.h"

namespace vx {

TGLCustomSceneObject::TGLCustomSceneObject(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    // The material belongs to the object and is made here, so the methods below use it without
    // testing for null.
    material_ = std::make_unique<TGLMaterial>(this);
}

TGLCustomSceneObject::~TGLCustomSceneObject() = default;

void TGLStageObject::Publish(TPublisher& p)
{
    using O = TGLStageObject;
    p.Property("Material", &O::Material, &O::SetMaterial);
    p.Property("ObjectsSorting", &O::ObjectsSorting, &O::SetObjectsSorting).Default(osInherited);
    p.Property("VisibilityCulling", &O::VisibilityCulling, &O::SetVisibilityCulling).Default(vcInherited);
    p.Property("Direction", &O::Direction, &O::SetDirection);
    p.Property("PitchAngle", &O::PitchAngle, &O::SetPitchAngle);
    p.Property("Position", &O::Position, &O::SetPosition);
    p.Property("RollAngle", &O::RollAngle, &O::SetRollAngle);
    p.Property("Scale", &O::Scale, &O::SetScale);
    p.Property("ShowAxes", &O::ShowAxes, &O::SetShowAxes).Default(false);
    p.Property("TurnAngle", &O::TurnAngle, &O::SetTurnAngle);
    p.Property("Up", &O::Up, &O::SetUp);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
    p.Property("OnProgress", &O::OnProgress);
    p.Property("Behaviours", &O::Behaviours, &O::SetBehaviours).Stored(false);
    p.Property("Effects", &O::Effects, &O::SetEffects).Stored(false);
    p.Property("Hint", &O::Hint, &O::SetHint);
}

void TGLCustomSceneObject::SetMaterial(TGLMaterial* value)
{
    // Copies the settings into the owned material; the pointer passed in remains the caller's.
    material_->Assign(value);
    NotifyChange(this);
}

void TGLCustomSceneObject::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCustomSceneObject*>(Source)) {
        // Copies straight into the material, without the NotifyChange that SetMaterial would send.
        material_->Assign(source->material_.get());
        hint_ = source->hint_;
    }
    inherited::Assign(Source);
}

void TGLCustomSceneObject::Loaded()
{
    inherited::Loaded();
    // The material is an owned member, so the end of loading is passed on to it here, after the
    // object's own part.
    material_->Loaded();
}

bool TGLCustomSceneObject::Blended()
{
    return material_->Blended();
}

// Draws the geometry alone, leaving materials to DoRender, which may call it several times for one
// object when the material needs several passes.
void TGLCustomSceneObject::RenderSelf(TRenderContextInfo& rci)
{
    if (ObjectStyle().Contains(osDirectDraw) || rci.amalgamating)
        BuildList(rci);
    else
        glCallList(GetHandle(rci));
}

void TGLCustomSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (renderSelf) {
        // With materials ignored nothing is applied, so nothing may be unapplied either, and one
        // pass is enough.
        if (rci.ignoreMaterials) {
            RenderSelf(rci);
        } else {
            material_->Apply(rci);
            RenderSelf(rci);
            // A shared material stays applied for the next object when it can; otherwise it is unapplied, and
            // the drawing repeated while the material asks for another pass.
            if (!material_->DeferUnApply(rci))
                while (material_->UnApply(rci))
                    RenderSelf(rci);
        }
    }
    if (renderChildren)
        RenderChildren(0, GetCount() - 1, rci);
}

bool TGLCustomSceneObject::ContinuesDeferredMaterial(const TRenderContextInfo& rci)
{
    TGLLibMaterial* shared = material_->GetLibMaterial();
    // The deferred entry is held as an interface pointer, so the library material is cast to that
    // type before comparing. An object without a library material answers false before GLStates is
    // touched; otherwise GLStates must be set.
    return shared != nullptr && rci.GLStates->Deferred() == static_cast<IGLDeferredUnApply*>(shared);
}

void TGLCustomSceneObject::DestroyHandle()
{
    inherited::DestroyHandle();
    // The material holds handles of its own, which must go along with the object's.
    material_->DestroyHandles();
}

} // namespace vx
