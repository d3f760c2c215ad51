/*
 * Blurs a screen image selectively: each pixel is compared with the average of its 3 by 3
 * neighbourhood and replaced by it where the two differ by more than a threshold. The constructor
 * writes both program texts once, and InitializeResources finds the uniforms after each build.
 * DoApply then starts the program and writes the threshold and viewport size, while
 * BindTempTexture supplies the image and needs that program in use.
 */
#include "engine/effects/GLSLPostBlurShader.h"

#include "engine/base/OpenGL1x.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

#include <cmath>

namespace vx {

void GLSLPostBlurShaderInitialization()
{
    RegisterClasses({TGLCustomGLSLPostBlurShader::StaticClass(), TGLSLPostBlurShader::StaticClass()});
}

void GLSLPostBlurShaderFinalization()
{
    UnRegisterClass(TGLSLPostBlurShader::StaticClass());
    UnRegisterClass(TGLCustomGLSLPostBlurShader::StaticClass());
}

TGLCustomGLSLPostBlurShader::TGLCustomGLSLPostBlurShader(TComponent* AOwner) : TGLCustomGLSLShader(AOwner)
{
    TStrings* vertex = VertexProgram()->Code();
    vertex->Add("varying vec2 vTexCoord;");
    vertex->Add("void main(void)");
    vertex->Add("{");
    // The quad's corners snapped onto the screen's, whatever the matrices.
    vertex->Add("   vec2 Position;");
    // A corner at (-0.5, 0.5) becomes (-1, 1), and so texture coordinate (0, 1). The quad must
    // straddle the origin, since a coordinate of 0 would stay at the centre of the screen.
    vertex->Add("   Position.xy = sign(gl_Vertex.xy);");
    vertex->Add("   gl_Position = vec4(Position.xy, 0.0, 1.0);");
    vertex->Add("   vTexCoord = Position.xy * 0.5 + 0.5;");
    vertex->Add("}");

    TStrings* fragment = FragmentProgram()->Code();
    fragment->Add("uniform float threshold;");
    fragment->Add("uniform vec2 ScreenExtents;");
    fragment->Add("uniform sampler2DRect Image;");
    fragment->Add("varying vec2 vTexCoord;");
    fragment->Add("void main()");
    fragment->Add("{");
    // Rectangle textures are addressed in texels, not from 0 to 1: 0.5 across 800 pixels is 400.
    // This also makes the offsets of 1.0 below one texel each.
    fragment->Add("   vec2 s = vTexCoord * ScreenExtents;");
    fragment->Add("   vec4 sample = texture2DRect(Image, s);");
    fragment->Add("   vec4 avg = sample;");
    fragment->Add("   avg += texture2DRect(Image, s + vec2(-1.0, -1.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2( 0.0, -1.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2( 1.0, -1.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2(-1.0,  0.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2( 1.0,  0.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2(-1.0,  1.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2( 0.0,  1.0));");
    fragment->Add("   avg += texture2DRect(Image, s + vec2( 1.0,  1.0));");
    // The centre sample and its eight neighbours make nine.
    fragment->Add("   avg /= 9.0;");
    fragment->Add("   vec4 diff = abs(sample - avg);");
    // The dot product with 0.25 is the mean difference of the four channels. A white pixel among
    // black ones, all with alpha 1, averages 1/9 in each colour: 3 * 0.889 / 4 = 0.667, which
    // exceeds a threshold of 0.1 and selects the average.
    fragment->Add("   float sel = float(dot(diff, vec4(0.25)) > threshold);");
    fragment->Add("   gl_FragColor = mix(sample, avg, sel);");
    fragment->Add("}");
}

void TGLCustomGLSLPostBlurShader::InitializeResources()
{
    // Builds the program, so the locations can be asked for only afterwards.
    inherited::InitializeResources();
    if (!Enabled() || GetProgramHandle() == nullptr)
        return;
    // Found once per build, written every frame.
    TGLProgramHandle* program = GetProgramHandle();
    thresholdLocation_ = program->GetUniformLocation("threshold");
    extentsLocation_ = program->GetUniformLocation("ScreenExtents");
    imageLocation_ = program->GetUniformLocation("Image");
}

void TGLCustomGLSLPostBlurShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    GetProgramHandle()->UseProgramObject();
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(thresholdLocation_);
    parameter->SetAsVector1f(threshold_);
    // Sent at every apply, so the sampling follows a resized viewport without a rebuild.
    parameter->SetParameterID(extentsLocation_);
    parameter->SetAsVector2f(
        TVector2f{static_cast<float>(rci.viewPortSize.cx), static_cast<float>(rci.viewPortSize.cy)});
}

bool TGLCustomGLSLPostBlurShader::DoUnApply(TRenderContextInfo&)
{
    glActiveTextureARB(GL_TEXTURE0_ARB);
    GetProgramHandle()->EndUseProgramObject();
    return false;
}

// Uses unit 2 for the image; DoUnApply selects unit 0 again.
void TGLCustomGLSLPostBlurShader::BindTempTexture(TGLTextureHandle& TempTexture, GLenum TextureTarget)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(imageLocation_);
    parameter->SetAsCustomTexture(2, TextureTarget, TempTexture.Handle());
}

// Compares with a tolerance because the value is a float: 0.1 need not be stored, 0.2 must be.
bool TGLCustomGLSLPostBlurShader::StoreThreshold() const
{
    return std::fabs(threshold_ - 0.1f) > 0.00001f;
}

void TGLSLPostBlurShader::Publish(TPublisher& p)
{
    using C = TGLSLPostBlurShader;
    p.Property("Threshold", &C::Threshold, &C::SetThreshold).Stored(&C::StoreThreshold);
}

} // namespace vx
