/*
 * Each tick of the cadencer enters at DoProgress, which has BuildBolt displace a row of points
 * along z, turn it towards Target and store it in points_, then notifies the objects of the
 * attached effects. Render later reads those points through the effect's manager pointer and
 * changes none of them. The manager's client list and each effect's manager_ are two ends of one
 * link: AttachThorEffect and DetachThorEffect write both, and SetManager goes through them. A
 * streamed effect holds only a manager name until Loaded looks it up.
 */
#include "engine/effects/GLThorFX.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorLists.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLManager.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>

namespace vx {

// ---- TGLThorFXManager ----

TGLThorFXManager::TGLThorFXManager(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner), target_(std::make_unique<TGLCoordinates3>(this, TVector{0, 1, 0, 1}, csPoint)),
      innerColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1})),
      outerColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 1, 1})),
      coreColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}))
{
    // The registry is where TGLBThorFX::Loaded looks a manager up by name.
    RegisterManager(this);
    // Under the additive blending in Render, alpha 0 adds nothing, so a glow star fades out
    // completely at its rim.
    outerColor_->SetAlpha(0);
    // Allocates the points but leaves np_ at 0, so nothing is drawn before the first BuildBolt.
    ResizeBoltPoints();
}

TGLThorFXManager::~TGLThorFXManager()
{
    // Ticks are stopped first, then the effects lose their pointer to this manager, so neither
    // side can call into a destroyed object.
    SetCadencer(nullptr);
    DetachAllEffects();
    DeRegisterManager(this);
}

void TGLThorFXManager::Publish(TPublisher& p)
{
    using C = TGLThorFXManager;
    p.Property("Target", &C::Target, &C::SetTarget);
    p.Property("Cadencer", &C::Cadencer, &C::SetCadencer);
    // Always written: the construction value differs from what a skipped property would stand for.
    p.Property("Maxpoints", &C::Maxpoints, &C::SetMaxpoints);
    // Plain fields need no setter: Render reads GlowSize at each drawing, and BuildBolt reads
    // Vibrate and Wildness at the next tick.
    p.Property("GlowSize", &C::GlowSize);
    p.Property("Vibrate", &C::Vibrate);
    p.Property("InnerColor", &C::InnerColor, &C::SetInnerColor);
    p.Property("OuterColor", &C::OuterColor, &C::SetOuterColor);
    p.Property("CoreColor", &C::CoreColor, &C::SetCoreColor);
    p.Property("Disabled", &C::Disabled);
    p.Property("Core", &C::Core);
    p.Property("Glow", &C::Glow);
    p.Property("Wildness", &C::Wildness);
    p.Property("OnCalcPoint", &C::OnCalcPoint);
}

// Keeps np_ <= maxpoints_ == points_.size(), which Render relies on when it indexes Points().
// Going from 64 to 10 points cuts a finished bolt to its first 10; going up leaves np_ alone until
// the next BuildBolt fills the new points.
void TGLThorFXManager::ResizeBoltPoints()
{
    points_.resize(static_cast<size_t>(maxpoints_), TThorpoint{});
    np_ = std::min(np_, maxpoints_);
}

void TGLThorFXManager::SetTarget(TGLCoordinates3* value)
{
    // The manager keeps its own coordinates object and only hands value to Assign. The bolt turns
    // to the new place at the next BuildBolt.
    target_->Assign(value);
    ResizeBoltPoints();
}

void TGLThorFXManager::SetMaxpoints(int32_t value)
{
    value = std::max(value, 0);
    if (value == maxpoints_)
        return;
    maxpoints_ = value;
    ResizeBoltPoints();
}

// Copies the colour value into the manager's own object, so the caller keeps ownership of value,
// which must not be null.
void TGLThorFXManager::SetColor(TGLColor* target, TGLColor* value)
{
    if (value == target)
        return;
    target->SetColor(value->Color());
    ResizeBoltPoints();
}

void TGLThorFXManager::SetInnerColor(TGLColor* value)
{
    SetColor(innerColor_.get(), value);
}

void TGLThorFXManager::SetOuterColor(TGLColor* value)
{
    SetColor(outerColor_.get(), value);
}

void TGLThorFXManager::SetCoreColor(TGLColor* value)
{
    SetColor(coreColor_.get(), value);
}

void TGLThorFXManager::SetCadencer(TGLCadencer* value)
{
    if (cadencer_ == value)
        return;
    // Leaves the old cadencer before joining the new one, so the manager is not ticked by both.
    if (cadencer_ != nullptr)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_ != nullptr)
        cadencer_->Subscribe(this);
}

void TGLThorFXManager::Notification(TComponent* AComponent, TOperation Operation)
{
    // The cadencer is going away, so the pointer is dropped without UnSubscribe, and a later
    // SetCadencer will not touch it.
    if (Operation == opRemove && AComponent == cadencer_)
        cadencer_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

// Ignores null and an effect already in the list, so no effect is notified twice per tick. The
// effect must already have left its former manager, which SetManager sees to.
void TGLThorFXManager::AttachThorEffect(TGLBThorFX* effect)
{
    if (effect == nullptr || std::find(clients_.begin(), clients_.end(), effect) != clients_.end())
        return;
    clients_.push_back(effect);
    effect->manager_ = this;
}

void TGLThorFXManager::DetachThorEffect(TGLBThorFX* effect)
{
    if (effect == nullptr)
        return;
    effect->manager_ = nullptr;
    std::erase(clients_, effect);
}

void TGLThorFXManager::DetachAllEffects()
{
    // The pointers are cleared directly because DetachThorEffect would erase from the vector being
    // walked.
    for (TGLBThorFX* client : clients_)
        client->manager_ = nullptr;
    clients_.clear();
}

// The bolt is built before the notifications, so a redraw they cause finds the new points. An
// effect without an owner object is passed over.
void TGLThorFXManager::DoProgress(const TProgressTimes&)
{
    if (!Disabled)
        BuildBolt();
    for (TGLBThorFX* client : clients_)
        if (TGLBaseSceneObject* object = client->GetOwnerObject())
            object->NotifyChange(client);
}

// Sets coordinate c of the middle point, then recurses into both halves until no point lies
// between the ends. lh and rh are the heights at the ends; the middle gets their mean plus a
// random offset of up to half of s * Wildness either way. With 64 points and Wildness 1 the first
// span, 0 to 63, allows about 0.49 and the next, 0 to 31, about 0.24, so the detail gets finer as
// the spans shrink.
void TGLThorFXManager::DisplaceSegment(int32_t left, int32_t right, float lh, float rh, size_t c)
{
    const int32_t mid = (left + right) / 2;
    const bool odd = (left + right) % 2 == 1;
    const float s = static_cast<float>(right - left) / static_cast<float>(maxpoints_);
    const float midh = static_cast<float>(Random() * s * Wildness + (lh + rh) / 2 - s * Wildness / 2);
    // Vibrate shakes only the stored point; the halves receive midh without it, so the shake does
    // not spread to neighbouring points.
    points_[static_cast<size_t>(mid)].Position[c] = static_cast<float>(Random() * Vibrate - Vibrate / 2 + midh);
    if (odd)
        points_[static_cast<size_t>(right - 1)].Position[c] = points_[static_cast<size_t>(right)].Position[c];
    if (mid - left > 1)
        DisplaceSegment(left, mid, lh, midh, c);
    if (right - mid > 1)
        DisplaceSegment(mid, right, midh, rh, c);
}

void TGLThorFXManager::BuildBolt()
{
    // No point counts as valid while the bolt is being built, so if OnCalcPoint throws, a
    // half-turned bolt is not drawn.
    np_ = 0;
    // With no points, the last index would be -1 and the spacing along z a division by zero.
    if (maxpoints_ == 0)
        return;
    // The recursion does not write the end points of a longer bolt, which would otherwise keep the
    // turned coordinates of the previous tick.
    for (TThorpoint& point : points_)
        point.Position = {0, 0, 0, 0};
    // Built along z, turned towards Target afterwards.
    DisplaceSegment(0, maxpoints_ - 1, 0, 0, 0);
    DisplaceSegment(0, maxpoints_ - 1, 0, 0, 1);
    TVector t{target_->X(), target_->Y(), target_->Z(), 0};
    const float len = VectorLength(t);
    float beta = 0;
    float alpha = 0;
    // A target at the origin has no direction: a bolt of length 0 along z.
    if (len > 0) {
        NormalizeVector(t);
        // beta is the angle between z and the target direction, and alpha the turn about z counted
        // from y. The default target (0, 1, 0) gives 90 degrees and 0. The clamp catches a
        // rounding excess over 1, for which acos returns NaN.
        beta = std::acos(std::clamp(t[2], -1.0f, 1.0f));
        alpha = std::atan2(t[0], t[1]);
    }
    // The two turns are the same for every point: their matrices are made once.
    const TMatrix aboutX = CreateRotationMatrix(TAffineVector{1, 0, 0}, beta);
    const TMatrix aboutZ = CreateRotationMatrix(TAffineVector{0, 0, 1}, alpha);
    for (int32_t i = 0; i < maxpoints_; ++i) {
        TVector p = points_[static_cast<size_t>(i)].Position;
        // Points stand len / maxpoints_ apart: with 64 points and a target at distance 64, z runs
        // from 0 to 63.
        p[2] = static_cast<float>(i) / static_cast<float>(maxpoints_) * len;
        // The handler sees the untured bolt, with z as the distance along it, and what it writes
        // to x, y and z is then turned with the rest.
        if (OnCalcPoint)
            OnCalcPoint(this, i, p[0], p[1], p[2]);
        points_[static_cast<size_t>(i)].Position = VectorTransform(VectorTransform(p, aboutX), aboutZ);
    }
    np_ = maxpoints_;
}

// ---- TGLBThorFX ----

TGLBThorFX::TGLBThorFX() : target_(std::make_unique<TGLCoordinates3>(this, TVector{0, 1, 0, 1}, csPoint)) {}

TGLBThorFX::~TGLBThorFX()
{
    // Takes the effect off the manager's list, which holds plain pointers and would be walked at
    // the next tick.
    SetManager(nullptr);
}

void TGLBThorFX::Publish(TPublisher& p)
{
    p.Property("Manager", &TGLBThorFX::Manager, &TGLBThorFX::SetManager);
}

// manager_ is not written here: DetachThorEffect sets it to null and AttachThorEffect to the new
// manager, each together with the client list.
void TGLBThorFX::SetManager(TGLThorFXManager* value)
{
    if (manager_ == value)
        return;
    if (manager_ != nullptr)
        manager_->DetachThorEffect(this);
    if (value != nullptr)
        value->AttachThorEffect(this);
}

void TGLBThorFX::Assign(TPersistent* Source)
{
    // A source of another class fails the cast and leaves the manager as it is.
    if (auto* other = dynamic_cast<TGLBThorFX*>(Source))
        SetManager(other->manager_);
    inherited::Assign(Source);
}

void TGLBThorFX::WriteToFiler(TWriter& writer)
{
    // The 0 is the version ReadFromFiler insists on; both methods must keep the order of integer,
    // then name.
    writer.WriteInteger(0);
    writer.WriteString(manager_ != nullptr ? manager_->Name() : std::string());
}

void TGLBThorFX::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
    managerName_ = reader.ReadString();
    // Drops any manager held before reading; the effect has none until Loaded resolves the stored
    // name.
    SetManager(nullptr);
}

void TGLBThorFX::Loaded()
{
    inherited::Loaded();
    if (managerName_.empty())
        return;
    // The static_cast relies on the lookup being made for this class. The name is cleared even
    // when nothing is found, and the effect then stays without a manager and draws nothing.
    if (TComponent* found = FindManager(TGLThorFXManager::StaticClass(), managerName_))
        SetManager(static_cast<TGLThorFXManager*>(found));
    managerName_.clear();
}

void TGLBThorFX::Render(TGLStageBuffer*, TRenderContextInfo& rci)
{
    if (manager_ == nullptr)
        return;
    const TGLThorFXManager& m = *manager_;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    // Pops on every way out, including the early return for fewer than two points. restoreInner is
    // declared later and so destroyed first, which keeps the pushes and pops nested.
    struct TRestore {
        ~TRestore()
        {
            glPopMatrix();
            glPopAttrib();
        }
    } restore;
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);

    const int32_t n = m.PointCount();
    if (n <= 1)
        return;
    const TThorpoint* points = m.Points();
    TSingleList keys;
    TList order;
    keys.SetCapacity(n);
    order.SetCapacity(n);
    // Only pointers are sorted, by each point's extent along the camera direction; the points keep
    // their bolt order, which the core line needs. The pointers hold as long as the manager does
    // not resize its array, so order must not outlive this call.
    for (int32_t i = 0; i < n; ++i) {
        keys.Add(VectorDotProduct(rci.cameraDirection, points[i].Position));
        order.Add(const_cast<TThorpoint*>(&points[i]));
    }
    QuickSortLists(0, n - 1, &keys, &order);
    TMatrix mv;
    glGetFloatv(GL_MODELVIEW_MATRIX, mv[0].data());
    TAffineVector vx;
    TAffineVector vy;
    // OpenGL stores the matrix by columns, so element 0 of the first three columns is the eye's x
    // axis in object coordinates, and element 1 its y axis. Stars spanned by these two face the
    // viewer. An identity matrix and GlowSize 0.2 give vx = (0.2, 0, 0).
    for (size_t c = 0; c < 3; ++c) {
        vx[c] = mv[c][0] * m.GlowSize;
        vy[c] = mv[c][1] * m.GlowSize;
    }

    glPushMatrix();
    // This mask has no depth bit, so the depth function set below is restored by the outer push of
    // all attributes.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    struct TRestoreInner {
        ~TRestoreInner()
        {
            glPopAttrib();
            glPopMatrix();
        }
    } restoreInner;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);
    glLineWidth(3);
    if (m.Core) {
        // The core is drawn opaque and first, so the glow adds its light on top of it.
        glDisable(GL_BLEND);
        glColor4fv(m.CoreColor()->AsAddress());
        glBegin(GL_LINE_STRIP);
        for (int32_t i = 0; i < n; ++i)
            glVertex3fv(points[i].Position.data());
        glEnd();
    }
    if (m.Glow) {
        glEnable(GL_BLEND);
        auto vertex = [&](const TVector& p, float a, float b) {
            glVertex3f(p[0] + a * vx[0] + b * vy[0], p[1] + a * vx[1] + b * vy[1], p[2] + a * vx[2] + b * vy[2]);
        };
        for (int32_t i = n - 1; i >= 0; --i) {
            const TVector& p = static_cast<const TThorpoint*>(order.Items(i))->Position;
            // An eight-sided star around the point. The corners (1, 1) lie at 1.414 and the others
            // at 1.4 times GlowSize, so it looks nearly round; the ninth rim vertex repeats the
            // first to close the fan.
            glBegin(GL_TRIANGLE_FAN);
            glColor4fv(m.InnerColor()->AsAddress());
            glVertex3f(p[0], p[1], p[2]);
            glColor4fv(m.OuterColor()->AsAddress());
            vertex(p, 1, 1);
            vertex(p, 1.4f, 0);
            vertex(p, 1, -1);
            vertex(p, 0, -1.4f);
            vertex(p, -1, -1);
            vertex(p, -1.4f, 0);
            vertex(p, -1, 1);
            vertex(p, 0, 1.4f);
            vertex(p, 1, 1);
            glEnd();
        }
    }
}

TGLBThorFX* GetOrCreateThorFX(TGLBaseSceneObject* obj, const std::string& name)
{
    TGLObjectEffects* effects = obj->Effects();
    if (name.empty()) {
        const int i = effects->IndexOfClass(XCollectionItemClassOf<TGLBThorFX>());
        if (i >= 0)
            return static_cast<TGLBThorFX*>(effects->Items(i));
        return TXCollectionItem::Create<TGLBThorFX>(effects);
    }
    const int i = effects->IndexOfName(name);
    if (i >= 0) {
        // The name may belong to an effect of another class; throwing avoids adding a second
        // effect under the same name.
        auto* found = dynamic_cast<TGLBThorFX*>(effects->Items(i));
        if (found == nullptr)
            throw EInvalidCast();
        return found;
    }
    TGLBThorFX* created = TXCollectionItem::Create<TGLBThorFX>(effects);
    created->SetName(name);
    return created;
}

// ---- Unit start-up ----

void GLThorFXInitialization()
{
    RegisterClasses({TGLThorFXManager::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBThorFX>());
}

void GLThorFXFinalization()
{
    // Undoes the registrations in reverse order.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBThorFX>());
    UnRegisterClass(TGLThorFXManager::StaticClass());
}

} // namespace vx
