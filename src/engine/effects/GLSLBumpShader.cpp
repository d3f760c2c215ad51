/*
 * Writes bump-mapping shaders as GLSL text and feeds them their uniforms. InitializeResources has
 * BuildPrograms write the text for the textures and lights assigned at that time, and
 * LocateUniforms then finds the locations DoApply uses. A change that alters the text, such as
 * another normal map or light set, calls ReleaseShader, while plain numbers and colours travel as
 * uniforms. TGLSLLibraryTextures records which library holds each texture and empties the slot
 * when that library or material goes. Texture names given before there is a library wait as
 * pending names until SetMaterialLibrary looks them up.
 */
#include "engine/effects/GLSLBumpShader.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vx {

void GLSLBumpShaderInitialization()
{
    RegisterClasses({TGLSLBumpShaderMT::StaticClass(), TGLSLBumpShader::StaticClass(), TGLSLBumpShaderAM::StaticClass(),
                     TGLSLMLBumpShader::StaticClass(), TGLSLMLBumpShaderMT::StaticClass()});
}

void GLSLBumpShaderFinalization()
{
    for (TClass c :
         {TGLSLMLBumpShaderMT::StaticClass(), TGLSLMLBumpShader::StaticClass(), TGLSLBumpShaderAM::StaticClass(),
          TGLSLBumpShader::StaticClass(), TGLSLBumpShaderMT::StaticClass()})
        UnRegisterClass(c);
}

const TTypeInfo* TypeInfoOfSet(TGLLightSourceSet*)
{
    static const TTypeInfo* info = [] {
        // An integer subrange whose values streams name by their numbers.
        auto element = std::make_unique<TTypeInfo>();
        element->Kind = tkInteger;
        element->Name = "TGLLightSourceEnum";
        element->OrdType = otUByte;
        element->MinValue = 1;
        element->MaxValue = glsShaderMaxLightSources;
        // The names start at 0 although the smallest member is 1, so that a value is the index of
        // its own name: entry 3 is "3".
        for (int i = 0; i <= glsShaderMaxLightSources; ++i)
            element->EnumNames.push_back(std::to_string(i));
        return MakeSetTypeInfo("TGLLightSourceSet", RegisterTypeInfo(std::move(element)));
    }();
    return info;
}

// ---- TGLSLLibraryTextures ----

TGLSLLibraryTextures::TGLSLLibraryTextures(TComponent* shader, std::function<void(TSlot)> onRemoved)
    : shader_(shader), onRemoved_(std::move(onRemoved))
{}

// The listeners registered by Link capture this object, so none may stay behind in a library that
// lives longer.
TGLSLLibraryTextures::~TGLSLLibraryTextures()
{
    for (TGLMaterialLibrary* library : linked_)
        Unlink(library);
}

// Two links are needed: the free notification tells of the whole library going, the removal
// listener of a single material leaving it or of the library being cleared.
void TGLSLLibraryTextures::Link(TGLMaterialLibrary* library)
{
    library->FreeNotification(shader_);
    library->Materials()->AddRemovalListener(
        shader_, [this, library](TCollectionItem* item) { LibMaterialRemoved(library, item); });
}

void TGLSLLibraryTextures::Unlink(TGLMaterialLibrary* library)
{
    library->Materials()->RemoveRemovalListener(shader_);
    library->RemoveFreeNotification(shader_);
}

// Brings the links in step with what is in use: the current library and every library that holds a
// slot's texture, each once. If a texture was found in library A and the current library is now B,
// both stay linked, and A is dropped when no slot needs it any more.
void TGLSLLibraryTextures::Relink()
{
    std::vector<TGLMaterialLibrary*> wanted;
    const auto want = [&](TGLMaterialLibrary* library) {
        if (library != nullptr && std::find(wanted.begin(), wanted.end(), library) == wanted.end())
            wanted.push_back(library);
    };
    want(library_);
    for (const TEntry& entry : slots_)
        want(entry.HolderLibrary);
    for (TGLMaterialLibrary* library : linked_)
        if (std::find(wanted.begin(), wanted.end(), library) == wanted.end())
            Unlink(library);
    for (TGLMaterialLibrary* library : wanted)
        if (std::find(linked_.begin(), linked_.end(), library) == linked_.end())
            Link(library);
    // Replaced last, since both loops above compare against the old list. A library in both lists
    // is left alone and so is not registered twice.
    linked_ = std::move(wanted);
}

// Looks in the current library alone. A texture that is not there keeps its slot but has no
// holder, so no library event will empty that slot.
void TGLSLLibraryTextures::FindHolder(TEntry& entry) const
{
    entry.Holder = nullptr;
    entry.HolderLibrary = nullptr;
    if (entry.Texture == nullptr || library_ == nullptr)
        return;
    const int index = library_->Materials()->GetTextureIndex(entry.Texture);
    if (index >= 0) {
        entry.Holder = library_->Materials()->Items(index);
        entry.HolderLibrary = library_;
    }
}

void TGLSLLibraryTextures::SetLibrary(TGLMaterialLibrary* value)
{
    if (value == library_)
        return;
    library_ = value;
    // A texture found in an earlier library keeps that holder.
    for (TEntry& entry : slots_)
        if (entry.Holder == nullptr)
            FindHolder(entry);
    Relink();
}

void TGLSLLibraryTextures::SetTexture(TSlot slot, TGLTexture* value)
{
    // The holder is looked up anew even for the same texture, and Relink then lets go of a library
    // that just the former texture needed.
    slots_[slot].Texture = value;
    FindHolder(slots_[slot]);
    Relink();
}

TGLSLLibraryTextures::TRemoval TGLSLLibraryTextures::ComponentRemoved(const TComponent* component)
{
    TRemoval removal;
    const auto at = std::find_if(linked_.begin(), linked_.end(),
                                 [&](const TGLMaterialLibrary* library) { return library == component; });
    if (at == linked_.end())
        return removal;
    // Taken off the list without Unlink, because the library may be half destroyed and must not be
    // called. Relink is not needed either: what stays on the list is still in use by a slot or as
    // the current library.
    linked_.erase(at);
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].HolderLibrary != nullptr && slots_[i].HolderLibrary == component) {
            // The whole entry is reset, texture included, since the texture goes with its library.
            // The caller learns of it through the result here, not through onRemoved_.
            slots_[i] = TEntry{};
            removal.Emptied[i] = true;
        }
    if (library_ != nullptr && library_ == component) {
        library_ = nullptr;
        removal.WasLibrary = true;
    }
    return removal;
}

void TGLSLLibraryTextures::LibMaterialRemoved(const TGLMaterialLibrary* library, const TCollectionItem* item)
{
    // nil: the library was cleared, every holder in it has gone.
    for (size_t i = 0; i < slots_.size(); ++i) {
        TEntry& entry = slots_[i];
        if (entry.HolderLibrary == library && (item == nullptr || item == entry.Holder)) {
            // Emptied before the callback runs, so that a shader reacting to it no longer sees the
            // texture.
            entry = TEntry{};
            onRemoved_(static_cast<TSlot>(i));
        }
    }
    Relink();
}

// ---- Program constants ----

std::string ProgramConstantText(double value, int decimals)
{
    double scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Works in whole units of the last decimal, so the text has a point whatever the locale. With
    // one decimal, 1.25 gives 12.5 units, rounded away from zero to 13 and written "1.3".
    const auto units = static_cast<long long>(std::round(std::fabs(value) * scale));
    std::string digits = std::to_string(units);
    // Zeros in front make sure that a digit stands before the point: 0.3 with one decimal is "3",
    // padded to "03" and written "0.3".
    if (digits.size() <= static_cast<size_t>(decimals))
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    // The sign depends on the rounded units too, so -0.04 with one decimal gives "0.0" and not
    // "-0.0".
    std::string result = value < 0 && units != 0 ? "-" : "";
    result.append(digits, 0, digits.size() - static_cast<size_t>(decimals));
    if (decimals > 0) {
        result += '.';
        result.append(digits, digits.size() - static_cast<size_t>(decimals));
    }
    return result;
}

// Scales the sum of several lights. A compensation of 1 gives 1, the full sum; 0 gives
// 1/lightCount, the average; four lights at 0.5 give (3 * 0.5 + 1) / 4 = 0.625. lightCount must
// not be 0.
double LightCompensationFactor(int lightCount, float compensation)
{
    return ((lightCount - 1) * static_cast<double>(compensation) + 1) / lightCount;
}

// ---- Program texts ----

namespace {

void AddLines(TStrings* program, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        program->Add(line);
}

// The samplers and their settings are declared just when the texture is there. LocateUniforms
// tests the same textures and asks for the same names, so a change here has to be made there as
// well.
void AddBumpUniforms(TStrings* program, bool hasNormal, bool hasSpecular)
{
    AddLines(program,
             {"uniform float fLightPower;", "uniform float fSpecularPower;", "uniform float fSpecularSpread;"});
    if (hasNormal)
        AddLines(program,
                 {"uniform sampler2D bumpMap;", "uniform float fBumpHeight;", "uniform float fBumpSmoothness;"});
    program->Add("uniform sampler2D baseMap;");
    if (hasSpecular)
        program->Add("uniform sampler2D specMap;");
}

// The surface normal in tangent space.
void AddBumpNormal(TStrings* program, const char* name, bool hasNormal)
{
    // The bump height is the texel value that counts as flat. With a height of 0.5 and a
    // smoothness of 1, the texel (0.5, 0.5, 1) becomes (0, 0, 0.5), normalised to (0, 0, 1), the
    // same normal that is used without a map.
    const std::string declaration = std::string("  vec3 ") + name + " = ";
    if (hasNormal)
        program->Add(
            declaration +
            "normalize((texture2D(bumpMap, Texcoord).xyz * fBumpSmoothness) - fBumpHeight * fBumpSmoothness);");
    else
        program->Add(declaration + "vec3(0.0, 0.0, 1.0);");
}

// The eye-space position and frame, and the normalised view direction in tangent space.
void AddTangentFrame(TStrings* program, const char* declare)
{
    // With "vec3 " as declare the frame becomes locals of the vertex program; with an empty string
    // the lines assign to varyings the caller has declared under the same names. The mesh has to
    // supply the tangent in texture coordinate set 1 and the binormal in set 2. The eye is the
    // origin of eye space, so the view vector runs from the eye to the vertex, which is why the
    // fragment programs negate it.
    const std::string d = declare;
    program->Add("  gl_Position = ftransform();");
    program->Add("  Texcoord = gl_MultiTexCoord0.xy;");
    program->Add("  " + d + "fvViewDirection = (gl_ModelViewMatrix * gl_Vertex).xyz;");
    program->Add("  " + d + "fvNormal = gl_NormalMatrix * gl_Normal;");
    program->Add("  " + d + "fvBinormal = gl_NormalMatrix * gl_MultiTexCoord2.xyz;");
    program->Add("  " + d + "fvTangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;");
    AddLines(program,
             {"  ViewDirection.x = dot(fvTangent, fvViewDirection);",
              "  ViewDirection.y = dot(fvBinormal, fvViewDirection);",
              "  ViewDirection.z = dot(fvNormal, fvViewDirection);", "  ViewDirection = normalize(ViewDirection);"});
}

// Turns fvLightDirection from eye space into tangent space. The text around it must already have
// fvTangent, fvBinormal, fvNormal and LightDirection in scope; the single-light program uses these
// lines per vertex, the multi-light one per fragment and light.
void AddLightDirection(TStrings* program)
{
    AddLines(program, {"  LightDirection.x = dot(fvTangent, fvLightDirection);",
                       "  LightDirection.y = dot(fvBinormal, fvLightDirection);",
                       "  LightDirection.z = dot(fvNormal, fvLightDirection);",
                       "  LightDirection = normalize(LightDirection);"});
}

// One text for two kinds of shader: with ownColours the three light colours are uniforms that the
// shader sets itself, otherwise they are read from GL light 0. The light's position comes from
// light 0 in both cases, through the vertex program.
void BuildSingleBumpFragment(TStrings* program, bool hasNormal, bool hasSpecular, bool ownColours)
{
    program->Clear();
    AddBumpUniforms(program, hasNormal, hasSpecular);
    if (ownColours)
        AddLines(program, {"uniform vec4 fvAmbient;", "uniform vec4 fvSpecular;", "uniform vec4 fvDiffuse;"});
    const std::string ambient = ownColours ? "fvAmbient" : "gl_LightSource[0].ambient";
    const std::string diffuse = ownColours ? "fvDiffuse" : "gl_LightSource[0].diffuse";
    const std::string specular = ownColours ? "fvSpecular" : "gl_LightSource[0].specular";
    AddLines(program, {"varying vec2 Texcoord;", "varying vec3 ViewDirection;", "varying vec3 LightDirection;", "",
                       "void main(void)", "{"});
    AddBumpNormal(program, "fvNormal", hasNormal);
    // A fSpecularSpread of 2 gives the exact mirror direction: normal (0, 0, 1) and light (0.6, 0,
    // 0.8) give (0, 0, 1.6) - (0.6, 0, 0.8) = (-0.6, 0, 0.8). Other values bend the reflection
    // towards or away from the normal.
    AddLines(program, {"  float fNDotL = dot(fvNormal, LightDirection);",
                       "  vec3 fvReflection = normalize(((fSpecularSpread * fvNormal) * fNDotL) - LightDirection);",
                       "  float fRDotV = dot(fvReflection, -ViewDirection);",
                       "  vec4 fvBaseColor = texture2D(baseMap, Texcoord);"});
    if (hasSpecular)
        program->Add("  vec4 fvSpecColor = texture2D(specMap, Texcoord) * " + specular + ";");
    else
        program->Add("  vec4 fvSpecColor = " + specular + ";");
    // The clamp takes away negative light on surfaces turned from the source. The highlight below
    // is scaled by (diffuse + 0.2) / 1.2, which is 1 at full light and still a sixth at none.
    program->Add("  vec4 fvTotalDiffuse = clamp(" + diffuse + " * fNDotL, 0.0, 1.0);");
    // pow of a negative base is undefined and drew highlights on the side turned away from the light.
    program->Add(
        "  vec4 fvTotalSpecular = clamp((pow(max(fRDotV, 0.0), fSpecularPower)) * (fvTotalDiffuse + 0.2) / 1.2 * "
        "fvSpecColor, 0.0, 1.0);");
    program->Add("  gl_FragColor = fLightPower * (fvBaseColor * (" + ambient +
                 " + fvTotalDiffuse) + fvTotalSpecular);");
    program->Add("}");
}

} // namespace

void BuildBumpVertexProgram(TStrings* AProgram)
{
    AProgram->Clear();
    AddLines(AProgram, {"varying vec2 Texcoord;", "varying vec3 ViewDirection;", "varying vec3 LightDirection;", "",
                        "void main(void)", "{"});
    AddTangentFrame(AProgram, "vec3 ");
    // GL keeps light positions in eye space, so the eye-space vertex can be subtracted directly.
    // The w component is not read: the light is treated as a point even when it was given as a
    // direction.
    AProgram->Add("  vec3 fvLightDirection = gl_LightSource[0].position.xyz - fvViewDirection;");
    AddLightDirection(AProgram);
    AProgram->Add("}");
}

void BuildBumpFragmentProgram(TStrings* AProgram, bool hasNormal, bool hasSpecular)
{
    BuildSingleBumpFragment(AProgram, hasNormal, hasSpecular, false);
}

void BuildBumpFragmentProgramAM(TStrings* AProgram, bool hasNormal, bool hasSpecular)
{
    BuildSingleBumpFragment(AProgram, hasNormal, hasSpecular, true);
}

// Hands the whole tangent frame to the fragment program instead of a light direction, so the
// vertex text and the number of varyings stay the same however many lights are used.
void BuildMLBumpVertexProgram(TStrings* AProgram)
{
    AProgram->Clear();
    AddLines(AProgram, {"varying vec2 Texcoord;", "varying vec3 ViewDirection;", "varying vec3 fvViewDirection;",
                        "varying vec3 fvNormal;", "varying vec3 fvBinormal;", "varying vec3 fvTangent;", "",
                        "void main(void)", "{"});
    AddTangentFrame(AProgram, "");
    AProgram->Add("}");
}

// Leaves main open. The caller adds AddMLBumpLight for each light and then FinishMLBumpFragment,
// which writes the closing brace; both rely on the variables declared here.
void BuildMLBumpFragmentHead(TStrings* AProgram, bool hasNormal, bool hasSpecular)
{
    AProgram->Clear();
    AddBumpUniforms(AProgram, hasNormal, hasSpecular);
    AddLines(AProgram, {"varying vec2 Texcoord;", "varying vec3 ViewDirection;", "varying vec3 fvViewDirection;",
                        "varying vec3 fvNormal;", "varying vec3 fvBinormal;", "varying vec3 fvTangent;", "",
                        "void main(void)", "{", "  vec3 fvLightDirection;", "  vec3 LightDirection;", "  float fNDotL;",
                        "  vec3 fvReflection;", "  float fRDotV;", "  vec4 fvNewDiffuse;"});
    // Another name than in the single-light text, because fvNormal is already the varying that
    // holds the surface normal in eye space.
    AddBumpNormal(AProgram, "fvBumpNormal", hasNormal);
    AProgram->Add("  vec4 fvBaseColor = texture2D(baseMap, Texcoord);");
    // White is neutral here, as the light's specular colour is multiplied in later, once per
    // light.
    AProgram->Add(hasSpecular ? "  vec4 fvSpecColor = texture2D(specMap, Texcoord);"
                              : "  vec4 fvSpecColor = vec4(1.0, 1.0, 1.0, 1.0);");
    AddLines(AProgram,
             {"  vec4 fvTotalDiffuse = vec4(0.0, 0.0, 0.0, 0.0);", "  vec4 fvTotalAmbient = vec4(0.0, 0.0, 0.0, 0.0);",
              "  vec4 fvTotalSpecular = vec4(0.0, 0.0, 0.0, 0.0);"});
}

// lightIndex is GL's index, counted from 0. The per-light variables are overwritten by every block
// and just the three totals carry over, so the blocks can follow each other in any number.
void AddMLBumpLight(TStrings* AProgram, int lightIndex)
{
    const std::string light = "gl_LightSource[" + std::to_string(lightIndex) + "]";
    AProgram->Add("");
    AProgram->Add("  fvLightDirection = " + light + ".position.xyz - fvViewDirection;");
    AddLightDirection(AProgram);
    AddLines(AProgram, {"  fNDotL = dot(fvBumpNormal, LightDirection);",
                        "  fvReflection = normalize(((fSpecularSpread * fvBumpNormal) * fNDotL) - LightDirection);",
                        "  fRDotV = dot(fvReflection, -ViewDirection);"});
    // The light's own diffuse part is kept apart from the total because the highlight below is
    // scaled by it; with the total, one light would strengthen the highlight of another.
    AProgram->Add("  fvNewDiffuse = clamp(" + light + ".diffuse * fNDotL, 0.0, 1.0);");
    // As in the single-light program, no power of a negative base.
    AProgram->Add("  fvTotalDiffuse = min(fvTotalDiffuse + fvNewDiffuse, 1.0);");
    AProgram->Add(
        "  fvTotalSpecular = min(fvTotalSpecular + clamp((pow(max(fRDotV, 0.0), fSpecularPower)) * (fvNewDiffuse + "
        "0.2) / 1.2 * (fvSpecColor * " +
        light + ".specular), 0.0, 1.0), 1.0);");
    AProgram->Add("  fvTotalAmbient = fvTotalAmbient + " + light + ".ambient;");
}

void FinishMLBumpFragment(TStrings* AProgram, int lightCount, float lightCompensation)
{
    std::string line =
        "  gl_FragColor = fLightPower * (fvBaseColor * (fvTotalAmbient + fvTotalDiffuse) + fvTotalSpecular)";
    // With one light or a compensation of 1 the factor is 1 and is left out. Otherwise it is
    // written with one decimal: three lights at 0.5 give 2 / 3, written as "0.7".
    if (lightCount != 1 && lightCompensation != 1)
        line += " * " + ProgramConstantText(LightCompensationFactor(lightCount, lightCompensation), 1);
    AProgram->Add("");
    AProgram->Add(line + ";");
    AProgram->Add("}");
}

// ---- TGLBaseCustomGLSLBumpShader ----

TGLBaseCustomGLSLBumpShader::TGLBaseCustomGLSLBumpShader(TComponent* AOwner)
    : TGLCustomGLSLShader(AOwner), textures_(this, [this](TGLSLLibraryTextures::TSlot slot) { TextureRemoved(slot); })
{}

TGLBaseCustomGLSLBumpShader::~TGLBaseCustomGLSLBumpShader() = default;

// Whether there is a normal map decides which lines the fragment program has, so the built program
// cannot be kept. The same holds for the specular map.
void TGLBaseCustomGLSLBumpShader::SetNormalTexture(TGLTexture* value)
{
    textures_.SetTexture(TGLSLLibraryTextures::tsNormal, value);
    ReleaseShader();
}

void TGLBaseCustomGLSLBumpShader::SetSpecularTexture(TGLTexture* value)
{
    textures_.SetTexture(TGLSLLibraryTextures::tsSpecular, value);
    ReleaseShader();
}

TGLTexture* TGLBaseCustomGLSLBumpShader::ResolveName(const std::string& value, std::string& pending) const
{
    if (MaterialLibrary() != nullptr) {
        // Looked up before pending is cleared: SetMaterialLibrary passes the pending name itself
        // as value, so both references may be the same string.
        TGLTexture* texture = MaterialLibrary()->TextureByName(value);
        pending.clear();
        return texture;
    }
    pending = value;
    // While a stream is loading, the library may be set after the name, so the name just waits; at
    // other times a missing library is an error.
    if (!ComponentState().Contains(csLoading))
        throw EGLSLBumpShaderException("Error: Material Library not defined!");
    return nullptr;
}

std::string TGLBaseCustomGLSLBumpShader::NameOf(TGLTexture* texture, const std::string& pending) const
{
    std::string name = TGLMaterialLibrary::GetNameOfTexture(MaterialLibrary(), texture);
    // A name that is still waiting for its library is reported as if it were set, so it is not
    // lost when read back in between.
    return name.empty() ? pending : name;
}

std::string TGLBaseCustomGLSLBumpShader::NormalTextureName() const
{
    return NameOf(NormalTexture(), pendingNormalName_);
}

void TGLBaseCustomGLSLBumpShader::SetNormalTextureName(const std::string& value)
{
    // Without a library the texture stays as it is.
    TGLTexture* texture = ResolveName(value, pendingNormalName_);
    if (MaterialLibrary() != nullptr)
        SetNormalTexture(texture);
}

std::string TGLBaseCustomGLSLBumpShader::SpecularTextureName() const
{
    return NameOf(SpecularTexture(), pendingSpecularName_);
}

void TGLBaseCustomGLSLBumpShader::SetSpecularTextureName(const std::string& value)
{
    TGLTexture* texture = ResolveName(value, pendingSpecularName_);
    if (MaterialLibrary() != nullptr)
        SetSpecularTexture(texture);
}

void TGLBaseCustomGLSLBumpShader::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    // Has to come first, as the pending names below are looked up in the new library. Textures
    // already assigned stay assigned, also when the library becomes null; just the waiting names
    // are dropped then.
    textures_.SetLibrary(value);
    if (value != nullptr) {
        if (!pendingNormalName_.empty())
            SetNormalTextureName(pendingNormalName_);
        if (!pendingSpecularName_.empty())
            SetSpecularTextureName(pendingSpecularName_);
    } else {
        pendingNormalName_.clear();
        pendingSpecularName_.clear();
    }
}

void TGLBaseCustomGLSLBumpShader::TextureRemoved(TGLSLLibraryTextures::TSlot slot)
{
    // The program text is the same with or without a main texture, so losing that one needs no
    // rebuild.
    if (slot != TGLSLLibraryTextures::tsMain)
        ReleaseShader();
}

void TGLBaseCustomGLSLBumpShader::LibraryRemoved(const TGLSLLibraryTextures::TRemoval& removal)
{
    // The slots are already empty at this point, so the next build writes its text without the
    // lost maps.
    if (removal.Emptied[TGLSLLibraryTextures::tsNormal] || removal.Emptied[TGLSLLibraryTextures::tsSpecular])
        ReleaseShader();
    if (removal.WasLibrary) {
        pendingNormalName_.clear();
        pendingSpecularName_.clear();
    }
}

void TGLBaseCustomGLSLBumpShader::Notification(TComponent* AComponent, TOperation Operation)
{
    // A library may be half destroyed: what it held is known without asking it.
    if (Operation == opRemove)
        LibraryRemoved(textures_.ComponentRemoved(AComponent));
    inherited::Notification(AComponent, Operation);
}

void TGLBaseCustomGLSLBumpShader::InitializeResources()
{
    // The order matters: the inherited step needs the finished text, and locations can be asked
    // for only once there is a program. A shader that is disabled or has no program handle is left
    // without locations.
    BuildPrograms();
    inherited::InitializeResources();
    if (Enabled() && GetProgramHandle() != nullptr)
        LocateUniforms();
}

GLint TGLBaseCustomGLSLBumpShader::Locate(const char* name) const
{
    return GetProgramHandle()->GetUniformLocation(name);
}

void TGLBaseCustomGLSLBumpShader::LocateUniforms()
{
    // Reset first, so that no location of an earlier program survives for a map that is gone now.
    locations_ = TLocations{};
    locations_.SpecularPower = Locate("fSpecularPower");
    locations_.SpecularSpread = Locate("fSpecularSpread");
    locations_.LightPower = Locate("fLightPower");
    if (SpecularTexture() != nullptr)
        locations_.SpecMap = Locate("specMap");
    if (NormalTexture() != nullptr) {
        locations_.BumpMap = Locate("bumpMap");
        locations_.BumpHeight = Locate("fBumpHeight");
        locations_.BumpSmoothness = Locate("fBumpSmoothness");
    }
}

void TGLBaseCustomGLSLBumpShader::SetUniform(GLint location, float value)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsVector1f(value);
}

void TGLBaseCustomGLSLBumpShader::SetUniform(GLint location, const TColorVector& value)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsVector4f(value);
}

void TGLBaseCustomGLSLBumpShader::SetUniformTexture(GLint location, int32_t unit, TGLTexture* texture)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsTexture2D(unit, texture);
}

void TGLBaseCustomGLSLBumpShader::SetUniformInteger(GLint location, int32_t value)
{
    TGLSLShaderParameter* parameter = GetParameterObject();
    parameter->SetParameterID(location);
    parameter->SetAsVector1i(value);
}

void TGLBaseCustomGLSLBumpShader::DoApply(TRenderContextInfo&, TObject*)
{
    // Uniform values go to the program in use, so this precedes every setter, including those in
    // descendants. That is why their DoApply calls the inherited one first. Texture units are
    // fixed: 0 for the base image, 1 for the normal map, 2 for the specular map.
    GetProgramHandle()->UseProgramObject();
    SetUniform(locations_.SpecularPower, specularPower_);
    SetUniform(locations_.SpecularSpread, specularSpread_);
    SetUniform(locations_.LightPower, lightPower_);
    // The locations were found for the textures assigned at the build; a texture assigned since released the
    // shader, so the two agree.
    if (SpecularTexture() != nullptr)
        SetUniformTexture(locations_.SpecMap, 2, SpecularTexture());
    if (NormalTexture() != nullptr) {
        SetUniformTexture(locations_.BumpMap, 1, NormalTexture());
        SetUniform(locations_.BumpHeight, bumpHeight_);
        SetUniform(locations_.BumpSmoothness, static_cast<float>(bumpSmoothness_));
    }
}

bool TGLBaseCustomGLSLBumpShader::DoUnApply(TRenderContextInfo&)
{
    // Setting the maps may have left another unit active, and code that follows expects unit 0.
    // The result false means that no further pass is wanted.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    GetProgramHandle()->EndUseProgramObject();
    return false;
}

// ---- TGLBaseCustomGLSLBumpShaderMT ----

std::string TGLBaseCustomGLSLBumpShaderMT::MainTextureName() const
{
    return NameOf(MainTexture(), pendingMainName_);
}

void TGLBaseCustomGLSLBumpShaderMT::SetMainTextureName(const std::string& value)
{
    TGLTexture* texture = ResolveName(value, pendingMainName_);
    if (MaterialLibrary() != nullptr)
        SetMainTexture(texture);
}

void TGLBaseCustomGLSLBumpShaderMT::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    // The inherited call puts the new library in place, without which the main texture's name
    // could not be resolved here.
    inherited::SetMaterialLibrary(value);
    if (value != nullptr) {
        if (!pendingMainName_.empty())
            SetMainTextureName(pendingMainName_);
    } else {
        pendingMainName_.clear();
    }
}

void TGLBaseCustomGLSLBumpShaderMT::LibraryRemoved(const TGLSLLibraryTextures::TRemoval& removal)
{
    inherited::LibraryRemoved(removal);
    if (removal.WasLibrary)
        pendingMainName_.clear();
}

void TGLBaseCustomGLSLBumpShaderMT::LocateUniforms()
{
    inherited::LocateUniforms();
    baseMapLocation_ = Locate("baseMap");
}

void TGLBaseCustomGLSLBumpShaderMT::ApplyMainTexture()
{
    SetUniformTexture(baseMapLocation_, 0, MainTexture());
}

void TGLBaseCustomGLSLBumpShaderMT::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    ApplyMainTexture();
}

// ---- TGLCustomGLSLBumpShaderAM ----

TGLCustomGLSLBumpShaderAM::TGLCustomGLSLBumpShaderAM(TComponent* AOwner)
    : TGLBaseCustomGLSLBumpShaderMT(AOwner),
      // Not owned by the shader as persistents: a colour change must not rebuild the programs.
      ambientColor_(std::make_unique<TGLColor>(nullptr, TColorVector{0.15f, 0.15f, 0.15f, 1})),
      diffuseColor_(std::make_unique<TGLColor>(nullptr, TColorVector{1, 1, 1, 1})),
      specularColor_(std::make_unique<TGLColor>(nullptr, TColorVector{1, 1, 1, 1}))
{}

TGLCustomGLSLBumpShaderAM::~TGLCustomGLSLBumpShaderAM() = default;

// The three colours may have different alphas, so this is their mean: 1, 1 and 0.4 read as 0.8.
// After SetAlpha all three are equal and the mean is the value set, apart from float rounding.
float TGLCustomGLSLBumpShaderAM::Alpha() const
{
    return (ambientColor_->Alpha() + diffuseColor_->Alpha() + specularColor_->Alpha()) / 3;
}

void TGLCustomGLSLBumpShaderAM::SetAlpha(float value)
{
    ambientColor_->SetAlpha(value);
    diffuseColor_->SetAlpha(value);
    specularColor_->SetAlpha(value);
}

void TGLCustomGLSLBumpShaderAM::BuildPrograms()
{
    BuildBumpVertexProgram(VertexProgram()->Code());
    BuildBumpFragmentProgramAM(FragmentProgram()->Code(), NormalTexture() != nullptr, SpecularTexture() != nullptr);
}

void TGLCustomGLSLBumpShaderAM::LocateUniforms()
{
    inherited::LocateUniforms();
    // These three uniforms exist only in the text built with own colours, which is why
    // BuildPrograms of this class uses the AM variant.
    ambientLocation_ = Locate("fvAmbient");
    diffuseLocation_ = Locate("fvDiffuse");
    specularLocation_ = Locate("fvSpecular");
}

void TGLCustomGLSLBumpShaderAM::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    // The colours come before the main texture.
    TGLBaseCustomGLSLBumpShader::DoApply(rci, Sender);
    SetUniform(ambientLocation_, ambientColor_->Color());
    SetUniform(diffuseLocation_, diffuseColor_->Color());
    SetUniform(specularLocation_, specularColor_->Color());
    ApplyMainTexture();
}

// ---- TGLCustomGLSLBumpShaderMT ----

void TGLCustomGLSLBumpShaderMT::BuildPrograms()
{
    BuildBumpVertexProgram(VertexProgram()->Code());
    BuildBumpFragmentProgram(FragmentProgram()->Code(), NormalTexture() != nullptr, SpecularTexture() != nullptr);
}

// ---- TGLSLBumpShaderSettings ----

void TGLSLBumpShaderSettings::SetTextures(std::span<TGLTexture* const> Textures)
{
    // Position 0 is the normal map and position 1 the specular map. A shorter span leaves the
    // remaining texture as it is, while a null element clears its texture.
    if (Textures.size() > 0)
        SettingsShader().SetNormalTexture(Textures[0]);
    if (Textures.size() > 1)
        SettingsShader().SetSpecularTexture(Textures[1]);
}

void TGLSLBumpShaderSettings::GetTextures(std::span<TGLTexture*> Textures)
{
    if (Textures.size() > 0)
        Textures[0] = SettingsShader().NormalTexture();
    if (Textures.size() > 1)
        Textures[1] = SettingsShader().SpecularTexture();
}

void TGLSLBumpShaderSettings::GetColors(TColorVector& AmbientColor, TColorVector& DiffuseColor,
                                        TColorVector& SpecularColor)
{
    // These settings hold no colours, so the caller gets zero vectors instead of values left over
    // in its variables.
    AmbientColor = {0, 0, 0, 0};
    DiffuseColor = {0, 0, 0, 0};
    SpecularColor = {0, 0, 0, 0};
}

void TGLSLBumpShaderSettings::SetSharedSettings(TGLCadencer*, TGLMaterialLibrary* MaterialLibrary,
                                                TGLLightSourceSet LightSources)
{
    // The cadencer is not used, and GetSharedSettings reports null for it. The library goes
    // through the normal setter, so pending texture names are resolved here too.
    SettingsShader().SetMaterialLibrary(MaterialLibrary);
    SetSettingsLightSources(LightSources);
}

void TGLSLBumpShaderSettings::GetSharedSettings(TGLCadencer*& Cadencer, TGLMaterialLibrary*& MaterialLibrary,
                                                TGLLightSourceSet& LightSources)
{
    Cadencer = nullptr;
    MaterialLibrary = SettingsShader().MaterialLibrary();
    LightSources = SettingsLightSources();
}

std::string TGLSLBumpShaderSettings::GetDescription()
{
    return "ShaderTexture1 is NormalMap, ShaderTexture2 is SpecularMap";
}

// ---- TGLCustomGLSLBumpShader ----

void TGLCustomGLSLBumpShader::BuildPrograms()
{
    BuildBumpVertexProgram(VertexProgram()->Code());
    BuildBumpFragmentProgram(FragmentProgram()->Code(), NormalTexture() != nullptr, SpecularTexture() != nullptr);
}

void TGLCustomGLSLBumpShader::LocateUniforms()
{
    inherited::LocateUniforms();
    // No texture test is needed: baseMap is declared in every variant of the text. DoApply points
    // it at unit 0, where the material's texture is expected.
    baseMapLocation_ = Locate("baseMap");
}

void TGLCustomGLSLBumpShader::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    // The material's own texture, on unit 0.
    SetUniformInteger(baseMapLocation_, 0);
}

// ---- TGLSLMultiLight ----

void TGLSLMultiLight::SetLightSources(TGLLightSourceSet value)
{
    // Members outside 1 to glsShaderMaxLightSources (a stream or a script can name them) are no light.
    value = value * TGLLightSourceSet::FromBits(((1u << glsShaderMaxLightSources) - 1) << 1);
    // Tested after masking, so a set holding nothing but invalid numbers counts as empty. With a
    // maximum of 8 the mask is 255 shifted left once, 510, which covers bits 1 to 8 and leaves out
    // bit 0.
    Assert(!value.Empty(), "Error: This shader needs at least one LightSource!");
    lightSources_ = value;
    shader_->ReleaseShader();
}

void TGLSLMultiLight::SetLightCompensation(float value)
{
    lightCompensation_ = value;
    // The compensation is a constant in the program text and not a uniform, so a new value takes
    // effect only through a rebuild.
    shader_->ReleaseShader();
}

void TGLSLMultiLight::AddLights(TStrings* AProgram) const
{
    int count = 0;
    for (int k = 1; k <= glsShaderMaxLightSources; ++k)
        if (lightSources_.Contains(static_cast<TGLLightSourceEnum>(k))) {
            // Members count from 1, GL lights from 0: the set {1, 3} writes blocks for
            // gl_LightSource[0] and gl_LightSource[2] and passes a count of 2 to the final line.
            // The count is of chosen lights, not the highest number, because the compensation
            // divides by it.
            AddMLBumpLight(AProgram, k - 1);
            ++count;
        }
    FinishMLBumpFragment(AProgram, count, lightCompensation_);
}

// ---- TGLCustomGLSLMLBumpShader ----

TGLCustomGLSLMLBumpShader::TGLCustomGLSLMLBumpShader(TComponent* AOwner)
    : TGLBaseCustomGLSLBumpShader(AOwner), lights_(this)
{}

void TGLCustomGLSLMLBumpShader::BuildPrograms()
{
    TStrings* fragment = FragmentProgram()->Code();
    BuildMLBumpVertexProgram(VertexProgram()->Code());
    // The head clears the old text, so it must come before the lights; AddLights also writes the
    // final colour and closes main.
    BuildMLBumpFragmentHead(fragment, NormalTexture() != nullptr, SpecularTexture() != nullptr);
    lights_.AddLights(fragment);
}

void TGLCustomGLSLMLBumpShader::LocateUniforms()
{
    inherited::LocateUniforms();
    baseMapLocation_ = Locate("baseMap");
}

void TGLCustomGLSLMLBumpShader::DoApply(TRenderContextInfo& rci, TObject* Sender)
{
    inherited::DoApply(rci, Sender);
    SetUniformInteger(baseMapLocation_, 0);
}

// ---- TGLCustomGLSLMLBumpShaderMT ----

TGLCustomGLSLMLBumpShaderMT::TGLCustomGLSLMLBumpShaderMT(TComponent* AOwner)
    : TGLBaseCustomGLSLBumpShaderMT(AOwner), lights_(this)
{}

void TGLCustomGLSLMLBumpShaderMT::BuildPrograms()
{
    // The same text as in the shader without a main texture. The two differ in where baseMap comes
    // from: here DoApply binds the shader's own main texture to unit 0.
    TStrings* fragment = FragmentProgram()->Code();
    BuildMLBumpVertexProgram(VertexProgram()->Code());
    BuildMLBumpFragmentHead(fragment, NormalTexture() != nullptr, SpecularTexture() != nullptr);
    lights_.AddLights(fragment);
}

// ---- Published classes ----

namespace {

// Shared by the five published shaders, so that they offer these settings under the same names.
// The texture names come before the library; when they are set in this order during loading, they
// wait as pending names until the library arrives.
template <class C> void PublishBumpSettings(TPublisher& p)
{
    p.Property("NormalTextureName", &C::NormalTextureName, &C::SetNormalTextureName);
    p.Property("SpecularTextureName", &C::SpecularTextureName, &C::SetSpecularTextureName);
    // The writer may be an override of a class below the reader's.
    p.Property("MaterialLibrary", static_cast<TGLMaterialLibrary* (C::*)() const>(&C::MaterialLibrary),
               &C::SetMaterialLibrary);
    p.Property("BumpHeight", &C::BumpHeight, &C::SetBumpHeight);
    p.Property("BumpSmoothness", &C::BumpSmoothness, &C::SetBumpSmoothness);
    p.Property("SpecularPower", &C::SpecularPower, &C::SetSpecularPower);
    p.Property("SpecularSpread", &C::SpecularSpread, &C::SetSpecularSpread);
    p.Property("LightPower", &C::LightPower, &C::SetLightPower);
}

template <class C> void PublishLights(TPublisher& p)
{
    // The default is given as the bits of the set holding light 1 alone, so it has to match the
    // set a new shader starts with.
    p.Property("LightSources", &C::LightSources, &C::SetLightSources).Default(TGLLightSourceSet{1}.Bits());
    p.Property("LightCompensation", &C::LightCompensation, &C::SetLightCompensation);
}

} // namespace

void TGLSLBumpShader::Publish(TPublisher& p)
{
    PublishBumpSettings<TGLSLBumpShader>(p);
}

void TGLSLBumpShaderMT::Publish(TPublisher& p)
{
    using C = TGLSLBumpShaderMT;
    p.Property("MainTextureName", &C::MainTextureName, &C::SetMainTextureName);
    PublishBumpSettings<C>(p);
}

void TGLSLBumpShaderAM::Publish(TPublisher& p)
{
    using C = TGLSLBumpShaderAM;
    p.Property("AmbientColor", &C::AmbientColor, nullptr);
    p.Property("DiffuseColor", &C::DiffuseColor, nullptr);
    p.Property("SpecularColor", &C::SpecularColor, nullptr);
    // Not stored because it is derived from the three colours, which are published themselves.
    // Setting a stored mean on loading would make their separate alphas equal.
    p.Property("Alpha", &C::Alpha, &C::SetAlpha).Stored(false);
    p.Property("MainTextureName", &C::MainTextureName, &C::SetMainTextureName);
    PublishBumpSettings<C>(p);
}

void TGLSLMLBumpShader::Publish(TPublisher& p)
{
    PublishBumpSettings<TGLSLMLBumpShader>(p);
    PublishLights<TGLSLMLBumpShader>(p);
}

void TGLSLMLBumpShaderMT::Publish(TPublisher& p)
{
    using C = TGLSLMLBumpShaderMT;
    p.Property("MainTextureName", &C::MainTextureName, &C::SetMainTextureName);
    PublishBumpSettings<C>(p);
    PublishLights<C>(p);
}

} // namespace vx
