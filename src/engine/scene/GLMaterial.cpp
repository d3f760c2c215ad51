#include "engine/scene/GLMaterial.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/EngineSceneUnitSections.h"

#include <algorithm>
#include <unordered_set>

namespace vx {

void GLMaterialInitialization()
{
    RegisterClass(TGLShader::StaticClass());
}

void GLMaterialFinalization()
{
    UnRegisterClass(TGLShader::StaticClass());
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
    if (value != polygonMode_) {
        polygonMode_ = value;
        NotifyChange(this);
    }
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
    while (!users_.empty()) {
        TGLLibMaterial* user = users_.back();
        users_.pop_back();
        user->SetShader(nullptr);
    }
    virtualHandle_->OnAllocate = {};
    virtualHandle_->OnDestroy = {};
}

void TGLShader::Publish(TPublisher& p)
{
    p.Property("Enabled", &TGLShader::Enabled, &TGLShader::SetEnabled).Default(true);
}

void TGLShader::Apply(TRenderContextInfo& rci, TObject* Sender)
{
    Assert(!active_, "Unbalanced shader application.");
    if (enabled_) {
        if (virtualHandle_->Handle() == 0)
            InitializeShader();
        DoApply(rci, Sender);
    }
    active_ = true;
}

bool TGLShader::UnApply(TRenderContextInfo& rci)
{
    Assert(active_, "Unbalanced shader application.");
    if (enabled_) {
        const bool result = DoUnApply(rci);
        if (!result)
            active_ = false;
        return result;
    }
    active_ = false;
    return false;
}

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
    handle = 1;
}

void TGLShader::OnVirtualHandleDestroy(TGLVirtualHandle*, GLuint& handle)
{
    FinalizeShader();
    handle = 0;
}

void TGLShader::FinalizeShader()
{
    if (initialized_) {
        initialized_ = false;
        FinalizeResources();
    }
}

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

void TGLShader::EndUpdate()
{
    --updateCount_;
    if (updateCount_ == 0)
        NotifyChange(this);
}

void TGLShader::SetEnabled(bool value)
{
    Assert(!active_, "Shader is active.");
    if (value != enabled_) {
        enabled_ = value;
        NotifyChange(this);
    }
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

// ---- TGLLibMaterial ----

int32_t GetLibMaterialNameHash(const std::string& name)
{
    uint32_t h = static_cast<uint32_t>(name.size());
    for (unsigned char c : name)
        h = 2 * h + c;
    return static_cast<int32_t>(h);
}

TGLLibMaterial::TGLLibMaterial(TCollection* ACollection) : TCollectionItem(ACollection)
{
    if (auto* materials = dynamic_cast<TGLLibMaterials*>(ACollection))
        name_ = materials->MakeUniqueName("LibMaterial");
    else
        name_ = "LibMaterial";
    nameHashKey_ = GetLibMaterialNameHash(name_);
}

TGLLibMaterial::~TGLLibMaterial()
{
    SetShader(nullptr);
    SetTexture2Name("");
    for (TObject* user : users_)
        if (auto* libMaterial = dynamic_cast<TGLLibMaterial*>(user))
            libMaterial->ForgetTexture2(this);
    users_.clear();
}

void TGLLibMaterial::Publish(TPublisher& p)
{
    using L = TGLLibMaterial;
    p.Property("Name", &L::Name, &L::SetName);
    p.Property("Tag", &L::Tag, &L::SetTag).Default(0);
    p.Property("Texture2Name", &L::Texture2Name, &L::SetTexture2Name);
    p.Property("Shader", &L::Shader, &L::SetShader);
}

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
}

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

void TGLLibMaterial::NotifyUsers()
{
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

void TGLLibMaterial::NotifyUsersOfTexMapChange()
{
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

std::string TGLLibMaterials::MakeUniqueName(const std::string& nameRoot) const
{
    std::unordered_set<std::string> taken;
    taken.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        taken.insert(Items(i)->Name());
    if (!taken.contains(nameRoot))
        return nameRoot;
    for (int i = 1;; ++i) {
        std::string candidate = nameRoot + std::to_string(i);
        if (!taken.contains(candidate))
            return candidate;
    }
}

TGLLibMaterial* TGLLibMaterials::GetLibMaterialByName(const std::string& AName) const
{
    const int32_t hash = GetLibMaterialNameHash(AName);
    for (int i = 0; i < Count(); ++i) {
        TGLLibMaterial* libMaterial = Items(i);
        if (libMaterial->NameHashKey() == hash && libMaterial->Name() == AName)
            return libMaterial;
    }
    return nullptr;
}

int TGLLibMaterials::IndexOf(const TGLLibMaterial* Item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i) == Item)
            return i;
    return -1;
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

} // namespace vx
