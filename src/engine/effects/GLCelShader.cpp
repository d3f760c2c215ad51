/*
 * Draws an object with its diffuse light term looked up in a one-row ramp texture, then, if asked,
 * once more as back-face lines for an outline. DoApply builds the vertex program when there is
 * none, saves GL state, binds program and ramp, and notes in outlinePass_ whether a second drawing
 * follows. DoUnApply runs after each drawing and must be called until it returns false, since only
 * then is the saved state popped. A change of options refills the ramp and drops the program, so
 * the next DoApply builds a new one.
 */
#include "engine/effects/GLCelShader.h"

#include "engine/effects/ARBProgram.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

namespace vx {

void GLCelShaderInitialization()
{
    RegisterClasses({TGLCelShader::StaticClass()});
}

void GLCelShaderFinalization()
{
    UnRegisterClass(TGLCelShader::StaticClass());
}

TGLCelShader::TGLCelShader(TComponent* AOwner)
    : TGLShader(AOwner), shadeTexture_(std::make_unique<TGLTexture>(this)),
      outlineColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1},
                                               MakeMethod<&TGLCelShader::OutlineColorChanged>(this)))
{
    shadeTexture_->SetDisabled(false);
    // Nearest filtering keeps the steps of the ramp hard; linear filtering would blend
    // neighbouring texels and soften the band edges.
    shadeTexture_->SetMinFilter(miNearest);
    shadeTexture_->SetMagFilter(maNearest);
    shadeTexture_->SetTextureWrap(twNone);
    shadeTexture_->SetTextureMode(tmModulate);
    SetShaderStyle(ssLowLevel);
}

TGLCelShader::~TGLCelShader()
{
    try {
        // Released while the object is still a TGLCelShader: once the base destructor runs, a
        // virtual call no longer reaches this class's FinalizeResources.
        ReleaseVertexProgram();
    } catch (...) {
        // A destructor has nowhere to send a failed release.
    }
}

void TGLCelShader::Publish(TPublisher& p)
{
    using C = TGLCelShader;
    p.Property("CelShaderOptions", &C::CelShaderOptions, &C::SetCelShaderOptions);
    p.Property("OutlineColor", &C::OutlineColor, &C::SetOutlineColor);
    p.Property("OutlineWidth", &C::OutlineWidth, &C::SetOutlineWidth);
    p.Property("OnGetIntensity", &C::OnGetIntensity);
}

void TGLCelShader::Loaded()
{
    inherited::Loaded();
    FillShadeTexture();
}

void TGLCelShader::SetCelShaderOptions(TGLCelShaderOptions value)
{
    if (value == celShaderOptions_)
        return;
    celShaderOptions_ = value;
    FillShadeTexture();
    ReleaseVertexProgram();
    NotifyChange(this);
}

void TGLCelShader::SetOutlineColor(TGLColor* value)
{
    // The colour is copied into the shader's own object; passing that very object changes nothing
    // but still notifies.
    if (value != outlineColor_.get())
        outlineColor_->SetColor(value->Color());
    NotifyChange(this);
}

void TGLCelShader::SetOutlineWidth(float value)
{
    if (value == outlineWidth_)
        return;
    outlineWidth_ = value;
    NotifyChange(this);
}

void TGLCelShader::OutlineColorChanged(TObject*)
{
    NotifyChange(this);
}

void TGLCelShader::FillShadeTexture()
{
    // With this option the image is left alone, so a ramp supplied from outside survives.
    if (celShaderOptions_.Contains(csoNoBuildShadeTexture))
        return;
    shadeTexture_->SetImageClassName("TGLBlankImage");
    auto* image = static_cast<TGLBlankImage*>(shadeTexture_->Image());
    image->SetWidth(128);
    image->SetHeight(1);
    TGLBitmap32* bitmap = image->GetBitmap32(GL_TEXTURE_2D);
    const int width = bitmap->Width();
    TGLPixel32* row = bitmap->ScanLine(0);
    for (int x = 0; x < width; ++x) {
        // With 128 texels the step is 256 / 128 = 2. Without a handler, x = 40 gives 80 and
        // becomes 150, 60 gives 120 and becomes 170, 100 gives 200 and becomes 230, 116 gives 232
        // and becomes 255. Values from 101 to 150 keep a slope instead of a flat band.
        auto intensity = static_cast<std::uint8_t>((256 / width) * x);
        if (OnGetIntensity)
            OnGetIntensity(this, intensity);
        else if (intensity > 230)
            intensity = 255;
        else if (intensity > 150)
            intensity = 230;
        else if (intensity > 100)
            intensity = static_cast<std::uint8_t>(intensity + 50);
        else
            intensity = 150;
        row[x] = TGLPixel32{intensity, intensity, intensity, 1};
    }
    // The texture uploads the new ramp at its next application, also when the size stayed.
    image->NotifyChange(this);
}

std::string TGLCelShader::BuildVertexProgram() const
{
    const bool textured = celShaderOptions_.Contains(csoTextured);
    TStringList text;
    text.Add("!!ARBvp1.0");
    // Makes the positions match those of the fixed pipeline exactly. The outline is drawn without
    // this program and tests its depth against this drawing.
    text.Add("OPTION ARB_position_invariant;");
    text.Add("PARAM mvinv[4] = { state.matrix.modelview.inverse };");
    text.Add("PARAM lightPos = program.local[0];");
    // The ramp coordinate's other components: a row of the ramp and no projection.
    text.Add("PARAM rampCoord = { 0, 0, 0, 1 };");
    text.Add("TEMP temp, light, normal;");
    // The light arrives in eye space and is taken back to object space, where the vertex position
    // and normal already are.
    text.Add("   DP4 light.x, mvinv[0], lightPos;");
    text.Add("   DP4 light.y, mvinv[1], lightPos;");
    text.Add("   DP4 light.z, mvinv[2], lightPos;");
    text.Add("   ADD light, light, -vertex.position;");
    text.Add("   DP3 temp.x, light, light;");
    text.Add("   RSQ temp.x, temp.x;");
    text.Add("   MUL light, temp.x, light;");
    text.Add("   DP3 temp, vertex.normal, vertex.normal;");
    text.Add("   RSQ temp.x, temp.x;");
    text.Add("   MUL normal, temp.x, vertex.normal;");
    text.Add("   MOV result.color, state.material.diffuse;");
    // With csoTextured, unit 0 carries the object's own texture coordinates and the ramp moves to
    // unit 1. DoApply chooses how to bind the ramp by the same option, so the two must change
    // together.
    if (textured) {
        text.Add("   MOV result.texcoord[0], vertex.texcoord[0];");
        text.Add("   MOV result.texcoord[1], rampCoord;");
        text.Add("   DP3 result.texcoord[1].x, normal, light;");
    } else {
        text.Add("   MOV result.texcoord[0], rampCoord;");
        text.Add("   DP3 result.texcoord[0].x, normal, light;");
    }
    text.Add("END");
    return text.Text();
}

void TGLCelShader::ReleaseVertexProgram()
{
    ReleaseShader();
}

void TGLCelShader::FinalizeResources()
{
    inherited::FinalizeResources();
    // Zero marks that no program is loaded: DoApply then builds one, and a repeated call here
    // deletes nothing.
    if (vertexProgram_ != 0) {
        glDeleteProgramsARB(1, &vertexProgram_);
        vertexProgram_ = 0;
    }
}

void TGLCelShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    // Nothing is pushed at design time; DoUnApply makes the same test, so it pops nothing either.
    if (ComponentState().Contains(csDesigning))
        return;
    if (vertexProgram_ == 0) {
        try {
            LoadARBProgram(GL_VERTEX_PROGRAM_ARB, BuildVertexProgram(), vertexProgram_);
        } catch (...) {
            // A failed load may leave a name behind. This happens before glPushAttrib, so the
            // attribute stack stays level when the error leaves.
            if (vertexProgram_ != 0) {
                glDeleteProgramsARB(1, &vertexProgram_);
                vertexProgram_ = 0;
            }
            SetEnabled(false);
            throw;
        }
    }
    // The groups also cover the blend, depth, polygon, line, hint and colour settings that
    // DoUnApply changes for the outline; a new setting there needs its group here.
    glPushAttrib(GL_HINT_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                 GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram_);
    TVector lightPosition{};
    glGetLightfv(GL_LIGHT0, GL_POSITION, lightPosition.data());
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, lightPosition.data());
    if (celShaderOptions_.Contains(csoTextured))
        shadeTexture_->ApplyAsTexture2(rci, nullptr);
    else
        shadeTexture_->Apply(rci);
    outlinePass_ = celShaderOptions_.Contains(csoOutlines);
    textureApplied_ = true;
}

bool TGLCelShader::DoUnApply(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning))
        return false;
    glDisable(GL_VERTEX_PROGRAM_ARB);
    // With an outline this method runs twice; the flag keeps the second call from undoing the ramp
    // again.
    if (textureApplied_) {
        if (celShaderOptions_.Contains(csoTextured))
            shadeTexture_->UnApplyAsTexture2(rci, false);
        else
            shadeTexture_->UnApply(rci);
        textureApplied_ = false;
    }
    if (!outlinePass_) {
        glPopAttrib();
        return false;
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_CULL_FACE);
    // Front faces are culled and back faces drawn as lines, so what shows is the part of each
    // thick line that sticks out past the silhouette.
    glPolygonMode(GL_BACK, GL_LINE);
    glCullFace(GL_FRONT);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glColor4fv(outlineColor_->AsAddress());
    glLineWidth(outlineWidth_);
    // Cleared so that the next call pops the state and ends the passes.
    outlinePass_ = false;
    return true;
}

} // namespace vx
