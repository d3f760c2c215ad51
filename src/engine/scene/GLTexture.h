// GLTexture: the texture of a material (TGLTexture) and a material's extra textures (TGLTextureEx); texture
// images, the objects a texture takes its pixels from (a blank image of a size, a picture stored with the
// texture, a picture file read on demand, a cube map of six pictures, storage for floating-point render
// targets), the registry of image classes, the registry of picture file extensions, CreateGraphicFromFile and
// the conversions of texture targets.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLGraphics.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <array>
#include <memory>
#include <string>

namespace vx {

class TGLTexture;
class TGLStageBuffer;

VX_DECLARE_EXCEPTION(ETexture, Exception, "")
VX_DECLARE_EXCEPTION(EGLShaderException, Exception, "")

enum TGLTextureMode { tmDecal, tmModulate, tmBlend, tmReplace };
VX_ENUM_TYPE(TGLTextureMode, "tmDecal", "tmModulate", "tmBlend", "tmReplace")
enum TGLTextureWrap { twBoth, twNone, twVertical, twHorizontal };
VX_ENUM_TYPE(TGLTextureWrap, "twBoth", "twNone", "twVertical", "twHorizontal")
enum TGLTextureFormat {
    tfDefault,
    tfRGB,
    tfRGBA,
    tfRGB16,
    tfRGBA16,
    tfAlpha,
    tfLuminance,
    tfLuminanceAlpha,
    tfIntensity,
    tfNormalMap,
    tfRGBAFloat16,
    tfRGBAFloat32
};
VX_ENUM_TYPE(TGLTextureFormat, "tfDefault", "tfRGB", "tfRGBA", "tfRGB16", "tfRGBA16", "tfAlpha", "tfLuminance",
             "tfLuminanceAlpha", "tfIntensity", "tfNormalMap", "tfRGBAFloat16", "tfRGBAFloat32")
enum TGLTextureCompression { tcDefault, tcNone, tcStandard, tcHighQuality, tcHighSpeed };
VX_ENUM_TYPE(TGLTextureCompression, "tcDefault", "tcNone", "tcStandard", "tcHighQuality", "tcHighSpeed")
enum TGLTextureFilteringQuality { tfIsotropic, tfAnisotropic };
VX_ENUM_TYPE(TGLTextureFilteringQuality, "tfIsotropic", "tfAnisotropic")
enum TGLTextureMappingMode {
    tmmUser,
    tmmObjectLinear,
    tmmEyeLinear,
    tmmSphere,
    tmmCubeMapReflection,
    tmmCubeMapNormal,
    tmmCubeMapLight0,
    tmmCubeMapCamera
};
VX_ENUM_TYPE(TGLTextureMappingMode, "tmmUser", "tmmObjectLinear", "tmmEyeLinear", "tmmSphere", "tmmCubeMapReflection",
             "tmmCubeMapNormal", "tmmCubeMapLight0", "tmmCubeMapCamera")
enum TGLTextureImageAlpha {
    tiaDefault,
    tiaAlphaFromIntensity,
    tiaSuperBlackTransparent,
    tiaLuminance,
    tiaLuminanceSqrt,
    tiaOpaque,
    tiaTopLeftPointColorTransparent,
    tiaInverseLuminance,
    tiaInverseLuminanceSqrt,
    tiaBottomRightPointColorTransparent
};
VX_ENUM_TYPE(TGLTextureImageAlpha, "tiaDefault", "tiaAlphaFromIntensity", "tiaSuperBlackTransparent", "tiaLuminance",
             "tiaLuminanceSqrt", "tiaOpaque", "tiaTopLeftPointColorTransparent", "tiaInverseLuminance",
             "tiaInverseLuminanceSqrt", "tiaBottomRightPointColorTransparent")
enum TGLTextureChange { tcImage, tcParams };
VX_ENUM_TYPE(TGLTextureChange, "tcImage", "tcParams")
using TGLTextureChanges = TSet<TGLTextureChange>;

inline constexpr float cDefaultNormalMapScale = 0.125f;

// Used wherever a texture says tfDefault / tcDefault.
extern TGLTextureFormat vDefaultTextureFormat;
extern TGLTextureCompression vDefaultTextureCompression;

// An owner told that the way texture coordinates must be produced changed (a texture switched on or off, a
// mapping mode to or from tmmUser, a library link changed).
class IGLTextureChangeNotifiable {
public:
    static constexpr std::string_view Guid = "{0D9DC0B0-ECE4-4513-A8A1-5AE7022C9426}";
    virtual ~IGLTextureChangeNotifiable() = default;
    virtual void NotifyTexMapChange(TObject* Sender) = 0;
};

enum TGLTextureTarget { ttTexture1d, ttTexture2d, ttTexture3d, ttTextureRect, ttTextureCube };
VX_ENUM_TYPE(TGLTextureTarget, "ttTexture1d", "ttTexture2d", "ttTexture3d", "ttTextureRect", "ttTextureCube")
enum TGLCubeMapTarget { cmtPX, cmtNX, cmtPY, cmtNY, cmtPZ, cmtNZ };
VX_ENUM_TYPE(TGLCubeMapTarget, "cmtPX", "cmtNX", "cmtPY", "cmtNY", "cmtPZ", "cmtNZ")

// Lets a handler replace the name of a file that is about to be opened.
VX_EVENT_TYPE(TTextureNeededEvent, void(TObject* Sender, std::string& textureFileName))

// The source of a texture's pixels: supplies a TGLBitmap32 for a GL target when the texture uploads.
class TGLTextureImage : public TGLUpdateAbleObject {
    VX_CLASS(TGLTextureImage, TGLUpdateAbleObject)
public:
    explicit TGLTextureImage(TPersistent* AOwner);
    ~TGLTextureImage() override;

    // A texture owner becomes the owner texture; any other non-nil owner raises EInvalidCast.
    TGLTexture* OwnerTexture() const { return FOwnerTexture; }
    void SetOwnerTexture(TGLTexture* value) { FOwnerTexture = value; }
    TTextureNeededEvent OnTextureNeeded;

    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }

    // Marks the owner texture's image as changed and notifies it; without one the working bitmap is released
    // and the owner chain hears.
    void NotifyChange(TObject* Sender) override;
    // Releases the working bitmap, then notifies the change.
    virtual void Invalidate();

    // The class's texts and target, as the registry of image classes keeps them.
    static std::string FriendlyName() { return ""; }
    static std::string FriendlyDescription() { return FriendlyName(); }
    static GLenum NativeTextureTarget() { return GL_TEXTURE_2D; }
    // NativeTextureTarget of the image's own class.
    virtual GLenum TextureTarget() const { return NativeTextureTarget(); }

    // The working bitmap for a target, owned by the image until ReleaseBitmap32.
    virtual TGLBitmap32* GetBitmap32(GLenum target) = 0;
    virtual void ReleaseBitmap32() {}

    virtual void SaveToFile(const std::string& fileName) = 0;
    // The base only offers the name to OnTextureNeeded.
    virtual void LoadFromFile(const std::string& fileName);

    bool Edit();
    // A new 32-bit platform bitmap (the caller's) of the image's 2D bitmap.
    TBitmap* AsBitmap();
    void AssignToBitmap(TBitmap* aBitmap);

protected:
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // The name after OnTextureNeeded had its say.
    std::string OfferFileName(const std::string& fileName);

private:
    TGLTexture* FOwnerTexture = nullptr;
};

// The base of image editors. No editor is registered: EditGLTextureImage answers for every image.
class TGLTextureImageEditor : public TObject {
    VX_CLASS(TGLTextureImageEditor, TObject)
public:
    virtual bool Edit(TGLTextureImage* aTexImage) = 0;
};

// What the registry of image classes keeps of a class: its descriptor, its constructor and its class functions.
struct TGLTextureImageClassInfo {
    TClass ImageClass;
    TGLTextureImage* (*Create)(TPersistent* owner);
    std::string (*FriendlyName)();
    std::string (*FriendlyDescription)();
    GLenum (*NativeTextureTarget)();
};
using TGLTextureImageClass = const TGLTextureImageClassInfo*;

// An image of a size whose pixels the texture does not care about.
class TGLBlankImage : public TGLTextureImage {
    VX_CLASS(TGLBlankImage, TGLTextureImage)
public:
    explicit TGLBlankImage(TPersistent* AOwner) : TGLTextureImage(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    static std::string FriendlyName() { return "Blank Image"; }
    static std::string FriendlyDescription() { return "Blank Image (Width x Height)"; }

    // A value of 0 or less becomes 1.
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);

    TGLBitmap32* GetBitmap32(GLenum target) override;
    void ReleaseBitmap32() override { FBitmap.reset(); }
    // "[BlankImage]", then the Width and Height lines.
    void SaveToFile(const std::string& fileName) override;
    void LoadFromFile(const std::string& fileName) override;

protected:
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }

private:
    std::unique_ptr<TGLBitmap32> FBitmap;
    int32_t FWidth = 256;
    int32_t FHeight = 256;
};

// The size of a floating-point render target: as the blank image, but its bitmap has no pixel buffer, so the
// upload allocates the texture without data.
class TGLFloatDataImage : public TGLTextureImage {
    VX_CLASS(TGLFloatDataImage, TGLTextureImage)
public:
    explicit TGLFloatDataImage(TPersistent* AOwner) : TGLTextureImage(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    static std::string FriendlyName() { return "FloatData Image"; }
    static std::string FriendlyDescription() { return "Image to be dynamically generated by OpenGL"; }

    void SetWidth(int32_t value);
    void SetHeight(int32_t value);

    TGLBitmap32* GetBitmap32(GLenum target) override;
    void ReleaseBitmap32() override { FBitmap.reset(); }
    // "[FloatDataImage]", then the Width and Height lines.
    void SaveToFile(const std::string& fileName) override;
    void LoadFromFile(const std::string& fileName) override;

protected:
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }

private:
    std::unique_ptr<TGLBitmap32> FBitmap;
    int32_t FWidth = 256;
    int32_t FHeight = 256;
};

// An image made from a picture.
class TGLPictureImage : public TGLTextureImage {
    VX_CLASS(TGLPictureImage, TGLTextureImage)
public:
    explicit TGLPictureImage(TPersistent* AOwner) : TGLTextureImage(AOwner) {}
    ~TGLPictureImage() override;

    void Assign(TPersistent* source) override;
    // Created on first access, its changes invalidating the image.
    TPicture* Picture();
    // Assigns value into the own picture.
    void SetPicture(TPicture* value) { Picture()->Assign(value); }
    // While updating, the picture's changes are not heard; the last EndUpdate invalidates the image. One
    // EndUpdate too many raises the assertion error ClassName + ": Unbalanced Begin/EndUpdate".
    void BeginUpdate();
    void EndUpdate();

    TGLBitmap32* GetBitmap32(GLenum target) override;
    void ReleaseBitmap32() override { FBitmap.reset(); }

protected:
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void PictureChanged(TObject* Sender);
    // Disconnects the picture's change event for the life of the guard, if it was connected.
    struct TQuietPicture {
        explicit TQuietPicture(TGLPictureImage& image);
        ~TQuietPicture();
        TPicture* Picture;
        TNotifyEvent Saved;
    };

    std::unique_ptr<TGLBitmap32> FBitmap;
    std::unique_ptr<TPicture> FPicture;
    int32_t FUpdateCounter = 0;
};

// A picture stored with the texture (in component streams, through the picture's "Data").
class TGLPersistentImage : public TGLPictureImage {
    VX_CLASS(TGLPersistentImage, TGLPictureImage)
public:
    explicit TGLPersistentImage(TPersistent* AOwner) : TGLPictureImage(AOwner) {}
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Persistent Image"; }
    static std::string FriendlyDescription()
    {
        return "Image data is stored in its original format with other form resources,ie. in the DFM at design-time, "
               "and embedded in the EXE at run-time.";
    }
    TPicture* GetPicture() { return Picture(); }

    // The format the extension names.
    void SaveToFile(const std::string& fileName) override;
    // A missing file clears the picture without error; a decoder's error passes on.
    void LoadFromFile(const std::string& fileName) override;
};

// A picture read from its file at each upload; between uploads only its size is kept.
class TGLPicFileImage : public TGLPictureImage {
    VX_CLASS(TGLPicFileImage, TGLPictureImage)
public:
    explicit TGLPicFileImage(TPersistent* AOwner) : TGLPictureImage(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    static std::string FriendlyName() { return "PicFile Image"; }
    static std::string FriendlyDescription() { return "Image data is retrieved from a file."; }

    const std::string& PictureFileName() const { return FPictureFileName; }
    void SetPictureFileName(const std::string& value);

    void Invalidate() override;
    // Reads the file while no size is remembered; a missing file clears the picture and raises the assertion
    // error "Could not open file: %s" the first time for that name.
    TGLBitmap32* GetBitmap32(GLenum target) override;
    // The file holds the picture file's name.
    void SaveToFile(const std::string& fileName) override;
    // A file below 512 bytes without a zero byte is a link: its text names the picture file; any other file is
    // the picture file itself.
    void LoadFromFile(const std::string& fileName) override;

protected:
    int32_t GetWidth() const override { return FWidth; }
    int32_t GetHeight() const override { return FHeight; }

private:
    std::string FPictureFileName;
    bool FAlreadyWarnedAboutMissingFile = false;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

// Six pictures, one per cube face.
class TGLCubeMapImage : public TGLTextureImage {
    VX_CLASS(TGLCubeMapImage, TGLTextureImage)
public:
    explicit TGLCubeMapImage(TPersistent* AOwner);
    ~TGLCubeMapImage() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    static std::string FriendlyName() { return "CubeMap Image"; }
    static std::string FriendlyDescription() { return FriendlyName(); }
    static GLenum NativeTextureTarget() { return GL_TEXTURE_CUBE_MAP; }
    GLenum TextureTarget() const override { return NativeTextureTarget(); }

    TPicture* Picture(TGLCubeMapTarget index) const { return FPictures[index].get(); }
    void SetPicture(TGLCubeMapTarget index, TPicture* value) { FPictures[index]->Assign(value); }
    void BeginUpdate();
    void EndUpdate();

    // The face of the target, top row first; any target but the five other faces gives PX.
    TGLBitmap32* GetBitmap32(GLenum target) override;
    void ReleaseBitmap32() override { FBitmap.reset(); }
    // The word 256, then the six faces PX, NX, PY, NY, PZ, NZ as BMP files.
    void SaveToFile(const std::string& fileName) override;
    void LoadFromFile(const std::string& fileName) override;

protected:
    int32_t GetWidth() const override { return FPictures[cmtPX]->Width(); }
    int32_t GetHeight() const override { return FPictures[cmtPX]->Height(); }

private:
    void PictureChanged(TObject* Sender);
    template <TGLCubeMapTarget T> TPicture* Face() { return FPictures[T].get(); }
    template <TGLCubeMapTarget T> void SetFace(TPicture* value) { SetPicture(T, value); }

    std::unique_ptr<TGLBitmap32> FBitmap;
    std::array<std::unique_ptr<TPicture>, 6> FPictures;
    int32_t FUpdateCounter = 0;
};

// The texture of a material: owns its image, turns it into an OpenGL texture object on first use or after a
// change and binds it around each draw.
class TGLTexture : public TGLUpdateAbleObject {
    VX_CLASS(TGLTexture, TGLUpdateAbleObject)
public:
    explicit TGLTexture(TPersistent* AOwner);
    ~TGLTexture() override;
    static void Publish(TPublisher& p);

    // From nil: disabled, a fresh persistent image; from another texture: every setting and the image, all
    // changes pending, nothing notified; graphics and pictures go into the image.
    void Assign(TPersistent* Source) override;
    // An owning extra-texture item hears first, then the owner chain.
    void NotifyChange(TObject* Sender) override;

    // ---- image ----
    TGLTextureImage* Image() const { return FImage.get(); }
    // nil gives a fresh persistent image; another class replaces the image; then Value is assigned into it.
    void SetImage(TGLTextureImage* Value);
    std::string GetImageClassName() const;
    // An unregistered name raises the assertion error "Make sure you include the unit for <name> in your uses
    // clause" and keeps the image.
    void SetImageClassName(const std::string& Value);
    TGLTextureImageAlpha ImageAlpha() const { return FImageAlpha; }
    void SetImageAlpha(TGLTextureImageAlpha value);
    float ImageBrightness() const { return FImageBrightness; }
    void SetImageBrightness(float value);
    float ImageGamma() const { return FImageGamma; }
    void SetImageGamma(float value);
    float NormalMapScale() const { return FNormalMapScale; }
    void SetNormalMapScale(float value);

    // ---- parameters ----
    TGLMagFilter MagFilter() const { return FMagFilter; }
    void SetMagFilter(TGLMagFilter value);
    TGLMinFilter MinFilter() const { return FMinFilter; }
    void SetMinFilter(TGLMinFilter value);
    TGLTextureMode TextureMode() const { return FTextureMode; }
    void SetTextureMode(TGLTextureMode value);
    TGLTextureWrap TextureWrap() const { return FTextureWrap; }
    void SetTextureWrap(TGLTextureWrap value);
    TGLTextureFormat TextureFormat() const { return FTextureFormat; }
    void SetTextureFormat(TGLTextureFormat value);
    TGLTextureCompression Compression() const { return FCompression; }
    void SetCompression(TGLTextureCompression value);
    TGLTextureFilteringQuality FilteringQuality() const { return FFilteringQuality; }
    void SetFilteringQuality(TGLTextureFilteringQuality value);
    TGLTextureMappingMode MappingMode() const { return FMappingMode; }
    // To or from tmmUser tells an IGLTextureChangeNotifiable owner NotifyTexMapChange; other changes notify.
    void SetMappingMode(TGLTextureMappingMode value);
    TGLCoordinates4* MappingSCoordinates();
    void SetMappingSCoordinates(TGLCoordinates4* value) { MappingSCoordinates()->Assign(value); }
    TGLCoordinates4* MappingTCoordinates();
    void SetMappingTCoordinates(TGLCoordinates4* value) { MappingTCoordinates()->Assign(value); }
    TGLColor* EnvColor() const { return FEnvColor.get(); }
    void SetEnvColor(TGLColor* value);
    bool Disabled() const { return FDisabled; }
    // Tells an IGLTextureChangeNotifiable owner NotifyTexMapChange, else notifies.
    void SetDisabled(bool value);
    bool Enabled() const { return !FDisabled; }
    void SetEnabled(bool value) { SetDisabled(!value); }
    TGLTextureChanges Changes() const { return FChanges; }

    TTextureNeededEvent OnTextureNeeded;

    // ---- OpenGL ----
    // The GL name, created, bound and uploaded while changes are pending (current context only).
    GLuint Handle() { return CreateTextureHandle(); }
    TGLTextureHandle* TextureHandle() const { return FTextureHandle.get(); }
    int32_t TexWidth() const { return FTexWidth; }
    int32_t TexHeight() const { return FTexHeight; }
    GLuint AllocateHandle();
    bool IsHandleAllocated() const { return FTextureHandle->Handle() != 0; }
    // Frees the GL name; everything becomes pending.
    void DestroyHandles();
    void PrepareBuildList() { (void)Handle(); }
    bool IsFloatType() const { return FTextureFormat == tfRGBAFloat16 || FTextureFormat == tfRGBAFloat32; }
    // The GL internal format for the format and compression (sets the compression hint when compressing).
    int32_t OpenGLTextureFormat() const;
    // The driver's compressed size when known, else width x bytes per pixel x height.
    int32_t TextureImageRequiredMemory() const;

    // Unit 0, through the render context's state cache.
    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);
    void ApplyAsTexture2(TRenderContextInfo& rci, const TMatrix* textureMatrix = nullptr)
    {
        ApplyAsTextureN(2, rci, textureMatrix);
    }
    void UnApplyAsTexture2(TRenderContextInfo& rci, bool reloadIdentityTextureMatrix)
    {
        UnApplyAsTextureN(2, rci, reloadIdentityTextureMatrix);
    }
    // Unit n - 1.
    void ApplyAsTextureN(int32_t n, TRenderContextInfo& rci, const TMatrix* textureMatrix = nullptr);
    // Does not look at Disabled.
    void UnApplyAsTextureN(int32_t n, TRenderContextInfo& rci, bool reloadIdentityTextureMatrix);
    void ApplyMappingMode();
    void UnApplyMappingMode();

    void GetFloatTexImage(TGLContext* RenderingContext, void* data);
    void SetFloatTexImage(TGLContext* RenderingContext, const void* data);

protected:
    virtual GLuint CreateTextureHandle();
    virtual void UploadImage(GLenum target);
    virtual void ApplyTextureParams(GLenum target);

    void NotifyImageChange();
    void NotifyParamsChange();

private:
    friend class TGLTextureImage;
    // A copy of the buffer's picture becomes the texture's image without an upload.
    friend class TGLStageBuffer;
    void CreateImageOfClass(TGLTextureImageClass imageClass);
    void RouteImage();
    void DoOnTextureNeeded(TObject* Sender, std::string& textureFileName);
    bool StoreImageClassName() const;
    bool StoreImageBrightness() const { return FImageBrightness != 1.0f; }
    bool StoreImageGamma() const { return FImageGamma != 1.0f; }
    bool StoreNormalMapScale() const { return FNormalMapScale != cDefaultNormalMapScale; }
    TGLTextureImage* GetImage() const { return FImage.get(); }

    std::unique_ptr<TGLTextureHandle> FTextureHandle;
    TGLTextureMode FTextureMode = tmDecal;
    TGLTextureWrap FTextureWrap = twBoth;
    TGLTextureFormat FTextureFormat = tfDefault;
    TGLMinFilter FMinFilter = miLinearMipmapLinear;
    TGLMagFilter FMagFilter = maLinear;
    TGLTextureChanges FChanges{tcImage, tcParams};
    bool FDisabled = true;
    std::unique_ptr<TGLTextureImage> FImage;
    TGLTextureImageAlpha FImageAlpha = tiaDefault;
    float FImageBrightness = 1.0f;
    float FImageGamma = 1.0f;
    TGLTextureMappingMode FMappingMode = tmmUser;
    std::unique_ptr<TGLCoordinates4> FMapSCoordinates;
    std::unique_ptr<TGLCoordinates4> FMapTCoordinates;
    TGLTextureCompression FCompression = tcDefault;
    int32_t FRequiredMemorySize = -1;
    TGLTextureFilteringQuality FFilteringQuality = tfIsotropic;
    int32_t FTexWidth = 0;
    int32_t FTexHeight = 0;
    std::unique_ptr<TGLColor> FEnvColor;
    float FNormalMapScale = cDefaultNormalMapScale;
    // Set while Assign copies: the copies notify nothing.
    bool FAssigning = false;
};

// One extra texture of a material, bound to its own texture unit with its own offset and scale.
class TGLTextureExItem : public TCollectionItem, public IGLTextureChangeNotifiable {
    VX_CLASS(TGLTextureExItem, TCollectionItem)
public:
    explicit TGLTextureExItem(TCollection* ACollection);
    ~TGLTextureExItem() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    std::string GetDisplayName() const override;
    // To the collection, which tells the owning material.
    void NotifyChange(TObject* Sender);
    void NotifyTexMapChange(TObject* Sender) override;

    TGLTexture* Texture() const { return FTexture.get(); }
    void SetTexture(TGLTexture* value);
    int32_t TextureIndex() const { return FTextureIndex; }
    // Negative values become 0.
    void SetTextureIndex(int32_t value);
    TGLCoordinates3* TextureOffset() const { return FTextureOffset.get(); }
    void SetTextureOffset(TGLCoordinates3* value);
    TGLCoordinates3* TextureScale() const { return FTextureScale.get(); }
    void SetTextureScale(TGLCoordinates3* value);
    const TMatrix& TextureMatrix() const { return FTextureMatrix; }
    bool TextureMatrixIsIdentity() const { return FTextureMatrixIsIdentity; }
    // True between a successful Apply and its UnApply.
    bool Applied() const { return FApplied; }
    // Recomputes the texture matrix from offset and scale, then notifies.
    void CalculateTextureMatrix();

    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);

private:
    void OnNotifyChange(TObject* Sender);

    std::unique_ptr<TGLTexture> FTexture;
    int32_t FTextureIndex = 0;
    std::unique_ptr<TGLCoordinates3> FTextureOffset;
    std::unique_ptr<TGLCoordinates3> FTextureScale;
    bool FTextureMatrixIsIdentity = true;
    TMatrix FTextureMatrix;
    bool FApplied = false;
};

// A material's extra textures.
class TGLTextureEx : public TCollection {
    VX_CLASS(TGLTextureEx, TCollection)
public:
    explicit TGLTextureEx(TGLUpdateAbleObject* AOwner);
    TPersistent* GetOwner() const override { return FOwner; }

    TGLTextureExItem* Add() { return static_cast<TGLTextureExItem*>(TCollection::Add()); }
    TGLTextureExItem* Items(int index) const { return static_cast<TGLTextureExItem*>(TCollection::Items(index)); }
    void SetItems(int index, TGLTextureExItem* value) { Items(index)->Assign(value); }

    // The owner hears with the collection as sender.
    void NotifyChange(TObject* Sender);
    // Recomputes every item's texture matrix (offsets and scales may have been read without notification).
    void Loaded();
    // True when an item on that unit has an enabled texture.
    bool IsTextureEnabled(int32_t Index) const;

    // Items on units the driver has, then their units added to the texture-coordinate mapping.
    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);

private:
    TGLUpdateAbleObject* FOwner;
};

// The registry of image classes, in registration order.
void RegisterGLTextureImageClass(const TGLTextureImageClassInfo& info);
template <class T> void RegisterGLTextureImageClass()
{
    RegisterGLTextureImageClass(
        TGLTextureImageClassInfo{T::StaticClass(), [](TPersistent* owner) -> TGLTextureImage* { return new T(owner); },
                                 &T::FriendlyName, &T::FriendlyDescription, &T::NativeTextureTarget});
}
// Exact, case-sensitive names; nil when none.
TGLTextureImageClass FindGLTextureImageClass(const std::string& className);
TGLTextureImageClass FindGLTextureImageClassByFriendlyName(const std::string& friendlyName);
// Friendly names with the classes (ListObjectAsClass) as objects, in registration order.
void SetGLTextureImageClassesToStrings(TStrings* aStrings);
// A new string list, the caller's.
TStrings* GetGLTextureImageClassesAsStrings();
// No image editors exist: says so and answers False.
bool EditGLTextureImage(TGLTextureImage* aTexImage);

// The picture file extensions of texture images, looked up before the registered picture formats.
void RegisterTGraphicClassFileExtension(const std::string& extension, TGraphicClass aClass);
// A graphic loaded from the file through the engine's file hooks (the caller's); nil when the file does not exist
// or no class reads its extension.
TGraphic* CreateGraphicFromFile(const std::string& fileName);

GLenum DecodeGLTextureTarget(TGLTextureTarget textureTarget);
// Any other value raises the assertion error "Error: unknown type!".
TGLTextureTarget EncodeGLTextureTarget(GLenum textureTarget);

} // namespace vx
