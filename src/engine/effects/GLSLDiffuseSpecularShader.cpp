/*
 * Writes GLSL vertex and fragment texts line by line and runs them through a family of shader
 * classes. On a build, InitializeResources has the concrete class fill its program texts, lets the
 * inherited code build them, then looks up the uniform locations. DoApply makes the program
 * current and writes the current values to those locations; DoUnApply ends its use. Values sent as
 * uniforms can change between frames, while settings baked into the text release the shader so
 * that it is built again. The MT and AM classes take their texture from a material library, and
 * the ML classes append one block of text per light.
 */
#include "engine/effects/GLSLDiffuseSpecularShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

void GLSLDiffuseSpecularShaderInitialization()
{
    RegisterClasses(
        {TGLCustomGLSLDiffuseSpecularShader::StaticClass(), TGLCustomGLSLDiffuseSpecularShaderAM::StaticClass(),
         TGLCustomGLSLDiffuseSpecularShaderMT::StaticClass(), TGLCustomGLSLMLDiffuseSpecularShader::StaticClass(),
         TGLCustomGLSLMLDiffuseSpecularShaderMT::StaticClass(), TGLSLDiffuseSpecularShader::StaticClass(),
         TGLSLDiffuseSpecularShaderAM::StaticClass(), TGLSLDiffuseSpecularShaderMT::StaticClass(),
         TGLSLMLDiffuseSpecularShader::StaticClass(), TGLSLMLDiffuseSpecularShaderMT::StaticClass()});
}

// Takes the classes out in exactly the reverse order of their registration, so the published
// classes go before the custom ones they derive from.
void GLSLDiffuseSpecularShaderFinalization()
{
    for (TClass c :
         {TGLSLMLDiffuseSpecularShaderMT::StaticClass(), TGLSLMLDiffuseSpecularShader::StaticClass(),
          TGLSLDiffuseSpecularShaderMT::StaticClass(), TGLSLDiffuseSpecularShaderAM::StaticClass(),
          TGLSLDiffuseSpecularShader::StaticClass(), TGLCustomGLSLMLDiffuseSpecularShaderMT::StaticClass(),
          TGLCustomGLSLMLDiffuseSpecularShader::StaticClass(), TGLCustomGLSLDiffuseSpecularShaderMT::StaticClass(),
          TGLCustomGLSLDiffuseSpecularShaderAM::StaticClass(), TGLCustomGLSLDiffuseSpecularShader::StaticClass()})
        UnRegisterClass(c);
}

// ---- Program texts ----

namespace {

void AddLines(TStrings* program, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        program->Add(line);
}

// Shared by both single-light fragment builders; ownColours only swaps the names the formulas
// read. The uniforms declared here must keep the spelling that LocateUniforms asks for.
void BuildSingleFragment(TStrings* program, bool realistic, bool ownColours)
{
    // The list survives from one build to the next, so without this a rebuild would append a
    // second main to the first.
    program->Clear();
    AddLines(program, {"uniform float LightIntensity;", "uniform float SpecPower;", "uniform sampler2D MainTexture;"});
    if (ownColours)
        AddLines(program, {"uniform vec4 AmbientColor;", "uniform vec4 DiffuseColor;", "uniform vec4 SpecularColor;"});
    const std::string ambient = ownColours ? "AmbientColor" : "gl_LightSource[0].ambient";
    const std::string diffuse = ownColours ? "DiffuseColor" : "gl_LightSource[0].diffuse";
    const std::string specular = ownColours ? "SpecularColor" : "gl_LightSource[0].specular";
    // These varyings must match the ones BuildDiffuseSpecularVertexProgram declares in name and
    // type, or the two programs do not link.
    AddLines(program, {"varying vec3 Normal;", "varying vec3 LightVector;", "varying vec3 CameraVector;", "",
                       "void main(void)", "{", "  vec4 TextureContrib = texture2D(MainTexture, gl_TexCoord[0].xy);"});
    // The lower bound matters where the surface faces away: a diffuse value of 0.8 with a dot
    // product of -0.5 gives -0.4, which becomes 0 and takes nothing off the ambient term.
    program->Add("  vec4 DiffuseContrib = clamp(" + diffuse + " * dot(LightVector, Normal), 0.0, 1.0);");
    // CameraVector runs from the eye to the surface, so its reflection leaves the surface. Looking
    // along (0, 0, -1) at a normal of (0, 0, 1) reflects to (0, 0, 1), and a light in that
    // direction gives Temp = 1, the strongest highlight.
    AddLines(program,
             {"  vec3 reflect_vec = reflect(CameraVector, -Normal);", "  float Temp = dot(reflect_vec, LightVector);"});
    // pow of a negative base is undefined and drew highlights on the side turned away from the light.
    program->Add("  vec4 SpecContrib = " + specular + " * clamp(pow(max(Temp, 0.0), SpecPower), 0.0, 0.95);");
    // With intensity 1, texture 0.5, ambient 0.2, diffuse 0.6 and specular 0.4, the realistic form
    // gives 0.5 * 0.8 + 0.4 = 0.8 and the other 0.5 * 1.2 = 0.6. On a black texel only the
    // realistic form still shows a highlight.
    if (realistic)
        program->Add("  gl_FragColor = LightIntensity * (TextureContrib * (" + ambient +
                     " + DiffuseContrib) + SpecContrib);");
    else
        program->Add("  gl_FragColor = TextureContrib * LightIntensity * (" + ambient +
                     " + DiffuseContrib + SpecContrib);");
    program->Add("}");
}

} // namespace

// Works in eye space, where OpenGL keeps gl_LightSource positions and the eye is the origin. That
// is why the normalized vertex position p can serve directly as CameraVector.
void BuildDiffuseSpecularVertexProgram(TStrings* AProgram)
{
    AProgram->Clear();
    AddLines(AProgram,
             {"varying vec3 Normal;", "varying vec3 LightVector;", "varying vec3 CameraVector;", "", "void main(void)",
              "{", "  gl_Position = ftransform();", "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;",
              "  Normal = normalize(gl_NormalMatrix * gl_Normal);", "  vec3 p = (gl_ModelViewMatrix * gl_Vertex).xyz;",
              "  LightVector = normalize(gl_LightSource[0].position.xyz - p);", "  CameraVector = normalize(p);", "}"});
}

void BuildDiffuseSpecularFragmentProgram(TStrings* AProgram, bool realistic)
{
    BuildSingleFragment(AProgram, realistic, false);
}

void BuildDiffuseSpecularFragmentProgramAM(TStrings* AProgram, bool realistic)
{
    BuildSingleFragment(AProgram, realistic, true);
}

// Passes the eye-space position on without normalizing it: each light block subtracts it from a
// light position, which needs its true length, and the fragment head normalizes its own copy for
// CameraVector.
void BuildMLDiffuseSpecularVertexProgram(TStrings* AProgram)
{
    AProgram->Clear();
    AddLines(AProgram,
             {"varying vec3 Normal;", "varying vec3 LightVector;", "varying vec3 ViewDirection;", "", "void main(void)",
              "{", "  gl_Position = ftransform();", "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;",
              "  Normal = normalize(gl_NormalMatrix * gl_Normal);",
              "  ViewDirection = (gl_ModelViewMatrix * gl_Vertex).xyz;", "}"});
}

// Opens main and leaves it open. The caller must follow with AddMLDiffuseSpecularLight for each
// light and then FinishMLDiffuseSpecularFragment, which writes the colour and the closing brace.
// The sums start at zero because every light block adds to them.
void BuildMLDiffuseSpecularFragmentHead(TStrings* AProgram)
{
    AProgram->Clear();
    // The light vector is the fragment's own, one light after the other.
    AddLines(AProgram,
             {"uniform float LightIntensity;", "uniform float SpecPower;", "uniform sampler2D MainTexture;",
              "varying vec3 Normal;", "varying vec3 ViewDirection;", "", "void main(void)", "{",
              "  vec4 TextureContrib = texture2D(MainTexture, gl_TexCoord[0].st);",
              "  vec3 CameraVector = normalize(ViewDirection);", "  vec4 DiffuseContrib = vec4(0.0, 0.0, 0.0, 0.0);",
              "  vec4 SpecContrib = vec4(0.0, 0.0, 0.0, 0.0);", "  vec4 AmbientContrib = vec4(0.0, 0.0, 0.0, 0.0);",
              "  vec3 LightVector;", "  vec3 reflect_vec;", "  float Temp;"});
}

// Appends without clearing and relies on the variables the head declared, so it may be called
// repeatedly between head and finish.
void AddMLDiffuseSpecularLight(TStrings* AProgram, int lightIndex)
{
    const std::string light = "gl_LightSource[" + std::to_string(lightIndex) + "]";
    AProgram->Add("");
    AProgram->Add("  LightVector = normalize(" + light + ".position.xyz - ViewDirection);");
    // Ambient light is summed without a cap, unlike the diffuse and specular sums below.
    AProgram->Add("  AmbientContrib = AmbientContrib + " + light + ".ambient;");
    // Each light is clamped first, so one facing away adds 0 instead of darkening the others; then
    // the sum is capped. Two lights of 0.7 and 0.6 give 1.3, held at 1.0.
    AProgram->Add("  DiffuseContrib = min(DiffuseContrib + clamp(" + light +
                  ".diffuse * dot(LightVector, Normal), 0.0, 1.0), 1.0);");
    AddLines(AProgram, {"  reflect_vec = reflect(CameraVector, -Normal);", "  Temp = dot(reflect_vec, LightVector);"});
    // One white light adds at most 0.95, so a second one can bring the sum to the cap of 1.0.
    AProgram->Add("  SpecContrib = min(SpecContrib + " + light +
                  ".specular * clamp(pow(max(Temp, 0.0), SpecPower), 0.0, 0.95), "
                  "1.0);");
}

// Writes gl_FragColor from the sums, so it must come after the last light block.
void FinishMLDiffuseSpecularFragment(TStrings* AProgram, bool realistic, int lightCount, float lightCompensation)
{
    std::string line;
    // The factor is written only when it can matter: 3 lights with compensation 0.5 take this
    // branch, while 1 light with 0.5, or 3 lights with 1, take the plain form. Compensation
    // therefore has no effect on a single light.
    if (lightCount != 1 && lightCompensation != 1) {
        const std::string factor = ProgramConstantText(LightCompensationFactor(lightCount, lightCompensation), 1);
        line = realistic ? "  gl_FragColor = (LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib) + "
                           "SpecContrib) * " +
                               factor
                         : "  gl_FragColor = LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib + "
                           "SpecContrib) * " +
                               factor;
    } else {
        line = realistic ? "  gl_FragColor = LightIntensity * (TextureContrib * (AmbientContrib + DiffuseContrib) + "
                           "SpecContrib)"
                         : "  gl_FragColor = LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib + "
                           "SpecContrib)";
    }
    AProgram->Add("");
    AProgram->Add(line + ";");
    AProgram->Add("}");
}

// ---- TGLBaseCustomGLSLDiffuseSpecular ----

TGLBaseCustomGLSLDiffuseSpecular::TGLBaseCustomGLSLDiffuseSpecular(TComponent* AOwner) : TGLCustomGLSLShader(AOwner) {}

// Releases the shader even when the value is unchanged, so setting it every frame would force
// needless rebuilds.
void TGLBaseCustomGLSLDiffuseSpecular::SetRealisticSpecular(bool value)
{
    realisticSpecular_ = value;
    ReleaseShader();
}

void TGLBaseCustomGLSLDiffuseSpecular::InitializeResources()
{
    // Must come before the inherited call, which builds from the texts written here.
    BuildPrograms();
    inherited::InitializeResources();
    // Locations belong to one built program, so they are looked up again after each build, and
    // only if there is a handle to ask.
    if (Enabled() && GetProgramHandle() != nullptr)
        LocateUniforms();
}

// Does not check the handle; it is meant for LocateUniforms, which InitializeResources calls only
// once a handle exists.
GLint TGLBaseCustomGLSLDiffuseSpecular::Locate(const char* name) const
{
    return GetProgramHandle()->GetUniformLocation(name);
}

// An override must call this one too, or DoApply would write to locations that were never looked
// up. The main texture location is found here but written by the derived classes, which differ in
// where the texture comes from.
void TGLBaseCustomGLSLDiffuseSpecular::LocateUniforms()
{
    specPowerLocation_ = Locate("SpecPower");
    lightIntensityLocation_ = Locate("LightIntensity");
    mainTextureLocation_ = Locate("MainTexture");
}

// Points the parameter object at the location and then writes through it, so the two calls belong
// together. The program must already be in use, since OpenGL sets uniforms on the current program.
void TGLBaseCustomGLSLDiffuseSpecular::SetUniform(GLint location, float value)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsVector1f(value);
}

void TGLBaseCustomGLSLDiffuseSpecular::SetUniform(GLint location, const TColorVector& value)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsVector4f(value);
}

void TGLBaseCustomGLSLDiffuseSpecular::DoApply(TRenderContextInfo&, TObject*)
{
    // Comes before any uniform is written; derived classes call this DoApply first for the same
    // reason.
    GetProgramHandle()->UseProgramObject();
    SetUniform(specPowerLocation_, specularPower_);
    SetUniform(lightIntensityLocation_, lightPower_);
}

bool TGLBaseCustomGLSLDiffuseSpecular::DoUnApply(TRenderContextInfo&)
{
    // Selects texture unit 0 again, so that code running after this shader does not inherit
    // another active unit.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    GetProgramHandle()->EndUseProgramObject();
    return false;
}

// ---- TGLBaseGLSLDiffuseSpecularShaderMT ----

TGLBaseGLSLDiffuseSpecularShaderMT::TGLBaseGLSLDiffuseSpecularShaderMT(TComponent* AOwner)
    : TGLBaseCustomGLSLDiffuseSpecular(AOwner), textures_(this, [](TGLSLLibraryTextures::TSlot) {})
{}

TGLBaseGLSLDiffuseSpecularShaderMT::~TGLBaseGLSLDiffuseSpecularShaderMT() = default;

// Worked out from the texture at each call; a name still waiting in pendingMainName_ is not
// reported here.
std::string TGLBaseGLSLDiffuseSpecularShaderMT::MainTextureName() const
{
    return TGLMaterialLibrary::GetNameOfTexture(MaterialLibrary(), MainTexture());
}

void TGLBaseGLSLDiffuseSpecularShaderMT::SetMainTextureName(const std::string& value)
{
    if (MaterialLibrary() != nullptr) {
        SetMainTexture(MaterialLibrary()->TextureByName(value));
        // Cleared only after the lookup and assignment have returned, so a name that raised there
        // is not lost.
        pendingMainName_.clear();
        return;
    }
    // Kept before the check, so the name stays pending even when the exception is raised, and
    // SetMaterialLibrary can still resolve it.
    pendingMainName_ = value;
    if (!ComponentState().Contains(csLoading))
        throw EGLSLDiffuseSpecularShaderException("Error: Material Library not defined!");
}

void TGLBaseGLSLDiffuseSpecularShaderMT::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    // The library must be in place first, because SetMainTextureName looks the waiting name up in
    // it.
    textures_.SetLibrary(value);
    if (value == nullptr)
        pendingMainName_.clear();
    else if (!pendingMainName_.empty())
        SetMainTextureName(pendingMainName_);
}

// Every removed component is passed to textures_, but the waiting name is dropped only when the
// library itself goes.
void TGLBaseGLSLDiffuseSpecularShaderMT::Notification(TComponent* AComponent, TOperation Operation)
{
    // A library may be half destroyed: what it held is known without asking it.
    if (Operation == opRemove && textures_.ComponentRemoved(AComponent).WasLibrary)
        pendingMainName_.clear();
    inherited::Notification(AComponent, Operation);
}

void TGLBaseGLSLDiffuseSpecularShaderMT::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(mainTextureLocation_);
    // Unlike the shaders that use the material's own texture, this one hands over the library
    // texture itself, along with unit 0.
    parameter->SetAsTexture2D(0, MainTexture());
}

// ---- TGLCustomGLSLDiffuseSpecularShaderAM ----

TGLCustomGLSLDiffuseSpecularShaderAM::TGLCustomGLSLDiffuseSpecularShaderAM(TComponent* AOwner)
    : TGLBaseGLSLDiffuseSpecularShaderMT(AOwner),
      // Not owned by the shader as persistents: a colour change must not rebuild the programs.
      ambientColor_(std::make_unique<TGLColor>(nullptr, TColorVector{0.15f, 0.15f, 0.15f, 1})),
      diffuseColor_(std::make_unique<TGLColor>(nullptr, TColorVector{1, 1, 1, 1})),
      specularColor_(std::make_unique<TGLColor>(nullptr, TColorVector{1, 1, 1, 1}))
{}

TGLCustomGLSLDiffuseSpecularShaderAM::~TGLCustomGLSLDiffuseSpecularShaderAM() = default;

// Alphas of 1, 1 and 0.4 read as 0.8. Writing 0.8 back sets all three to 0.8, so the separate
// values are lost.
float TGLCustomGLSLDiffuseSpecularShaderAM::Alpha() const
{
    return (ambientColor_->Alpha() + diffuseColor_->Alpha() + specularColor_->Alpha()) / 3;
}

void TGLCustomGLSLDiffuseSpecularShaderAM::SetAlpha(float value)
{
    ambientColor_->SetAlpha(value);
    diffuseColor_->SetAlpha(value);
    specularColor_->SetAlpha(value);
}

// Shares the vertex program of the other single-light shaders; only the fragment text differs, by
// reading three colour uniforms.
void TGLCustomGLSLDiffuseSpecularShaderAM::BuildPrograms()
{
    BuildDiffuseSpecularVertexProgram(VertexProgram()->Code());
    BuildDiffuseSpecularFragmentProgramAM(FragmentProgram()->Code(), RealisticSpecular());
}

void TGLCustomGLSLDiffuseSpecularShaderAM::LocateUniforms()
{
    inherited::LocateUniforms();
    ambientLocation_ = Locate("AmbientColor");
    diffuseLocation_ = Locate("DiffuseColor");
    specularLocation_ = Locate("SpecularColor");
}

void TGLCustomGLSLDiffuseSpecularShaderAM::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    // Read from the colour objects at every apply, so an edited colour shows at the next one
    // without a rebuild.
    SetUniform(ambientLocation_, ambientColor_->Color());
    SetUniform(diffuseLocation_, diffuseColor_->Color());
    SetUniform(specularLocation_, specularColor_->Color());
}

// ---- TGLCustomGLSLDiffuseSpecularShader ----

void TGLCustomGLSLDiffuseSpecularShader::BuildPrograms()
{
    BuildDiffuseSpecularVertexProgram(VertexProgram()->Code());
    BuildDiffuseSpecularFragmentProgram(FragmentProgram()->Code(), RealisticSpecular());
}

void TGLCustomGLSLDiffuseSpecularShader::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    // The material's own texture, on unit 0.
    TGLSLShaderParameter* parameter = GetParameterObject();
    // A sampler uniform takes the number of a texture unit, not a texture, hence the integer 0.
    parameter->SetParameterID(mainTextureLocation_);
    parameter->SetAsVector1i(0);
}

// ---- TGLCustomGLSLDiffuseSpecularShaderMT ----

void TGLCustomGLSLDiffuseSpecularShaderMT::BuildPrograms()
{
    // The texts are the same as for the shader without a library; the difference lies in the
    // inherited DoApply, which supplies the library texture.
    BuildDiffuseSpecularVertexProgram(VertexProgram()->Code());
    BuildDiffuseSpecularFragmentProgram(FragmentProgram()->Code(), RealisticSpecular());
}

// ---- TGLSLLightCount ----

void TGLSLLightCount::SetLightCount(int32_t value)
{
    // Both limits are checked before the count is stored, so a failed assertion leaves the old
    // count and the built program alone.
    Assert(value >= 1, "Error: This shader needs at least one LightSource!");
    // Every light adds program text over gl_LightSource[i]: a stored count must not size it past those lights.
    Assert(value <= glsShaderMaxLightSources,
           "Error: This shader takes at most " + IntToStr(glsShaderMaxLightSources) + " LightSources!");
    lightCount_ = value;
    shader_->ReleaseShader();
}

// The compensation ends up as a constant in the fragment text, so a change needs a rebuild, unlike
// LightPower, which is a uniform.
void TGLSLLightCount::SetLightCompensation(float value)
{
    lightCompensation_ = value;
    shader_->ReleaseShader();
}

// Follows the order the fragment pieces need: head, lights, finish. A count of 3 writes blocks for
// lights 0, 1 and 2. It serves both multi-light classes, which share no base that holds the count.
void TGLSLLightCount::BuildPrograms(TGLCustomShader& shader, bool realistic) const
{
    TStrings* fragment = shader.FragmentProgram()->Code();
    BuildMLDiffuseSpecularVertexProgram(shader.VertexProgram()->Code());
    BuildMLDiffuseSpecularFragmentHead(fragment);
    for (int i = 0; i < lightCount_; ++i)
        AddMLDiffuseSpecularLight(fragment, i);
    FinishMLDiffuseSpecularFragment(fragment, realistic, lightCount_, lightCompensation_);
}

// ---- TGLCustomGLSLMLDiffuseSpecularShader ----

TGLCustomGLSLMLDiffuseSpecularShader::TGLCustomGLSLMLDiffuseSpecularShader(TComponent* AOwner)
    : TGLBaseCustomGLSLDiffuseSpecular(AOwner), lights_(this)
{}

void TGLCustomGLSLMLDiffuseSpecularShader::BuildPrograms()
{
    // The count and compensation come from lights_, the program lists from this shader, and the
    // realistic flag from the base class.
    lights_.BuildPrograms(*this, RealisticSpecular());
}

void TGLCustomGLSLMLDiffuseSpecularShader::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(mainTextureLocation_);
    parameter->SetAsVector1i(0);
}

// ---- TGLCustomGLSLMLDiffuseSpecularShaderMT ----

TGLCustomGLSLMLDiffuseSpecularShaderMT::TGLCustomGLSLMLDiffuseSpecularShaderMT(TComponent* AOwner)
    : TGLBaseGLSLDiffuseSpecularShaderMT(AOwner), lights_(this)
{}

void TGLCustomGLSLMLDiffuseSpecularShaderMT::BuildPrograms()
{
    lights_.BuildPrograms(*this, RealisticSpecular());
}

// ---- Published classes ----

void TGLSLDiffuseSpecularShader::Publish(TPublisher& p)
{
    using C = TGLSLDiffuseSpecularShader;
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
}

void TGLSLDiffuseSpecularShaderMT::Publish(TPublisher& p)
{
    using C = TGLSLDiffuseSpecularShaderMT;
    // The texture is published by name. A name read during loading before the library is set waits
    // until SetMaterialLibrary resolves it.
    p.Property("MainTextureName", &C::MainTextureName, &C::SetMainTextureName);
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
}

void TGLSLDiffuseSpecularShaderAM::Publish(TPublisher& p)
{
    using C = TGLSLDiffuseSpecularShaderAM;
    // The colours have no setter: they are objects owned by the shader and are edited in place.
    p.Property("AmbientColor", &C::AmbientColor, nullptr);
    p.Property("DiffuseColor", &C::DiffuseColor, nullptr);
    p.Property("SpecularColor", &C::SpecularColor, nullptr);
    // Derived from the three colours. Were it stored, reading it back would overwrite their
    // separate alphas with the mean.
    p.Property("Alpha", &C::Alpha, &C::SetAlpha).Stored(false);
    // A library material's texture: a stream can hold no link to it, and its settings written inline would find
    // no texture to read into.
    p.Property("MainTexture", &C::MainTexture, &C::SetMainTexture).Stored(false);
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
}

void TGLSLMLDiffuseSpecularShader::Publish(TPublisher& p)
{
    using C = TGLSLMLDiffuseSpecularShader;
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
    // Must stay equal to the initial value of lightCount_: a property at its default is left out
    // of the stream, and a new shader then keeps its own initial count.
    p.Property("LightCount", &C::LightCount, &C::SetLightCount).Default(1);
    p.Property("LightCompensation", &C::LightCompensation, &C::SetLightCompensation);
}

void TGLSLMLDiffuseSpecularShaderMT::Publish(TPublisher& p)
{
    using C = TGLSLMLDiffuseSpecularShaderMT;
    p.Property("MainTextureName", &C::MainTextureName, &C::SetMainTextureName);
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
    // The same default as in the shader without a library, since both start from the lightCount_
    // of TGLSLLightCount.
    p.Property("LightCount", &C::LightCount, &C::SetLightCount).Default(1);
    p.Property("LightCompensation", &C::LightCompensation, &C::SetLightCompensation);
}

} // namespace vx
