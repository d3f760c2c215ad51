/*
 * Adds an outline to an object by having it drawn a second time as lines. DoApply just sets the
 * pass counter. The first DoUnApply saves the GL attributes, sets up the line state and returns
 * true to request the extra draw; the second restores the attributes and returns false.
 */
#include "engine/effects/GLOutlineShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLHiddenLineShader.h"
#include "rtl/Classes.h"

namespace vx {

void GLOutlineShaderInitialization()
{
    RegisterClasses({TGLOutlineShader::StaticClass()});
}

void GLOutlineShaderFinalization()
{
    UnRegisterClass(TGLOutlineShader::StaticClass());
}

TGLOutlineShader::TGLOutlineShader(TComponent* AOwner)
    : TGLShader(AOwner), lineColor_(std::make_unique<TGLColor>(nullptr, TColorVector{0, 0, 0, 1}))
{
    SetShaderStyle(ssLowLevel);
}

TGLOutlineShader::~TGLOutlineShader() = default;

void TGLOutlineShader::Publish(TPublisher& p)
{
    using C = TGLOutlineShader;
    p.Property("LineColor", &C::LineColor, &C::SetLineColor);
    p.Property("LineSmooth", &C::LineSmooth, &C::SetLineSmooth).Default(false);
    p.Property("LineWidth", &C::LineWidth, &C::SetLineWidth);
}

void TGLOutlineShader::SetLineColor(TGLColor* value)
{
    // Copies the colour value, so the caller keeps its own object; value must not be null.
    if (value != lineColor_.get())
        lineColor_->SetColor(value->Color());
}

void TGLOutlineShader::SetLineSmooth(bool value)
{
    if (value == lineSmooth_)
        return;
    lineSmooth_ = value;
    NotifyChange(this);
}

void TGLOutlineShader::SetLineWidth(float value)
{
    if (value == lineWidth_)
        return;
    lineWidth_ = value;
    NotifyChange(this);
}

void TGLOutlineShader::DoApply(TRenderContextInfo&, TObject*)
{
    pass_ = 1;
}

bool TGLOutlineShader::DoUnApply(TRenderContextInfo& rci)
{
    if (rci.ignoreMaterials)
        return false;
    switch (pass_) {
    case 1:
        glPushAttrib(GL_HINT_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        ApplyLineSmoothing(lineSmooth_, {lineColor_->Alpha()});
        glColor4fv(lineColor_->AsAddress());
        glLineWidth(lineWidth_);
        // Front faces are culled and back faces drawn as lines, so the wide lines show where they
        // reach past the silhouette, while those behind the front surface fail the depth test.
        glPolygonMode(GL_BACK, GL_LINE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glDepthFunc(GL_LEQUAL);
        rci.GLStates->UnSetGLState(stTexture2D);
        rci.GLStates->UnSetGLState(stTextureCubeMap);
        pass_ = 2;
        return true;
    case 2:
        glPopAttrib();
        return false;
    default:
        // pass_ is 0 until the first DoApply, so unapplying before that ends here.
        Assert(false);
        return false;
    }
}

} // namespace vx
