// TVelmaraxClipboard: the IDE's own clipboard for what the system clipboard cannot carry. The editors copy a
// value into it and paste it into another object of the same kind; a paste is offered only when the clipboard
// holds something of the target's kind.
//
// Each kind has one slot, empty until first used: kinds 0 to 4 hold a value object of the kind's class (colour,
// face properties, texture, material, coordinates), the other kinds a memory stream (a world image, an object's
// persistent-object stream, actor animations' own stream, a component stream).
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vx {

class TVelmaraxClipboard : public TPersistent {
    VX_CLASS(TVelmaraxClipboard, TPersistent)
public:
    // The kinds, in the order their classes are tested.
    enum : int32_t {
        ckColor = 0,
        ckFaceProperties = 1,
        ckTexture = 2,
        ckMaterial = 3,
        ckCoordinates = 4,
        ckWorld = 5,
        ckSkeletonFrame = 6,
        ckMorphableMeshObject = 7,
        ckMeshMorphTarget = 8,
        ckMeshObject = 9,
        ckMeshObjectList = 10,
        ckSkeleton = 11,
        ckActorAnimations = 12,
        ckComponent = 13,
        ckNone = -1
    };
    static constexpr int32_t KindCount = 14;

    TVelmaraxClipboard() = default;
    // Runs Clear.
    ~TVelmaraxClipboard() override;

    // The kind of obj, ckNone for nil and for an object of none of the kinds' classes.
    int32_t KindOf(TObject* obj) const;
    // Creates the kind's holder when it is missing; a kind outside 0..13 does nothing.
    void EnsureHolder(int32_t kind);
    bool HasKind(int32_t kind) const;
    bool CanPaste(TObject* obj) const { return HasKind(KindOf(obj)); }

    // obj's value or stream form into its kind's holder, replacing what it held; an object without a kind copies
    // nothing.
    void Copy(TObject* obj);
    // The holder's content into obj; False when there is none of obj's kind. A world loads with run option 0.
    // A stream that does not fit its target raises; for kinds 6 to 12 a target of another class than the copied
    // object's then reads back the form it had.
    bool Paste(TObject* obj);

    bool HasComponent() const;
    // A new root component of the copied component's registered class, or nil when none was copied; the caller
    // owns it.
    TComponent* GetComponent();

    // Empties the system clipboard, then frees every holder.
    void Clear();

    // The kind's stream holder, nil for the value kinds and an empty slot.
    TMemoryStream* StreamHolder(int32_t kind) const;
    // The kind's value holder, nil for the stream kinds and an empty slot.
    TPersistent* ValueHolder(int32_t kind) const;

private:
    std::array<std::unique_ptr<TObject>, KindCount> holders_;
    // The class of the object each stream holder was copied from: a target of that class reads it as written.
    std::array<TClass, KindCount> copiedClasses_{};
    // The form a paste target of another class had before, kept for a paste that does not fit; its memory is
    // reused.
    std::unique_ptr<TMemoryStream> backup_;
};

} // namespace vx
