// The shadow volume: its caster entries with their silhouette caches, and the passes that draw the children,
// mark the shadows of each light in the stencil buffer and light or darken the children around them.
#include "engine/effects/GLShadowVolume.h"

#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GeometryBB.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <cstring>

namespace vx {

void GLShadowVolumeInitialization()
{
    RegisterClass(TGLShadowVolume::StaticClass());
}

void GLShadowVolumeFinalization()
{
    UnRegisterClass(TGLShadowVolume::StaticClass());
}

// ---- Caster entries ----

TGLShadowVolumeCaster::TGLShadowVolumeCaster(TCollection* ACollection) : TCollectionItem(ACollection) {}

TGLShadowVolumeCaster::~TGLShadowVolumeCaster()
{
    TGLShadowVolume* volume = GLShadowVolume();
    ReleaseCaster(volume);
    // The occluders after this one move down an index: the silhouettes cached under the old ones are not theirs.
    if (volume != nullptr && Collection() == volume->Occluders())
        volume->FlushSilhouetteCache();
}

// Lets go of the held object and withdraws the volume's free notification when no other entry
// needs it. Without a volume nothing changes, the pointer included.
void TGLShadowVolumeCaster::ReleaseCaster(TGLShadowVolume* volume)
{
    if (caster_ == nullptr || volume == nullptr)
        return;
    // The volume has one link to an object however many of its entries hold it: it stays while another does.
    TGLBaseSceneObject* released = caster_;
    // Cleared before the search below, or this entry would find itself and the notification would
    // stay for good.
    caster_ = nullptr;
    if (volume->Lights()->IndexOfCaster(released) < 0 && volume->Occluders()->IndexOfCaster(released) < 0)
        released->RemoveFreeNotification(volume);
}

void TGLShadowVolumeCaster::Publish(TPublisher& p)
{
    using C = TGLShadowVolumeCaster;
    p.Property("EffectiveRadius", &C::EffectiveRadius);
    p.Property("Capping", &C::Capping).Default(svcDefault);
    p.Property("CastingMode", &C::CastingMode).Default(scmRecursivelyVisible);
}

void TGLShadowVolumeOccluder::Publish(TPublisher& p)
{
    using O = TGLShadowVolumeOccluder;
    p.Property("Caster", &O::Caster, &O::SetCaster);
}

void TGLShadowVolumeLight::Publish(TPublisher& p)
{
    using L = TGLShadowVolumeLight;
    p.Property("LightSource", &L::LightSource, &L::SetLightSource);
}

void TGLShadowVolumeCaster::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLShadowVolumeCaster*>(Source)) {
        SetCaster(source->caster_);
        EffectiveRadius = source->EffectiveRadius;
        Capping = source->Capping;
        if (GLShadowVolume() != nullptr)
            GLShadowVolume()->StructureChanged();
        return;
    }
    inherited::Assign(Source);
}

// Gives texts such as "[Object] Cube (12.5)" for a caster named Cube with radius 12.5; a radius of
// 0 leaves the brackets out, and an entry without a caster reads "nil".
std::string TGLShadowVolumeCaster::GetDisplayName() const
{
    if (caster_ == nullptr)
        return "nil";
    std::string result = dynamic_cast<TGLLightSource*>(caster_) != nullptr ? "[Light]" : "[Object]";
    result += " " + caster_->Name();
    if (EffectiveRadius > 0)
        result += Format(" (%.1f)", {EffectiveRadius});
    return result;
}

// Found through the collection's owner, so it is nil for an entry outside a collection or in one
// that another kind of object owns. Callers have to check it.
TGLShadowVolume* TGLShadowVolumeCaster::GLShadowVolume() const
{
    return Collection() != nullptr ? dynamic_cast<TGLShadowVolume*>(Collection()->GetOwner()) : nullptr;
}

// Swaps the held object in a fixed order: the old link is released first, while the entry still
// knows its object, then the new one is stored and its free notification requested. That
// notification is what later brings CasterRemoved here.
void TGLShadowVolumeCaster::SetCaster(TGLBaseSceneObject* value)
{
    if (value == caster_)
        return;
    TGLShadowVolume* volume = GLShadowVolume();
    ReleaseCaster(volume);
    // The silhouettes cached for this occluder's index belong to the object it held.
    if (volume != nullptr && Collection() == volume->Occluders())
        volume->FlushSilhouetteCache();
    caster_ = value;
    if (caster_ != nullptr && volume != nullptr)
        caster_->FreeNotification(volume);
    if (volume != nullptr)
        volume->StructureChanged();
}

void TGLShadowVolumeCaster::CasterRemoved(TComponent* AComponent)
{
    if (AComponent == caster_) {
        // Cleared first so that the destructor's ReleaseCaster returns at once and does not call
        // into an object that is being destroyed. The entry is gone after the next line, so a
        // caller must not touch it again.
        caster_ = nullptr;
        delete this;
    }
}

TGLShadowVolumeLight::~TGLShadowVolumeLight()
{
    FlushSilhouetteCache();
}

void TGLShadowVolumeLight::FlushSilhouetteCache()
{
    silhouettes_.clear();
}

TGLSilhouette* TGLShadowVolumeLight::GetCachedSilhouette(int index) const
{
    return index >= 0 && index < CachedSilhouetteCount() ? silhouettes_[static_cast<size_t>(index)].get() : nullptr;
}

// Takes ownership of the silhouette and frees the one it replaces; nil just empties the slot.
// Slots are numbered like the volume's occluders, so storing at index 4 in a list of 2 grows it to
// 5 and leaves slots 2 and 3 empty.
void TGLShadowVolumeLight::StoreCachedSilhouette(int index, TGLSilhouette* aSilhouette)
{
    if (index < 0)
        return;
    if (index >= CachedSilhouetteCount())
        silhouettes_.resize(static_cast<size_t>(index) + 1);
    std::unique_ptr<TGLSilhouette>& slot = silhouettes_[static_cast<size_t>(index)];
    // Resetting a unique_ptr to the pointer it already holds would free the object and keep a
    // dangling pointer.
    if (slot.get() != aSilhouette)
        slot.reset(aSilhouette);
}

// ---- The collections ----

TGLShadowVolumeCaster* TGLShadowVolumeCasters::AddCaster(TGLBaseSceneObject* obj, float effectiveRadius,
                                                         TGLShadowCastingMode CastingMode)
{
    // The new entry is a light or an occluder according to the item class the collection was built
    // with.
    auto* caster = static_cast<TGLShadowVolumeCaster*>(Add());
    caster->SetCaster(obj);
    caster->EffectiveRadius = effectiveRadius;
    caster->CastingMode = CastingMode;
    return caster;
}

int TGLShadowVolumeCasters::IndexOfCaster(TGLBaseSceneObject* obj) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Caster() == obj)
            return i;
    return -1;
}

// Removes the first entry holding the object; further entries with the same object stay. An object
// that is not in the list is ignored.
void TGLShadowVolumeCasters::RemoveCaster(TGLBaseSceneObject* obj)
{
    const int i = IndexOfCaster(obj);
    if (i >= 0)
        Delete(i);
}

void TGLShadowVolumeCasters::CastersRemoved(TComponent* AComponent)
{
    // Runs from the end because CasterRemoved may delete the entry, which moves the later ones
    // down an index.
    for (int i = Count() - 1; i >= 0; --i)
        Items(i)->CasterRemoved(AComponent);
}

// ---- The volume ----

TGLShadowVolume::TGLShadowVolume(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner),
      lights_(std::make_unique<TGLShadowVolumeCasters>(this, TGLShadowVolumeLight::StaticClass())),
      occluders_(std::make_unique<TGLShadowVolumeCasters>(this, TGLShadowVolumeOccluder::StaticClass())),
      darkeningColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0.5f}))
{
    TGLObjectStyles style = ObjectStyle();
    // Direct drawing would also turn the silhouette cache off: RenderLightVolumes keeps
    // silhouettes only while this style is absent.
    style.Exclude(osDirectDraw);
    style.Include(osNoVisibilityCulling);
    SetObjectStyle(style);
}

TGLShadowVolume::~TGLShadowVolume()
{
    // The entries stop listening to their casters before the volume goes.
    lights_->Clear();
    // Both lists are emptied while both still exist: a departing entry searches the two of them
    // for its caster, and a departing occluder also flushes the caches held by the lights. Left to
    // member destruction, the entries of one list would reach into the other after it was gone.
    occluders_->Clear();
}

void TGLShadowVolume::Publish(TPublisher& p)
{
    using V = TGLShadowVolume;
    p.Property("Active", &V::Active, &V::SetActive).Default(true);
    p.Property("Lights", &V::Lights, &V::SetLights);
    p.Property("Occluders", &V::Occluders, &V::SetOccluders);
    p.Property("Capping", &V::Capping).Default(svcAlways);
    p.Property("Options", &V::Options, &V::SetOptions)
        .Default(TGLShadowVolumeOptions{svoCacheSilhouettes, svoScissorClips}.Bits());
    p.Property("Mode", &V::Mode, &V::SetMode).Default(svmAccurate);
    p.Property("DarkeningColor", &V::DarkeningColor, &V::SetDarkeningColor);
}

void TGLShadowVolume::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLShadowVolume*>(Source)) {
        lights_->Assign(source->lights_.get());
        occluders_->Assign(source->occluders_.get());
        Capping = source->Capping;
        StructureChanged();
    }
    inherited::Assign(Source);
}

void TGLShadowVolume::Notification(TComponent* AComponent, TOperation Operation)
{
    // One object may serve as light and as occluder, or appear several times, so both lists are
    // swept in full.
    if (Operation == opRemove) {
        lights_->CastersRemoved(AComponent);
        occluders_->CastersRemoved(AComponent);
    }
    inherited::Notification(AComponent, Operation);
}

void TGLShadowVolume::FlushSilhouetteCache()
{
    for (int i = 0; i < lights_->Count(); ++i)
        static_cast<TGLShadowVolumeLight*>(lights_->Items(i))->FlushSilhouetteCache();
}

void TGLShadowVolume::SetActive(bool value)
{
    if (value != active_) {
        active_ = value;
        StructureChanged();
    }
}

void TGLShadowVolume::SetLights(TGLShadowVolumeCasters* value)
{
    // The drawing code casts the entries to TGLShadowVolumeLight without a check, so a list of
    // another item class must not get in.
    Assert(value->ItemClass() == TGLShadowVolumeLight::StaticClass());
    lights_->Assign(value);
    StructureChanged();
}

void TGLShadowVolume::SetOccluders(TGLShadowVolumeCasters* value)
{
    Assert(value->ItemClass() == TGLShadowVolumeOccluder::StaticClass());
    occluders_->Assign(value);
    StructureChanged();
}

void TGLShadowVolume::SetOptions(TGLShadowVolumeOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    // With caching switched off the kept silhouettes would only hold memory, so they are freed at
    // once.
    if (!options_.Contains(svoCacheSilhouettes))
        FlushSilhouetteCache();
    StructureChanged();
}

void TGLShadowVolume::SetMode(TGLShadowVolumeMode value)
{
    if (value != mode_) {
        mode_ = value;
        StructureChanged();
    }
}

void TGLShadowVolume::SetDarkeningColor(TGLColor* value)
{
    darkeningColor_->Assign(value);
}

// Walks up the parents and stops at this volume, whose own visibility and that of its ancestors do
// not count. A nil object is visible, which lets an occluder without a parent cast under
// scmParentRecursivelyVisible.
bool TGLShadowVolume::RecursivelyVisible(TGLBaseSceneObject* obj) const
{
    if (obj == nullptr)
        return true;
    if (!obj->Visible())
        return false;
    for (TGLBaseSceneObject* p = obj->Parent(); p != nullptr && p != obj && p != this; p = p->Parent())
        if (!p->Visible())
            return false;
    return true;
}

// Limits drawing to the screen rectangle around the region the light can affect. That region is a
// box around the light's radius if it has one and is attenuated, cut by the world box when given;
// otherwise the world box alone. False means no usable rectangle, and the caller then turns the
// scissor test off.
bool TGLShadowVolume::SetupScissorRect(TGLShadowVolumeLight* light, const TAABB* worldAABB,
                                       TRenderContextInfo& rci) const
{
    TGLLightSource* source = light->LightSource();
    TAABB aabb;
    if (light->EffectiveRadius > 0 && source->Attenuated()) {
        aabb = BSphereToAABB(source->AbsolutePosition(), light->EffectiveRadius);
        if (worldAABB != nullptr)
            aabb = AABBIntersection(aabb, *worldAABB);
    } else if (worldAABB != nullptr) {
        aabb = *worldAABB;
    } else {
        return false;
    }
    // With the camera inside the box, the box surrounds the view and its projected corners give no
    // useful rectangle.
    if (PointInAABB(rci.cameraPosition, aabb))
        return false;
    TMatrix projection{};
    glGetFloatv(GL_PROJECTION_MATRIX, projection[0].data());
    // Row-vector order: the model view comes first and the projection second, so world points go
    // straight to clip space.
    const TMatrix mvp = MatrixMultiply(*rci.modelViewMatrix, projection);
    const TClipRect rect = AABBToClipRect(aabb, mvp, rci.viewPortSize.cx, rci.viewPortSize.cy);
    if (!(rect.Right >= 0 && rect.Left <= rci.viewPortSize.cx && rect.Top >= 0 && rect.Bottom <= rci.viewPortSize.cy))
        return false;
    glScissor(static_cast<GLint>(std::lround(rect.Left)), static_cast<GLint>(std::lround(rect.Top)),
              static_cast<GLsizei>(std::lround(rect.Right - rect.Left)),
              static_cast<GLsizei>(std::lround(rect.Bottom - rect.Top)));
    return true;
}

namespace {

void DrawElements(GLenum mode, const TIntegerList* indices)
{
    if (indices->Count() > 0)
        glDrawElements(mode, indices->Count(), GL_UNSIGNED_INT, indices->List());
}

} // namespace

// Handles one light in two steps. First the volumes of the casters are drawn into the stencil
// buffer, leaving a count other than 0 where a pixel lies in shadow; then the mode either darkens
// those pixels or adds this light to the others. It relies on the depth buffer filled by the
// children's first drawing in RenderVolumes and on depth writes being off. The casters' positions
// in the vector are also their silhouette cache slots.
void TGLShadowVolume::RenderLightVolumes(TRenderContextInfo& rci, TGLShadowVolumeLight* light, int lightIndex,
                                         const std::vector<TGLBaseSceneObject*>& casters,
                                         const std::vector<bool>& capped, const TAABB* worldAABB)
{
    TGLLightSource* source = light->LightSource();
    TGLSilhouetteParameters parameters{};
    parameters.LightDirection = AffineVectorMake(source->SpotDirection()->AsVector());
    parameters.Style = source->LightStyle() == lsParallel ? ssParallel : ssOmni;
    // Caps are requested even for uncapped occluders, so a change of capping does not make a
    // cached silhouette stale.
    parameters.CappingRequired = true;

    if (worldAABB != nullptr || options_.Contains(svoScissorClips)) {
        if (SetupScissorRect(light, worldAABB, rci))
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
    }
    // The scissor test also limits the clear, so it has to be set up first; only the rectangle
    // used by this light is wiped. Each light starts its count from 0.
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 0, 0);
    // The previous light may have left GL_EQUAL or GL_ALWAYS here.
    glDepthFunc(GL_LESS);
    if (options_.Contains(svoShowVolumes)) {
        glColor3f(static_cast<float>(lightIndex) * 0.05f, 0.1f, 0);
        glEnable(GL_BLEND);
    } else {
        // The volumes must leave their mark in the stencil buffer alone, so colour writes are off
        // until the lighting step.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_BLEND);
    }
    if (rci.GLStates != nullptr)
        rci.GLStates->SetGLState(stCullFace);
    else
        glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPolygonOffset(1, 1);

    const bool keep = options_.Contains(svoCacheSilhouettes) && !ObjectStyle().Contains(osDirectDraw);
    for (size_t k = 0; k < casters.size(); ++k) {
        TGLBaseSceneObject* caster = casters[k];
        if (caster == nullptr)
            continue;
        const int index = static_cast<int>(k);
        // The light is taken into the caster's own space, so moving either the light or the caster
        // changes the parameters and misses the cache. If they move together and the value stays
        // the same, the silhouette can be used again.
        parameters.SeenFrom = caster->AbsoluteToLocal(AffineVectorMake(source->AbsolutePosition()));
        TGLSilhouette* cached = light->GetCachedSilhouette(index);
        std::unique_ptr<TGLSilhouette> fresh;
        TGLSilhouette* silhouette = nullptr;
        // The whole structure is compared byte by byte, so each of its fields is part of the key.
        // A field added to it has to be filled above before this point.
        if (cached != nullptr && std::memcmp(&cached->Parameters(), &parameters, sizeof parameters) == 0) {
            silhouette = cached;
        } else {
            fresh.reset(caster->GenerateSilhouette(parameters));
            silhouette = fresh.get();
            if (silhouette != nullptr) {
                silhouette->SetParameters(parameters);
                silhouette->ExtrudeFromOrigin(parameters.SeenFrom);
            }
        }
        if (silhouette == nullptr)
            continue;
        // Kept in the cache or freed, also when the draw fails; a cached one stays where it is when kept.
        auto release = [&] {
            if (keep) {
                if (fresh != nullptr)
                    light->StoreCachedSilhouette(index, fresh.release());
            } else if (fresh == nullptr) {
                light->StoreCachedSilhouette(index, nullptr);
            }
        };
        try {
            glPushMatrix();
            glLoadMatrixf(rci.modelViewMatrix->at(0).data());
            // The silhouette was built in the caster's space, so the caster's absolute matrix is
            // put on top of the view matrix.
            glMultMatrixf(caster->AbsoluteMatrixAsAddress()->at(0).data());
            glVertexPointer(4, GL_FLOAT, 0, silhouette->Vertices()->List());
            const TIntegerList* quads = silhouette->Indices();
            const TIntegerList* caps = silhouette->CapIndices();
            // Capped volumes count where the depth test fails: faces turned away add 1 behind the
            // visible surface, faces turned to the viewer take 1 off. A surface inside one volume
            // hides just its far side and ends at 1; a surface in front of the whole volume hides
            // both sides and ends at 0. The count stays right with the camera inside the volume,
            // which is why the caps are needed to close it.
            if (capped[k]) {
                const bool locked = GL_EXT_compiled_vertex_array && glLockArraysEXT != nullptr;
                if (locked)
                    glLockArraysEXT(0, silhouette->Vertices()->Count());
                glCullFace(GL_FRONT);
                glStencilOp(GL_KEEP, GL_INCR, GL_KEEP);
                DrawElements(GL_QUADS, quads);
                // The offset pushes the caps slightly back in depth, which keeps them from
                // fighting with the caster's own surface at equal depth. The sides are drawn
                // without it.
                glEnable(GL_POLYGON_OFFSET_FILL);
                DrawElements(GL_TRIANGLES, caps);
                glDisable(GL_POLYGON_OFFSET_FILL);
                glCullFace(GL_BACK);
                glStencilOp(GL_KEEP, GL_DECR, GL_KEEP);
                DrawElements(GL_QUADS, quads);
                glEnable(GL_POLYGON_OFFSET_FILL);
                DrawElements(GL_TRIANGLES, caps);
                glDisable(GL_POLYGON_OFFSET_FILL);
                if (locked)
                    glUnlockArraysEXT();
            } else {
                // Uncapped volumes count where the depth test passes: near faces in front of the
                // surface add 1, far faces in front of it take 1 off. This needs no caps but
                // miscounts when the camera stands inside the volume. In both methods the adding
                // pass comes first, since GL_DECR stops at 0 and would lose counts.
                glCullFace(GL_BACK);
                glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
                DrawElements(GL_QUADS, quads);
                glCullFace(GL_FRONT);
                glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
                DrawElements(GL_QUADS, quads);
            }
            glPopMatrix();
        } catch (...) {
            // The matrix stack has to be level again before the exception leaves, as the restore
            // step in RenderVolumes does not touch it.
            glPopMatrix();
            release();
            throw;
        }
        release();
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    const GLenum lightID = static_cast<GLenum>(source->LightID());
    const GLfloat noAmbient[4] = {0, 0, 0, 0};
    glEnable(lightID);
    // Ambient light was already drawn in the first pass and would otherwise be added again.
    // Diffuse and specular are set from the source because the accurate mode blackened them for
    // that pass.
    glLightfv(lightID, GL_AMBIENT, noAmbient);
    glLightfv(lightID, GL_DIFFUSE, source->Diffuse()->AsAddress());
    glLightfv(lightID, GL_SPECULAR, source->Specular()->AsAddress());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_BLEND);
    glCullFace(GL_BACK);

    // Run on both ways out: a light left enabled would shine into the passes of the lights after
    // it, outside its own shadow mask.
    auto lightBack = [&] {
        glDisable(lightID);
        glLightfv(lightID, GL_AMBIENT, source->Ambient()->AsAddress());
    };
    if (mode_ == svmDarkening) {
        // Blends one rectangle over the viewport where the count is not 0. With black at alpha
        // 0.5, a pixel of 0.8 falls to 0.4, and to 0.2 if a second light's shadow covers it too.
        glStencilFunc(GL_NOTEQUAL, 0, 255);
        glDepthFunc(GL_ALWAYS);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // The y axis points down here, so the corners below run counterclockwise on screen and
        // survive the culling of back faces under the default winding.
        gluOrtho2D(0, 1, 1, 0);
        glColor4fv(darkeningColor_->AsAddress());
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(0, 1);
        glVertex2f(1, 1);
        glVertex2f(1, 0);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        // Additive blending returns for the next light, whose volumes are blended when
        // svoShowVolumes is set.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    } else {
        // Draws the children once more where the count is 0 and adds this light to what is there.
        // GL_EQUAL keeps to the surfaces already visible, so the children must come out at the
        // same depths as in the first pass.
        glStencilFunc(GL_EQUAL, 0, 255);
        glDepthFunc(GL_EQUAL);
        glEnable(GL_LIGHTING);
        try {
            RenderChildren(0, GetCount() - 1, rci);
        } catch (...) {
            lightBack();
            throw;
        }
    }
    lightBack();
}

// Picks the occluders that cast, draws the children once to fill colour and depth, then runs
// RenderLightVolumes for each shining light. The GL state changed on the way is put back on
// success and on failure alike.
void TGLShadowVolume::RenderVolumes(TRenderContextInfo& rci, const TAABB* worldAABB)
{
    // The occluders that cast this frame, nil where one is skipped, and whether each is capped.
    const int occluderCount = occluders_->Count();
    // Skipped occluders keep an empty place, since the index also selects the silhouette cache
    // slot; closing the gaps would mix up the cached silhouettes.
    std::vector<TGLBaseSceneObject*> casters(static_cast<size_t>(occluderCount), nullptr);
    std::vector<bool> capped(static_cast<size_t>(occluderCount), false);
    for (int i = 0; i < occluderCount; ++i) {
        TGLShadowVolumeCaster* occluder = occluders_->Items(i);
        TGLBaseSceneObject* obj = occluder->Caster();
        if (obj == nullptr)
            continue;
        bool casts = false;
        switch (occluder->CastingMode) {
        case scmAlways:
            casts = true;
            break;
        case scmVisible:
            casts = obj->Visible();
            break;
        case scmRecursivelyVisible:
            casts = RecursivelyVisible(obj);
            break;
        case scmParentVisible:
            casts = obj->Parent() == nullptr || obj->Parent()->Visible();
            break;
        case scmParentRecursivelyVisible:
            casts = RecursivelyVisible(obj->Parent());
            break;
        }
        // A radius above 0 limits casting by the distance to the camera, not to the light: at
        // radius 50 an object 60 away casts nothing. A radius of 0 sets no limit.
        if (casts && occluder->EffectiveRadius > 0)
            casts = obj->DistanceTo(rci.cameraPosition) < occluder->EffectiveRadius;
        if (!casts)
            continue;
        casters[static_cast<size_t>(i)] = obj;
        // The occluder's own setting wins unless it is svcDefault, which hands the choice to the
        // volume.
        capped[static_cast<size_t>(i)] =
            occluder->Capping == svcAlways || (occluder->Capping == svcDefault && Capping == svcAlways);
    }

    const TGLEnableBitsScope enables(rci.GLStates);
    auto restore = [&] {
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDisableClientState(GL_VERTEX_ARRAY);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rci.sceneAmbientColor.data());
        rci.ignoreBlendingRequests = false;
    };
    try {
        if (mode_ == svmAccurate) {
            // The ambient pass: the volume's lights contribute their ambient only.
            const GLfloat black[4] = {0, 0, 0, 0};
            for (int i = 0; i < lights_->Count(); ++i) {
                TGLLightSource* source = static_cast<TGLShadowVolumeLight*>(lights_->Items(i))->LightSource();
                if (source != nullptr && source->Shining()) {
                    const GLenum lightID = static_cast<GLenum>(source->LightID());
                    glLightfv(lightID, GL_DIFFUSE, black);
                    glLightfv(lightID, GL_SPECULAR, black);
                }
            }
        }
        RenderChildren(0, GetCount() - 1, rci);

        // From here on the depth buffer is only read: the volumes are tested against the
        // children's depths, and the accurate mode's GL_EQUAL pass needs them unchanged.
        glDepthMask(GL_FALSE);
        rci.ignoreBlendingRequests = true;
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_STENCIL_TEST);
        glEnable(GL_DEPTH_TEST);
        const int maxLights = MaxLights();
        // Lights outside the volume's list have done their part in the first drawing. They go off
        // so that each later pass adds just the one light RenderLightVolumes enables.
        for (int i = 0; i < maxLights; ++i)
            glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
        // The scene's ambient is already in the picture too and must not be added once per light;
        // the restore step brings it back.
        const GLfloat ambient[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);

        for (int i = 0; i < lights_->Count(); ++i) {
            auto* light = static_cast<TGLShadowVolumeLight*>(lights_->Items(i));
            TGLLightSource* source = light->LightSource();
            if (source == nullptr || !source->Shining())
                continue;
            RenderLightVolumes(rci, light, i, casters, capped, worldAABB);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The limit belongs to a context, so it is asked again when the current context differs from the
// remembered one, and on each call while there is none.
int TGLShadowVolume::MaxLights()
{
    const TGLContext* context = CurrentGLContext();
    if (context == nullptr || context != maxLightsContext_) {
        GLint value = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &value);
        maxLights_ = value;
        maxLightsContext_ = context;
    }
    return maxLights_;
}

void TGLShadowVolume::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (!active_) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    // A call arriving while the volume is already drawing returns without drawing, which ends any
    // recursion through the children.
    if (rendering_ || (!renderSelf && !renderChildren))
        return;
    ClearStructureChanged();
    const bool designing = ComponentState().Contains(csDesigning);
    // In these cases the children are drawn the ordinary way, without shadows; picking has no use
    // for the extra passes.
    if ((designing && !options_.Contains(svoDesignVisible)) || mode_ == svmOff || rci.drawState == dsPicking) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    TAABB worldBox{};
    const TAABB* worldAABB = nullptr;
    if (options_.Contains(svoWorldScissorClip)) {
        worldBox = AxisAlignedBoundingBox(true);
        // The box starts in the volume's own space, while SetupScissorRect compares it with the
        // camera position and the light's sphere in world space.
        AABBTransform(worldBox, AbsoluteMatrix());
        worldAABB = &worldBox;
    }
    // Drawn around the state cache: a material another object left applied goes first.
    if (rci.GLStates != nullptr)
        rci.GLStates->UnApplyDeferred();
    rendering_ = true;
    try {
        RenderVolumes(rci, worldAABB);
    } catch (...) {
        // Without this reset one failed frame would make the check above turn away each later
        // drawing while the volume is active.
        rendering_ = false;
        throw;
    }
    rendering_ = false;
}

} // namespace vx
