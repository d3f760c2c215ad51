// GLTexture, its texture half: TGLTexture (settings, upload, binding) and the extra textures of a material.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"
#include "engine/base/GLUtils.h"

namespace vx {

// Holds a texture's image and settings, turns them into an OpenGL texture object when needed, and
// sets up texture units so that geometry can be drawn with it. Setters that touch the uploaded
// object mark it stale in FChanges and notify the owner; CreateTextureHandle later finds the
// marks, uploads again and clears them. Apply and UnApply bracket drawing on the first unit,
// ApplyAsTextureN and UnApplyAsTextureN on a numbered one, and the calls must be paired.
// TGLTextureEx runs the same bracket over a list of items, each adding a unit index and an offset
// and scale matrix to its own texture. Uploading and applying need a current GL context.
TGLTextureFormat vDefaultTextureFormat = tfRGBA;
// Used for textures whose own setting is tcDefault; tcDefault here counts as tcNone. Changing
// either global marks no texture as stale, so textures already uploaded keep their format until
// something else makes them upload again.
TGLTextureCompression vDefaultTextureCompression = tcNone;

namespace {

constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Indexed directly by FTextureMode, so the entries must stay in the order of that enumeration. The
// two filter tables below are indexed by their settings in the same way.
constexpr GLenum cTextureEnvMode[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
constexpr GLenum cMinFilter[] = {GL_NEAREST,
                                 GL_LINEAR,
                                 GL_NEAREST_MIPMAP_NEAREST,
                                 GL_LINEAR_MIPMAP_NEAREST,
                                 GL_NEAREST_MIPMAP_LINEAR,
                                 GL_LINEAR_MIPMAP_LINEAR};
constexpr GLenum cMagFilter[] = {GL_NEAREST, GL_LINEAR};
// These two internal formats replace the float formats in OpenGLTextureFormat when
// GL_ATI_texture_float is absent.
constexpr GLenum cFloatRGBA16NV = 0x888A;
constexpr GLenum cFloatRGBA32NV = 0x888B;

// Never returns tfDefault: a texture set to tfDefault takes the global format, and if that is
// tfDefault too, the result is tfRGBA. Callers can therefore switch on the result or index a table
// with it without handling the default.
TGLTextureFormat ResolvedFormat(TGLTextureFormat format)
{
    if (format == tfDefault)
        format = vDefaultTextureFormat == tfDefault ? tfRGBA : vDefaultTextureFormat;
    return format;
}

// The matrix loaded transposed into the current matrix.
void LoadTransposed(const TMatrix& m)
{
    // Both branches leave the same matrix in GL. The extension transposes while loading; the
    // fallback transposes a copy, so the caller's matrix is unchanged either way.
    if (GL_ARB_transpose_matrix) {
        glLoadTransposeMatrixfARB(&m[0][0]);
    } else {
        TMatrix t = m;
        TransposeMatrix(t);
        glLoadMatrixf(&t[0][0]);
    }
}

// The texture bound to a target when an upload starts, bound again when it ends (also by an exception): uploads
// happen in the middle of frames, behind the state cache, which must still find what it believes bound.
class TKeptBinding {
public:
    explicit TKeptBinding(GLenum target) : target_(target)
    {
        // The query reads the binding of the active texture unit, so the unit must not change
        // between construction and destruction, or the old name would be bound on the wrong unit.
        const GLenum binding = target == GL_TEXTURE_CUBE_MAP    ? GL_TEXTURE_BINDING_CUBE_MAP
                               : target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE
                                                                : GL_TEXTURE_BINDING_2D;
        glGetIntegerv(binding, &previous_);
    }
    TKeptBinding(const TKeptBinding&) = delete;
    TKeptBinding& operator=(const TKeptBinding&) = delete;
    ~TKeptBinding() { glBindTexture(target_, static_cast<GLuint>(previous_)); }

private:
    GLenum target_;
    GLint previous_ = 0;
};

// A missing model-view matrix counts as identity. Works on a copy, so the matrix in rci is
// untouched.
TMatrix NormalizedModelView(const TRenderContextInfo& rci)
{
    TMatrix m = rci.modelViewMatrix ? *rci.modelViewMatrix : cIdentityMatrix;
    NormalizeMatrix(m);
    return m;
}

// Multiplies onto the current matrix, so the matrix mode must already be GL_TEXTURE and a base
// matrix loaded. GL multiplies on the right, which means this transform reaches the texture
// coordinates first and the matrix loaded earlier acts on its result.
void MultTransposedModelView(const TRenderContextInfo& rci)
{
    TMatrix m = NormalizedModelView(rci);
    TransposeMatrix(m);
    glMultMatrixf(&m[0][0]);
}

} // namespace

// ---- TGLTexture ----

TGLTexture::TGLTexture(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), FTextureHandle(std::make_unique<TGLTextureHandle>()),
      FEnvColor(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0}))
{
    // The image is made in the body because RouteImage needs it in place to connect it to this
    // texture.
    FImage = std::make_unique<TGLPersistentImage>(this);
    RouteImage();
}

TGLTexture::~TGLTexture()
{
    FEnvColor.reset();
    FMapSCoordinates.reset();
    FMapTCoordinates.reset();
    // Must run while FTextureHandle still exists, since the GL name is released through it.
    DestroyHandles();
    FTextureHandle.reset();
    FImage.reset();
}

void TGLTexture::Publish(TPublisher& p)
{
    // Published ahead of Image, so that a reader following this order has an image of the right
    // class before its contents arrive.
    p.Property("ImageClassName", &TGLTexture::GetImageClassName, &TGLTexture::SetImageClassName)
        .Stored(&TGLTexture::StoreImageClassName);
    p.Property("Image", &TGLTexture::GetImage, &TGLTexture::SetImage);
    p.Property("ImageAlpha", &TGLTexture::ImageAlpha, &TGLTexture::SetImageAlpha).Default(tiaDefault);
    p.Property("ImageBrightness", &TGLTexture::ImageBrightness, &TGLTexture::SetImageBrightness)
        .Stored(&TGLTexture::StoreImageBrightness);
    p.Property("ImageGamma", &TGLTexture::ImageGamma, &TGLTexture::SetImageGamma).Stored(&TGLTexture::StoreImageGamma);
    p.Property("MagFilter", &TGLTexture::MagFilter, &TGLTexture::SetMagFilter).Default(maLinear);
    p.Property("MinFilter", &TGLTexture::MinFilter, &TGLTexture::SetMinFilter).Default(miLinearMipmapLinear);
    p.Property("TextureMode", &TGLTexture::TextureMode, &TGLTexture::SetTextureMode).Default(tmDecal);
    p.Property("TextureWrap", &TGLTexture::TextureWrap, &TGLTexture::SetTextureWrap).Default(twBoth);
    p.Property("TextureFormat", &TGLTexture::TextureFormat, &TGLTexture::SetTextureFormat).Default(tfDefault);
    p.Property("Compression", &TGLTexture::Compression, &TGLTexture::SetCompression).Default(tcDefault);
    p.Property("FilteringQuality", &TGLTexture::FilteringQuality, &TGLTexture::SetFilteringQuality)
        .Default(tfIsotropic);
    p.Property("MappingMode", &TGLTexture::MappingMode, &TGLTexture::SetMappingMode).Default(tmmUser);
    p.Property("MappingSCoordinates", &TGLTexture::MappingSCoordinates, &TGLTexture::SetMappingSCoordinates);
    p.Property("MappingTCoordinates", &TGLTexture::MappingTCoordinates, &TGLTexture::SetMappingTCoordinates);
    p.Property("EnvColor", &TGLTexture::EnvColor, &TGLTexture::SetEnvColor);
    p.Property("Disabled", &TGLTexture::Disabled, &TGLTexture::SetDisabled).Default(1);
    p.Property("NormalMapScale", &TGLTexture::NormalMapScale, &TGLTexture::SetNormalMapScale)
        .Stored(&TGLTexture::StoreNormalMapScale);
}

// Has to follow every replacement of FImage; otherwise the new image would not know its texture,
// and its requests for a missing file would not reach this texture's OnTextureNeeded.
void TGLTexture::RouteImage()
{
    FImage->SetOwnerTexture(this);
    FImage->OnTextureNeeded = MakeMethod<&TGLTexture::DoOnTextureNeeded>(this);
}

void TGLTexture::DoOnTextureNeeded(TObject* Sender, std::string& textureFileName)
{
    if (OnTextureNeeded)
        OnTextureNeeded(Sender, textureFileName);
}

void TGLTexture::CreateImageOfClass(TGLTextureImageClass imageClass)
{
    // The new image is complete before the old one is given up, so an exception from Create leaves
    // FImage as it was. No change is recorded here; that is left to the caller.
    std::unique_ptr<TGLTextureImage> image(imageClass->Create(this));
    FImage = std::move(image);
    RouteImage();
}

void TGLTexture::Assign(TPersistent* Source)
{
    // Assigning null resets the texture to a disabled one with an empty persistent image; the
    // other settings stay as they are, and no notification is sent.
    if (Source == nullptr) {
        FDisabled = true;
        FImage = std::make_unique<TGLPersistentImage>(this);
        RouteImage();
        FChanges = {tcImage, tcParams};
        return;
    }
    if (Source == this)
        return;
    if (auto* other = dynamic_cast<TGLTexture*>(Source)) {
        // While the flag is set NotifyChange returns at once, so copying the members does not send
        // the owner a stream of notifications about a half-copied texture. The guard object clears
        // the flag on an exception as well.
        FAssigning = true;
        struct TDone {
            bool& flag;
            ~TDone() { flag = false; }
        } done{FAssigning};
        FImageAlpha = other->FImageAlpha;
        FTextureMode = other->FTextureMode;
        FTextureWrap = other->FTextureWrap;
        FTextureFormat = other->FTextureFormat;
        FCompression = other->FCompression;
        FMinFilter = other->FMinFilter;
        FMagFilter = other->FMagFilter;
        FMappingMode = other->FMappingMode;
        MappingSCoordinates()->Assign(other->MappingSCoordinates());
        MappingTCoordinates()->Assign(other->MappingTCoordinates());
        FDisabled = other->FDisabled;
        // Goes through SetImage and not a plain copy because the source may hold another image
        // class, in which case FImage is replaced first.
        SetImage(other->FImage.get());
        FImageBrightness = other->FImageBrightness;
        FImageGamma = other->FImageGamma;
        FFilteringQuality = other->FFilteringQuality;
        FEnvColor->Assign(other->FEnvColor.get());
        FNormalMapScale = other->FNormalMapScale;
        // Both parts are marked stale whatever actually differed, so the next CreateTextureHandle
        // uploads again. The owner is not told here; TGLTextureExItem::SetTexture, for one, sends
        // its own notification after assigning.
        FChanges = {tcImage, tcParams};
        return;
    }
    // A graphic or picture replaces just the image contents; filters, format and the other
    // settings are kept.
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        FImage->Assign(graphic);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        FImage->Assign(picture->Graphic());
        return;
    }
    inherited::Assign(Source);
}

void TGLTexture::NotifyChange(TObject* Sender)
{
    if (FAssigning)
        return;
    // An item that owns this texture is told directly, and it passes the change on to its
    // collection and from there to the collection's owner.
    if (auto* item = dynamic_cast<TGLTextureExItem*>(Owner()))
        item->NotifyChange(this);
    inherited::NotifyChange(Sender);
}

void TGLTexture::NotifyImageChange()
{
    FChanges.Include(tcImage);
    NotifyChange(this);
}

// A params mark alone also causes a full upload, because CreateTextureHandle tests only whether
// FChanges is empty. Setters such as SetTextureFormat and SetCompression depend on this, as their
// values take effect only when the image is uploaded.
void TGLTexture::NotifyParamsChange()
{
    FChanges.Include(tcParams);
    NotifyChange(this);
}

void TGLTexture::SetImage(TGLTextureImage* Value)
{
    if (Value == nullptr) {
        FImage = std::make_unique<TGLPersistentImage>(this);
        RouteImage();
        return;
    }
    // The contents can be assigned only after FImage has the class of the source. A class that the
    // registry does not find by name falls back to a persistent image, which then takes over what
    // it can through Assign.
    if (FImage->ClassType() != Value->ClassType()) {
        if (TGLTextureImageClass imageClass = FindGLTextureImageClass(Value->ClassName())) {
            CreateImageOfClass(imageClass);
        } else {
            FImage = std::make_unique<TGLPersistentImage>(this);
            RouteImage();
        }
    }
    FImage->Assign(Value);
}

std::string TGLTexture::GetImageClassName() const
{
    return FImage->ClassName();
}

bool TGLTexture::StoreImageClassName() const
{
    return FImage->ClassType() != TGLPersistentImage::StaticClass();
}

// An empty name or the current class name is ignored, so setting the same class again keeps the
// loaded image. Any other name must be registered, and the new image starts without the old
// contents.
void TGLTexture::SetImageClassName(const std::string& Value)
{
    if (Value.empty() || Value == FImage->ClassName())
        return;
    TGLTextureImageClass imageClass = FindGLTextureImageClass(Value);
    Assert(imageClass != nullptr, "Make sure you include the unit for " + Value + " in your uses clause");
    CreateImageOfClass(imageClass);
    NotifyImageChange();
}

void TGLTexture::SetImageAlpha(TGLTextureImageAlpha value)
{
    if (value != FImageAlpha) {
        FImageAlpha = value;
        NotifyImageChange();
    }
}

void TGLTexture::SetImageBrightness(float value)
{
    if (value != FImageBrightness) {
        FImageBrightness = value;
        NotifyImageChange();
    }
}

void TGLTexture::SetImageGamma(float value)
{
    if (value != FImageGamma) {
        FImageGamma = value;
        NotifyImageChange();
    }
}

void TGLTexture::SetNormalMapScale(float value)
{
    if (value != FNormalMapScale) {
        FNormalMapScale = value;
        // The upload reads the scale only for tfNormalMap, so for other formats the value is
        // stored without forcing an upload.
        if (FTextureFormat == tfNormalMap)
            NotifyImageChange();
    }
}

void TGLTexture::SetMagFilter(TGLMagFilter value)
{
    if (AssignIfChanged(FMagFilter, value))
        NotifyParamsChange();
}

void TGLTexture::SetMinFilter(TGLMinFilter value)
{
    if (AssignIfChanged(FMinFilter, value))
        NotifyParamsChange();
}

void TGLTexture::SetTextureMode(TGLTextureMode value)
{
    if (AssignIfChanged(FTextureMode, value))
        NotifyParamsChange();
}

void TGLTexture::SetTextureWrap(TGLTextureWrap value)
{
    if (AssignIfChanged(FTextureWrap, value))
        NotifyParamsChange();
}

void TGLTexture::SetTextureFormat(TGLTextureFormat value)
{
    if (AssignIfChanged(FTextureFormat, value))
        NotifyParamsChange();
}

void TGLTexture::SetCompression(TGLTextureCompression value)
{
    if (AssignIfChanged(FCompression, value))
        NotifyParamsChange();
}

void TGLTexture::SetFilteringQuality(TGLTextureFilteringQuality value)
{
    if (AssignIfChanged(FFilteringQuality, value))
        NotifyParamsChange();
}

void TGLTexture::SetEnvColor(TGLColor* value)
{
    FEnvColor->Assign(value);
    NotifyParamsChange();
}

// FChanges is left alone because the uploaded object stays valid while the texture is off. An
// owner that implements IGLTextureChangeNotifiable gets the texture-map notification in place of
// the plain one.
void TGLTexture::SetDisabled(bool value)
{
    if (value == FDisabled)
        return;
    FDisabled = value;
    if (auto* notifiable = dynamic_cast<IGLTextureChangeNotifiable*>(Owner()))
        notifiable->NotifyTexMapChange(this);
    else
        NotifyChange(this);
}

void TGLTexture::SetMappingMode(TGLTextureMappingMode value)
{
    if (value == FMappingMode)
        return;
    // True only when the mode moves into or out of tmmUser, that is, when the need for texture
    // coordinates supplied with the geometry changes. Going from tmmUser to tmmSphere is such a
    // change; going from tmmSphere to tmmEyeLinear is not and sends the plain notification.
    const bool texMapChange = (value == tmmUser) != (FMappingMode == tmmUser);
    FMappingMode = value;
    if (texMapChange) {
        if (auto* notifiable = dynamic_cast<IGLTextureChangeNotifiable*>(Owner()))
            notifiable->NotifyTexMapChange(this);
    } else {
        NotifyChange(this);
    }
}

// Created on first use, so textures that never generate coordinates from planes do not carry the
// object. Callers get a pointer owned by this texture and must not delete it.
TGLCoordinates4* TGLTexture::MappingSCoordinates()
{
    if (!FMapSCoordinates)
        FMapSCoordinates = std::make_unique<TGLCoordinates4>(this, TVector{1, 0, 0, 0}, csVector);
    return FMapSCoordinates.get();
}

TGLCoordinates4* TGLTexture::MappingTCoordinates()
{
    if (!FMapTCoordinates)
        FMapTCoordinates = std::make_unique<TGLCoordinates4>(this, TVector{1, 0, 0, 0}, csVector);
    return FMapTCoordinates.get();
}

// Reuses an existing name, so a repeated upload keeps the same GL texture name. The result is
// never zero when assertions are on.
GLuint TGLTexture::AllocateHandle()
{
    if (FTextureHandle->Handle() == 0)
        FTextureHandle->AllocateHandle();
    Assert(FTextureHandle->Handle() != 0);
    return FTextureHandle->Handle();
}

// Marks everything stale and forgets the measured size, so the next CreateTextureHandle builds the
// object from scratch. It may be called when there is no handle.
void TGLTexture::DestroyHandles()
{
    if (FTextureHandle)
        FTextureHandle->DestroyHandle();
    FChanges = {tcImage, tcParams};
    FRequiredMemorySize = -1;
}

GLuint TGLTexture::CreateTextureHandle()
{
    if (FTextureHandle->Handle() == 0 || !FChanges.Empty()) {
        const GLuint name = AllocateHandle();
        const GLenum target = FImage->TextureTarget();
        const bool cubeMap = target == GL_TEXTURE_CUBE_MAP;
        // Without cube map support the name is returned with nothing uploaded, and the marks are
        // cleared so that the attempt is not repeated on each call.
        if (cubeMap && !GL_ARB_texture_cube_map) {
            FChanges = {};
            return FTextureHandle->Handle();
        }
        // Must come before the bind below, because it reads what is bound now. It lives to the end
        // of this block and so covers all the uploads.
        const TKeptBinding kept(target);
        glBindTexture(target, name);
        // Texture parameters belong to the bound object, hence this runs after glBindTexture.
        ApplyTextureParams(target);
        // Cleared before the upload, so an image that fails with an exception is not tried again
        // on the next call; a new change or DestroyHandles is needed for another attempt.
        FChanges = {};
        if (cubeMap) {
            auto* cube = dynamic_cast<TGLCubeMapImage*>(FImage.get());
            if (cube == nullptr)
                throw EInvalidCast("Invalid class typecast");
            // The width of the first face sets the size that all six must have in both directions.
            // Six faces of 128 by 128 are uploaded; if one is 128 by 64, or the first is empty,
            // none is, and the name stays without an image.
            const int32_t w = cube->Picture(cmtPX)->Width();
            bool square = w > 0;
            for (int face = cmtPX; face <= cmtNZ && square; ++face) {
                TPicture* picture = cube->Picture(static_cast<TGLCubeMapTarget>(face));
                square = picture->Width() == w && picture->Height() == w;
            }
            if (square)
                for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
                    UploadImage(face);
        } else {
            UploadImage(target);
        }
    }
    return FTextureHandle->Handle();
}

// Prepares the bitmap in place and sends it to the currently bound texture: normal map conversion
// first, then alpha, then brightness and gamma. For a cube map the target is one face. A missing
// or empty bitmap ends the call without touching the GL texture.
void TGLTexture::UploadImage(GLenum target)
{
    TGLBitmap32* bitmap = FImage->GetBitmap32(target);
    if (bitmap == nullptr || bitmap->IsEmpty())
        return;
    const int32_t format = OpenGLTextureFormat();
    // The conversion is told along which axes the texture repeats, from the same wrap tests that
    // ApplyTextureParams uses for GL_REPEAT.
    if (FTextureFormat == tfNormalMap)
        bitmap->GrayScaleToNormalMap(FNormalMapScale, FTextureWrap == twBoth || FTextureWrap == twHorizontal,
                                     FTextureWrap == twBoth || FTextureWrap == twVertical);
    switch (FImageAlpha) {
    case tiaDefault:
        break;
    case tiaAlphaFromIntensity:
    case tiaLuminance:
        bitmap->SetAlphaFromIntensity();
        break;
    case tiaSuperBlackTransparent:
        bitmap->SetAlphaTransparentForColor(TGLPixel32{0, 0, 0, 255});
        break;
    case tiaLuminanceSqrt:
        bitmap->SetAlphaFromIntensity();
        bitmap->SqrtAlpha();
        break;
    case tiaOpaque:
        bitmap->SetAlphaToValue(255);
        break;
    case tiaTopLeftPointColorTransparent:
        bitmap->SetAlphaTransparentForColor(bitmap->Data()[0]);
        break;
    case tiaInverseLuminance:
        bitmap->SetAlphaFromIntensity();
        bitmap->InvertAlpha();
        break;
    case tiaInverseLuminanceSqrt:
        bitmap->SetAlphaFromIntensity();
        // The order of the two steps matters: with alpha as a fraction, an intensity of 0.25 has
        // the root 0.5 and inverts to 0.5, while inverting first would give the root of 0.75,
        // about 0.87.
        bitmap->SqrtAlpha();
        bitmap->InvertAlpha();
        break;
    case tiaBottomRightPointColorTransparent:
        bitmap->SetAlphaTransparentForColor(bitmap->Data()[bitmap->Width() - 1]);
        break;
    }
    if (FImageBrightness != 1.0f)
        bitmap->BrightnessCorrection(FImageBrightness);
    if (FImageGamma != 1.0f)
        bitmap->GammaCorrection(FImageGamma);
    GLContext::CheckOpenGLError();
    // The min filter goes along because GL treats a texture with a mipmap filter as incomplete
    // unless its smaller levels exist. The call also receives FTexWidth and FTexHeight, which
    // SetFloatTexImage relies on later.
    bitmap->RegisterAsOpenGLTexture(target, FMinFilter, format, FTexWidth, FTexHeight);
    GLint size = 0;
    // GL answers this query only for compressed images and raises an error for others. The error
    // becomes -1, which makes TextureImageRequiredMemory estimate the size, and the error state is
    // then cleared so later checks do not trip over it.
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
    FRequiredMemorySize = glGetError() != GL_NO_ERROR ? -1 : size;
    GLContext::ClearGLError();
    FImage->ReleaseBitmap32();
}

// Picks the internal format for the upload from the texture's settings, the globals and the
// available extensions. In the compressed case it also sets the GL compression hint, so it needs a
// current context and is more than a plain getter.
int32_t TGLTexture::OpenGLTextureFormat() const
{
    const TGLTextureFormat fmt = ResolvedFormat(FTextureFormat);
    TGLTextureCompression comp = tcNone;
    const bool floatFormat = fmt == tfRGBAFloat16 || fmt == tfRGBAFloat32;
    // Float formats are kept out of compression, and without the extension every texture is
    // treated as uncompressed, whatever its setting.
    if (GL_ARB_texture_compression && !floatFormat) {
        comp = FCompression;
        if (comp == tcDefault)
            comp = vDefaultTextureCompression == tcDefault ? tcNone : vDefaultTextureCompression;
    }
    int32_t result = 0;
    if (comp == tcNone) {
        switch (fmt) {
        case tfRGB:
        case tfNormalMap:
        case tfDefault:
            result = GL_RGB8;
            break;
        case tfRGBA:
            result = GL_RGBA8;
            break;
        case tfRGB16:
            result = GL_RGB5;
            break;
        case tfRGBA16:
            result = GL_RGBA4;
            break;
        case tfAlpha:
            result = GL_ALPHA8;
            break;
        case tfLuminance:
            result = GL_LUMINANCE8;
            break;
        case tfLuminanceAlpha:
            result = GL_LUMINANCE8_ALPHA8;
            break;
        case tfIntensity:
            result = GL_INTENSITY8;
            break;
        case tfRGBAFloat16:
            result = GL_RGBA16F_ARB;
            break;
        case tfRGBAFloat32:
            result = GL_RGBA32F_ARB;
            break;
        }
    } else {
        glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, comp == tcHighQuality ? GL_NICEST
                                                : comp == tcHighSpeed ? GL_FASTEST
                                                                      : GL_DONT_CARE);
        switch (fmt) {
        case tfRGBA:
        case tfRGBA16:
            result = GL_COMPRESSED_RGBA_ARB;
            break;
        case tfAlpha:
            result = GL_COMPRESSED_ALPHA_ARB;
            break;
        case tfLuminance:
            result = GL_COMPRESSED_LUMINANCE_ARB;
            break;
        case tfLuminanceAlpha:
            result = GL_COMPRESSED_LUMINANCE_ALPHA_ARB;
            break;
        case tfIntensity:
            result = GL_COMPRESSED_INTENSITY_ARB;
            break;
        default: // tfRGB, tfRGB16, tfNormalMap
            result = GL_COMPRESSED_RGB_ARB;
            break;
        }
    }
    // Runs last so that it overrides the float formats chosen by the switch above.
    if (!GL_ATI_texture_float) {
        if (fmt == tfRGBAFloat16)
            result = cFloatRGBA16NV;
        else if (fmt == tfRGBAFloat32)
            result = cFloatRGBA32NV;
    }
    return result;
}

// Prefers the size measured at upload, which exists only for compressed images. Otherwise it
// multiplies width, height and bytes per pixel of the resolved format, counting neither smaller
// mip levels nor compression.
int32_t TGLTexture::TextureImageRequiredMemory() const
{
    if (FRequiredMemorySize > 0)
        return FRequiredMemorySize;
    static constexpr int32_t cBytesPerPixel[] = {4, 3, 4, 2, 2, 1, 1, 2, 1, 3, 8, 16};
    return FImage->Width() * cBytesPerPixel[ResolvedFormat(FTextureFormat)] * FImage->Height();
}

void TGLTexture::ApplyTextureParams(GLenum target)
{
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // Unpack settings are global GL state and not part of the texture. They are reset here because
    // values left by other code would make GL read the bitmap rows from the wrong places.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Float textures ignore the wrap setting and are clamped. They keep the chosen filters only as
    // tfRGBAFloat16 with the extension present; otherwise both filters are forced to GL_NEAREST.
    // The return also skips anisotropy.
    if (IsFloatType()) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (GL_ATI_texture_float && FTextureFormat == tfRGBAFloat16) {
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, cMinFilter[FMinFilter]);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, cMagFilter[FMagFilter]);
        } else {
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        return;
    }
    // GL_CLAMP_TO_EDGE avoids mixing the border colour into edge texels; GL_CLAMP is used only
    // where neither the GL version nor the extension offers it.
    const GLint clamp = GL_VERSION_1_2 || GL_EXT_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    const bool repeatS = FTextureWrap == twBoth || FTextureWrap == twHorizontal;
    const bool repeatT = FTextureWrap == twBoth || FTextureWrap == twVertical;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, cMinFilter[FMinFilter]);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, cMagFilter[FMagFilter]);
    if (GL_EXT_texture_filter_anisotropic)
        glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, FFilteringQuality == tfIsotropic ? 1 : 2);
}

// Sets up the first texture unit through the state cache. It expects that unit to be active and
// the matrix mode to be GL_MODELVIEW, and it leaves the mode that way. UnApply must follow when
// drawing is done.
void TGLTexture::Apply(TRenderContextInfo& rci)
{
    TGLStateCache& states = *rci.GLStates;
    // A disabled texture still switches 2D and rectangle texturing off, so that geometry is not
    // drawn with a texture left enabled by someone else.
    if (FDisabled) {
        states.UnSetGLState(stTexture2D);
        states.UnSetGLState(stTextureRect);
        xglMapTexCoordToMain();
        return;
    }
    const GLenum target = FImage->TextureTarget();
    if (target == GL_TEXTURE_2D) {
        states.SetGLState(stTexture2D);
        states.SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(Handle()));
    } else if (target == GL_TEXTURE_RECTANGLE) {
        states.SetGLState(stTextureRect);
        states.SetGLCurrentTexture(0, GL_TEXTURE_RECTANGLE, static_cast<int>(Handle()));
    } else if (GL_ARB_texture_cube_map) {
        states.SetGLState(stTextureCubeMap);
        states.SetGLCurrentTexture(0, GL_TEXTURE_CUBE_MAP, static_cast<int>(Handle()));
        glMatrixMode(GL_TEXTURE);
        switch (FMappingMode) {
        case tmmCubeMapReflection:
        case tmmCubeMapNormal:
            // GL generates reflection and normal coordinates in eye space. For a pure rotation the
            // transpose is the inverse, so the transposed model-view turns these vectors back out
            // of eye space before the cube map lookup.
            LoadTransposed(NormalizedModelView(rci));
            break;
        case tmmCubeMapLight0: {
            auto* stage = dynamic_cast<TGLStage*>(rci.scene);
            TObject* light = stage && stage->Lights()->Count() > 0 ? stage->Lights()->Items(0) : nullptr;
            // Uses only the first light of the stage. Without a stage or a light source there, the
            // texture matrix stays as it was.
            if (auto* source = dynamic_cast<TGLLightSource*>(light)) {
                TMatrix m = source->AbsoluteMatrix();
                NormalizeMatrix(m);
                LoadTransposed(m);
                MultTransposedModelView(rci);
            }
            break;
        }
        case tmmCubeMapCamera: {
            TMatrix m;
            // Builds a rotation from the camera axes. With up (0, 1, 0) and direction (0, 0, -1),
            // the first three rows become (-1, 0, 0), (0, 0, 1) and (0, 1, 0).
            m[0] = VectorCrossProduct(rci.cameraUp, rci.cameraDirection);
            m[1] = VectorNegate(rci.cameraDirection);
            m[2] = rci.cameraUp;
            m[3] = TVector{0, 0, 0, 1};
            LoadTransposed(m);
            MultTransposedModelView(rci);
            break;
        }
        default:
            break;
        }
        glMatrixMode(GL_MODELVIEW);
    }
    states.SetGLTextureEnvMode(0, static_cast<GLint>(cTextureEnvMode[FTextureMode]));
    states.SetGLTextureEnvColor(0, FEnvColor->Color());
    // Must come after the return to GL_MODELVIEW, because the eye-linear mode pushes and replaces
    // the current matrix.
    ApplyMappingMode();
    xglMapTexCoordToMain();
}

void TGLTexture::UnApply(TRenderContextInfo& rci)
{
    if (FDisabled)
        return;
    TGLStateCache& states = *rci.GLStates;
    // Asks the state cache which target is enabled. Only the cube map case resets the texture
    // matrix, since only that case of Apply loads one.
    if (states.States().Contains(stTextureCubeMap)) {
        states.UnSetGLState(stTextureCubeMap);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    } else if (states.States().Contains(stTexture2D)) {
        states.UnSetGLState(stTexture2D);
    } else {
        states.UnSetGLState(stTextureRect);
    }
    UnApplyMappingMode();
}

// n counts from 1: n = 2 means GL_TEXTURE1 and entry 1 of the state cache. The unit stays active
// until the end because the bind, texture matrix and coordinate generation all act on the active
// unit; afterwards the first unit is active again, as other code expects.
void TGLTexture::ApplyAsTextureN(int32_t n, TRenderContextInfo& rci, const TMatrix* textureMatrix)
{
    if (FDisabled)
        return;
    glActiveTextureARB(GL_TEXTURE0_ARB + n - 1);
    const GLenum target = FImage->TextureTarget();
    if (target == GL_TEXTURE_2D) {
        glEnable(target);
        rci.GLStates->SetGLCurrentTexture(n - 1, static_cast<int>(target), static_cast<int>(Handle()));
        // The caller's matrix is used only for 2D textures and is loaded as it stands. If one was
        // passed, UnApplyAsTextureN should be called with reloadIdentityTextureMatrix set.
        if (textureMatrix != nullptr) {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(&(*textureMatrix)[0][0]);
            glMatrixMode(GL_MODELVIEW);
        }
    } else if (GL_ARB_texture_cube_map) {
        glEnable(target);
        rci.GLStates->SetGLCurrentTexture(n - 1, static_cast<int>(target), static_cast<int>(Handle()));
        glMatrixMode(GL_TEXTURE);
        LoadTransposed(NormalizedModelView(rci));
        glMatrixMode(GL_MODELVIEW);
    }
    rci.GLStates->SetGLTextureEnvMode(n - 1, static_cast<GLint>(cTextureEnvMode[FTextureMode]));
    rci.GLStates->SetGLTextureEnvColor(n - 1, FEnvColor->Color());
    ApplyMappingMode();
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

void TGLTexture::UnApplyAsTextureN(int32_t n, TRenderContextInfo&, bool reloadIdentityTextureMatrix)
{
    glActiveTextureARB(GL_TEXTURE0_ARB + n - 1);
    UnApplyMappingMode();
    const GLenum target = FImage->TextureTarget();
    // Targets other than 2D reset the matrix regardless of the flag, because applying them may
    // have loaded one of their own.
    if (reloadIdentityTextureMatrix || target != GL_TEXTURE_2D) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    glDisable(target);
    glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Coordinate generation is state of the active texture unit, so the caller selects the unit first.
// tmmUser generates nothing and leaves the coordinates to the geometry.
void TGLTexture::ApplyMappingMode()
{
    const auto cubeMapGeneration = [](GLint mode) {
        if (!GL_ARB_texture_cube_map)
            return;
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
    };
    switch (FMappingMode) {
    case tmmUser:
        break;
    case tmmObjectLinear:
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, MappingSCoordinates()->AsAddress());
        glTexGenfv(GL_T, GL_OBJECT_PLANE, MappingTCoordinates()->AsAddress());
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        break;
    case tmmEyeLinear:
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        // GL transforms eye planes by the inverse of the model-view matrix that is current when
        // they are set. Loading identity first keeps the planes in eye space; without it they
        // would move with the object being drawn.
        glPushMatrix();
        glLoadIdentity();
        glTexGenfv(GL_S, GL_EYE_PLANE, MappingSCoordinates()->AsAddress());
        glTexGenfv(GL_T, GL_EYE_PLANE, MappingTCoordinates()->AsAddress());
        glPopMatrix();
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        break;
    case tmmSphere:
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        break;
    case tmmCubeMapReflection:
    case tmmCubeMapCamera:
        cubeMapGeneration(GL_REFLECTION_MAP_ARB);
        break;
    case tmmCubeMapNormal:
    case tmmCubeMapLight0:
        cubeMapGeneration(GL_NORMAL_MAP_ARB);
        break;
    }
}

// Switches off R as well, although only the cube map modes enable it; disabling it when it is
// already off has no effect. Must run with the same mapping mode and active unit as
// ApplyMappingMode.
void TGLTexture::UnApplyMappingMode()
{
    if (FMappingMode != tmmUser) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
    }
}

// Reads level 0 as four floats per texel, so data must have room for that: a 256 by 256 texture
// needs 256 * 256 * 4 * 4 = 1048576 bytes. The context is deactivated again on an exception too.
void TGLTexture::GetFloatTexImage(TGLContext* RenderingContext, void* data)
{
    RenderingContext->Activate();
    try {
        glBindTexture(GL_TEXTURE_2D, Handle());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data);
    } catch (...) {
        RenderingContext->Deactivate();
        throw;
    }
    RenderingContext->Deactivate();
}

void TGLTexture::SetFloatTexImage(TGLContext* RenderingContext, const void* data)
{
    RenderingContext->Activate();
    try {
        // Handle is called before the image is defined so that the texture name exists. The size
        // used next is the one left by the last upload, and data must hold four floats for each of
        // those texels.
        glBindTexture(GL_TEXTURE_2D, Handle());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F_ARB, FTexWidth, FTexHeight, 0, GL_RGBA, GL_FLOAT, data);
    } catch (...) {
        RenderingContext->Deactivate();
        throw;
    }
    RenderingContext->Deactivate();
}

// ---- TGLTextureExItem ----

TGLTextureExItem::TGLTextureExItem(TCollection* ACollection)
    : TCollectionItem(ACollection), FTexture(std::make_unique<TGLTexture>(this)), FTextureIndex(ID()),
      FTextureOffset(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csPoint)),
      FTextureScale(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 0}, csPoint)),
      FTextureMatrix(cIdentityMatrix)
{
    // Connected so that a change of a single coordinate also rebuilds the matrix, not just a call
    // of SetTextureOffset or SetTextureScale.
    FTextureOffset->OnNotifyChange = MakeMethod<&TGLTextureExItem::OnNotifyChange>(this);
    FTextureScale->OnNotifyChange = MakeMethod<&TGLTextureExItem::OnNotifyChange>(this);
}

TGLTextureExItem::~TGLTextureExItem()
{
    FTexture.reset();
    FTextureOffset.reset();
    FTextureScale.reset();
}

void TGLTextureExItem::Publish(TPublisher& p)
{
    p.Property("Texture", &TGLTextureExItem::Texture, &TGLTextureExItem::SetTexture);
    p.Property("TextureIndex", &TGLTextureExItem::TextureIndex, &TGLTextureExItem::SetTextureIndex).NoDefault();
    p.Property("TextureOffset", &TGLTextureExItem::TextureOffset, &TGLTextureExItem::SetTextureOffset);
    p.Property("TextureScale", &TGLTextureExItem::TextureScale, &TGLTextureExItem::SetTextureScale);
}

void TGLTextureExItem::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TGLTextureExItem*>(Source)) {
        SetTexture(other->FTexture.get());
        SetTextureIndex(other->FTextureIndex);
        SetTextureOffset(other->FTextureOffset.get());
        SetTextureScale(other->FTextureScale.get());
        NotifyChange(this);
        return;
    }
    inherited::Assign(Source);
}

std::string TGLTextureExItem::GetDisplayName() const
{
    return Format("Tex [%d]", {FTextureIndex});
}

// Does nothing for an item that is not in a TGLTextureEx, so items can be changed before they are
// added.
void TGLTextureExItem::NotifyChange(TObject* Sender)
{
    if (auto* collection = dynamic_cast<TGLTextureEx*>(Collection()))
        collection->NotifyChange(Sender);
}

// Skips the collection and goes to its owner, as that is the object which may implement the
// interface. An owner that does not is simply not told.
void TGLTextureExItem::NotifyTexMapChange(TObject* Sender)
{
    TPersistent* owner = Collection() ? Collection()->GetOwner() : nullptr;
    if (auto* notifiable = dynamic_cast<IGLTextureChangeNotifiable*>(owner))
        notifiable->NotifyTexMapChange(Sender);
}

// Copies the settings into the item's own texture and takes no ownership of value. A null value
// resets that texture to a disabled, empty one.
void TGLTextureExItem::SetTexture(TGLTexture* value)
{
    FTexture->Assign(value);
    NotifyChange(this);
}

void TGLTextureExItem::SetTextureIndex(int32_t value)
{
    // Negative indices become 0, so -3 selects the first unit. There is no upper limit here;
    // TGLTextureEx::Apply skips indices the hardware does not have.
    const int32_t index = value < 0 ? 0 : value;
    if (index != FTextureIndex) {
        FTextureIndex = index;
        NotifyChange(this);
    }
}

void TGLTextureExItem::SetTextureOffset(TGLCoordinates3* value)
{
    FTextureOffset->Assign(value);
    NotifyChange(this);
}

void TGLTextureExItem::SetTextureScale(TGLCoordinates3* value)
{
    FTextureScale->Assign(value);
    NotifyChange(this);
}

void TGLTextureExItem::OnNotifyChange(TObject*)
{
    CalculateTextureMatrix();
}

void TGLTextureExItem::CalculateTextureMatrix()
{
    // In the neutral case FTextureMatrix keeps its old contents, which is why the flag must be
    // tested before the matrix is read, as Apply does.
    if (FTextureOffset->Equals(TVector{0, 0, 0, 0}) && FTextureScale->Equals(TVector{1, 1, 1, 0})) {
        FTextureMatrixIsIdentity = true;
    } else {
        FTextureMatrixIsIdentity = false;
        FTextureMatrix = CreateScaleAndTranslationMatrix(FTextureScale->AsVector(), FTextureOffset->AsVector());
    }
    NotifyChange(this);
}

void TGLTextureExItem::Apply(TRenderContextInfo& rci)
{
    // Stays false when the texture is off, so that UnApply does not pop a matrix that was never
    // pushed.
    FApplied = false;
    if (!FTexture->Enabled())
        return;
    glActiveTextureARB(GL_TEXTURE0_ARB + FTextureIndex);
    glMatrixMode(GL_TEXTURE);
    // Each unit has its own texture matrix stack, so the push needs the item's unit active. The
    // saved matrix is restored by UnApply.
    glPushMatrix();
    if (FTextureMatrixIsIdentity)
        glLoadIdentity();
    else
        glLoadMatrixf(&FTextureMatrix[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    // The texture methods count units from 1 while the index counts from 0, so index 2 is passed
    // on as 3. No matrix is passed, as the item has already loaded its own; a cube map texture may
    // still replace it.
    if (FTextureIndex == 0)
        FTexture->Apply(rci);
    else if (FTextureIndex == 1)
        FTexture->ApplyAsTexture2(rci, nullptr);
    else
        FTexture->ApplyAsTextureN(FTextureIndex + 1, rci, nullptr);
    FApplied = true;
}

void TGLTextureExItem::UnApply(TRenderContextInfo& rci)
{
    if (!FApplied)
        return;
    // The texture is undone before the pop: for a cube map this loads identity into the texture
    // matrix, and after the pop that would overwrite the restored matrix.
    if (FTextureIndex == 0)
        FTexture->UnApply(rci);
    else if (FTextureIndex == 1)
        FTexture->UnApplyAsTexture2(rci, false);
    else
        FTexture->UnApplyAsTextureN(FTextureIndex + 1, rci, false);
    glActiveTextureARB(GL_TEXTURE0_ARB + FTextureIndex);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    FApplied = false;
}

// ---- TGLTextureEx ----

TGLTextureEx::TGLTextureEx(TGLUpdateAbleObject* AOwner) : TCollection(TGLTextureExItem::StaticClass()), FOwner(AOwner)
{}

// The owner is given the collection as sender, not the item or texture that changed. A collection
// without an owner drops the notification.
void TGLTextureEx::NotifyChange(TObject*)
{
    if (FOwner != nullptr)
        FOwner->NotifyChange(this);
}

// Brings each matrix and its identity flag in line with the offset and scale just read. Every item
// also sends a change notification on the way.
void TGLTextureEx::Loaded()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->CalculateTextureMatrix();
}

// Several items may share an index; one enabled texture among them is enough.
bool TGLTextureEx::IsTextureEnabled(int32_t Index) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->TextureIndex() == Index && Items(i)->Texture()->Enabled())
            return true;
    return false;
}

void TGLTextureEx::Apply(TRenderContextInfo& rci)
{
    if (!GL_ARB_multitexture)
        return;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    GLuint mask = 0;
    for (int i = 0; i < Count(); ++i) {
        TGLTextureExItem* item = Items(i);
        // Items beyond the units of the hardware are skipped. With 4 units, indices 0 to 3 are
        // applied.
        if (item->TextureIndex() >= units)
            continue;
        item->Apply(rci);
        // Collects the units that need the geometry's own texture coordinates. Unit 0 is left out
        // because TGLTexture::Apply maps it itself, and the limit of 32 keeps the shift within the
        // mask. Units 1 and 2 in tmmUser mode give 2 + 4 = 6.
        if (item->Applied() && item->TextureIndex() > 0 && item->TextureIndex() < 32 &&
            item->Texture()->MappingMode() == tmmUser)
            mask |= 1u << item->TextureIndex();
    }
    if (mask != 0)
        xglMapTexCoordToArbitraryAdd(mask);
}

void TGLTextureEx::UnApply(TRenderContextInfo& rci)
{
    if (!GL_ARB_multitexture)
        return;
    // Calls every item without repeating the tests of Apply, since each one knows from FApplied
    // whether it has anything to undo.
    for (int i = 0; i < Count(); ++i)
        Items(i)->UnApply(rci);
}

} // namespace vx
