// GLTexture, its image half: texture images, the objects a texture takes its pixels from (a blank image of a
// size, a picture stored with the texture, a picture file read on demand, a cube map of six pictures, storage
// for floating-point render targets), the registry of image classes, the registry of picture file extensions,
// CreateGraphicFromFile and the conversions of texture targets. The texture itself (TGLTexture) comes with the
// texture half of the unit; until then images live without an owner texture.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLGraphics.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <array>
#include <memory>
#include <string>

namespace vx {

class TGLTexture;

VX_DECLARE_EXCEPTION(ETexture, Exception, "")
VX_DECLARE_EXCEPTION(EGLShaderException, Exception, "")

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

    TGLTexture* OwnerTexture() const { return FOwnerTexture; }
    void SetOwnerTexture(TGLTexture* value) { FOwnerTexture = value; }
    TTextureNeededEvent OnTextureNeeded;

    int32_t Width() const { return GetWidth(); }
    int32_t Height() const { return GetHeight(); }

    // The owner texture hears of the change; without one the working bitmap is only released.
    void NotifyChange(TObject* Sender) override;
    virtual void Invalidate();

    // The class's texts and target, as the registry of image classes keeps them.
    static std::string FriendlyName() { return ""; }
    static std::string FriendlyDescription() { return FriendlyName(); }
    static GLenum NativeTextureTarget() { return GL_TEXTURE_2D; }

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
