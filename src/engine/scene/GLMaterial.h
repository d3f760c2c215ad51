// GLMaterial: the lighting of a face side (TGLFaceProperties), the shader base every shader derives from
// (TGLShader), and the named materials of a material library (TGLLibMaterial in its collection TGLLibMaterials)
// with their names, users and shaders.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/PersistentClasses.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

class TGLLibMaterial;
class TGLMaterialLibrary;

enum TBlendingMode : std::uint8_t { bmOpaque, bmTransparency, bmAdditive, bmAlphaTest50, bmAlphaTest100, bmModulate };
VX_ENUM_TYPE(TBlendingMode, "bmOpaque", "bmTransparency", "bmAdditive", "bmAlphaTest50", "bmAlphaTest100", "bmModulate")
class TGLStateCache;

// The blending and alpha-test states and functions of a blending mode, through the state cache.
void ApplyBlendingMode(TGLStateCache& states, TBlendingMode mode);
enum TFaceCulling : std::uint8_t { fcBufferDefault, fcCull, fcNoCull };
VX_ENUM_TYPE(TFaceCulling, "fcBufferDefault", "fcCull", "fcNoCull")
enum TMaterialOption : std::uint8_t { moIgnoreFog, moNoLighting };
VX_ENUM_TYPE(TMaterialOption, "moIgnoreFog", "moNoLighting")
using TMaterialOptions = TSet<TMaterialOption>;
VX_SET_TYPE(TMaterialOptions, TMaterialOption)
enum TPolygonMode : std::uint8_t { pmFill, pmLines, pmPoints };
VX_ENUM_TYPE(TPolygonMode, "pmFill", "pmLines", "pmPoints")
using TShininess = std::uint8_t;

enum TGLShaderStyle : std::uint8_t { ssHighLevel, ssLowLevel, ssReplace };
VX_ENUM_TYPE(TGLShaderStyle, "ssHighLevel", "ssLowLevel", "ssReplace")
enum TGLShaderFailedInitAction : std::uint8_t {
    fiaSilentDisable,
    fiaRaiseStandardException,
    fiaRaiseHandledException,
    fiaReRaiseException
};
VX_ENUM_TYPE(TGLShaderFailedInitAction, "fiaSilentDisable", "fiaRaiseStandardException", "fiaRaiseHandledException",
             "fiaReRaiseException")

// An object that refers to a material library.
class IGLMaterialLibraryHolder {
public:
    static constexpr std::string_view Guid = "{8E442AF9-D212-4A5E-8A88-92F798BABFD1}";
    virtual ~IGLMaterialLibraryHolder() = default;
    virtual TGLMaterialLibrary* GetMaterialLibrary() const = 0;
};

// The lighting of one face side. A colour change notifies the face properties, which notify their owner.
class TGLFaceProperties : public TGLUpdateAbleObject {
    VX_CLASS(TGLFaceProperties, TGLUpdateAbleObject)
    friend class TGLMaterialLibrary;

public:
    explicit TGLFaceProperties(TPersistent* AOwner);
    ~TGLFaceProperties() override;
    static void Publish(TPublisher& p);

    // From other face properties: the colours, shininess and polygon mode, then one notification.
    void Assign(TPersistent* Source) override;

    void Apply(TRenderContextInfo& rci, GLenum aFace);
    // The diffuse colour as the current colour, and the polygon mode.
    void ApplyNoLighting(TRenderContextInfo& rci, GLenum aFace);

    TGLColor* Ambient() const { return ambient_.get(); }
    void SetAmbient(TGLColor* value);
    TGLColor* Diffuse() const { return diffuse_.get(); }
    void SetDiffuse(TGLColor* value);
    TGLColor* Specular() const { return specular_.get(); }
    void SetSpecular(TGLColor* value);
    TGLColor* Emission() const { return emission_.get(); }
    void SetEmission(TGLColor* value);
    TPolygonMode PolygonMode() const { return polygonMode_; }
    void SetPolygonMode(TPolygonMode value);
    int Shininess() const { return shininess_; }
    void SetShininess(int value);

private:
    void SetPolygonModeOnGL(TRenderContextInfo& rci, GLenum aFace) const;

    std::unique_ptr<TGLColor> ambient_;
    std::unique_ptr<TGLColor> diffuse_;
    std::unique_ptr<TGLColor> specular_;
    std::unique_ptr<TGLColor> emission_;
    TPolygonMode polygonMode_ = pmFill;
    TShininess shininess_ = 0;
};

// A material, inline (its own face colours, blending and texture) or linked to a material of a library, to
// which it then leaves everything. Apply before drawing; draw again while UnApply answers True.
class TGLMaterial : public TGLUpdateAbleObject, public IGLTextureChangeNotifiable, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLMaterial, TGLUpdateAbleObject)
public:
    explicit TGLMaterial(TPersistent* AOwner);
    ~TGLMaterial() override;
    static void Publish(TPublisher& p);

    void Apply(TRenderContextInfo& rci);
    bool UnApply(TRenderContextInfo& rci);
    // In place of UnApply after the last pass: a linked material leaves its library material applied for the next
    // object when the library material can stay (TGLLibMaterial::DeferUnApply). False when it is not left: the
    // caller unapplies.
    bool DeferUnApply(TRenderContextInfo& rci);
    // Uploads the texture before display lists are compiled.
    void PrepareBuildList();
    void Assign(TPersistent* Source) override;
    // Only an owner that takes change notifications hears of it.
    void NotifyChange(TObject* Sender) override;
    void NotifyTexMapChange(TObject* Sender) override;
    void Loaded();
    void DestroyHandles();

    bool Blended() const;
    bool HasSecondaryTexture() const;
    bool MaterialIsLinkedToLib() const { return currentLibMaterial_ != nullptr; }
    TGLTexture* GetActualPrimaryTexture();
    TGLMaterial* GetActualPrimaryMaterial();
    TGLLibMaterial* GetLibMaterial() const { return currentLibMaterial_; }
    // Links to a known library material without look-up or cycle check.
    void QuickAssignMaterial(TGLMaterialLibrary* MaterialLibrary, TGLLibMaterial* Material);
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    TGLFaceProperties* FrontProperties() const { return frontProperties_.get(); }
    void SetFrontProperties(TGLFaceProperties* value);
    // Created on first use.
    TGLFaceProperties* BackProperties();
    void SetBackProperties(TGLFaceProperties* value);
    bool HasBackProperties() const { return backProperties_ != nullptr; }
    TBlendingMode BlendingMode() const { return blendingMode_; }
    void SetBlendingMode(TBlendingMode value);
    // Created on first use; nil frees it.
    TGLTexture* Texture();
    void SetTexture(TGLTexture* value);
    bool HasTexture() const { return texture_ != nullptr; }
    TGLTextureEx* TextureEx();
    void SetTextureEx(TGLTextureEx* value);
    bool HasTextureEx() const { return textureEx_ != nullptr; }
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    // The link is resolved again against the new library.
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& LibMaterialName() const { return libMaterialName_; }
    // Raises "Error: Cyclic material reference detected!" for a chain of 16 library materials or a cycle,
    // keeping the old link.
    void SetLibMaterialName(const std::string& value);
    TMaterialOptions MaterialOptions() const { return materialOptions_; }
    void SetMaterialOptions(TMaterialOptions value);
    TFaceCulling FaceCulling() const { return faceCulling_; }
    void SetFaceCulling(TFaceCulling value);

private:
    friend class TGLLibMaterial;
    friend class TGLMaterialLibrary;
    bool StoreMaterialProps() const { return currentLibMaterial_ == nullptr; }
    bool StoreTextureEx() const { return textureEx_ && textureEx_->Count() > 0; }
    TGLFaceProperties* GetBackPropertiesForStream() { return BackProperties(); }
    TGLTexture* GetTextureForStream() { return Texture(); }
    TGLTextureEx* GetTextureExForStream() { return TextureEx(); }
    bool UnitZeroClaimedByTextureEx() const;
    void Relink(TGLLibMaterial* found);
    // Cleared by the library material's destructor, without notification.
    void DetachFromLibMaterial();

    std::unique_ptr<TGLFaceProperties> frontProperties_;
    std::unique_ptr<TGLFaceProperties> backProperties_;
    TBlendingMode blendingMode_ = bmTransparency;
    std::unique_ptr<TGLTexture> texture_;
    std::unique_ptr<TGLTextureEx> textureEx_;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::string libMaterialName_;
    TMaterialOptions materialOptions_;
    TFaceCulling faceCulling_ = fcBufferDefault;
    TGLLibMaterial* currentLibMaterial_ = nullptr;
};

// The base of every shader: balanced application, lazy initialisation of the shader's resources in the current
// rendering context, the library materials using it, batched change notification and the reaction to a failed
// initialisation. A library material applies its shader before its own material (ssHighLevel), after it
// (ssLowLevel) or instead of it (ssReplace).
class TGLShader : public TGLUpdateAbleComponent {
    VX_CLASS(TGLShader, TGLUpdateAbleComponent)
public:
    explicit TGLShader(TComponent* AOwner);
    ~TGLShader() override;
    static void Publish(TPublisher& p);

    // Raises "Unbalanced shader application." when already active; initialises on the first enabled
    // application in a context. The shader is active afterwards, also when disabled.
    void Apply(TRenderContextInfo& rci, TObject* Sender);
    // True asks for one more pass of the object and another UnApply.
    bool UnApply(TRenderContextInfo& rci);

    // Finalises the resources in the context they were made in and releases the virtual handle.
    void ReleaseShader();

    // Ignored while updating; else the users hear of it, last to first, and the shader finalises so that the
    // next Apply initialises with the new settings.
    void NotifyChange(TObject* Sender) override;
    void BeginUpdate();
    void EndUpdate();

    void Assign(TPersistent* Source) override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TGLShaderStyle ShaderStyle() const { return shaderStyle_; }
    void SetShaderStyle(TGLShaderStyle value) { shaderStyle_ = value; }
    TGLShaderFailedInitAction FailedInitAction() const { return failedInitAction_; }
    void SetFailedInitAction(TGLShaderFailedInitAction value) { failedInitAction_ = value; }

    bool Active() const { return active_; }
    bool Initialized() const { return initialized_; }

    // Called by a library material's SetShader.
    void RegisterUser(TGLLibMaterial* libMaterial);
    void UnRegisterUser(TGLLibMaterial* libMaterial);
    const std::vector<TGLLibMaterial*>& Users() const { return users_; }

    virtual std::string NotSupportedMessage() const;
    virtual bool ShaderSupported() const { return true; }

protected:
    virtual void DoApply(TRenderContextInfo& rci, TObject* Sender) = 0;
    virtual bool DoUnApply(TRenderContextInfo& rci) = 0;
    // For derived shaders whose resources cannot be made: acts as FailedInitAction says.
    virtual void ReactToFailedInit(const std::string& LastErrorMessage = "");
    virtual void InitializeResources() {}
    virtual void FinalizeResources() {}

private:
    void InitializeShader();
    void FinalizeShader();
    void OnVirtualHandleAllocate(TGLVirtualHandle* sender, GLuint& handle);
    void OnVirtualHandleDestroy(TGLVirtualHandle* sender, GLuint& handle);

    bool enabled_ = true;
    std::vector<TGLLibMaterial*> users_;
    std::unique_ptr<TGLVirtualHandle> virtualHandle_;
    TGLShaderStyle shaderStyle_ = ssLowLevel;
    int updateCount_ = 0;
    bool active_ = false;
    bool initialized_ = false;
    TGLShaderFailedInitAction failedInitAction_ = fiaRaiseStandardException;
};

using TGLLibMaterialName = std::string;

// The hash library look-ups compare before names: the length, then h := 2h + character for each character,
// wrapping in 32 bits.
int32_t GetLibMaterialNameHash(const std::string& name);

// A named material of a library. Objects using it register as its users and hear of its changes.
class TGLLibMaterial : public TCollectionItem,
                       public IGLChangeNotifiable,
                       public IGLTextureChangeNotifiable,
                       public IGLDeferredUnApply {
    VX_CLASS(TGLLibMaterial, TCollectionItem)
public:
    explicit TGLLibMaterial(TCollection* ACollection);
    ~TGLLibMaterial() override;
    static void Publish(TPublisher& p);

    std::string GetDisplayName() const override { return name_; }

    void Assign(TPersistent* Source) override;
    // When the state cache keeps this material applied, unchanged since, Apply takes it over and calls nothing.
    void Apply(TRenderContextInfo& rci);
    bool UnApply(TRenderContextInfo& rci);
    // In place of UnApply, within a frame: the material stays applied for the next object that applies it. Only
    // a material that needs one pass and applies the same state for every object can: no shader, no second
    // texture, no extra textures, no cube map, and not while objects are amalgamated into a display list. False
    // when it cannot: the caller unapplies.
    bool DeferUnApply(TRenderContextInfo& rci);
    void UnApplyDeferred(TRenderContextInfo& rci) override;
    void PrepareBuildList();
    void DestroyHandles();
    void Loaded();

    TGLMaterial* Material() const { return material_.get(); }
    void SetMaterial(TGLMaterial* value) { material_->Assign(value); }
    TGLCoordinates3* TextureOffset() const { return textureOffset_.get(); }
    void SetTextureOffset(TGLCoordinates3* value);
    TGLCoordinates3* TextureScale() const { return textureScale_.get(); }
    void SetTextureScale(TGLCoordinates3* value);
    bool TextureMatrixIsIdentity() const { return textureMatrixIsIdentity_; }
    const TMatrix& TextureMatrix() const { return textureMatrix_; }
    // The library material supplying the second texture, once an Apply resolved it.
    TGLLibMaterial* Texture2Material() const { return libMatTexture2_; }
    TGLMaterialLibrary* GetMaterialLibrary() const;

    const TGLLibMaterialName& Name() const { return name_; }
    // Kept as given while the owning library loads or when the name is already this material's; otherwise
    // made unique in the collection.
    void SetName(const TGLLibMaterialName& value);
    int32_t NameHashKey() const { return nameHashKey_; }
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }
    const TGLLibMaterialName& Texture2Name() const { return texture2Name_; }
    void SetTexture2Name(const TGLLibMaterialName& value);
    TGLShader* Shader() const { return shader_; }
    void SetShader(TGLShader* value);

    // Registering an object twice is an internal error; unregistering an absent one is not.
    void RegisterUser(TGLUpdateAbleObject* obj) { RegisterUserObject(obj); }
    void RegisterUser(TGLUpdateAbleComponent* comp) { RegisterUserObject(comp); }
    void RegisterUser(TGLLibMaterial* libMaterial) { RegisterUserObject(libMaterial); }
    void UnregisterUser(TGLUpdateAbleObject* obj) { UnregisterUserObject(obj); }
    void UnregisterUser(TGLUpdateAbleComponent* comp) { UnregisterUserObject(comp); }
    void UnregisterUser(TGLLibMaterial* libMaterial) { UnregisterUserObject(libMaterial); }
    bool IsUsed() const { return !users_.empty(); }
    int UserCount() const { return static_cast<int>(users_.size()); }

    void NotifyChange(TObject* Sender) override;
    void NotifyTexMapChange(TObject* Sender) override;
    // Each user in order hears of the change once; a notification reaching this material again is dropped.
    void NotifyUsers();
    void NotifyUsersOfTexMapChange();

private:
    friend class TGLMaterial;
    void RegisterUserObject(TObject* user);
    void CalculateTextureMatrix();
    void CoordinatesChanged(TObject* Sender);
    // The library's resolution of texture file names, installed on the material's texture.
    void DoOnTextureNeeded(TObject* Sender, std::string& textureFileName);
    void UnregisterUserObject(TObject* user);
    // A library material that used this one as second texture forgets it, without notification.
    void ForgetTexture2(TGLLibMaterial* texture2Material);
    bool CanStayApplied() const;

    std::vector<TObject*> users_;
    TGLLibMaterialName name_;
    int32_t nameHashKey_ = 0;
    std::unique_ptr<TGLMaterial> material_;
    std::unique_ptr<TGLCoordinates3> textureOffset_;
    std::unique_ptr<TGLCoordinates3> textureScale_;
    bool textureMatrixIsIdentity_ = true;
    TMatrix textureMatrix_{};
    TGLLibMaterialName texture2Name_;
    TGLShader* shader_ = nullptr;
    bool notifying_ = false;
    TGLLibMaterial* libMatTexture2_ = nullptr;
    int tag_ = 0;
    // Counts the changes users heard of; a material left applied is taken over only when none came since it was
    // applied.
    std::uint32_t changeCount_ = 0;
    std::uint32_t changeCountWhenApplied_ = 0;
};

// The materials of a library, owned by it.
class TGLLibMaterials : public TOwnedCollection {
    VX_CLASS(TGLLibMaterials, TOwnedCollection)
public:
    explicit TGLLibMaterials(TComponent* AOwner);

    TGLLibMaterial* Add() { return static_cast<TGLLibMaterial*>(TCollection::Add()); }
    TGLLibMaterial* Items(int index) const { return static_cast<TGLLibMaterial*>(TCollection::Items(index)); }
    TGLLibMaterial* operator[](int index) const { return Items(index); }
    TGLLibMaterial* FindItemID(int ID) const { return static_cast<TGLLibMaterial*>(TCollection::FindItemID(ID)); }
    TComponent* Owner() const { return static_cast<TComponent*>(GetOwner()); }

    // nameRoot when free, else the first free of nameRoot + "1", nameRoot + "2", ...
    std::string MakeUniqueName(const std::string& nameRoot) const;
    // The first material whose hash and name (case-sensitive) equal AName's, or nil.
    TGLLibMaterial* GetLibMaterialByName(const std::string& AName) const;
    int IndexOf(const TGLLibMaterial* Item) const;
    // The index of the library material whose material is Material, or whose material's texture is Texture
    // (made on demand while searching); -1 when none.
    int GetMaterialIndex(const TGLMaterial* Material) const;
    int GetTextureIndex(const TGLTexture* Texture) const;
    // The name of the library material that owns the texture; "" when none.
    std::string GetNameOfTexture(const TGLTexture* Texture) const;
    std::string GetNameOfLibMaterial(const TGLLibMaterial* Material) const;
    void SetNamesToTStrings(TStrings* aStrings) const;
    // Frees the materials nobody uses, again and again until a walk frees none.
    void DeleteUnusedMaterials();
    void PrepareBuildList();
    void DestroyHandles();
    void Loaded();

    // Objects that keep pointers to the materials hear of each one leaving the collection (freed or moved),
    // until they remove themselves. The item may be in the middle of its destruction: it is to be compared, not
    // used; it is nil once Clear has freed them all. A listener is known by its object; adding it again replaces
    // its handler.
    void AddRemovalListener(TObject* listener, std::function<void(TCollectionItem*)> onRemoval);
    void RemoveRemovalListener(TObject* listener);
    // Frees every material; each listener hears of it once, when the last is gone. Also when the library is
    // assigned or read from a stream.
    void Clear() override;

    // Changes whenever a look-up by name could answer otherwise: a material added, removed, renamed or moved, or
    // the collection updated. No two collections ever show the same value, so that a value remembered with its
    // collection tells whether an answer found then still holds. Not to be relied on inside BeginUpdate and
    // EndUpdate, where moves are told only at the end.
    uint64_t NamesRevision() const { return namesRevision_; }
    // A material's new name.
    void NameChanged() { namesRevision_ = NextNamesRevision(); }
    // Keeps the look-up by name current: the material now carries name.
    void IndexName(TGLLibMaterial* material, const std::string& name);

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override;
    void Update(TCollectionItem* item) override;

private:
    static uint64_t NextNamesRevision();
    void TellRemovalListeners(TCollectionItem* item);
    void UnindexName(const TCollectionItem* item);

    uint64_t namesRevision_ = NextNamesRevision();
    bool clearing_ = false;
    // The handlers in no particular order, and where each listener's handler sits, so that adding and removing a
    // listener cost the same however many share the library.
    std::vector<std::pair<TObject*, std::function<void(TCollectionItem*)>>> removalListeners_;
    std::unordered_map<TObject*, size_t> removalListenerSlots_;
    // The materials by name (several while a stream is read, which sets names as they stand) and each material's
    // indexed name, so that finding, naming and adding a material do not walk the collection: a reader adding
    // thousands of materials stays linear. A material leaving is found by its address, as its name may already be
    // gone with the rest of it.
    std::unordered_map<std::string, std::vector<TGLLibMaterial*>> byName_;
    std::unordered_map<const TCollectionItem*, std::string> nameOf_;
};

// A look-up by name that something drawn every frame repeats: the answer of the last look-up while the library's
// names stand as they were, else a look-up again. It compares what it remembers and keeps no reference alive.
class TGLLibMaterialLookUp {
public:
    // library->LibMaterialByName(name); nil for a nil library.
    TGLLibMaterial* Find(const TGLMaterialLibrary* library, const std::string& name);

private:
    const TGLLibMaterials* materials_ = nullptr;
    uint64_t revision_ = 0;
    std::string name_;
    TGLLibMaterial* found_ = nullptr;
};

// Named materials that scene-object materials link to, with the folders texture files are searched in.
class TGLMaterialLibrary : public TGLCadenceAbleComponent {
    VX_CLASS(TGLMaterialLibrary, TGLCadenceAbleComponent)
public:
    explicit TGLMaterialLibrary(TComponent* AOwner);
    // A material still applied through ApplyMaterial is reported through the main loop's error handling.
    ~TGLMaterialLibrary() override;
    static void Publish(TPublisher& p);

    TGLLibMaterials* Materials() const { return materials_.get(); }
    void SetMaterials(TGLLibMaterials* value) { materials_->Assign(value); }
    const std::string& TexturePaths() const { return texturePaths_; }
    // Folders separated by ";": trimmed, empty ones dropped, each ending in "\".
    void SetTexturePaths(const std::string& value);
    // The parsed folders; nil when TexturePaths is empty.
    const TStringList* TexturePathList() const { return texturePathList_.get(); }
    TTextureNeededEvent OnTextureNeeded;

    void DestroyHandles() { materials_->DestroyHandles(); }
    TGLLibMaterial* LibMaterialByName(const std::string& AName) const;
    // Raises ETexture when there is no library or no such material; an empty name gives nil.
    static TGLTexture* TextureByName(const TGLMaterialLibrary* library, const std::string& LibMatName);
    TGLTexture* TextureByName(const std::string& LibMatName) const { return TextureByName(this, LibMatName); }
    std::string GetNameOfLibMaterial(const TGLLibMaterial* LibMat) const;
    // "" for a nil library or texture, else the materials' answer.
    static std::string GetNameOfTexture(const TGLMaterialLibrary* library, const TGLTexture* Texture);
    std::string GetNameOfTexture(const TGLTexture* Texture) const { return GetNameOfTexture(this, Texture); }

    // A new library material (name made unique) with a trilinear, modulating, enabled texture whose image is
    // read from fileName (persistent) or named by it (read on demand).
    TGLLibMaterial* AddTextureMaterial(const std::string& materialName, const std::string& fileName,
                                       bool persistent = true);
    TGLLibMaterial* AddTextureMaterial(const std::string& materialName, TGLGraphic* graphic);

    // The archive of the materials (version 2). Reading accepts versions 0 to 2 and checks the whole archive
    // before it changes the library, so a failing one leaves the library as it was.
    void WriteToFiler(TVirtualWriter* writer);
    void ReadFromFiler(TVirtualReader* reader);
    virtual void SaveToStream(TStream* aStream);
    virtual void LoadFromStream(TStream* aStream);
    // Loading that keeps the existing materials and updates those of the names read.
    void AddMaterialsFromStream(TStream* aStream);
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    void AddMaterialsFromFile(const std::string& fileName);

    // Remembers the material found (or none) and applies it; answers whether it was found.
    bool ApplyMaterial(const std::string& materialName, TRenderContextInfo& rci);
    bool UnApplyMaterial(TRenderContextInfo& rci);
    TGLLibMaterial* LastAppliedMaterial() const { return lastAppliedMaterial_; }

protected:
    void Loaded() override;

private:
    friend class TGLLibMaterial;
    bool StoreMaterials() const { return materials_->Count() > 0; }
    // The file that a texture of one of the library materials is to be read from.
    void ResolveTextureFileName(std::string& textureFileName);

    bool addMode_ = false;
    std::unique_ptr<TGLLibMaterials> materials_;
    std::string texturePaths_;
    std::unique_ptr<TStringList> texturePathList_;
    TGLLibMaterial* lastAppliedMaterial_ = nullptr;
};

} // namespace vx
