/*
 * Turns material descriptions into OpenGL state and takes that state back after drawing. A
 * TGLMaterial applies its own faces, blending, culling, fog and texture, or hands the whole job to
 * the TGLLibMaterial it is linked to by name, which adds a texture matrix, a second texture and a
 * shader. Apply is balanced by UnApply, and a true result from UnApply asks for another drawing
 * pass. Changes run the opposite way, from colours, textures and shaders up to registered users,
 * which are held as plain pointers and must be detached when either side dies. The last part
 * stores a library as a versioned binary archive.
 */
#include "engine/scene/GLMaterial.h"

#include "engine/base/GLState.h"
#include "engine/base/ApplicationFileIO.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "engine/base/GLUtils.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace vx {

void GLMaterialInitialization()
{
    RegisterClasses({TGLMaterialLibrary::StaticClass(), TGLMaterial::StaticClass(), TGLShader::StaticClass()});
}

void GLMaterialFinalization()
{
    UnRegisterClass(TGLShader::StaticClass());
    UnRegisterClass(TGLMaterial::StaticClass());
    UnRegisterClass(TGLMaterialLibrary::StaticClass());
}

// ---- TGLFaceProperties ----

TGLFaceProperties::TGLFaceProperties(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), ambient_(std::make_unique<TGLColor>(this, TColorVector{0.2f, 0.2f, 0.2f, 1})),
      diffuse_(std::make_unique<TGLColor>(this, TColorVector{0.8f, 0.8f, 0.8f, 1})),
      specular_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1})),
      emission_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 1}))
{}

TGLFaceProperties::~TGLFaceProperties() = default;

void TGLFaceProperties::Publish(TPublisher& p)
{
    using F = TGLFaceProperties;
    p.Property("Ambient", &F::Ambient, &F::SetAmbient);
    p.Property("Diffuse", &F::Diffuse, &F::SetDiffuse);
    p.Property("Emission", &F::Emission, &F::SetEmission);
    p.Property("Shininess", &F::Shininess, &F::SetShininess).Default(0);
    p.Property("PolygonMode", &F::PolygonMode, &F::SetPolygonMode).Default(pmFill);
    p.Property("Specular", &F::Specular, &F::SetSpecular);
}

// Copies colour values and not the TGLColor objects, so each side keeps colours that it owns
// itself. A source of another class is ignored without an error.
void TGLFaceProperties::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLFaceProperties*>(Source);
    if (!source)
        return;
    ambient_->SetDirectColor(source->ambient_->Color());
    diffuse_->SetDirectColor(source->diffuse_->Color());
    specular_->SetDirectColor(source->specular_->Color());
    emission_->SetDirectColor(source->emission_->Color());
    shininess_ = source->shininess_;
    polygonMode_ = source->polygonMode_;
    NotifyChange(this);
}

void TGLFaceProperties::SetAmbient(TGLColor* value)
{
    ambient_->SetDirectColor(value->Color());
    NotifyChange(this);
}

void TGLFaceProperties::SetDiffuse(TGLColor* value)
{
    diffuse_->SetDirectColor(value->Color());
    NotifyChange(this);
}

void TGLFaceProperties::SetSpecular(TGLColor* value)
{
    specular_->SetDirectColor(value->Color());
    NotifyChange(this);
}

void TGLFaceProperties::SetEmission(TGLColor* value)
{
    emission_->SetDirectColor(value->Color());
    NotifyChange(this);
}

void TGLFaceProperties::SetPolygonMode(TPolygonMode value)
{
    if (AssignIfChanged(polygonMode_, value))
        NotifyChange(this);
}

void TGLFaceProperties::SetShininess(int value)
{
    // Streams and scripts may hand any integer; the subrange is 0..128.
    Assert(value >= 0 && value <= 128);
    if (value != shininess_) {
        shininess_ = static_cast<TShininess>(value);
        NotifyChange(this);
    }
}

void TGLFaceProperties::SetPolygonModeOnGL(TRenderContextInfo& rci, GLenum aFace) const
{
    // Indexed by the TPolygonMode value, so the order here must follow the enumeration; the
    // assertion stops a value beyond pmPoints from reading past the table.
    static constexpr GLenum modes[] = {GL_FILL, GL_LINE, GL_POINT};
    Assert(polygonMode_ <= pmPoints);
    rci.GLStates->SetGLPolygonMode(aFace, modes[polygonMode_]);
}

void TGLFaceProperties::Apply(TRenderContextInfo& rci, GLenum aFace)
{
    rci.GLStates->SetGLMaterialColors(aFace, emission_->Color(), ambient_->Color(), diffuse_->Color(),
                                      specular_->Color(), shininess_);
    SetPolygonModeOnGL(rci, aFace);
}

// With lighting off OpenGL ignores the material colours and draws with the current colour, so the
// diffuse colour is sent as that. The current colour has no front or back of its own; only the
// polygon mode still depends on aFace.
void TGLFaceProperties::ApplyNoLighting(TRenderContextInfo& rci, GLenum aFace)
{
    glColor4fv(diffuse_->Color().data());
    SetPolygonModeOnGL(rci, aFace);
}

// ---- TGLShader ----

TGLShader::TGLShader(TComponent* AOwner)
    : TGLUpdateAbleComponent(AOwner), virtualHandle_(std::make_unique<TGLVirtualHandle>())
{}

TGLShader::~TGLShader()
{
    // The handle's destruction event finalises in the handle's context.
    try {
        virtualHandle_->DestroyHandle();
        ReleaseShader();
    } catch (...) {
        // A destructor has nowhere to send a failed release; the users are still detached below.
    }
    // Each user is taken off the list before it is told. Its SetShader(nullptr) calls
    // UnRegisterUser, which then finds nothing to erase, so the loop shortens the list by exactly
    // one each turn.
    while (!users_.empty()) {
        TGLLibMaterial* user = users_.back();
        users_.pop_back();
        user->SetShader(nullptr);
    }
    // The handle is destroyed after this body has run; without its events it cannot call back into
    // a shader that is already half gone.
    virtualHandle_->OnAllocate = {};
    virtualHandle_->OnDestroy = {};
}

void TGLShader::Publish(TPublisher& p)
{
    p.Property("Enabled", &TGLShader::Enabled, &TGLShader::SetEnabled).Default(true);
}

// Initialises the resources on the first use, or on the first one after a release, which it
// recognises by a handle of 0. The active_ flag is set for a disabled shader too, so that the
// balance check in UnApply holds in either case.
void TGLShader::Apply(TRenderContextInfo& rci, TObject* Sender)
{
    // The checks of a drawing make their message only when they fail.
    if (active_)
        Assert(false, "Unbalanced shader application.");
    if (enabled_) {
        if (virtualHandle_->Handle() == 0)
            InitializeShader();
        // A failed initialisation may have disabled the shader.
        if (enabled_)
            DoApply(rci, Sender);
    }
    active_ = true;
}

// True means that DoUnApply wants another pass: active_ stays set, and the caller draws again and
// calls UnApply again. For a shader of two passes the first call returns true and the second
// false, and only the second clears active_. A disabled shader ends after one pass.
bool TGLShader::UnApply(TRenderContextInfo& rci)
{
    if (!active_)
        Assert(false, "Unbalanced shader application.");
    if (enabled_) {
        const bool result = DoUnApply(rci);
        if (!result)
            active_ = false;
        return result;
    }
    active_ = false;
    return false;
}

// The events are connected before the allocation so that it can reach OnVirtualHandleAllocate. The
// initialized_ flag is set before InitializeResources runs, so whatever a failed initialisation
// had already made is still handed to FinalizeResources later.
void TGLShader::InitializeShader()
{
    virtualHandle_->OnAllocate = MakeMethod<&TGLShader::OnVirtualHandleAllocate>(this);
    virtualHandle_->OnDestroy = MakeMethod<&TGLShader::OnVirtualHandleDestroy>(this);
    virtualHandle_->AllocateHandle();
    initialized_ = true;
    InitializeResources();
}

void TGLShader::OnVirtualHandleAllocate(TGLVirtualHandle*, GLuint& handle)
{
    // Stands for no OpenGL object: the code only compares the handle with 0, to tell whether the
    // shader has been initialised.
    handle = 1;
}

void TGLShader::OnVirtualHandleDestroy(TGLVirtualHandle*, GLuint& handle)
{
    FinalizeShader();
    handle = 0;
}

// The flag is cleared before the resources go, so a second arrival does nothing. That happens in
// ReleaseShader, which finalises first and then destroys the handle, whose OnDestroy event leads
// here again.
void TGLShader::FinalizeShader()
{
    if (initialized_) {
        initialized_ = false;
        FinalizeResources();
    }
}

// Frees the resources so that the next Apply builds them anew. They belong to the context of the
// handle, so a context that is not current is activated for the call and deactivated afterwards,
// on the failure path too. A shader that was never initialised has nothing to free.
void TGLShader::ReleaseShader()
{
    if (virtualHandle_->Handle() == 0 || !initialized_)
        return;
    TGLContext* context = virtualHandle_->RenderingContext();
    const bool activated = context != nullptr && !context->Active();
    if (activated)
        context->Activate();
    try {
        FinalizeShader();
    } catch (...) {
        if (activated)
            context->Deactivate();
        throw;
    }
    if (activated)
        context->Deactivate();
    virtualHandle_->DestroyHandle();
}

// Inside an update bracket nothing happens, as EndUpdate makes up for it. Users are walked from
// the last to the first, so with three users the third may leave during its own call and index 1
// still means the second. The resources are released last, which makes the next Apply initialise
// the shader with the changed settings.
void TGLShader::NotifyChange(TObject*)
{
    if (updateCount_ > 0)
        return;
    // A user may unregister while it hears of the change.
    for (int i = static_cast<int>(users_.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(users_.size()))
            users_[i]->NotifyUsers();
    ReleaseShader();
}

void TGLShader::BeginUpdate()
{
    ++updateCount_;
}

// Only the outermost bracket notifies: a count of 2 falls to 1 silently, and 1 to 0 sends the
// change. It is sent whether or not a property changed in between, so closing a bracket always
// releases the resources.
void TGLShader::EndUpdate()
{
    --updateCount_;
    if (updateCount_ == 0)
        NotifyChange(this);
}

void TGLShader::SetEnabled(bool value)
{
    // A switch between Apply and the last UnApply would send UnApply down the other branch, and a
    // DoApply would be left without its DoUnApply. The check comes first, so even setting the
    // present value is refused while the shader is active.
    Assert(!active_, "Shader is active.");
    if (AssignIfChanged(enabled_, value))
        NotifyChange(this);
}

void TGLShader::RegisterUser(TGLLibMaterial* libMaterial)
{
    if (std::find(users_.begin(), users_.end(), libMaterial) == users_.end())
        users_.push_back(libMaterial);
}

void TGLShader::UnRegisterUser(TGLLibMaterial* libMaterial)
{
    auto it = std::find(users_.begin(), users_.end(), libMaterial);
    if (it != users_.end())
        users_.erase(it);
}

void TGLShader::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLShader*>(Source)) {
        shaderStyle_ = source->shaderStyle_;
        failedInitAction_ = source->failedInitAction_;
        SetEnabled(source->enabled_);
    } else {
        inherited::Assign(Source);
    }
}

std::string TGLShader::NotSupportedMessage() const
{
    return "Your hardware/driver doesn't support shader " + ClassName() + "!";
}

// Carries out the reaction selected by failedInitAction_; enabled_ is not touched here. With
// fiaReRaiseException the message of the caller is thrown, or the general one when the caller has
// none.
void TGLShader::ReactToFailedInit(const std::string& LastErrorMessage)
{
    switch (failedInitAction_) {
    case fiaSilentDisable:
        break;
    case fiaRaiseStandardException:
        throw EGLShaderException(NotSupportedMessage());
    case fiaRaiseHandledException:
        // Visible to a debugger only.
        try {
            throw EGLShaderException(NotSupportedMessage());
        } catch (const EGLShaderException&) {
        }
        break;
    case fiaReRaiseException:
        throw EGLShaderException(LastErrorMessage.empty() ? NotSupportedMessage() : LastErrorMessage);
    default:
        Assert(false, "Error: unknown type!");
    }
}

// The blending and alpha-test states and functions of a blending mode, through the state cache.
void ApplyBlendingMode(TGLStateCache& states, TBlendingMode mode)
{
    const bool blend = mode == bmTransparency || mode == bmAdditive || mode == bmModulate;
    if (blend)
        states.SetGLState(stBlend);
    else
        states.UnSetGLState(stBlend);
    // Only bmOpaque leaves the alpha test off. The three blended modes run with both blending and
    // the alpha test, and the two alpha-test modes with the test alone.
    if (mode == bmOpaque)
        states.UnSetGLState(stAlphaTest);
    else
        states.SetGLState(stAlphaTest);
    switch (mode) {
    case bmTransparency:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    // Adds the source, weighted by its alpha, to what is there: a source of 0.5 with alpha 0.5
    // over 0.3 gives 0.25 + 0.3 = 0.55.
    case bmAdditive:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case bmAlphaTest50:
        glAlphaFunc(GL_GEQUAL, 0.5f);
        break;
    case bmAlphaTest100:
        glAlphaFunc(GL_GEQUAL, 1.0f);
        break;
    case bmModulate:
        // Multiplies source and destination, so it can only darken: 0.5 drawn over 0.8 gives 0.4.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    default:
        break;
    }
}

// ---- TGLLibMaterial ----

int32_t GetLibMaterialNameHash(const std::string& name)
{
    // Starts from the length, then doubles and adds each byte: "AC" runs 2, 69, 205. "BA" runs 2,
    // 70, 205, so equal keys do not prove equal names. The arithmetic is unsigned because long
    // names overflow, and unsigned overflow wraps around.
    uint32_t h = static_cast<uint32_t>(name.size());
    for (unsigned char c : name)
        h = 2 * h + c;
    return static_cast<int32_t>(h);
}

TGLLibMaterial::TGLLibMaterial(TCollection* ACollection)
    : TCollectionItem(ACollection), material_(std::make_unique<TGLMaterial>(this)),
      textureOffset_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csPoint)),
      textureScale_(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 0}, csPoint))
{
    // Asking for Texture() creates the texture at once, so that the event has something to be
    // attached to.
    material_->Texture()->OnTextureNeeded = MakeMethod<&TGLLibMaterial::DoOnTextureNeeded>(this);
    textureOffset_->OnNotifyChange = MakeMethod<&TGLLibMaterial::CoordinatesChanged>(this);
    textureScale_->OnNotifyChange = MakeMethod<&TGLLibMaterial::CoordinatesChanged>(this);
    // When the collection heard of this item only the base part existed, so its Notify could not
    // index it; the name is made and indexed here instead. Successive new materials become
    // LibMaterial, LibMaterial1, LibMaterial2 and so on.
    if (auto* materials = dynamic_cast<TGLLibMaterials*>(ACollection)) {
        name_ = materials->MakeUniqueName("LibMaterial");
        materials->IndexName(this, name_);
    } else {
        name_ = "LibMaterial";
    }
    nameHashKey_ = GetLibMaterialNameHash(name_);
}

TGLLibMaterial::~TGLLibMaterial()
{
    SetShader(nullptr);
    SetTexture2Name("");
    // DetachFromLibMaterial and ForgetTexture2 clear the pointers the users hold but do not call
    // UnregisterUser. They must stay that way, since unregistering would erase from users_ while
    // this loop walks it.
    for (TObject* user : users_) {
        if (auto* material = dynamic_cast<TGLMaterial*>(user))
            material->DetachFromLibMaterial();
        else if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user))
            libMaterial->ForgetTexture2(this);
    }
    users_.clear();
}

void TGLLibMaterial::Publish(TPublisher& p)
{
    using L = TGLLibMaterial;
    p.Property("Name", &L::Name, &L::SetName);
    p.Property("Material", &L::Material, &L::SetMaterial);
    p.Property("Tag", &L::Tag, &L::SetTag).Default(0);
    p.Property("TextureOffset", &L::TextureOffset, &L::SetTextureOffset);
    p.Property("TextureScale", &L::TextureScale, &L::SetTextureScale);
    p.Property("Texture2Name", &L::Texture2Name, &L::SetTexture2Name);
    p.Property("Shader", &L::Shader, &L::SetShader);
}

// A name that is taken gets a number, so a second Stone becomes Stone1. While the owning library
// is loading, the name is kept exactly as read, because links stored in the stream refer to it;
// two materials may then share a name, and GetLibMaterialByName settles which one counts.
void TGLLibMaterial::SetName(const TGLLibMaterialName& value)
{
    if (value == name_)
        return;
    auto* materials = dynamic_cast<TGLLibMaterials*>(Collection());
    TComponent* library = materials ? materials->Owner() : nullptr;
    if (materials == nullptr || (library && library->ComponentState().Contains(csLoading)) ||
        materials->GetLibMaterialByName(value) == this)
        name_ = value;
    else
        name_ = materials->MakeUniqueName(value);
    nameHashKey_ = GetLibMaterialNameHash(name_);
    if (materials != nullptr) {
        // The index is updated before NameChanged, so that a search made in answer to it finds the
        // new name.
        materials->IndexName(this, name_);
        materials->NameChanged();
    }
}

// Only drops the old link and keeps the new name. The material itself is looked up by the next
// Apply that needs it, so the name may be set before a material of that name exists.
void TGLLibMaterial::SetTexture2Name(const TGLLibMaterialName& value)
{
    if (value == texture2Name_)
        return;
    if (libMatTexture2_) {
        libMatTexture2_->UnregisterUser(this);
        libMatTexture2_ = nullptr;
    }
    texture2Name_ = value;
    NotifyUsers();
}

void TGLLibMaterial::ForgetTexture2(TGLLibMaterial* texture2Material)
{
    if (libMatTexture2_ == texture2Material) {
        libMatTexture2_ = nullptr;
        texture2Name_.clear();
    }
}

void TGLLibMaterial::SetShader(TGLShader* value)
{
    if (value == shader_)
        return;
    if (shader_)
        shader_->UnRegisterUser(this);
    shader_ = value;
    if (shader_)
        shader_->RegisterUser(this);
    NotifyUsers();
}

void TGLLibMaterial::RegisterUserObject(TObject* user)
{
    // A user may be listed only once: UnregisterUserObject erases a single entry, so a second one
    // would remain as a pointer to an object that may be gone.
    Assert(std::find(users_.begin(), users_.end(), user) == users_.end());
    users_.push_back(user);
}

void TGLLibMaterial::UnregisterUserObject(TObject* user)
{
    auto it = std::find(users_.begin(), users_.end(), user);
    if (it != users_.end())
        users_.erase(it);
}

void TGLLibMaterial::NotifyChange(TObject*)
{
    NotifyUsers();
}

void TGLLibMaterial::NotifyTexMapChange(TObject*)
{
    NotifyUsersOfTexMapChange();
}

// Passes a change on to all users, including library materials that use this one as second
// texture. The count goes up before the notifying_ test, so that Apply notices even a change that
// arrives during a notification. The flag ends the recursion when two materials name each other as
// second texture. The loop uses an index and reads the size each turn, so a user registered
// meanwhile does no harm to it.
void TGLLibMaterial::NotifyUsers()
{
    ++changeCount_;
    if (notifying_)
        return;
    notifying_ = true;
    try {
        for (size_t i = 0; i < users_.size(); ++i) {
            TObject* user = users_[i];
            if (auto* obj = dynamic_cast<TGLUpdateAbleObject*>(user))
                obj->NotifyChange(this);
            else if (auto* comp = dynamic_cast<TGLUpdateAbleComponent*>(user))
                comp->NotifyChange(this);
            else {
                auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user);
                Assert(libMaterial != nullptr);
                libMaterial->NotifyUsers();
            }
        }
    } catch (...) {
        notifying_ = false;
        throw;
    }
    notifying_ = false;
}

// Works as NotifyUsers does, but prefers the texture notification where a user understands it.
// That test comes before the one for plain TGLUpdateAbleObject because such a user is both, and
// the plain test would hide the more specific call. Users without it get an ordinary change.
void TGLLibMaterial::NotifyUsersOfTexMapChange()
{
    ++changeCount_;
    if (notifying_)
        return;
    notifying_ = true;
    try {
        for (size_t i = 0; i < users_.size(); ++i) {
            TObject* user = users_[i];
            if (auto* texMapUser = dynamic_cast<IGLTextureChangeNotifiable*>(user);
                texMapUser && dynamic_cast<TGLUpdateAbleObject*>(user))
                texMapUser->NotifyTexMapChange(this);
            else if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user))
                libMaterial->NotifyUsersOfTexMapChange();
            else if (auto* obj = dynamic_cast<TGLUpdateAbleObject*>(user))
                obj->NotifyChange(this);
            else if (auto* comp = dynamic_cast<TGLUpdateAbleComponent*>(user))
                comp->NotifyChange(this);
        }
    } catch (...) {
        notifying_ = false;
        throw;
    }
    notifying_ = false;
}

// ---- TGLLibMaterials ----

TGLLibMaterials::TGLLibMaterials(TComponent* AOwner) : TOwnedCollection(AOwner, TGLLibMaterial::StaticClass()) {}

// Returns the root itself when it is free, otherwise the root with the lowest free number: with
// Stone, Stone1 and Stone3 taken the result is Stone2.
std::string TGLLibMaterials::MakeUniqueName(const std::string& nameRoot) const
{
    const auto taken = [this](const std::string& name) { return byName_.contains(name); };
    if (!taken(nameRoot))
        return nameRoot;
    for (int i = 1;; ++i) {
        std::string candidate = nameRoot + std::to_string(i);
        if (!taken(candidate))
            return candidate;
    }
}

TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& AName) const
{
    const auto found = byName_.find(AName);
    if (found == byName_.end())
        return nullptr;
    const std::vector<TGLLibMaterial*>& named = found->second;
    if (named.size() == 1)
        return named.front();
    // Materials sharing a name (as a stream read them): the first in the collection's order.
    TGLLibMaterial* first = nullptr;
    int firstIndex = 0;
    // The list is in the order of indexing, which renaming and moving make different from the
    // order of the collection, so the smallest index has to be searched for.
    for (TGLLibMaterial* material : named)
        if (const int index = material->Index(); first == nullptr || index < firstIndex) {
            first = material;
            firstIndex = index;
        }
    return first;
}

void TGLLibMaterials::IndexName(TGLLibMaterial* material, const std::string& name)
{
    // Without this the material would also stay listed under its old name, and the emplace below
    // would keep the old entry in nameOf_.
    UnindexName(material);
    byName_[name].push_back(material);
    nameOf_.emplace(material, name);
}

// Finds the name through nameOf_ and uses the item only as a pointer to compare, so it also works
// for an item that is being destroyed and can no longer be asked for its name. An item that was
// never indexed is ignored.
void TGLLibMaterials::UnindexName(const TCollectionItem* item)
{
    const auto known = nameOf_.find(item);
    if (known == nameOf_.end())
        return;
    const auto named = byName_.find(known->second);
    if (named != byName_.end()) {
        std::vector<TGLLibMaterial*>& list = named->second;
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
        // An empty list must not remain, since MakeUniqueName takes the mere presence of the key
        // as a name in use.
        if (list.empty())
            byName_.erase(named);
    }
    nameOf_.erase(known);
}

int TGLLibMaterials::IndexOf(const TGLLibMaterial* Item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i) == Item)
            return i;
    return -1;
}

int TGLLibMaterials::GetMaterialIndex(const TGLMaterial* Material) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Material() == Material)
            return i;
    return -1;
}

// Material()->Texture() creates a missing texture, so the search leaves a texture behind in the
// materials it passes.
int TGLLibMaterials::GetTextureIndex(const TGLTexture* Texture) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Material()->Texture() == Texture)
            return i;
    return -1;
}

std::string TGLLibMaterials::GetNameOfTexture(const TGLTexture* Texture) const
{
    const int index = GetTextureIndex(Texture);
    return index >= 0 ? Items(index)->Name() : std::string();
}

std::string TGLLibMaterials::GetNameOfLibMaterial(const TGLLibMaterial* Material) const
{
    const int index = IndexOf(Material);
    return index >= 0 ? Items(index)->Name() : std::string();
}

void TGLLibMaterials::SetNamesToTStrings(TStrings* aStrings) const
{
    aStrings->BeginUpdate();
    try {
        aStrings->Clear();
        for (int i = 0; i < Count(); ++i)
            aStrings->AddObject(Items(i)->Name(), Items(i));
    } catch (...) {
        aStrings->EndUpdate();
        throw;
    }
    aStrings->EndUpdate();
}

// Repeats until a pass deletes nothing, because deleting one material may take away the last use
// of another. If entry 1 is used only by entry 0, the first pass skips 1 and deletes 0, the second
// deletes the survivor, and the third ends the loop. Each pass runs downwards so that Delete(i)
// does not shift entries still to be visited.
void TGLLibMaterials::DeleteUnusedMaterials()
{
    BeginUpdate();
    try {
        bool freed = true;
        while (freed) {
            freed = false;
            for (int i = Count() - 1; i >= 0; --i) {
                if (!Items(i)->IsUsed()) {
                    Delete(i);
                    freed = true;
                }
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- TGLMaterial ----

TGLMaterial::TGLMaterial(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), frontProperties_(std::make_unique<TGLFaceProperties>(this))
{}

TGLMaterial::~TGLMaterial()
{
    if (currentLibMaterial_)
        currentLibMaterial_->UnregisterUser(this);
}

void TGLMaterial::Publish(TPublisher& p)
{
    using M = TGLMaterial;
    p.Property("BackProperties", &M::GetBackPropertiesForStream, &M::SetBackProperties).Stored(&M::StoreMaterialProps);
    p.Property("FrontProperties", &M::FrontProperties, &M::SetFrontProperties).Stored(&M::StoreMaterialProps);
    p.Property("BlendingMode", &M::BlendingMode, &M::SetBlendingMode)
        .Default(bmTransparency)
        .Stored(&M::StoreMaterialProps);
    p.Property("Texture", &M::GetTextureForStream, &M::SetTexture).Stored(&M::StoreMaterialProps);
    p.Property("MaterialOptions", &M::MaterialOptions, &M::SetMaterialOptions).Default(TMaterialOptions{}.Bits());
    p.Property("FaceCulling", &M::FaceCulling, &M::SetFaceCulling).Default(fcBufferDefault);
    p.Property("MaterialLibrary", &M::MaterialLibrary, &M::SetMaterialLibrary);
    p.Property("LibMaterialName", &M::LibMaterialName, &M::SetLibMaterialName);
    p.Property("TextureEx", &M::GetTextureExForStream, &M::SetTextureEx).Stored(&M::StoreTextureEx);
}

// Created on the first request, with default colours. Code that only wants to know whether there
// are back properties has to test backProperties_, as Assign does.
TGLFaceProperties* TGLMaterial::BackProperties()
{
    if (!backProperties_)
        backProperties_ = std::make_unique<TGLFaceProperties>(this);
    return backProperties_.get();
}

void TGLMaterial::SetFrontProperties(TGLFaceProperties* value)
{
    frontProperties_->Assign(value);
    NotifyChange(this);
}

void TGLMaterial::SetBackProperties(TGLFaceProperties* value)
{
    BackProperties()->Assign(value);
    NotifyChange(this);
}

void TGLMaterial::SetBlendingMode(TBlendingMode value)
{
    if (AssignIfChanged(blendingMode_, value))
        NotifyChange(this);
}

void TGLMaterial::SetMaterialOptions(TMaterialOptions value)
{
    if (AssignIfChanged(materialOptions_, value))
        NotifyChange(this);
}

void TGLMaterial::SetFaceCulling(TFaceCulling value)
{
    if (AssignIfChanged(faceCulling_, value))
        NotifyChange(this);
}

TGLTexture* TGLMaterial::Texture()
{
    if (!texture_)
        texture_ = std::make_unique<TGLTexture>(this);
    return texture_.get();
}

void TGLMaterial::SetTexture(TGLTexture* value)
{
    if (value)
        Texture()->Assign(value);
    else
        texture_.reset();
}

TGLTextureEx* TGLMaterial::TextureEx()
{
    if (!textureEx_)
        textureEx_ = std::make_unique<TGLTextureEx>(this);
    return textureEx_.get();
}

// A null value is passed on to an extension that exists, but does not cause one to be created.
void TGLMaterial::SetTextureEx(TGLTextureEx* value)
{
    if (value || textureEx_)
        TextureEx()->Assign(value);
}

void TGLMaterial::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    materialLibrary_ = value;
    // Looks the kept name up again in the new library, so library and name may be set in either
    // order.
    SetLibMaterialName(libMaterialName_);
}

void TGLMaterial::SetLibMaterialName(const std::string& value)
{
    TGLLibMaterial* found = materialLibrary_ ? materialLibrary_->Materials()->GetLibMaterialByName(value) : nullptr;
    // Follow the chain of links from the found material; 16 of them is taken for a cycle, and so is a chain
    // that comes back to this material (the link would close it).
    int count = 0;
    // Each turn goes from a library entry to the entry its own material names. Suppose this
    // material belongs to entry A and is to be linked to B, which links back to A: the first turn
    // passes B, the second reaches A, whose material is this one, and count is forced to 16. An
    // honest chain may have up to 15 entries.
    for (TGLLibMaterial* m = found; m && count < 16;) {
        ++count;
        TGLMaterial* linked = m->Material();
        if (linked == this) {
            count = 16;
            break;
        }
        m = linked->materialLibrary_
                ? linked->materialLibrary_->Materials()->GetLibMaterialByName(linked->libMaterialName_)
                : nullptr;
    }
    // Checked before anything is stored, so a refused name leaves the present link as it was.
    Assert(count < 16, "Error: Cyclic material reference detected!");
    // The name is kept even when no material was found for it; the link is then empty and the
    // material applies its own properties.
    libMaterialName_ = value;
    if (found != currentLibMaterial_)
        Relink(found);
}

// The old entry is left before the new one is joined, and either may be null. The change is
// announced as a texture change because the texture in effect is that of the linked entry.
void TGLMaterial::Relink(TGLLibMaterial* found)
{
    if (currentLibMaterial_)
        currentLibMaterial_->UnregisterUser(this);
    currentLibMaterial_ = found;
    if (currentLibMaterial_)
        currentLibMaterial_->RegisterUser(this);
    NotifyTexMapChange(this);
}

// Links to an entry the caller already has, without the search by name and without the check for
// cycles. The caller must make sure that Material belongs to MaterialLibrary and that its own
// chain of links does not lead back here.
void TGLMaterial::QuickAssignMaterial(TGLMaterialLibrary* MaterialLibrary, TGLLibMaterial* Material)
{
    materialLibrary_ = MaterialLibrary;
    libMaterialName_ = Material ? Material->Name() : std::string();
    if (Material != currentLibMaterial_)
        Relink(Material);
}

void TGLMaterial::DetachFromLibMaterial()
{
    materialLibrary_ = nullptr;
    libMaterialName_.clear();
    currentLibMaterial_ = nullptr;
}

void TGLMaterial::NotifyChange(TObject*)
{
    if (auto* notifiable = dynamic_cast<IGLChangeNotifiable*>(Owner()))
        notifiable->NotifyChange(this);
}

// An owner that does not distinguish texture changes is told of an ordinary change, so the news is
// not lost.
void TGLMaterial::NotifyTexMapChange(TObject*)
{
    if (auto* notifiable = dynamic_cast<IGLTextureChangeNotifiable*>(Owner()))
        notifiable->NotifyTexMapChange(this);
    else
        NotifyChange(this);
}

bool TGLMaterial::UnitZeroClaimedByTextureEx() const
{
    return textureEx_ && textureEx_->IsTextureEnabled(0);
}

void TGLMaterial::Apply(TRenderContextInfo& rci)
{
    // A linked material uses nothing of its own: faces, blending and textures all come from the
    // library entry.
    if (currentLibMaterial_) {
        currentLibMaterial_->Apply(rci);
        return;
    }
    TGLStateCache& states = *rci.GLStates;
    // What this material finds is the state without a library material left applied by the previous object.
    states.UnApplyDeferred();
    // A material nested inside one that switched lighting (or fog) off counts too, so that only the outermost
    // UnApply switches it on again.
    if (materialOptions_.Contains(moNoLighting)) {
        // The counter records how many nested materials want lighting off. The outer one switches
        // it off and makes the count 1, an inner one finds it off and makes it 2; their UnApply
        // calls go to 1 and then 0, and only 0 switches it on. If lighting was off from the start
        // the count stays 0 and UnApply leaves lighting alone. Fog below is counted in the same
        // manner.
        if (states.States().Contains(stLighting)) {
            states.UnSetGLState(stLighting);
            ++rci.lightingDisabledCounter;
        } else if (rci.lightingDisabledCounter > 0) {
            ++rci.lightingDisabledCounter;
        }
    }
    // Asks for the state itself and not for the option, since lighting may also be off because of
    // an enclosing material or the scene.
    if (states.States().Contains(stLighting))
        frontProperties_->Apply(rci, GL_FRONT);
    else
        frontProperties_->ApplyNoLighting(rci, GL_FRONT);

    Assert(faceCulling_ <= fcNoCull);
    // Back properties are sent only when back faces will be drawn. With fcBufferDefault the choice
    // follows rci.bufferFaceCull: culling on and bufferFaceCull false switches culling off and
    // applies the back side, while culling off and bufferFaceCull true switches it on. When
    // culling is on and wanted, nothing has to change.
    if (states.States().Contains(stCullFace)) {
        if (faceCulling_ == fcNoCull || (faceCulling_ == fcBufferDefault && !rci.bufferFaceCull)) {
            states.UnSetGLState(stCullFace);
            BackProperties()->Apply(rci, GL_BACK);
        }
    } else if (faceCulling_ == fcCull || (faceCulling_ == fcBufferDefault && rci.bufferFaceCull)) {
        states.SetGLState(stCullFace);
    } else {
        BackProperties()->Apply(rci, GL_BACK);
    }

    if (!rci.ignoreBlendingRequests) {
        Assert(blendingMode_ <= bmModulate);
        ApplyBlendingMode(states, blendingMode_);
    }

    if (materialOptions_.Contains(moIgnoreFog)) {
        if (states.States().Contains(stFog)) {
            states.UnSetGLState(stFog);
            ++rci.fogDisabledCounter;
        } else if (rci.fogDisabledCounter > 0) {
            ++rci.fogDisabledCounter;
        }
    }

    // Calls either the plain texture or the extension, not both. An extension with an enabled
    // texture on unit 0 takes precedence; if unit 0 is free there, an existing plain texture is
    // applied. An extension without items is skipped.
    if (!textureEx_) {
        if (texture_)
            texture_->Apply(rci);
    } else if (texture_ && !textureEx_->IsTextureEnabled(0)) {
        texture_->Apply(rci);
    } else if (textureEx_->Count() > 0) {
        textureEx_->Apply(rci);
    }
}

bool TGLMaterial::DeferUnApply(TRenderContextInfo& rci)
{
    // The state cache keeps track of a library entry, so a material without a link cannot be left
    // applied and answers false.
    return currentLibMaterial_ != nullptr && currentLibMaterial_->DeferUnApply(rci);
}

bool TGLMaterial::UnApply(TRenderContextInfo& rci)
{
    if (currentLibMaterial_)
        return currentLibMaterial_->UnApply(rci);
    // Restores the function that the blended modes depend on: ApplyBlendingMode switches the alpha
    // test on for them without choosing a function. If GL_GEQUAL 0.5 stayed in force, the next
    // transparent object would lose its fragments with alpha below 0.5; with GL_GREATER 0 only
    // those with alpha 0 are dropped.
    if (blendingMode_ == bmAlphaTest50 || blendingMode_ == bmAlphaTest100)
        glAlphaFunc(GL_GREATER, 0);
    if (materialOptions_.Contains(moNoLighting) && rci.lightingDisabledCounter > 0) {
        if (--rci.lightingDisabledCounter == 0)
            rci.GLStates->SetGLState(stLighting);
    }
    if (materialOptions_.Contains(moIgnoreFog) && rci.fogDisabledCounter > 0) {
        if (--rci.fogDisabledCounter == 0)
            rci.GLStates->SetGLState(stFog);
    }
    if (texture_ && !texture_->Disabled() && !UnitZeroClaimedByTextureEx())
        texture_->UnApply(rci);
    else if (textureEx_)
        textureEx_->UnApply(rci);
    // Further passes are asked for by shaders only, and those belong to library materials.
    return false;
}

void TGLMaterial::PrepareBuildList()
{
    if (texture_ && !texture_->Disabled())
        texture_->PrepareBuildList();
}

void TGLMaterial::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLMaterial*>(Source);
    if (!source) {
        inherited::Assign(Source);
        return;
    }
    // A part the source does not have is removed here too, so that no back side or texture of the
    // earlier material survives the copy.
    if (source->backProperties_)
        BackProperties()->Assign(source->backProperties_.get());
    else
        backProperties_.reset();
    frontProperties_->Assign(source->frontProperties_.get());
    blendingMode_ = source->blendingMode_;
    materialOptions_ = source->materialOptions_;
    if (source->texture_)
        Texture()->Assign(source->texture_.get());
    else
        texture_.reset();
    faceCulling_ = source->faceCulling_;
    materialLibrary_ = source->materialLibrary_;
    // Needs materialLibrary_ to be set already, as the name is looked up there. It also registers
    // this material with the entry found, which copying the pointer alone would not do.
    SetLibMaterialName(source->libMaterialName_);
    // Creates an extension on both sides where there was none, so an empty one is quite usual;
    // this is why Apply looks at Count() and not just at the pointer.
    TextureEx()->Assign(source->TextureEx());
    NotifyChange(this);
}

void TGLMaterial::Loaded()
{
    if (textureEx_)
        textureEx_->Loaded();
}

void TGLMaterial::DestroyHandles()
{
    if (texture_)
        texture_->DestroyHandles();
}

// Follows the links down to the material that is really applied. The recursion ends because
// SetLibMaterialName refuses cycles.
bool TGLMaterial::Blended() const
{
    if (currentLibMaterial_)
        return currentLibMaterial_->Material()->Blended();
    return blendingMode_ == bmTransparency || blendingMode_ == bmAdditive || blendingMode_ == bmModulate;
}

bool TGLMaterial::HasSecondaryTexture() const
{
    // The pointer is filled in by TGLLibMaterial::Apply, so a second texture that has only been
    // named does not count until the entry has been applied once.
    return currentLibMaterial_ && currentLibMaterial_->libMatTexture2_;
}

TGLTexture* TGLMaterial::GetActualPrimaryTexture()
{
    return currentLibMaterial_ ? currentLibMaterial_->Material()->Texture() : Texture();
}

TGLMaterial* TGLMaterial::GetActualPrimaryMaterial()
{
    return currentLibMaterial_ ? currentLibMaterial_->Material() : this;
}

// ---- TGLLibMaterial: material, texture matrix, application ----

void TGLLibMaterial::SetTextureOffset(TGLCoordinates3* value)
{
    textureOffset_->SetDirectVector(value->AsVector());
    CalculateTextureMatrix();
}

void TGLLibMaterial::SetTextureScale(TGLCoordinates3* value)
{
    textureScale_->SetDirectVector(value->AsVector());
    CalculateTextureMatrix();
}

void TGLLibMaterial::CoordinatesChanged(TObject*)
{
    CalculateTextureMatrix();
}

// The identity flag lets Apply and UnApply leave the texture matrix alone. In that case
// textureMatrix_ keeps its earlier contents, so it may be read only while the flag is false. The
// users are told in both cases.
void TGLLibMaterial::CalculateTextureMatrix()
{
    const TVector& offset = textureOffset_->AsVector();
    const TVector& scale = textureScale_->AsVector();
    if (offset == TVector{0, 0, 0, 0} && scale == TVector{1, 1, 1, 0}) {
        textureMatrixIsIdentity_ = true;
    } else {
        textureMatrixIsIdentity_ = false;
        textureMatrix_ = CreateScaleAndTranslationMatrix(scale, offset);
    }
    NotifyUsers();
}

void TGLLibMaterial::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLLibMaterial*>(Source);
    if (!source) {
        inherited::Assign(Source);
        return;
    }
    auto* materials = dynamic_cast<TGLLibMaterials*>(Collection());
    // A copy inside the same library must not take the name of its source: copying Stone gives
    // Stone1. In a library where the name is free it is kept.
    name_ = materials ? materials->MakeUniqueName(source->name_) : source->name_;
    nameHashKey_ = GetLibMaterialNameHash(name_);
    if (materials != nullptr) {
        materials->IndexName(this, name_);
        materials->NameChanged();
    }
    material_->Assign(source->material_.get());
    textureOffset_->Assign(source->textureOffset_.get());
    textureScale_->Assign(source->textureScale_.get());
    texture2Name_ = source->texture2Name_;
    shader_ = source->shader_;
    CalculateTextureMatrix();
}

void TGLLibMaterial::Apply(TRenderContextInfo& rci)
{
    TGLStateCache& states = *rci.GLStates;
    if (states.Deferred() != nullptr) {
        // Still applied from the previous object: taken over unless something changed since. Any other material
        // left applied is unapplied before this one starts.
        const TGLTexture* texture = material_->texture_.get();
        // Resuming needs equal change counts, a texture without pending changes and the consent of
        // the state cache, which is asked last. The return then skips the whole application, as
        // the state is still in place.
        if (states.Deferred() == this && !rci.amalgamating && changeCountWhenApplied_ == changeCount_ &&
            (texture == nullptr || texture->Changes().Empty()) && states.ResumeDeferred(this))
            return;
        states.UnApplyDeferred();
    }
    // Taken before the work starts, so that a change made during the application leaves the counts
    // different and prevents the result from being resumed.
    changeCountWhenApplied_ = changeCount_;
    TXGLUpdateBracket bracket;
    if (shader_) {
        // The style decides where the shader stands. An ssHighLevel shader is applied before the
        // material and unapplied after it, an ssLowLevel one is applied after it and unapplied
        // before it, and ssReplace takes the place of the material, whose own states are then not
        // touched at all.
        if (shader_->ShaderStyle() == ssHighLevel) {
            shader_->Apply(rci, this);
        } else if (shader_->ShaderStyle() == ssReplace) {
            shader_->Apply(rci, this);
            bracket.Close();
            return;
        }
    }
    bool multitextured = false;
    if (!texture2Name_.empty() && GL_ARB_multitexture && !vSecondTextureUnitForbidden) {
        // The named material is searched for once. When found, this material registers as its
        // user, so that it hears of changes and is told to forget the pointer when the other dies.
        // When not found, the name is cleared and later calls do not search again.
        if (!libMatTexture2_) {
            auto* materials = dynamic_cast<TGLLibMaterials*>(Collection());
            libMatTexture2_ = materials ? materials->GetLibMaterialByName(texture2Name_) : nullptr;
            if (libMatTexture2_)
                libMatTexture2_->RegisterUser(this);
            else
                texture2Name_.clear();
        }
        // A second material whose texture is disabled is treated as if there were none.
        multitextured = libMatTexture2_ && !libMatTexture2_->material_->Texture()->Disabled();
    }
    TGLTexture* texture = material_->Texture();
    if (!multitextured) {
        if (!texture->Disabled() && !textureMatrixIsIdentity_)
            rci.GLStates->SetGLTextureMatrix(textureMatrix_);
        material_->Apply(rci);
    } else {
        if (!textureMatrixIsIdentity_)
            rci.GLStates->SetGLTextureMatrix(textureMatrix_);
        material_->Apply(rci);
        TGLTexture* texture2 = libMatTexture2_->material_->Texture();
        texture2->ApplyAsTexture2(rci, libMatTexture2_->textureMatrixIsIdentity_ ? nullptr
                                                                                 : &libMatTexture2_->textureMatrix_);
        // Texture coordinates given by the user go to the units whose texture is in tmmUser mode:
        // to both when both are, to the second when only that one is. In the remaining cases they
        // go to the main unit.
        const bool secondUser = texture2->MappingMode() == tmmUser;
        if (!texture->Disabled() && texture->MappingMode() == tmmUser) {
            if (secondUser)
                xglMapTexCoordToDual();
            else
                xglMapTexCoordToMain();
        } else if (secondUser) {
            xglMapTexCoordToSecond();
        } else {
            xglMapTexCoordToMain();
        }
    }
    if (shader_ && shader_->ShaderStyle() == ssLowLevel)
        shader_->Apply(rci, this);
    bracket.Close();
}

// Undoes Apply in the opposite order and returns true when the shader wants another pass. For
// ssReplace the shader is all there is to undo.
bool TGLLibMaterial::UnApply(TRenderContextInfo& rci)
{
    bool result = false;
    if (shader_) {
        if (shader_->ShaderStyle() == ssLowLevel)
            result = shader_->UnApply(rci);
        else if (shader_->ShaderStyle() == ssReplace)
            return shader_->UnApply(rci);
    }
    // A low-level shader that wants another pass ends the call here, with the material, texture
    // matrix and second texture still applied for that pass.
    if (result)
        return true;
    if (libMatTexture2_ && GL_ARB_multitexture && !vSecondTextureUnitForbidden) {
        libMatTexture2_->material_->Texture()->UnApplyAsTexture2(rci, !libMatTexture2_->textureMatrixIsIdentity_);
        xglMapTexCoordToMain();
    }
    material_->UnApply(rci);
    if (!material_->Texture()->Disabled() && !textureMatrixIsIdentity_)
        rci.GLStates->ResetGLTextureMatrix();
    if (shader_ && shader_->ShaderStyle() == ssHighLevel)
        result = shader_->UnApply(rci);
    return result;
}

// Allows only the plain case to stay applied after drawing: no shader, second texture, further
// link or extension items. The test for a shader also matters to UnApplyDeferred, which drops the
// result of UnApply and could not serve another pass.
bool TGLLibMaterial::CanStayApplied() const
{
    if (shader_ != nullptr || !texture2Name_.empty() || material_->currentLibMaterial_ != nullptr)
        return false;
    if (material_->textureEx_ && material_->textureEx_->Count() > 0)
        return false;
    // A cube map's texture matrix follows each object's model-view matrix.
    const TGLTexture* texture = material_->texture_.get();
    return texture == nullptr || texture->Disabled() || texture->Image()->TextureTarget() != GL_TEXTURE_CUBE_MAP;
}

// The state cache is asked last because its answer also records the entry as left applied. On true
// the states remain until a later Apply resumes them or has them unapplied.
bool TGLLibMaterial::DeferUnApply(TRenderContextInfo& rci)
{
    return !rci.amalgamating && CanStayApplied() && rci.GLStates->DeferUnApply(this);
}

void TGLLibMaterial::UnApplyDeferred(TRenderContextInfo& rci)
{
    // Without a shader there is no further pass to ask for.
    UnApply(rci);
}

void TGLLibMaterial::PrepareBuildList()
{
    material_->PrepareBuildList();
}

void TGLLibMaterial::DestroyHandles()
{
    material_->DestroyHandles();
    // The second texture's own material only: a chain of second textures naming each other would not end.
    if (!texture2Name_.empty())
        if (auto* materials = dynamic_cast<TGLLibMaterials*>(Collection()))
            if (TGLLibMaterial* second = materials->GetLibMaterialByName(texture2Name_); second && second != this)
                second->material_->DestroyHandles();
}

void TGLLibMaterial::Loaded()
{
    CalculateTextureMatrix();
    material_->Loaded();
}

TGLMaterialLibrary* TGLLibMaterial::GetMaterialLibrary() const
{
    auto* materials = dynamic_cast<TGLLibMaterials*>(Collection());
    return materials ? dynamic_cast<TGLMaterialLibrary*>(materials->Owner()) : nullptr;
}

void TGLLibMaterial::DoOnTextureNeeded(TObject*, std::string& textureFileName)
{
    if (TGLMaterialLibrary* library = GetMaterialLibrary())
        library->ResolveTextureFileName(textureFileName);
}

void TGLLibMaterials::AddRemovalListener(TObject* listener, std::function<void(TCollectionItem*)> onRemoval)
{
    // The slot number is the size before the append, which is the index the new handler gets. A
    // listener has one handler: adding it again replaces the old one in its place.
    const auto [slot, added] = removalListenerSlots_.try_emplace(listener, removalListeners_.size());
    if (added)
        removalListeners_.emplace_back(listener, std::move(onRemoval));
    else
        removalListeners_[slot->second].second = std::move(onRemoval);
}

void TGLLibMaterials::RemoveRemovalListener(TObject* listener)
{
    const auto slot = removalListenerSlots_.find(listener);
    if (slot == removalListenerSlots_.end())
        return;
    // The last handler takes the place of the one removed.
    const size_t index = slot->second;
    removalListenerSlots_.erase(slot);
    // With listeners A, B and C, removing A moves C to index 0, corrects its slot and drops the
    // last element. No other slot has to change, but the order in which listeners are told does.
    if (index + 1 != removalListeners_.size()) {
        removalListeners_[index] = std::move(removalListeners_.back());
        removalListenerSlots_[removalListeners_[index].first] = index;
    }
    removalListeners_.pop_back();
}

void TGLLibMaterials::Clear()
{
    if (Count() == 0)
        return;
    // While the flag is set Notify does not report single removals; the listeners get one call
    // with a null item that stands for all of them. It is sent after a failure as well, since some
    // materials may already be gone. Clearing an empty collection tells nobody.
    clearing_ = true;
    try {
        inherited::Clear();
    } catch (...) {
        clearing_ = false;
        TellRemovalListeners(nullptr);
        throw;
    }
    clearing_ = false;
    TellRemovalListeners(nullptr);
}

// One counter serves all collections, so no two of them ever carry the same revision. A look-up
// that remembered a collection by address therefore cannot mistake a new one made at the same
// address for it. Relaxed order is enough, because only the uniqueness of the number matters.
uint64_t TGLLibMaterials::NextNamesRevision()
{
    static std::atomic<uint64_t> revisions{0};
    return revisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TGLLibMaterials::Update(TCollectionItem* item)
{
    // Counts for moves as well as for names: when two materials share a name, their order decides
    // which one a search returns.
    namesRevision_ = NextNamesRevision();
    inherited::Update(item);
}

void TGLLibMaterials::Notify(TCollectionItem* item, TCollectionNotification action)
{
    namesRevision_ = NextNamesRevision();
    if (action == cnAdded) {
        // A material moved in from another collection brings its name; one being made names itself once it is
        // whole (until then it is no material yet).
        if (auto* material = dynamic_cast<TGLLibMaterial*>(item))
            IndexName(material, material->Name());
    } else {
        // Done before the inherited call and the listeners, so that a listener searching by name
        // no longer finds the material that is leaving.
        UnindexName(item);
    }
    inherited::Notify(item, action);
    if (action == cnAdded || clearing_)
        return;
    TellRemovalListeners(item);
}

void TGLLibMaterials::TellRemovalListeners(TCollectionItem* item)
{
    if (removalListeners_.empty())
        return;
    // A listener may remove itself (or another) while it hears of the removal: each is looked up again before it
    // is called, and its handler is called from a copy.
    std::vector<TObject*> listeners;
    listeners.reserve(removalListeners_.size());
    for (const auto& entry : removalListeners_)
        listeners.push_back(entry.first);
    for (TObject* listener : listeners) {
        const auto slot = removalListenerSlots_.find(listener);
        if (slot == removalListenerSlots_.end())
            continue;
        const std::function<void(TCollectionItem*)> handler = removalListeners_[slot->second].second;
        handler(item);
    }
}

void TGLLibMaterials::PrepareBuildList()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->PrepareBuildList();
}

void TGLLibMaterials::DestroyHandles()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->DestroyHandles();
}

void TGLLibMaterials::Loaded()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Loaded();
}

// ---- TGLMaterialLibrary ----

TGLMaterialLibrary::TGLMaterialLibrary(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner), materials_(std::make_unique<TGLLibMaterials>(this))
{}

TGLMaterialLibrary::~TGLMaterialLibrary()
{
    if (lastAppliedMaterial_) {
        // The failure is raised and caught on the spot, to reach the handler of the main loop as
        // an exception without leaving the destructor, which would end the program.
        try {
            Assert(false, "Unbalanced material application");
        } catch (...) {
            MainLoop().HandleException(this, std::current_exception());
        }
    }
    // Destroys the materials while the library is still whole, since their destructors notify
    // users and the collection tells its removal listeners.
    materials_.reset();
}

void TGLMaterialLibrary::Publish(TPublisher& p)
{
    using L = TGLMaterialLibrary;
    p.Property("Materials", &L::Materials, &L::SetMaterials).Stored(&L::StoreMaterials);
    p.Property("TexturePaths", &L::TexturePaths, &L::SetTexturePaths);
    p.Property("OnTextureNeeded", &L::OnTextureNeeded);
}

void TGLMaterialLibrary::SetTexturePaths(const std::string& value)
{
    texturePathList_.reset();
    texturePaths_ = value;
    if (value.empty())
        return;
    texturePathList_ = std::make_unique<TStringList>();
    // Splits at semicolons, trims the pieces and drops empty ones. For "a; b" the piece "a" ends
    // at 1, the search goes on at 2, finds no further semicolon and takes "b" up to the end, 4;
    // start becomes 5 and the loop stops. Each piece ends in a backslash, because
    // ResolveTextureFileName appends the file name directly.
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        std::string piece = Trim(value.substr(start, end - start));
        if (!piece.empty()) {
            if (piece.back() != '\\')
                piece += '\\';
            texturePathList_->Add(piece);
        }
        start = end + 1;
    }
}

// The event comes first and may replace the name; what it leaves is then judged and searched for.
// The first path holding the file wins, so the order of TexturePaths matters. When no path has it
// the name stays as it was.
void TGLMaterialLibrary::ResolveTextureFileName(std::string& textureFileName)
{
    if (OnTextureNeeded)
        OnTextureNeeded(this, textureFileName);
    // Absolute names (a drive, a root) are never searched.
    if (textureFileName.find(':') != std::string::npos || textureFileName.starts_with('\\') ||
        textureFileName.starts_with('/') || !texturePathList_)
        return;
    for (int i = 0; i < texturePathList_->Count(); ++i) {
        const std::string candidate = ResolveStoredFileName(texturePathList_->Strings(i) + textureFileName);
        // When the hook is set it decides in place of the disk, so files supplied by other means
        // can be found too.
        const bool exists = vAFIOFileStreamExists ? vAFIOFileStreamExists(candidate) : FileExists(candidate);
        if (exists) {
            textureFileName = candidate;
            return;
        }
    }
}

// Remembers the last search together with the collection, its names revision and the name, and
// repeats it only when one of these differs. A failed search is remembered as well, until a change
// raises the revision.
TGLLibMaterial* TGLLibMaterialLookUp::Find(const TGLMaterialLibrary* library, const std::string& name)
{
    if (library == nullptr)
        return nullptr;
    const TGLLibMaterials* materials = library->Materials();
    // Inside an update bracket a move is told only at its end.
    const bool settled = materials->UpdateCount() == 0;
    if (settled && materials_ == materials && revision_ == materials->NamesRevision() && name_ == name)
        return found_;
    TGLLibMaterial* found = library->LibMaterialByName(name);
    if (settled) {
        materials_ = materials;
        revision_ = materials->NamesRevision();
        name_ = name;
        found_ = found;
    } else {
        // A result obtained inside an update bracket could be outdated without a new revision, so
        // nothing is kept: no collection has a null address, and the next call searches again.
        materials_ = nullptr;
    }
    return found;
}

TGLLibMaterial* TGLMaterialLibrary::LibMaterialByName(const std::string& AName) const
{
    return materials_->GetLibMaterialByName(AName);
}

// An empty name means no texture and gives null, whereas a missing library or an unknown name
// raises ETexture. A material without a texture gets one by being asked for it.
TGLTexture* TGLMaterialLibrary::TextureByName(const TGLMaterialLibrary* library, const std::string& LibMatName)
{
    if (!library)
        throw ETexture("Error: Material Library not defined!");
    if (LibMatName.empty())
        return nullptr;
    if (TGLLibMaterial* libMaterial = library->LibMaterialByName(LibMatName))
        return libMaterial->Material()->Texture();
    throw ETexture("Error: Material \"" + LibMatName + "\" not found in current Material Library!");
}

std::string TGLMaterialLibrary::GetNameOfLibMaterial(const TGLLibMaterial* LibMat) const
{
    return LibMat ? materials_->GetNameOfLibMaterial(LibMat) : std::string();
}

std::string TGLMaterialLibrary::GetNameOfTexture(const TGLMaterialLibrary* library, const TGLTexture* Texture)
{
    return library && Texture ? library->materials_->GetNameOfTexture(Texture) : std::string();
}

// Remembers the material so that UnApplyMaterial needs no name, which allows one application per
// library at a time. False means that the name is unknown and nothing was applied.
bool TGLMaterialLibrary::ApplyMaterial(const std::string& materialName, TRenderContextInfo& rci)
{
    lastAppliedMaterial_ = materials_->GetLibMaterialByName(materialName);
    if (!lastAppliedMaterial_)
        return false;
    lastAppliedMaterial_->Apply(rci);
    return true;
}

bool TGLMaterialLibrary::UnApplyMaterial(TRenderContextInfo& rci)
{
    if (!lastAppliedMaterial_)
        return false;
    const bool result = lastAppliedMaterial_->UnApply(rci);
    // Forgotten only after the last pass, as the further UnApplyMaterial calls of a multi-pass
    // shader still need it.
    if (!result)
        lastAppliedMaterial_ = nullptr;
    return result;
}

void TGLMaterialLibrary::Loaded()
{
    materials_->Loaded();
    inherited::Loaded();
}

} // namespace vx

namespace vx {

namespace {

// Version 0 holds name, image and front colours. Version 1 adds the remaining front properties,
// the back side, blending, options, texture offset and scale and the second texture's name;
// version 2 adds the extension textures. All three can be read, and only the highest is written.
constexpr int32_t cMaterialLibraryArchiveVersion = 2;

// One face side as the archive holds it: colours without the alpha of ambient, emission and specular.
struct TArchivedFace {
    float ambient[3]{}, diffuse[4]{}, emission[3]{}, specular[3]{};
    uint8_t shininess = 0;
    int32_t polygonMode = pmFill;
};

struct TArchivedTexture {
    std::unique_ptr<TBitmap> image;
    int32_t textureIndex = 0;
    float offset[3]{}, scale[3]{};
};

// Buffers one record until the archive has been read to its end. Fields an older version lacks
// keep these defaults, and ReadFromFiler does not apply them.
struct TArchivedMaterial {
    std::string name;
    std::unique_ptr<TBitmap> image;
    TArchivedFace front, back;
    int32_t blendingMode = bmTransparency;
    uint8_t options = 0;
    float offset[3]{}, scale[3]{};
    std::string texture2Name;
    std::vector<TArchivedTexture> textures;
};

[[noreturn]] void RaiseArchiveError(const std::string& what)
{
    throw EReadError("TGLMaterialLibrary : " + what);
}

// The bitmap of a texture as the archive stores it: the whole BMP file, when the texture is enabled and has a
// persistent image holding a graphic.
void WriteTextureImage(TVirtualWriter* writer, TGLTexture* texture)
{
    auto* image = dynamic_cast<TGLPersistentImage*>(texture->Image());
    TGraphic* graphic = (!texture->Disabled() && image) ? image->Picture()->Graphic() : nullptr;
    writer->WriteBoolean(graphic != nullptr);
    if (!graphic)
        return;
    // Assigning to a bitmap first brings pictures of any format into the one format that
    // ReadTextureImage expects.
    TBitmap bitmap;
    bitmap.Assign(graphic);
    TStringStream bytes;
    bitmap.SaveToStream(bytes);
    writer->WriteString(bytes.DataString());
}

std::unique_ptr<TBitmap> ReadTextureImage(TVirtualReader* reader)
{
    if (!reader->ReadBoolean())
        return nullptr;
    TStringStream bytes(reader->ReadString());
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(bytes);
    return bitmap;
}

void WriteFloats(TVirtualWriter* writer, const float* values, int count)
{
    writer->Write(values, count * static_cast<int32_t>(sizeof(float)));
}

void WriteFace(TVirtualWriter* writer, TGLFaceProperties* face)
{
    WriteFloats(writer, face->Ambient()->Color().data(), 3);
    WriteFloats(writer, face->Diffuse()->Color().data(), 4);
    WriteFloats(writer, face->Emission()->Color().data(), 3);
    WriteFloats(writer, face->Specular()->Color().data(), 3);
    const uint8_t shininess = static_cast<uint8_t>(face->Shininess());
    writer->Write(&shininess, 1);
    writer->WriteInteger(face->PolygonMode());
}

// Reads the 52 bytes of the four colours in the order WriteFace puts them out: 3, 4, 3 and 3
// floats. It is separate from ReadFaceRest because a version 0 record ends after these.
void ReadFaceColours(TVirtualReader* reader, TArchivedFace& face)
{
    reader->Read(face.ambient, 12);
    reader->Read(face.diffuse, 16);
    reader->Read(face.emission, 12);
    reader->Read(face.specular, 12);
}

void ReadFaceRest(TVirtualReader* reader, TArchivedFace& face)
{
    reader->Read(&face.shininess, 1);
    face.polygonMode = reader->ReadInteger();
    // The bounds matter because the values bypass other checks later: shininess is stored straight
    // into the field, and the polygon mode is cast to the enumeration.
    if (face.shininess > 128 || face.polygonMode < pmFill || face.polygonMode > pmPoints)
        RaiseArchiveError("invalid face properties");
}

int64_t BytesLeft(TVirtualReader* reader)
{
    TStream* stream = reader->Stream();
    return stream->Size() - stream->Position();
}

TColorVector WithAlpha(const float* rgb, float alpha)
{
    return TColorVector{rgb[0], rgb[1], rgb[2], alpha};
}

} // namespace

TGLLibMaterial* TGLMaterialLibrary::AddTextureMaterial(const std::string& materialName, const std::string& fileName,
                                                       bool persistent)
{
    TGLLibMaterial* libMaterial = materials_->Add();
    // A name already in use is given a number by SetName, so the returned material may be called
    // something other than materialName.
    libMaterial->SetName(materialName);
    TGLTexture* texture = libMaterial->Material()->Texture();
    texture->SetMinFilter(miLinearMipmapLinear);
    texture->SetMagFilter(maLinear);
    texture->SetTextureMode(tmModulate);
    texture->SetDisabled(false);
    // A persistent image loads the file now and holds the picture itself; the other kind is only
    // given the file name. The cast below relies on SetImageClassName having just made an image of
    // that class.
    if (persistent) {
        texture->SetImageClassName("TGLPersistentImage");
        if (!fileName.empty())
            texture->Image()->LoadFromFile(fileName);
    } else {
        texture->SetImageClassName("TGLPicFileImage");
        static_cast<TGLPicFileImage*>(texture->Image())->SetPictureFileName(fileName);
    }
    return libMaterial;
}

TGLLibMaterial* TGLMaterialLibrary::AddTextureMaterial(const std::string& materialName, TGLGraphic* graphic)
{
    TGLLibMaterial* libMaterial = materials_->Add();
    libMaterial->SetName(materialName);
    TGLTexture* texture = libMaterial->Material()->Texture();
    texture->SetMinFilter(miLinearMipmapLinear);
    texture->SetMagFilter(maLinear);
    texture->SetTextureMode(tmModulate);
    texture->SetDisabled(false);
    texture->Image()->Assign(graphic);
    return libMaterial;
}

// The order and widths of these fields are the format, so any change has to be matched in
// ReadFromFiler and needs a new version number. Writing also creates the textures, back properties
// and extensions that a material did not have yet.
void TGLMaterialLibrary::WriteToFiler(TVirtualWriter* writer)
{
    writer->WriteInteger(cMaterialLibraryArchiveVersion);
    writer->WriteInteger(materials_->Count());
    for (int i = 0; i < materials_->Count(); ++i) {
        TGLLibMaterial* libMaterial = materials_->Items(i);
        TGLMaterial* material = libMaterial->Material();
        writer->WriteString(libMaterial->Name());
        WriteTextureImage(writer, material->Texture());
        WriteFace(writer, material->FrontProperties());
        WriteFace(writer, material->BackProperties());
        writer->WriteInteger(material->BlendingMode());
        // The number of option bytes that follow; the reader takes it from here, so the set could
        // grow.
        writer->WriteInteger(1);
        const uint8_t options = static_cast<uint8_t>(material->MaterialOptions().Bits());
        writer->Write(&options, 1);
        WriteFloats(writer, libMaterial->TextureOffset()->AsVector().data(), 3);
        WriteFloats(writer, libMaterial->TextureScale()->AsVector().data(), 3);
        writer->WriteString(libMaterial->Texture2Name());
        TGLTextureEx* textureEx = material->TextureEx();
        writer->WriteInteger(textureEx->Count());
        for (int j = 0; j < textureEx->Count(); ++j) {
            TGLTextureExItem* item = textureEx->Items(j);
            WriteTextureImage(writer, item->Texture());
            writer->WriteInteger(item->TextureIndex());
            WriteFloats(writer, item->TextureOffset()->AsVector().data(), 3);
            WriteFloats(writer, item->TextureScale()->AsVector().data(), 3);
        }
    }
}

void TGLMaterialLibrary::ReadFromFiler(TVirtualReader* reader)
{
    const int32_t version = reader->ReadInteger();
    if (version < 0 || version > cMaterialLibraryArchiveVersion)
        RaiseFilerException(StaticClass(), version);

    // The whole archive is read and checked first: the library changes only once it is known to be sound.
    std::vector<TArchivedMaterial> archived;
    const int32_t count = reader->ReadInteger();
    if (count < 0)
        RaiseArchiveError("invalid material count");
    for (int32_t i = 0; i < count; ++i) {
        TArchivedMaterial& m = archived.emplace_back();
        m.name = reader->ReadString();
        m.image = ReadTextureImage(reader);
        ReadFaceColours(reader, m.front);
        if (version >= 1) {
            ReadFaceRest(reader, m.front);
            ReadFaceColours(reader, m.back);
            ReadFaceRest(reader, m.back);
            m.blendingMode = reader->ReadInteger();
            if (m.blendingMode < bmOpaque || m.blendingMode > bmModulate)
                RaiseArchiveError("invalid blending mode");
            const int32_t optionBytes = reader->ReadInteger();
            // A damaged count larger than the rest of the stream is refused here, before the loop
            // starts on it.
            if (optionBytes < 0 || optionBytes > BytesLeft(reader))
                RaiseArchiveError("invalid material options");
            for (int32_t b = 0; b < optionBytes; ++b) {
                uint8_t byte = 0;
                reader->Read(&byte, 1);
                // Only the two lowest bits of the first byte are options: a byte of 6 becomes 2.
                // Further bytes are read just to move past them, and with no bytes at all the
                // options stay 0.
                if (b == 0)
                    m.options = byte & 3;
            }
            reader->Read(m.offset, 12);
            reader->Read(m.scale, 12);
            m.texture2Name = reader->ReadString();
        }
        if (version >= 2) {
            const int32_t textureCount = reader->ReadInteger();
            if (textureCount < 0)
                RaiseArchiveError("invalid texture count");
            for (int32_t j = 0; j < textureCount; ++j) {
                TArchivedTexture& t = m.textures.emplace_back();
                t.image = ReadTextureImage(reader);
                t.textureIndex = reader->ReadInteger();
                reader->Read(t.offset, 12);
                reader->Read(t.scale, 12);
            }
        }
    }

    if (!addMode_)
        materials_->Clear();
    for (TArchivedMaterial& m : archived) {
        // When adding, a record whose name exists changes that material in place, so that links to
        // it stay valid. Otherwise every record makes a new material.
        TGLLibMaterial* libMaterial = addMode_ ? LibMaterialByName(m.name) : nullptr;
        // An image goes into the existing material or into a new one with its texture enabled. A
        // record without an image leaves the texture of an existing material as it is.
        if (m.image) {
            if (libMaterial)
                libMaterial->Material()->Texture()->Image()->Assign(m.image.get());
            else
                libMaterial = AddTextureMaterial(m.name, m.image.get());
        } else if (!libMaterial) {
            libMaterial = materials_->Add();
            libMaterial->SetName(m.name);
        }
        TGLMaterial* material = libMaterial->Material();
        TGLFaceProperties* front = material->FrontProperties();
        // The archive has no alpha for ambient, emission and specular, so the one already in the
        // material is kept.
        front->Ambient()->SetDirectColor(WithAlpha(m.front.ambient, front->Ambient()->Color()[3]));
        front->Diffuse()->SetDirectColor(
            TColorVector{m.front.diffuse[0], m.front.diffuse[1], m.front.diffuse[2], m.front.diffuse[3]});
        front->Emission()->SetDirectColor(WithAlpha(m.front.emission, front->Emission()->Color()[3]));
        front->Specular()->SetDirectColor(WithAlpha(m.front.specular, front->Specular()->Color()[3]));
        if (version >= 1) {
            front->shininess_ = m.front.shininess;
            front->SetPolygonMode(static_cast<TPolygonMode>(m.front.polygonMode));
            TGLFaceProperties* back = material->BackProperties();
            back->Ambient()->SetDirectColor(WithAlpha(m.back.ambient, back->Ambient()->Color()[3]));
            back->Diffuse()->SetDirectColor(
                TColorVector{m.back.diffuse[0], m.back.diffuse[1], m.back.diffuse[2], m.back.diffuse[3]});
            back->Emission()->SetDirectColor(WithAlpha(m.back.emission, back->Emission()->Color()[3]));
            back->Specular()->SetDirectColor(WithAlpha(m.back.specular, back->Specular()->Color()[3]));
            back->shininess_ = m.back.shininess;
            back->SetPolygonMode(static_cast<TPolygonMode>(m.back.polygonMode));
            material->SetBlendingMode(static_cast<TBlendingMode>(m.blendingMode));
            material->SetMaterialOptions(TMaterialOptions::FromBits(m.options));
            libMaterial->TextureOffset()->SetDirectVector(TVector{m.offset[0], m.offset[1], m.offset[2], 0});
            libMaterial->TextureScale()->SetDirectVector(TVector{m.scale[0], m.scale[1], m.scale[2], 0});
            // May name a material of a later record, since the name is looked up only when the
            // material is applied.
            libMaterial->SetTexture2Name(m.texture2Name);
        }
        for (TArchivedTexture& t : m.textures) {
            TGLTextureExItem* item = material->TextureEx()->Add();
            // An item without an image is added all the same, with its unit, offset and scale, but
            // its texture is not switched on here.
            if (t.image) {
                item->Texture()->Image()->Assign(t.image.get());
                item->Texture()->SetDisabled(false);
            }
            item->SetTextureIndex(t.textureIndex);
            item->TextureOffset()->SetDirectVector(TVector{t.offset[0], t.offset[1], t.offset[2], 0});
            item->TextureScale()->SetDirectVector(TVector{t.scale[0], t.scale[1], t.scale[2], 0});
        }
    }
}

void TGLMaterialLibrary::SaveToStream(TStream* aStream)
{
    TBinaryWriter writer(aStream);
    WriteToFiler(&writer);
}

void TGLMaterialLibrary::LoadFromStream(TStream* aStream)
{
    TBinaryReader reader(aStream);
    ReadFromFiler(&reader);
}

// The flag makes ReadFromFiler merge instead of replacing. It is taken back on failure too, as a
// later LoadFromStream would otherwise keep the old materials.
void TGLMaterialLibrary::AddMaterialsFromStream(TStream* aStream)
{
    addMode_ = true;
    try {
        LoadFromStream(aStream);
    } catch (...) {
        addMode_ = false;
        throw;
    }
    addMode_ = false;
}

void TGLMaterialLibrary::SaveToFile(const std::string& fileName)
{
    SaveFileStream(fileName, [this](TStream& stream) { SaveToStream(&stream); });
}

void TGLMaterialLibrary::LoadFromFile(const std::string& fileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    LoadFromStream(stream.get());
}

void TGLMaterialLibrary::AddMaterialsFromFile(const std::string& fileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    AddMaterialsFromStream(stream.get());
}

} // namespace vx
