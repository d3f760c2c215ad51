/*
 * Draws an object in several passes, one for each entry of a collection, where an entry combines a
 * library material with its own colours, blending mode and texture matrix. DoApply sets up the
 * first entry; each DoUnApply undoes the current one and either sets up the next and asks for
 * another drawing, or restores the state and ends. pass_ carries the position between these calls,
 * so they have to come in that order. Entries hold plain pointers to libraries and materials, and
 * the shader listens to the libraries in order to clear those pointers when their targets go.
 */
#include "engine/effects/GLTextureSharingShader.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/Classes.h"

#include <algorithm>

namespace vx {

void GLTextureSharingShaderInitialization()
{
    RegisterClasses({TGLTextureSharingShader::StaticClass(), TGLTextureSharingShaderMaterials::StaticClass(),
                     TGLTextureSharingShaderMaterial::StaticClass()});
}

void GLTextureSharingShaderFinalization()
{
    // Unregistered in the reverse of the order of registration.
    UnRegisterClass(TGLTextureSharingShaderMaterial::StaticClass());
    UnRegisterClass(TGLTextureSharingShaderMaterials::StaticClass());
    UnRegisterClass(TGLTextureSharingShader::StaticClass());
}

namespace {

// Start value of all four colours of an entry, until they are set or taken over from a library
// material.
constexpr TColorVector kOpaqueBlack{0, 0, 0, 1};

GLenum GLPolygonMode(TPolygonMode mode)
{
    switch (mode) {
    case pmLines:
        return GL_LINE;
    case pmPoints:
        return GL_POINT;
    default:
        return GL_FILL;
    }
}

} // namespace

// --- TGLTextureSharingShaderMaterial ---

TGLTextureSharingShaderMaterial::TGLTextureSharingShaderMaterial(TCollection* Collection)
    : TGLInterfacedCollectionItem(Collection)
{
    // One handler serves all four colours, since a colour change only has to be reported; a
    // coordinate change must also invalidate the texture matrix and so has its own handler.
    const TNotifyEvent colorsChanged = MakeMethod<&TGLTextureSharingShaderMaterial::ColorsChanged>(this);
    emission_ = std::make_unique<TGLColor>(this, kOpaqueBlack, colorsChanged);
    ambient_ = std::make_unique<TGLColor>(this, kOpaqueBlack, colorsChanged);
    diffuse_ = std::make_unique<TGLColor>(this, kOpaqueBlack, colorsChanged);
    specular_ = std::make_unique<TGLColor>(this, kOpaqueBlack, colorsChanged);
    const TNotifyEvent texCoordsChanged = MakeMethod<&TGLTextureSharingShaderMaterial::TexCoordsChanged>(this);
    texOffset_ = std::make_unique<TGLCoordinates2>(this, TVector{0, 0, 0, 0}, csVector);
    texOffset_->OnNotifyChange = texCoordsChanged;
    // The last component is 0, not 1. UpdateTextureMatrix compares with exactly this vector to
    // recognise an unscaled texture, so the two must stay the same.
    texScale_ = std::make_unique<TGLCoordinates2>(this, TVector{1, 1, 1, 0}, csVector);
    texScale_->OnNotifyChange = texCoordsChanged;
}

TGLTextureSharingShaderMaterial::~TGLTextureSharingShaderMaterial() = default;

void TGLTextureSharingShaderMaterial::Publish(TPublisher& p)
{
    using M = TGLTextureSharingShaderMaterial;
    p.Property("TexOffset", &M::TexOffset, &M::SetTexOffset);
    p.Property("TexScale", &M::TexScale, &M::SetTexScale);
    p.Property("BlendingMode", &M::BlendingMode, &M::SetBlendingMode);
    p.Property("Emission", &M::Emission, &M::SetEmission);
    p.Property("Ambient", &M::Ambient, &M::SetAmbient);
    p.Property("Diffuse", &M::Diffuse, &M::SetDiffuse);
    p.Property("Specular", &M::Specular, &M::SetSpecular);
    p.Property("Shininess", &M::Shininess, &M::SetShininess);
    // The library and the name may be set in either order: each setter looks the material up once
    // the other value is present.
    p.Property("MaterialLibrary", &M::MaterialLibrary, &M::SetMaterialLibrary);
    p.Property("LibMaterialName", &M::LibMaterialName, &M::SetLibMaterialName);
}

void TGLTextureSharingShaderMaterial::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLTextureSharingShaderMaterial*>(Source);
    if (source == nullptr) {
        // A source of another class is left to the base class.
        inherited::Assign(Source);
        return;
    }
    SetTexOffset(source->texOffset_.get());
    SetTexScale(source->texScale_.get());
    blendingMode_ = source->blendingMode_;
    emission_->Assign(source->emission_.get());
    ambient_->Assign(source->ambient_.get());
    diffuse_->Assign(source->diffuse_.get());
    specular_->Assign(source->specular_.get());
    shininess_ = source->shininess_;
    // The name first, so that setting the library resolves it.
    libMaterialName_ = source->libMaterialName_;
    SetMaterialLibrary(source->materialLibrary_);
}

TGLTextureSharingShader* TGLTextureSharingShaderMaterial::GetTextureSharingShader() const
{
    // The result is null when the item is in no collection or in one of another class; callers
    // test for that.
    auto* materials = dynamic_cast<TGLTextureSharingShaderMaterials*>(Collection());
    return materials != nullptr ? materials->GetParentShader() : nullptr;
}

void TGLTextureSharingShaderMaterial::NotifyShader()
{
    if (TGLTextureSharingShader* shader = GetTextureSharingShader())
        shader->NotifyChange(this);
}

void TGLTextureSharingShaderMaterial::ColorsChanged(TObject*)
{
    NotifyShader();
}

void TGLTextureSharingShaderMaterial::TexCoordsChanged(TObject*)
{
    // The flag is set before the shader is told, so a matrix requested during the notification is
    // already rebuilt.
    matrixDirty_ = true;
    NotifyShader();
}

void TGLTextureSharingShaderMaterial::SetTexOffset(TGLCoordinates2* value)
{
    texOffset_->Assign(value);
    // Set here as well, so the matrix is rebuilt whether or not Assign fires the change event.
    matrixDirty_ = true;
}

void TGLTextureSharingShaderMaterial::SetTexScale(TGLCoordinates2* value)
{
    texScale_->Assign(value);
    matrixDirty_ = true;
}

std::string TGLTextureSharingShaderMaterial::GetDisplayName() const
{
    // An entry without a library shows as "[.name]".
    const std::string library = materialLibrary_ != nullptr ? materialLibrary_->Name() : std::string();
    return "[" + library + "." + libMaterialName_ + "]";
}

// Binds the entry to a material and, outside loading, overwrites its texture offset and scale,
// blending mode, colours and shininess with those of the material. Values meant to differ from the
// material therefore have to be set after this call. Null clears only the reference; the name and
// the library stay, so the material can be looked up again.
void TGLTextureSharingShaderMaterial::SetLibMaterial(TGLLibMaterial* value)
{
    libMaterial_ = value;
    if (value == nullptr)
        return;
    libMaterialName_ = value->Name();
    TGLMaterialLibrary* library = value->GetMaterialLibrary();
    // Assigned directly, because SetMaterialLibrary would look the name up and call this method
    // again without end.
    materialLibrary_ = library;
    TGLTextureSharingShader* shader = GetTextureSharingShader();
    if (shader != nullptr && library != nullptr)
        shader->ListenTo(library);
    // While the shader is loading, the settings come from the stored properties, and copying the
    // material's values would replace them.
    if (shader != nullptr && shader->ComponentState().Contains(csLoading))
        return;
    texOffset_->Assign(value->TextureOffset());
    texScale_->Assign(value->TextureScale());
    matrixDirty_ = true;
    TGLMaterial* material = value->Material();
    blendingMode_ = material->BlendingMode();
    TGLFaceProperties* front = material->FrontProperties();
    emission_->Assign(front->Emission());
    ambient_->Assign(front->Ambient());
    diffuse_->Assign(front->Diffuse());
    specular_->Assign(front->Specular());
    shininess_ = static_cast<TShininess>(front->Shininess());
}

// Stores the name in any case. With an empty name or no library yet the entry is unresolved, and a
// later SetMaterialLibrary does the lookup.
void TGLTextureSharingShaderMaterial::SetLibMaterialName(const std::string& value)
{
    libMaterialName_ = value;
    if (!value.empty() && materialLibrary_ != nullptr)
        SetLibMaterial(materialLibrary_->LibMaterialByName(value));
    else
        libMaterial_ = nullptr;
}

void TGLTextureSharingShaderMaterial::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    materialLibrary_ = value;
    if (value != nullptr) {
        // Only the new library is registered here. A library that is replaced stays in the
        // shader's list, as other entries may still use it.
        if (TGLTextureSharingShader* shader = GetTextureSharingShader())
            shader->ListenTo(value);
    }
    if (!libMaterialName_.empty() && value != nullptr)
        SetLibMaterial(value->LibMaterialByName(libMaterialName_));
    else
        libMaterial_ = nullptr;
}

// Rebuilds the matrix on demand, so several changes of offset and scale cost one computation. Both
// getters go through here, which keeps the matrix and its unitary flag in step.
void TGLTextureSharingShaderMaterial::UpdateTextureMatrix()
{
    if (!matrixDirty_)
        return;
    const TVector offset = texOffset_->AsVector();
    const TVector scale = texScale_->AsVector();
    // An exact comparison: an offset of 0.25 in one direction is enough to make the matrix count
    // as not unitary, and Apply then loads it.
    matrixIsUnitary_ = offset == TVector{0, 0, 0, 0} && scale == TVector{1, 1, 1, 0};
    textureMatrix_ = matrixIsUnitary_ ? TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}
                                      : CreateScaleAndTranslationMatrix(TVector{scale[0], scale[1], scale[2], 0},
                                                                        TVector{offset[0], offset[1], offset[2], 0});
    matrixDirty_ = false;
}

const TMatrix& TGLTextureSharingShaderMaterial::TextureMatrix()
{
    UpdateTextureMatrix();
    return textureMatrix_;
}

bool TGLTextureSharingShaderMaterial::TextureMatrixIsUnitary()
{
    UpdateTextureMatrix();
    return matrixIsUnitary_;
}

// Sets up the context for one pass from the library material and the entry's own values. The style
// of the material's shader decides when that shader runs: ssHighLevel before the settings here,
// ssLowLevel after them, and ssReplace instead of them. UnApply makes the same distinctions and
// has to be changed together with this method.
void TGLTextureSharingShaderMaterial::Apply(TRenderContextInfo& rci)
{
    if (libMaterial_ == nullptr)
        return;
    TGLShader* shader = libMaterial_->Shader();
    TGLMaterial* material = libMaterial_->Material();
    TGLStateCache& states = *rci.GLStates;
    TXGLUpdateBracket bracket;
    if (shader != nullptr) {
        if (shader->ShaderStyle() == ssHighLevel) {
            shader->Apply(rci, libMaterial_);
        } else if (shader->ShaderStyle() == ssReplace) {
            shader->Apply(rci, libMaterial_);
            bracket.Close();
            // Nothing of the entry itself is used in this case: no colours, blending mode or
            // texture matrix.
            return;
        }
    }
    const bool textured = material->HasTexture() && !material->Texture()->Disabled();
    // UnApply resets the matrix under the same condition. If the two tests differed, a matrix
    // could stay loaded for the next pass.
    if (textured && !TextureMatrixIsUnitary())
        states.SetGLTextureMatrix(TextureMatrix());

    // Has to come before the next test, which reads the lighting state again to choose between lit
    // and unlit colours.
    if (material->MaterialOptions().Contains(moNoLighting) && states.States().Contains(stLighting)) {
        states.UnSetGLState(stLighting);
        ++rci.lightingDisabledCounter;
    }
    if (states.States().Contains(stLighting)) {
        // With lighting on, the four colours and the shininess are the entry's, while the polygon
        // mode is still the library material's. With lighting off, the material's own front
        // properties are applied.
        states.SetGLMaterialColors(GL_FRONT, emission_->Color(), ambient_->Color(), diffuse_->Color(),
                                   specular_->Color(), shininess_);
        states.SetGLPolygonMode(GL_FRONT, GLPolygonMode(material->FrontProperties()->PolygonMode()));
    } else {
        material->FrontProperties()->ApplyNoLighting(rci, GL_FRONT);
    }

    const TFaceCulling culling = material->FaceCulling();
    // Back properties are applied only when back faces will be drawn. With fcBufferDefault the
    // choice follows rci.bufferFaceCull: if that is true and culling is already on, nothing is
    // done; if it is false, culling is switched off and the back side is set up.
    if (states.States().Contains(stCullFace)) {
        if (culling == fcNoCull || (culling == fcBufferDefault && !rci.bufferFaceCull)) {
            states.UnSetGLState(stCullFace);
            material->BackProperties()->Apply(rci, GL_BACK);
        }
    } else if (culling == fcCull || (culling == fcBufferDefault && rci.bufferFaceCull)) {
        states.SetGLState(stCullFace);
    } else {
        material->BackProperties()->Apply(rci, GL_BACK);
    }

    if (!rci.ignoreBlendingRequests) {
        // The entry's blending mode, not the material's, is what lets two entries sharing one
        // material be layered differently.
        ApplyBlendingMode(states, blendingMode_);
    }

    if (material->MaterialOptions().Contains(moIgnoreFog) && states.States().Contains(stFog)) {
        states.UnSetGLState(stFog);
        ++rci.fogDisabledCounter;
    }

    if (material->HasTextureEx()) {
        // One of the two is applied, not both: the main texture if the extended set leaves unit 0
        // free, otherwise the extended set if it has any items.
        if (material->HasTexture() && !material->TextureEx()->IsTextureEnabled(0))
            material->Texture()->Apply(rci);
        else if (material->TextureEx()->Count() > 0)
            material->TextureEx()->Apply(rci);
    } else if (material->HasTexture()) {
        material->Texture()->Apply(rci);
    }

    // Runs last, so a low-level shader finds the colours, blending and textures already in place
    // and can change them.
    if (shader != nullptr && shader->ShaderStyle() == ssLowLevel)
        shader->Apply(rci, libMaterial_);
    bracket.Close();
}

// Undoes Apply in the opposite order: a low-level shader, applied last, goes first, and a
// high-level one goes last. After ssReplace only the shader has anything to undo.
void TGLTextureSharingShaderMaterial::UnApply(TRenderContextInfo& rci)
{
    if (libMaterial_ == nullptr)
        return;
    TGLShader* shader = libMaterial_->Shader();
    TGLMaterial* material = libMaterial_->Material();
    if (shader != nullptr) {
        if (shader->ShaderStyle() == ssLowLevel) {
            shader->UnApply(rci);
        } else if (shader->ShaderStyle() == ssReplace) {
            shader->UnApply(rci);
            return;
        }
    }
    material->UnApply(rci);
    if (material->HasTexture() && !material->Texture()->Disabled() && !TextureMatrixIsUnitary())
        rci.GLStates->ResetGLTextureMatrix();
    if (shader != nullptr && shader->ShaderStyle() == ssHighLevel)
        shader->UnApply(rci);
}

// --- TGLTextureSharingShaderMaterials ---

TGLTextureSharingShaderMaterials::TGLTextureSharingShaderMaterials(TGLTextureSharingShader* AOwner)
    : TOwnedCollection(AOwner, TGLTextureSharingShaderMaterial::StaticClass())
{}

TGLTextureSharingShader* TGLTextureSharingShaderMaterials::GetParentShader() const
{
    return dynamic_cast<TGLTextureSharingShader*>(GetOwner());
}

// --- TGLTextureSharingShader ---

TGLTextureSharingShader::TGLTextureSharingShader(TComponent* AOwner)
    : TGLShader(AOwner), materials_(std::make_unique<TGLTextureSharingShaderMaterials>(this))
{
    // The entries do the whole material set-up themselves, so the style is ssReplace, the one that
    // Apply above treats as standing alone.
    SetShaderStyle(ssReplace);
}

TGLTextureSharingShader::~TGLTextureSharingShader()
{
    // The libraries still in the list are alive, since Notification takes out those being freed.
    // Without this they would keep a callback into a destroyed shader.
    for (TGLMaterialLibrary* library : listenedLibraries_) {
        library->Materials()->RemoveRemovalListener(this);
        library->RemoveFreeNotification(this);
    }
}

void TGLTextureSharingShader::ListenTo(TGLMaterialLibrary* library)
{
    // Entries often share a library and call this whenever they are bound, so a second
    // registration of the same library is skipped.
    if (std::find(listenedLibraries_.begin(), listenedLibraries_.end(), library) != listenedLibraries_.end())
        return;
    listenedLibraries_.push_back(library);
    library->FreeNotification(this);
    // The callback captures this, which is why the destructor must remove it.
    library->Materials()->AddRemovalListener(this, [this](TCollectionItem* item) { LibMaterialRemoved(item); });
}

void TGLTextureSharingShader::LibMaterialRemoved(const TCollectionItem* item)
{
    // The material goes on its own: the references go with it, the names stay.
    for (int i = 0; i < materials_->Count(); ++i) {
        TGLTextureSharingShaderMaterial* entry = materials_->Items(i);
        // An entry cleared here is skipped by Apply and UnApply, but it still counts as a pass.
        if (entry->libMaterial_ == item)
            entry->libMaterial_ = nullptr;
    }
}

void TGLTextureSharingShader::Publish(TPublisher& p)
{
    using S = TGLTextureSharingShader;
    p.Property("Materials", &S::Materials, &S::SetMaterials);
}

TGLTextureSharingShaderMaterial* TGLTextureSharingShader::AddLibMaterial(TGLLibMaterial* ALibMaterial)
{
    TGLTextureSharingShaderMaterial* item = materials_->Add();
    // Bound after being added, so that the item can already reach its shader through the
    // collection, both to listen to the library and to see whether it is loading.
    item->SetLibMaterial(ALibMaterial);
    return item;
}

TGLTextureSharingShaderMaterial* TGLTextureSharingShader::FindLibMaterial(const TGLLibMaterial* ALibMaterial) const
{
    for (int i = 0; i < materials_->Count(); ++i) {
        // A null argument matches the first entry that has no material resolved.
        if (materials_->Items(i)->LibMaterial() == ALibMaterial)
            return materials_->Items(i);
    }
    return nullptr;
}

void TGLTextureSharingShader::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    // Compared by address only: a library being freed is no longer one by its dynamic type.
    if (Operation != opRemove)
        return;
    // Taken out of the list so that the destructor does not call into a freed library.
    std::erase_if(listenedLibraries_,
                  [&](TGLMaterialLibrary* library) { return static_cast<TComponent*>(library) == AComponent; });
    for (int i = 0; i < materials_->Count(); ++i) {
        TGLTextureSharingShaderMaterial* item = materials_->Items(i);
        // Setting null also clears the entry's material, which belongs to the library, and keeps
        // the name.
        if (static_cast<TComponent*>(item->MaterialLibrary()) == AComponent)
            item->SetMaterialLibrary(nullptr);
    }
}

void TGLTextureSharingShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    if (materials_->Count() == 0)
        return;
    glEnable(GL_DEPTH_TEST);
    // The passes draw the same geometry at the same depth. With GL_LESS the second pass would fail
    // against the depth written by the first.
    glDepthFunc(GL_LEQUAL);
    materials_->Items(0)->Apply(rci);
    // pass_ is the number of entries applied so far, and so also the index of the next one.
    pass_ = 1;
}

// Ends one pass and returns true while the object has to be drawn again. With three entries
// DoApply sets up entry 0; the first call here switches to entry 1, the second to entry 2, both
// returning true, and the third only undoes entry 2 and returns false: three drawings in all.
bool TGLTextureSharingShader::DoUnApply(TRenderContextInfo& rci)
{
    if (materials_->Count() == 0)
        return false;
    // Needs a preceding DoApply, as pass_ is 0 otherwise and the index would be -1. The entries
    // must not be removed between the passes either.
    materials_->Items(pass_ - 1)->UnApply(rci);
    if (pass_ < materials_->Count()) {
        materials_->Items(pass_)->Apply(rci);
        ++pass_;
        return true;
    }
    // Blending and alpha test are switched off because the last entry's blending mode may have
    // left them on. The depth test enabled in DoApply stays on.
    glDepthFunc(GL_LESS);
    rci.GLStates->UnSetGLState(stBlend);
    rci.GLStates->UnSetGLState(stAlphaTest);
    pass_ = 0;
    return false;
}

} // namespace vx
