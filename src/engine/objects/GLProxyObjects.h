// Specialised proxies: one object shown many times, each copy with its own front colour, its own library material,
// its own animation frame of an actor, or its own answers to a free form's octree tests.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStrings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_EXCEPTION(EGLProxyException, Exception, "")

namespace detail {

// A library material that an object names: found in the object's library when it has one, otherwise kept by name
// until a library comes. A material that leaves its library, and a library that goes, turn back into their name.
class TLibMaterialLink {
public:
    TGLLibMaterial* Material() const { return material_; }
    // Taken as it is, without look-up.
    void SetMaterial(TGLLibMaterial* value);
    // The library's name of the material, else the pending name.
    std::string Name(const TGLMaterialLibrary* library) const;
    // With a library the name is looked up there (nil when absent) and nothing stays pending; without one it stays
    // pending and, unless loading, ETexture "Error: Material Library not defined!" is raised.
    void SetName(TGLMaterialLibrary* library, const std::string& value, bool loading);
    const std::string& PendingName() const { return pending_; }
    // The object changed its library: the old library's material turns into its name, which the new library
    // resolves; nil forgets it.
    void LibraryChanged(TGLMaterialLibrary* library);
    // The library is being freed; its materials are gone already.
    void LibraryFreed();
    // item is leaving its library (it may be half destroyed: only compared).
    void MaterialRemoved(const TCollectionItem* item);

private:
    TGLLibMaterial* material_ = nullptr;
    // The material's name when it was taken, for when it can no longer be asked.
    std::string materialName_;
    std::string pending_;
};

// The material library of an object, with the free notification and the removal listener that keep its links sound.
void ReplaceMaterialLibrary(TComponent* holder, TGLMaterialLibrary*& slot, TGLMaterialLibrary* value,
                            const std::function<void(const TCollectionItem*)>& onMaterialRemoved);
// Forgets the library an opRemove names. A library that is only leaving its owner lives on with its materials, so
// its removal listener, which calls the holder, goes (the free notification goes with the opRemove itself).
void ForgetMaterialLibrary(TComponent* holder, TGLMaterialLibrary*& slot);

} // namespace detail

// A proxy that gives its master's material its own front colour before the master draws; the master keeps it.
class TGLColorProxy : public TGLProxyObject {
    VX_CLASS(TGLColorProxy, TGLProxyObject)
public:
    explicit TGLColorProxy(TComponent* AOwner);
    ~TGLColorProxy() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Only a scene object with a material (or nil) is taken; another keeps the old master.
    void SetMasterObject(TGLBaseSceneObject* value) override;

    TGLFaceProperties* FrontColor() const { return frontColor_.get(); }
    TGLCustomSceneObject* MasterObject() const;
    void SetMasterCustomObject(TGLCustomSceneObject* value) { SetMasterObject(value); }

private:
    std::unique_ptr<TGLFaceProperties> frontColor_;
};

// A proxy that gives its master's material a material of its library before the master draws.
class TGLMaterialProxy : public TGLProxyObject, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLMaterialProxy, TGLProxyObject)
public:
    explicit TGLMaterialProxy(TComponent* AOwner);
    ~TGLMaterialProxy() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Only a scene object with a material (or nil) is taken; another keeps the old master.
    void SetMasterObject(TGLBaseSceneObject* value) override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    TGLCustomSceneObject* MasterObject() const;
    void SetMasterCustomObject(TGLCustomSceneObject* value) { SetMasterObject(value); }
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    std::string MasterLibMaterialName() const { return libMaterial_.Name(materialLibrary_); }
    void SetMasterLibMaterialName(const std::string& value);
    TGLLibMaterial* MasterLibMaterial() const { return libMaterial_.Material(); }
    void SetMasterLibMaterial(TGLLibMaterial* value) { libMaterial_.SetMaterial(value); }

private:
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    detail::TLibMaterialLink libMaterial_;
};

// A proxy of a free form that also answers the free form's octree tests at the proxy's place.
class TGLFreeFormProxy : public TGLProxyObject {
    VX_CLASS(TGLFreeFormProxy, TGLProxyObject)
public:
    explicit TGLFreeFormProxy(TComponent* AOwner) : TGLProxyObject(AOwner) {}
    static void Publish(TPublisher& p);

    // Only a free form (or nil) is taken; another keeps the old master.
    void SetMasterObject(TGLBaseSceneObject* value) override;
    // False without a master; the master's octree must have been built.
    bool OctreeRayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                                PVector intersectNormal = nullptr);
    bool OctreeSphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity, float radius,
                                    float modelscale, PVector intersectPoint = nullptr,
                                    PVector intersectNormal = nullptr);

    TGLFreeForm* MasterObject() const;
    void SetMasterFreeForm(TGLFreeForm* value) { SetMasterObject(value); }
};

// The global matrix of one bone as an actor proxy last drew it.
class TBoneMatrixObj : public TObject {
    VX_CLASS(TBoneMatrixObj, TObject)
public:
    TMatrix Matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::string BoneName;
    int BoneID = 0;
};

// A proxy of an actor drawn at a frame of its own: the proxy keeps its own frame state and progress times, puts
// them into the actor for the time it draws it and takes the advanced frame back, so the actor itself and other
// proxies keep theirs. It can also keep the bones' global matrices of what it drew.
class TGLActorProxy : public TGLProxyObject, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLActorProxy, TGLProxyObject)
public:
    explicit TGLActorProxy(TComponent* AOwner);
    ~TGLActorProxy() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The ray against the actor posed at the proxy's frame; the proxy's own ray cast without a master.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    // RefActor posed at the proxy's frame for the ray and back at its own afterwards.
    bool RayCastIntersectEx(TGLActor* RefActor, const TVector& rayStart, const TVector& rayVector,
                            PVector intersectPoint = nullptr, PVector intersectNormal = nullptr);
    // Only an actor (or nil) is taken; another keeps the old master. The bone records go either way.
    void SetMasterObject(TGLBaseSceneObject* value) override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    // The identity for an index or a name (ignoring case) that has no record.
    TMatrix BoneMatrix(int BoneIndex) const;
    TMatrix BoneMatrix(const std::string& BoneName) const;
    void BoneMatricesClear();
    int BoneMatrixCount() const { return static_cast<int>(boneMatrices_.size()); }
    const TBoneMatrixObj* BoneMatrixRecord(int index) const
    {
        return boneMatrices_.at(static_cast<size_t>(index)).get();
    }

    TGLActor* MasterObject() const;
    void SetMasterActor(TGLActor* value) { SetMasterObject(value); }
    int Interval() const { return interval_; }
    void SetInterval(int value) { interval_ = value; }
    const std::string& Animation() const { return animation_; }
    // With a master that has the animation, the proxy's frames become the animation's.
    void SetAnimation(const std::string& value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    std::string LibMaterialName() const { return libMaterial_.Name(materialLibrary_); }
    void SetLibMaterialName(const std::string& value);
    bool StoreBonesMatrix() const { return storeBonesMatrix_; }
    void SetStoreBonesMatrix(bool value) { storeBonesMatrix_ = value; }
    TStrings* StoredBoneNames() const { return storedBoneNames_.get(); }
    void SetStoredBoneNames(TStrings* value);

    int CurrentFrame() const { return currentFrame_; }
    int StartFrame() const { return startFrame_; }
    int EndFrame() const { return endFrame_; }
    float CurrentFrameDelta() const { return currentFrameDelta_; }
    const TProgressTimes& CurrentTime() const { return currentTime_; }

    TGLProgressEvent OnBeforeRender;

private:
    // The frame state an actor draws with; taken from it, put into it.
    struct TFrameState {
        float delta = 0;
        int current = 0;
        int start = 0;
        int end = 0;
    };
    static TFrameState FrameStateOf(const TGLActor& actor);
    // The state into actor, the current frame set directly.
    static void PutFrameState(TGLActor& actor, const TFrameState& state);
    TFrameState OwnFrameState() const { return {currentFrameDelta_, currentFrame_, startFrame_, endFrame_}; }
    void UpdateBonesMatrices(TSkeleton& skeleton);
    void StoredBoneNamesChanged(TObject* Sender);

    int interval_ = 0;
    std::string animation_;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    detail::TLibMaterialLink libMaterial_;
    bool storeBonesMatrix_ = false;
    std::unique_ptr<TStringList> storedBoneNames_;
    std::vector<std::unique_ptr<TBoneMatrixObj>> boneMatrices_;
    // What the last search for new bone records saw, so that a search that found nothing is not repeated every
    // frame while nothing changed.
    struct {
        const TSkeleton* skeleton = nullptr;
        int boneCount = -1;
        int records = -1;
        bool byName = false;
    } boneSearch_;
    int currentFrame_ = 0;
    int startFrame_ = 0;
    int endFrame_ = 0;
    float currentFrameDelta_ = 0;
    TProgressTimes currentTime_;
};

} // namespace vx
