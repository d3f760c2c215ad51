/*
 * Draws an existing scene object, the master, again at the place of a proxy, and answers ray tests
 * for such copies. The DoRender methods here hand RenderProxyFrame a callable; it guards against
 * recursion, sets up matrix and flags, runs the callable, then draws the proxy's children and the
 * master's post effects. The callable lends the master the proxy's colour, library material or
 * frame state just before drawing. Material links live in TLibMaterialLink as a pointer or as a
 * name, and each library change first moves the hooks on the library and then tells the link. The
 * actor proxy swaps its frame state into the shared actor and puts the actor's own back
 * afterwards.
 */
#include "engine/objects/GLProxyObjects.h"

#include "engine/base/GLStrings.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLStageScopes.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

namespace detail {

// The name is copied now because the removal and free paths below must not ask the material for it
// any more. A pending name is left as it is; SetName clears it itself.
void TLibMaterialLink::SetMaterial(TGLLibMaterial* value)
{
    material_ = value;
    materialName_ = value != nullptr ? value->Name() : std::string();
}

std::string TLibMaterialLink::Name(const TGLMaterialLibrary* library) const
{
    // The library's answer wins. The pending name shows through when the library has no name to
    // give or when there is no library, so a holder still reports a name that waits to be
    // resolved.
    std::string result = library != nullptr ? library->GetNameOfLibMaterial(material_) : std::string();
    if (result.empty())
        result = pending_;
    return result;
}

void TLibMaterialLink::SetName(TGLMaterialLibrary* library, const std::string& value, bool loading)
{
    if (library == nullptr) {
        // Stored before the throw, so the name survives the exception and a library set later can
        // still resolve it. While loading, the library reference may not be there yet, so its
        // absence is no error then.
        pending_ = value;
        if (!loading)
            throw ETexture(glsMatLibNotDefined);
        return;
    }
    // LibraryChanged passes pending_ itself as value, so the look-up has to come before the clear.
    // A name the library does not know is dropped, not kept for the next library.
    SetMaterial(library->LibMaterialByName(value));
    pending_.clear();
}

void TLibMaterialLink::LibraryChanged(TGLMaterialLibrary* library)
{
    // A material of the library left behind would be paired with the new one; it goes by its name instead.
    if (material_ != nullptr) {
        // A name already waiting takes precedence over that of the material being let go.
        if (pending_.empty())
            pending_ = materialName_;
        SetMaterial(nullptr);
    }
    // With a material "brick" and a change from one library to another, pending_ becomes "brick",
    // SetName looks it up in the new library and empties pending_ again. A change to nil forgets
    // the name as well, so a library set afterwards starts with no material.
    if (library == nullptr)
        pending_.clear();
    else if (!pending_.empty())
        SetName(library, pending_, true);
}

// The material pointer may dangle here, so it is compared with null and dropped but not followed;
// the name comes from the copy SetMaterial made. Unlike LibraryChanged with nil, this keeps the
// name pending for the next library.
void TLibMaterialLink::LibraryFreed()
{
    if (material_ == nullptr)
        return;
    if (pending_.empty())
        pending_ = materialName_;
    material_ = nullptr;
}

void TLibMaterialLink::MaterialRemoved(const TCollectionItem* item)
{
    // Other materials leaving the library do not concern this link. For its own one the name moves
    // to pending_, so Name can still report it and a later change of library looks it up.
    if (material_ == nullptr || item != material_)
        return;
    if (pending_.empty())
        pending_ = materialName_;
    material_ = nullptr;
}

void ReplaceMaterialLibrary(TComponent* holder, TGLMaterialLibrary*& slot, TGLMaterialLibrary* value,
                            const std::function<void(const TCollectionItem*)>& onMaterialRemoved)
{
    // Both hooks are registered under the holder, so they have to come off the old library while
    // slot still points to it.
    if (slot != nullptr) {
        slot->Materials()->RemoveRemovalListener(holder);
        slot->RemoveFreeNotification(holder);
    }
    slot = value;
    // With nil this only unhooks, which is how the destructors use it; they can pass an empty
    // callback because it is not registered then.
    if (value != nullptr) {
        value->FreeNotification(holder);
        // The callback is captured by value, since the listener outlives this call and the
        // reference parameter does not.
        value->Materials()->AddRemovalListener(holder,
                                               [onMaterialRemoved](TCollectionItem* item) { onMaterialRemoved(item); });
    }
}

void ForgetMaterialLibrary(TComponent* holder, TGLMaterialLibrary*& slot)
{
    // A library being destroyed is not asked for its collection. The slot is emptied in either
    // case, so the holder's later tests of its library pointer fail cleanly.
    if (slot != nullptr && !slot->ComponentState().Contains(csDestroying))
        slot->Materials()->RemoveRemovalListener(holder);
    slot = nullptr;
}

} // namespace detail

namespace {

// Runs a callable when the scope ends, also by an exception.
template <class F> class TAtExit {
public:
    explicit TAtExit(F f) : f_(std::move(f)) {}
    // Destructors are noexcept by default, so a callable that throws here ends the program.
    ~TAtExit() { f_(); }
    // A copy would run the callable a second time.
    TAtExit(const TAtExit&) = delete;
    TAtExit& operator=(const TAtExit&) = delete;

private:
    F f_;
};

// The frame a proxy draws its master in, as the scene's proxy does it: nothing when reached again through the
// master; the master at the proxy's place (its local matrix on top when asked, restored after it), drawn by
// drawMaster; the proxy's children in the proxy's frame; the master's post effects.
template <class DrawMaster>
void RenderProxyFrame(TGLProxyObject& proxy, bool& rendering, TRenderContextInfo& rci, bool renderChildren,
                      DrawMaster&& drawMaster)
{
    // A master that contains its own proxy would otherwise lead back here without end.
    if (rendering)
        return;
    const detail::TFlagScope visit(rendering);
    // Runs on each way out from here, also by an exception, and before visit ends, because locals
    // are destroyed in reverse order.
    const TAtExit cleared([&proxy] { proxy.ClearStructureChanged(); });
    TGLBaseSceneObject* master = proxy.MasterObject();
    const TGLProxyObjectOptions options = proxy.ProxyOptions();
    // Tested left to right, so a missing master or one without effects is not asked for its list.
    // The result does not depend on pooObjects: effects can be drawn for a master that is itself
    // not shown.
    const bool postEffects =
        master != nullptr && options.Contains(pooEffects) && master->HasEffects() && master->Effects()->Count() > 0;
    if (master != nullptr && options.Contains(pooObjects)) {
        // Saved and put back, not just cleared, because an outer proxy may be drawing this one and
        // still needs the flag set.
        const bool savedProxySubObject = rci.proxySubObject;
        rci.proxySubObject = true;
        const bool transformed = options.Contains(pooTransformation);
        TMatrix saved{};
        if (transformed) {
            // The current matrix is read back and later reloaded, so no level of the matrix stack
            // is used. glMultMatrixf multiplies on the right, so vertices pass through the
            // master's matrix first: with no rotation or scale, a proxy at x = 10 and a master at
            // x = 2 show the copy at x = 12.
            glGetFloatv(GL_MODELVIEW_MATRIX, saved[0].data());
            glMultMatrixf(master->MatrixAsAddress()->at(0).data());
        }
        {
            // Ends with this block, before the proxy's children are drawn: they belong to the
            // proxy's frame, without the master's matrix.
            const TAtExit restore([&] {
                if (transformed)
                    glLoadMatrixf(saved[0].data());
                rci.proxySubObject = savedProxySubObject;
            });
            drawMaster(*master);
        }
        // The master's material does not stay applied beyond the master.
        if (rci.GLStates != nullptr)
            rci.GLStates->UnApplyDeferred();
    }
    // The last index is inclusive: three children give 0 to 2, and the count test keeps an empty
    // proxy from asking for 0 to -1.
    if (renderChildren && proxy.GetCount() > 0)
        proxy.RenderChildren(0, proxy.GetCount() - 1, rci);
    // The matrix is the proxy's own again here, so the effects do not get the master's local
    // matrix. A proxy outside a scene passes no buffer.
    if (postEffects)
        master->Effects()->RenderPostEffects(proxy.Scene() != nullptr ? proxy.Scene()->CurrentBuffer() : nullptr, rci);
}

constexpr TMatrix cIdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

bool Loading(const TComponent& component)
{
    return component.ComponentState().Contains(csLoading);
}

// The highest bone ID below bones, -1 without bones.
int HighestBoneID(const TSkeletonBoneList& bones)
{
    int highest = -1;
    for (int i = 0; i < bones.Count(); ++i) {
        const TSkeletonBone* bone = bones.Items(i);
        // A bone is itself the list of its children, hence the recursion. A bone with ID 0 and
        // childless children 3 and 1 gives 3: each child compares its own ID with the -1 of its
        // empty list, and the parent takes the largest.
        highest = std::max({highest, bone->BoneID(), HighestBoneID(*bone)});
    }
    return highest;
}

// The actor's mesh posed for its current frame as its drawing poses it (without the blends of animation
// controllers), with nothing drawn.
void PoseActorMesh(TGLActor& actor)
{
    const int next = actor.NextFrameIndex();
    const bool linear = actor.FrameInterpolation() == afpLinear;
    const int current = actor.CurrentFrame();
    if (actor.Reference() == aarSkeleton && actor.Skeleton()->Frames()->Count() > 0) {
        // In external mode, or without a next frame, the skeleton keeps the pose it has; the mesh
        // is still morphed to it below.
        if (next >= 0 && actor.AnimationMode() != aamExternal) {
            // At current frame 4, next frame 5 and delta 0.25, Lerp gets 4, 5 and 0.25, a quarter
            // of the way. Without linear interpolation the delta is ignored and frame 4 is shown
            // as it is.
            if (linear)
                actor.Skeleton()->Lerp(current, next, actor.CurrentFrameDelta());
            else
                actor.Skeleton()->MorphTo(current);
        }
        actor.Skeleton()->MorphMesh(actor.Options().Contains(aoSkeletonNormalizeNormals));
    } else if (actor.Reference() == aarMorph && next >= 0) {
        if (linear)
            actor.MeshObjects()->Lerp(current, next, actor.CurrentFrameDelta());
        else
            actor.MeshObjects()->MorphTo(current);
    }
}

} // namespace

// ---- TGLColorProxy ----

TGLColorProxy::TGLColorProxy(TComponent* AOwner)
    : TGLProxyObject(AOwner), frontColor_(std::make_unique<TGLFaceProperties>(this))
{}

TGLColorProxy::~TGLColorProxy() = default;

void TGLColorProxy::Publish(TPublisher& p)
{
    using O = TGLColorProxy;
    p.Property("MasterObject", &O::MasterObject, &O::SetMasterCustomObject);
    // Published without a setter: the proxy holds the same object for its whole life, and its
    // values are changed in place.
    p.Property("FrontColor", &O::FrontColor, nullptr);
}

TGLCustomSceneObject* TGLColorProxy::MasterObject() const
{
    // The cast is unchecked and relies on SetMasterObject, which turns away anything but a
    // TGLCustomSceneObject or nil. Loosening that test would break this cast and the one in
    // DoRender.
    return static_cast<TGLCustomSceneObject*>(inherited::MasterObject());
}

void TGLColorProxy::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value == nullptr || dynamic_cast<TGLCustomSceneObject*>(value) != nullptr)
        inherited::SetMasterObject(value);
}

void TGLColorProxy::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    RenderProxyFrame(*this, rendering_, rci, renderChildren, [&](TGLBaseSceneObject& master) {
        // The master keeps the colour after this proxy has drawn it.
        static_cast<TGLCustomSceneObject&>(master).Material()->FrontProperties()->Assign(frontColor_.get());
        // Whether the master's children are drawn depends on the master having some; the proxy's
        // renderChildren concerns the proxy's own children.
        master.DoRender(rci, renderSelf, master.GetCount() > 0);
    });
}

// ---- TGLMaterialProxy ----

TGLMaterialProxy::TGLMaterialProxy(TComponent* AOwner) : TGLProxyObject(AOwner) {}

TGLMaterialProxy::~TGLMaterialProxy()
{
    // The removal listener captures this proxy, so it has to come off a library that may live
    // longer.
    detail::ReplaceMaterialLibrary(this, materialLibrary_, nullptr, nullptr);
}

void TGLMaterialProxy::Publish(TPublisher& p)
{
    using O = TGLMaterialProxy;
    p.Property("MasterObject", &O::MasterObject, &O::SetMasterCustomObject);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("MasterLibMaterialName", &O::MasterLibMaterialName, &O::SetMasterLibMaterialName);
}

TGLCustomSceneObject* TGLMaterialProxy::MasterObject() const
{
    return static_cast<TGLCustomSceneObject*>(inherited::MasterObject());
}

void TGLMaterialProxy::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value == nullptr || dynamic_cast<TGLCustomSceneObject*>(value) != nullptr)
        inherited::SetMasterObject(value);
}

void TGLMaterialProxy::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    // Setting the same library again would needlessly turn the material into its name and look it
    // up anew. Nil on a proxy without a library also ends here, so a name waiting for a library is
    // not lost.
    if (value == materialLibrary_)
        return;
    // The hooks and the slot move first, then the link resolves its name in the new library.
    detail::ReplaceMaterialLibrary(this, materialLibrary_, value,
                                   [this](const TCollectionItem* item) { libMaterial_.MaterialRemoved(item); });
    libMaterial_.LibraryChanged(value);
}

void TGLMaterialProxy::SetMasterLibMaterialName(const std::string& value)
{
    libMaterial_.SetName(materialLibrary_, value, Loading(*this));
}

void TGLMaterialProxy::Notification(TComponent* AComponent, TOperation Operation)
{
    // The null test matters when both pointers are null, which would otherwise count as a match.
    if (Operation == opRemove && AComponent == materialLibrary_ && materialLibrary_ != nullptr) {
        // The material turns back into its name, which a new library resolves.
        detail::ForgetMaterialLibrary(this, materialLibrary_);
        libMaterial_.LibraryFreed();
    }
    inherited::Notification(AComponent, Operation);
}

void TGLMaterialProxy::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    RenderProxyFrame(*this, rendering_, rci, renderChildren, [&](TGLBaseSceneObject& master) {
        // Both are needed for the assignment. While the name is still pending, the master draws
        // with the material it has.
        if (libMaterial_.Material() != nullptr && materialLibrary_ != nullptr)
            static_cast<TGLCustomSceneObject&>(master).Material()->QuickAssignMaterial(materialLibrary_,
                                                                                       libMaterial_.Material());
        master.DoRender(rci, renderSelf, master.GetCount() > 0);
    });
}

// ---- TGLFreeFormProxy ----

void TGLFreeFormProxy::Publish(TPublisher& p)
{
    using O = TGLFreeFormProxy;
    p.Property("MasterObject", &O::MasterObject, &O::SetMasterFreeForm);
}

TGLFreeForm* TGLFreeFormProxy::MasterObject() const
{
    return static_cast<TGLFreeForm*>(inherited::MasterObject());
}

void TGLFreeFormProxy::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value == nullptr || dynamic_cast<TGLFreeForm*>(value) != nullptr)
        inherited::SetMasterObject(value);
}

bool TGLFreeFormProxy::OctreeRayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                              PVector intersectNormal)
{
    TGLFreeForm* master = MasterObject();
    if (master == nullptr)
        return false;
    // The ray goes from the world into the proxy's frame, and those coordinates are then read as
    // the master's own. With a proxy at x = 10 and a master at x = 2, unrotated and unscaled, a
    // start at x = 13 becomes 3 locally and 5 for the master; a hit at 6 goes back through 4 to
    // 14.
    const TVector start = master->LocalToAbsolute(AbsoluteToLocal(rayStart));
    // Scaling in either frame changes the length of the direction, so it is made a unit vector
    // after both conversions.
    const TVector vector = VectorNormalize(master->LocalToAbsolute(AbsoluteToLocal(rayVector)));
    TVector point{};
    TVector normal{};
    if (!master->OctreeRayCastIntersect(start, vector, &point, &normal))
        return false;
    // The caller's results are written after a hit and only where asked for, so a miss leaves them
    // untouched.
    if (intersectNormal != nullptr)
        *intersectNormal = LocalToAbsolute(master->AbsoluteToLocal(normal));
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(master->AbsoluteToLocal(point));
    return true;
}

bool TGLFreeFormProxy::OctreeSphereSweepIntersect(const TVector& rayStart, const TVector& rayVector, float velocity,
                                                  float radius, float modelscale, PVector intersectPoint,
                                                  PVector intersectNormal)
{
    TGLFreeForm* master = MasterObject();
    if (master == nullptr)
        return false;
    const TVector start = master->LocalToAbsolute(AbsoluteToLocal(rayStart));
    const TVector vector = VectorNormalize(master->LocalToAbsolute(AbsoluteToLocal(rayVector)));
    TVector point{};
    TVector normal{};
    // Velocity and radius are plain numbers that the matrix conversions above do not reach, so the
    // caller supplies their scale: velocity 2 and radius 0.5 at modelscale 3 are tested as 6 and
    // 1.5.
    if (!master->OctreeSphereSweepIntersect(start, vector, velocity * modelscale, radius * modelscale, &point, &normal))
        return false;
    if (intersectNormal != nullptr)
        *intersectNormal = LocalToAbsolute(master->AbsoluteToLocal(normal));
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(master->AbsoluteToLocal(point));
    return true;
}

// ---- TGLActorProxy ----

TGLActorProxy::TGLActorProxy(TComponent* AOwner)
    : TGLProxyObject(AOwner), storedBoneNames_(std::make_unique<TStringList>())
{
    // Without this option the actor is drawn right at the proxy's place, without its own local
    // matrix on top; RayCastIntersectEx follows the same option.
    SetProxyOptions(ProxyOptions() - TGLProxyObjectOptions{pooTransformation});
    // Callers can edit the list directly through StoredBoneNames, so the list itself has to report
    // changes.
    storedBoneNames_->SetOnChange(TNotifyEvent(MakeMethod<&TGLActorProxy::StoredBoneNamesChanged>(this)));
}

TGLActorProxy::~TGLActorProxy()
{
    // Unhooked first, so the list cannot call back into a proxy that is being taken apart.
    storedBoneNames_->SetOnChange(TNotifyEvent());
    detail::ReplaceMaterialLibrary(this, materialLibrary_, nullptr, nullptr);
}

void TGLActorProxy::Publish(TPublisher& p)
{
    using O = TGLActorProxy;
    p.Property("MasterObject", &O::MasterObject, &O::SetMasterActor);
    p.Property("ProxyOptions", &O::ProxyOptions, &O::SetProxyOptions)
        .Default(TGLProxyObjectOptions{pooEffects, pooObjects}.Bits());
    p.Property("Interval", &O::Interval, &O::SetInterval).Default(0);
    p.Property("Animation", &O::Animation, &O::SetAnimation);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("LibMaterialName", &O::LibMaterialName, &O::SetLibMaterialName);
    p.Property("StoreBonesMatrix", &O::StoreBonesMatrix, &O::SetStoreBonesMatrix).NoDefault();
    p.Property("StoredBoneNames", &O::StoredBoneNames, &O::SetStoredBoneNames);
    p.Property("OnBeforeRender", &O::OnBeforeRender);
}

TGLActor* TGLActorProxy::MasterObject() const
{
    return static_cast<TGLActor*>(inherited::MasterObject());
}

void TGLActorProxy::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value != nullptr && dynamic_cast<TGLActor*>(value) == nullptr)
        return;
    inherited::SetMasterObject(value);
    // The records hold names and IDs of the former actor's bones.
    BoneMatricesClear();
}

void TGLActorProxy::SetAnimation(const std::string& value)
{
    // The name is kept even when there is no master, but its frames are looked up only in this
    // call: set the master first, since SetMasterObject does not repeat the look-up. An unknown
    // name leaves the frames as they were.
    animation_ = value;
    TGLActor* actor = MasterObject();
    if (actor == nullptr)
        return;
    if (TActorAnimation* animation = actor->Animations()->FindName(value)) {
        startFrame_ = animation->StartFrame();
        currentFrame_ = animation->StartFrame();
        endFrame_ = animation->EndFrame();
    }
}

void TGLActorProxy::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    detail::ReplaceMaterialLibrary(this, materialLibrary_, value,
                                   [this](const TCollectionItem* item) { libMaterial_.MaterialRemoved(item); });
    libMaterial_.LibraryChanged(value);
}

void TGLActorProxy::SetLibMaterialName(const std::string& value)
{
    libMaterial_.SetName(materialLibrary_, value, Loading(*this));
}

void TGLActorProxy::SetStoredBoneNames(TStrings* value)
{
    // The contents are assigned to the proxy's own list, which keeps its change handler; nil is
    // ignored.
    if (value != nullptr)
        storedBoneNames_->Assign(value);
}

void TGLActorProxy::StoredBoneNamesChanged(TObject*)
{
    // No record count equals -1, so the next UpdateBonesMatrices searches again. Records already
    // made stay.
    boneSearch_.records = -1;
}

void TGLActorProxy::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == materialLibrary_ && materialLibrary_ != nullptr) {
        detail::ForgetMaterialLibrary(this, materialLibrary_);
        libMaterial_.LibraryFreed();
    }
    inherited::Notification(AComponent, Operation);
}

void TGLActorProxy::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // Only kept here: DoRender hands these times to the actor while it holds the proxy's frame
    // state, so the proxy's animation moves on when it is drawn.
    currentTime_ = progressTime;
}

TGLActorProxy::TFrameState TGLActorProxy::FrameStateOf(const TGLActor& actor)
{
    // The values stand in the order of TFrameState's members. Three of them are int, so a swap
    // would still compile.
    return {actor.CurrentFrameDelta(), actor.CurrentFrame(), actor.StartFrame(), actor.EndFrame()};
}

void TGLActorProxy::PutFrameState(TGLActor& actor, const TFrameState& state)
{
    actor.SetCurrentFrameDelta(state.delta);
    actor.SetCurrentFrameDirect(state.current);
    actor.SetStartFrame(state.start);
    actor.SetEndFrame(state.end);
}

void TGLActorProxy::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    RenderProxyFrame(*this, rendering_, rci, renderChildren, [&](TGLBaseSceneObject& master) {
        auto& actor = static_cast<TGLActor&>(master);
        const TFrameState saved = FrameStateOf(actor);
        PutFrameState(actor, OwnFrameState());
        // Runs when the callable ends, after the advanced frame has been read back below. With the
        // actor at frame 10 and the proxy at 3, the actor takes 3, may advance to 4 and draws; the
        // proxy keeps 4 and the actor returns to 10.
        const TAtExit restore([&] { PutFrameState(actor, saved); });
        if (libMaterial_.Material() != nullptr && materialLibrary_ != nullptr)
            actor.Material()->QuickAssignMaterial(materialLibrary_, libMaterial_.Material());
        actor.DoProgress(currentTime_);
        // Comes after the progress and the material, so a handler finds the actor just as it is
        // about to be drawn for this proxy.
        OnBeforeRender(this);
        actor.DoRender(rci, renderSelf, actor.GetCount() > 0);
        // After the drawing, so that the matrices belong to the pose just shown.
        if (storeBonesMatrix_ && actor.Skeleton() != nullptr)
            UpdateBonesMatrices(*actor.Skeleton());
        currentFrameDelta_ = actor.CurrentFrameDelta();
        currentFrame_ = actor.CurrentFrame();
    });
}

void TGLActorProxy::UpdateBonesMatrices(TSkeleton& skeleton)
{
    const int highest = HighestBoneID(*skeleton.RootBones());
    const int boneCount = skeleton.BoneCount();
    const bool byName = storedBoneNames_->Count() > 0;
    const int records = BoneMatrixCount();
    // Records are only ever added: the ones still missing are looked for again only when something changed.
    if (boneSearch_.skeleton != &skeleton || boneSearch_.boneCount != boneCount || boneSearch_.records != records ||
        boneSearch_.byName != byName) {
        if (!byName) {
            // BoneCount counts the root list too: the IDs of every bone. An ID above the highest (duplicates) is
            // missing.
            for (int id = records; id <= boneCount - 2; ++id) {
                TSkeletonBone* bone = id <= highest ? skeleton.BoneByID(id) : nullptr;
                if (bone == nullptr)
                    continue;
                auto record = std::make_unique<TBoneMatrixObj>();
                record->BoneName = bone->Name();
                record->BoneID = id;
                boneMatrices_.push_back(std::move(record));
            }
        } else {
            for (int i = records; i < storedBoneNames_->Count(); ++i) {
                const std::string name = storedBoneNames_->Get(i);
                TSkeletonBone* bone = skeleton.BoneByName(name);
                if (bone == nullptr)
                    continue;
                auto record = std::make_unique<TBoneMatrixObj>();
                record->BoneName = name;
                record->BoneID = bone->BoneID();
                boneMatrices_.push_back(std::move(record));
            }
        }
        // Saved after the additions, so an unchanged next frame compares equal: four new records
        // give a saved count of 4, BoneMatrixCount is 4 as well, and the search is skipped.
        boneSearch_.skeleton = &skeleton;
        boneSearch_.boneCount = boneCount;
        boneSearch_.records = BoneMatrixCount();
        boneSearch_.byName = byName;
    }
    // Matrices are refreshed on each call, also when the search was skipped. A record whose bone
    // is no longer found keeps its last matrix.
    for (const auto& record : boneMatrices_)
        if (record->BoneID >= 0 && record->BoneID <= highest)
            if (TSkeletonBone* bone = skeleton.BoneByID(record->BoneID))
                record->Matrix = bone->GlobalMatrix();
}

TMatrix TGLActorProxy::BoneMatrix(int BoneIndex) const
{
    // The index is the position of the record, which need not equal the bone's ID, above all when
    // the records come from a list of names.
    if (BoneIndex >= 0 && BoneIndex < BoneMatrixCount())
        return boneMatrices_[static_cast<size_t>(BoneIndex)]->Matrix;
    return cIdentityMatrix;
}

TMatrix TGLActorProxy::BoneMatrix(const std::string& BoneName) const
{
    // The first record with a matching name wins.
    for (const auto& record : boneMatrices_)
        if (SameText(record->BoneName, BoneName))
            return record->Matrix;
    return cIdentityMatrix;
}

void TGLActorProxy::BoneMatricesClear()
{
    boneMatrices_.clear();
    // An emptied list counts 0, which would equal the count left by a search that found nothing;
    // -1 forces a new search.
    boneSearch_.records = -1;
}

bool TGLActorProxy::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                     PVector intersectNormal)
{
    if (TGLActor* actor = MasterObject())
        return RayCastIntersectEx(actor, rayStart, rayVector, intersectPoint, intersectNormal);
    return inherited::RayCastIntersect(rayStart, rayVector, intersectPoint, intersectNormal);
}

bool TGLActorProxy::RayCastIntersectEx(TGLActor* RefActor, const TVector& rayStart, const TVector& rayVector,
                                       PVector intersectPoint, PVector intersectNormal)
{
    if (RefActor == nullptr)
        return false;
    const TFrameState saved = FrameStateOf(*RefActor);
    PutFrameState(*RefActor, OwnFrameState());
    RefActor->SetCurrentFrame(currentFrame_);
    // Serves both the miss and the hit. Putting the numbers back is not enough, as the mesh would
    // stay in the proxy's pose, so it is posed again from the actor's own state.
    const TAtExit restore([&] {
        PutFrameState(*RefActor, saved);
        PoseActorMesh(*RefActor);
    });
    PoseActorMesh(*RefActor);
    const bool transformed = ProxyOptions().Contains(pooTransformation);
    TVector start = AbsoluteToLocal(rayStart);
    TVector vector = AbsoluteToLocal(rayVector);
    // This has to match the drawing. Take an unrotated proxy at x = 10, an actor at x = 2 directly
    // under the scene's root and a ray from x = 15, which is 5 locally. With the option the copy
    // stands at 12, and 5 is 3 away from the actor, as 15 is from 12. Without it the copy stands
    // at 10, and 5 becomes 7, which is 5 away from the actor.
    if (!transformed) {
        start = RefActor->LocalToAbsolute(start);
        vector = RefActor->LocalToAbsolute(vector);
    }
    NormalizeVector(vector);
    TVector point{};
    TVector normal{};
    if (!RefActor->RayCastIntersect(start, vector, &point, &normal))
        return false;
    // The way back undoes the same choice: with the option the result is already in the proxy's
    // local coordinates, otherwise it passes through the actor's frame first.
    if (intersectNormal != nullptr)
        *intersectNormal = LocalToAbsolute(transformed ? normal : RefActor->AbsoluteToLocal(normal));
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(transformed ? point : RefActor->AbsoluteToLocal(point));
    return true;
}

// ---- Unit start-up ----

void GLProxyObjectsInitialization()
{
    RegisterClasses({TGLColorProxy::StaticClass(), TGLFreeFormProxy::StaticClass(), TGLActorProxy::StaticClass(),
                     TGLMaterialProxy::StaticClass()});
}

void GLProxyObjectsFinalization()
{
    // In the reverse order of the registration.
    UnRegisterClass(TGLMaterialProxy::StaticClass());
    UnRegisterClass(TGLActorProxy::StaticClass());
    UnRegisterClass(TGLFreeFormProxy::StaticClass());
    UnRegisterClass(TGLColorProxy::StaticClass());
}

} // namespace vx
