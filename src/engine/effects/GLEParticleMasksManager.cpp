/*
 * Picks random points inside a volume described by three pictures, one seen along each axis, and
 * places particles there. A mask finds its pictures by material name in a library, and
 * UpdateExtents caches their sizes and the bounds of their mask-coloured pixels; the setters of
 * library and mask names refresh that cache. PickMaskPoint then tries random points within the
 * bounds until all three pictures agree, and the manager maps the hit to a unit cube, turns,
 * scales and moves it. The manager also listens for the freeing of the libraries, so that no mask
 * keeps a dangling pointer.
 */
#include "engine/effects/GLEParticleMasksManager.h"

#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLTexture.h"
#include "rtl/System.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vx {

// ---- TGLEParticleMask ----

TGLEParticleMask::TGLEParticleMask(TCollection* collection)
    : TCollectionItem(collection), name_("ParticleMask" + IntToStr(ID())),
      scale_(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 1}, csPoint)),
      position_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint))
{
    // No library is set yet, so this only zeroes the cache and marks the mask bogus until its
    // pictures can be found.
    UpdateExtents();
}

TGLEParticleMask::~TGLEParticleMask() = default;

void TGLEParticleMask::Publish(TPublisher& p)
{
    using C = TGLEParticleMask;
    p.Property("Scale", &C::Scale, &C::SetScale);
    p.Property("Position", &C::Position, &C::SetPosition);
    p.Property("Name", &C::Name, &C::SetName);
    p.Property("MaterialLibrary", &C::MaterialLibrary, &C::SetMaterialLibrary);
    // Library and mask names may arrive in any order while streaming: each of their setters
    // recomputes the extents, and the mask stays bogus until all three pictures are found.
    p.Property("XMask", &C::XMask, &C::SetXMask);
    p.Property("YMask", &C::YMask, &C::SetYMask);
    p.Property("ZMask", &C::ZMask, &C::SetZMask);
    p.Property("BackgroundColor", &C::BackgroundColor, &C::SetBackgroundColor).Type("TColor");
    p.Property("MaskColor", &C::MaskColor, &C::SetMaskColor).Type("TColor");
    p.Property("RollAngle", &C::RollAngle, &C::SetRollAngle);
    p.Property("PitchAngle", &C::PitchAngle, &C::SetPitchAngle);
    p.Property("TurnAngle", &C::TurnAngle, &C::SetTurnAngle);
}

void TGLEParticleMask::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TGLEParticleMask*>(source)) {
        scale_->Assign(other->scale_.get());
        position_->Assign(other->position_.get());
        TGLMaterialLibrary* oldLibrary = materialLibrary_;
        materialLibrary_ = other->materialLibrary_;
        if (TGLEParticleMasksManager* manager = Manager())
            manager->LibraryChanged(oldLibrary, materialLibrary_);
        xMask_ = other->xMask_;
        yMask_ = other->yMask_;
        zMask_ = other->zMask_;
    } else {
        inherited::Assign(source);
    }
}

std::string TGLEParticleMask::GetDisplayName() const
{
    return name_.empty() ? std::string("TGLEParticleMask") : name_;
}

void TGLEParticleMask::SetName(const std::string& value)
{
    if (value.find(' ') != std::string::npos)
        throw Exception("Cannot contain spaces or special characters.");
    name_ = value;
}

// Nil for a mask outside a TGLEParticleMasks collection or under another kind of owner, so callers
// have to test the result before using it.
TGLEParticleMasksManager* TGLEParticleMask::Manager() const
{
    auto* masks = dynamic_cast<TGLEParticleMasks*>(Collection());
    return masks != nullptr ? dynamic_cast<TGLEParticleMasksManager*>(masks->GetOwner()) : nullptr;
}

void TGLEParticleMask::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    TGLMaterialLibrary* oldLibrary = materialLibrary_;
    // Stored before the manager is told: LibraryChanged searches the masks for remaining users of
    // the old library and would otherwise find this one.
    materialLibrary_ = value;
    if (TGLEParticleMasksManager* manager = Manager())
        manager->LibraryChanged(oldLibrary, value);
    UpdateExtents();
}

void TGLEParticleMask::LibraryGone()
{
    // Cleared directly and not through the setter, since a library that is going away needs no
    // notification withdrawn. It must come before UpdateExtents, which would otherwise look
    // materials up in that library.
    materialLibrary_ = nullptr;
    UpdateExtents();
}

void TGLEParticleMask::SetXMask(const std::string& value)
{
    xMask_ = value;
    UpdateExtents();
}

void TGLEParticleMask::SetYMask(const std::string& value)
{
    yMask_ = value;
    UpdateExtents();
}

void TGLEParticleMask::SetZMask(const std::string& value)
{
    zMask_ = value;
    UpdateExtents();
}

TBitmap* TGLEParticleMask::MaskBitmap(TGLLibMaterialLookUp& lookUp, const std::string& materialName) const
{
    TGLLibMaterial* material = lookUp.Find(materialLibrary_, materialName);
    if (material == nullptr || !material->Material()->HasTexture())
        return nullptr;
    TGLTextureImage* image = material->Material()->Texture()->Image();
    // The class has to match exactly: an image of a class derived from TGLPersistentImage counts
    // as no picture, just like a missing one. The bitmap returned still belongs to the picture, so
    // callers must not free it.
    if (image == nullptr || image->ClassType() != TGLPersistentImage::StaticClass())
        return nullptr;
    return static_cast<TGLPersistentImage*>(image)->Picture()->Bitmap();
}

TBitmap* TGLEParticleMask::ProjectedBitmap(TGLEProjectedParticleMask mask) const
{
    switch (mask) {
    case pptXMask:
        return XMaskBitmap();
    case pptYMask:
        return YMaskBitmap();
    case pptZMask:
        return ZMaskBitmap();
    }
    return nullptr;
}

namespace {

// The bounds of one picture's mask-coloured pixels.
struct TPictureExtents {
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool bogus = true;
};

// Walks every pixel of one picture and widens the bounds at each mask-coloured one. Hits at (1, 2)
// and (3, 2) alone give x from 1 to 3 and y from 2 to 2. A missing picture gives zeros, and one
// without a hit keeps its starting bounds; both stay bogus.
TPictureExtents ScanPicture(TBitmap* bitmap, int mx, int my, TColor maskColor)
{
    TPictureExtents e;
    if (bitmap == nullptr)
        return e;
    // The minimum starts at the largest width among the three pictures, which no pixel index
    // reaches, so the first hit always lowers it.
    e.minX = mx;
    e.minY = my;
    // Pixels beyond the picture read as -1, never a colour: the scan keeps to the picture.
    TCanvas* canvas = bitmap->Canvas();
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (canvas->Pixels(x, y) == maskColor) {
                e.maxX = std::max(e.maxX, x);
                e.maxY = std::max(e.maxY, y);
                e.minX = std::min(e.minX, x);
                e.minY = std::min(e.minY, y);
                e.bogus = false;
            }
    return e;
}

} // namespace

void TGLEParticleMask::UpdateExtents()
{
    // Everything is reset first, so that the early return without a library leaves an empty, bogus
    // mask and no remains of the previous pictures.
    maxX_ = maxY_ = maxZ_ = minX_ = minY_ = minZ_ = 0;
    xw_ = xh_ = yw_ = yh_ = zw_ = zh_ = 0;
    lx_ = ly_ = lz_ = mx_ = my_ = 0;
    bogus_ = xBogus_ = yBogus_ = zBogus_ = true;
    if (materialLibrary_ == nullptr)
        return;
    TBitmap* x = XMaskBitmap();
    TBitmap* y = YMaskBitmap();
    TBitmap* z = ZMaskBitmap();
    if (x != nullptr) {
        xw_ = x->Width();
        xh_ = x->Height();
    }
    if (y != nullptr) {
        yw_ = y->Width();
        yh_ = y->Height();
    }
    if (z != nullptr) {
        zw_ = z->Width();
        zh_ = z->Height();
    }
    // The common maxima have to be known before any scan, as they are the starting minima of all
    // three.
    mx_ = std::max({xw_, yw_, zw_});
    my_ = std::max({xh_, yh_, zh_});
    const TPictureExtents ex = ScanPicture(x, mx_, my_, maskColor_);
    const TPictureExtents ey = ScanPicture(y, mx_, my_, maskColor_);
    const TPictureExtents ez = ScanPicture(z, mx_, my_, maskColor_);
    xBogus_ = ex.bogus;
    yBogus_ = ey.bogus;
    zBogus_ = ez.bogus;
    // One unusable picture spoils the whole mask, because a point must be confirmed by all three.
    bogus_ = xBogus_ || yBogus_ || zBogus_;
    // The X mask looks along X (across: Z, up: Y), the Y mask along Y (across: X, up: Z), the Z mask along Z
    // (across: X, up: Y).
    minX_ = std::min(ez.minX, ey.minX);
    // Each axis is seen by two pictures and takes the wider of their bounds. If Y starts at 2 in
    // one and at 5 in the other, the result is 2; a point at 3 may then be drawn but is refused by
    // the second picture when it is picked.
    minY_ = std::min(ex.minY, ez.minY);
    minZ_ = std::min(ex.minX, ey.minY);
    maxX_ = std::max(ez.maxX, ey.maxX);
    maxY_ = std::max(ex.maxY, ez.maxY);
    maxZ_ = std::max(ex.maxX, ey.maxY);
    // The full size of the volume along each axis in pixels, not just its coloured part.
    // MapToUnitCube divides by these.
    lx_ = std::max(zw_, yw_);
    ly_ = std::max(xh_, zh_);
    lz_ = std::max(xw_, yh_);
}

// Draws points within the cached bounds and keeps the first one that is mask-coloured in all three
// pictures. The point is written only on success.
bool TGLEParticleMask::PickMaskPoint(TVector3f& point) const
{
    TBitmap* xBitmap = XMaskBitmap();
    TBitmap* yBitmap = YMaskBitmap();
    TBitmap* zBitmap = ZMaskBitmap();
    // The library may have lost a picture since the extents were taken.
    if (bogus_ || xBitmap == nullptr || yBitmap == nullptr || zBitmap == nullptr)
        return false;
    TCanvas* x = xBitmap->Canvas();
    TCanvas* y = yBitmap->Canvas();
    TCanvas* z = zBitmap->Canvas();
    // The tries are limited because the pictures may share no point at all: each can have coloured
    // pixels while their projections never meet, and an open loop would then not end.
    for (int attempt = 0; attempt < cMaxPickAttempts; ++attempt) {
        // Random(n) stays below n, so bounds of 2 and 6 give values from 2 to 5.
        const int px = Random(maxX_ - minX_) + minX_;
        const int py = Random(maxY_ - minY_) + minY_;
        const int pz = Random(maxZ_ - minZ_) + minZ_;
        // Each picture is read at the two axes it shows, across first: (z, y), (x, z) and (x, y).
        // Where a picture is smaller than the others, the pixel read beyond its edge is no colour
        // and the point is refused.
        if (x->Pixels(pz, py) == maskColor_ && y->Pixels(px, pz) == maskColor_ && z->Pixels(px, py) == maskColor_) {
            point = {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz)};
            return true;
        }
    }
    return false;
}

// Centres the point and divides by the size, which also reverses each axis: with a size of 64,
// pixel 0 becomes 0.5, pixel 16 becomes 0.25 and pixel 48 becomes -0.25. The mask must not be
// bogus, as only then is every size known to be above zero.
void TGLEParticleMask::MapToUnitCube(TVector3f& v) const
{
    v[0] = (static_cast<float>(lx_) / 2 - v[0]) / static_cast<float>(lx_);
    v[1] = (static_cast<float>(ly_) / 2 - v[1]) / static_cast<float>(ly_);
    v[2] = (static_cast<float>(lz_) / 2 - v[2]) / static_cast<float>(lz_);
}

// Redraws one picture from another: every mask-coloured source pixel keeps the coordinate of the
// axis both pictures show and is stretched to a centred line along the axis only the target shows.
// The target's previous content is lost and it takes the source's size.
void TGLEParticleMask::GenerateMaskFromProjection(TGLEProjectedParticleMask FromMask, TGLEProjectedParticleMask ToMask,
                                                  int Depth)
{
    if (materialLibrary_ == nullptr || FromMask == ToMask || Depth < 0)
        return;
    TBitmap* from = ProjectedBitmap(FromMask);
    TBitmap* to = ProjectedBitmap(ToMask);
    if (from == nullptr || to == nullptr)
        return;
    const int w = from->Width();
    const int h = from->Height();
    if (w == 0 && h == 0)
        return;
    to->SetSize(w, h);
    TCanvas* canvas = to->Canvas();
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetMode(pmCopy);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetColor(backgroundColor_);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(backgroundColor_);
    // The whole target is painted in the background colour first, so that the lines drawn below
    // are its only mask-coloured pixels.
    canvas->FillRect(TRect{0, 0, w, h});
    canvas->Pen()->SetColor(maskColor_);
    canvas->Brush()->SetColor(maskColor_);
    TCanvas* source = from->Canvas();
    // Each source pixel becomes a line Depth long across the middle of the target, from (size - Depth) div 2 to
    // (Depth + size) div 2, its end left out. Its ends are kept to the target: the same pixels are drawn, while a
    // depth far past the picture neither overflows nor has the canvas walk a line of that length.
    const auto across = [Depth](int size) {
        // A size of 64 and a depth of 16 give 24 and 40, so pixels 24 to 39 are drawn. A depth of
        // 100 would give -18 and 82, which are cut to 0 and 64. A depth of 0 gives 32 twice, a
        // line without pixels.
        return std::pair{static_cast<int>(std::max<int64_t>((int64_t{size} - Depth) / 2, 0)),
                         static_cast<int>(std::min<int64_t>((int64_t{Depth} + size) / 2, size))};
    };
    const auto [left, right] = across(w);
    const auto [top, bottom] = across(h);
    for (int x = 0; x <= w; ++x)
        for (int y = 0; y <= h; ++y) {
            if (source->Pixels(x, y) != maskColor_)
                continue;
            if (FromMask == pptXMask && ToMask == pptYMask) {
                // Z is the shared axis: across in the X mask, up in the Y mask. The source column
                // therefore becomes the target row.
                canvas->MoveTo(left, x);
                canvas->LineTo(right, x);
            } else if ((FromMask == pptXMask && ToMask == pptZMask) || (FromMask == pptZMask && ToMask == pptXMask)) {
                // Both pictures have Y as their vertical axis, so the row is kept.
                canvas->MoveTo(left, y);
                canvas->LineTo(right, y);
            } else if (FromMask == pptYMask && ToMask == pptXMask) {
                // The reverse of the first case: the Y mask's row is Z, which the X mask shows
                // across, so it becomes a column.
                canvas->MoveTo(y, top);
                canvas->LineTo(y, bottom);
            } else {
                // Y → Z and Z → Y.
                canvas->MoveTo(x, top);
                canvas->LineTo(x, bottom);
            }
        }
    // The target's pixels and perhaps its size have changed, so the cached bounds no longer fit.
    UpdateExtents();
}

// ---- TGLEParticleMasks ----

TGLEParticleMasks::TGLEParticleMasks(TComponent* AOwner) : TOwnedCollection(AOwner, TGLEParticleMask::StaticClass()) {}

// ---- TGLEParticleMasksManager ----

TGLEParticleMasksManager::TGLEParticleMasksManager(TComponent* AOwner)
    : TComponent(AOwner), particleMasks_(std::make_unique<TGLEParticleMasks>(this))
{}

TGLEParticleMasksManager::~TGLEParticleMasksManager()
{
    // The pointer becomes null before the collection is deleted, so a Notification arriving during
    // the teardown finds no masks to walk.
    particleMasks_.reset();
}

void TGLEParticleMasksManager::Publish(TPublisher& p)
{
    using C = TGLEParticleMasksManager;
    p.Property("ParticleMasks", &C::ParticleMasks, &C::SetParticleMasks);
}

// Keeps one free notification per library for all masks together. The mask must already hold its
// new library when it calls this.
void TGLEParticleMasksManager::LibraryChanged(TGLMaterialLibrary* oldLibrary, TGLMaterialLibrary* newLibrary)
{
    if (oldLibrary == newLibrary)
        return;
    if (newLibrary != nullptr)
        newLibrary->FreeNotification(this);
    if (oldLibrary == nullptr)
        return;
    // The old library is let go only when no mask uses it any more. With two masks on one library,
    // clearing the first leaves the notification in place and clearing the second removes it.
    for (int i = 0; i < particleMasks_->Count(); ++i)
        if (particleMasks_->Items(i)->materialLibrary_ == oldLibrary)
            return;
    oldLibrary->RemoveFreeNotification(this);
}

void TGLEParticleMasksManager::Notification(TComponent* AComponent, TOperation Operation)
{
    // Every mask is visited without stopping at the first match, since several may share the
    // library being removed.
    if (Operation == opRemove && particleMasks_ != nullptr)
        for (int i = 0; i < particleMasks_->Count(); ++i) {
            TGLEParticleMask* mask = particleMasks_->Items(i);
            if (mask->materialLibrary_ != nullptr && mask->materialLibrary_ == AComponent)
                mask->LibraryGone();
        }
    inherited::Notification(AComponent, Operation);
}

TGLEParticleMask* TGLEParticleMasksManager::ParticleMaskByName(const std::string& MaskName) const
{
    // Searched from the end, so of two masks with the same name the later one in the collection is
    // found. Names are not checked for duplicates.
    for (int i = particleMasks_->Count() - 1; i >= 0; --i)
        if (particleMasks_->Items(i)->Name() == MaskName)
            return particleMasks_->Items(i);
    return nullptr;
}

namespace {

// Takes degrees and turns about X, then Y, then Z. The order matters: turning about the same axes
// in another order generally ends at a different point.
TVector3f Rotate(const TVector3f& v, float pitch, float turn, float roll)
{
    TAffineVector r = VectorRotateAroundX(v, DegToRad(pitch));
    r = VectorRotateAroundY(r, DegToRad(turn));
    return VectorRotateAroundZ(r, DegToRad(roll));
}

} // namespace

TVector3f TGLEParticleMasksManager::CreateParticlePositionFromMask(const std::string& MaskName) const
{
    TVector3f result{0, 0, 0};
    TGLEParticleMask* mask = ParticleMaskByName(MaskName);
    // An unknown name, a bogus mask or a failed pick all give the origin, not the mask's position,
    // and the caller cannot tell this from a real point there.
    if (mask == nullptr || mask->IsBogus() || !mask->PickMaskPoint(result))
        return TVector3f{0, 0, 0};
    mask->MapToUnitCube(result);
    result = Rotate(result, mask->PitchAngle(), mask->TurnAngle(), mask->RollAngle());
    const TGLCoordinates3& scale = *mask->Scale();
    const TGLCoordinates3& position = *mask->Position();
    // The point lies between -0.5 and 0.5 before turning, so the scale is the full extent of the
    // volume in scene units. For 0.25, a scale of 2 and a position of 10 the result is 10.5.
    // Scaling comes after the turn and so acts along the fixed axes, not along the turned mask's
    // own.
    result[0] = result[0] * scale.X() + position.X();
    result[1] = result[1] * scale.Y() + position.Y();
    result[2] = result[2] * scale.Z() + position.Z();
    return result;
}

TVector3f TGLEParticleMasksManager::TargetParticlePositionFromMask(TGLBaseSceneObject* TargetObject,
                                                                   const std::string& MaskName) const
{
    TVector3f result{0, 0, 0};
    if (TargetObject == nullptr)
        return result;
    TGLEParticleMask* mask = ParticleMaskByName(MaskName);
    if (mask == nullptr || mask->IsBogus() || !mask->PickMaskPoint(result))
        return TVector3f{0, 0, 0};
    mask->MapToUnitCube(result);
    // The object's angles are added to the mask's axis by axis, and the sums are applied in a
    // single turn.
    result = Rotate(result, mask->PitchAngle() + TargetObject->PitchAngle(),
                    mask->TurnAngle() + TargetObject->TurnAngle(), mask->RollAngle() + TargetObject->RollAngle());
    const TVector at = TargetObject->AbsolutePosition();
    const TGLCoordinates& targetScale = *TargetObject->Scale();
    const TGLCoordinates3& scale = *mask->Scale();
    const TGLCoordinates3& position = *mask->Position();
    // Both scales multiply the point, while the mask's position is added unscaled and unturned.
    // With the object at 100, a point at 0.25, scales of 2 and 3 and a position of 10, this gives
    // 100 + (1.5 + 10) = 111.5.
    result[0] = at[0] + (result[0] * scale.X() * targetScale.X() + position.X());
    result[1] = at[1] + (result[1] * scale.Y() * targetScale.Y() + position.Y());
    result[2] = at[2] + (result[2] * scale.Z() * targetScale.Z() + position.Z());
    return result;
}

void TGLEParticleMasksManager::SetParticlePositionFromMask(TGLParticle* Particle, const std::string& MaskName) const
{
    // A nil particle is ignored, but a failed pick is not: the particle is then moved to the
    // origin.
    if (Particle != nullptr)
        Particle->Position = CreateParticlePositionFromMask(MaskName);
}

void TGLEParticleMasksManager::SetParticlePositionFromMaskTarget(TGLParticle* Particle, const std::string& MaskName,
                                                                 TGLBaseSceneObject* TargetObject) const
{
    // As above, and a nil target object likewise sends the particle to the origin.
    if (Particle != nullptr)
        Particle->Position = TargetParticlePositionFromMask(TargetObject, MaskName);
}

// ---- Unit start-up ----

void GLEParticleMasksManagerInitialization()
{
    // Registering the manager is enough for the masks too, as their collection creates them from
    // the item class given to its constructor.
    RegisterClasses({TGLEParticleMasksManager::StaticClass()});
}

void GLEParticleMasksManagerFinalization()
{
    UnRegisterClass(TGLEParticleMasksManager::StaticClass());
}

} // namespace vx
