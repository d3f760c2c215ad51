/*
 * Keeps the mesh of a free form or actor in step with two settings: a bare file name and the files
 * library holding the item. Either setter stores its value and then tries the library, which does
 * nothing until both are set and the item exists, so a stream may deliver them in either order.
 * The library is not owned; a removal notice clears the pointer when it is freed. The actor also
 * keeps an animation name, applied again after a library load.
 */
#include "kernel/SGLVectorFileObjects.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

namespace vx {

namespace {

// The part after the last folder separator of either convention, as library items are named.
std::string FileNamePart(const std::string& value)
{
    // Both separators count, whatever the platform: "models/tree.3ds" and "models\tree.3ds" both
    // give "tree.3ds".
    const size_t slash = value.find_last_of("/\\");
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

// Moves the removal notice from the old library to the new one and stores it.
template <class L> void StoreLibrary(TComponent* self, L*& slot, L* value)
{
    if (slot == value)
        return;
    // The old library must give up its notice before the slot is overwritten, as the slot holds
    // the one pointer to it here.
    if (slot != nullptr)
        slot->RemoveFreeNotification(self);
    slot = value;
    if (value != nullptr)
        value->FreeNotification(self);
}

// The library's item of that name as a stream the item keeps owning, or nil.
TStream* LibraryItemStream(TBaseFilesLibrary* library, const std::string& fileName)
{
    if (library == nullptr || fileName.empty())
        return nullptr;
    TxFile* item = library->GetResByName(fileName);
    return item != nullptr ? item->GetAsStream() : nullptr;
}

} // namespace

// ---- TGLXFreeForm ----

TGLXFreeForm::~TGLXFreeForm()
{
    // Storing nil withdraws the notice, so that a library living longer does not call a destroyed
    // object.
    StoreLibrary<TFreeFormsLibrary>(this, fileLibrary_, nullptr);
}

void TGLXFreeForm::Publish(TPublisher& p)
{
    using F = TGLXFreeForm;
    p.Property("FileLibrary", &F::FileLibrary, &F::SetFileLibrary);
    p.Property("FileName", &F::FileName, &F::SetFileName).Type("TFileName");
}

void TGLXFreeForm::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == fileLibrary_)
        fileLibrary_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

void TGLXFreeForm::SetFileName(const std::string& value)
{
    // The full path is needed for loading, but the bare name is what is kept. It is stored after
    // the load, so a load that throws leaves the old name in place.
    if (fileLibrary_ == nullptr && !value.empty() && FileExists(value)) {
        LoadFromFile(value);
        fileName_ = FileNamePart(value);
        return;
    }
    fileName_ = FileNamePart(value);
    LoadFromFileLibrary();
}

void TGLXFreeForm::SetFileLibrary(TFreeFormsLibrary* value)
{
    StoreLibrary(this, fileLibrary_, value);
    LoadFromFileLibrary();
}

void TGLXFreeForm::LoadFromFileLibrary()
{
    if (TStream* stream = LibraryItemStream(fileLibrary_, fileName_)) {
        LoadFromStream(fileName_, stream);
        UpDateMesh();
    }
}

// ---- TGLXActor ----

TGLXActor::~TGLXActor()
{
    StoreLibrary<TActorsLibrary>(this, fileLibrary_, nullptr);
}

void TGLXActor::Publish(TPublisher& p)
{
    using A = TGLXActor;
    p.Property("FileLibrary", &A::FileLibrary, &A::SetFileLibrary);
    p.Property("FileName", &A::FileName, &A::SetFileName).Type("TFileName");
    p.Property("PlayAnimation", &A::PlayAnimation, &A::SetPlayAnimation);
}

void TGLXActor::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == fileLibrary_)
        fileLibrary_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

void TGLXActor::SetFileName(const std::string& value)
{
    if (fileLibrary_ == nullptr && !value.empty() && FileExists(value)) {
        LoadFromFile(value);
        fileName_ = FileNamePart(value);
        return;
    }
    fileName_ = FileNamePart(value);
    LoadFromFileLibrary();
}

void TGLXActor::SetFileLibrary(TActorsLibrary* value)
{
    StoreLibrary(this, fileLibrary_, value);
    LoadFromFileLibrary();
}

void TGLXActor::LoadFromFileLibrary()
{
    if (TStream* stream = LibraryItemStream(fileLibrary_, fileName_)) {
        LoadFromStream(fileName_, stream);
        UpDateMesh();
        // PlayAnimation may have been set before the model was there, so it is applied again now
        // that the frames exist.
        SwitchToAnimation(playAnimation_, false);
    }
}

void TGLXActor::SetPlayAnimation(const std::string& value)
{
    playAnimation_ = value;
    if (!value.empty()) {
        SwitchToAnimation(value, false);
    } else {
        SetStartFrame(0);
        // Frame numbers start at 0: a model of 30 frames plays 0 to 29.
        SetEndFrame(FrameCount() - 1);
        SetCurrentFrame(0);
    }
}

std::string TGLXActor::FindPlayAnimation() const
{
    // Both ends must fall in the same animation. If "run" covers frames 10 to 19, the range 12 to
    // 18 gives "run", while 12 to 25 gives ''.
    TActorAnimation* first = Animations()->FindFrame(StartFrame(), Reference());
    TActorAnimation* last = Animations()->FindFrame(EndFrame(), Reference());
    if (first != nullptr && last != nullptr && SameText(first->Name(), last->Name()))
        return first->Name();
    return {};
}

// ---- Unit start-up ----

void SGLVectorFileObjectsInitialization()
{
    RegisterClasses({TGLXFreeForm::StaticClass(), TGLXActor::StaticClass()});
}

void SGLVectorFileObjectsFinalization()
{
    UnRegisterClass(TGLXActor::StaticClass());
    UnRegisterClass(TGLXFreeForm::StaticClass());
}

} // namespace vx
