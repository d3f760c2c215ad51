// Imposters: a complex object drawn as a camera-facing textured quad whose texture holds pictures of it. A builder
// owns the imposters of the objects that ask for one, fills their textures when they are first needed (from a
// bitmap that the program supplies, or by rendering the object) and draws them; the imposter object draws another
// object's imposter at its own place. The static builder renders the object from rings of fixed directions into one
// texture and draws the picture nearest to the camera's direction.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

enum TImposterOption { impoBlended, impoAlphaTest, impoNearestFiltering, impoPerspectiveCorrection };
using TImposterOptions = TSet<TImposterOption>;
VX_ENUM_TYPE(TImposterOption, "impoBlended", "impoAlphaTest", "impoNearestFiltering", "impoPerspectiveCorrection")
VX_SET_TYPE(TImposterOptions, TImposterOption)

// Where the object's origin lies in its picture.
enum TImposterReference { irCenter, irTop, irBottom };
VX_ENUM_TYPE(TImposterReference, "irCenter", "irTop", "irBottom")

// The lighting while the static builder samples: none, the scene's lights set up for each sample, or left as it is.
enum TSIBLigthing { siblNoLighting, siblStaticLighting, siblLocalLighting };
VX_ENUM_TYPE(TSIBLigthing, "siblNoLighting", "siblStaticLighting", "siblLocalLighting")

class TGLImposterBuilder;
class TGLStaticImposterBuilder;

// A rectangle of texture coordinates.
struct TImposterTexRect {
    float Left = 0;
    float Bottom = 0;
    float Right = 1;
    float Top = 1;
};

// One object's imposter: its texture and the quad it is drawn as.
class TImposter : public TObject {
    VX_CLASS(TImposter, TObject)
public:
    // Joins the builder's imposters.
    explicit TImposter(TGLImposterBuilder* aBuilder);
    // Leaves its builder.
    ~TImposter() override;

    // The quad's state from the model-view matrix and the builder's options, the texture bound; opens the quads.
    virtual void BeginRender(TRenderContextInfo& rci);
    // The quad at objPos, the whole texture on it.
    virtual void Render(TRenderContextInfo& rci, const TVector& objPos, const TVector& localCameraPos, float size);
    virtual void EndRender(TRenderContextInfo& rci);
    void RenderOnce(TRenderContextInfo& rci, const TVector& objPos, const TVector& localCameraPos, float size);
    // A GL name for the texture, bound, clamped to its edges and filtered linearly; nothing when it has one.
    virtual void AllocateTexture();

    TGLImposterBuilder* Builder() const { return builder_; }
    TGLTextureHandle* Texture() const { return texture_.get(); }
    TGLBaseSceneObject* ImpostoredObject() const { return impostoredObject_; }
    void SetImpostoredObject(TGLBaseSceneObject* value);
    float AspectRatio() const { return aspectRatio_; }
    void SetAspectRatio(float value) { aspectRatio_ = value; }
    bool Modulated() const { return modulated_; }
    void SetModulated(bool value) { modulated_ = value; }
    int RequestCount() const { return requestCount_; }

protected:
    // Corners 1 to 4 at objPos + corner × size with the rectangle's coordinates.
    void DrawQuad(const TImposterTexRect& rect, const TVector& objPos, float size);

private:
    friend class TGLImposterBuilder;
    friend class TGLStaticImposterBuilder;

    int requestCount_ = 0;
    TGLImposterBuilder* builder_ = nullptr;
    std::unique_ptr<TGLTextureHandle> texture_;
    TGLBaseSceneObject* impostoredObject_ = nullptr;
    float aspectRatio_ = 1;
    bool modulated_ = false;
    // The camera's right and up axes of this frame, the builder's offset, the quad's corners and the scale.
    TAffineVector right_{};
    TAffineVector up_{};
    TAffineVector offset_{};
    TAffineVector quad_[4]{};
    float scale_ = 0;
    // The builder's place in its list; the list keeps this order.
    std::uint64_t sequence_ = 0;
    // The filter last given to the texture (0: none yet).
    int filter_ = 0;
};

VX_EVENT_TYPE(TLoadingImposterEvent,
              TGLBitmap32*(TObject* Sender, TGLBaseSceneObject* impostoredObject, TImposter* destImposter))
VX_EVENT_TYPE(TImposterLoadedEvent,
              void(TObject* Sender, TGLBaseSceneObject* impostoredObject, TImposter* destImposter))

// Owns the imposters of the objects that request one and fills their textures where its render point sits in the
// scene tree.
class TGLImposterBuilder : public TGLUpdateAbleComponent {
    VX_CLASS(TGLImposterBuilder, TGLUpdateAbleComponent)
public:
    explicit TGLImposterBuilder(TComponent* AOwner);
    ~TGLImposterBuilder() override;
    static void Publish(TPublisher& p);

    // A removed render point is forgotten; a removed object's imposter is freed.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Every imposter's texture goes, to be built again at the next render-point pass.
    void NotifyChange(TObject* Sender) override;
    virtual TImposter* NewImposterObject();
    // The textures of the imposters that have none yet: from OnLoadingImposter's bitmap (freed here), else sampled.
    virtual void BuildPendingImposters(TObject* Sender, TRenderContextInfo& rci);
    // Nothing here: the imposter stays empty until OnLoadingImposter supplies a bitmap.
    virtual void SampleIntoImposter(TRenderContextInfo& rci, TGLBaseSceneObject* impostoredObject,
                                    TImposter* destImposter);
    // The bitmap as the imposter's texture; the texture bound before stays bound.
    virtual void UploadImposterTexture(TImposter* destImposter, TGLBitmap32* bitmap);

    // The first imposter of the object, or nil.
    TImposter* ImposterFor(TGLBaseSceneObject* impostoredObject) const;
    // The object's imposter, made when missing, with one more request; nil for nil.
    TImposter* RequestImposterFor(TGLBaseSceneObject* impostoredObject);
    // One request less; the imposter goes with its last one.
    void UnRequestImposterFor(TGLBaseSceneObject* impostoredObject);
    // Level 0 of the bound 2D texture as size.X × size.Y RGBA8, zero-filled.
    void CreateEmptyTexture(const TGLPoint& size);
    // Leaves the imposter to nobody, when it is this builder's.
    void RemoveImposter(TImposter* imposter);
    int ImposterCount() const { return static_cast<int>(imposters_.size()); }

    TGLRenderPoint* RenderPoint() const { return renderPoint_; }
    void SetRenderPoint(TGLRenderPoint* value);
    TGLColor* BackColor() const { return backColor_.get(); }
    void SetBackColor(TGLColor* value) { backColor_->Assign(value); }
    TGLCoordinates3* BuildOffset() const { return buildOffset_.get(); }
    void SetBuildOffset(TGLCoordinates3* value) { buildOffset_->Assign(value); }
    TImposterOptions ImposterOptions() const { return imposterOptions_; }
    void SetImposterOptions(TImposterOptions value) { imposterOptions_ = value; }
    TImposterReference ImposterReference() const { return imposterReference_; }
    void SetImposterReference(TImposterReference value);
    float AlphaTreshold() const { return alphaTreshold_; }
    void SetAlphaTreshold(float value) { alphaTreshold_ = value; }

    TLoadingImposterEvent OnLoadingImposter;
    TImposterLoadedEvent OnImposterLoaded;

protected:
    // The imposter's place in the list, and under its object.
    void AddImposter(TImposter* imposter);
    void ImposterObjectChanged(TImposter* imposter, TGLBaseSceneObject* oldObject);

private:
    friend class TImposter;
    void RenderPointGone(TObject* Sender);
    void Unindex(TImposter* imposter, TGLBaseSceneObject* anObject);

    // In list order.
    std::map<std::uint64_t, TImposter*> imposters_;
    std::uint64_t nextSequence_ = 1;
    // The imposters of each object, in list order; the builder hears of each such object's removal.
    std::unordered_map<const TComponent*, std::vector<TImposter*>> byObject_;
    std::unique_ptr<TGLColor> backColor_;
    std::unique_ptr<TGLCoordinates3> buildOffset_;
    TGLRenderPoint* renderPoint_ = nullptr;
    TImposterOptions imposterOptions_{impoBlended, impoAlphaTest};
    float alphaTreshold_ = 0.5f;
    TImposterReference imposterReference_ = irCenter;
};

// ---- Static builder ----

// A ring of sample directions at one elevation.
class TGLStaticImposterBuilderCorona : public TCollectionItem {
    VX_CLASS(TGLStaticImposterBuilderCorona, TCollectionItem)
public:
    explicit TGLStaticImposterBuilderCorona(TCollection* ACollection);
    ~TGLStaticImposterBuilderCorona() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // "elevation° / n samples".
    std::string GetDisplayName() const override;

    int Samples() const { return samples_; }
    // Values not above 0 become 1.
    void SetSamples(int value);
    // Degrees.
    float Elevation() const { return elevation_; }
    // Clamped to -89 .. 89.
    void SetElevation(float value);
    // The texture's index of the ring's first sample.
    int FirstSample() const { return firstSample_; }

private:
    friend class TGLStaticImposterBuilderCoronas;
    void NotifyChange();

    int samples_ = 8;
    float elevation_ = 0;
    int firstSample_ = 0;
};

// The band of view tangents a corona answers.
struct TCoronaTangentLookup {
    float minTan = 0;
    float maxTan = 0;
    TGLStaticImposterBuilderCorona* corona = nullptr;
};

class TGLStaticImposterBuilderCoronas : public TOwnedCollection {
    VX_CLASS(TGLStaticImposterBuilderCoronas, TOwnedCollection)
public:
    explicit TGLStaticImposterBuilderCoronas(TPersistent* AOwner);

    TGLStaticImposterBuilderCorona* Add() { return static_cast<TGLStaticImposterBuilderCorona*>(TCollection::Add()); }
    TGLStaticImposterBuilderCorona* Add(float elevation, int samples);
    TGLStaticImposterBuilderCorona* Items(int AIndex) const
    {
        return static_cast<TGLStaticImposterBuilderCorona*>(TCollection::Items(AIndex));
    }
    void SetItems(int AIndex, TGLStaticImposterBuilderCorona* value) { Items(AIndex)->Assign(value); }

    // The owner's NotifyChange, when not updating and the owner is an update-able component.
    void NotifyChange();
    // One notification when the count returns to 0.
    void EndUpdate() override;
    // The samples of all coronas.
    int SampleCount() const;
    // Each corona's first sample, in collection order.
    void NumberSamples();
    // The band table: the coronas by elevation, split at the tangents of the half angles between neighbours.
    void SortIntoBands();
    // The corona whose band holds the tangent; nil when none does (no corona, or not a number).
    TGLStaticImposterBuilderCorona* FindCorona(float tangent) const;
    const std::vector<TCoronaTangentLookup>& Bands() const { return bands_; }

protected:
    void Update(TCollectionItem* Item) override;
    // A corona leaving the collection takes the band table with it.
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    std::vector<TCoronaTangentLookup> bands_;
    bool endingUpdate_ = false;
};

// An imposter drawn with the sample of the static builder's texture nearest to the camera's direction.
class TStaticImposter : public TImposter {
    VX_CLASS(TStaticImposter, TImposter)
public:
    using TImposter::TImposter;
    void Render(TRenderContextInfo& rci, const TVector& objPos, const TVector& localCameraPos, float size) override;
};

// Samples the object from each direction of its coronas into square cells of one power-of-two texture.
class TGLStaticImposterBuilder : public TGLImposterBuilder {
    VX_CLASS(TGLStaticImposterBuilder, TGLImposterBuilder)
public:
    explicit TGLStaticImposterBuilder(TComponent* AOwner);
    ~TGLStaticImposterBuilder() override;
    static void Publish(TPublisher& p);

    TImposter* NewImposterObject() override;
    void SampleIntoImposter(TRenderContextInfo& rci, TGLBaseSceneObject* impostoredObject,
                            TImposter* destImposter) override;
    // The base upload, then the bitmap's size as the texture size and the imposter's frame.
    void UploadImposterTexture(TImposter* destImposter, TGLBitmap32* bitmap) override;
    // Every sample of the object into the imposter's texture, in the current viewport.
    void Render(TRenderContextInfo& rci, TGLBaseSceneObject* impostoredObject, TImposter* destImposter);
    // The smallest power-of-two texture that holds every sample, the squarest of equal ones; (0, 0) when none fits.
    TGLPoint ChooseTextureSize() const;
    // The share of that texture the samples fill; 0 when none fits.
    float TextureFillRatio() const;
    // The band table, the first samples, the cells and the imposter's scale and offset; the cells must hold every
    // sample.
    void SetupStaticFrame(TImposter* imposter);

    TGLStaticImposterBuilderCoronas* Coronas() const { return coronas_.get(); }
    void SetCoronas(TGLStaticImposterBuilderCoronas* value);
    int SampleSize() const { return sampleSize_; }
    // A power of two in 8 .. 1024.
    void SetSampleSize(int value);
    float SamplingRatioBias() const { return samplingRatioBias_; }
    // Clamped to 0.1 .. 10.
    void SetSamplingRatioBias(float value);
    float InvSamplingRatioBias() const { return invSamplingRatioBias_; }
    float SamplesAlphaScale() const { return samplesAlphaScale_; }
    void SetSamplesAlphaScale(float value);
    TSIBLigthing Lighting() const { return lighting_; }
    void SetLighting(TSIBLigthing value) { lighting_ = value; }
    // "X x Y", with " (n.n%)" when the samples leave part of it unused.
    std::string TextureSizeInfo() const;
    void SetTextureSizeInfo(const std::string&) {}
    const TGLPoint& TextureSize() const { return textureSize_; }
    const TGLPoint& SamplesPerAxis() const { return samplesPerAxis_; }
    // The cell's size in texture coordinates.
    const TVector2f& InvSamplesPerAxis() const { return invSamplesPerAxis_; }

private:
    friend class TStaticImposter;
    bool StoreSamplingRatioBias() const { return samplingRatioBias_ != 1; }
    bool StoreSamplesAlphaScale() const { return samplesAlphaScale_ != 1; }

    std::unique_ptr<TGLStaticImposterBuilderCoronas> coronas_;
    int sampleSize_ = 16;
    TGLPoint textureSize_;
    TGLPoint samplesPerAxis_;
    TVector2f invSamplesPerAxis_{};
    float samplingRatioBias_ = 1;
    float invSamplingRatioBias_ = 1;
    TSIBLigthing lighting_ = siblStaticLighting;
    float samplesAlphaScale_ = 1;
};

// The settings of a builder meant to refresh imposters by distance; it samples nothing of its own.
class TGLDynamicImposterBuilder : public TGLImposterBuilder {
    VX_CLASS(TGLDynamicImposterBuilder, TGLImposterBuilder)
public:
    explicit TGLDynamicImposterBuilder(TComponent* AOwner) : TGLImposterBuilder(AOwner) {}
    static void Publish(TPublisher& p);

    int MinTexSize() const { return minTexSize_; }
    void SetMinTexSize(int value) { minTexSize_ = value; }
    int MaxTexSize() const { return maxTexSize_; }
    void SetMaxTexSize(int value) { maxTexSize_ = value; }
    float MinDistance() const { return minDistance_; }
    void SetMinDistance(float value);
    float Tolerance() const { return tolerance_; }
    void SetTolerance(float value) { tolerance_ = value; }
    bool UseMatrixError() const { return useMatrixError_; }
    void SetUseMatrixError(bool value) { useMatrixError_ = value; }

private:
    int minTexSize_ = 16;
    int maxTexSize_ = 64;
    float minDistance_ = 0;
    float tolerance_ = 0.1f;
    bool useMatrixError_ = true;
};

// Draws its builder's imposter of ImpostoredObject at its own place, once the imposter's texture exists.
class TGLImposter : public TGLImmaterialSceneObject {
    VX_CLASS(TGLImposter, TGLImmaterialSceneObject)
public:
    explicit TGLImposter(TComponent* AOwner);
    // Its requests are withdrawn.
    ~TGLImposter() override;
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLImposterBuilder* Builder() const { return builder_; }
    // The request for ImpostoredObject moves from the old builder to the new one.
    void SetBuilder(TGLImposterBuilder* value);
    TGLBaseSceneObject* ImpostoredObject() const { return impostoredObject_; }
    // The builder's request moves from the old object to the new one.
    void SetImpostoredObject(TGLBaseSceneObject* value);

private:
    TGLImposterBuilder* builder_ = nullptr;
    TGLBaseSceneObject* impostoredObject_ = nullptr;
};

} // namespace vx
