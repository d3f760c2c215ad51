/*
 * DoProgress turns the followed object's position into a centre and a side vector, MarkFromSide
 * makes a pair of edge points from them, and the pair form of CreateMark stores the pair in a ring
 * and trims old ones. RebuildMesh then copies the live part of the ring, oldest first, into the
 * mesh. start_, write_ and count_ describe the ring, while the last position, last points and
 * texture coordinate link each mark to the one before it.
 */
#include "engine/effects/GLTrail.h"

#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

TGLTrail::TGLTrail(TComponent* AOwner) : TGLMesh(AOwner)
{
    Vertices()->Clear();
    SetMode(mmTriangleStrip);
    // The vertex format must carry normal, colour and texture coordinate, because RebuildMesh
    // writes whole records and fades by vertex colour.
    SetVertexMode(vmVNCT);
    Material()->SetBlendingMode(bmAdditive);
    // The ribbon is a single sheet and can be seen from either side.
    Material()->SetFaceCulling(fcNoCull);
}

TGLTrail::~TGLTrail()
{
    // Withdraws the free notification, so the followed object does not call a destroyed trail.
    SetTrailObject(nullptr);
}

void TGLTrail::Publish(TPublisher& p)
{
    using C = TGLTrail;
    // Compared with a default no Single value equals: always written.
    p.Property("AntiZFightOffset", &C::AntiZFightOffset);
    p.Property("VertLimit", &C::VertLimit).Default(150);
    p.Property("TimeLimit", &C::TimeLimit);
    p.Property("MinDistance", &C::MinDistance);
    p.Property("Alpha", &C::Alpha);
    p.Property("AlphaFade", &C::AlphaFade).Default(true);
    p.Property("UVScale", &C::UVScale);
    p.Property("MarkStyle", &C::MarkStyle).Default(msFaceCamera);
    p.Property("TrailObject", &C::TrailObject, &C::SetTrailObject);
    p.Property("MarkWidth", &C::MarkWidth);
    p.Property("Enabled", &C::Enabled).Default(true);
}

// Keeps the free notification on the current object only. The last points are not reset, so the
// ribbon runs on from the former object's last mark to the new object.
void TGLTrail::SetTrailObject(TGLBaseSceneObject* value)
{
    if (value == trailObject_)
        return;
    if (trailObject_ != nullptr)
        trailObject_->RemoveFreeNotification(this);
    trailObject_ = value;
    if (trailObject_ != nullptr)
        trailObject_->FreeNotification(this);
}

void TGLTrail::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == trailObject_)
        trailObject_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

void TGLTrail::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // Old marks age only inside CreateMark, so while the trail is disabled or has no object, the
    // progress steps leave the ribbon as it stands.
    if (Enabled && trailObject_ != nullptr)
        CreateMark(trailObject_, MarkWidth, progressTime.newTime);
}

TAffineVector TGLTrail::FaceCameraSide(TGLStage* scene, const TAffineVector& pos) const
{
    // Without a camera the ribbon has no side: both points sit on the object.
    if (scene == nullptr || scene->CurrentGLCamera() == nullptr)
        return TAffineVector{};
    // The side is perpendicular both to the path and to the line to the camera, so the ribbon
    // shows its flat face. Moving from the origin to (1, 0, 0) with the camera at (1, 0, 5) gives
    // m = (-1, 0, 0), c = (0, 0, 5) and the side (0, -1, 0).
    const TAffineVector m = VectorSubtract(lastPosition_, pos);
    const TAffineVector c = VectorSubtract(AffineVectorMake(scene->CurrentGLCamera()->AbsolutePosition()), pos);
    return VectorNormalize(VectorCrossProduct(c, m));
}

void TGLTrail::CreateMark(TGLBaseSceneObject* obj, float width, double CurrentTime)
{
    const TAffineVector pos = AffineVectorMake(obj->AbsolutePosition());
    TAffineVector d{};
    switch (MarkStyle) {
    case msUp:
        d = AffineVectorMake(obj->AbsoluteUp());
        break;
    case msDirection:
        d = AffineVectorMake(obj->AbsoluteDirection());
        break;
    case msRight:
        d = AffineVectorMake(obj->AbsoluteRight());
        break;
    case msFaceCamera:
        // Here the camera comes from the followed object's scene, not from the trail's own.
        d = FaceCameraSide(obj->Scene(), pos);
        break;
    default:
        Assert(false, "Error: unknown type!");
    }
    MarkFromSide(pos, d, width, CurrentTime);
}

void TGLTrail::CreateMark(const TAffineVector& APos, const TAffineVector& ADir, const TAffineVector& AUp, float AWidth,
                          double ACurrentTime)
{
    TAffineVector d{};
    switch (MarkStyle) {
    case msUp:
        d = AUp;
        break;
    case msDirection:
        d = ADir;
        break;
    case msRight:
        // For example, up (0, 1, 0) and direction (0, 0, 1) give (1, 0, 0).
        d = VectorNormalize(VectorCrossProduct(AUp, ADir));
        break;
    case msFaceCamera:
        d = FaceCameraSide(Scene(), APos);
        break;
    default:
        Assert(false, "Error: unknown type!");
    }
    MarkFromSide(APos, d, AWidth, ACurrentTime);
}

void TGLTrail::MarkFromSide(const TAffineVector& pos, TAffineVector d, float width, double CurrentTime)
{
    // width counts to each side, so with a unit side vector a width of 0.5 makes a ribbon 1
    // across.
    d = VectorScale(d, width);
    TAffineVector a = VectorSubtract(pos, d);
    TAffineVector b = VectorAdd(pos, d);
    // Points that would fall behind the previous mark are pinned to it, so sharp turns do not fold the ribbon.
    const TAffineVector mv = VectorSubtract(pos, lastPosition_);
    // The negated test also pins a point when the product is 0 or NaN. For an object that has not
    // moved, mv is 0, both points are pinned and the distance comes out as 0, which a positive
    // MinDistance refuses.
    if (!(VectorDotProduct(VectorSubtract(a, lastPosition_), mv) > 0))
        a = lastP1_;
    if (!(VectorDotProduct(VectorSubtract(b, lastPosition_), mv) > 0))
        b = lastP2_;
    // A refused mark leaves the last position alone, so small steps add up until they reach
    // MinDistance.
    if (CreateMark(a, b, CurrentTime))
        lastPosition_ = pos;
}

bool TGLTrail::CreateMark(const TAffineVector& p1, const TAffineVector& p2, double CurrentTime)
{
    // The distance is the mean over both edges: if one moved 1 and the other 3, dist is 2, and a
    // UVScale of 4 advances the texture by 0.5. UVScale is a divisor and must not be 0.
    const float dist = (VectorDistance(p1, lastP1_) + VectorDistance(p2, lastP2_)) / 2;
    const float step = dist / UVScale;
    const float s = uvAccum_ + step;
    // write_ moves in twos and cMaxVerts is even, so after this wrap slot w + 1 is still inside
    // the arrays.
    if (write_ >= cMaxVerts)
        write_ = 0;
    // Written even when refused: the slot is then outside the live range and the next pair overwrites it.
    const auto w = static_cast<size_t>(write_);
    positions_[w] = p2;
    texPoints_[w] = TTexPoint{s, 0};
    positions_[w + 1] = p1;
    texPoints_[w + 1] = TTexPoint{s, 1};
    times_[w] = CurrentTime;
    times_[w + 1] = CurrentTime;

    bool changed = false;
    const bool accepted = dist >= MinDistance;
    if (accepted) {
        count_ += 2;
        write_ += 2;
        uvAccum_ += step;
        lastP1_ = p1;
        lastP2_ = p2;
        changed = true;
    }
    // A limit beyond the ring or below zero would let the live range overrun the ring.
    const int32_t limit = std::clamp(VertLimit, 0, cMaxVerts);
    if (limit < count_) {
        // Drops the oldest vertices: with a limit of 150 and 152 live, start_ moves on by 2.
        start_ += count_ - limit;
        count_ = limit;
        changed = true;
    }
    if (TimeLimit > 0) {
        // Both vertices of a pair carry the same time, so they expire in the same call. start_ may
        // already stand past the last slot here, hence the remainder.
        while (count_ > 0 && CurrentTime - times_[static_cast<size_t>(start_ % cMaxVerts)] > TimeLimit) {
            ++start_;
            --count_;
            changed = true;
        }
    }
    if (start_ >= cMaxVerts)
        start_ -= cMaxVerts;
    // A refused mark can still change the mesh, when the trimming above removed vertices.
    if (changed)
        RebuildMesh();
    return accepted;
}

void TGLTrail::RebuildMesh()
{
    TVertexList* list = Vertices();
    TColorVector color = Material()->FrontProperties()->Diffuse()->Color();
    // Alpha rises from 0 at the oldest vertex: with 4 vertices and Alpha 1 it goes 0, 0.25, 0.5,
    // 0.75. The test avoids dividing by zero for an empty ribbon.
    const float fadeStep = count_ > 0 ? Alpha / static_cast<float>(count_) : 0;
    list->BeginUpdate();
    // A ribbon of unchanged length (the usual case once the limit is reached) is rewritten in place.
    const bool inPlace = list->Count() == count_;
    if (!inPlace) {
        list->Clear();
        list->SetCapacity(count_);
    }
    // Writing through this pointer needs TVertexData to match the list's own record layout
    // exactly.
    TVertexData* records = inPlace ? reinterpret_cast<TVertexData*>(list->FirstEntry()) : nullptr;
    auto slot = static_cast<size_t>(start_ % cMaxVerts);
    for (int32_t i = 0; i < count_; ++i) {
        color[3] = AlphaFade ? static_cast<float>(i) * fadeStep : Alpha;
        // Shifts each later vertex a little further, so parts of the ribbon that cross do not lie
        // at the same depth. Vertex 149 is moved by about 0.004.
        const float offset = static_cast<float>(i) * AntiZFightOffset;
        const TVertexData record{texPoints_[slot], color, TAffineVector{0, 0, 0}, VectorAdd(positions_[slot], offset)};
        if (inPlace)
            records[i] = record;
        else
            list->AddVertex(record);
        // The live range may run over the end of the arrays and go on at slot 0.
        if (++slot == cMaxVerts)
            slot = 0;
    }
    list->EndUpdate();
}

void TGLTrail::ClearMarks()
{
    // The arrays keep their old contents; count_ at 0 is what makes them dead.
    Vertices()->Clear();
    start_ = 0;
    write_ = 0;
    count_ = 0;
}

void GLTrailInitialization()
{
    RegisterClasses({TGLTrail::StaticClass()});
}

void GLTrailFinalization()
{
    UnRegisterClass(TGLTrail::StaticClass());
}

} // namespace vx
