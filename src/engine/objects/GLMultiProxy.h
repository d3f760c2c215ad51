// The level-of-detail proxy: masters, each with a range of camera distances, of which those whose range holds the
// camera's distance to the proxy are drawn at the proxy's place.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

namespace vx {

class TGLMultiProxy;

class TGLMultiProxyMaster : public TCollectionItem {
    VX_CLASS(TGLMultiProxyMaster, TCollectionItem)
public:
    explicit TGLMultiProxyMaster(TCollection* Collection);
    ~TGLMultiProxyMaster() override;
    static void Publish(TPublisher& p);

    // From another master: the master object, the distances and Visible, then one notification.
    void Assign(TPersistent* Source) override;
    // "Name [min; max[", "???" without a master, " (hidden)" when not visible.
    std::string GetDisplayName() const override;
    // The multi-proxy of the collection, or nil.
    TGLMultiProxy* OwnerObject() const;
    void NotifyChange();

    TGLBaseSceneObject* MasterObject() const { return masterObject_; }
    // The owning multi-proxy hears of the object's removal.
    void SetMasterObject(TGLBaseSceneObject* value);
    float DistanceMin() const { return distanceMin_; }
    void SetDistanceMin(float value);
    float DistanceMin2() const { return distanceMin2_; }
    float DistanceMax() const { return distanceMax_; }
    void SetDistanceMax(float value);
    float DistanceMax2() const { return distanceMax2_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

private:
    friend class TGLMultiProxyMasters;
    TGLBaseSceneObject* masterObject_ = nullptr;
    float distanceMin_ = 0;
    float distanceMin2_ = 0;
    float distanceMax_ = 0;
    float distanceMax2_ = 0;
    bool visible_ = true;
};

class TGLMultiProxyMasters : public TOwnedCollection {
    VX_CLASS(TGLMultiProxyMasters, TOwnedCollection)
public:
    explicit TGLMultiProxyMasters(TPersistent* AOwner);

    TGLMultiProxyMaster* Add() { return static_cast<TGLMultiProxyMaster*>(TCollection::Add()); }
    // A new master, with one notification.
    TGLMultiProxyMaster* Add(TGLBaseSceneObject* master, float distanceMin, float distanceMax);
    TGLMultiProxyMaster* Items(int index) const { return static_cast<TGLMultiProxyMaster*>(TCollection::Items(index)); }
    void SetItems(int index, TGLMultiProxyMaster* value) { Items(index)->Assign(value); }

    // Every master that is AComponent is cleared, without notification.
    void Notification(TComponent* AComponent);
    // The owner's NotifyChange, when not updating and the owner is an update-able component.
    void NotifyChange();
    // One notification when the count returns to 0.
    void EndUpdate() override;
    // Whether a master other than except is anObject.
    bool Refers(const TGLBaseSceneObject* anObject, const TGLMultiProxyMaster* except) const;

protected:
    void Update(TCollectionItem* Item) override;

private:
    bool endingUpdate_ = false;
};

class TGLMultiProxy : public TGLStageObject {
    VX_CLASS(TGLMultiProxy, TGLStageObject)
public:
    explicit TGLMultiProxy(TComponent* AOwner);
    ~TGLMultiProxy() override;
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

    TGLMultiProxyMasters* MasterObjects() const { return masterObjects_.get(); }
    void SetMasterObjects(TGLMultiProxyMasters* value);
    // The master of the first item; nil without items.
    TGLBaseSceneObject* PrimaryMaster() const;

private:
    std::unique_ptr<TGLMultiProxyMasters> masterObjects_;
    bool rendering_ = false;
    // Which master-following methods are running, each guarded on its own against a master that leads back here.
    struct {
        bool dimensions = false;
        bool rayCast = false;
        bool silhouette = false;
    } visiting_;
};

} // namespace vx
