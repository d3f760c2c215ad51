/*
 * Supplies textures with their pixels: an image turns its source, be it a size, a picture, a file
 * or six faces, into a working bitmap on request. Changes generally run through Invalidate, which
 * releases that bitmap and marks the owner texture's image as changed. Images built on pictures
 * learn of changes through the pictures' events, so they disconnect these events while handling
 * the pictures themselves. A registry behind one lock lists the image classes and the graphic
 * classes for file extensions; GLTextureInitialization fills it, and CreateGraphicFromFile asks it
 * before the general lookup of picture formats.
 */
#include "engine/scene/GLTexture.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLUtils.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vx {

namespace {

// One lock guards all three lists. Extensions and ExtensionClasses run in parallel: the class at
// an index belongs to the extension at the same index, so both must grow and shrink together.
struct TImageRegistries {
    std::mutex Lock;
    // Kept by pointer: TGLTextureImageClass values point at the entries.
    std::vector<std::unique_ptr<TGLTextureImageClassInfo>> Classes;
    std::vector<std::string> Extensions;
    std::vector<TGraphicClass> ExtensionClasses;
};

TImageRegistries& Registries()
{
    // A local static is constructed on first use, and the language makes that construction
    // thread-safe, so registration works however early it is called.
    static TImageRegistries registries;
    return registries;
}

[[noreturn]] void CouldNotOpen(const std::string& fileName)
{
    Assert(false, Format("Could not open file: %s", {fileName}));
    throw EAssertionFailed(); // not reached: Assert(false) raises
}

// The Width and Height values of a blank or float-data image file.
void ReadSizeFile(const std::string& fileName, int32_t& width, int32_t& height)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    TStringList lines;
    lines.LoadFromStream(*stream);
    // Values finds lines by name, so the tag line at the top is passed over. StrToInt raises when
    // a value is missing or not a number.
    width = StrToInt(lines.Values("Width"));
    height = StrToInt(lines.Values("Height"));
}

std::string SizeFileText(const char* tag, int32_t width, int32_t height)
{
    // For a blank image of 64 by 32 the text is [BlankImage], Width=64 and Height=32, separated by
    // CR LF with none at the end. ReadSizeFile depends on these two names.
    return std::string(tag) + "\r\nWidth=" + IntToStr(width) + "\r\nHeight=" + IntToStr(height);
}

} // namespace

// ---- TGLTextureImage ----

TGLTextureImage::TGLTextureImage(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner)
{
    // An image may stand alone without an owner; NotifyChange then takes its second path.
    if (AOwner != nullptr) {
        FOwnerTexture = dynamic_cast<TGLTexture*>(AOwner);
        if (FOwnerTexture == nullptr)
            throw EInvalidCast("Invalid class typecast");
    }
}

TGLTextureImage::~TGLTextureImage() = default;

void TGLTextureImage::NotifyChange(TObject* Sender)
{
    if (FOwnerTexture != nullptr) {
        // The change is recorded before the notification, so whoever reacts to it already finds
        // the image pending.
        FOwnerTexture->FChanges.Include(tcImage);
        FOwnerTexture->NotifyChange(this);
        return;
    }
    ReleaseBitmap32();
    inherited::NotifyChange(Sender);
}

void TGLTextureImage::Invalidate()
{
    // The bitmap is released before anyone is told, so a listener that asks for it at once cannot
    // receive the old pixels.
    ReleaseBitmap32();
    NotifyChange(this);
}

std::string TGLTextureImage::OfferFileName(const std::string& fileName)
{
    // The handler edits a copy. The caller's name stays as it was, and the error messages below
    // still show it.
    std::string name = fileName;
    if (OnTextureNeeded)
        OnTextureNeeded(this, name);
    return name;
}

void TGLTextureImage::LoadFromFile(const std::string& fileName)
{
    OfferFileName(fileName);
}

bool TGLTextureImage::Edit()
{
    return EditGLTextureImage(this);
}

TBitmap* TGLTextureImage::AsBitmap()
{
    return GetBitmap32(GL_TEXTURE_2D)->Create32BitsBitmap();
}

void TGLTextureImage::AssignToBitmap(TBitmap* aBitmap)
{
    GetBitmap32(GL_TEXTURE_2D)->AssignToBitmap(aBitmap);
}

// ---- TGLBlankImage and TGLFloatDataImage ----

void TGLBlankImage::Publish(TPublisher& p)
{
    p.Property("Width", &TGLBlankImage::GetWidth, &TGLBlankImage::SetWidth).Default(256);
    p.Property("Height", &TGLBlankImage::GetHeight, &TGLBlankImage::SetHeight).Default(256);
}

void TGLBlankImage::Assign(TPersistent* source)
{
    // Only an image of exactly the same class gives its size; anything else is left to the
    // inherited method. The fields are set directly, so there is one Invalidate instead of one for
    // each dimension.
    if (source != nullptr && source->ClassType() == ClassType()) {
        auto* other = static_cast<TGLBlankImage*>(source);
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        Invalidate();
        return;
    }
    inherited::Assign(source);
}

void TGLBlankImage::SetWidth(int32_t value)
{
    if (value != FWidth) {
        FWidth = value > 0 ? value : 1;
        Invalidate();
    }
}

void TGLBlankImage::SetHeight(int32_t value)
{
    if (value != FHeight) {
        FHeight = value > 0 ? value : 1;
        Invalidate();
    }
}

TGLBitmap32* TGLBlankImage::GetBitmap32(GLenum)
{
    if (!FBitmap) {
        auto bitmap = std::make_unique<TGLBitmap32>();
        // The bitmap is completed in a local and only then stored, so an exception leaves FBitmap
        // empty and the next request tries again.
        bitmap->SetWidth(FWidth);
        bitmap->SetHeight(FHeight);
        FBitmap = std::move(bitmap);
    }
    return FBitmap.get();
}

void TGLBlankImage::SaveToFile(const std::string& fileName)
{
    SaveAnsiStringToFile(fileName, SizeFileText("[BlankImage]", FWidth, FHeight));
}

void TGLBlankImage::LoadFromFile(const std::string& fileName)
{
    const std::string name = OfferFileName(fileName);
    // The name the handler returned is the one looked for and read, but the message names the file
    // the caller asked for.
    if (!FileStreamExists(name))
        CouldNotOpen(fileName);
    ReadSizeFile(name, FWidth, FHeight);
}

void TGLFloatDataImage::Publish(TPublisher& p)
{
    p.Property("Width", &TGLFloatDataImage::GetWidth, &TGLFloatDataImage::SetWidth).Default(256);
    p.Property("Height", &TGLFloatDataImage::GetHeight, &TGLFloatDataImage::SetHeight).Default(256);
}

void TGLFloatDataImage::Assign(TPersistent* source)
{
    // A TGLBlankImage has the same two fields, yet it is another class and goes to the inherited
    // method.
    if (source != nullptr && source->ClassType() == ClassType()) {
        auto* other = static_cast<TGLFloatDataImage*>(source);
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        Invalidate();
        return;
    }
    inherited::Assign(source);
}

void TGLFloatDataImage::SetWidth(int32_t value)
{
    if (value != FWidth) {
        FWidth = value > 0 ? value : 1;
        Invalidate();
    }
}

void TGLFloatDataImage::SetHeight(int32_t value)
{
    if (value != FHeight) {
        FHeight = value > 0 ? value : 1;
        Invalidate();
    }
}

TGLBitmap32* TGLFloatDataImage::GetBitmap32(GLenum)
{
    if (!FBitmap) {
        auto bitmap = std::make_unique<TGLBitmap32>();
        // The flag is what sets this bitmap apart from the one in TGLBlankImage: it carries a size
        // for the upload but no pixels.
        bitmap->Blank = true;
        bitmap->SetWidth(FWidth);
        bitmap->SetHeight(FHeight);
        FBitmap = std::move(bitmap);
    }
    return FBitmap.get();
}

void TGLFloatDataImage::SaveToFile(const std::string& fileName)
{
    SaveAnsiStringToFile(fileName, SizeFileText("[FloatDataImage]", FWidth, FHeight));
}

void TGLFloatDataImage::LoadFromFile(const std::string& fileName)
{
    const std::string name = OfferFileName(fileName);
    if (!FileStreamExists(name))
        CouldNotOpen(fileName);
    ReadSizeFile(name, FWidth, FHeight);
}

// ---- TGLPictureImage ----

TGLPictureImage::~TGLPictureImage() = default;

TPicture* TGLPictureImage::Picture()
{
    if (!FPicture) {
        FPicture = std::make_unique<TPicture>();
        FPicture->OnChange = MakeMethod<&TGLPictureImage::PictureChanged>(this);
    }
    return FPicture.get();
}

void TGLPictureImage::PictureChanged(TObject*)
{
    // Invalidate is virtual, so in a TGLPicFileImage this runs the override that empties the
    // picture and the bitmap. That is why that class keeps the event off while it loads.
    Invalidate();
}

TGLPictureImage::TQuietPicture::TQuietPicture(TGLPictureImage& image) : Picture(image.Picture())
{
    // Whatever handler is present is saved, even an empty one. Guards can therefore nest, or run
    // between BeginUpdate and EndUpdate: an inner guard puts the empty handler back and does not
    // reconnect the picture too early.
    Saved = Picture->OnChange;
    Picture->OnChange = TNotifyEvent();
}

TGLPictureImage::TQuietPicture::~TQuietPicture()
{
    Picture->OnChange = Saved;
}

void TGLPictureImage::Assign(TPersistent* source)
{
    if (auto* persistent = dynamic_cast<TGLPersistentImage*>(source)) {
        // No Invalidate is needed in these branches, because the picture's own change event leads
        // to it through PictureChanged.
        Picture()->Assign(persistent->Picture());
    } else if (dynamic_cast<TGraphic*>(source) != nullptr || dynamic_cast<TPicture*>(source) != nullptr) {
        Picture()->Assign(source);
    } else if (auto* bitmap32 = dynamic_cast<TGLBitmap32*>(source)) {
        // The converted bitmap is a temporary of this block, freed when the block ends.
        std::unique_ptr<TBitmap> bitmap(bitmap32->Create32BitsBitmap());
        Picture()->SetGraphic(bitmap.get());
    } else {
        inherited::Assign(source);
    }
}

void TGLPictureImage::BeginUpdate()
{
    ++FUpdateCounter;
    Picture()->OnChange = TNotifyEvent();
}

void TGLPictureImage::EndUpdate()
{
    // Tested before the decrement, so a surplus call cannot drive the counter below 0.
    Assert(FUpdateCounter > 0, ClassName() + ": Unbalanced Begin/EndUpdate");
    --FUpdateCounter;
    Picture()->OnChange = MakeMethod<&TGLPictureImage::PictureChanged>(this);
    // After two BeginUpdate calls the first EndUpdate leaves 1 and skips this call; the second
    // reaches 0 and makes it once, whether or not the picture was changed.
    if (FUpdateCounter == 0)
        PictureChanged(Picture());
}

int32_t TGLPictureImage::GetWidth() const
{
    // Reads the field instead of calling Picture(), which would create a picture just to be asked
    // its size. Without one the size is 0 by 0.
    return FPicture ? FPicture->Width() : 0;
}

int32_t TGLPictureImage::GetHeight() const
{
    return FPicture ? FPicture->Height() : 0;
}

TGLBitmap32* TGLPictureImage::GetBitmap32(GLenum)
{
    if (!FBitmap) {
        auto bitmap = std::make_unique<TGLBitmap32>();
        // The event stays off while the graphic is read, so nothing fired by the conversion can
        // invalidate the image halfway through. The bitmap is stored only once it is complete.
        TQuietPicture quiet(*this);
        bitmap->Assign(quiet.Picture->Graphic());
        FBitmap = std::move(bitmap);
    }
    return FBitmap.get();
}

// ---- TGLPersistentImage ----

void TGLPersistentImage::Publish(TPublisher& p)
{
    p.Property("Picture", &TGLPersistentImage::GetPicture, &TGLPersistentImage::SetPicture);
}

void TGLPersistentImage::SaveToFile(const std::string& fileName)
{
    Picture()->SaveToFile(fileName);
}

void TGLPersistentImage::LoadFromFile(const std::string& fileName)
{
    const std::string name = OfferFileName(fileName);
    if (ApplicationFileIODefined()) {
        // CreateGraphicFromFile gives null for a missing file and for an extension no class reads;
        // either way the picture ends up cleared, as in the last branch.
        std::unique_ptr<TGraphic> graphic(CreateGraphicFromFile(name));
        Picture()->SetGraphic(graphic.get());
    } else if (FileExists(name)) {
        Picture()->LoadFromFile(name);
    } else {
        Picture()->SetGraphic(nullptr);
    }
}

// ---- TGLPicFileImage ----

void TGLPicFileImage::Publish(TPublisher& p)
{
    p.Property("PictureFileName", &TGLPicFileImage::PictureFileName, &TGLPicFileImage::SetPictureFileName);
}

void TGLPicFileImage::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TGLPicFileImage*>(source)) {
        // Only the name is taken over; the pixels come from the file when they are asked for. An
        // equal name changes nothing, since the setter returns early.
        SetPictureFileName(other->FPictureFileName);
        return;
    }
    inherited::Assign(source);
}

void TGLPicFileImage::SetPictureFileName(const std::string& value)
{
    if (value == FPictureFileName)
        return;
    FPictureFileName = value;
    // A new name earns a new warning if its file is missing. The sizes of 0 tell GetBitmap32 that
    // this file has not been read yet.
    FAlreadyWarnedAboutMissingFile = false;
    FWidth = 0;
    FHeight = 0;
    Invalidate();
}

void TGLPicFileImage::Invalidate()
{
    {
        // Without the guard, clearing the picture would fire PictureChanged, which calls
        // Invalidate again. The inner block ends the guard before the inherited call, so the event
        // is connected again when others are notified.
        TQuietPicture quiet(*this);
        quiet.Picture->SetGraphic(nullptr);
        FBitmap.reset();
    }
    inherited::Invalidate();
}

TGLBitmap32* TGLPicFileImage::GetBitmap32(GLenum target)
{
    // A remembered width means the file was already read under this name, so the inherited method
    // answers without file access. So it does when there is no name to open.
    if (FWidth > 0 || FPictureFileName.empty())
        return inherited::GetBitmap32(target);
    {
        TQuietPicture quiet(*this);
        // The handler may redirect the read, but the stored name is kept, so it is asked again at
        // the next read.
        const std::string name = OfferFileName(FPictureFileName);
        if (FileStreamExists(name)) {
            std::unique_ptr<TGraphic> graphic(CreateGraphicFromFile(name));
            quiet.Picture->SetGraphic(graphic.get());
        } else {
            quiet.Picture->SetGraphic(nullptr);
            if (!FAlreadyWarnedAboutMissingFile) {
                // The flag must be set first because CouldNotOpen raises. The first request for a
                // missing file therefore fails with the error, and later ones for the same name go
                // on with a cleared picture.
                FAlreadyWarnedAboutMissingFile = true;
                CouldNotOpen(FPictureFileName);
            }
        }
    }
    TGLBitmap32* bitmap = inherited::GetBitmap32(target);
    // The size outlives the picture, so Width and Height can be answered without opening the file
    // again.
    FWidth = bitmap->Width();
    FHeight = bitmap->Height();
    // The decoded picture is no longer needed once the bitmap is built. Clearing it with the event
    // connected would run Invalidate, which frees FBitmap and would leave the returned pointer
    // dangling.
    TQuietPicture quiet(*this);
    quiet.Picture->SetGraphic(nullptr);
    return bitmap;
}

void TGLPicFileImage::SaveToFile(const std::string& fileName)
{
    // Writes the bare name without a line break, because LoadFromFile takes the whole text of a
    // link file as the name.
    SaveAnsiStringToFile(fileName, FPictureFileName);
}

void TGLPicFileImage::LoadFromFile(const std::string& fileName)
{
    inherited::LoadFromFile(fileName);
    // A 40-byte file holding only a path is followed as a link. An equally small bitmap contains
    // zero bytes and is taken as the picture itself.
    if (SizeOfFile(fileName) < 512) {
        const std::string link = LoadAnsiStringFromFile(fileName);
        SetPictureFileName(link.find('\0') != std::string::npos ? fileName : link);
    } else {
        SetPictureFileName(fileName);
    }
}

// ---- TGLCubeMapImage ----

TGLCubeMapImage::TGLCubeMapImage(TPersistent* AOwner) : TGLTextureImage(AOwner)
{
    // All six pictures exist from the start and are never replaced, only assigned to, so the
    // accessors can use them without a null test.
    for (auto& picture : FPictures) {
        picture = std::make_unique<TPicture>();
        picture->OnChange = MakeMethod<&TGLCubeMapImage::PictureChanged>(this);
    }
}

TGLCubeMapImage::~TGLCubeMapImage() = default;

void TGLCubeMapImage::Publish(TPublisher& p)
{
    p.Property("PicturePX", &TGLCubeMapImage::Face<cmtPX>, &TGLCubeMapImage::SetFace<cmtPX>);
    p.Property("PictureNX", &TGLCubeMapImage::Face<cmtNX>, &TGLCubeMapImage::SetFace<cmtNX>);
    p.Property("PicturePY", &TGLCubeMapImage::Face<cmtPY>, &TGLCubeMapImage::SetFace<cmtPY>);
    p.Property("PictureNY", &TGLCubeMapImage::Face<cmtNY>, &TGLCubeMapImage::SetFace<cmtNY>);
    p.Property("PicturePZ", &TGLCubeMapImage::Face<cmtPZ>, &TGLCubeMapImage::SetFace<cmtPZ>);
    p.Property("PictureNZ", &TGLCubeMapImage::Face<cmtNZ>, &TGLCubeMapImage::SetFace<cmtNZ>);
}

void TGLCubeMapImage::PictureChanged(TObject*)
{
    Invalidate();
}

void TGLCubeMapImage::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TGLCubeMapImage*>(source)) {
        for (int i = 0; i < 6; ++i)
            FPictures[i]->Assign(other->FPictures[i].get());
        // Needed for a call between BeginUpdate and EndUpdate, when the faces' own events are
        // disconnected and would report nothing.
        Invalidate();
        return;
    }
    inherited::Assign(source);
}

void TGLCubeMapImage::BeginUpdate()
{
    ++FUpdateCounter;
    for (auto& picture : FPictures)
        picture->OnChange = TNotifyEvent();
}

void TGLCubeMapImage::EndUpdate()
{
    Assert(FUpdateCounter > 0, ClassName() + ": Unbalanced Begin/EndUpdate");
    --FUpdateCounter;
    for (auto& picture : FPictures)
        picture->OnChange = MakeMethod<&TGLCubeMapImage::PictureChanged>(this);
    // The first face is merely a sender to pass along; PictureChanged ignores it and invalidates
    // the whole image once.
    if (FUpdateCounter == 0)
        PictureChanged(FPictures[0].get());
}

TGLBitmap32* TGLCubeMapImage::GetBitmap32(GLenum target)
{
    TGLCubeMapTarget face;
    // A target that names no face falls to the default: AsBitmap passes GL_TEXTURE_2D and so gets
    // the +X face.
    switch (target) {
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
        face = cmtNX;
        break;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
        face = cmtPY;
        break;
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
        face = cmtNY;
        break;
    case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
        face = cmtPZ;
        break;
    case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z:
        face = cmtNZ;
        break;
    default:
        face = cmtPX;
        break;
    }
    // One bitmap serves all six faces and is rebuilt at each call. A pointer obtained for one face
    // is invalid once another is requested, so each face must be used before asking for the next.
    FBitmap.reset();
    auto bitmap = std::make_unique<TGLBitmap32>();
    // Must be set before Assign, since it governs how that call orders the rows.
    bitmap->VerticalReverseOnAssignFromBitmap = true;
    TPicture* picture = FPictures[face].get();
    const TNotifyEvent saved = picture->OnChange;
    // The event is off while the graphic is read, so that the image is not invalidated during the
    // build; both the normal and the failing path put it back.
    picture->OnChange = TNotifyEvent();
    try {
        bitmap->Assign(picture->Graphic());
    } catch (...) {
        picture->OnChange = saved;
        throw;
    }
    picture->OnChange = saved;
    FBitmap = std::move(bitmap);
    return FBitmap.get();
}

void TGLCubeMapImage::SaveToFile(const std::string& fileName)
{
    SaveFileStream(fileName, [this](TStream& stream) {
        const uint16_t version = 256;
        stream.WriteBuffer(&version, 2);
        for (const auto& picture : FPictures) {
            TBitmap face;
            // A face without a graphic is written as an empty bitmap. The file thus always holds
            // six, the number LoadFromFile reads.
            if (picture->Graphic() != nullptr)
                face.Assign(picture->Graphic());
            SaveBitmapToBmpStream(face, stream);
        }
    });
}

void TGLCubeMapImage::LoadFromFile(const std::string& fileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyWrite));
    uint16_t version = 0;
    stream->ReadBuffer(&version, 2);
    // Any other version raises here, before a face is read or a picture touched.
    Assert(version == 256);
    // All six faces first: a file that fails leaves the pictures as they were.
    std::array<TBitmap, 6> faces;
    for (TBitmap& face : faces)
        LoadBitmapFromBmpStream(face, *stream);
    // The events are connected here, so the faces report their changes one by one. A caller that
    // wants a single notification at the end can put the load between BeginUpdate and EndUpdate.
    for (int i = 0; i < 6; ++i)
        FPictures[i]->SetGraphic(&faces[i]);
}

// ---- Registries ----

void RegisterGLTextureImageClass(const TGLTextureImageClassInfo& info)
{
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    registries.Classes.push_back(std::make_unique<TGLTextureImageClassInfo>(info));
}

TGLTextureImageClass FindGLTextureImageClass(const std::string& className)
{
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    // Repeated registrations are not filtered out; the entry registered first is the one found.
    // The pointer outlives the lock and stays valid as the list grows, until GLTextureFinalization
    // clears it.
    for (const auto& info : registries.Classes)
        if (info->ImageClass->Name() == className)
            return info.get();
    return nullptr;
}

TGLTextureImageClass FindGLTextureImageClassByFriendlyName(const std::string& friendlyName)
{
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    // FriendlyName runs while the lock is held. The mutex is not recursive, so an image class must
    // not call the registry from there.
    for (const auto& info : registries.Classes)
        if (info->FriendlyName() == friendlyName)
            return info.get();
    return nullptr;
}

void SetGLTextureImageClassesToStrings(TStrings* aStrings)
{
    aStrings->BeginUpdate();
    // Ends the update even when filling the list raises. It is declared before the lock guard and
    // so destroyed after it: the lock is already free when EndUpdate runs, and a listener may call
    // the registry without a deadlock.
    struct TEndUpdate {
        TStrings* Strings;
        ~TEndUpdate() { Strings->EndUpdate(); }
    } endUpdate{aStrings};
    aStrings->Clear();
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    for (const auto& info : registries.Classes)
        aStrings->AddObject(info->FriendlyName(), ClassAsListObject(info->ImageClass));
}

TStrings* GetGLTextureImageClassesAsStrings()
{
    auto strings = std::make_unique<TStringList>();
    SetGLTextureImageClassesToStrings(strings.get());
    // Ownership passes to the caller only here; an exception while filling still frees the list.
    return strings.release();
}

bool EditGLTextureImage(TGLTextureImage* aTexImage)
{
    ShowInfoMessage(aTexImage->ClassName() + ": editing not supported.");
    return false;
}

void RegisterTGraphicClassFileExtension(const std::string& extension, TGraphicClass aClass)
{
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    // Stored in lower case, as CreateGraphicFromFile lowers the extension it looks up: .BMP and
    // .bmp meet in the same entry. The dot is part of the extension.
    registries.Extensions.push_back(LowerCase(extension));
    registries.ExtensionClasses.push_back(aClass);
}

TGraphic* CreateGraphicFromFile(const std::string& fileName)
{
    if (!FileStreamExists(fileName))
        return nullptr;
    const std::string extension = LowerCase(ExtractFileExt(fileName));
    TGraphicClass graphicClass = nullptr;
    {
        // The lock covers only the lookup, so reading and decoding a file does not hold up other
        // users of the registry.
        TImageRegistries& registries = Registries();
        std::lock_guard guard(registries.Lock);
        // The first match wins, so registering an extension again does not replace its earlier
        // class.
        const auto found = std::find(registries.Extensions.begin(), registries.Extensions.end(), extension);
        if (found != registries.Extensions.end())
            graphicClass = registries.ExtensionClasses[static_cast<size_t>(found - registries.Extensions.begin())];
    }
    if (graphicClass == nullptr)
        graphicClass = FindGraphicClassForExtension(extension);
    if (graphicClass == nullptr)
        return nullptr;
    // The graphic stays owned here until it has loaded. A decoder's exception frees it and passes
    // on to the caller, unlike the null returned for a missing file or an unknown extension.
    std::unique_ptr<TGraphic> graphic(NewGraphic(graphicClass));
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    graphic->LoadFromStream(*stream);
    return graphic.release();
}

GLenum DecodeGLTextureTarget(TGLTextureTarget textureTarget)
{
    // Indexed by the enum's value, so the entries must keep the order of TGLTextureTarget:
    // ttTextureRect is 3 and gives 0x84F5. EncodeGLTextureTarget is the inverse and has to change
    // along with it.
    static constexpr GLenum targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, 0x84F5, 0x8513};
    return targets[textureTarget];
}

TGLTextureTarget EncodeGLTextureTarget(GLenum textureTarget)
{
    switch (textureTarget) {
    case GL_TEXTURE_1D:
        return ttTexture1d;
    case GL_TEXTURE_2D:
        return ttTexture2d;
    case GL_TEXTURE_3D:
        return ttTexture3d;
    case 0x84F5:
        return ttTextureRect;
    case 0x8513:
        return ttTextureCube;
    default:
        Assert(false, "Error: unknown type!");
        return ttTexture2d;
    }
}

// ---- Start-up ----

void GLTextureInitialization()
{
    // This order is also the order of the list from SetGLTextureImageClassesToStrings. Nothing
    // checks for repeats, so a second call would list each class twice.
    RegisterGLTextureImageClass<TGLBlankImage>();
    RegisterGLTextureImageClass<TGLPersistentImage>();
    RegisterGLTextureImageClass<TGLPicFileImage>();
    RegisterGLTextureImageClass<TGLCubeMapImage>();
    RegisterGLTextureImageClass<TGLFloatDataImage>();
    RegisterTGraphicClassFileExtension(".bmp", TBitmap::StaticClass());
}

void GLTextureFinalization()
{
    TImageRegistries& registries = Registries();
    std::lock_guard guard(registries.Lock);
    // Frees the entries, so a TGLTextureImageClass obtained earlier must not be used after this.
    // The two extension lists are emptied together to stay parallel.
    registries.Classes.clear();
    registries.Extensions.clear();
    registries.ExtensionClasses.clear();
}

} // namespace vx
