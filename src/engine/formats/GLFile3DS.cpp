/*
 * Builds a base mesh's objects out of a 3DS stream: LoadFromStream decodes the stream into a
 * TFile3DS, and a T3DSLoader then makes mesh objects, objects for keyframe nodes, lights and
 * cameras in that order, because later steps look up earlier objects by name. The objects keep
 * their keyframe tracks, a reference transform and an animated transform; lights and cameras also
 * own real scene objects through a guard and copy the animated transform into them in
 * EvaluateFrame. The filer methods store names instead of pointers, so a light or camera object
 * finds its scene object again at the first EvaluateFrame after reading. In each loading step an
 * object joins the list first, then gets its data, and its keyframes come last.
 */
#include "engine/formats/GLFile3DS.h"

#include "engine/base/VectorGeometry.h"
#include "engine/formats/File3DS.h"
#include "engine/formats/GLFile3DSSceneObjects.h"
#include "engine/formats/Utils3DS.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace vx {

namespace {

// Points are row vectors here, so row 3 holds the translation and the left factor of a product is
// applied first.
constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// One stored key header: 4 bytes of time, 2 of flags, 2 left zero, then five floats of spline
// data, 4 + 2 + 2 + 20 = 28. The writer and the reader both use these offsets, so a change here
// makes stored tracks unreadable.
constexpr int cKeyHeaderSize = 28;
// Empty morph targets one load may create over all its objects: the animation length comes from the file.
constexpr int64_t cMaxMorphTargetsPerLoad = int64_t(1) << 18;
// Vertices and corners that instance nodes may copy over one load: a few bytes of node repeat a whole mesh.
constexpr int64_t cMaxInstancedItemsPerLoad = int64_t(1) << 23;

// The matrix has to start as the identity: IsIdentity then lets a new object be drawn and measured
// without any transform, whereas a zero matrix would collapse its points into one.
TGLFile3DSFrameState InitialFrameState()
{
    TGLFile3DSFrameState state{};
    state.ModelMatrix = cIdentityMatrix;
    return state;
}

// The bytes after the reader's position: an upper bound of what the stored form still holds.
int64_t BytesLeftOf(TVirtualReader* reader)
{
    TStream* stream = reader->Stream();
    const int64_t left = stream->Size() - stream->Position();
    // A position past the end counts as nothing left, so that the count checks of the readers
    // refuse any positive count instead of working with a negative limit.
    return left > 0 ? left : 0;
}

// Counts bytes, not characters; a string of exactly the given length stays whole.
std::string Cut(const std::string& s, size_t length)
{
    return s.size() > length ? s.substr(0, length) : s;
}

// The writers store "nil" in place of a missing parent, light or camera. The readers turn it into
// an empty string here, which the later lookups take as nothing to find. The comparison is exact,
// so "Nil" remains a name.
std::string NilAsEmpty(const std::string& s)
{
    return s == "nil" ? std::string() : s;
}

// Changes the ASCII letters alone and leaves other bytes as they are, whatever the locale. The
// maps that ignore case hold keys made by this function, so a lookup must pass its name through it
// too.
std::string LowerCase(const std::string& s)
{
    std::string result = s;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

TAffineVector PointOf(const TPoint3DS& p)
{
    return TAffineVector{p.X, p.Y, p.Z};
}

// CreateOwned hands each target to the mesh's list, hence the unused results. Load has already
// bounded count times the number of objects, so callers need no check of their own; 0 adds
// nothing.
void AddEmptyMorphTargets(TMorphableMeshObject* mesh, int count)
{
    for (int i = 0; i < count; ++i)
        TMeshMorphTarget::CreateOwned(mesh->MorphTargets());
}

// A new track of class T holding the keys of a decoded track.
template <class T> T* TrackOf(const TTrack3DS& track)
{
    // The caller gets the ownership of the new track and passes it straight to the track list,
    // which holds it from then on.
    auto* keys = new T();
    keys->SetKeys(track);
    return keys;
}

// The values of a track's first key, when it has the count wanted.
const float* FirstKey(const TTrack3DS& track, int count)
{
    // The last test guards against a track whose header promises keys but whose value array is
    // shorter. The pointer returned points into the track's own values, so it is good only as long
    // as the track stays unchanged.
    if (track.Keys.empty() || track.ValuesPerKey < count || track.Values.size() < static_cast<size_t>(count))
        return nullptr;
    return track.Values.data();
}

// Where a node puts its object at the first key, in its parent's frame: scaled, then turned, then moved.
TMatrix NodeMatrix(const TKFMesh3DS& motion)
{
    // A part without a usable first key leaves the matrix as it is. The order matters: with scale
    // 2 and position (10, 0, 0), the point (1, 0, 0) becomes (2, 0, 0) and then (12, 0, 0); moving
    // before scaling would give (22, 0, 0).
    TMatrix m = cIdentityMatrix;
    if (const float* scale = FirstKey(motion.Scale, 3))
        m = CreateScaleMatrix(TAffineVector{scale[0], scale[1], scale[2]});
    // Value 0 of a rotation key is the angle in radians, values 1 to 3 are the axis.
    if (const float* rotation = FirstKey(motion.Rot, 4)) {
        // A key's angle turns clockwise seen from the axis' tip, as the engine's rotation matrix turns row vectors.
        const TAffineVector axis{rotation[1], rotation[2], rotation[3]};
        // A zero axis gives no direction to turn about, so such a key counts as no rotation.
        if (axis[0] != 0 || axis[1] != 0 || axis[2] != 0)
            m = MatrixMultiply(m, CreateRotationMatrix(axis, rotation[0]));
    }
    if (const float* position = FirstKey(motion.Pos, 3))
        m = MatrixMultiply(m, CreateTranslationMatrix(TAffineVector{position[0], position[1], position[2]}));
    return m;
}

// Whether a scene object already answers to name (ignoring case) in the scene tree that holds root.
bool NameInTree(TGLBaseSceneObject* root, const std::string& name)
{
    // The root's own name is compared apart, as FindChild looks below it.
    return SameText(root->Name(), name) || root->FindChild(name, false) != nullptr;
}

// A light's stored name: the 3DS name, or that name followed by the first number that no component of the model's
// owner and no scene object of the trees it holds answers to, so that two models with a light of one name can be
// stored side by side. At most 64 characters, the length that the mesh object stores to find its light again.
std::string UniqueLightName(TGLBaseSceneObject* model, const std::string& name)
{
    // The climb to the top of the tree makes the search cover siblings and parents of the model as
    // well as its children. Without a model both top and owner are null, no name counts as taken,
    // and the name comes back unchanged.
    TGLBaseSceneObject* top = model;
    if (top != nullptr)
        while (top->Parent() != nullptr)
            top = top->Parent();
    TComponent* owner = model != nullptr ? model->Owner() : nullptr;
    auto taken = [&](const std::string& candidate) {
        if (top != nullptr && NameInTree(top, candidate))
            return true;
        if (owner == nullptr)
            return false;
        if (owner->FindComponent(candidate) != nullptr)
            return true;
        // Other models of the owner outside the model's tree hold their lights, which have no owner, as children.
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            // A component that has a parent is skipped, since it belongs to some root's tree, and
            // the model's own tree was searched first.
            auto* root = dynamic_cast<TGLBaseSceneObject*>(owner->Components(i));
            if (root != nullptr && root != top && root->Parent() == nullptr && NameInTree(root, candidate))
                return true;
        }
        return false;
    };
    if (!taken(name))
        return name;
    // Ends at the first free number: with "Lamp" and "Lamp1" taken the result is "Lamp2". Each
    // number is tried on the original name, so suffixes do not pile up.
    for (int n = 1;; ++n) {
        const std::string suffix = std::to_string(n);
        // The name gives way to the number: a name of 64 characters with the suffix "1" keeps its
        // first 63, and with "10" its first 62.
        const std::string candidate = name.substr(0, 64 - std::min<size_t>(64, suffix.size())) + suffix;
        if (!taken(candidate))
            return candidate;
    }
}
} // namespace

// ---- Keyframe tracks --------------------------------------------------------------------------------------------

TGLFile3DSAnimationKeys::~TGLFile3DSAnimationKeys() = default;

// Copies both arrays, so the caller may free them afterwards. The value array must hold count
// times floatsPerKey_ floats, key after key; a count of 0 empties the track.
void TGLFile3DSAnimationKeys::SetKeys(int count, const TKeyHeader3DS* headers, const float* values)
{
    keys_.assign(headers, headers + count);
    values_.assign(values, values + static_cast<size_t>(count) * static_cast<size_t>(floatsPerKey_));
}

// Repacks a decoded track to this class's own width: values a key lacks become 0 and surplus ones
// are dropped. With 3 given values and a width of 4, key 1 takes values 3 to 5 into slots 4 to 6
// and slot 7 stays 0.
void TGLFile3DSAnimationKeys::SetKeys(const TTrack3DS& track)
{
    const size_t count = track.Keys.size();
    std::vector<float> values(count * static_cast<size_t>(floatsPerKey_), 0.0f);
    // A negative width counts as 0, which would otherwise turn into a huge unsigned number.
    const size_t given = static_cast<size_t>(std::max(track.ValuesPerKey, 0));
    const size_t used = std::min(given, static_cast<size_t>(floatsPerKey_));
    // The second condition stops at the end of a value array that is too short; the slots beyond
    // it keep their 0.
    for (size_t k = 0; k < count; ++k)
        for (size_t j = 0; j < used && k * given + j < track.Values.size(); ++j)
            values[k * static_cast<size_t>(floatsPerKey_) + j] = track.Values[k * given + j];
    SetKeys(static_cast<int>(count), track.Keys.data(), values.data());
}

void TGLFile3DSAnimationKeys::Assign(TPersistent* source)
{
    auto* src = dynamic_cast<TGLFile3DSAnimationKeys*>(source);
    // Width is what must agree, not kind, because keys_ and values_ are copied as they are and the
    // values are found by key number times floatsPerKey_. A source of another class or width goes
    // to the inherited Assign.
    if (src == nullptr || src->floatsPerKey_ != floatsPerKey_) {
        inherited::Assign(source);
        return;
    }
    keys_ = src->keys_;
    values_ = src->values_;
}

// The stored form is the key count, then all headers, then all values; an empty track is the count
// 0 alone. ReadFromFiler depends on this order.
void TGLFile3DSAnimationKeys::WriteToFiler(TVirtualWriter* writer)
{
    writer->WriteInteger(Count());
    if (keys_.empty())
        return;
    // Filled with zeros first, so that the two bytes between the flags and the spline values have
    // a defined content in the stream.
    std::vector<uint8_t> headers(keys_.size() * cKeyHeaderSize, 0);
    for (size_t k = 0; k < keys_.size(); ++k) {
        uint8_t* p = headers.data() + k * cKeyHeaderSize;
        const TKeyHeader3DS& key = keys_[k];
        std::memcpy(p, &key.Time, 4);
        std::memcpy(p + 4, &key.RFlags, 2);
        // The array fixes the order of the five values in the stream, and the reader takes them
        // back by the same positions.
        const float spline[5] = {key.Tension, key.Continuity, key.Bias, key.EaseTo, key.EaseFrom};
        std::memcpy(p + 8, spline, sizeof(spline));
    }
    writer->Write(headers.data(), static_cast<int32_t>(headers.size()));
    writer->Write(values_.data(), static_cast<int32_t>(values_.size() * sizeof(float)));
}

void TGLFile3DSAnimationKeys::ReadFromFiler(TVirtualReader* reader)
{
    const int32_t count = reader->ReadInteger();
    const int64_t keySize = cKeyHeaderSize + int64_t(4) * floatsPerKey_;
    // Tested before anything is allocated, so a damaged count cannot ask for a huge buffer. A
    // track of 3 floats per key takes 28 + 12 = 40 bytes a key; with 100 bytes left a count of 2
    // passes and 3 is refused. Dividing the bytes left, instead of multiplying the count, cannot
    // overflow. A refused count leaves the old keys in place.
    if (count < 0 || count > BytesLeftOf(reader) / keySize)
        throw EFilerException(ClassName() + " : invalid key count " + std::to_string(count));
    keys_.clear();
    values_.clear();
    if (count == 0)
        return;
    std::vector<uint8_t> headers(static_cast<size_t>(count) * cKeyHeaderSize);
    reader->Read(headers.data(), static_cast<int32_t>(headers.size()));
    std::vector<float> values(static_cast<size_t>(count) * static_cast<size_t>(floatsPerKey_));
    reader->Read(values.data(), static_cast<int32_t>(values.size() * sizeof(float)));
    // The members are filled after both blocks are in, so an exception from either read leaves the
    // track empty and not with keys that have no values. The values are taken as stored and do not
    // pass through SetKeys again.
    keys_.resize(static_cast<size_t>(count));
    for (size_t k = 0; k < keys_.size(); ++k) {
        const uint8_t* p = headers.data() + k * cKeyHeaderSize;
        TKeyHeader3DS& key = keys_[k];
        std::memcpy(&key.Time, p, 4);
        std::memcpy(&key.RFlags, p + 4, 2);
        float spline[5];
        std::memcpy(spline, p + 8, sizeof(spline));
        key.Tension = spline[0];
        key.Continuity = spline[1];
        key.Bias = spline[2];
        key.EaseTo = spline[3];
        key.EaseFrom = spline[4];
    }
    values_ = std::move(values);
}

// Brings each key into the form of an angle up to pi about a usable axis. Expects 4 floats per
// key: the angle, then the axis.
void TGLFile3DSRotationAnimationKeys::SetKeys(int count, const TKeyHeader3DS* headers, const float* values)
{
    inherited::SetKeys(count, headers, values);
    constexpr double pi = 3.1415926535897932;
    for (int k = 0; k < count; ++k) {
        float* key = values_.data() + static_cast<size_t>(k) * 4;
        // A zero axis becomes the X axis, which gives later code a direction to work with. It
        // comes before the turn below, so that the new axis is reversed along with the others.
        if (key[1] == 0 && key[2] == 0 && key[3] == 0)
            key[1] = 1;
        // Turning by 2 pi less the angle about the opposite axis ends in the same place by the
        // shorter way: 4.7124 about (0, 0, 1) becomes 1.5708 about (0, 0, -1).
        if (key[0] > pi) {
            key[0] = static_cast<float>(2 * pi - key[0]);
            key[1] = -key[1];
            key[2] = -key[2];
            key[3] = -key[3];
        }
    }
}

// The numbers are part of the stored format: the list writes each track's Kind() as a byte and
// passes it back here when reading, so they must agree with Kind() and must not be renumbered. The
// caller owns the result. An unknown kind gives nullptr, which copying skips and reading treats as
// an error.
TGLFile3DSAnimationKeys* CreateFile3DSAnimationKeys(int kind)
{
    switch (kind) {
    case 0:
        return new TGLFile3DSScaleAnimationKeys();
    case 1:
        return new TGLFile3DSRotationAnimationKeys();
    case 2:
        return new TGLFile3DSPositionAnimationKeys();
    case 3:
        return new TGLFile3DSColorAnimationKeys();
    case 4:
        return new TTGLFile3DSPositionAnimationKeys();
    case 5:
        return new TGLFile3DSSpotLightCutOffAnimationKeys();
    case 6:
        return new TGLFile3DSLightHotSpotAnimationKeys();
    case 7:
        return new TGLFile3DSRollAnimationKeys();
    default:
        return nullptr;
    }
}

TGLFile3DSAnimationKeyList::~TGLFile3DSAnimationKeyList() = default;

// Takes ownership of the track; null is ignored. Tracks keep the order in which they were added,
// also through storing.
void TGLFile3DSAnimationKeyList::Add(TGLFile3DSAnimationKeys* track)
{
    if (track != nullptr)
        items_.emplace_back(track);
}

void TGLFile3DSAnimationKeyList::Clear()
{
    items_.clear();
}

void TGLFile3DSAnimationKeyList::Assign(TPersistent* source)
{
    auto* src = dynamic_cast<TGLFile3DSAnimationKeyList*>(source);
    if (src == nullptr) {
        inherited::Assign(source);
        return;
    }
    // Without this test, Clear would destroy the tracks before they could be copied.
    if (src == this)
        return;
    Clear();
    for (const auto& track : src->items_) {
        // Makes a deep copy: a new track of the same kind is created and filled, so the two lists
        // share no track and either may be freed first.
        std::unique_ptr<TGLFile3DSAnimationKeys> copy(CreateFile3DSAnimationKeys(track->Kind()));
        if (copy == nullptr)
            continue;
        copy->Assign(track.get());
        items_.push_back(std::move(copy));
    }
}

// Each track is preceded by its kind byte, which tells the reader what class to create before it
// reads the keys.
void TGLFile3DSAnimationKeyList::WriteToFiler(TVirtualWriter* writer)
{
    writer->WriteInteger(Count());
    for (const auto& track : items_) {
        const auto kind = static_cast<uint8_t>(track->Kind());
        writer->Write(&kind, 1);
        track->WriteToFiler(writer);
    }
}

void TGLFile3DSAnimationKeyList::ReadFromFiler(TVirtualReader* reader)
{
    Clear();
    const int32_t count = reader->ReadInteger();
    // Each track takes at least its kind byte and its key count.
    if (count < 0 || count > BytesLeftOf(reader) / 2)
        throw EFilerException(ClassName() + " : invalid track count " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        reader->Read(&kind, 1);
        std::unique_ptr<TGLFile3DSAnimationKeys> track(CreateFile3DSAnimationKeys(kind));
        // The load cannot step over an unknown kind, since the length of its data depends on the
        // width of the missing class.
        Assert(track != nullptr, "Error: unknown type!");
        track->ReadFromFiler(reader);
        // The track joins the list after it has been read in full; if its reading raises, the
        // unique_ptr frees it and the list keeps the tracks before it.
        items_.push_back(std::move(track));
    }
}

// ---- Scene objects owned by mesh objects ------------------------------------------------------------------------

// The scene objects a 3DS mesh object owns live in the scene tree too: whoever frees one first, the other side
// hears of it. The guard frees what is left, in slot order.
class TFile3DSSceneObjectGuard : public TComponent {
    VX_CLASS(TFile3DSSceneObjectGuard, TComponent)
public:
    // Has no owning component, as the unique_ptr of the mesh object is what frees it.
    TFile3DSSceneObjectGuard() : TComponent(nullptr) {}
    ~TFile3DSSceneObjectGuard() override
    {
        for (TGLBaseSceneObject*& object : objects_) {
            // The slot is emptied and the notification withdrawn before the delete, so the guard
            // does not hear of a removal it caused itself. The other slot is still watched
            // meanwhile: if this delete takes that object along, Notification clears its slot and
            // the loop does not free it twice.
            TGLBaseSceneObject* o = object;
            object = nullptr;
            if (o != nullptr) {
                o->RemoveFreeNotification(this);
                delete o;
            }
        }
    }

    // Null once the object has been freed from the scene's side, so callers test the result each
    // time. The slot must be 0 or 1; it is not checked.
    TGLBaseSceneObject* Get(size_t slot) const { return objects_[slot]; }
    // Frees the slot's object, then watches the new one.
    void Set(size_t slot, TGLBaseSceneObject* object)
    {
        TGLBaseSceneObject* old = objects_[slot];
        // Setting the object a slot already holds must do nothing, or it would be freed and then
        // kept as a dangling pointer.
        if (old == object)
            return;
        objects_[slot] = nullptr;
        if (old != nullptr) {
            old->RemoveFreeNotification(this);
            delete old;
        }
        // From here the guard owns the object and will delete it, even one that was found in the
        // scene tree and not created by the mesh object.
        objects_[slot] = object;
        if (object != nullptr)
            object->FreeNotification(this);
    }

    // Called when a watched object goes away by other hands. Both slots are compared by pointer
    // and cleared, so that the destructor and Set do not delete it again.
    void Notification(TComponent* component, TOperation operation) override
    {
        inherited::Notification(component, operation);
        if (operation == opRemove)
            for (TGLBaseSceneObject*& object : objects_)
                if (object == component)
                    object = nullptr;
    }

private:
    // A light uses slot 0 alone; a camera object keeps the camera in slot 0 and its target in slot
    // 1.
    std::array<TGLBaseSceneObject*, 2> objects_{};
};

// These nested classes must be complete where the destructors of their outer classes are defined,
// because unique_ptr deletes through them. That is why those destructors stand further down in
// this unit.
class TGLFile3DSOmniLightObject::TGuard : public TFile3DSSceneObjectGuard {};
class TGLFile3DSCameraObject::TGuard : public TFile3DSSceneObjectGuard {};

// ---- Dummy object -----------------------------------------------------------------------------------------------

TGLFile3DSDummyObject::TGLFile3DSDummyObject()
    : tracks_(std::make_unique<TGLFile3DSAnimationKeyList>()), refTransform_(InitialFrameState()),
      animTransform_(InitialFrameState())
{}

TGLFile3DSDummyObject::~TGLFile3DSDummyObject() = default;

// The loader calls this before anything that reads Owner(), such as AttachParent, which does
// nothing without one.
void TGLFile3DSDummyObject::AddTo(TMeshObjectList* list)
{
    AttachToList(list);
}

void TGLFile3DSDummyObject::Assign(TPersistent* source)
{
    inherited::Assign(source);
    if (auto* src = dynamic_cast<TGLFile3DSDummyObject*>(source)) {
        // The tracks are copied deeply, but the parent is copied as a pointer, so the copy follows
        // the same parent object as the source.
        refTransform_ = src->refTransform_;
        animTransform_ = src->animTransform_;
        parent_ = src->parent_;
        tracks_->Assign(src->tracks_.get());
        // Brings what depends on the animated state in line with the values just copied; lights
        // and cameras move their scene objects in their own EvaluateFrame.
        EvaluateFrame(1.0);
    }
}

// Morph targets count from 0 and frames from 1: target 0 is frame 1.
void TGLFile3DSDummyObject::MorphTo(int morphTargetIndex)
{
    EvaluateFrame(morphTargetIndex + 1);
}

// The frame comes from the first index and the factor alone. Playing backward, the position lies
// before the first frame: index 5 with factor 0.25 gives frame 5.75, and 6.25 when playing
// forward. The direction is known just when the mesh belongs to an actor; any other owner counts
// as forward.
void TGLFile3DSDummyObject::Lerp(int morphTargetIndex1, int, float lerpFactor)
{
    auto* actor = Owner() != nullptr ? dynamic_cast<TGLActor*>(Owner()->Owner()) : nullptr;
    if (actor != nullptr && (actor->AnimationMode() == aamBounceBackward || actor->AnimationMode() == aamLoopBackward))
        EvaluateFrame(morphTargetIndex1 + 1 - static_cast<double>(lerpFactor));
    else
        EvaluateFrame(morphTargetIndex1 + 1 + static_cast<double>(lerpFactor));
}

void TGLFile3DSDummyObject::EvaluateFrame(double) {}

// The AttachKeyframes methods of the derived classes call this first, so attaching again replaces
// the tracks instead of adding to them.
void TGLFile3DSDummyObject::AttachKeyframes()
{
    tracks_->Clear();
}

// An empty name leaves the present parent alone, while a name the index lacks clears it. With an
// index the lookup is a hash of the exact name, which keeps the loading of many nodes fast;
// without one the list is searched.
void TGLFile3DSDummyObject::AttachParent(const std::string& parentName, const TFile3DSMeshIndex* index)
{
    if (parentName.empty() || Owner() == nullptr)
        return;
    if (index != nullptr) {
        auto found = index->find(parentName);
        parent_ = found != index->end() ? found->second : nullptr;
    } else
        parent_ = Owner()->FindMeshByName(parentName);
}

// Compares exactly, with no tolerance. A matrix that is off by rounding just takes the slower path
// with the transform.
bool TGLFile3DSDummyObject::IsIdentity(const TMatrix& m)
{
    return m == cIdentityMatrix;
}

void TGLFile3DSDummyObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // Writes the structure's raw bytes, so its size, field order and padding are part of the
    // stored format, and a new field would make older streams unreadable.
    writer->Write(&refTransform_, static_cast<int32_t>(sizeof(refTransform_)));
    writer->WriteString(parent_ != nullptr ? Cut(parent_->Name(), 32) : std::string("nil"));
    tracks_->WriteToFiler(writer);
}

// Reads in the order in which WriteToFiler wrote: inherited data, reference state, parent name,
// tracks. The members are set after the last read.
void TGLFile3DSDummyObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    TGLFile3DSFrameState state;
    reader->Read(&state, static_cast<int32_t>(sizeof(state)));
    const std::string parentName = NilAsEmpty(Cut(reader->ReadString(), 64));
    tracks_->ReadFromFiler(reader);
    refTransform_ = state;
    // The parent may not have been read yet at this point, so its name is kept and the pointer
    // stays null.
    parentName_ = parentName;
    parent_ = nullptr;
}

TAffineVectorList* TGLFile3DSDummyObject::ExtractTriangles(TAffineVectorList* texCoords, TAffineVectorList* normals)
{
    TAffineVectorList* triangles = inherited::ExtractTriangles(texCoords, normals);
    // Moves the points to where BuildList draws them; an identity matrix saves the walk over the
    // list.
    if (!IsIdentity(animTransform_.ModelMatrix))
        for (int i = 0; i < triangles->Count(); ++i)
            triangles->SetItems(i, VectorTransform(triangles->Items(i), animTransform_.ModelMatrix));
    return triangles;
}

void TGLFile3DSDummyObject::GetExtents(TAffineVector& min, TAffineVector& max)
{
    inherited::GetExtents(min, max);
    if (!IsIdentity(animTransform_.ModelMatrix) && Vertices()->Count() > 0) {
        min = VectorTransform(min, animTransform_.ModelMatrix);
        max = VectorTransform(max, animTransform_.ModelMatrix);
    }
}

// ---- Mesh object ------------------------------------------------------------------------------------------------

void TGLFile3DSMeshObject::AttachKeyframes(const TKFMesh3DS* motion, const TFile3DSMeshIndex* index)
{
    TGLFile3DSDummyObject::AttachKeyframes();
    if (motion != nullptr) {
        // Scale, rotation and position are added in the order in which NodeMatrix applies them.
        Tracks()->Add(TrackOf<TGLFile3DSScaleAnimationKeys>(motion->Scale));
        Tracks()->Add(TrackOf<TGLFile3DSRotationAnimationKeys>(motion->Rot));
        Tracks()->Add(TrackOf<TGLFile3DSPositionAnimationKeys>(motion->Pos));
        AttachParent(motion->Parent, index);
        // Subtracting the pivot from the translation row puts the pivot at the origin: a row of
        // (5, 0, 0) with pivot (2, 0, 0) becomes (3, 0, 0). The change is made in place, so the
        // reference matrix must be set anew before each call; a second call on the same matrix
        // would subtract the pivot twice.
        TVector& origin = RefTransform().ModelMatrix[3];
        origin[0] -= motion->Pivot.X;
        origin[1] -= motion->Pivot.Y;
        origin[2] -= motion->Pivot.Z;
    }
    EvaluateFrame(1.0);
}

void TGLFile3DSMeshObject::BuildList(TRenderContextInfo& mrci)
{
    const TMatrix& m = AnimTransform().ModelMatrix;
    if (IsIdentity(m)) {
        inherited::BuildList(mrci);
        return;
    }
    // The push and pop keep the caller's matrix for the objects drawn next. Rows of row-vector
    // matrices lie in memory as OpenGL's columns, so the 16 floats can be passed without
    // transposing.
    glPushMatrix();
    glMultMatrixf(m[0].data());
    inherited::BuildList(mrci);
    glPopMatrix();
}

// ---- Lights -----------------------------------------------------------------------------------------------------

TGLFile3DSOmniLightObject::TGLFile3DSOmniLightObject() : guard_(std::make_unique<TGuard>())
{
    // The light exists from construction on, without an owning component, so that AssignLight and
    // Assign have something to fill; the guard frees it.
    guard_->Set(0, new TGLFile3DSLight(nullptr));
}

TGLFile3DSOmniLightObject::~TGLFile3DSOmniLightObject() = default;

// The cast holds because slot 0 is filled in two places, the constructor and EvaluateFrame, both
// with a TGLFile3DSLight. Null after the scene has freed the light.
TGLFile3DSLight* TGLFile3DSOmniLightObject::Light() const
{
    return static_cast<TGLFile3DSLight*>(guard_->Get(0));
}

void TGLFile3DSOmniLightObject::Assign(TPersistent* source)
{
    // The inherited part goes first, as it ends in EvaluateFrame and writes position and colour
    // into the light; the light's own properties are then copied over that.
    inherited::Assign(source);
    auto* src = dynamic_cast<TGLFile3DSOmniLightObject*>(source);
    if (src != nullptr && Light() != nullptr && src->Light() != nullptr)
        Light()->Assign(src->Light());
}

// Adds to the list without clearing it, so the callers clear the tracks first. It holds what point
// lights and spot lights have in common.
void TGLFile3DSOmniLightObject::AttachLightTracks(const TTrack3DS& pos, const TTrack3DS& color,
                                                  const std::string& parentName, const TFile3DSMeshIndex* index)
{
    Tracks()->Add(TrackOf<TGLFile3DSPositionAnimationKeys>(pos));
    Tracks()->Add(TrackOf<TGLFile3DSColorAnimationKeys>(color));
    AttachParent(parentName, index);
}

void TGLFile3DSOmniLightObject::AttachKeyframes(const TKFOmni3DS* motion, const TFile3DSMeshIndex* index)
{
    TGLFile3DSDummyObject::AttachKeyframes();
    // A light without motion data gets no tracks and keeps its parent, but is still evaluated so
    // that it shows its starting state.
    if (motion != nullptr)
        AttachLightTracks(motion->Pos, motion->Color, motion->Parent, index);
    EvaluateFrame(1.0);
}

void TGLFile3DSOmniLightObject::AssignLight(TGLBaseSceneObject* owner, const TLight3DS& light)
{
    // Null when the scene has already freed the light; the mesh object then stays as it was, its
    // name included.
    TGLFile3DSLight* l = Light();
    if (l == nullptr)
        return;
    l->SetParent(owner);
    l->SetLightStyle(lsOmni);
    // A 3DS name that is no identifier stays on the mesh object alone. The light is stored with the model's owner
    // and read back into the owner of that: its name is made unique there, the mesh object keeps the 3DS name.
    if (IsValidIdent(light.Name))
        l->SetName(UniqueLightName(owner, light.Name));
    SetName(light.Name);
    l->Position()->SetPoint(PointOf(light.Pos));
    const TColorVector color{light.Color.R, light.Color.G, light.Color.B, 0};
    l->Specular()->SetColor(color);
    // The multiplier scales the diffuse colour but not the specular one: a red of 0.5 with
    // multiplier 2 gives a diffuse red of 1 and leaves the specular red at 0.5.
    const TColorVector diffuse{color[0] * light.Multiplier, color[1] * light.Multiplier, color[2] * light.Multiplier,
                               color[3] * light.Multiplier};
    l->Diffuse()->SetColor(diffuse);
    l->SetShining(!light.DLOff);
    l->SetMultipler(light.Multiplier);
    // With the constant factor 1 and the two others 0, the light does not weaken with distance.
    l->SetConstAttenuation(1);
    l->SetLinearAttenuation(0);
    l->SetQuadraticAttenuation(0);
    // The animated state starts as the file placed the light.
    TGLFile3DSFrameState& state = AnimTransform();
    // EvaluateFrame writes this state back into the light, so it must repeat the position and
    // colour set above; otherwise the first evaluation would undo them.
    state.ModelMatrix[3] = TVector{light.Pos.X, light.Pos.Y, light.Pos.Z, 1};
    state.Color = diffuse;
}

void TGLFile3DSOmniLightObject::EvaluateFrame(double)
{
    // A name is pending after ReadFromFiler. The search waits until now because the light is
    // stored with the scene and not with the mesh object.
    if (!lightName_.empty()) {
        auto* owner = Owner() != nullptr ? Owner()->Owner() : nullptr;
        auto* found = owner != nullptr ? dynamic_cast<TGLFile3DSLight*>(owner->FindChild(lightName_, true)) : nullptr;
        if (found != nullptr && found != Light()) {
            // Frees the light made by the constructor and takes over the one found. The state is
            // then refilled from it, so that the copying at the end does not overwrite the light
            // with starting values.
            guard_->Set(0, found);
            TGLFile3DSFrameState& state = AnimTransform();
            state.ModelMatrix[3] = found->Position()->AsVector();
            state.ModelMatrix[3][3] = 1;
            state.Color = found->Diffuse()->Color();
            state.TargetPos = found->SpotTargetPos()->AsAffineVector();
            // The state holds whole cone angles and the light half of them, hence the doubling
            // here and the halving in the spot light's methods.
            state.SpotLightCutOff = found->SpotCutOff() * 2;
            state.HotSpot = found->HotSpot() * 2;
        }
        // Cleared even when nothing was found, so the tree is searched once and not at each frame.
        lightName_.clear();
    }
    if (TGLFile3DSLight* l = Light()) {
        l->Position()->SetPoint(AffineVectorMake(AnimTransform().ModelMatrix[3]));
        l->Diffuse()->SetColor(AnimTransform().Color);
    }
}

void TGLFile3DSOmniLightObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // Writes the scene light's own name, which can differ from the mesh object's when
    // UniqueLightName added a number; the search after reading needs the former.
    writer->WriteString(Light() != nullptr ? Cut(Light()->Name(), 64) : std::string("nil"));
}

void TGLFile3DSOmniLightObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    // The name alone is kept here, and the next EvaluateFrame turns it into the light.
    lightName_ = NilAsEmpty(Cut(reader->ReadString(), 64));
}

void TGLFile3DSSpotLightObject::AttachKeyframes(const TKFSpot3DS* motion, const TFile3DSMeshIndex* index)
{
    TGLFile3DSDummyObject::AttachKeyframes();
    if (motion != nullptr) {
        // After the tracks shared with point lights come those of the target, the falloff and the
        // hot spot.
        AttachLightTracks(motion->Pos, motion->Color, motion->Parent, index);
        Tracks()->Add(TrackOf<TTGLFile3DSPositionAnimationKeys>(motion->TPos));
        Tracks()->Add(TrackOf<TGLFile3DSSpotLightCutOffAnimationKeys>(motion->Fall));
        Tracks()->Add(TrackOf<TGLFile3DSLightHotSpotAnimationKeys>(motion->Hot));
        AttachParent(motion->Parent, index);
    }
    EvaluateFrame(1.0);
}

void TGLFile3DSSpotLightObject::AssignLight(TGLBaseSceneObject* owner, const TLight3DS& light)
{
    // The inherited method sets the style for a point light, so the spot style has to follow it.
    inherited::AssignLight(owner, light);
    TGLFile3DSLight* l = Light();
    if (l == nullptr)
        return;
    l->SetLightStyle(lsSpot);
    // Without a spot record the light keeps its default target and cone angles.
    if (light.Spot == nullptr)
        return;
    l->SpotTargetPos()->SetPoint(PointOf(light.Spot->Target));
    // The file gives whole cone angles and the light takes half ones: a falloff of 45 becomes a
    // cut-off of 22.5. The state below keeps the undivided 45.
    l->SetSpotCutOff(light.Spot->Falloff / 2);
    l->SetHotSpot(light.Spot->Hotspot / 2);
    TGLFile3DSFrameState& state = AnimTransform();
    state.TargetPos = PointOf(light.Spot->Target);
    state.SpotLightCutOff = light.Spot->Falloff;
    state.HotSpot = light.Spot->Hotspot;
}

void TGLFile3DSSpotLightObject::EvaluateFrame(double frame)
{
    // Must come first: it may replace the light by the stored one and refill the state. Light() is
    // therefore asked for after it.
    inherited::EvaluateFrame(frame);
    if (TGLFile3DSLight* l = Light()) {
        l->SpotTargetPos()->SetPoint(AnimTransform().TargetPos);
        l->SetSpotCutOff(AnimTransform().SpotLightCutOff / 2);
        l->SetHotSpot(AnimTransform().HotSpot / 2);
    }
}

// ---- Camera -----------------------------------------------------------------------------------------------------

TGLFile3DSCameraObject::TGLFile3DSCameraObject() : guard_(std::make_unique<TGuard>())
{
    // The camera takes slot 0 and its target slot 1, so on destruction the camera goes before the
    // object it is aimed at.
    auto* camera = new TGLFile3DSCamera(nullptr);
    auto* target = new TGLDummyCube(nullptr);
    guard_->Set(0, camera);
    guard_->Set(1, target);
    camera->SetTargetObject(target);
}

TGLFile3DSCameraObject::~TGLFile3DSCameraObject() = default;

TGLFile3DSCamera* TGLFile3DSCameraObject::Camera() const
{
    return static_cast<TGLFile3DSCamera*>(guard_->Get(0));
}

TGLDummyCube* TGLFile3DSCameraObject::Target() const
{
    return static_cast<TGLDummyCube*>(guard_->Get(1));
}

// Takes no name index, as a camera is attached to no parent here; its tracks are position, roll
// and target position.
void TGLFile3DSCameraObject::AttachKeyframes(const TKFCamera3DS* motion)
{
    TGLFile3DSDummyObject::AttachKeyframes();
    if (motion != nullptr) {
        Tracks()->Add(TrackOf<TGLFile3DSPositionAnimationKeys>(motion->Pos));
        Tracks()->Add(TrackOf<TGLFile3DSRollAnimationKeys>(motion->Roll));
        Tracks()->Add(TrackOf<TTGLFile3DSPositionAnimationKeys>(motion->TPos));
    }
    EvaluateFrame(1.0);
}

void TGLFile3DSCameraObject::AssignCamera(TGLBaseSceneObject* owner, const TCamera3DS& camera)
{
    TGLFile3DSCamera* c = Camera();
    TGLDummyCube* target = Target();
    // Camera and target are tested apart, since the scene may have freed one and not the other.
    if (c != nullptr)
        c->SetParent(owner);
    if (target != nullptr)
        target->SetParent(owner);
    if (c != nullptr && IsValidIdent(camera.Name))
        c->SetName(camera.Name);
    SetName(camera.Name);
    if (c != nullptr) {
        c->Position()->SetPoint(PointOf(camera.Position));
        c->SetRollAngle(camera.Roll);
        c->SetFocalLength(camera.FOV);
    }
    if (target != nullptr)
        target->Position()->SetPoint(PointOf(camera.Target));
    // Filled even when the camera is gone. EvaluateFrame copies these values back into the camera
    // and the target, so they must match what was set above.
    TGLFile3DSFrameState& state = AnimTransform();
    state.ModelMatrix[3] = TVector{camera.Position.X, camera.Position.Y, camera.Position.Z, 1};
    state.TargetPos = PointOf(camera.Target);
    state.Roll = camera.Roll;
}

void TGLFile3DSCameraObject::EvaluateFrame(double)
{
    // Works as for a light: the stored name is looked up once, the camera found replaces the
    // constructor's, and the state is read from it before being written back.
    if (!cameraName_.empty()) {
        auto* owner = Owner() != nullptr ? Owner()->Owner() : nullptr;
        auto* found = owner != nullptr ? dynamic_cast<TGLFile3DSCamera*>(owner->FindChild(cameraName_, true)) : nullptr;
        if (found != nullptr && found != Camera()) {
            guard_->Set(0, found);
            TGLFile3DSFrameState& state = AnimTransform();
            state.ModelMatrix[3] = found->Position()->AsVector();
            state.ModelMatrix[3][3] = 1;
            state.Roll = found->RollAngle();
            // A camera that aims at an object gives that object's position; one without a target
            // object gives its own target point.
            state.TargetPos = found->TargetObject() != nullptr ? found->TargetObject()->Position()->AsAffineVector()
                                                               : found->CameraTargetPos()->AsAffineVector();
        }
        cameraName_.clear();
    }
    if (TGLFile3DSCamera* c = Camera()) {
        c->Position()->SetPoint(AffineVectorMake(AnimTransform().ModelMatrix[3]));
        c->SetRollAngle(AnimTransform().Roll);
    }
    if (TGLDummyCube* target = Target())
        target->Position()->SetPoint(AnimTransform().TargetPos);
}

void TGLFile3DSCameraObject::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // As with lights, only the name goes into the stream.
    writer->WriteString(Camera() != nullptr ? Cut(Camera()->Name(), 64) : std::string("nil"));
}

void TGLFile3DSCameraObject::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    cameraName_ = NilAsEmpty(Cut(reader->ReadString(), 64));
}

// ---- Reader -----------------------------------------------------------------------------------------------------

namespace {

// One load of a 3DS file into a base mesh.
class T3DSLoader {
public:
    // Holds references to the file object and the decoded data, so it must not outlive them;
    // LoadFromStream uses it as a temporary.
    T3DSLoader(TGL3DSVectorFile& file, TFile3DS& data) : file_(file), data_(data), mesh_(file.Owner()) {}

    void Load();

private:
    void BuildMesh(TMesh3DS& m, int frames);
    // The 3DS mesh that an instance node places once more, or none: an object node whose name is a mesh's and that
    // carries an instance name, unless it is the mesh's own node (the first one of the mesh when no node is named
    // exactly as the mesh).
    TMesh3DS* InstancedMesh(const TKFMesh3DS& motion) const;
    // The 3DS mesh an instance node names: the one (ignoring case) of the node's name less the dot and instance name
    // at its end; none for a node without an instance name or whose name names no mesh.
    TMesh3DS* InstanceBase(const TKFMesh3DS& motion) const;
    // The node's place in the scene at the first key: its own matrix, then its parents'.
    const TMatrix& WorldMatrix(const TKFMesh3DS* motion);
    // Gives an instance node's object the geometry of its mesh, where the node puts it.
    void PlaceInstance(TGLFile3DSMeshObject* node, const TKFMesh3DS& motion, const TMesh3DS& mesh);
    std::string MaterialName(const std::string& name);
    int LightMapIndex(const std::string& name, bool& hasLightMap);
    TMatrix ReferenceMatrix(const std::string& name);
    // The first mesh object of that exact name in the owner, as the index knows it.
    TMeshObject* FindMesh(const std::string& name) const;
    void Index(TMeshObject* mesh);
    // Loads the texture's image; a texture error is raised again with the prefix and the library's folders
    // unless missing textures are ignored.
    void LoadTexture(TGLTexture* texture, const std::string& fileName, const std::string& prefix,
                     TGLMaterialLibrary* library, bool alphaFromIntensity);

    TGL3DSVectorFile& file_;
    TFile3DS& data_;
    TGLBaseMesh* mesh_;
    // Exact names with the first object of each: those in the list before the load, then the
    // meshes and nodes as they are created.
    TFile3DSMeshIndex index_;
    std::unordered_map<std::string, TMesh3DS*> meshesIgnoringCase_;
    // Mesh motions by their exact names, the first of each; the meshes that no node names exactly (ignoring case)
    // with the first instance node that stands for them.
    std::unordered_map<std::string, TKFMesh3DS*> motionsByName_;
    std::unordered_map<const TMesh3DS*, const TKFMesh3DS*> ownInstance_;
    // Places already worked out, so that nodes sharing a parent chain do not walk it again.
    // References into an unordered_map stay good when it grows, which WorldMatrix relies on in
    // returning one.
    std::unordered_map<const TKFMesh3DS*, TMatrix> worlds_;
    // Running total over the whole load, not per mesh: many small copies count as much as a few
    // large ones.
    int64_t instancedItems_ = 0;
};

TMeshObject* T3DSLoader::FindMesh(const std::string& name) const
{
    auto found = index_.find(name);
    return found != index_.end() ? found->second : nullptr;
}

// emplace keeps the entry that is there, so the earliest object answers to a repeated name. Call
// it after SetName, since the key is copied at this moment.
void T3DSLoader::Index(TMeshObject* mesh)
{
    index_.emplace(mesh->Name(), mesh);
}

void T3DSLoader::LoadTexture(TGLTexture* texture, const std::string& fileName, const std::string& prefix,
                             TGLMaterialLibrary* library, bool alphaFromIntensity)
{
    try {
        // The texture is enabled, and its modes set, after the image has loaded; an error skips
        // all three.
        texture->Image()->LoadFromFile(fileName);
        texture->SetDisabled(false);
        if (alphaFromIntensity)
            texture->SetImageAlpha(tiaAlphaFromIntensity);
        texture->SetTextureMode(tmModulate);
    } catch (const Exception& e) {
        // The texture layer reports a file it cannot decode through the decoder's own error.
        if (mesh_->IgnoreMissingTextures())
            return;
        throw ETexture(prefix + e.Message() + " in\n\r" + library->TexturePaths());
    }
}

// Gives the library name of the material for a face group, and creates it with its textures on
// first use. The result is empty without a material library; a name the file does not define fails
// the assertion.
std::string T3DSLoader::MaterialName(const std::string& name)
{
    TMaterial3DS* material = data_.Materials().FindMaterial(name);
    Assert(material != nullptr, "3DS material group names a material the file lacks");
    TGLMaterialLibrary* library = mesh_->MaterialLibrary();
    if (library == nullptr)
        return {};
    // A material already in the library under that name is used as it stands, so that groups and
    // meshes share one and a material set up beforehand is not overwritten.
    if (library->Materials()->GetLibMaterialByName(name) != nullptr)
        return name;
    TGLLibMaterial* libMaterial = library->Materials()->Add();
    libMaterial->SetName(name);
    TGLMaterial* m = libMaterial->Material();
    m->Texture()->SetDisabled(false);
    TGLFaceProperties* front = m->FrontProperties();
    front->Ambient()->SetColor(TColorVector{material->Ambient.R, material->Ambient.G, material->Ambient.B, 1});
    // Transparency becomes opacity: 0.25 gives an alpha of 0.75. The absolute value makes a
    // negative figure act like its positive one.
    front->Diffuse()->SetColor(TColorVector{material->Diffuse.R, material->Diffuse.G, material->Diffuse.B,
                                            1 - std::fabs(material->Transparency)});
    const float strength = material->ShinStrength;
    front->Specular()->SetColor(TColorVector{material->Specular.R * strength, material->Specular.G * strength,
                                             material->Specular.B * strength, strength});
    // Halves round to the even neighbour; the material's range is 0..128.
    double shininess = std::nearbyint(static_cast<double>(material->Shininess) * 128.0);
    // Written as a negation so that NaN is caught along with negative values; converting NaN to an
    // integer would be undefined.
    if (!(shininess > 0))
        shininess = 0;
    front->SetShininess(static_cast<int>(std::min(shininess, 128.0)));
    if (material->Transparency != 0)
        m->SetBlendingMode(bmTransparency);
    const std::string textureName = Trim(material->Texture.Map.Name);
    if (!textureName.empty())
        LoadTexture(m->Texture(), textureName, "Error!loading main texture\r\r", library, false);
    const std::string opacityName = Trim(material->Opacity.Map.Name);
    if (!opacityName.empty()) {
        // The opacity map becomes a library material of its own, with alpha taken from intensity,
        // and is tied to the main material as its second texture.
        TGLLibMaterial* opacity = library->Materials()->Add();
        opacity->SetName(opacityName);
        LoadTexture(opacity->Material()->Texture(), opacityName, "Error!loading opacity texture\r\r", library, true);
        libMaterial->SetTexture2Name(opacity->Name());
        m->Texture()->SetDisabled(false);
    }
    const std::string bumpName = Trim(material->Bump.Map.Name);
    if (!bumpName.empty()) {
        TGLLibMaterial* bump = library->Materials()->Add();
        bump->SetName(bumpName);
        LoadTexture(bump->Material()->Texture(), bumpName, "Error!loading bump map texture\r\r", library, true);
        m->Texture()->SetDisabled(false);
    }
    return libMaterial->Name();
}

// Gives the index in the light-map library of the group's illumination map, or -1 without a
// library or map. hasLightMap is set to true and not reset, so one group with a light map is
// enough to mark the mesh.
int T3DSLoader::LightMapIndex(const std::string& name, bool& hasLightMap)
{
    TMaterial3DS* material = data_.Materials().FindMaterial(name);
    Assert(material != nullptr, "3DS material group names a material the file lacks");
    TGLMaterialLibrary* library = mesh_->LightmapLibrary();
    const std::string mapName = Trim(material->IllumMap.Map.Name);
    if (library == nullptr || mapName.empty())
        return -1;
    // Light maps are shared by their map name, and the image is loaded for the first group that
    // asks for it.
    TGLLibMaterial* libMaterial = library->Materials()->GetLibMaterialByName(mapName);
    if (libMaterial == nullptr) {
        libMaterial = library->Materials()->Add();
        libMaterial->SetName(mapName);
        LoadTexture(libMaterial->Material()->Texture(), mapName, "Error loading light map texture\r\r", library, false);
    }
    hasLightMap = true;
    return libMaterial->Index();
}

// The inverse of the mesh's local matrix, which takes its vertices from the file's space into the
// mesh's own frame. A name that no mesh bears gives the identity.
TMatrix T3DSLoader::ReferenceMatrix(const std::string& name)
{
    auto found = meshesIgnoringCase_.find(LowerCase(name));
    if (found == meshesIgnoringCase_.end())
        return cIdentityMatrix;
    const float* l = found->second->LocMatrix;
    // The file's 12 numbers are four rows of three: the three axes, then the origin. The fourth
    // column completes them to a 4 x 4 matrix.
    TMatrix m{{{l[0], l[1], l[2], 0}, {l[3], l[4], l[5], 0}, {l[6], l[7], l[8], 0}, {l[9], l[10], l[11], 1}}};
    InvertMatrix(m);
    // A mirrored local matrix: its Z row points against the one that orthonormalising the axes gives.
    TMatrix copy = m;
    // Taken before the axes are normalised, so that the copy can be scaled back to the size of the
    // original and compared with it.
    const float length = VectorLength(copy[0][0], copy[0][1], copy[0][2]);
    NormalizeMatrix(copy);
    ScaleMatrix(copy, length);
    // Rows that agree differ by almost nothing, opposite ones by twice their length. With a Z row
    // of (0, 0, -1) against (0, 0, 1) the difference is 2, more than each component, and the
    // matrix counts as mirrored; equal rows give 0 and fail the test. A mirrored matrix is then
    // turned half way round the Y axis.
    const float difference = VectorLength(m[2][0] - copy[2][0], m[2][1] - copy[2][1], m[2][2] - copy[2][2]);
    if (std::fabs(m[2][0]) < difference && std::fabs(m[2][1]) < difference && std::fabs(m[2][2]) < difference)
        m = MatrixMultiply(m, CreateRotationMatrix(TAffineVector{0, 1, 0}, -3.1415927f));
    return m;
}

TMesh3DS* T3DSLoader::InstanceBase(const TKFMesh3DS& motion) const
{
    // The size test keeps the subtraction below from wrapping round: the name must have at least
    // one character more than the instance name.
    if (motion.Instance.empty() || motion.Name.size() <= motion.Instance.size())
        return nullptr;
    // "Box01.Left" with the instance name "Left" has 10 - 4 - 1 = 5 characters left, "Box01". The
    // character in between is dropped without a look at what it is.
    const std::string base = motion.Name.substr(0, motion.Name.size() - motion.Instance.size() - 1);
    auto found = meshesIgnoringCase_.find(LowerCase(base));
    return found != meshesIgnoringCase_.end() ? found->second : nullptr;
}

TMesh3DS* T3DSLoader::InstancedMesh(const TKFMesh3DS& motion) const
{
    TMesh3DS* mesh = InstanceBase(motion);
    if (mesh == nullptr)
        return nullptr;
    auto own = ownInstance_.find(mesh);
    // Compares addresses, so motion must be the key framer's own object and not a copy of it.
    return own != ownInstance_.end() && own->second == &motion ? nullptr : mesh;
}

const TMatrix& T3DSLoader::WorldMatrix(const TKFMesh3DS* motion)
{
    // The chain up to the first node whose place is known or that has no parent; a chain that comes back to
    // itself ends where it does.
    std::vector<const TKFMesh3DS*> chain;
    std::unordered_set<const TKFMesh3DS*> inChain;
    TMatrix above = cIdentityMatrix;
    for (const TKFMesh3DS* node = motion; node != nullptr;) {
        // A known ancestor already includes everything above it, so the walk can end there.
        if (auto known = worlds_.find(node); known != worlds_.end()) {
            above = known->second;
            break;
        }
        // Two nodes that name each other as parent end the walk here: from A the chain is A, B,
        // and B is then placed as if it had no parent.
        if (!inChain.insert(node).second)
            break;
        chain.push_back(node);
        // An empty parent name, or one that no node bears, makes this node the top of its chain.
        auto parent = node->Parent.empty() ? motionsByName_.end() : motionsByName_.find(node->Parent);
        node = parent != motionsByName_.end() ? parent->second : nullptr;
    }
    // Goes from the top of the chain down, because each node's place needs that of its parent. The
    // node's own matrix is the left factor and so acts first. Storing every step gives later calls
    // the places of the ancestors too.
    for (auto node = chain.rbegin(); node != chain.rend(); ++node)
        above = worlds_.emplace(*node, MatrixMultiply(NodeMatrix(**node), above)).first->second;
    return worlds_.at(motion);
}

void T3DSLoader::PlaceInstance(TGLFile3DSMeshObject* node, const TKFMesh3DS& motion, const TMesh3DS& mesh)
{
    // Without a mesh object of this class under the mesh's exact name, the node remains without
    // geometry.
    auto* source = dynamic_cast<TGLFile3DSMeshObject*>(FindMesh(mesh.Name));
    if (source == nullptr)
        return;
    // Counts what the copy will cost before making it. A box of 8 vertices and 36 corners adds 44,
    // and the limit applies to the sum of all copies.
    int64_t items = source->Vertices()->Count();
    for (int g = 0; g < source->FaceGroups()->Count(); ++g)
        if (auto* group = dynamic_cast<TFGVertexIndexList*>(source->FaceGroups()->Items(g)))
            items += group->VertexIndices()->Count();
    instancedItems_ += items;
    if (instancedItems_ > cMaxInstancedItemsPerLoad)
        throw E3DSError(Format("3DS instances of more than %d vertices and corners",
                               {static_cast<int>(cMaxInstancedItemsPerLoad)}));
    const std::string name = node->Name();
    // Calls the base version by name on purpose: it brings over the geometry, while the class's
    // own Assign would also replace the node's tracks, parent and transforms with those of the
    // mesh. The name is saved before and put back after it.
    node->TMeshObject::Assign(source);
    node->SetName(name);
    // The mesh's vertices into its pivot-centred frame, then where the node and its parents put that frame.
    TMatrix fromMesh = ReferenceMatrix(mesh.Name);
    fromMesh[3][0] -= motion.Pivot.X;
    fromMesh[3][1] -= motion.Pivot.Y;
    fromMesh[3][2] -= motion.Pivot.Z;
    const TMatrix& world = WorldMatrix(&motion);
    // The mesh's own frame first, then the node's place in the scene. The result is written into
    // the vertices, so the copy needs no matrix to be drawn in place.
    const TMatrix placement = MatrixMultiply(fromMesh, world);
    TAffineVectorList* vertices = node->Vertices();
    for (int i = 0; i < vertices->Count(); ++i)
        vertices->SetItems(i, VectorTransform(vertices->Items(i), placement));
    // Normals by the inverse transpose, so that scaling along one axis keeps them upright on their faces.
    TMatrix normalMatrix = placement;
    // Normals are directions and must not be moved, so the translation is removed before
    // inverting.
    normalMatrix[3] = TVector{0, 0, 0, 1};
    InvertMatrix(normalMatrix);
    TransposeMatrix(normalMatrix);
    TAffineVectorList* normals = node->Normals();
    // Scaling changes their length: stretching X by 2 halves a normal's X part, so each is brought
    // back to length 1.
    for (int i = 0; i < normals->Count(); ++i)
        normals->SetItems(i, VectorNormalize(VectorTransform(normals->Items(i), normalMatrix)));
    // As for a mesh, the reference takes the object's vertices back into the node's pivot-centred frame.
    TMatrix reference = world;
    InvertMatrix(reference);
    // Replaces the matrix that AttachKeyframes left there, which is why this method has to run
    // after it.
    node->RefTransform().ModelMatrix = reference;
}

// Appends one mesh object with its vertices, normals, texture coordinates and face groups. The
// caller relies on the new object being the last in the list.
void T3DSLoader::BuildMesh(TMesh3DS& m, int frames)
{
    auto* mo = new TGLFile3DSMeshObject();
    mo->AddTo(mesh_->MeshObjects());
    mo->SetName(m.Name);
    AddEmptyMorphTargets(mo, frames);
    mo->SetMode(momFaceGroups);

    const int vertexCount = static_cast<int>(m.VertexArray.size());
    TAffineVectorList* vertices = mo->Vertices();
    TAffineVectorList* normals = mo->Normals();
    TAffineVectorList* texCoords = mo->TexCoords();
    vertices->AdjustCapacityToAtLeast(vertexCount);
    // One zero normal per vertex, so that the faces can set or add to it by the vertex's index.
    normals->AddNulls(vertexCount);
    const bool hasTexCoords = !m.TextArray.empty();
    if (hasTexCoords)
        texCoords->AdjustCapacityToAtLeast(vertexCount);
    for (int i = 0; i < vertexCount; ++i) {
        vertices->Add(PointOf(m.VertexArray[static_cast<size_t>(i)]));
        if (hasTexCoords) {
            // A mesh with fewer texture coordinates than vertices is filled up with zeros, because
            // the two lists are used with the same index.
            if (static_cast<size_t>(i) < m.TextArray.size())
                texCoords->Add(m.TextArray[static_cast<size_t>(i)].U, m.TextArray[static_cast<size_t>(i)].V, 0.0f);
            else
                texCoords->Add(0.0f, 0.0f, 0.0f);
        }
    }

    // Vertex splitting: a vertex shared by faces of different smoothing groups (or by any two faces when the mesh
    // has none) is duplicated; slot s of vertex k names its copy for smoothing group s.
    const bool smoothing = !m.SmoothArray.empty();
    const bool invert = file_.NormalsOrientation() == mnoInvert;
    // Tells whether a face has already claimed the vertex; the first one keeps the original, later
    // ones may need a copy.
    std::vector<bool> used(static_cast<size_t>(vertexCount), false);
    // 32 entries per vertex, one for each bit of a smoothing mask, and -1 where there is no copy
    // yet. A mesh without smoothing leaves it empty, as it never shares a vertex between corners.
    std::vector<int32_t> slots(smoothing ? static_cast<size_t>(vertexCount) * 32 : 0, -1);
    int runningCount = vertexCount;
    // The corners after splitting, per face: a mesh of more than 65536 split vertices no longer fits the file's
    // 16-bit face records, so the face groups take their corners from here.
    std::vector<std::array<int32_t, 3>> corners(m.FaceArray.size());
    // Appends a copy of vertex k and returns its index. Vertices, normals, texture coordinates,
    // slots and used must all grow together here, since they share that index.
    auto duplicate = [&](int k) {
        // Beyond the file's count the lists grow by half at a time, so that splitting stays linear.
        if (vertices->Count() == vertices->Capacity()) {
            // A full list of 100 grows to 150; a very small one grows by at least 16.
            const int capacity = vertices->Capacity() + std::max(16, vertices->Capacity() / 2);
            vertices->AdjustCapacityToAtLeast(capacity);
            normals->AdjustCapacityToAtLeast(capacity);
            if (hasTexCoords)
                texCoords->AdjustCapacityToAtLeast(capacity);
        }
        vertices->Add(vertices->Items(k));
        normals->Add(TAffineVector{0, 0, 0});
        if (hasTexCoords)
            texCoords->Add(texCoords->Items(k));
        if (smoothing)
            slots.insert(slots.end(), 32, -1);
        used.push_back(false);
        return runningCount++;
    };
    for (size_t f = 0; f < m.FaceArray.size(); ++f) {
        const TFace3DS& face = m.FaceArray[f];
        // Checked against the file's own vertex count, because a face must not refer to a copy
        // made by the splitting.
        if (face.V1 >= vertexCount || face.V2 >= vertexCount || face.V3 >= vertexCount)
            RaiseInvalidIndex3DS(std::max({face.V1, face.V2, face.V3}));
        const TAffineVector d1 = VectorSubtract(vertices->Items(face.V1), vertices->Items(face.V2));
        const TAffineVector d2 = VectorSubtract(vertices->Items(face.V3), vertices->Items(face.V2));
        // The normal is not yet normalised: its length is twice the area of the triangle, so
        // larger faces weigh more in the sums. For the corners (1, 0, 0), (0, 0, 0), (0, 1, 0) it
        // is (0, 0, -1), and inverting swaps the factors to give (0, 0, 1).
        const TAffineVector normal = invert ? VectorCrossProduct(d1, d2) : VectorCrossProduct(d2, d1);
        const uint32_t group = f < m.SmoothArray.size() ? m.SmoothArray[f] : 0;
        // A face in several groups counts for the lowest one alone: the mask 6 gives s = 1. A face
        // without a mask has group 0 and is not smoothed.
        const int s = group != 0 ? std::countr_zero(group) : 0;
        const uint16_t faceCorners[3] = {face.V1, face.V2, face.V3};
        for (size_t c = 0; c < 3; ++c) {
            // Traced for vertex 7 of an 8-vertex mesh, used by faces with the masks 1, 1 and 2:
            // the first keeps vertex 7 and notes it in slot 0, the second finds it there and adds
            // its normal, the third makes vertex 8 and notes it in slot 1.
            const int k = faceCorners[c];
            int target = k;
            if (!used[static_cast<size_t>(k)]) {
                normals->SetItems(k, normal);
                // A face without a group leaves no note, so that no later face joins its flat
                // normal.
                if (smoothing && group != 0)
                    slots[static_cast<size_t>(k) * 32 + static_cast<size_t>(s)] = k;
                used[static_cast<size_t>(k)] = true;
            } else if (!smoothing || group == 0) {
                // Flat shading: each further corner gets a vertex of its own with the normal of
                // its face.
                target = duplicate(k);
                normals->SetItems(target, normal);
                if (smoothing)
                    used[static_cast<size_t>(target)] = true;
            } else if (int32_t w = slots[static_cast<size_t>(k) * 32 + static_cast<size_t>(s)]; w >= 0) {
                target = w;
                normals->SetItems(w, VectorAdd(normals->Items(w), normal));
            } else {
                target = duplicate(k);
                normals->SetItems(target, normal);
                // Noted under the original vertex, since that is the index the later faces will
                // carry.
                slots[static_cast<size_t>(k) * 32 + static_cast<size_t>(s)] = target;
                slots[static_cast<size_t>(target) * 32 + static_cast<size_t>(s)] = target;
                used[static_cast<size_t>(target)] = true;
            }
            corners[f][c] = target;
        }
    }
    Assert(vertices->Count() == runningCount, "3DS vertex splitting lost count of the vertices");
    // Turns the sums gathered over the faces of each group into unit normals.
    normals->Normalize();

    bool hasLightMap = false;
    // Without material groups, or with material creation switched off, all faces go into a single
    // group below.
    if (!m.MatArray.empty() && vGLVectorFileObjectsAllocateMaterials) {
        for (const TObjMat3DS& materialGroup : m.MatArray) {
            TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
            group->SetMaterialName(MaterialName(materialGroup.Name));
            group->SetLightMapIndex(LightMapIndex(materialGroup.Name, hasLightMap));
            TIntegerList* indices = group->VertexIndices();
            indices->AdjustCapacityToAtLeast(static_cast<int>(materialGroup.Faces.size()) * 3);
            for (uint16_t faceIndex : materialGroup.Faces) {
                // A group's face numbers come from the file as well and are tested before they
                // index the corners.
                if (faceIndex >= m.FaceArray.size())
                    RaiseInvalidIndex3DS(faceIndex);
                for (int32_t corner : corners[faceIndex])
                    indices->Add(corner);
            }
        }
    } else {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        // The single group gets a new material of its own if there is a library to hold it.
        if (TGLMaterialLibrary* library = mesh_->MaterialLibrary())
            group->SetMaterialName(library->Materials()->Add()->Name());
        TIntegerList* indices = group->VertexIndices();
        indices->AdjustCapacityToAtLeast(static_cast<int>(m.FaceArray.size()) * 3);
        for (const std::array<int32_t, 3>& face : corners)
            for (int32_t corner : face)
                indices->Add(corner);
    }
    if (hasLightMap) {
        TAffineVectorList* lightMap = mo->LightMapTexCoords();
        lightMap->AdjustCapacityToAtLeast(texCoords->Count());
        // The light map uses the mesh's own texture coordinates. They are copied after the
        // splitting, so that the copies of vertices are covered too.
        for (int i = 0; i < texCoords->Count(); ++i)
            lightMap->Add(texCoords->Items(i)[0], texCoords->Items(i)[1], 0.0f);
    }
}

void T3DSLoader::Load()
{
    TObjectList& objects = data_.Objects();
    TKeyFramer& keyFramer = data_.KeyFramer();
    const int frames = keyFramer.Settings()->Anim;
    const int64_t objectCount = int64_t(objects.MeshCount()) + keyFramer.MeshMotionCount() + objects.OmniLightCount() +
                                objects.SpotLightCount() + objects.CameraCount();
    // Refused before anything is created. Dividing avoids an overflow of the product: with 100
    // frames, 262144 / 100 allows 2621 objects. Mesh motions are counted because a node may become
    // an object of its own.
    if (frames < 0 || (frames > 0 && objectCount > cMaxMorphTargetsPerLoad / frames))
        throw E3DSError(
            Format("3DS animation length %d out of range for %d objects", {frames, static_cast<int>(objectCount)}));

    TMeshObjectList* list = mesh_->MeshObjects();
    for (int i = 0; i < list->Count(); ++i)
        Index(list->Items(i));

    for (int i = 0; i < objects.MeshCount(); ++i) {
        TMesh3DS* m = objects.Mesh(i);
        meshesIgnoringCase_.emplace(LowerCase(m->Name), m);
        BuildMesh(*m, frames);
        Index(list->Items(list->Count() - 1));
    }

    const int motionCount = keyFramer.MeshMotionCount();
    std::unordered_map<std::string, TKFMesh3DS*> motionsIgnoringCase;
    for (int j = 0; j < motionCount; ++j) {
        TKFMesh3DS* motion = keyFramer.MeshMotion(j);
        // Two maps for two uses: a mesh finds its node ignoring case, while parents are found by
        // exact name. In both the first node of a name stays.
        motionsIgnoringCase.emplace(LowerCase(motion->Name), motion);
        motionsByName_.emplace(motion->Name, motion);
    }
    // A mesh that only instance nodes name is where the first of them puts it: that node adds no copy.
    for (int j = 0; j < motionCount; ++j) {
        const TKFMesh3DS* motion = keyFramer.MeshMotion(j);
        const TMesh3DS* mesh = InstanceBase(*motion);
        // Needs the complete map, hence a loop of its own. With a mesh "Box" and just the nodes
        // "Box.a" and "Box.b", the first stands for the mesh itself and the second gets a copy.
        if (mesh != nullptr && motionsIgnoringCase.count(LowerCase(mesh->Name)) == 0)
            ownInstance_.emplace(mesh, motion);
    }
    for (int j = 0; j < motionCount; ++j) {
        TKFMesh3DS* motion = keyFramer.MeshMotion(j);
        // An object of this exact name exists already, a mesh or an earlier node, so a second one
        // is not made.
        if (FindMesh(motion->Name) != nullptr)
            continue;
        auto* node = new TGLFile3DSMeshObject();
        node->AddTo(list);
        node->SetName(motion->Name);
        // Indexed at once, so that the nodes after it can find it as their parent.
        Index(node);
        AddEmptyMorphTargets(node, frames);
        node->AttachKeyframes(motion, &index_);
        // An instance node shows its mesh once more, where it puts it; the others have no geometry.
        if (const TMesh3DS* instanced = InstancedMesh(*motion))
            PlaceInstance(node, *motion, *instanced);
    }

    // A pass of its own after the nodes, so that a mesh whose parent is a node without geometry
    // finds that object in the index.
    for (int i = 0; i < objects.MeshCount(); ++i) {
        const std::string& name = objects.Mesh(i)->Name;
        auto* mo = dynamic_cast<TGLFile3DSMeshObject*>(FindMesh(name));
        if (mo == nullptr)
            continue;
        // Must be set before AttachKeyframes, which subtracts the pivot from it.
        mo->RefTransform().ModelMatrix = ReferenceMatrix(name);
        if (motionCount > 0) {
            auto motion = motionsIgnoringCase.find(LowerCase(name));
            if (motion != motionsIgnoringCase.end())
                mo->AttachKeyframes(motion->second, &index_);
        }
    }

    for (int i = 0; i < objects.OmniLightCount(); ++i) {
        auto* light = new TGLFile3DSOmniLightObject();
        light->AddTo(list);
        AddEmptyMorphTargets(light, frames);
        // AssignLight comes before AttachKeyframes, because the latter evaluates frame 1 and so
        // writes the state set here into the light.
        light->AssignLight(mesh_, *objects.OmniLight(i));
        // Lights and motions are paired by position and not by name: light i takes motion i, or
        // none when there are fewer motions.
        light->AttachKeyframes(i < keyFramer.OmniLightMotionCount() ? keyFramer.OmniLightMotion(i) : nullptr, &index_);
    }
    for (int i = 0; i < objects.SpotLightCount(); ++i) {
        auto* light = new TGLFile3DSSpotLightObject();
        light->AddTo(list);
        AddEmptyMorphTargets(light, frames);
        light->AssignLight(mesh_, *objects.SpotLight(i));
        light->AttachKeyframes(i < keyFramer.SpotLightMotionCount() ? keyFramer.SpotLightMotion(i) : nullptr, &index_);
    }
    for (int i = 0; i < objects.CameraCount(); ++i) {
        auto* camera = new TGLFile3DSCameraObject();
        camera->AddTo(list);
        AddEmptyMorphTargets(camera, frames);
        camera->AssignCamera(mesh_, *objects.Camera(i));
        // Cameras are paired with their motions by position too.
        camera->AttachKeyframes(i < keyFramer.CameraMotionCount() ? keyFramer.CameraMotion(i) : nullptr);
    }
}

} // namespace

void TGL3DSVectorFile::LoadFromStream(TStream* aStream)
{
    // Lives for this call only, which suffices since the objects built hold copies of the names,
    // vertices and keys.
    TFile3DS data;
    data.LoadFromStream3DS(aStream);
    T3DSLoader(*this, data).Load();
}

// ---- Registration -----------------------------------------------------------------------------------------------

void RegisterFile3DSClasses()
{
    // A stored mesh object is created again from its class name, so each class that can appear in
    // a stream has to be listed. The track classes are not, because CreateFile3DSAnimationKeys
    // makes them from their kind byte.
    RegisterClasses({TGLFile3DSDummyObject::StaticClass(), TGLFile3DSMeshObject::StaticClass(),
                     TGLFile3DSOmniLightObject::StaticClass(), TGLFile3DSSpotLightObject::StaticClass(),
                     TGLFile3DSCameraObject::StaticClass()});
}

// Takes the classes out in the reverse order of their registration; a class added above needs its
// line here as well.
void UnregisterFile3DSClasses()
{
    UnRegisterClass(TGLFile3DSCameraObject::StaticClass());
    UnRegisterClass(TGLFile3DSSpotLightObject::StaticClass());
    UnRegisterClass(TGLFile3DSOmniLightObject::StaticClass());
    UnRegisterClass(TGLFile3DSMeshObject::StaticClass());
    UnRegisterClass(TGLFile3DSDummyObject::StaticClass());
}

} // namespace vx
