/*
 * Keeps one copied value per kind of object and hands it to other objects of the same kind. KindOf
 * picks the slot from the object's class, Copy creates and fills that slot, and Paste reads it
 * into a target that KindOf puts in the same kind. Kinds 0 to 4 travel by Assign, the others as
 * bytes in a memory stream that is wound back to its start after a copy or paste. Holders are kept
 * and refilled until Clear frees them.
 */
#include "kernel/VelmaraxClipboard.h"

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "kernel/VelmarWorld.h"
#include "rtl/ClassesFiler.h"
#include "rtl/graphics/Clipbrd.h"

namespace vx {

namespace {

// Decides which cast of a slot is valid: holders_ stores plain TObject pointers, so this range has
// to match the cases that EnsureHolder gives a value object.
bool IsValueKind(int32_t kind)
{
    return kind >= TVelmaraxClipboard::ckColor && kind <= TVelmaraxClipboard::ckCoordinates;
}

// The stream form a kind 6 to 12 object has of itself, written at the stream's position.
void SaveOwnForm(TObject* obj, int32_t kind, TStream& stream)
{
    if (kind == TVelmaraxClipboard::ckActorAnimations)
        static_cast<TActorAnimations*>(obj)->SaveToStream(&stream);
    else
        static_cast<TPersistentObject*>(obj)->SaveToStream(&stream);
}

// Reads what SaveOwnForm wrote for the same kind, so both must choose the same branch; the static
// casts rely on kind being KindOf's answer for obj.
void LoadOwnForm(TObject* obj, int32_t kind, TStream& stream)
{
    if (kind == TVelmaraxClipboard::ckActorAnimations)
        static_cast<TActorAnimations*>(obj)->LoadFromStream(&stream);
    else
        static_cast<TPersistentObject*>(obj)->LoadFromStream(&stream);
}

} // namespace

TVelmaraxClipboard::~TVelmaraxClipboard()
{
    Clear();
}

int32_t TVelmaraxClipboard::KindOf(TObject* obj) const
{
    if (obj == nullptr)
        return ckNone;
    // Tested in this order: a morphable mesh object (a skinned one too) is kind 7 before it could be a mesh
    // object, and a world container kind 5 before it could be any component.
    static const TClass classes[] = {TGLColor::StaticClass(),         TGLFaceProperties::StaticClass(),
                                     TGLTexture::StaticClass(),       TGLMaterial::StaticClass(),
                                     TGLCoordinates3::StaticClass(),  TVelmarWorld::StaticClass(),
                                     TSkeletonFrame::StaticClass(),   TMorphableMeshObject::StaticClass(),
                                     TMeshMorphTarget::StaticClass(), TMeshObject::StaticClass(),
                                     TMeshObjectList::StaticClass(),  TSkeleton::StaticClass(),
                                     TActorAnimations::StaticClass(), TComponent::StaticClass()};
    // Checks only the number of classes. The index found is returned as the kind, so the table
    // must also follow the order of the enum.
    static_assert(std::size(classes) == KindCount);
    for (int32_t kind = 0; kind < KindCount; ++kind) {
        if (obj->InheritsFrom(classes[kind]))
            return kind;
    }
    return ckNone;
}

void TVelmaraxClipboard::EnsureHolder(int32_t kind)
{
    // A holder that exists is kept, so copying a kind again refills the same object.
    if (kind < 0 || kind >= KindCount || holders_[kind] != nullptr)
        return;
    switch (kind) {
    case ckColor:
        holders_[kind] = std::make_unique<TGLColor>(this);
        break;
    case ckFaceProperties:
        holders_[kind] = std::make_unique<TGLFaceProperties>(this);
        break;
    case ckTexture:
        holders_[kind] = std::make_unique<TGLTexture>(this);
        break;
    case ckMaterial:
        holders_[kind] = std::make_unique<TGLMaterial>(this);
        break;
    case ckCoordinates:
        holders_[kind] = std::make_unique<TGLCoordinates3>(this);
        break;
    // Kinds 5 to 13 come here; the guard above has already turned away other numbers.
    default:
        holders_[kind] = std::make_unique<TMemoryStream>();
        break;
    }
}

bool TVelmaraxClipboard::HasKind(int32_t kind) const
{
    // The range is tested before the slot, because KindOf's ckNone (-1) arrives here through
    // CanPaste and Paste.
    return kind >= 0 && kind < KindCount && holders_[kind] != nullptr;
}

TMemoryStream* TVelmaraxClipboard::StreamHolder(int32_t kind) const
{
    if (!HasKind(kind) || IsValueKind(kind))
        return nullptr;
    return static_cast<TMemoryStream*>(holders_[kind].get());
}

TPersistent* TVelmaraxClipboard::ValueHolder(int32_t kind) const
{
    if (!HasKind(kind) || !IsValueKind(kind))
        return nullptr;
    return static_cast<TPersistent*>(holders_[kind].get());
}

void TVelmaraxClipboard::Copy(TObject* obj)
{
    const int32_t kind = KindOf(obj);
    if (kind == ckNone)
        return;
    EnsureHolder(kind);
    if (IsValueKind(kind)) {
        ValueHolder(kind)->Assign(static_cast<TPersistent*>(obj));
        return;
    }
    // Emptied, but its memory kept for the next copy of the kind.
    TMemoryStream& stream = *StreamHolder(kind);
    stream.SetSize(0);
    stream.SetPosition(0);
    if (kind == ckWorld)
        static_cast<TVelmarWorld*>(obj)->SaveToStream(stream);
    else if (kind == ckComponent)
        WriteComponentToStream(stream, static_cast<TComponent*>(obj));
    else
        SaveOwnForm(obj, kind, stream);
    // Set after the stream is written; Paste compares it for kinds 6 to 12 only.
    copiedClasses_[kind] = obj->ClassType();
    stream.SetPosition(0);
}

bool TVelmaraxClipboard::Paste(TObject* obj)
{
    const int32_t kind = KindOf(obj);
    if (!HasKind(kind))
        return false;
    if (IsValueKind(kind)) {
        static_cast<TPersistent*>(obj)->Assign(ValueHolder(kind));
        return true;
    }
    TMemoryStream& stream = *StreamHolder(kind);
    stream.SetPosition(0);
    if (kind == ckWorld) {
        static_cast<TVelmarWorld*>(obj)->LoadFromStream(stream, 0);
    } else if (kind == ckComponent) {
        // Reads into the component given, where GetComponent passes nil to have a new one made.
        TReader reader(stream, 256);
        reader.ReadRootComponent(static_cast<TComponent*>(obj));
    } else if (obj->ClassType() == copiedClasses_[kind]) {
        LoadOwnForm(obj, kind, stream);
    } else {
        // A stream of another class of the same kind (a morphable mesh object's into a skinned one) may stop
        // part way; the target then reads its own form back.
        if (backup_ == nullptr)
            backup_ = std::make_unique<TMemoryStream>();
        // The target's own form is saved before the load touches it, so a failure leaves something
        // to go back to.
        backup_->SetSize(0);
        backup_->SetPosition(0);
        SaveOwnForm(obj, kind, *backup_);
        try {
            LoadOwnForm(obj, kind, stream);
        } catch (...) {
            backup_->SetPosition(0);
            LoadOwnForm(obj, kind, *backup_);
            stream.SetPosition(0);
            // The caller still gets the exception, with the target reloaded and the copied stream
            // back at its start for another try.
            throw;
        }
    }
    stream.SetPosition(0);
    return true;
}

bool TVelmaraxClipboard::HasComponent() const
{
    const TMemoryStream* stream = StreamHolder(ckComponent);
    // EnsureHolder alone leaves an empty stream in the slot, so the size is tested too.
    return stream != nullptr && const_cast<TMemoryStream*>(stream)->Size() > 0;
}

TComponent* TVelmaraxClipboard::GetComponent()
{
    if (!HasComponent())
        return nullptr;
    TMemoryStream& stream = *StreamHolder(ckComponent);
    stream.SetPosition(0);
    TReader reader(stream, 256);
    TComponent* result = reader.ReadRootComponent(nullptr);
    stream.SetPosition(0);
    return result;
}

// Also runs from the destructor, so destroying this object empties the system clipboard as well.
void TVelmaraxClipboard::Clear()
{
    Clipboard()->Clear();
    for (auto& holder : holders_)
        holder.reset();
    copiedClasses_.fill(nullptr);
    backup_.reset();
}

} // namespace vx
