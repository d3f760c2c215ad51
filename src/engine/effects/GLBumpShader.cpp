/*
 * Draws an object with a normal map by adding up one pass for each enabled light, using ARB
 * assembly programs whose text is built from the current settings. DoApply checks the hardware,
 * loads the programs if needed, lists the lights and starts the first pass; each DoUnApply then
 * sets up one more pass and returns true, until it restores the GL state and returns false. The
 * light list, nextLight_ and the two pass flags carry the progress between these calls. A setting
 * that shapes a program text drops both programs, and the next DoApply builds them again.
 */
#include "engine/effects/GLBumpShader.h"

#include "engine/effects/ARBProgram.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLSLBumpShader.h"
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include <array>

namespace vx {

void GLBumpShaderInitialization()
{
    RegisterClasses({TGLBumpShader::StaticClass()});
}

void GLBumpShaderFinalization()
{
    UnRegisterClass(TGLBumpShader::StaticClass());
}

namespace {

// Collects the lines of a program text.
class TProgramText {
public:
    // Returns itself so that lines can be chained; an empty string gives a blank line in the
    // program.
    TProgramText& operator<<(const std::string& line)
    {
        text_ += line;
        text_ += '\n';
        return *this;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The prefix selects the side of the pipeline: "result." with unit 1 gives result.texcoord[1],
// which the fragment program reads back as fragment.texcoord[1].
std::string TexCoord(const char* prefix, int unit)
{
    return std::string(prefix) + "texcoord[" + std::to_string(unit) + "]";
}

// dest.xyz := normalize(source), through scratch.w.
void Normalize(TProgramText& p, const std::string& dest, const std::string& source, const std::string& scratch)
{
    // The squared length goes through RSQ, which gives 1 / sqrt: (3, 0, 4) has 25, so 0.2, and
    // becomes (0.6, 0, 0.8). The factor is ready before dest is written, so dest and source may be
    // the same register; only the w of scratch is lost.
    p << "DP3 " + scratch + ".w, " + source + ", " + source + ";";
    p << "RSQ " + scratch + ".w, " + scratch + ".w;";
    p << "MUL " + dest + ".xyz, " + source + ", " + scratch + ".w;";
}

// The texture matrix times a set of coordinates.
void Transform(TProgramText& p, const std::string& result, const char* matrix, const std::string& source)
{
    // One DP4 for each row writes one component, so result and source must be different registers,
    // or later rows would read changed values.
    for (int row = 0; row < 4; ++row)
        p << "DP4 " + result + "." + "xyzw"[row] + ", " + matrix + "[" + std::to_string(row) + "], " + source + ";";
}

} // namespace

// ---- TGLBumpShader ----

TGLBumpShader::TGLBumpShader(TComponent* AOwner)
    : TGLShader(AOwner), lightIDs_(std::make_unique<TIntegerList>()),
      vertexProgramText_(std::make_unique<TStringList>()), fragmentProgramText_(std::make_unique<TStringList>())
{
    SetShaderStyle(ssLowLevel);
}

TGLBumpShader::~TGLBumpShader()
{
    // Finalised here, while this class's FinalizeResources still runs, in the context the programs were made in.
    try {
        ReleaseShader();
    } catch (...) {
        // A destructor has nowhere to send a failed release.
    }
}

void TGLBumpShader::Publish(TPublisher& p)
{
    using C = TGLBumpShader;
    // Writing goes through the setters, so a published change drops outdated programs just as a
    // call from code does.
    p.Property("BumpMethod", &C::BumpMethod, &C::SetBumpMethod);
    p.Property("BumpSpace", &C::BumpSpace, &C::SetBumpSpace);
    p.Property("BumpOptions", &C::BumpOptions, &C::SetBumpOptions);
    p.Property("SpecularMode", &C::SpecularMode, &C::SetSpecularMode);
    p.Property("DesignTimeEnabled", &C::DesignTimeEnabled, &C::SetDesignTimeEnabled);
    p.Property("ParallaxOffset", &C::ParallaxOffset, &C::SetParallaxOffset);
}

void TGLBumpShader::SettingsChanged()
{
    // The programs go before the notification, so whoever redraws in answer to it finds no
    // outdated program to draw with.
    ReleaseVertexProgram();
    ReleaseFragmentProgram();
    NotifyChange(this);
}

void TGLBumpShader::SetBumpMethod(TBumpMethod value)
{
    if (value == bumpMethod_)
        return;
    // Stored before SettingsChanged, because the program texts are built from the members.
    bumpMethod_ = value;
    SettingsChanged();
}

void TGLBumpShader::SetBumpSpace(TBumpSpace value)
{
    if (value == bumpSpace_)
        return;
    bumpSpace_ = value;
    SettingsChanged();
}

void TGLBumpShader::SetBumpOptions(TBumpOptions value)
{
    if (value == bumpOptions_)
        return;
    bumpOptions_ = value;
    SettingsChanged();
}

void TGLBumpShader::SetSpecularMode(TSpecularMode value)
{
    if (value == specularMode_)
        return;
    specularMode_ = value;
    SettingsChanged();
}

void TGLBumpShader::SetDesignTimeEnabled(bool value)
{
    if (value == designTimeEnabled_)
        return;
    designTimeEnabled_ = value;
    // This flag is not part of either program text, so the loaded programs stay valid and a
    // notification is enough.
    NotifyChange(this);
}

void TGLBumpShader::SetParallaxOffset(float value)
{
    if (value == parallaxOffset_)
        return;
    // The offset is written into the fragment program as a constant, not passed as a parameter, so
    // a new value needs a new program.
    parallaxOffset_ = value;
    SettingsChanged();
}

void TGLBumpShader::DeleteGLPrograms()
{
    // A name of zero means "not loaded": it makes a second call harmless and tells LoadPrograms to
    // build again. The context that owns the names must be current.
    for (GLuint* name : {&vertexProgram_, &fragmentProgram_})
        if (*name != 0) {
            glDeleteProgramsARB(1, name);
            *name = 0;
        }
}

void TGLBumpShader::ReleaseVertexProgram()
{
    // The names live in the shader's context: releasing the shader deletes them there.
    ReleaseShader();
    vertexProgramText_->Clear();
}

void TGLBumpShader::ReleaseFragmentProgram()
{
    // Releasing the shader deletes both GL names, not just the fragment one; only the kept text is
    // handled separately for each program.
    ReleaseShader();
    fragmentProgramText_->Clear();
}

void TGLBumpShader::FinalizeResources()
{
    inherited::FinalizeResources();
    DeleteGLPrograms();
}

bool TGLBumpShader::Idle() const
{
    // DoApply and DoUnApply both ask this, so an idle shader neither pushes nor pops the GL
    // attributes.
    return ComponentState().Contains(csDesigning) && !designTimeEnabled_;
}

// Writes the program that passes the light vector, and the eye vector if needed, to the next
// stage. With the fragment program they travel in coordinate sets k and k + 1; with the texture
// combiner the light vector travels as the vertex colour.
std::string TGLBumpShader::BuildVertexProgram()
{
    const bool arbfp = bumpMethod_ == bmBasicARBFP;
    const bool specular = arbfp && specularMode_ != smOff;
    const bool tangent = bumpSpace_ == bsTangentExternal || bumpSpace_ == bsTangentQuaternion;
    const bool parallax = arbfp && bumpOptions_.Contains(boParallaxMapping) && tangent;
    // BuildFragmentProgram reads the eye vector under the same condition; the two must be changed
    // together.
    const bool needEye = specular || parallax;
    const bool secondary = bumpOptions_.Contains(boUseSecondaryTexCoords);
    const bool attenuation = bumpOptions_.Contains(boLightAttenuation);

    TProgramText p;
    // With position invariance the program writes no position and GL computes the same one as
    // without a program. The ambient pass runs without it, and its depths must equal those of the
    // light passes to get through GL_LEQUAL.
    p << "!!ARBvp1.0"
      << "OPTION ARB_position_invariant;"
      << "";
    p << "PARAM mv[4] = { state.matrix.modelview };";
    p << "PARAM mvinv[4] = { state.matrix.modelview.inverse };";
    p << "PARAM mvit[4] = { state.matrix.modelview.invtrans };";
    p << "PARAM tex[4] = { state.matrix.texture[0] };";
    if (secondary)
        p << "PARAM tex2[4] = { state.matrix.texture[1] };";
    // StartLightPass fills these two for each light, so one loaded program serves them all.
    p << "PARAM lightPos = program.local[0];"
      << "PARAM lightAtten = program.local[1];";
    p << "PARAM half = { 0.5, 0.5, 0.5, 0.5 };";
    // In this mode the object must supply its tangents and binormals as texture coordinate sets 1
    // and 2.
    if (bumpSpace_ == bsTangentExternal)
        p << "ATTRIB tangent = vertex.texcoord[1];"
          << "ATTRIB binormal = vertex.texcoord[2];"
          << "ATTRIB normal = vertex.normal;";
    p << "TEMP temp, temp2, light, eye, atten;"
      << "";

    // The light vector in object space.
    if (attenuation) {
        // The vertex is brought to eye space, where GL keeps the light position, so that the
        // distance is measured there; the vector is turned back to object space afterwards.
        p << "DP4 temp.x, mv[0], vertex.position;"
          << "DP4 temp.y, mv[1], vertex.position;"
          << "DP4 temp.z, mv[2], vertex.position;";
        p << "SUB light.xyz, lightPos, temp;";
        // temp.w = d², temp2.y = d
        p << "DP3 temp.w, light, light;"
          << "RSQ temp2.x, temp.w;"
          << "MUL temp2.y, temp.w, temp2.x;";
        // The fragment program gets the plain distance and works out the attenuation for each
        // pixel. Otherwise the factor is finished here: with constant 1, linear 0, quadratic 0.25
        // and d = 2 it is 1 / (1 + 0.25 * 4) = 0.5.
        if (arbfp)
            p << "MOV atten.x, temp2.y;";
        else
            p << "MAD temp2.z, lightAtten.y, temp2.y, lightAtten.x;"
              << "MAD temp2.z, lightAtten.z, temp.w, temp2.z;"
              << "RCP atten.x, temp2.z;";
        // DP3 leaves out the translation of the inverse matrix, which must not be applied to a
        // difference of two points.
        p << "DP3 temp.x, mvinv[0], light;"
          << "DP3 temp.y, mvinv[1], light;"
          << "DP3 temp.z, mvinv[2], light;"
          << "MOV light.xyz, temp;";
    } else {
        // Here the light position itself is transformed, so DP4 includes the translation; the
        // vertex is subtracted afterwards, already in object space.
        p << "DP4 light.x, mvinv[0], lightPos;"
          << "DP4 light.y, mvinv[1], lightPos;"
          << "DP4 light.z, mvinv[2], lightPos;"
          << "ADD light, light, -vertex.position;";
    }
    // Row 3 of the inverse transpose is the translation column of the inverse, which is the camera
    // position in object space. A modelview that moves by (0, 0, -5) gives (0, 0, 5).
    if (needEye)
        p << "ADD eye, mvit[3], -vertex.position;";

    // Into tangent space.
    if (bumpSpace_ == bsTangentExternal) {
        // The results are gathered in temp, because all three products need the unchanged vector.
        p << "DP3 temp.x, light, tangent;"
          << "DP3 temp.y, light, binormal;"
          << "DP3 temp.z, light, normal;"
          << "MOV light.xyz, temp;";
        if (needEye)
            p << "DP3 temp.x, eye, tangent;"
              << "DP3 temp.y, eye, binormal;"
              << "DP3 temp.z, eye, normal;"
              << "MOV eye.xyz, temp;";
    } else if (bumpSpace_ == bsTangentQuaternion) {
        // Only the normal is used here, no tangents. The formula takes the normal itself to the z
        // axis: for n = (0.6, 0, 0.8) and the same light vector, x is 0.8 * 0.6 - 0.6 * 0.8 = 0,
        // and z is 0.36 + 0.64 = 1.
        Normalize(p, "light", "light", "temp");
        // The eye vector is turned only if it was computed; otherwise the register would be read
        // without having been written.
        const int turned = needEye ? 2 : 1;
        for (int i = 0; i < turned; ++i) {
            const std::string s = i == 0 ? "light" : "eye";
            p << "MUL temp.x, vertex.normal.z, " + s + ".x;"
              << "MAD temp.x, -vertex.normal.x, " + s + ".z, temp.x;"
              << "MUL temp.y, vertex.normal.z, " + s + ".y;"
              << "MAD temp.y, -vertex.normal.y, " + s + ".z, temp.y;"
              << "DP3 temp.z, vertex.normal, " + s + ";"
              << "MOV " + s + ".xyz, temp;";
        }
    }

    if (!arbfp) {
        // In the quaternion mode the light vector was already normalised before it was turned.
        if (bumpSpace_ != bsTangentQuaternion)
            Normalize(p, "light", "light", "temp");
        // A shorter vector gives a smaller dot product, which is how the combiner dims the light:
        // a factor of 0.5 turns a component of 1 into 0.5, packed below as 0.75.
        if (attenuation)
            p << "MUL light.xyz, light, atten.x;";
        // A colour holds only 0 to 1, so -1 to 1 is packed as v * 0.5 + 0.5: -1 becomes 0 and 0
        // becomes 0.5. The DOT3 combiner undoes this.
        p << "MAD result.color.xyz, light, half, half;"
          << "MOV result.color.w, 1.0;";
    } else {
        // The unused w of the light vector carries the distance to the fragment program.
        p << (attenuation ? "MOV light.w, atten.x;" : "MOV light.w, 0.0;");
        if (needEye)
            p << "MOV eye.w, 0.0;";
    }

    Transform(p, "result.texcoord[0]", "tex", "vertex.texcoord[0]");
    // k is the first free coordinate set. Secondary coordinates take set 1 and move the light
    // vector from 1 to 2 and the eye vector from 2 to 3; s in BuildFragmentProgram makes the same
    // shift.
    int k = 1;
    if (secondary) {
        Transform(p, "result.texcoord[1]", "tex2", "vertex.texcoord[1]");
        k = 2;
    }
    if (arbfp) {
        p << "MOV " + TexCoord("result.", k) + ", light;";
        if (needEye)
            p << "MOV " + TexCoord("result.", k + 1) + ", eye;";
    } else if (bumpOptions_.Contains(boDiffuseTexture2) && !secondary) {
        // The diffuse pass of the combiner method samples its texture on unit 1, so that unit gets
        // a copy of the primary coordinates.
        Transform(p, "result.texcoord[1]", "tex", "vertex.texcoord[0]");
    }
    p << ""
      << "END";
    vertexProgramText_->SetText(p.Text());
    return p.Text();
}

// Writes the program that computes the share of a single light: diffuse, optional specular and
// attenuation. Ambient light is left out, since these passes are added together and it would be
// counted once for each light.
std::string TGLBumpShader::BuildFragmentProgram()
{
    const bool tangent = bumpSpace_ == bsTangentExternal || bumpSpace_ == bsTangentQuaternion;
    const bool parallax = tangent && bumpOptions_.Contains(boParallaxMapping);
    const bool attenuation = bumpOptions_.Contains(boLightAttenuation);
    const int s = bumpOptions_.Contains(boUseSecondaryTexCoords) ? 1 : 0;

    TProgramText p;
    p << "!!ARBfp1.0"
      << "";
    p << "PARAM lightDiffuse = program.local[0];"
      << "PARAM lightSpecular = program.local[1];"
      << "PARAM lightAtten = program.local[2];"
      << "PARAM materialDiffuse = state.material.diffuse;"
      << "PARAM materialSpecular = state.material.specular;"
      << "PARAM shininess = state.material.shininess;";
    p << "TEMP temp, tex, light, eye, normal, col, diff, specular, textureColor, reflect, atten, offset, texcoord;"
      << "";

    if (specularMode_ != smOff || parallax) {
        const std::string eye = TexCoord("fragment.", s + 2);
        // DP3 writes its result to all components, while RSQ takes a single one, hence temp.x.
        p << "DP3 temp, " + eye + ", " + eye + ";"
          << "RSQ temp, temp.x;"
          << "MUL eye, temp, " + eye + ";";
    }
    if (parallax) {
        p << "TEX textureColor, fragment.texcoord[0], texture[0], 2D;";
        // The height comes from the alpha of the normal map and is centred around zero: with an
        // offset of 0.04, alpha 1 gives 0.02, alpha 0.5 gives 0 and alpha 0 gives -0.02.
        p << "MAD offset.x, textureColor.a, " + ProgramConstantText(parallaxOffset_, 2) + ", " +
                 ProgramConstantText(-parallaxOffset_ / 2.0, 2) + ";";
        p << "MUL offset, eye, offset.x;"
          << "ADD texcoord, fragment.texcoord[0], offset;";
    } else {
        p << "MOV texcoord, fragment.texcoord[0];";
    }
    // Subtracting 0.5 is enough without doubling, because the length is normalised next: the texel
    // (0.5, 0.5, 1) becomes (0, 0, 0.5) and then (0, 0, 1).
    p << "TEX normal, texcoord, texture[0], 2D;"
      << "SUB normal, normal, 0.5;"
      << "DP3 temp, normal, normal;"
      << "RSQ temp, temp.x;"
      << "MUL normal, temp, normal;";

    p << "MOV light, " + TexCoord("fragment.", s + 1) + ";";
    // The distance has to be saved now, because normalising the light vector below overwrites its
    // w too.
    if (attenuation)
        p << "MOV atten.x, light.w;";
    // Interpolation between vertices changes the length of the vector, so it is normalised for
    // each pixel.
    p << "DP3 temp, light, light;"
      << "RSQ temp, temp.x;"
      << "MUL light, temp, light;";

    p << "DP3 diff, normal, light;"
      << "MUL diff, diff, lightDiffuse;"
      << "MUL diff, diff, materialDiffuse;";
    // The coordinates of the diffuse and specular textures.
    const std::string extra = TexCoord("fragment.", s);
    // The colour textures must shift along with the normal map, or they would slide against the
    // bumps. col serves as a scratch register for the moved coordinates.
    if (parallax)
        p << "ADD col, " + extra + ", offset;";
    const std::string extraAt = parallax ? "col" : extra;
    if (bumpOptions_.Contains(boDiffuseTexture2))
        p << "TEX temp, " + extraAt + ", texture[1], 2D;"
          << "MUL diff, diff, temp;";

    if (specularMode_ != smOff) {
        // Blinn compares the normal with the halfway vector between eye and light. The other
        // branch reflects the light as 2(N·L)N - L: N = (0, 0, 1) and L = (0.6, 0, 0.8) give
        // (-0.6, 0, 0.8), which is then compared with the eye vector.
        if (specularMode_ == smBlinn)
            p << "ADD specular, eye, light;"
              << "DP3 temp, specular, specular;"
              << "RSQ temp, temp.x;"
              << "MUL specular, temp, specular;"
              << "DP3_SAT specular, normal, specular;";
        else
            p << "DP3 reflect, normal, light;"
              << "MUL reflect, reflect.x, normal;"
              << "MUL reflect, reflect, 2.0;"
              << "SUB reflect, reflect, light;"
              << "DP3_SAT specular, reflect, eye;";
        // Both branches clamp with DP3_SAT, so POW does not get a negative base.
        p << "POW specular, specular.x, shininess.x;"
          << "MUL specular, specular, materialSpecular;"
          << "MUL specular, specular, lightSpecular;";
        if (bumpOptions_.Contains(boSpecularTexture3))
            p << "TEX temp, " + extraAt + ", texture[2], 2D;"
              << "MUL specular, specular, temp;";
        p << "ADD temp, diff, specular;";
    } else {
        p << "MOV temp, diff;";
    }
    // The divisor is constant + linear * d + quadratic * d²: 1, 0.5 and 0 at d = 2 give 2, which
    // halves the colour.
    if (attenuation)
        p << "MUL atten.y, atten.x, atten.x;"
          << "MAD atten.z, lightAtten.y, atten.x, lightAtten.x;"
          << "MAD atten.z, lightAtten.z, atten.y, atten.z;"
          << "RCP atten.z, atten.z;"
          << "MUL temp, temp, atten.z;";
    p << "MOV_SAT result.color, temp;"
      << "MOV result.color.w, 1.0;"
      << ""
      << "END";
    fragmentProgramText_->SetText(p.Text());
    return p.Text();
}

void TGLBumpShader::LoadPrograms()
{
    // Runs at each DoApply but builds only what has no name yet. The fragment program is needed by
    // one method only.
    if (vertexProgram_ == 0) {
        try {
            LoadARBProgram(GL_VERTEX_PROGRAM_ARB, BuildVertexProgram(), vertexProgram_);
        } catch (...) {
            DeleteGLPrograms();
            throw;
        }
    }
    if (bumpMethod_ == bmBasicARBFP && fragmentProgram_ == 0) {
        try {
            LoadARBProgram(GL_FRAGMENT_PROGRAM_ARB, BuildFragmentProgram(), fragmentProgram_);
        } catch (...) {
            // If the fragment program fails, the vertex program goes too, so the next attempt
            // starts with neither.
            DeleteGLPrograms();
            throw;
        }
    }
}

// Starts the first pass. Unless the shader is idle or an exception is thrown, it leaves one
// attribute push open, which the last DoUnApply pops.
void TGLBumpShader::DoApply(TRenderContextInfo&, TObject*)
{
    if (Idle())
        return;
    GLint maxLights = 0;
    GLint maxTextureUnits = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &maxTextureUnits);
    // The checks and the loading come before glPushAttrib, so a failure leaves nothing on the
    // attribute stack.
    try {
        if (!GL_ARB_multitexture)
            throw Exception("This shader requires GL_ARB_multitexture.");
        if (maxTextureUnits < 3 && (bumpMethod_ == bmBasicARBFP || bumpSpace_ == bsTangentExternal))
            throw Exception("The current shader settings require 3 or more texture units.");
        if (maxTextureUnits < 4 && bumpMethod_ == bmBasicARBFP && bumpOptions_.Contains(boUseSecondaryTexCoords) &&
            specularMode_ != smOff)
            throw Exception("The current shader settings require 4 or more texture units.");
        LoadPrograms();
    } catch (...) {
        // Not drawn by the shader again until the user switches it on.
        SetEnabled(false);
        // Written directly rather than through the setter, so no change notification goes out in
        // the middle of drawing.
        designTimeEnabled_ = false;
        throw;
    }

    // Covers what the passes change in the texture units, blending, enable flags and depth
    // function.
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    lightIDs_->Clear();
    nextLight_ = 0;
    glActiveTextureARB(GL_TEXTURE0_ARB);
    // Without a 2D texture on unit 0 there is no normal map to light; the list stays empty and the
    // object gets the ambient pass alone.
    if (glIsEnabled(GL_TEXTURE_2D))
        for (GLint i = 0; i < maxLights; ++i)
            if (glIsEnabled(GL_LIGHT0 + i))
                lightIDs_->Add(i);
    lightCount_ = lightIDs_->Count();
    ambientPass_ = false;
    diffusePass_ = false;
    if (lightCount_ == 0) {
        StartAmbientColour();
        // Already marked as done, so the next DoUnApply goes straight to restoring the state.
        ambientPass_ = true;
    } else {
        // The first light replaces the colour without blending. Later passes draw the same
        // geometry at equal depth, which GL_LESS would reject.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        StartLightPass(GL_LIGHT0 + static_cast<GLenum>(lightIDs_->Items(nextLight_++)));
    }
}

// Prepares the next pass and returns true to have the object drawn again. With two lights, the
// combiner method and a diffuse texture, DoApply starts light one, and the calls then set up light
// two, the texture and the ambient colour, and finally return false.
bool TGLBumpShader::DoUnApply(TRenderContextInfo&)
{
    if (Idle())
        return false;
    if (nextLight_ < lightIDs_->Count()) {
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        StartLightPass(GL_LIGHT0 + static_cast<GLenum>(lightIDs_->Items(nextLight_++)));
        return true;
    }
    // Multiplies the sum of all lights by the texture: 0.5 on screen times a texel of 0.8 gives
    // 0.4. It must follow the last light and precede the ambient pass, which would otherwise be
    // multiplied too. The fragment program does this itself in each light pass.
    if (!diffusePass_ && lightCount_ > 0 && bumpOptions_.Contains(boDiffuseTexture2) &&
        bumpMethod_ == bmDot3TexCombiner) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        // With unit 0 off and REPLACE here, the texel alone reaches the blending, without the
        // light vector held in the vertex colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glActiveTextureARB(GL_TEXTURE2_ARB);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        diffusePass_ = true;
        return true;
    }
    if (!ambientPass_) {
        // The ambient colour is set with glColor3f and needs the fixed pipeline, so the programs
        // are switched off first.
        glDisable(GL_VERTEX_PROGRAM_ARB);
        if (bumpMethod_ == bmBasicARBFP)
            glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        StartAmbientColour();
        ambientPass_ = true;
        return true;
    }
    glDisable(GL_VERTEX_PROGRAM_ARB);
    if (bumpMethod_ == bmBasicARBFP)
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // Closes the push made in DoApply; after this the object is not drawn again.
    glPopAttrib();
    return false;
}

void TGLBumpShader::DisableTextureUnits()
{
    for (GLenum unit : {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB}) {
        glActiveTextureARB(unit);
        glDisable(GL_TEXTURE_2D);
    }
    // Leaves unit 0 active, as the passes expect to find it.
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

void TGLBumpShader::StartAmbientColour()
{
    // With lighting off, glColor3f decides the colour: the ambient light of the scene times that
    // of the material, so 0.2 and 0.5 give 0.1.
    glDisable(GL_LIGHTING);
    DisableTextureUnits();
    std::array<GLfloat, 4> ambient{};
    std::array<GLfloat, 4> materialAmbient{};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient.data());
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient.data());
    glColor3f(ambient[0] * materialAmbient[0], ambient[1] * materialAmbient[1], ambient[2] * materialAmbient[2]);
}

// Sets up one light pass; the programs must be loaded already. Blending and depth function are
// left to the caller, since they differ between the first light and the later ones.
void TGLBumpShader::StartLightPass(GLenum lightID)
{
    std::array<GLfloat, 4> value{};
    glEnable(GL_VERTEX_PROGRAM_ARB);
    // Local parameters belong to the bound program, so binding comes before setting them.
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram_);
    // GL returns the position in eye coordinates, which is the space the vertex program expects.
    glGetLightfv(lightID, GL_POSITION, value.data());
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, value.data());
    std::array<GLfloat, 4> attenuation{};
    // Each call writes one number, so the three fill x, y and z of a single parameter; w stays
    // zero.
    glGetLightfv(lightID, GL_CONSTANT_ATTENUATION, &attenuation[0]);
    glGetLightfv(lightID, GL_LINEAR_ATTENUATION, &attenuation[1]);
    glGetLightfv(lightID, GL_QUADRATIC_ATTENUATION, &attenuation[2]);
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, attenuation.data());

    switch (bumpMethod_) {
    case bmDot3TexCombiner: {
        glActiveTextureARB(GL_TEXTURE0_ARB);
        GLint normalMap = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &normalMap);
        // Unit 0 takes the dot product of the normal map and the light vector packed in the vertex
        // colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // A unit without a usable texture is skipped by the combiner, and the light colour would
        // be lost. The normal map only keeps unit 1 working here; its texels are not among the
        // sources chosen below.
        if (bound == 0)
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(normalMap));
        std::array<GLfloat, 4> diffuse{};
        std::array<GLfloat, 4> materialDiffuse{};
        glGetLightfv(lightID, GL_DIFFUSE, diffuse.data());
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, materialDiffuse.data());
        for (size_t i = 0; i < 4; ++i)
            diffuse[i] *= materialDiffuse[i];
        // The environment colour belongs to the active unit, so it must be set while unit 1 is
        // selected; it comes back below as GL_CONSTANT.
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, diffuse.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
        glActiveTextureARB(GL_TEXTURE2_ARB);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        break;
    }
    case bmBasicARBFP:
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, fragmentProgram_);
        glGetLightfv(lightID, GL_DIFFUSE, value.data());
        glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, value.data());
        glGetLightfv(lightID, GL_SPECULAR, value.data());
        glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 1, value.data());
        // The same attenuation has index 2 here but index 1 in the vertex program; the indexes
        // must match the PARAM lines of each text.
        glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 2, attenuation.data());
        break;
    default:
        Assert(false, "Invalid bump method!");
    }
}

} // namespace vx
