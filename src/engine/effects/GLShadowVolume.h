// Stencil shadow volumes: an immaterial object whose children receive the shadows that its occluders cast from its
// lights. The children are drawn, then per light the occluders' silhouettes, extruded away from the light, mark the
// shadowed pixels in the stencil buffer, and the children are drawn again lit by that light where the stencil is
// clear (accurate mode) or the marked pixels are darkened with a colour (darkening mode).
#pragma once

#include "engine/base/GLSilhouette.h"
#include "engine/scene/GLStage.h"

#include <memory>
#include <vector>

namespace vx {

class TGLContext;

enum TGLShadowVolumeCapping { svcDefault, svcAlways, svcNever };
VX_ENUM_TYPE(TGLShadowVolumeCapping, "svcDefault", "svcAlways", "svcNever")
enum TGLShadowCastingMode {
    scmAlways,
    scmVisible,
    scmRecursivelyVisible,
    scmParentVisible,
    scmParentRecursivelyVisible
};
VX_ENUM_TYPE(TGLShadowCastingMode, "scmAlways", "scmVisible", "scmRecursivelyVisible", "scmParentVisible",
             "scmParentRecursivelyVisible")
enum TGLShadowVolumeOption {
    svoShowVolumes,
    svoCacheSilhouettes,
    svoScissorClips,
    svoWorldScissorClip,
    svoDesignVisible
};
using TGLShadowVolumeOptions = TSet<TGLShadowVolumeOption>;
VX_ENUM_TYPE(TGLShadowVolumeOption, "svoShowVolumes", "svoCacheSilhouettes", "svoScissorClips", "svoWorldScissorClip",
             "svoDesignVisible")
VX_SET_TYPE(TGLShadowVolumeOptions, TGLShadowVolumeOption)
enum TGLShadowVolumeMode { svmAccurate, svmDarkening, svmOff };
VX_ENUM_TYPE(TGLShadowVolumeMode, "svmAccurate", "svmDarkening", "svmOff")

class TGLShadowVolume;

// An entry of the lights or occluders: the object, the reach within which it counts (0: everywhere), its capping
// and when it casts.
class TGLShadowVolumeCaster : public TCollectionItem {
    VX_CLASS(TGLShadowVolumeCaster, TCollectionItem)
public:
    explicit TGLShadowVolumeCaster(TCollection* ACollection);
    ~TGLShadowVolumeCaster() override;
    static void Publish(TPublisher& p);

    // From another caster: the caster, EffectiveRadius and Capping.
    void Assign(TPersistent* Source) override;
    // "[Light] name", "[Object] name", with " (radius)" for a radius above 0; "nil" without a caster.
    std::string GetDisplayName() const override;
    // The entry is freed when AComponent is its caster.
    void CasterRemoved(TComponent* AComponent);

    TGLBaseSceneObject* Caster() const { return caster_; }
    // The volume hears of the caster's removal.
    void SetCaster(TGLBaseSceneObject* value);
    // The collection's owner.
    TGLShadowVolume* GLShadowVolume() const;

    float EffectiveRadius = 0;
    TGLShadowVolumeCapping Capping = svcDefault;
    TGLShadowCastingMode CastingMode = scmRecursivelyVisible;

private:
    // Forgets the caster, and the volume's link to it unless another entry holds it too.
    void ReleaseCaster(TGLShadowVolume* volume);

    TGLBaseSceneObject* caster_ = nullptr;
};

class TGLShadowVolumeOccluder : public TGLShadowVolumeCaster {
    VX_CLASS(TGLShadowVolumeOccluder, TGLShadowVolumeCaster)
public:
    explicit TGLShadowVolumeOccluder(TCollection* ACollection) : TGLShadowVolumeCaster(ACollection) {}
    static void Publish(TPublisher& p);
};

// A light entry, with the silhouettes of the occluders as last seen from it, indexed like the occluders.
class TGLShadowVolumeLight : public TGLShadowVolumeCaster {
    VX_CLASS(TGLShadowVolumeLight, TGLShadowVolumeCaster)
public:
    explicit TGLShadowVolumeLight(TCollection* ACollection) : TGLShadowVolumeCaster(ACollection) {}
    ~TGLShadowVolumeLight() override;
    static void Publish(TPublisher& p);

    TGLLightSource* LightSource() const { return dynamic_cast<TGLLightSource*>(Caster()); }
    void SetLightSource(TGLLightSource* value) { SetCaster(value); }

    void FlushSilhouetteCache();
    // The silhouette cached for occluder index, or nil.
    TGLSilhouette* GetCachedSilhouette(int index) const;
    // Keeps aSilhouette for occluder index, freeing the one it replaces.
    void StoreCachedSilhouette(int index, TGLSilhouette* aSilhouette);
    int CachedSilhouetteCount() const { return static_cast<int>(silhouettes_.size()); }

private:
    std::vector<std::unique_ptr<TGLSilhouette>> silhouettes_;
};

class TGLShadowVolumeCasters : public TOwnedCollection {
    VX_CLASS(TGLShadowVolumeCasters, TOwnedCollection)
public:
    TGLShadowVolumeCasters(TPersistent* AOwner, TClass itemClass) : TOwnedCollection(AOwner, itemClass) {}

    TGLShadowVolumeCaster* AddCaster(TGLBaseSceneObject* obj, float effectiveRadius = 0,
                                     TGLShadowCastingMode CastingMode = scmRecursivelyVisible);
    // The first entry for obj, −1 when none.
    int IndexOfCaster(TGLBaseSceneObject* obj) const;
    void RemoveCaster(TGLBaseSceneObject* obj);
    // CasterRemoved on every entry, last to first.
    void CastersRemoved(TComponent* AComponent);
    TGLShadowVolumeCaster* Items(int index) const
    {
        return static_cast<TGLShadowVolumeCaster*>(TCollection::Items(index));
    }
};

class TGLShadowVolume : public TGLImmaterialSceneObject {
    VX_CLASS(TGLShadowVolume, TGLImmaterialSceneObject)
public:
    explicit TGLShadowVolume(TComponent* AOwner);
    ~TGLShadowVolume() override;
    static void Publish(TPublisher& p);

    // Lights, occluders and Capping, then the object's state.
    void Assign(TPersistent* Source) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void FlushSilhouetteCache();

    bool Active() const { return active_; }
    void SetActive(bool value);
    TGLShadowVolumeCasters* Lights() const { return lights_.get(); }
    // Asserts that value holds light entries.
    void SetLights(TGLShadowVolumeCasters* value);
    TGLShadowVolumeCasters* Occluders() const { return occluders_.get(); }
    // Asserts that value holds occluder entries.
    void SetOccluders(TGLShadowVolumeCasters* value);
    TGLShadowVolumeOptions Options() const { return options_; }
    // Dropping svoCacheSilhouettes frees the cached silhouettes.
    void SetOptions(TGLShadowVolumeOptions value);
    TGLShadowVolumeMode Mode() const { return mode_; }
    void SetMode(TGLShadowVolumeMode value);
    TGLColor* DarkeningColor() const { return darkeningColor_.get(); }
    void SetDarkeningColor(TGLColor* value);

    TGLShadowVolumeCapping Capping = svcAlways;

private:
    bool RecursivelyVisible(TGLBaseSceneObject* obj) const;
    bool SetupScissorRect(TGLShadowVolumeLight* light, const TAABB* worldAABB, TRenderContextInfo& rci) const;
    void RenderVolumes(TRenderContextInfo& rci, const TAABB* worldAABB);
    void RenderLightVolumes(TRenderContextInfo& rci, TGLShadowVolumeLight* light, int lightIndex,
                            const std::vector<TGLBaseSceneObject*>& casters, const std::vector<bool>& capped,
                            const TAABB* worldAABB);
    // GL_MAX_LIGHTS of the current context, asked once per context.
    int MaxLights();

    bool active_ = true;
    bool rendering_ = false;
    std::unique_ptr<TGLShadowVolumeCasters> lights_;
    std::unique_ptr<TGLShadowVolumeCasters> occluders_;
    TGLShadowVolumeOptions options_{svoCacheSilhouettes, svoScissorClips};
    TGLShadowVolumeMode mode_ = svmAccurate;
    std::unique_ptr<TGLColor> darkeningColor_;
    const TGLContext* maxLightsContext_ = nullptr;
    int maxLights_ = 0;
};

} // namespace vx
