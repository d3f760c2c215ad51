// Particles placed inside a volume drawn as three silhouettes: the pictures seen along X, Y and Z, named in a
// material library. A point belongs to the volume when its three projections fall on mask-coloured pixels.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/scene/GLMaterial.h"

#include <string>

namespace vx {

class TGLEParticleMasksManager;

enum TGLEProjectedParticleMask : std::uint8_t { pptXMask, pptYMask, pptZMask };
VX_ENUM_TYPE(TGLEProjectedParticleMask, "pptXMask", "pptYMask", "pptZMask")

// One volume: three pictures, the colours that mean inside and outside, and the turn, scale and offset that
// place the unit cube the pictures map to.
class TGLEParticleMask : public TCollectionItem, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLEParticleMask, TCollectionItem)
public:
    explicit TGLEParticleMask(TCollection* collection);
    ~TGLEParticleMask() override;
    static void Publish(TPublisher& p);

    // From another mask: Scale, Position, the library and the three names, without recomputing the extents.
    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    // The pictures as bitmaps, nil without a library, without the material or when its image is not a persistent
    // image.
    TBitmap* XMaskBitmap() const { return MaskBitmap(xLookUp_, xMask_); }
    TBitmap* YMaskBitmap() const { return MaskBitmap(yLookUp_, yMask_); }
    TBitmap* ZMaskBitmap() const { return MaskBitmap(zLookUp_, zMask_); }

    // Scans the three pictures for the mask colour's bounds; a picture missing or without the colour makes the
    // mask bogus.
    void UpdateExtents();
    // Draws ToMask as FromMask extruded Depth pixels deep, then updates the extents. Does nothing without a
    // library, for one picture onto itself, a negative depth, a missing picture or an empty source.
    void GenerateMaskFromProjection(TGLEProjectedParticleMask FromMask, TGLEProjectedParticleMask ToMask, int Depth);
    // Add degrees to the angles.
    void Pitch(float Angle) { pitchAngle_ += Angle; }
    void Roll(float Angle) { rollAngle_ += Angle; }
    void Turn(float Angle) { turnAngle_ += Angle; }

    // A random point of the volume in picture coordinates (X, Y, Z drawn in that order), false when no point
    // fitted all three pictures within the bound on draws.
    bool PickMaskPoint(TVector3f& point) const;
    // Picture coordinates into the unit cube about the origin, each axis reversed.
    void MapToUnitCube(TVector3f& v) const;
    bool IsBogus() const { return bogus_; }

    const std::string& Name() const { return name_; }
    // A blank in the name raises and keeps the old one.
    void SetName(const std::string& value);
    TGLCoordinates3* Scale() const { return scale_.get(); }
    void SetScale(TGLCoordinates3* value) { scale_->Assign(value); }
    TGLCoordinates3* Position() const { return position_.get(); }
    void SetPosition(TGLCoordinates3* value) { position_->Assign(value); }
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& XMask() const { return xMask_; }
    void SetXMask(const std::string& value);
    const std::string& YMask() const { return yMask_; }
    void SetYMask(const std::string& value);
    const std::string& ZMask() const { return zMask_; }
    void SetZMask(const std::string& value);
    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor value) { backgroundColor_ = value; }
    TColor MaskColor() const { return maskColor_; }
    void SetMaskColor(TColor value) { maskColor_ = value; }
    float RollAngle() const { return rollAngle_; }
    void SetRollAngle(float value) { rollAngle_ = value; }
    float PitchAngle() const { return pitchAngle_; }
    void SetPitchAngle(float value) { pitchAngle_ = value; }
    float TurnAngle() const { return turnAngle_; }
    void SetTurnAngle(float value) { turnAngle_ = value; }

    // The bounds of the mask colour in world axes and the volume's size along each, from UpdateExtents.
    int MinX() const { return minX_; }
    int MinY() const { return minY_; }
    int MinZ() const { return minZ_; }
    int MaxX() const { return maxX_; }
    int MaxY() const { return maxY_; }
    int MaxZ() const { return maxZ_; }
    int LX() const { return lx_; }
    int LY() const { return ly_; }
    int LZ() const { return lz_; }

    // The draws PickMaskPoint makes before it gives up.
    static constexpr int cMaxPickAttempts = 1000000;

private:
    friend class TGLEParticleMasksManager;

    TBitmap* MaskBitmap(TGLLibMaterialLookUp& lookUp, const std::string& materialName) const;
    TBitmap* ProjectedBitmap(TGLEProjectedParticleMask mask) const;
    TGLEParticleMasksManager* Manager() const;
    // The library went away (the manager heard it): no pictures any more.
    void LibraryGone();

    std::string name_;
    std::unique_ptr<TGLCoordinates3> scale_;
    std::unique_ptr<TGLCoordinates3> position_;
    std::string yMask_;
    std::string zMask_;
    std::string xMask_;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    // Every pick reads the three pictures: each name is searched again only once the library's names change.
    mutable TGLLibMaterialLookUp xLookUp_, yLookUp_, zLookUp_;
    TColor backgroundColor_ = clBlack;
    TColor maskColor_ = clWhite;
    int maxX_ = 0, maxY_ = 0, maxZ_ = 0, minX_ = 0, minY_ = 0, minZ_ = 0;
    int xw_ = 0, xh_ = 0, yw_ = 0, yh_ = 0, zw_ = 0, zh_ = 0;
    int lx_ = 0, ly_ = 0, lz_ = 0;
    int mx_ = 0, my_ = 0;
    bool bogus_ = true;
    bool xBogus_ = true, yBogus_ = true, zBogus_ = true;
    float rollAngle_ = 0;
    float pitchAngle_ = 0;
    float turnAngle_ = 0;
};

class TGLEParticleMasks : public TOwnedCollection {
    VX_CLASS(TGLEParticleMasks, TOwnedCollection)
public:
    explicit TGLEParticleMasks(TComponent* AOwner);

    TGLEParticleMask* Add() { return static_cast<TGLEParticleMask*>(TCollection::Add()); }
    TGLEParticleMask* Items(int Index) const { return static_cast<TGLEParticleMask*>(TCollection::Items(Index)); }
    void SetItems(int Index, TGLEParticleMask* Val) { Items(Index)->Assign(Val); }
};

class TGLEParticleMasksManager : public TComponent {
    VX_CLASS(TGLEParticleMasksManager, TComponent)
public:
    explicit TGLEParticleMasksManager(TComponent* AOwner);
    ~TGLEParticleMasksManager() override;
    static void Publish(TPublisher& p);

    // The last mask of that exact name, nil when none.
    TGLEParticleMask* ParticleMaskByName(const std::string& MaskName) const;
    // A random point of the mask placed by its angles, scale and position; the origin for a missing or bogus mask.
    TVector3f CreateParticlePositionFromMask(const std::string& MaskName) const;
    // The same relative to a target: its angles added, its scale applied and its absolute position added; the
    // origin without a target.
    TVector3f TargetParticlePositionFromMask(TGLBaseSceneObject* TargetObject, const std::string& MaskName) const;
    void SetParticlePositionFromMask(TGLParticle* Particle, const std::string& MaskName) const;
    void SetParticlePositionFromMaskTarget(TGLParticle* Particle, const std::string& MaskName,
                                           TGLBaseSceneObject* TargetObject) const;

    TGLEParticleMasks* ParticleMasks() const { return particleMasks_.get(); }
    void SetParticleMasks(TGLEParticleMasks* value) { particleMasks_->Assign(value); }

    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TGLEParticleMask;

    // A mask took another library: the manager hears when a library in use goes.
    void LibraryChanged(TGLMaterialLibrary* oldLibrary, TGLMaterialLibrary* newLibrary);

    std::unique_ptr<TGLEParticleMasks> particleMasks_;
};

} // namespace vx
