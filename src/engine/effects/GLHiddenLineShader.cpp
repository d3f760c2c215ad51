/*
 * Draws an object in two passes by changing OpenGL state around it. DoApply prepares the first
 * pass, either the filled surface or the lines of the back faces, and DoUnApply then switches to
 * the front lines and returns true to ask for a second drawing. Its next call restores the state
 * and returns false. pass_ carries the progress between these calls, and the attributes pushed in
 * DoApply stay on the stack until that last call, so the calls must run in this order with the
 * settings unchanged in between.
 */
#include "engine/effects/GLHiddenLineShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

namespace vx {

void GLHiddenLineShaderInitialization()
{
    RegisterClasses({TGLHiddenLineShader::StaticClass()});
}

void GLHiddenLineShaderFinalization()
{
    UnRegisterClass(TGLHiddenLineShader::StaticClass());
}

namespace {

// What ignoreMaterials held before the line settings that force their material set it; one for all settings, as
// only one side's lines are drawn at a time.
bool savedIgnoreMaterials = false;

} // namespace

void ApplyLineSmoothing(bool lineSmooth, std::initializer_list<float> alphas)
{
    if (lineSmooth) {
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glEnable(GL_LINE_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
    }
    // An empty list counts as opaque. With smoothing off, alphas of 1 and 0.5 still turn blending
    // on, because one translucent colour is enough.
    bool opaque = true;
    for (float alpha : alphas)
        opaque = opaque && alpha >= 1;
    if (!lineSmooth && opaque) {
        glDisable(GL_BLEND);
    } else {
        // Smoothing needs blending because OpenGL expresses a line's edge coverage through alpha.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

// ---- TGLLineSettings ----

TGLLineSettings::TGLLineSettings(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), color_(std::make_unique<TGLColor>(this, TColorVector{0.2f, 0.2f, 0.2f, 1}))
{}

TGLLineSettings::~TGLLineSettings() = default;

void TGLLineSettings::Publish(TPublisher& p)
{
    using C = TGLLineSettings;
    p.Property("Width", &C::Width, &C::SetWidth);
    p.Property("Color", &C::Color, &C::SetColor);
    p.Property("Pattern", &C::Pattern, &C::SetPattern).Default(65535);
    p.Property("ForceMaterial", &C::ForceMaterial, &C::SetForceMaterial).Default(false);
}

void TGLLineSettings::SetWidth(float value)
{
    width_ = value;
    NotifyChange(this);
}

void TGLLineSettings::SetColor(TGLColor* value)
{
    // The colour is copied into the owned object. Passing that same object skips the copy but
    // still notifies.
    if (value != color_.get())
        color_->SetColor(value->Color());
    NotifyChange(this);
}

void TGLLineSettings::SetPattern(std::uint16_t value)
{
    if (value == pattern_)
        return;
    pattern_ = value;
    NotifyChange(this);
}

void TGLLineSettings::SetForceMaterial(bool value)
{
    if (value == forceMaterial_)
        return;
    forceMaterial_ = value;
    NotifyChange(this);
}

void TGLLineSettings::Apply(TRenderContextInfo& rci)
{
    glLineWidth(width_);
    glColor4fv(color_->AsAddress());
    // Each of the 16 bits stands for one pixel at repeat factor 1, so 65535 has no gaps and needs
    // no stipple.
    if (pattern_ != 65535) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, pattern_);
    } else {
        glDisable(GL_LINE_STIPPLE);
    }
    if (forceMaterial_) {
        savedIgnoreMaterials = rci.ignoreMaterials;
        rci.ignoreMaterials = true;
    }
}

void TGLLineSettings::UnApply(TRenderContextInfo& rci)
{
    // Only the material flag is put back here. Width, colour and stipple return with the
    // attributes popped by the shader. ForceMaterial must not change between Apply and UnApply, or
    // the flag is left wrong.
    if (forceMaterial_)
        rci.ignoreMaterials = savedIgnoreMaterials;
}

// ---- TGLHiddenLineShader ----

TGLHiddenLineShader::TGLHiddenLineShader(TComponent* AOwner)
    : TGLShader(AOwner), backgroundColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1})),
      frontLine_(std::make_unique<TGLLineSettings>(this)), backLine_(std::make_unique<TGLLineSettings>(this))
{}

TGLHiddenLineShader::~TGLHiddenLineShader() = default;

void TGLHiddenLineShader::Publish(TPublisher& p)
{
    using C = TGLHiddenLineShader;
    p.Property("FrontLine", &C::FrontLine, &C::SetFrontLine);
    p.Property("BackLine", &C::BackLine, &C::SetBackLine);
    p.Property("LineSmooth", &C::LineSmooth, &C::SetLineSmooth).Default(false);
    p.Property("Solid", &C::Solid, &C::SetSolid).Default(false);
    p.Property("BackgroundColor", &C::BackgroundColor, &C::SetBackgroundColor);
    p.Property("SurfaceLit", &C::SurfaceLit, &C::SetSurfaceLit).Default(true);
    p.Property("ShadeModel", &C::ShadeModel, &C::SetShadeModel).Default(smDefault);
}

void TGLHiddenLineShader::SetFrontLine(TGLLineSettings* value)
{
    // The settings are copied one by one, so the shader keeps its own object and the caller keeps
    // value.
    if (value != frontLine_.get()) {
        frontLine_->SetWidth(value->Width());
        frontLine_->SetColor(value->Color());
        frontLine_->SetPattern(value->Pattern());
        frontLine_->SetForceMaterial(value->ForceMaterial());
    }
}

void TGLHiddenLineShader::SetBackLine(TGLLineSettings* value)
{
    if (value != backLine_.get()) {
        backLine_->SetWidth(value->Width());
        backLine_->SetColor(value->Color());
        backLine_->SetPattern(value->Pattern());
        backLine_->SetForceMaterial(value->ForceMaterial());
    }
}

void TGLHiddenLineShader::SetLineSmooth(bool value)
{
    if (value == lineSmooth_)
        return;
    lineSmooth_ = value;
    NotifyChange(this);
}

void TGLHiddenLineShader::SetSolid(bool value)
{
    if (value == solid_)
        return;
    solid_ = value;
    NotifyChange(this);
}

void TGLHiddenLineShader::SetBackgroundColor(TGLColor* value)
{
    if (value != backgroundColor_.get())
        backgroundColor_->SetColor(value->Color());
    NotifyChange(this);
}

void TGLHiddenLineShader::SetSurfaceLit(bool value)
{
    if (value == surfaceLit_)
        return;
    surfaceLit_ = value;
    NotifyChange(this);
}

void TGLHiddenLineShader::SetShadeModel(TGLShadeModel value)
{
    if (value == shadeModel_)
        return;
    shadeModel_ = value;
    NotifyChange(this);
}

void TGLHiddenLineShader::ApplyLineSmoothing()
{
    // Both sides count: an opaque front line is drawn blended if the back line's alpha is 0.5.
    vx::ApplyLineSmoothing(lineSmooth_, {frontLine_->Color()->Alpha(), backLine_->Color()->Alpha()});
}

void TGLHiddenLineShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    pass_ = 1;
    // Pushed once for both passes. Stopping after the first pass would leave this level on the
    // attribute stack.
    glPushAttrib(GL_HINT_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT | GL_LINE_BIT |
                 GL_CURRENT_BIT);
    if (solid_) {
        glPolygonMode(GL_FRONT, GL_FILL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        if (surfaceLit_) {
            // Only smFlat selects flat shading; smDefault ends up smooth.
            glShadeModel(shadeModel_ == smFlat ? GL_FLAT : GL_SMOOTH);
        } else {
            glDisable(GL_LIGHTING);
            glColor4fv(backgroundColor_->AsAddress());
        }
        glEnable(GL_POLYGON_OFFSET_FILL);
    } else {
        // Unlit, so that the lines show their own colour. Culling the front faces leaves the back
        // faces to be drawn as lines.
        glDisable(GL_LIGHTING);
        backLine_->Apply(rci);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glPolygonMode(GL_BACK, GL_LINE);
        glEnable(GL_POLYGON_OFFSET_LINE);
    }
    // Positive values push the first pass away from the viewer, so front lines at the same depth
    // win over it.
    glPolygonOffset(1, 2);
}

bool TGLHiddenLineShader::DoUnApply(TRenderContextInfo& rci)
{
    switch (pass_) {
    case 1:
        pass_ = 2;
        backLine_->UnApply(rci);
        frontLine_->Apply(rci);
        ApplyLineSmoothing();
        // The lit surface left lighting on, which would override the line colour. The other modes
        // switched it off in DoApply.
        if (solid_ && surfaceLit_)
            glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT, GL_LINE);
        glCullFace(GL_BACK);
        // Switches off the offset that DoApply enabled, so the front lines keep their true depth.
        glDisable(solid_ ? GL_POLYGON_OFFSET_FILL : GL_POLYGON_OFFSET_LINE);
        return true;
    case 2:
        frontLine_->UnApply(rci);
        glPopAttrib();
        return false;
    default:
        // Reached when DoUnApply runs before any DoApply, while pass_ is still 0.
        Assert(false);
        return false;
    }
}

} // namespace vx
