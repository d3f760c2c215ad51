/*
 * Exposes the material system to scripts: shaders, face properties, materials, library materials,
 * their collection and the library. Much of it binds directly to engine members; the wrappers
 * guard what a script could get wrong, namely circular links, items put into foreign collections,
 * users that die while still registered, and render calls with a record that is not the frame's.
 * Render wrappers share one pattern, in which a TScriptRenderCall is built from the script's
 * record and the engine gets what it returns. RegisterGLMaterial names the simple types first and
 * then the classes that use them.
 */
#include "script/bindings/GLMaterial_imp.h"

#include "engine/base/PersistentClasses.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <memory>
#include <string>

namespace vx {

namespace {

// The shininess of a face, 0 to 128.
const TTypeInfo* ShininessTypeInfo()
{
    // The lambda runs on the first call only, and the language makes that initialisation
    // thread-safe. Later calls return the same pointer, so the type is registered once however
    // often it is asked for.
    static const TTypeInfo* info = [] {
        auto made = std::make_unique<TTypeInfo>();
        made->Kind = tkInteger;
        made->Name = "TShininess";
        // The upper bound of 128 needs an unsigned byte: a signed one ends at 127.
        made->OrdType = otUByte;
        made->MinValue = 0;
        made->MaxValue = 128;
        // The move gives the description up to RegisterTypeInfo; from here on only the returned
        // pointer may be used.
        return RegisterTypeInfo(std::move(made));
    }();
    return info;
}

// ---- materials

// The engine links without looking; a script's link may not lead back to the material itself, which would make
// every application of it recurse without end.
void QuickAssignMaterialOf(TKrellSelf<TGLMaterial> self, TGLMaterialLibrary* MaterialLibrary, TGLLibMaterial* Material)
{
    // The counter does two jobs: it counts the links followed, and the value 16 means refused. For
    // a material M to be linked to A, where A links to B and B's own material is M, it reads 1 at
    // A and 2 at B, then jumps to 16. A nil Material skips the loop, leaves 0 and passes.
    int count = 0;
    // The bound also ends a walk round a ring that does not contain this material, which would
    // otherwise never reach nil. A chain of 15 library materials passes; one of 16 is refused even
    // when it has no ring.
    for (TGLLibMaterial* m = Material; m != nullptr && count < 16; m = m->Material()->GetLibMaterial()) {
        ++count;
        // Identity decides, not name or content: self.Self is the bare pointer to the material
        // being linked.
        if (m->Material() == self.Self)
            count = 16;
    }
    // The check stands before the link is made, so a refused call leaves the material with the
    // link it had.
    Assert(count < 16, "Error: Cyclic material reference detected!");
    self->QuickAssignMaterial(MaterialLibrary, Material);
}

// An item made by a script goes only into a collection of its kind of items.
TGLLibMaterial* CreateLibMaterialOf(TKrellCreation creation, TCollection* ACollection)
{
    // An object from InheritedCreateSelf is returned as it is; the collection is then neither
    // checked nor used here.
    if (TGLLibMaterial* self = InheritedCreateSelf<TGLLibMaterial>(creation))
        return self;
    // The collection's item class must be TGLLibMaterial or one of its ancestors; otherwise the
    // call throws before an item exists. With nil there is nothing to check, and the item is made
    // without a collection.
    if (ACollection != nullptr && !TGLLibMaterial::StaticClass()->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    return new TGLLibMaterial(ACollection);
}

// The engine keeps its users as they are given and calls each at every change: a user a script registers leaves
// the list when it dies.
template <class U> void ForgetDeadUser(TObject* holder, void* user)
{
    // A void pointer may only be cast back to the type it was made from, because a base class part
    // can lie at another address than the whole object. Each user type therefore has its own
    // instance of this function, and RegisterUserOf ties the instance with the same U. The cast of
    // the holder relies on the tie being made with a TGLLibMaterial in that place.
    static_cast<TGLLibMaterial*>(holder)->UnregisterUser(static_cast<U*>(user));
}

template <class U> void RegisterUserOf(TKrellSelf<TGLLibMaterial> self, U* user)
{
    // The engine registers the user before the tie is made: if this line throws, no tie is left
    // that would later remove a user who was never listed.
    self->RegisterUser(&Referenced(user));
    // The user is passed twice: once as the object whose end is watched, and once as the untyped
    // pointer that ForgetDeadUser gets back.
    TieHostObjects(self.Self, user, user, &ForgetDeadUser<U>);
}

template <class U> void UnregisterUserOf(TKrellSelf<TGLLibMaterial> self, U* user)
{
    // Undoes both halves of RegisterUserOf. Without the second step the tie would outlive the
    // registration, and the user's end would still call ForgetDeadUser for an entry already gone.
    self->UnregisterUser(user);
    UntieHostObjects(self.Self, user);
}

// ---- the collection of library materials

void SetLibMaterialOf(TKrellSelf<TGLLibMaterials> self, int32_t index, TGLLibMaterial* value)
{
    // Setting Items[i] copies the value's content into the item already there. The item keeps its
    // place and its identity, so materials linked to it stay linked, and the value itself is not
    // put into the collection.
    self->Items(index)->Assign(value);
}

void SetNamesToTStringsOf(TKrellSelf<TGLLibMaterials> self, TStrings* aStrings)
{
    self->SetNamesToTStrings(&Referenced(aStrings));
}

// ---- the library

TGLTexture* TextureByNameOf(TKrellSelf<TGLMaterialLibrary> self, const std::string& LibMatName)
{
    return self->TextureByName(LibMatName);
}

std::string GetNameOfTextureOf(TKrellSelf<TGLMaterialLibrary> self, TGLTexture* Texture)
{
    return self->GetNameOfTexture(Texture);
}

TGLLibMaterial* AddTextureMaterialFileOf(TKrellSelf<TGLMaterialLibrary> self, const std::string& materialName,
                                         const std::string& fileName, bool persistent)
{
    // The engine's AddTextureMaterial exists in several forms. This wrapper and the next have
    // names of their own, so each can be a template argument without a cast.
    return self->AddTextureMaterial(materialName, fileName, persistent);
}

TGLLibMaterial* AddTextureMaterialGraphicOf(TKrellSelf<TGLMaterialLibrary> self, const std::string& materialName,
                                            TGLGraphic* graphic)
{
    return self->AddTextureMaterial(materialName, graphic);
}

void AddMaterialsFromStreamOf(TKrellSelf<TGLMaterialLibrary> self, TStream* aStream)
{
    // Nothing in the stream wrappers rewinds or frees the stream: it is passed on at its current
    // position and remains the script's to release.
    self->AddMaterialsFromStream(&Referenced(aStream));
}

void LoadFromStreamOf(TKrellSelf<TGLMaterialLibrary> self, TStream* aStream)
{
    self->LoadFromStream(&Referenced(aStream));
}

void SaveToStreamOf(TKrellSelf<TGLMaterialLibrary> self, TStream* aStream)
{
    self->SaveToStream(&Referenced(aStream));
}

void ReadFromFilerOf(TKrellSelf<TGLMaterialLibrary> self, TVirtualReader* reader)
{
    // The filer wrappers pass on the reader or writer they are given; they neither create nor free
    // one.
    self->ReadFromFiler(&Referenced(reader));
}

void WriteToFilerOf(TKrellSelf<TGLMaterialLibrary> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

// ---- applying within a frame: only the frame's own render record, as the other render calls

void ShaderApplyOf(TKrellSelf<TGLShader> self, TRenderContextInfo& rci, TObject* Sender)
{
    // Built before the engine is called, so a record that is refused stops the call before any
    // shader state changes. The same order holds in all the render wrappers below.
    TScriptRenderCall call(rci);
    self->Apply(call.Rci(), Sender);
}

bool ShaderUnApplyOf(TKrellSelf<TGLShader> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    return self->UnApply(call.Rci());
}

// The state cache keeps one material per face, indexed by the face: GL_FRONT or GL_BACK only.
void FacePropertiesApplyOf(TKrellSelf<TGLFaceProperties> self, TRenderContextInfo& rci, uint32_t aFace)
{
    TScriptRenderCall call(rci);
    // The render record is checked first, the face second, and the engine runs only when both
    // hold. GL_FRONT (0x0404) and GL_BACK (0x0405) pass. GL_FRONT_AND_BACK (0x0408), which OpenGL
    // itself takes for materials, throws ERangeError because it names no single cache entry.
    if (aFace != GL_FRONT && aFace != GL_BACK)
        throw ERangeError();
    self->Apply(call.Rci(), aFace);
}

void ApplyNoLightingOf(TKrellSelf<TGLFaceProperties> self, TRenderContextInfo& rci, uint32_t aFace)
{
    TScriptRenderCall call(rci);
    self->ApplyNoLighting(call.Rci(), aFace);
}

// One template serves TGLMaterial and TGLLibMaterial, whose Apply and UnApply take the same
// record; the registration picks the class.
template <class M> void MaterialApplyOf(TKrellSelf<M> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->Apply(call.Rci());
}

template <class M> bool MaterialUnApplyOf(TKrellSelf<M> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    return self->UnApply(call.Rci());
}

bool ApplyMaterialOf(TKrellSelf<TGLMaterialLibrary> self, const std::string& materialName, TRenderContextInfo& rci)
{
    // The name is not looked at here. Whatever the library makes of it, found or not, comes back
    // in the result, which goes to the script unchanged.
    TScriptRenderCall call(rci);
    return self->ApplyMaterial(materialName, call.Rci());
}

bool UnApplyMaterialOf(TKrellSelf<TGLMaterialLibrary> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    return self->UnApplyMaterial(call.Rci());
}

} // namespace

// Each entry joins a declaration in Pascal text to a C++ callable, and the two must be changed
// together: the text is what a script is written against, the callable is what runs. Simple types
// are listed ahead of the classes whose declarations name them. Classes may name one another
// before their turn, as the material does with the library listed last.
void RegisterGLMaterial(TBindingUnit& u)
{
    u.RttiType<TGLShaderStyle>();
    u.RttiType<TGLShaderFailedInitAction>();
    // The other types are taken from a C++ type. The shininess is a plain integer range with no
    // such type, so its description is passed as a pointer instead.
    u.RttiType(ShininessTypeInfo());
    u.RttiType<TPolygonMode>();
    // The name is only another word for String, which is why methods declared with it can bind to
    // functions that take a std::string.
    u.Alias("TGLLibMaterialName", "String");
    u.RttiType<TBlendingMode>();
    u.RttiType<TFaceCulling>();
    u.RttiType<TMaterialOption>();
    u.RttiType<TMaterialOptions>();

    {
        using C = TGLShader;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ShaderSupported>("function ShaderSupported : Boolean; virtual;");
        // The render calls go to wrappers in every class here. Binding C::UnApply or C::Apply
        // directly would let the script's own record reach the engine unchecked.
        c.Method<&ShaderUnApplyOf>("function UnApply(var rci : TRenderContextInfo) : Boolean;");
        c.Method<&ShaderApplyOf>("procedure Apply(var rci : TRenderContextInfo; Sender : TObject);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate;");
        c.Method<&C::EndUpdate>("procedure EndUpdate;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        // Writes go through the class's setter, not to a field, so the shader gets to react to a
        // change.
        c.Property<&C::ShaderStyle, &C::SetShaderStyle>("ShaderStyle", "TGLShaderStyle");
        c.Property<&C::FailedInitAction, &C::SetFailedInitAction>("FailedInitAction", "TGLShaderFailedInitAction");
    }
    {
        using C = TGLFaceProperties;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&FacePropertiesApplyOf>("procedure Apply(var rci : TRenderContextInfo; aFace : TGLEnum);");
        c.Method<&ApplyNoLightingOf>("procedure ApplyNoLighting(var rci : TRenderContextInfo; aFace : TGLEnum);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLMaterial;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Blended>("function Blended : Boolean;");
        c.Method<&C::GetActualPrimaryMaterial>("function GetActualPrimaryMaterial : TGLMaterial;");
        c.Method<&C::GetActualPrimaryTexture>("function GetActualPrimaryTexture : TGLTexture;");
        c.Method<&C::GetLibMaterial>("function GetLibMaterial : TGLLibMaterial;");
        c.Method<&C::HasSecondaryTexture>("function HasSecondaryTexture : Boolean;");
        c.Method<&C::MaterialIsLinkedToLib>("function MaterialIsLinkedToLib : Boolean;");
        c.Method<&MaterialUnApplyOf<C>>("function UnApply(var rci : TRenderContextInfo) : Boolean;");
        c.Method<&MaterialApplyOf<C>>("procedure Apply(var rci : TRenderContextInfo);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::DestroyHandles>("procedure DestroyHandles;");
        c.Method<&C::Loaded>("procedure Loaded;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::NotifyTexMapChange>("procedure NotifyTexMapChange(Sender : TObject);");
        c.Method<&C::PrepareBuildList>("procedure PrepareBuildList;");
        // Bound to the wrapper, as the engine's own method does not look for rings; a direct
        // binding would let a script link a material to itself.
        c.Method<&QuickAssignMaterialOf>(
            "procedure QuickAssignMaterial(const MaterialLibrary : TGLMaterialLibrary; const Material : "
            "TGLLibMaterial);");
    }
    {
        using C = TGLLibMaterial;
        auto& c = u.Class<C>();
        // The wrapper takes the place of a plain Constructor entry because the collection has to
        // be checked before the item joins it.
        c.Method<&CreateLibMaterialOf>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::IsUsed>("function IsUsed : Boolean;");
        c.Method<&MaterialUnApplyOf<C>>("function UnApply(var rci : TRenderContextInfo) : Boolean;");
        c.Method<&MaterialApplyOf<C>>("procedure Apply(var rci : TRenderContextInfo);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject);");
        c.Method<&C::NotifyTexMapChange>("procedure NotifyTexMapChange(Sender : TObject);");
        c.Method<&C::NotifyUsers>("procedure NotifyUsers;");
        c.Method<&C::NotifyUsersOfTexMapChange>("procedure NotifyUsersOfTexMapChange;");
        c.Method<&C::PrepareBuildList>("procedure PrepareBuildList;");
        // The type in angle brackets chooses both the engine's overload and the matching
        // ForgetDeadUser. It must be the class named in the declaration text, or the pointer would
        // be handled as the wrong type.
        c.Method<&RegisterUserOf<TGLUpdateAbleComponent>>(
            "procedure RegisterUser(comp : TGLUpdateAbleComponent); overload;");
        c.Method<&RegisterUserOf<TGLLibMaterial>>("procedure RegisterUser(libMaterial : TGLLibMaterial); overload;");
        c.Method<&RegisterUserOf<TGLUpdateAbleObject>>("procedure RegisterUser(obj : TGLUpdateAbleObject); overload;");
        c.Method<&UnregisterUserOf<TGLUpdateAbleObject>>(
            "procedure UnregisterUser(obj : TGLUpdateAbleObject); overload;");
        c.Method<&UnregisterUserOf<TGLLibMaterial>>(
            "procedure UnregisterUser(libMaterial : TGLLibMaterial); overload;");
        c.Method<&UnregisterUserOf<TGLUpdateAbleComponent>>(
            "procedure UnregisterUser(comp : TGLUpdateAbleComponent); overload;");
        // These three have no setter: scripts read them, and they change only through the engine's
        // own work on the material.
        c.Property<&C::NameHashKey, nullptr>("NameHashKey", "Integer");
        c.Property<&C::TextureMatrix, nullptr>("TextureMatrix", "TMatrix");
        c.Property<&C::TextureMatrixIsIdentity, nullptr>("TextureMatrixIsIdentity", "boolean");
    }
    {
        using C = TGLLibMaterials;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TGLLibMaterial;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLLibMaterial;");
        c.Method<&C::GetLibMaterialByName>("function GetLibMaterialByName(const AName : TGLLibMaterialName) : "
                                           "TGLLibMaterial;");
        // Takes a TGLMaterial, the material held inside an item, whereas IndexOf further down
        // takes the TGLLibMaterial item itself.
        c.Method<&C::GetMaterialIndex>("function GetMaterialIndex(const Material : TGLMaterial) : Integer;");
        c.Method<&C::GetNameOfLibMaterial>(
            "function GetNameOfLibMaterial(const Material : TGLLibMaterial) : TGLLibMaterialName;");
        c.Method<&C::GetNameOfTexture>("function GetNameOfTexture(const Texture : TGLTexture) : TGLLibMaterialName;");
        c.Method<&C::GetTextureIndex>("function GetTextureIndex(const Texture : TGLTexture) : Integer;");
        c.Method<&C::IndexOf>("function IndexOf(const Item : TGLLibMaterial) : Integer;");
        c.Method<&C::MakeUniqueName>("function MakeUniqueName(const nameRoot : TGLLibMaterialName) : "
                                     "TGLLibMaterialName;");
        c.Method<&C::Owner>("function Owner : TComponent;");
        c.Method<&C::DeleteUnusedMaterials>("procedure DeleteUnusedMaterials;");
        c.Method<&C::PrepareBuildList>("procedure PrepareBuildList;");
        c.Method<&SetNamesToTStringsOf>("procedure SetNamesToTStrings(aStrings : TStrings);");
        c.IndexedProperty<&C::Items, &SetLibMaterialOf>("Property Items[index : Integer]:TGLLibMaterial; Default;");
    }
    {
        using C = TGLMaterialLibrary;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // The two script overloads differ in their second parameter, a file name or a graphic.
        // Only the file form has persistent, which is True when the script leaves it out.
        c.Method<&AddTextureMaterialFileOf>("function AddTextureMaterial(const materialName, fileName : String; "
                                            "persistent : Boolean = True) : TGLLibMaterial; overload;");
        c.Method<&AddTextureMaterialGraphicOf>(
            "function AddTextureMaterial(const materialName : String; graphic : TGLGraphic) : TGLLibMaterial; "
            "overload;");
        c.Method<&ApplyMaterialOf>(
            "function ApplyMaterial(const materialName : String; var rci : TRenderContextInfo) : Boolean;");
        c.Method<&C::GetNameOfLibMaterial>(
            "function GetNameOfLibMaterial(const LibMat : TGLLibMaterial) : TGLLibMaterialName;");
        c.Method<&GetNameOfTextureOf>("function GetNameOfTexture(const Texture : TGLTexture) : TGLLibMaterialName;");
        c.Method<&C::LibMaterialByName>("function LibMaterialByName(const AName : TGLLibMaterialName) : "
                                        "TGLLibMaterial;");
        c.Method<&TextureByNameOf>("function TextureByName(const LibMatName : TGLLibMaterialName) : TGLTexture;");
        c.Method<&UnApplyMaterialOf>("function UnApplyMaterial(var rci : TRenderContextInfo) : Boolean;");
        c.Method<&C::AddMaterialsFromFile>("procedure AddMaterialsFromFile(const fileName : String);");
        c.Method<&AddMaterialsFromStreamOf>("procedure AddMaterialsFromStream(aStream : TStream);");
        c.Method<&C::DestroyHandles>("procedure DestroyHandles;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String);");
        c.Method<&LoadFromStreamOf>("procedure LoadFromStream(aStream : TStream); dynamic;");
        c.Method<&ReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader);");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String);");
        c.Method<&SaveToStreamOf>("procedure SaveToStream(aStream : TStream); dynamic;");
        c.Method<&WriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter);");
    }
}

void GLMaterial_impInitialization()
{
    RunBindingUnit("GLMaterial_imp", RegisterGLMaterial);
}

void GLMaterial_impFinalization()
{
    FinishBindingUnit("GLMaterial_imp");
}

} // namespace vx
