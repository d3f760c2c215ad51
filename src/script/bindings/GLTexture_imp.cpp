/*
 * Opens the texture unit to scripts: the image classes, the texture, its extra-texture list, the
 * unit's routines and two default settings. RegisterGLTexture pairs Pascal declarations with
 * engine members or with the wrappers above it. The wrappers check what a script can get wrong,
 * such as ordinals, class references, raw pointers, render records and texture units, before the
 * engine is called. Image wrappers share one path through the registry of image classes, which
 * turns a class reference into a descriptor. Initialisation registers first and then corrects the
 * type of the two variables, which have to exist by then.
 */
#include "script/bindings/GLTexture_imp.h"

#include "engine/scene/GLTexture.h"
#include "rtl/SystemObject.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"
#include "script/core/KrellDefinitions.h"

#include <algorithm>
#include <string>

namespace vx {

// Gives the change flags a set type, which the registration enters right after its element type
// TGLTextureChange.
VX_SET_TYPE(TGLTextureChanges, TGLTextureChange)

namespace gltexture_imp {

// The unit's exception classes as scripts name them (an except-on clause, a class reference).
class ETexture : public TObject {
    VX_CLASS(ETexture, TObject)
};
// Like ETexture it adds no members and descends directly from TObject; the registration enters
// both after the texture classes.
class EGLShaderException : public TObject {
    VX_CLASS(EGLShaderException, TObject)
};

} // namespace gltexture_imp

namespace {

// ---- texture images

// The registered image class that a class function of an image answers for: the receiver's class or the call's
// class reference, else the nearest registered ancestor; nil for the base and the classes between.
TGLTextureImageClass ImageClassOfCall(const TKrellCreation& creation)
{
    // An instance decides by its actual class, so a call through a variable of a base type still
    // answers for the real image. Without an instance the class reference decides; if that is nil
    // too, the loop does not run and the result is nil.
    TClass aClass = creation.Self != nullptr ? creation.Self->ClassType() : creation.ClassRef;
    // The walk goes from child to parent and stops short of TGLTextureImage. Lookup is by name, so
    // the descriptor's own class is compared as well: a different class that merely shares a
    // registered name is passed over. For example, an unregistered descendant of TGLBlankImage
    // fails the first round, and the second round finds TGLBlankImage if that is registered.
    for (; aClass != nullptr && aClass != TGLTextureImage::StaticClass(); aClass = aClass->Parent())
        if (const TGLTextureImageClass info = FindGLTextureImageClass(aClass->Name());
            info != nullptr && info->ImageClass == aClass)
            return info;
    // Callers must handle nil themselves: the name and description wrappers raise EAbstractError,
    // while the texture target falls back to the base's answer.
    return nullptr;
}

// Images are made through the registry of image classes, so that a class reference makes an image of its class.
TGLTextureImage* CreateImageOf(TKrellCreation creation, TPersistent* AOwner)
{
    // An object already under construction is returned unchanged, ahead of any registry lookup, so
    // a class that is not registered can still run this constructor as an inherited one.
    if (TGLTextureImage* self = InheritedCreateSelf<TGLTextureImage>(creation))
        return self;
    // Without a class reference the request counts as one for TGLTextureImage itself and has to
    // pass the same registry test as any other class.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLTextureImage::StaticClass();
    const TGLTextureImageClass info = FindGLTextureImageClass(wanted->Name());
    // Here the match must be exact, with no climb to an ancestor as in ImageClassOfCall. Otherwise
    // a script asking for an unregistered descendant would silently get an object of a different
    // class.
    if (info == nullptr || info->ImageClass != wanted)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // The descriptor's factory makes the object, so this one wrapper can serve the constructors of
    // all the image classes registered below.
    return info->Create(AOwner);
}

std::string AbstractImageFriendlyName(TKrellCreation)
{
    // Bound only to the base class, whose FriendlyName is declared abstract. Classes that have a
    // name bind ImageFriendlyNameOf instead.
    throw EAbstractError();
}

std::string ImageFriendlyNameOf(TKrellCreation creation)
{
    const TGLTextureImageClass info = ImageClassOfCall(creation);
    // A nil descriptor means that neither the class nor an ancestor below the base is registered,
    // so there is no name to give and the call counts as one to an abstract method.
    if (info == nullptr)
        throw EAbstractError();
    return info->FriendlyName();
}

// The base's description is its friendly name, which only the registered classes give.
std::string ImageFriendlyDescriptionOf(TKrellCreation creation)
{
    // The same lookup as for the name, but this wrapper is also bound to the base class, where the
    // lookup yields nil and the call raises EAbstractError.
    const TGLTextureImageClass info = ImageClassOfCall(creation);
    if (info == nullptr)
        throw EAbstractError();
    return info->FriendlyDescription();
}

uint32_t ImageNativeTextureTargetOf(TKrellCreation creation)
{
    const TGLTextureImageClass info = ImageClassOfCall(creation);
    // Unlike the name, the target has a default: with no descriptor the static function of
    // TGLTextureImage answers, so this call does not raise for an unregistered class.
    return info != nullptr ? info->NativeTextureTarget() : TGLTextureImage::NativeTextureTarget();
}

void AssignToBitmapOf(TKrellSelf<TGLTextureImage> self, TBitmap* aBitmap)
{
    // The script's pointer goes through Referenced first, and the engine receives the address of
    // the object that comes back.
    self->AssignToBitmap(&Referenced(aBitmap));
}

bool AbstractEditorEdit(TKrellCreation, TGLTextureImage*)
{
    // The editor class itself has no editing to offer, so a call that reaches this binding raises
    // whatever image is passed.
    throw EAbstractError();
}

// A cube face named by a script: one of the six. Faces arrive as their ordinals, checked before they are taken for
// the enumeration.
TGLCubeMapTarget CheckedFace(int32_t index)
{
    // Both ends belong to the valid range: cmtPX and cmtNZ pass, and the ordinal just past cmtNZ
    // raises EListError with the rejected number in its message.
    if (index < cmtPX || index > cmtNZ)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return static_cast<TGLCubeMapTarget>(index);
}

TPicture* CubePictureOf(TKrellSelf<TGLCubeMapImage> self, int32_t index)
{
    return self->Picture(CheckedFace(index));
}

void SetCubePictureOf(TKrellSelf<TGLCubeMapImage> self, int32_t index, TPicture* value)
{
    // The face is checked while the arguments are being evaluated, so a bad index raises before
    // SetPicture is entered and no face changes.
    self->SetPicture(CheckedFace(index), value);
}

// ---- the texture

// The floating-point texels of a texture's level 0, four Singles each, at a script's pointer: memory the engine handed
// out that holds them all. The texture is uploaded first, so that its size is known. Nil is refused unless the
// engine accepts it (SetFloatTexImage allocates the texels without data).
void* FloatTexels(TGLTexture& texture, TGLContext& context, void* data, bool nilAllowed)
{
    // Nil is settled before the context is touched. When reading there would be nowhere to put the
    // texels, so GetFloatTexImageOf passes false and nil raises EInvalidPointer;
    // SetFloatTexImageOf passes true and nil goes on to the engine.
    if (data == nullptr) {
        if (nilAllowed)
            return nullptr;
        throw EInvalidPointer();
    }
    // Asking for the handle needs a current context. Only the side effect of Handle matters here,
    // so its value is discarded.
    context.Activate();
    try {
        (void)texture.Handle();
    } catch (...) {
        // Activation and deactivation must stay paired: if Handle raises, the context is released
        // here and the exception continues to the script unchanged.
        context.Deactivate();
        throw;
    }
    context.Deactivate();
    // Negative sizes count as zero, because converting them to size_t would give huge numbers.
    // Each side is widened before the multiplication, so the product is not formed in 32-bit
    // integers.
    const size_t texels =
        static_cast<size_t>(std::max(texture.TexWidth(), 0)) * static_cast<size_t>(std::max(texture.TexHeight(), 0));
    // The block must hold four floats for every texel. A 256 by 128 texture has 32768 texels and
    // needs 32768 * 4 * 4 = 524288 bytes. A texture of size zero still demands one texel, 16
    // bytes, so that the pointer is checked in that case too. The const_cast only restores the
    // pointer type that the engine calls take.
    return const_cast<void*>(CheckBoundMemory(data, std::max<size_t>(texels, 1) * 4 * sizeof(float)));
}

void GetFloatTexImageOf(TKrellSelf<TGLTexture> self, TGLContext* RenderingContext, void* data)
{
    TGLContext& context = Referenced(RenderingContext);
    // The false argument refuses nil. The size check finishes before GetFloatTexImage starts, so
    // the engine does not begin writing into a block that turned out too small.
    self->GetFloatTexImage(&context, FloatTexels(*self, context, data, false));
}

void SetFloatTexImageOf(TKrellSelf<TGLTexture> self, TGLContext* RenderingContext, void* data)
{
    TGLContext& context = Referenced(RenderingContext);
    // The same check as for reading, but with nil allowed, in which case neither the upload nor
    // the size test in FloatTexels takes place.
    self->SetFloatTexImage(&context, FloatTexels(*self, context, data, true));
}

// ---- applying within a frame: only the frame's own render record, as the other render calls

// The state cache keeps eight texture units, indexed by the unit less one.
constexpr int32_t StateCacheTextureUnits = 8;

void CheckTextureUnit(int32_t n)
{
    // Units are counted from 1 here, so 1 to 8 pass and reach cache slots 0 to 7; 0 and 9 raise
    // ERangeError. Without the test, unit 0 would index slot -1.
    if (n < 1 || n > StateCacheTextureUnits)
        throw ERangeError();
}

// A texture matrix from a script: nil, a script array of at least sixteen Singles or memory the engine handed out.
const TMatrix* ScriptTextureMatrix(void* textureMatrix)
{
    // The size asked for is that of a whole matrix, sixteen Singles or 64 bytes, and read access
    // is enough because the engine takes the matrix as const.
    return static_cast<const TMatrix*>(ScriptBlock(textureMatrix, sizeof(TMatrix), typeSINGLE, TBoundAccess::ReadOnly));
}

// One template serves both the texture and, for UnApply, its relatives: the bindings use it where
// the guarded record is the only thing to prepare. The item and the list have their own Apply
// wrappers because their units need checking as well.
template <class T> void TextureApplyOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->Apply(call.Rci());
}

template <class T> void TextureUnApplyOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->UnApply(call.Rci());
}

void ApplyAsTexture2Of(TKrellSelf<TGLTexture> self, TRenderContextInfo& rci, void* textureMatrix)
{
    TScriptRenderCall call(rci);
    // No unit check is needed, since the method itself fixes the unit; only the matrix pointer has
    // to be checked.
    self->ApplyAsTexture2(call.Rci(), ScriptTextureMatrix(textureMatrix));
}

void ApplyAsTextureNOf(TKrellSelf<TGLTexture> self, int32_t n, TRenderContextInfo& rci, void* textureMatrix)
{
    TScriptRenderCall call(rci);
    // The record, the unit and the matrix are all checked before the engine call, so a bad
    // argument raises before any texture state is set.
    CheckTextureUnit(n);
    self->ApplyAsTextureN(n, call.Rci(), ScriptTextureMatrix(textureMatrix));
}

void UnApplyAsTexture2Of(TKrellSelf<TGLTexture> self, TRenderContextInfo& rci, bool reloadIdentityTextureMatrix)
{
    TScriptRenderCall call(rci);
    self->UnApplyAsTexture2(call.Rci(), reloadIdentityTextureMatrix);
}

void UnApplyAsTextureNOf(TKrellSelf<TGLTexture> self, int32_t n, TRenderContextInfo& rci,
                         bool reloadIdentityTextureMatrix)
{
    TScriptRenderCall call(rci);
    // The unit is checked again on the way out, because a script may pass a different number here
    // than it passed to ApplyAsTextureN.
    CheckTextureUnit(n);
    self->UnApplyAsTextureN(n, call.Rci(), reloadIdentityTextureMatrix);
}

// An item applies its texture at the unit of its index, which the state cache must have.
void TextureExItemApplyOf(TKrellSelf<TGLTextureExItem> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    // TextureIndex starts at 0 while units start at 1, hence the added one: index 0 is unit 1,
    // index 7 is unit 8, and index 8 becomes 9 and raises.
    CheckTextureUnit(self->TextureIndex() + 1);
    self->Apply(call.Rci());
}

// The list skips the items past the context's units only, which may be more than the state cache's.
void TextureExApplyOf(TKrellSelf<TGLTextureEx> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    // All items are checked in a pass of their own before the first one is applied. Checking them
    // one at a time during the apply could raise halfway, with some units already set. An empty
    // list passes straight through.
    for (int32_t i = 0; i < self->Count(); ++i)
        CheckTextureUnit(self->Items(i)->TextureIndex() + 1);
    self->Apply(call.Rci());
}

// ---- extra textures

// An item made by a script goes only into a collection of its kind of items.
TGLTextureExItem* CreateTextureExItemOf(TKrellCreation creation, TCollection* ACollection)
{
    if (TGLTextureExItem* self = InheritedCreateSelf<TGLTextureExItem>(creation))
        return self;
    // TGLTextureExItem must be the collection's item class or a descendant of it, or EInvalidCast
    // is raised before the item exists. A nil collection is let through, as there is no item class
    // to compare.
    if (ACollection != nullptr && !TGLTextureExItem::StaticClass()->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    return new TGLTextureExItem(ACollection);
}

// ---- routines

// Scripts name image classes by class reference; the registry knows them by their descriptors.
TGLTextureImageClass RegisteredImageClass(TClass aClass)
{
    if (aClass == nullptr)
        throw EInvalidPointer();
    // The name finds the descriptor and the class comparison confirms it, so a class that only
    // shares its name with a registered one is refused. Nil has been ruled out above, since the
    // name is read through the reference.
    const TGLTextureImageClass info = FindGLTextureImageClass(aClass->Name());
    if (info == nullptr || info->ImageClass != aClass)
        throw EInvalidOperation("Class " + aClass->Name() + " is not a registered texture image class");
    return info;
}

void RegisterImageClassOf(TClass textureImageClass)
{
    // A script hands over a class, but the engine wants a descriptor, and only one already in the
    // registry can be found for it. An unknown class therefore raises instead of being added.
    RegisterGLTextureImageClass(*RegisteredImageClass(textureImageClass));
}

TClass FindImageClassOf(const std::string& className)
{
    const TGLTextureImageClass info = FindGLTextureImageClass(className);
    // An unknown name is an ordinary outcome here: the script gets a nil class reference, not an
    // exception as from RegisteredImageClass.
    return info != nullptr ? info->ImageClass : nullptr;
}

TClass FindImageClassByFriendlyNameOf(const std::string& friendlyName)
{
    const TGLTextureImageClass info = FindGLTextureImageClassByFriendlyName(friendlyName);
    // The descriptor is again reduced to its class, because that is the form in which scripts hold
    // image classes.
    return info != nullptr ? info->ImageClass : nullptr;
}

void SetImageClassesToStringsOf(TStrings* aStrings)
{
    SetGLTextureImageClassesToStrings(&Referenced(aStrings));
}

// The engine indexes its table of targets with the value, which arrives as its ordinal.
uint32_t DecodeTextureTargetOf(int32_t textureTarget)
{
    // Both bounds are valid targets. The test has to come before the cast, as an ordinal outside
    // the range would otherwise index past the engine's table.
    if (textureTarget < ttTexture1d || textureTarget > ttTextureCube)
        throw ERangeError();
    return DecodeGLTextureTarget(static_cast<TGLTextureTarget>(textureTarget));
}

TGLTextureTarget EncodeTextureTargetOf(uint32_t textureTarget)
{
    // The opposite direction needs no range test before the call: the argument is already a plain
    // number and is not cast to an enumeration here.
    return EncodeGLTextureTarget(textureTarget);
}

bool EditTextureImageOf(TGLTextureImage* aTexImage)
{
    return EditGLTextureImage(&Referenced(aTexImage));
}

// Only graphic classes can read the files of an extension.
void RegisterGraphicClassFileExtensionOf(const std::string& extension, TClass aClass)
{
    if (aClass == nullptr)
        throw EInvalidPointer();
    // The nil test above must stay first, because InheritsFrom is called through the class
    // reference. TGraphic itself passes along with its descendants; any other class raises with
    // its name in the message.
    if (!aClass->InheritsFrom(TGraphic::StaticClass()))
        throw EInvalidOperation("Class " + aClass->Name() + " is not a graphic class");
    RegisterTGraphicClassFileExtension(extension, aClass);
}

} // namespace

void RegisterGLTexture(TBindingUnit& u)
{
    u.FloatConstant("cDefaultNormalMapScale", cDefaultNormalMapScale);

    // The enumerations, the set and the event type are entered ahead of the classes whose
    // declarations mention them.
    u.RttiType<TGLTextureMode>();
    u.RttiType<TGLTextureWrap>();
    u.RttiType<TGLTextureTarget>();
    u.RttiType<TTextureNeededEvent>();
    u.RttiType<TGLTextureChange>();
    u.RttiType<TGLTextureChanges>();
    u.RttiType<TGLTextureImageAlpha>();
    u.RttiType<TGLCubeMapTarget>();
    u.RttiType<TGLTextureFormat>();
    u.RttiType<TGLTextureCompression>();
    u.RttiType<TGLTextureFilteringQuality>();
    u.RttiType<TGLTextureMappingMode>();

    {
        using C = TGLTextureImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        // CallerOwns marks the returned bitmap as belonging to the caller; the same wrapper is
        // used below for the string list and for the graphic loaded from a file.
        c.Method<CallerOwns<&C::AsBitmap>>("function AsBitmap : TGLBitmap;");
        c.Method<&C::Edit>("function Edit : Boolean;");
        c.Method<&ImageFriendlyDescriptionOf>("class function FriendlyDescription : String; virtual;");
        c.Method<&AbstractImageFriendlyName>("class function FriendlyName : String; virtual; abstract;");
        // Abstract entries give the base a declaration without a usable body. Descendants such as
        // TGLBlankImage bind the same method again with Method and their own implementation.
        c.Abstract<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; virtual; abstract;");
        c.Method<&ImageNativeTextureTargetOf>("class function NativeTextureTarget : TGLUInt; virtual;");
        c.Method<&AssignToBitmapOf>("procedure AssignToBitmap(aBitmap : TGLBitmap);");
        c.Method<&C::Invalidate>("procedure Invalidate; dynamic;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); dynamic;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; virtual;");
        c.Abstract<&C::SaveToFile>("procedure SaveToFile(const fileName : String); dynamic; abstract;");
        c.Property<&C::OwnerTexture, &C::SetOwnerTexture>("OwnerTexture", "TGLTexture");
        c.Property<&C::Width, nullptr>("Width", "Integer");
        c.Property<&C::Height, nullptr>("Height", "Integer");
    }
    u.Class<TGLTextureImageEditor>().Method<&AbstractEditorEdit>(
        "class function Edit(aTexImage : TGLTextureImage) : Boolean; virtual; abstract;");
    {
        using C = TGLBlankImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ImageFriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&ImageFriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
        c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
    }
    {
        using C = TGLPictureImage;
        // This class binds no FriendlyName or SaveToFile of its own; the persistent image, the
        // file image and the cube map each supply theirs.
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate;");
        c.Method<&C::EndUpdate>("procedure EndUpdate;");
        c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; override;");
        c.Property<&C::Picture, &C::SetPicture>("Picture", "TGLPicture");
    }
    {
        using C = TGLPersistentImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ImageFriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&ImageFriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
    }
    {
        using C = TGLPicFileImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ImageFriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&ImageFriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::Invalidate>("procedure Invalidate; override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
    }
    {
        using C = TGLCubeMapImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ImageFriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
        // The cube map and the float image declare this override with the wrapper the base uses,
        // since the wrapper works out the answer from the class of the call.
        c.Method<&ImageNativeTextureTargetOf>("class function NativeTextureTarget : TGLUInt; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate;");
        c.Method<&C::EndUpdate>("procedure EndUpdate;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
        c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
        // The accessors take the face as a plain integer, although the declaration names the
        // enumeration, so that CheckedFace sees the raw ordinal first.
        c.IndexedProperty<&CubePictureOf, &SetCubePictureOf>(
            "Property Picture[index : TGLCubeMapTarget]:TGLPicture; Default;");
    }
    {
        using C = TGLFloatDataImage;
        auto& c = u.Class<C>();
        c.Method<&CreateImageOf>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&ImageFriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&ImageFriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&C::GetBitmap32>("function GetBitmap32(target : TGLUInt) : TGLBitmap32; override;");
        c.Method<&ImageNativeTextureTargetOf>("class function NativeTextureTarget : TGLUInt; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String); override;");
        c.Method<&C::ReleaseBitmap32>("procedure ReleaseBitmap32; override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const fileName : String); override;");
    }
    {
        using C = TGLTexture;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AllocateHandle>("function AllocateHandle : TGLuint;");
        c.Method<&C::GetImageClassName>("function GetImageClassName : String;");
        c.Method<&C::IsFloatType>("function IsFloatType : Boolean;");
        c.Method<&C::IsHandleAllocated>("function IsHandleAllocated : Boolean;");
        c.Method<&C::OpenGLTextureFormat>("function OpenGLTextureFormat : Integer;");
        c.Method<&C::TextureImageRequiredMemory>("function TextureImageRequiredMemory : Integer;");
        c.Method<&TextureApplyOf<C>>("procedure Apply(var rci : TRenderContextInfo);");
        // The matrix is optional in the declaration, and its default of nil is one of the values
        // ScriptTextureMatrix accepts.
        c.Method<&ApplyAsTexture2Of>(
            "procedure ApplyAsTexture2(var rci : TRenderContextInfo; textureMatrix: PMatrix= nil);");
        c.Method<&ApplyAsTextureNOf>(
            "procedure ApplyAsTextureN(n : Integer; var rci : TRenderContextInfo; textureMatrix: PMatrix= nil);");
        c.Method<&C::ApplyMappingMode>("procedure ApplyMappingMode;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::DestroyHandles>("procedure DestroyHandles;");
        c.Method<&GetFloatTexImageOf>("procedure GetFloatTexImage(RenderingContext : TGLContext; data : Pointer);");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::PrepareBuildList>("procedure PrepareBuildList;");
        c.Method<&SetFloatTexImageOf>(
            "procedure SetFloatTexImage(RenderingContext : TGLContext; const data : Pointer);");
        c.Method<&C::SetImageClassName>("procedure SetImageClassName(const val : String);");
        c.Method<&TextureUnApplyOf<C>>("procedure UnApply(var rci : TRenderContextInfo);");
        c.Method<&UnApplyAsTexture2Of>(
            "procedure UnApplyAsTexture2(var rci : TRenderContextInfo; reloadIdentityTextureMatrix: boolean);");
        c.Method<&UnApplyAsTextureNOf>("procedure UnApplyAsTextureN(n : Integer; var rci : TRenderContextInfo; "
                                       "reloadIdentityTextureMatrix: boolean);");
        c.Method<&C::UnApplyMappingMode>("procedure UnApplyMappingMode;");
        c.Event<&C::OnTextureNeeded>("OnTextureNeeded", "TTextureNeededEvent");
        c.Property<&C::Enabled, &C::SetEnabled>("Enabled", "Boolean");
        // Handle and the two sizes have no setter, so scripts can only read them.
        c.Property<&C::Handle, nullptr>("Handle", "TGLuint");
        c.Property<&C::TexWidth, nullptr>("TexWidth", "Integer");
        c.Property<&C::TexHeight, nullptr>("TexHeight", "Integer");
    }
    {
        using C = TGLTextureExItem;
        auto& c = u.Class<C>();
        c.Method<&CreateTextureExItemOf>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&TextureExItemApplyOf>("procedure Apply(var rci : TRenderContextInfo);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject);");
        c.Method<&TextureUnApplyOf<C>>("procedure UnApply(var rci : TRenderContextInfo);");
    }
    {
        using C = TGLTextureEx;
        auto& c = u.Class<C>();
        c.Constructor<TGLUpdateAbleObject*>("constructor Create(AOwner : TGLUpdateAbleObject);");
        c.Method<&C::Add>("function Add : TGLTextureExItem;");
        c.Method<&C::IsTextureEnabled>("function IsTextureEnabled(Index : Integer) : Boolean;");
        // The list uses its own Apply wrapper, which checks every item's unit, while its UnApply
        // below shares the plain template with the texture and the item.
        c.Method<&TextureExApplyOf>("procedure Apply(var rci : TRenderContextInfo);");
        c.Method<&C::Loaded>("procedure Loaded;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject);");
        c.Method<&TextureUnApplyOf<C>>("procedure UnApply(var rci : TRenderContextInfo);");
        c.IndexedProperty<&C::Items, &C::SetItems>("Property Items[index : Integer]:TGLTextureExItem; Default;");
    }
    u.Class<gltexture_imp::ETexture>();
    u.Class<gltexture_imp::EGLShaderException>();

    u.Routine<&RegisterImageClassOf>(
        "procedure RegisterGLTextureImageClass(textureImageClass : TGLTextureImageClass);");
    u.Routine<&FindImageClassOf>("function FindGLTextureImageClass(const className : String) : TGLTextureImageClass;");
    u.Routine<&FindImageClassByFriendlyNameOf>(
        "function FindGLTextureImageClassByFriendlyName(const friendlyName : String) : TGLTextureImageClass;");
    u.Routine<&SetImageClassesToStringsOf>("procedure SetGLTextureImageClassesToStrings(aStrings : TStrings);");
    u.Routine<CallerOwns<&GetGLTextureImageClassesAsStrings>>("function GetGLTextureImageClassesAsStrings : TStrings;");
    u.Routine<&DecodeTextureTargetOf>(
        "function DecodeGLTextureTarget(const TextureTarget: TGLTextureTarget): Cardinal;");
    u.Routine<&EncodeTextureTargetOf>(
        "function EncodeGLTextureTarget(const TextureTarget: Cardinal): TGLTextureTarget;");
    u.Routine<&EditTextureImageOf>("function EditGLTextureImage(aTexImage : TGLTextureImage) : Boolean;");
    u.Routine<&RegisterGraphicClassFileExtensionOf>(
        "procedure RegisterTGraphicClassFileExtension(const extension : String; const aClass : TGraphicClass);");
    u.Routine<CallerOwns<&CreateGraphicFromFile>>(
        "function CreateGraphicFromFile(const fileName : String) : TGLGraphic;");

    // Both variables are bound by address, so a script's assignment changes the engine's own
    // default, not a copy. Their type text is not enough to mark them as enumerations;
    // GLTexture_impInitialization completes that.
    u.Variable("vDefaultTextureFormat", "TGLTEXTUREFORMAT", &vDefaultTextureFormat);
    u.Variable("vDefaultTextureCompression", "TGLTEXTURECOMPRESSION", &vDefaultTextureCompression);
}

void GLTexture_impInitialization()
{
    // Registration has to come first: the loop below looks up definitions that it creates. A name
    // that is not found, or is not a variable definition, yields null from the cast and is
    // skipped.
    RunBindingUnit("GLTexture_imp", RegisterGLTexture);
    // The two variables are enumerations, which a variable's type text alone does not make known: scripts read and
    // write them as the machine keeps enumerations, by their ordinal, at the engine's own globals.
    for (const char* name : {"vDefaultTextureFormat", "vDefaultTextureCompression"})
        if (auto* v = dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef(name, dkVariable)))
            v->TypeId = typeENUMERATION;
}

void GLTexture_impFinalization()
{
    FinishBindingUnit("GLTexture_imp");
}

} // namespace vx
