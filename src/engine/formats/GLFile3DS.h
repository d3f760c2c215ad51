// 3D Studio scene files (3ds, prj) read into a free form or actor: one mesh object per triangle mesh with normals
// split along smoothing groups and a face group per material group, library materials made from the file's
// materials and light maps, and further mesh objects for keyframe-only nodes, lights and cameras. The mesh objects
// keep the file's keyframe tracks and store them with the mesh, so a world saved with them reads back the same
// data; the tracks are not evaluated.
#pragma once

#include "engine/formats/Types3DS.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

class TFile3DS;
class TGLDummyCube;
class TGLFile3DSCamera;
class TGLFile3DSLight;

// Mesh objects by exact name, the first of each name: what the reader looks parents up in.
using TFile3DSMeshIndex = std::unordered_map<std::string, TMeshObject*>;

// The animated state of a 3DS object, stored raw as its 26 floats.
struct TGLFile3DSFrameState {
    TMatrix ModelMatrix;
    TVector Color;
    TAffineVector TargetPos;
    float SpotLightCutOff;
    float HotSpot;
    float Roll;
};
static_assert(sizeof(TGLFile3DSFrameState) == 104);

// ---- Keyframe tracks --------------------------------------------------------------------------------------------

// One track of keys: the key headers and one value of FloatsPerKey floats a key.
class TGLFile3DSAnimationKeys : public TPersistentObject {
    VX_CLASS(TGLFile3DSAnimationKeys, TPersistentObject)
public:
    TGLFile3DSAnimationKeys() = default;
    ~TGLFile3DSAnimationKeys() override;

    // Copies of count headers and count values (FloatsPerKey floats each).
    virtual void SetKeys(int count, const TKeyHeader3DS* headers, const float* values);
    // The keys of a decoded track; values the track lacks read as 0.
    void SetKeys(const TTrack3DS& track);
    // Count, headers and values of a track of the same kind; other sources go to the parent.
    void Assign(TPersistent* source) override;
    // The key count, then when above 0 the 28-byte headers and the values, all raw.
    void WriteToFiler(TVirtualWriter* writer) override;
    // A key count that the bytes left cannot hold raises EFilerException.
    void ReadFromFiler(TVirtualReader* reader) override;

    // The kind's index in the stored form (0 scale ... 7 roll).
    virtual int Kind() const { return -1; }
    int FloatsPerKey() const { return floatsPerKey_; }
    int Count() const { return static_cast<int>(keys_.size()); }
    const std::vector<TKeyHeader3DS>& Keys() const { return keys_; }
    const std::vector<float>& Values() const { return values_; }

protected:
    explicit TGLFile3DSAnimationKeys(int floatsPerKey) : floatsPerKey_(floatsPerKey) {}
    std::vector<TKeyHeader3DS> keys_;
    std::vector<float> values_;

private:
    int floatsPerKey_ = 0;
};

class TGLFile3DSScaleAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSScaleAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSScaleAnimationKeys() : TGLFile3DSAnimationKeys(3) {}
    int Kind() const override { return 0; }
};

// Angle in radians, then the axis.
class TGLFile3DSRotationAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSRotationAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSRotationAnimationKeys() : TGLFile3DSAnimationKeys(4) {}
    int Kind() const override { return 1; }
    using TGLFile3DSAnimationKeys::SetKeys;
    // A zero axis becomes (1, 0, 0); an angle above pi becomes 2 pi - angle about the negated axis.
    void SetKeys(int count, const TKeyHeader3DS* headers, const float* values) override;
};

class TGLFile3DSPositionAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSPositionAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSPositionAnimationKeys() : TGLFile3DSAnimationKeys(3) {}
    int Kind() const override { return 2; }
};

class TGLFile3DSColorAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSColorAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSColorAnimationKeys() : TGLFile3DSAnimationKeys(3) {}
    int Kind() const override { return 3; }
};

// Positions of a light's or camera's target.
class TTGLFile3DSPositionAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TTGLFile3DSPositionAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TTGLFile3DSPositionAnimationKeys() : TGLFile3DSAnimationKeys(3) {}
    int Kind() const override { return 4; }
};

class TGLFile3DSSpotLightCutOffAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSSpotLightCutOffAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSSpotLightCutOffAnimationKeys() : TGLFile3DSAnimationKeys(1) {}
    int Kind() const override { return 5; }
};

class TGLFile3DSLightHotSpotAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSLightHotSpotAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSLightHotSpotAnimationKeys() : TGLFile3DSAnimationKeys(1) {}
    int Kind() const override { return 6; }
};

class TGLFile3DSRollAnimationKeys : public TGLFile3DSAnimationKeys {
    VX_CLASS(TGLFile3DSRollAnimationKeys, TGLFile3DSAnimationKeys)
public:
    TGLFile3DSRollAnimationKeys() : TGLFile3DSAnimationKeys(1) {}
    int Kind() const override { return 7; }
};

// A new empty track of a stored kind; nil outside 0..7.
TGLFile3DSAnimationKeys* CreateFile3DSAnimationKeys(int kind);

// The tracks of a 3DS object, owned.
class TGLFile3DSAnimationKeyList : public TPersistentObject {
    VX_CLASS(TGLFile3DSAnimationKeyList, TPersistentObject)
public:
    TGLFile3DSAnimationKeyList() = default;
    ~TGLFile3DSAnimationKeyList() override;

    // Appends and owns the track; nil is ignored.
    void Add(TGLFile3DSAnimationKeys* track);
    void Clear();
    // Copies of the tracks of another list.
    void Assign(TPersistent* source) override;
    // The track count, then per track its kind byte and the track.
    void WriteToFiler(TVirtualWriter* writer) override;
    // Clears first; a kind byte outside 0..7 fails the internal check "Error: unknown type!".
    void ReadFromFiler(TVirtualReader* reader) override;

    int Count() const { return static_cast<int>(items_.size()); }
    TGLFile3DSAnimationKeys* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }

private:
    std::vector<std::unique_ptr<TGLFile3DSAnimationKeys>> items_;
};

// ---- 3DS mesh objects -------------------------------------------------------------------------------------------

// The common base: the tracks, the reference and animated states, the parent link.
class TGLFile3DSDummyObject : public TMorphableMeshObject {
    VX_CLASS(TGLFile3DSDummyObject, TMorphableMeshObject)
public:
    TGLFile3DSDummyObject();
    ~TGLFile3DSDummyObject() override;

    // The mesh object's data and, from another 3DS object, its reference state, parent and tracks; then the frame
    // is evaluated.
    void Assign(TPersistent* source) override;
    // Frame index + 1 is evaluated; the morph targets are not blended.
    void MorphTo(int morphTargetIndex) override;
    // Frame index1 + 1 + factor, or - factor for an actor playing backwards.
    void Lerp(int morphTargetIndex1, int morphTargetIndex2, float lerpFactor) override;
    // Copies the animated state into the object's scene objects; nothing for meshes.
    virtual void EvaluateFrame(double frame);
    // Clears the tracks.
    void AttachKeyframes();
    // Owner := list, and the object is added to it.
    void AddTo(TMeshObjectList* list);

    // The morphable data, the reference state (104 bytes), the parent's name (32 characters at most, or "nil"),
    // the tracks.
    void WriteToFiler(TVirtualWriter* writer) override;
    // The parent is not looked up: its name stays pending.
    void ReadFromFiler(TVirtualReader* reader) override;
    // Through the animated model matrix (when it is not the identity).
    TAffineVectorList* ExtractTriangles(TAffineVectorList* texCoords = nullptr,
                                        TAffineVectorList* normals = nullptr) override;
    void GetExtents(TAffineVector& min, TAffineVector& max) override;

    TGLFile3DSAnimationKeyList* Tracks() const { return tracks_.get(); }
    TGLFile3DSFrameState& RefTransform() { return refTransform_; }
    TGLFile3DSFrameState& AnimTransform() { return animTransform_; }
    TMeshObject* Parent() const { return parent_; }
    void SetParent(TMeshObject* value) { parent_ = value; }
    const std::string& ParentName() const { return parentName_; }

protected:
    // The owner's mesh object of the motion's parent name, when it names one (looked up in index when given).
    void AttachParent(const std::string& parentName, const TFile3DSMeshIndex* index);
    static bool IsIdentity(const TMatrix& m);

private:
    std::unique_ptr<TGLFile3DSAnimationKeyList> tracks_;
    TGLFile3DSFrameState refTransform_;
    TGLFile3DSFrameState animTransform_;
    TMeshObject* parent_ = nullptr;
    std::string parentName_;
};

// A 3DS triangle mesh, or a node of the keyframer that has no mesh.
class TGLFile3DSMeshObject : public TGLFile3DSDummyObject {
    VX_CLASS(TGLFile3DSMeshObject, TGLFile3DSDummyObject)
public:
    TGLFile3DSMeshObject() = default;

    // Scale, rotation and position tracks, the parent, the pivot taken off the reference position.
    void AttachKeyframes(const TKFMesh3DS* motion, const TFile3DSMeshIndex* index = nullptr);
    // Drawn through the animated model matrix.
    void BuildList(TRenderContextInfo& mrci) override;
};

// The names a 3DS light may not take where its model is stored, ignoring case: the scene objects of the model's
// tree, the components of the model's owner and the scene objects of the other trees that owner holds (their lights
// have no owner, they are children of their models). Gathered once, so that a load walks the trees once however many
// lights and candidates it has; the names it gives count as taken from then on.
class TFile3DSLightNames {
public:
    explicit TFile3DSLightNames(TGLBaseSceneObject* model);
    // name when it is free, else name followed by the first number that makes it free, at most 64 characters (the
    // length that the mesh object stores to find its light again).
    std::string Unique(const std::string& name);

private:
    void AddTree(TGLBaseSceneObject* root);
    void Add(const std::string& name);
    std::unordered_set<std::string> taken_;
};

// A 3DS omni light with the light scene object it owns.
class TGLFile3DSOmniLightObject : public TGLFile3DSDummyObject {
    VX_CLASS(TGLFile3DSOmniLightObject, TGLFile3DSDummyObject)
public:
    TGLFile3DSOmniLightObject();
    ~TGLFile3DSOmniLightObject() override;

    void Assign(TPersistent* source) override;
    // Position and colour tracks and the parent.
    void AttachKeyframes(const TKFOmni3DS* motion, const TFile3DSMeshIndex* index = nullptr);
    // The light becomes a child of owner, set from the 3DS light; a 3DS name that is an identifier is made unique
    // among names (one set serves a whole load), the mesh object keeps the 3DS name.
    virtual void AssignLight(TGLBaseSceneObject* owner, const TLight3DS& light, TFile3DSLightNames& names);
    // The same with the names taken where owner is stored now.
    void AssignLight(TGLBaseSceneObject* owner, const TLight3DS& light);
    // A pending name takes over the stored light of that name; the light gets the animated position and colour.
    void EvaluateFrame(double frame) override;
    // The dummy's data, then the light's name (64 characters at most, or "nil").
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // Nil once the light was freed elsewhere.
    TGLFile3DSLight* Light() const;
    const std::string& PendingLightName() const { return lightName_; }

protected:
    void AttachLightTracks(const TTrack3DS& pos, const TTrack3DS& color, const std::string& parentName,
                           const TFile3DSMeshIndex* index);

private:
    class TGuard;
    std::unique_ptr<TGuard> guard_;
    std::string lightName_;
};

class TGLFile3DSSpotLightObject : public TGLFile3DSOmniLightObject {
    VX_CLASS(TGLFile3DSSpotLightObject, TGLFile3DSOmniLightObject)
public:
    TGLFile3DSSpotLightObject() = default;

    // The omni tracks, then target position, fall-off and hot-spot tracks.
    void AttachKeyframes(const TKFSpot3DS* motion, const TFile3DSMeshIndex* index = nullptr);
    using TGLFile3DSOmniLightObject::AssignLight;
    // A light without spot data stays as the omni step leaves it, but spot-styled.
    void AssignLight(TGLBaseSceneObject* owner, const TLight3DS& light, TFile3DSLightNames& names) override;
    void EvaluateFrame(double frame) override;
};

// A 3DS camera with the camera and target scene objects it owns.
class TGLFile3DSCameraObject : public TGLFile3DSDummyObject {
    VX_CLASS(TGLFile3DSCameraObject, TGLFile3DSDummyObject)
public:
    TGLFile3DSCameraObject();
    ~TGLFile3DSCameraObject() override;

    // Position, roll and target-position tracks; no parent.
    void AttachKeyframes(const TKFCamera3DS* motion);
    // Camera and target become children of owner, set from the 3DS camera.
    void AssignCamera(TGLBaseSceneObject* owner, const TCamera3DS& camera);
    void EvaluateFrame(double frame) override;
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    // Nil once freed elsewhere.
    TGLFile3DSCamera* Camera() const;
    TGLDummyCube* Target() const;
    const std::string& PendingCameraName() const { return cameraName_; }

private:
    class TGuard;
    std::unique_ptr<TGuard> guard_;
    std::string cameraName_;
};

// ---- Reader -----------------------------------------------------------------------------------------------------

class TGL3DSVectorFile : public TVectorFile {
    VX_CLASS(TGL3DSVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // Appends the file's meshes, keyframe-only nodes, lights and cameras to the owner's mesh objects.
    void LoadFromStream(TStream* aStream) override;
};

// The unit's mesh-object classes in the class registry, and out again.
void RegisterFile3DSClasses();
void UnregisterFile3DSClasses();

} // namespace vx
