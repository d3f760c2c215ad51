// The material multi-proxy: a level-of-detail proxy whose masters each get a material of the proxy's library before
// they draw, so that several proxies can show the same masters with materials of their own.
#pragma once

#include "engine/base/PersistentClasses.h"
#include "engine/objects/GLProxyObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

namespace vx {

class TGLMaterialMultiProxy;

class TGLMaterialMultiProxyMaster : public TGLInterfacedCollectionItem, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLMaterialMultiProxyMaster, TGLInterfacedCollectionItem)
public:
    explicit TGLMaterialMultiProxyMaster(TCollection* Collection);
    ~TGLMaterialMultiProxyMaster() override;
    static void Publish(TPublisher& p);

    // From another master: the master object, the pending material name and both squared distances.
    void Assign(TPersistent* Source) override;
    // "Name [min; max[", "???" without a master.
    std::string GetDisplayName() const override;
    // The proxy of the collection, or nil.
    TGLMaterialMultiProxy* OwnerObject() const;
    void NotifyChange();
    // The owner proxy's library.
    TGLMaterialLibrary* GetMaterialLibrary() const override;

    TGLBaseSceneObject* MasterObject() const { return masterObject_; }
    // The owner proxy hears of the object's removal.
    void SetMasterObject(TGLBaseSceneObject* value);
    TGLLibMaterial* MasterLibMaterial() const { return libMaterial_.Material(); }
    void SetMasterLibMaterial(TGLLibMaterial* value) { libMaterial_.SetMaterial(value); }
    std::string MasterLibMaterialName() const;
    // Resolved in the owner proxy's library, pending without one.
    void SetMasterLibMaterialName(const std::string& value);
    // Kept squared; read back as the square root.
    float DistanceMin() const;
    void SetDistanceMin(float value);
    float DistanceMax() const;
    void SetDistanceMax(float value);
    float DistanceMin2() const { return distanceMin2_; }
    float DistanceMax2() const { return distanceMax2_; }

private:
    friend class TGLMaterialMultiProxyMasters;
    friend class TGLMaterialMultiProxy;
    TGLBaseSceneObject* masterObject_ = nullptr;
    detail::TLibMaterialLink libMaterial_;
    float distanceMin2_ = 0;
    float distanceMax2_ = 0;
};

class TGLMaterialMultiProxyMasters : public TOwnedCollection {
    VX_CLASS(TGLMaterialMultiProxyMasters, TOwnedCollection)
public:
    explicit TGLMaterialMultiProxyMasters(TPersistent* AOwner);

    TGLMaterialMultiProxyMaster* Add() { return static_cast<TGLMaterialMultiProxyMaster*>(TCollection::Add()); }
    TGLMaterialMultiProxyMaster* Add(TGLBaseSceneObject* Master, float DistanceMin, float DistanceMax);
    TGLMaterialMultiProxyMaster* Add(TGLBaseSceneObject* Master, TGLLibMaterial* MasterLibMaterial, float DistanceMin,
                                     float DistanceMax);
    TGLMaterialMultiProxyMaster* Items(int index) const
    {
        return static_cast<TGLMaterialMultiProxyMaster*>(TCollection::Items(index));
    }
    void SetItems(int index, TGLMaterialMultiProxyMaster* value) { Items(index)->Assign(value); }

    // The owner's NotifyChange, when not updating and the owner is an update-able component.
    void NotifyChange();
    // One notification when the count returns to 0.
    void EndUpdate() override;
    // Every master that is AComponent is cleared (the reference only).
    virtual void MasterRemoved(TComponent* AComponent);
    // Whether a master other than except is anObject.
    bool Refers(const TGLBaseSceneObject* anObject, const TGLMaterialMultiProxyMaster* except) const;

protected:
    void Update(TCollectionItem* Item) override;

private:
    bool endingUpdate_ = false;
};

class TGLMaterialMultiProxy : public TGLBaseSceneObject {
    VX_CLASS(TGLMaterialMultiProxy, TGLBaseSceneObject)
public:
    explicit TGLMaterialMultiProxy(TComponent* AOwner);
    ~TGLMaterialMultiProxy() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The primary master's, the object's own without one.
    TVector AxisAlignedDimensionsUnscaled() override;
    // The ray taken into the primary master's frame and the hit brought back; False without one.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    // The primary master's; nil without one.
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLMaterialMultiProxyMasters* MasterObjects() const { return masterObjects_.get(); }
    void SetMasterObjects(TGLMaterialMultiProxyMasters* value);
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    // A new library resolves the masters' pending names; nil forgets them.
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    // The master of the first item; nil without items.
    TGLBaseSceneObject* PrimaryMaster() const;

private:
    void LibMaterialRemoved(const TCollectionItem* item);

    std::unique_ptr<TGLMaterialMultiProxyMasters> masterObjects_;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    bool rendering_ = false;
    // Which master-following methods are running, each guarded on its own against a master that leads back here.
    struct {
        bool dimensions = false;
        bool rayCast = false;
        bool silhouette = false;
    } visiting_;
};

} // namespace vx
