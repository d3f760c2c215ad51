/*
 * Draws an object several times over by way of DoApply and DoUnApply: DoApply saves the OpenGL
 * state and sets up the first drawing, and each DoUnApply either sets up another and returns true
 * or restores the state and returns false. The list of lights, nextLight_ and ambientPass_ carry
 * the progress between these calls. Light drawings run the two assembler programs; the ambient one
 * uses the fixed pipeline.
 */
#include "engine/effects/GLPhongShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"

namespace vx {

void GLPhongShaderInitialization()
{
    RegisterClasses({TGLPhongShader::StaticClass()});
}

void GLPhongShaderFinalization()
{
    UnRegisterClass(TGLPhongShader::StaticClass());
}

// Object-space vectors for the fragment program: the normal, towards the light and towards the eye.
const char* const TGLPhongShader::VertexProgramText = R"(!!ARBvp1.0
OPTION ARB_position_invariant;

PARAM mvinv[4] = { state.matrix.modelview.inverse };
PARAM mvit[4] = { state.matrix.modelview.invtrans };
PARAM lightPos = program.local[0];
TEMP light, normal, eye;

ADD eye, mvit[3], -vertex.position;
MOV eye.w, 0.0;

DP4 light.x, mvinv[0], lightPos;
DP4 light.y, mvinv[1], lightPos;
DP4 light.z, mvinv[2], lightPos;
ADD light, light, -vertex.position;
MOV light.w, 0.0;

MOV result.texcoord[0], vertex.normal;
MOV result.texcoord[1], light;
MOV result.texcoord[2], eye;

END
)";

// Diffuse and specular light of one light source, opaque.
const char* const TGLPhongShader::FragmentProgramText = R"(!!ARBfp1.0

PARAM lightDiff = program.local[0];
PARAM lightSpec = program.local[1];
PARAM materialDiff = state.material.diffuse;
PARAM materialSpec = state.material.specular;
PARAM shininess = state.material.shininess;
TEMP temp, light, normal, eye, R, diff, shine;

DP3 temp, fragment.texcoord[0], fragment.texcoord[0];
RSQ temp, temp.x;
MUL normal, temp, fragment.texcoord[0];
DP3 temp, fragment.texcoord[1], fragment.texcoord[1];
RSQ temp, temp.x;
MUL light, temp, fragment.texcoord[1];
DP3 temp, fragment.texcoord[2], fragment.texcoord[2];
RSQ temp, temp.x;
MUL eye, temp, fragment.texcoord[2];

DP3_SAT diff, normal, light;
MUL diff, diff, lightDiff;
MUL diff, diff, materialDiff;

DP3 R, normal, light;
MUL R, R.x, normal;
MUL R, R, 2.0;
SUB R, R, light;

DP3_SAT shine, R, eye;
POW shine, shine.x, shininess.x;
MUL shine, shine, lightSpec;
MUL shine, shine, materialSpec;

ADD_SAT temp, diff, shine;
MOV temp.w, 1.0;
MOV result.color, temp;

END
)";

TGLPhongShader::TGLPhongShader(TComponent* AOwner)
    : TGLCustomAsmShader(AOwner), lightIDs_(std::make_unique<TIntegerList>())
{
    VertexProgram()->Code()->SetText(VertexProgramText);
    // The text mirrors the light about the normal, R = 2(N·L)N - L, and raises the clamped R·eye
    // to the material's shininess for the highlight.
    FragmentProgram()->Code()->SetText(FragmentProgramText);
}

TGLPhongShader::~TGLPhongShader() = default;

void TGLPhongShader::Publish(TPublisher& p)
{
    p.Property("DesignTimeEnabled", &TGLPhongShader::DesignTimeEnabled, &TGLPhongShader::SetDesignTimeEnabled)
        .Default(false);
}

bool TGLPhongShader::ShaderSupported() const
{
    if (!inherited::ShaderSupported() || !GL_ARB_multitexture)
        return false;
    // Stays 0 if the query fails, which counts as unsupported. Three units are needed because the
    // vertex program passes normal, light and eye vectors in texture coordinates 0 to 2.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    return units > 2;
}

void TGLPhongShader::SetDesignTimeEnabled(bool value)
{
    if (value == designTimeEnabled_)
        return;
    designTimeEnabled_ = value;
    NotifyChange(this);
}

bool TGLPhongShader::Idle() const
{
    // DoApply and DoUnApply both ask this, and the answer must not change between them, or the
    // attribute push and pop no longer pair up.
    return ComponentState().Contains(csDesigning) && !designTimeEnabled_;
}

GLenum TGLPhongShader::TakePendingLight()
{
    // Only the index moves; the list keeps its entries. There is no range check, so callers first
    // make sure that nextLight_ is below the count.
    return static_cast<GLenum>(lightIDs_->Items(nextLight_++));
}

void TGLPhongShader::InitializeResources()
{
    if (!Idle())
        inherited::InitializeResources();
}

void TGLPhongShader::DoApply(TRenderContextInfo&, TObject*)
{
    if (Idle())
        return;
    CollectEnabledLights(lightIDs_.get());
    nextLight_ = 0;
    ambientPass_ = false;
    // Covers the depth function, blending, lighting and program switches changed by the later
    // drawings; the one matching pop is in DoUnApply.
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    if (nextLight_ < lightIDs_->Count()) {
        // Later drawings repeat the same geometry at equal depth, which GL_LESS would reject. The
        // vertex program's position-invariant option keeps its depths equal to those of the fixed
        // pipeline.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        StartLightPass(TakePendingLight());
    } else {
        StartAmbientPass();
        ambientPass_ = true;
    }
}

bool TGLPhongShader::DoUnApply(TRenderContextInfo&)
{
    if (Idle())
        return false;
    // With two lights, DoApply draws the first, then the calls here set up the second light, set
    // up the ambient drawing, and finally pop and end: three drawings in all. With no light,
    // DoApply has already set ambientPass_, so the first call ends it.
    if (nextLight_ < lightIDs_->Count()) {
        StartAdditiveLightPass();
        return true;
    }
    if (ambientPass_) {
        glPopAttrib();
        return false;
    }
    // While enabled, the programs would replace the fixed pipeline and ignore the colour set by
    // StartAmbientPass.
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // Needed after a single light, when blending is still off from DoApply.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    StartAmbientPass();
    ambientPass_ = true;
    return true;
}

void TGLPhongShader::StartLightPass(GLenum lightID)
{
    TVector value{};
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, VertexProgramHandle());
    // OpenGL returns the position in eye space; the vertex program takes it to object space with
    // the inverse modelview matrix.
    glGetLightfv(lightID, GL_POSITION, value.data());
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, value.data());
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    // Local parameters belong to the bound program, so binding comes before setting them. Slots 0
    // and 1 are the text's lightDiff and lightSpec; material colours are read from OpenGL state.
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, FragmentProgramHandle());
    glGetLightfv(lightID, GL_DIFFUSE, value.data());
    glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, value.data());
    glGetLightfv(lightID, GL_SPECULAR, value.data());
    glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 1, value.data());
}

void TGLPhongShader::StartAmbientPass()
{
    // With lighting off the current colour is used as it stands: scene ambient 0.2 and material
    // ambient 0.5 give 0.1.
    glDisable(GL_LIGHTING);
    TVector ambient{};
    TVector materialAmbient{};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient.data());
    const TAffineVector color{ambient[0] * materialAmbient[0], ambient[1] * materialAmbient[1],
                              ambient[2] * materialAmbient[2]};
    glColor3fv(color.data());
}

void TGLPhongShader::StartAdditiveLightPass()
{
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    StartLightPass(TakePendingLight());
}

} // namespace vx
