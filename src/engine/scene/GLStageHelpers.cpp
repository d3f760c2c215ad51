// The helper objects of the scene: the immaterial base, the camera-invariant object, the objects that hand their
// drawing to code (direct OpenGL, render point) and the proxy that draws another object at its own place.
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLStage.h"

namespace vx {

namespace {

// The stage buffer of the frame rci describes; the scene's current buffer when rci names none.
TGLStageBuffer* FrameBuffer(TGLBaseSceneObject* object, const TRenderContextInfo& rci)
{
    // The cast gives null both for an empty rci.buffer and for one of another class, so either
    // case falls through to the scene's buffer.
    if (auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer))
        return buffer;
    // An object outside a scene gets null here, and the caller has to test for it, as
    // TGLCameraInvariantObject::DoRender does with its assert.
    return object->Scene() != nullptr ? object->Scene()->CurrentBuffer() : nullptr;
}

} // namespace

// ---- Immaterial objects ----

void TGLImmaterialSceneObject::Publish(TPublisher& p)
{
    using O = TGLImmaterialSceneObject;
    p.Property("ObjectsSorting", &O::ObjectsSorting, &O::SetObjectsSorting).Default(osInherited);
    p.Property("VisibilityCulling", &O::VisibilityCulling, &O::SetVisibilityCulling).Default(vcInherited);
    p.Property("Direction", &O::Direction, &O::SetDirection);
    p.Property("PitchAngle", &O::PitchAngle, &O::SetPitchAngle);
    p.Property("Position", &O::Position, &O::SetPosition);
    p.Property("RollAngle", &O::RollAngle, &O::SetRollAngle);
    p.Property("Scale", &O::Scale, &O::SetScale);
    p.Property("ShowAxes", &O::ShowAxes, &O::SetShowAxes).Default(false);
    p.Property("TurnAngle", &O::TurnAngle, &O::SetTurnAngle);
    p.Property("Up", &O::Up, &O::SetUp);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
    p.Property("OnProgress", &O::OnProgress);
    p.Property("Behaviours", &O::Behaviours, &O::SetBehaviours).Stored(false);
    p.Property("Effects", &O::Effects, &O::SetEffects).Stored(false);
    p.Property("Hint", &O::Hint, &O::SetHint);
}

// Draws without applying a material, so the object appears with whatever OpenGL state is current;
// the children follow the object itself.
void TGLImmaterialSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (renderSelf) {
        // A direct-draw object issues its commands anew on each call. While amalgamating,
        // BuildList also runs inline instead of going through a display list of the object's own.
        // The other objects replay the list that GetHandle names.
        if (ObjectStyle().Contains(osDirectDraw) || rci.amalgamating)
            BuildList(rci);
        else
            glCallList(GetHandle(rci));
    }
    if (renderChildren)
        RenderChildren(0, GetCount() - 1, rci);
}

// ---- Camera-invariant objects ----

void TGLCameraInvariantObject::Assign(TPersistent* Source)
{
    // The mode is written straight to the field, so this step sends no NotifyChange. A source of
    // another class skips it and is left to the inherited Assign.
    if (auto* source = dynamic_cast<TGLCameraInvariantObject*>(Source))
        camInvarianceMode_ = source->camInvarianceMode_;
    inherited::Assign(Source);
}

void TGLCameraInvariantObject::SetCamInvarianceMode(TGLCameraInvarianceMode value)
{
    if (AssignIfChanged(camInvarianceMode_, value))
        NotifyChange(this);
}

// Replaces the modelview matrix with one that ignores the camera's position or orientation, lets
// the inherited method draw under it, then undoes the change. Children are drawn inside the same
// bracket and so share the invariance.
void TGLCameraInvariantObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // The plain mode leaves before the buffer is looked up, so an object that is not invariant can
    // be drawn without one.
    if (camInvarianceMode_ == cimNone) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    TGLStageBuffer* buffer = FrameBuffer(this, rci);
    Assert(buffer != nullptr, "No buffer to render into");
    // Paired with the glPopMatrix in the outer catch and the one at the end, so the OpenGL stack
    // is balanced even when drawing code throws.
    glPushMatrix();
    try {
        switch (camInvarianceMode_) {
        case cimPosition:
            // Starts again from the buffer's matrix and moves to the camera, so the object's own
            // position counts from there. With a plain view matrix, a camera at (10, 0, 5) and an
            // object at (0, 0, -3), the object is drawn at world (10, 0, 2).
            glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
            glTranslatef(rci.cameraPosition[0], rci.cameraPosition[1], rci.cameraPosition[2]);
            break;
        case cimOrientation:
            // Drops the view and the parents' transformations. The scale turns y and z round, so a
            // point at (0, 0, 5) lands at (0, 0, -5), which is in front of an OpenGL eye looking
            // down its negative z axis.
            glLoadIdentity();
            glScalef(1, -1, -1);
            break;
        default:
            Assert(false, "Unknown camera invariance mode");
        }
        // Both modes have just overwritten the current matrix, and the object's own transformation
        // with it, so it has to be multiplied in again.
        glMultMatrixf(MatrixAsAddress()->at(0).data());
        TMatrix modelView{};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView[0].data());
        // The buffer keeps its own stack of modelview matrices beside OpenGL's. Pushing the real
        // matrix lets code that asks the buffer while drawing, such as a camera-invariant child,
        // see the one in force.
        buffer->PushModelViewMatrix(modelView);
        // A second try block, because the buffer's matrix may be popped only after the push above
        // has succeeded; a failure before that needs glPopMatrix alone.
        try {
            inherited::DoRender(rci, renderSelf, renderChildren);
        } catch (...) {
            buffer->PopModelViewMatrix();
            throw;
        }
        buffer->PopModelViewMatrix();
    } catch (...) {
        glPopMatrix();
        throw;
    }
    glPopMatrix();
}

// ---- Direct OpenGL ----

TGLDirectOpenGL::TGLDirectOpenGL(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    // Direct drawing goes with useBuildList_ being false, and SetUseBuildList keeps the two in
    // step afterwards. The second style is set because the event may change colours or face
    // winding.
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDirectDraw);
    styles.Include(osDoesTemperWithColorsOrFaceWinding);
    SetObjectStyle(styles);
}

void TGLDirectOpenGL::Publish(TPublisher& p)
{
    using O = TGLDirectOpenGL;
    p.Property("UseBuildList", &O::UseBuildList, &O::SetUseBuildList).Default(false);
    p.Property("OnRender", &O::OnRender);
    p.Property("Blend", &O::Blend, &O::SetBlend).Default(false);
}

void TGLDirectOpenGL::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLDirectOpenGL*>(Source)) {
        // Uses the setter so that the osDirectDraw style follows the copied flag; a bare field
        // copy would leave DoRender on the old path.
        SetUseBuildList(source->useBuildList_);
        OnRender = source->OnRender;
        OnProgress = source->OnProgress;
        blend_ = source->blend_;
    }
    inherited::Assign(Source);
}

// The extent of what OnRender draws is not known here, so the object reports zero size on all
// three axes.
TVector TGLDirectOpenGL::AxisAlignedDimensionsUnscaled()
{
    return TVector{0, 0, 0, 1};
}

void TGLDirectOpenGL::BuildList(TRenderContextInfo& rci)
{
    // With no event nothing is drawn, and the texture coordinate mapping stays as it was.
    if (!OnRender)
        return;
    // The mapping is global and may have been left elsewhere, for instance on null by PickObjects,
    // so it is set before the event issues texture coordinates.
    xglMapTexCoordToMain();
    OnRender(this, rci);
}

// The inherited DoRender looks at the style and not at useBuildList_, so the flag takes effect
// through osDirectDraw. With it excluded, drawing goes through the display list, and OnRender no
// longer runs at every draw.
void TGLDirectOpenGL::SetUseBuildList(bool value)
{
    if (!AssignIfChanged(useBuildList_, value))
        return;
    TGLObjectStyles styles = ObjectStyle();
    if (value)
        styles.Exclude(osDirectDraw);
    else
        styles.Include(osDirectDraw);
    SetObjectStyle(styles);
}

void TGLDirectOpenGL::SetBlend(bool value)
{
    if (AssignIfChanged(blend_, value))
        StructureChanged();
}

// ---- Render points ----

TGLRenderPoint::TGLRenderPoint(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    // Registering and unregistering callbacks sends no change notice. Direct drawing is what makes
    // the next frame pick up the new set, where a compiled list would go on replaying the old one.
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDirectDraw);
    styles.Include(osDoesTemperWithColorsOrFaceWinding);
    SetObjectStyle(styles);
}

TGLRenderPoint::~TGLRenderPoint()
{
    // Has to happen in this destructor, while the object handed to the notifications is still a
    // whole render point.
    Clear();
}

void TGLRenderPoint::BuildList(TRenderContextInfo& rci)
{
    // A callback may unregister itself or others while the list is walked: UnRegisterCallBack moves the walk
    // back over what it erases before it, so that the callback after each one is still called.
    const std::ptrdiff_t outerWalk = walking_;
    try {
        // The size is read again on each turn, so a callback registered during the walk is called
        // in that same walk.
        for (walking_ = 0; walking_ < static_cast<std::ptrdiff_t>(callBacks_.size()); ++walking_) {
            // A copy, because the callback may erase its own entry or make the vector reallocate
            // while it is running.
            const TDirectRenderEvent event = callBacks_[static_cast<size_t>(walking_)];
            event(this, rci);
        }
    } catch (...) {
        walking_ = outerWalk;
        throw;
    }
    walking_ = outerWalk;
}

void TGLRenderPoint::RegisterCallBack(const TDirectRenderEvent& renderEvent, const TNotifyEvent& renderPointFreed)
{
    // The two vectors run in parallel: entry i of one belongs to entry i of the other, so each
    // change must touch both. Duplicates are accepted, and an event registered twice is called
    // twice per draw.
    callBacks_.push_back(renderEvent);
    freeCallBacks_.push_back(renderPointFreed);
}

// Removes the first entry equal to the event and its notification, without calling that
// notification. An unknown event changes nothing.
void TGLRenderPoint::UnRegisterCallBack(const TDirectRenderEvent& renderEvent)
{
    for (size_t i = 0; i < callBacks_.size(); ++i)
        if (callBacks_[i] == renderEvent) {
            callBacks_.erase(callBacks_.begin() + static_cast<std::ptrdiff_t>(i));
            freeCallBacks_.erase(freeCallBacks_.begin() + static_cast<std::ptrdiff_t>(i));
            // With A, B, C, D registered and C running at 2, removing B leaves A, C, D and moves
            // walking_ to 1; the loop then steps to 2, which is D. Without the step back D would
            // be missed. Removing D itself, at 3, needs no correction.
            if (static_cast<std::ptrdiff_t>(i) <= walking_)
                --walking_;
            return;
        }
}

void TGLRenderPoint::Clear()
{
    // Each registration leaves before it is told, so that one that unregisters itself from its notification
    // costs no other registration its notification.
    while (!callBacks_.empty()) {
        // Copied out before the entries are popped, since the pop destroys the stored one. Taking
        // from the back tells the latest registration first.
        const TNotifyEvent freed = freeCallBacks_.back();
        callBacks_.pop_back();
        freeCallBacks_.pop_back();
        freed(this);
    }
}

// ---- Proxies ----

TGLProxyObject::TGLProxyObject(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    TGLObjectStyles styles = ObjectStyle();
    // The proxy draws whatever its master draws, which may change colours or face winding.
    styles.Include(osDoesTemperWithColorsOrFaceWinding);
    SetObjectStyle(styles);
}

TGLProxyObject::~TGLProxyObject()
{
    // Going through the setter also withdraws the free notification, so the master does not keep a
    // reference to a proxy that is gone.
    SetMasterObject(nullptr);
}

void TGLProxyObject::Publish(TPublisher& p)
{
    using O = TGLProxyObject;
    p.Property("MasterObject", &O::MasterObject, &O::SetMasterObject);
    p.Property("ProxyOptions", &O::ProxyOptions, &O::SetProxyOptions)
        .Default(TGLProxyObjectOptions{pooEffects, pooObjects, pooTransformation}.Bits());
    p.Property("ObjectsSorting", &O::ObjectsSorting, &O::SetObjectsSorting).Default(osInherited);
    p.Property("Direction", &O::Direction, &O::SetDirection);
    p.Property("PitchAngle", &O::PitchAngle, &O::SetPitchAngle);
    p.Property("Position", &O::Position, &O::SetPosition);
    p.Property("RollAngle", &O::RollAngle, &O::SetRollAngle);
    p.Property("Scale", &O::Scale, &O::SetScale);
    p.Property("ShowAxes", &O::ShowAxes, &O::SetShowAxes).Default(false);
    p.Property("TurnAngle", &O::TurnAngle, &O::SetTurnAngle);
    p.Property("Up", &O::Up, &O::SetUp);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
    p.Property("OnProgress", &O::OnProgress);
    p.Property("Behaviours", &O::Behaviours, &O::SetBehaviours).Stored(false);
}

void TGLProxyObject::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLProxyObject*>(Source))
        SetMasterObject(source->masterObject_);
    inherited::Assign(Source);
}

void TGLProxyObject::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value == masterObject_)
        return;
    // A master that is this proxy, or whose chain of proxies leads back to it, is refused and the old master
    // kept, so that a stored world naming such a cycle still loads.
    for (TGLBaseSceneObject* link = value; link != nullptr;) {
        if (link == this)
            return;
        auto* proxy = dynamic_cast<TGLProxyObject*>(link);
        link = proxy != nullptr ? proxy->masterObject_ : nullptr;
    }
    // The old master is released before the pointer changes and the new one is watched after, so
    // notifications match the master currently held.
    if (masterObject_ != nullptr)
        masterObject_->RemoveFreeNotification(this);
    masterObject_ = value;
    if (masterObject_ != nullptr)
        masterObject_->FreeNotification(this);
    StructureChanged();
}

void TGLProxyObject::SetProxyOptions(TGLProxyObjectOptions value)
{
    if (AssignIfChanged(proxyOptions_, value))
        StructureChanged();
}

void TGLProxyObject::Notification(TComponent* AComponent, TOperation Operation)
{
    // The master is going away, so the pointer is just dropped; kept, it would dangle and be used
    // by the next draw.
    if (Operation == opRemove && AComponent == masterObject_)
        masterObject_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

namespace {

// Marks a proxy method as running, so that a proxy reaching itself again through its master (directly or through
// the master's children) answers as if it had no master instead of recursing without end.
struct TProxyVisit {
    bool& flag;
    explicit TProxyVisit(bool& f) : flag(f) { flag = true; }
    // Clears the flag rather than restoring an earlier value, so a visit may be opened only after
    // testing that the flag is false. Being a destructor, it also covers early returns and
    // exceptions.
    ~TProxyVisit() { flag = false; }
    // A copy would clear the flag at its own end while the method is still running.
    TProxyVisit(const TProxyVisit&) = delete;
    TProxyVisit& operator=(const TProxyVisit&) = delete;
};

} // namespace

void TGLProxyObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // A proxy that reaches itself through its master draws nothing the second time.
    if (rendering_)
        return;
    const TProxyVisit visit(rendering_);
    TGLBaseSceneObject* master = masterObject_;
    // Effects depend on pooEffects alone, so a proxy without pooObjects still shows its master's
    // effects.
    const bool postEffects = master != nullptr && proxyOptions_.Contains(pooEffects) && master->HasEffects() &&
                             master->Effects()->Count() > 0;
    if (master != nullptr && proxyOptions_.Contains(pooObjects)) {
        // Saved rather than set to false afterwards, because proxies nest: an inner proxy must
        // hand the flag back still true to the outer one.
        const bool savedProxySubObject = rci.proxySubObject;
        rci.proxySubObject = true;
        // The master's matrix applies to the master only: the proxy's children stay in the proxy's frame. The
        // matrix is read back rather than pushed, so that proxies of proxies cannot overflow the OpenGL stack.
        const bool transformed = proxyOptions_.Contains(pooTransformation);
        TMatrix saved{};
        if (transformed) {
            glGetFloatv(GL_MODELVIEW_MATRIX, saved[0].data());
            glMultMatrixf(master->MatrixAsAddress()->at(0).data());
        }
        auto restore = [&] {
            if (transformed)
                glLoadMatrixf(saved[0].data());
            rci.proxySubObject = savedProxySubObject;
        };
        try {
            // Whether the master's children are drawn depends on the master having some, not on
            // renderChildren, which speaks of the proxy's own children.
            master->DoRender(rci, renderSelf, master->GetCount() > 0);
        } catch (...) {
            restore();
            throw;
        }
        restore();
        // The master's material does not stay applied beyond the master.
        if (rci.GLStates != nullptr)
            rci.GLStates->UnApplyDeferred();
    }
    if (renderChildren && GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
    // Comes after the matrix has been restored, so the effects are drawn in the proxy's frame
    // without the master's own matrix.
    if (postEffects)
        master->Effects()->RenderPostEffects(Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr, rci);
    ClearStructureChanged();
}

TVector TGLProxyObject::BarycenterAbsolutePosition()
{
    if (masterObject_ == nullptr || visiting_.barycenter)
        return inherited::BarycenterAbsolutePosition();
    const TProxyVisit visit(visiting_.barycenter);
    // The master's barycenter offset, taken as a shift of the proxy's position in its parent's frame.
    const TVector offset =
        VectorSubtract(masterObject_->BarycenterAbsolutePosition(), masterObject_->AbsolutePosition());
    // The fourth component is 0, so LocalToAbsolute turns and scales the shift without adding the
    // parent's position.
    const TVector shift{offset[0], offset[1], offset[2], 0};
    TGLBaseSceneObject* parent = Parent();
    const bool parentMoves = parent != nullptr && dynamic_cast<TGLStageRootObject*>(parent) == nullptr;
    // With a master at (5, 0, 0) whose barycenter is (5, 2, 0), the shift is (0, 2, 0); a proxy at
    // (10, 0, 0) directly under the root then answers (10, 2, 0).
    return VectorAdd(AbsolutePosition(), parentMoves ? parent->LocalToAbsolute(shift) : shift);
}

TVector TGLProxyObject::AxisAlignedDimensionsUnscaled()
{
    if (masterObject_ == nullptr || visiting_.dimensions)
        return inherited::AxisAlignedDimensionsUnscaled();
    const TProxyVisit visit(visiting_.dimensions);
    return masterObject_->AxisAlignedDimensionsUnscaled();
}

bool TGLProxyObject::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                      PVector intersectNormal)
{
    if (masterObject_ == nullptr || visiting_.rayCast)
        return false;
    const TProxyVisit visit(visiting_.rayCast);
    // The ray is taken into the proxy's frame and from there out through the master's. With
    // unrotated objects, a proxy at (10, 0, 0) and a master at (0, 0, 5), a start of (10, 0, 20)
    // becomes (0, 0, 20) and then (0, 0, 25).
    const TVector localStart = masterObject_->LocalToAbsolute(AbsoluteToLocal(rayStart));
    // Scales in either frame change the length, so the direction is normalised before the master
    // sees it.
    const TVector localVector = VectorNormalize(masterObject_->LocalToAbsolute(AbsoluteToLocal(rayVector)));
    TVector point{};
    TVector normal{};
    if (!masterObject_->RayCastIntersect(localStart, localVector, &point, &normal))
        return false;
    // The way back is the same path reversed. The outputs are written only on a hit, and either
    // pointer may be null.
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(masterObject_->AbsoluteToLocal(point));
    if (intersectNormal != nullptr)
        *intersectNormal = LocalToAbsolute(masterObject_->AbsoluteToLocal(normal));
    return true;
}

TGLSilhouette* TGLProxyObject::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    if (masterObject_ == nullptr || visiting_.silhouette)
        return nullptr;
    const TProxyVisit visit(visiting_.silhouette);
    return masterObject_->GenerateSilhouette(silhouetteParameters);
}

} // namespace vx
