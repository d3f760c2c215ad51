/*
 * Draws scene objects as textured quads that face the camera, using pictures that are built once
 * and reused. A builder indexes its imposters by object and, when its render point calls, fills
 * those whose texture has no handle, from a handler's bitmap or by sampling the object. A change
 * reported to the builder destroys the texture handles, and this is what queues a rebuild. The
 * static builder samples the object from rings of directions into the cells of one texture, and
 * drawing picks a cell by the camera's local direction. Drawing needs BeginRender, then Render,
 * then EndRender, because the quad's corners and an open glBegin are shared between them.
 */
#include "engine/objects/GLImposter.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vx {

namespace {

// Where the object's origin lies in its picture, by TImposterReference: the vertical offset in half-heights.
constexpr float cReferenceOffset[] = {0.0f, -1.0f, 1.0f};

// The largest bytes of zeros handed to OpenGL at once when an empty texture is defined.
constexpr int64_t cEmptyTextureBand = 16 * 1024 * 1024;

TAffineVector Affine(const TVector& v)
{
    return {v[0], v[1], v[2]};
}

TAffineVector Combine(const TAffineVector& a, float fa, const TAffineVector& b, float fb)
{
    return {a[0] * fa + b[0] * fb, a[1] * fa + b[1] * fb, a[2] * fa + b[2] * fb};
}

TAffineVector Normalized(const TAffineVector& v)
{
    TAffineVector r = v;
    NormalizeVector(r);
    return r;
}

// Runs a callable when the scope ends, also by an exception.
template <class F> class TAtExit {
public:
    explicit TAtExit(F f) : f_(std::move(f)) {}
    ~TAtExit() { f_(); }
    // A copy would run the callable a second time.
    TAtExit(const TAtExit&) = delete;
    TAtExit& operator=(const TAtExit&) = delete;

private:
    F f_;
};

// A value outside irCenter to irBottom gets index 0, so cReferenceOffset is not read past its end
// and the picture stays centred.
int ReferenceIndex(TImposterReference reference)
{
    return reference >= irCenter && reference <= irBottom ? static_cast<int>(reference) : 0;
}

} // namespace

// ---- TImposter ----

TImposter::TImposter(TGLImposterBuilder* aBuilder) : builder_(aBuilder), texture_(std::make_unique<TGLTextureHandle>())
{
    if (builder_ != nullptr)
        builder_->AddImposter(this);
}

TImposter::~TImposter()
{
    // A builder being destroyed clears builder_ before it deletes its imposters, so this call does
    // not reach back into lists that are being taken down.
    if (builder_ != nullptr)
        builder_->RemoveImposter(this);
}

void TImposter::SetImpostoredObject(TGLBaseSceneObject* value)
{
    if (value == impostoredObject_)
        return;
    TGLBaseSceneObject* old = impostoredObject_;
    // Stored before the builder is told: ImposterObjectChanged reads the new object from the
    // imposter and needs the old one as an argument to take it out of the index.
    impostoredObject_ = value;
    if (builder_ != nullptr)
        builder_->ImposterObjectChanged(this, old);
}

// Does nothing when a handle exists, and then binds nothing either. A new texture is left bound
// with its wrapping and filter set but without an image, which the caller has to define.
void TImposter::AllocateTexture()
{
    if (texture_->Handle() != 0)
        return;
    texture_->AllocateHandle();
    glBindTexture(GL_TEXTURE_2D, texture_->Handle());
    // Clamping to the edge keeps linear filtering at the picture's rim from mixing in the border
    // colour; plain GL_CLAMP is the fallback where the edge mode is not offered.
    const GLint clamp =
        GL_VERSION_1_2 || GL_EXT_texture_edge_clamp || GL_SGIS_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Remembers what the texture was given, so that BeginRender can tell whether the builder's
    // options ask for another filter.
    filter_ = GL_LINEAR;
}

// Sets the drawing state, works out the four corners for the current model-view matrix and leaves
// glBegin open. Several Render calls may follow as long as that matrix is the right one for them;
// EndRender must close the pair.
void TImposter::BeginRender(TRenderContextInfo& rci)
{
    // Drawn around the state cache: a material another object left applied goes first.
    if (rci.GLStates != nullptr)
        rci.GLStates->UnApplyDeferred();
    const TImposterOptions options = builder_ != nullptr ? builder_->ImposterOptions() : TImposterOptions{};
    // GL_ENABLE_BIT covers the enable flags alone. The alpha and blend functions set below are not
    // among what EndRender's glPopAttrib brings back.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    if (options.Contains(impoAlphaTest)) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, builder_->AlphaTreshold());
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (options.Contains(impoBlended)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    const auto handle = static_cast<int>(texture_->Handle());
    // Binding through the cache keeps its record of the current texture in step with OpenGL; the
    // direct call serves renders without a cache.
    if (rci.GLStates != nullptr)
        rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, handle);
    else
        glBindTexture(GL_TEXTURE_2D, texture_->Handle());
    // The filter belongs to the texture: it is set only when it changes.
    const int filter = options.Contains(impoNearestFiltering) ? GL_NEAREST : GL_LINEAR;
    if (filter != filter_) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        filter_ = filter;
    }
    if (modulated_) {
        // Modulation multiplies the texture by the current colour, so it starts from white, which
        // leaves the picture unchanged.
        glColor4f(1, 1, 1, 1);
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLTextureEnvMode(0, GL_MODULATE);
        else
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else if (rci.GLStates != nullptr) {
        rci.GLStates->SetGLTextureEnvMode(0, GL_REPLACE);
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }

    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so elements 0, 4, 8 and 1, 5, 9 are rows: the screen's
    // right and up directions in the object's own axes. Normalizing takes out the object's scale.
    right_ = Normalized({m[0], m[4], m[8]});
    up_ = Normalized({m[1], m[5], m[9]});
    float f = scale_;
    if (options.Contains(impoPerspectiveCorrection)) {
        // The up axis before the correction against the world's: level views keep the size, steep ones grow to
        // at most 1.414 times it.
        const float d = up_[1];
        // The up axis is blended towards (0, 1, 0) by the share k. With the camera 30 degrees up,
        // d is 0.866 and the factor 1 / 0.866 = 1.155; at 60 degrees 1 / 0.5 = 2 is cut to 1.414.
        // A negative d gives a negative inverse, which the clamp makes 1.
        const float k = std::fabs(d);
        up_ = Normalized({up_[0] - up_[0] * k, up_[1] + (1 - up_[1]) * k, up_[2] - up_[2] * k});
        const float inverse = d == 0 ? 1.414f : 1 / d;
        f = std::clamp(inverse, 1.0f, 1.414f) * scale_;
    }
    // The square root is split over both sides, so width over height is the aspect ratio while the
    // area stays the same: a ratio of 4 gives w = 2f and h = 0.5f.
    const float a = std::sqrt(aspectRatio_);
    const float w = a * f;
    const float h = f / a;
    const TImposterReference reference = builder_ != nullptr ? builder_->ImposterReference() : irCenter;
    // The reference offset times the half-height. An offset of 1 moves the quad from -h..h to
    // 0..2h, which puts its lower edge at the object's origin; -1 puts the upper edge there.
    const float o = cReferenceOffset[ReferenceIndex(reference)] * f / a;
    const auto corner = [&](float x, float y) {
        const TAffineVector c = Combine(right_, x, up_, y);
        // Sampling draws the object moved by the build offset, so the picture's middle shows the
        // object's point at minus that offset. Subtracting it here puts the picture back over the
        // object.
        return TAffineVector{c[0] - offset_[0], c[1] - offset_[1], c[2] - offset_[2]};
    };
    // The order is upper right, upper left, lower left, lower right; DrawQuad pairs its texture
    // coordinates with the corners by these indices.
    quad_[0] = corner(w, h + o);
    quad_[1] = corner(-w, h + o);
    quad_[2] = corner(-w, -h + o);
    quad_[3] = corner(w, -h + o);
    // From here until glEnd OpenGL accepts little more than vertex data, so state and texture
    // changes have to come before this line.
    glBegin(GL_QUADS);
}

// The base draws one picture, the default texture rectangle, whatever the camera position;
// descendants choose a part of the texture by it.
void TImposter::Render(TRenderContextInfo&, const TVector& objPos, const TVector&, float size)
{
    DrawQuad(TImposterTexRect{}, objPos, size);
}

// Emits one quad into the glBegin left open by BeginRender. The size scales the corners, and with
// them the build offset, but not objPos.
void TImposter::DrawQuad(const TImposterTexRect& rect, const TVector& objPos, float size)
{
    const TAffineVector pos = Affine(objPos);
    const auto vertex = [&](const TAffineVector& c) {
        glVertex3f(pos[0] + c[0] * size, pos[1] + c[1] * size, pos[2] + c[2] * size);
    };
    xglTexCoord2f(rect.Right, rect.Top);
    vertex(quad_[0]);
    xglTexCoord2f(rect.Left, rect.Top);
    vertex(quad_[1]);
    xglTexCoord2f(rect.Left, rect.Bottom);
    vertex(quad_[2]);
    xglTexCoord2f(rect.Right, rect.Bottom);
    vertex(quad_[3]);
}

void TImposter::EndRender(TRenderContextInfo&)
{
    // glEnd has to come first: glPopAttrib is an error between glBegin and glEnd.
    glEnd();
    glPopAttrib();
}

// The whole sequence for a single quad. The catch closes glBegin and pops the attributes before
// passing the exception on, which would otherwise leave OpenGL inside an open primitive.
void TImposter::RenderOnce(TRenderContextInfo& rci, const TVector& objPos, const TVector& localCameraPos, float size)
{
    BeginRender(rci);
    try {
        Render(rci, objPos, localCameraPos, size);
    } catch (...) {
        EndRender(rci);
        throw;
    }
    EndRender(rci);
}

// ---- TGLImposterBuilder ----

TGLImposterBuilder::TGLImposterBuilder(TComponent* AOwner)
    : TGLUpdateAbleComponent(AOwner), backColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0})),
      buildOffset_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint))
{}

TGLImposterBuilder::~TGLImposterBuilder()
{
    // The render point would otherwise call a builder that no longer exists.
    SetRenderPoint(nullptr);
    buildOffset_.reset();
    backColor_.reset();
    // The imposters are detached and copied out first. Deleting them while they still knew the
    // builder would run RemoveImposter and erase from the map during the walk.
    std::vector<TImposter*> imposters;
    imposters.reserve(imposters_.size());
    for (const auto& [sequence, imposter] : imposters_) {
        imposter->builder_ = nullptr;
        imposters.push_back(imposter);
    }
    imposters_.clear();
    byObject_.clear();
    for (TImposter* imposter : imposters)
        delete imposter;
}

void TGLImposterBuilder::Publish(TPublisher& p)
{
    using B = TGLImposterBuilder;
    p.Property("RenderPoint", &B::RenderPoint, &B::SetRenderPoint);
    p.Property("BackColor", &B::BackColor, &B::SetBackColor);
    p.Property("BuildOffset", &B::BuildOffset, &B::SetBuildOffset);
    p.Property("ImposterOptions", &B::ImposterOptions, &B::SetImposterOptions)
        .Default(TImposterOptions{impoBlended, impoAlphaTest}.Bits());
    p.Property("ImposterReference", &B::ImposterReference, &B::SetImposterReference).Default(irCenter);
    p.Property("AlphaTreshold", &B::AlphaTreshold, &B::SetAlphaTreshold);
    p.Property("OnLoadingImposter", &B::OnLoadingImposter);
    p.Property("OnImposterLoaded", &B::OnImposterLoaded);
}

// Sequence numbers only rise, so the map runs in order of creation, and an imposter added later
// comes after those already there. BuildPendingImposters relies on both.
void TGLImposterBuilder::AddImposter(TImposter* imposter)
{
    imposter->sequence_ = nextSequence_++;
    imposters_.emplace(imposter->sequence_, imposter);
    // An imposter may arrive with its object already set; there is no old object to take out of
    // the index then.
    if (imposter->impostoredObject_ != nullptr)
        ImposterObjectChanged(imposter, nullptr);
}

// Takes the imposter out of its object's list. An emptied list is erased as well, so a key in
// byObject_ stands for at least one imposter, and ImposterFor can take the front without a check.
void TGLImposterBuilder::Unindex(TImposter* imposter, TGLBaseSceneObject* anObject)
{
    const auto found = byObject_.find(anObject);
    if (found == byObject_.end())
        return;
    std::vector<TImposter*>& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), imposter), list.end());
    if (!list.empty())
        return;
    byObject_.erase(found);
    // The render point can itself be an imposted object. Its free notification is then still
    // needed for renderPoint_, so it stays.
    if (anObject != renderPoint_)
        anObject->RemoveFreeNotification(this);
}

// Moves an imposter from its old object's list to its new one's. Lists are kept sorted by
// sequence, so the front is the object's oldest imposter, the one ImposterFor returns.
void TGLImposterBuilder::ImposterObjectChanged(TImposter* imposter, TGLBaseSceneObject* oldObject)
{
    if (oldObject != nullptr)
        Unindex(imposter, oldObject);
    TGLBaseSceneObject* object = imposter->impostoredObject_;
    if (object == nullptr)
        return;
    // The lookup creates an empty list for an object not seen before, and that emptiness marks the
    // moment to ask for the object's free notification.
    std::vector<TImposter*>& list = byObject_[object];
    if (list.empty())
        object->FreeNotification(this);
    const auto at = std::lower_bound(list.begin(), list.end(), imposter, [](const TImposter* a, const TImposter* b) {
        return a->sequence_ < b->sequence_;
    });
    list.insert(at, imposter);
}

// Reached from the imposter's destructor. A null imposter or one of another builder is ignored,
// and the imposter itself is not freed here.
void TGLImposterBuilder::RemoveImposter(TImposter* imposter)
{
    if (imposter == nullptr || imposter->builder_ != this)
        return;
    imposters_.erase(imposter->sequence_);
    if (imposter->impostoredObject_ != nullptr)
        Unindex(imposter, imposter->impostoredObject_);
    imposter->builder_ = nullptr;
}

TImposter* TGLImposterBuilder::NewImposterObject()
{
    return new TImposter(this);
}

TImposter* TGLImposterBuilder::ImposterFor(TGLBaseSceneObject* impostoredObject) const
{
    const auto found = byObject_.find(impostoredObject);
    return found != byObject_.end() ? found->second.front() : nullptr;
}

// Finds or creates the object's imposter and counts the request. Nothing is drawn into its texture
// here; that waits for the render point. Each request needs its own UnRequestImposterFor: after
// two requests the first release only lowers the count, and the second deletes the imposter.
TImposter* TGLImposterBuilder::RequestImposterFor(TGLBaseSceneObject* impostoredObject)
{
    if (impostoredObject == nullptr)
        return nullptr;
    TImposter* imposter = ImposterFor(impostoredObject);
    if (imposter == nullptr) {
        imposter = NewImposterObject();
        imposter->SetImpostoredObject(impostoredObject);
    }
    ++imposter->requestCount_;
    return imposter;
}

// An object without an imposter is accepted silently. This happens when the object is being freed
// and Notification has already deleted its imposter, whatever its count.
void TGLImposterBuilder::UnRequestImposterFor(TGLBaseSceneObject* impostoredObject)
{
    if (impostoredObject == nullptr)
        return;
    TImposter* imposter = ImposterFor(impostoredObject);
    if (imposter == nullptr)
        return;
    // The destructor takes the imposter out of the map and the index by way of RemoveImposter.
    if (--imposter->requestCount_ == 0)
        delete imposter;
}

void TGLImposterBuilder::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // The pointer is only dropped: the render point is going, so there is no call-back left to
        // unregister.
        if (AComponent == renderPoint_)
            renderPoint_ = nullptr;
        const auto found = byObject_.find(AComponent);
        if (found != byObject_.end()) {
            // The last of the object's imposters goes; any other one forgets the object, which is going.
            std::vector<TImposter*> list = found->second;
            TImposter* freed = list.back();
            list.pop_back();
            // The walk is over a copy of the list, because each SetImpostoredObject(nullptr) goes
            // through Unindex and edits the original.
            for (TImposter* other : list)
                other->SetImpostoredObject(nullptr);
            delete freed;
        }
    }
    inherited::Notification(AComponent, Operation);
}

// A texture without a handle counts as pending, so this asks for a rebuild at the next call of the
// render point. Until then TGLImposter::DoRender draws no quad for these imposters.
void TGLImposterBuilder::NotifyChange(TObject* Sender)
{
    for (const auto& [sequence, imposter] : imposters_)
        imposter->texture_->DestroyHandle();
    inherited::NotifyChange(Sender);
}

void TGLImposterBuilder::SetRenderPoint(TGLRenderPoint* value)
{
    if (value == renderPoint_)
        return;
    // The same method and object make up the event for both registering and unregistering, so the
    // old render point can find the entry to remove.
    const TDirectRenderEvent build(MakeMethod<&TGLImposterBuilder::BuildPendingImposters>(this));
    if (renderPoint_ != nullptr) {
        renderPoint_->UnRegisterCallBack(build);
        // When the old render point is also an imposted object, the index still needs its free
        // notification, so it is kept.
        if (byObject_.find(renderPoint_) == byObject_.end())
            renderPoint_->RemoveFreeNotification(this);
    }
    renderPoint_ = value;
    if (renderPoint_ != nullptr) {
        renderPoint_->FreeNotification(this);
        renderPoint_->RegisterCallBack(build, TNotifyEvent(MakeMethod<&TGLImposterBuilder::RenderPointGone>(this)));
    }
}

// The render point calls this as it goes, so the pointer is dropped without unregistering from it.
void TGLImposterBuilder::RenderPointGone(TObject*)
{
    renderPoint_ = nullptr;
}

void TGLImposterBuilder::SetImposterReference(TImposterReference value)
{
    if (value == imposterReference_)
        return;
    // The reference shifts the window that samples are framed in and the quad they are drawn on,
    // so pictures built for the old one no longer fit.
    imposterReference_ = value;
    NotifyChange(this);
}

// Builds what has an object but no texture handle. The handler is asked first, and a bitmap it
// returns is used and then freed here; a null one means the object is sampled instead.
void TGLImposterBuilder::BuildPendingImposters(TObject*, TRenderContextInfo& rci)
{
    // The handlers may free imposters: the walk goes by the list's order, not by its entries.
    for (auto it = imposters_.begin(); it != imposters_.end();) {
        const std::uint64_t sequence = it->first;
        TImposter* imposter = it->second;
        TGLBaseSceneObject* object = imposter->impostoredObject_;
        if (object != nullptr && imposter->texture_->Handle() == 0) {
            std::unique_ptr<TGLBitmap32> bitmap(OnLoadingImposter(this, object, imposter));
            if (bitmap == nullptr)
                SampleIntoImposter(rci, object, imposter);
            else
                UploadImposterTexture(imposter, bitmap.get());
            OnImposterLoaded(this, object, imposter);
        }
        // Searching for the next higher number works even if the current entry has been erased.
        // Imposters that a handler adds get higher numbers and are reached in this same walk.
        it = imposters_.upper_bound(sequence);
    }
}

// The base cannot sample. Without a bitmap from the handler its imposter keeps no texture and is
// tried again at the next render point call.
void TGLImposterBuilder::SampleIntoImposter(TRenderContextInfo&, TGLBaseSceneObject*, TImposter*) {}

void TGLImposterBuilder::UploadImposterTexture(TImposter* destImposter, TGLBitmap32* bitmap)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // This upload binds around the state cache, so the binding found on entry is put back, also
    // when the upload throws.
    const TAtExit rebind([bound] { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound)); });
    destImposter->AllocateTexture();
    // AllocateTexture binds only a texture it has just created; one that already had a handle
    // needs this binding.
    glBindTexture(GL_TEXTURE_2D, destImposter->Texture()->Handle());
    bitmap->RegisterAsOpenGLTexture(GL_TEXTURE_2D, miLinear, GL_RGBA8);
}

// Defines the image of the texture bound at the moment. Passing nullptr to glTexImage2D reserves
// storage with undefined contents, so zeros are written over it afterwards.
void TGLImposterBuilder::CreateEmptyTexture(const TGLPoint& size)
{
    Assert(size.X > 0 && size.Y > 0, "Empty texture without size");
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.X, size.Y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Zeros in bands of whole rows, so that a large texture needs no buffer of its size.
    const int64_t rowBytes = int64_t(size.X) * 4;
    // At 8192 x 8192 a row takes 32768 bytes, which gives 512 rows a band and 16 uploads. At 1024
    // x 1024 the limit would allow 4096 rows, so the clamp makes it one upload of 1024; a very
    // wide row still gets a band of one.
    const int rows = static_cast<int>(std::clamp<int64_t>(cEmptyTextureBand / rowBytes, 1, size.Y));
    const std::vector<std::uint8_t> zeros(static_cast<size_t>(rowBytes * rows), 0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows of four-byte pixels need no padding at alignment 4. A larger alignment left set by
    // others could make OpenGL step beyond the end of the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int y = 0; y < size.Y; y += rows)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, size.X, std::min(rows, size.Y - y), GL_RGBA, GL_UNSIGNED_BYTE,
                        zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// ---- Coronas ----

TGLStaticImposterBuilderCorona::TGLStaticImposterBuilderCorona(TCollection* ACollection) : TCollectionItem(ACollection)
{}

TGLStaticImposterBuilderCorona::~TGLStaticImposterBuilderCorona() = default;

void TGLStaticImposterBuilderCorona::Publish(TPublisher& p)
{
    using C = TGLStaticImposterBuilderCorona;
    p.Property("Samples", &C::Samples, &C::SetSamples).Default(8);
    p.Property("Elevation", &C::Elevation, &C::SetElevation);
}

void TGLStaticImposterBuilderCorona::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLStaticImposterBuilderCorona*>(Source)) {
        SetSamples(source->samples_);
        SetElevation(source->elevation_);
        return;
    }
    inherited::Assign(Source);
}

std::string TGLStaticImposterBuilderCorona::GetDisplayName() const
{
    return Format("%.1f\xC2\xB0 / %d samples", {elevation_, samples_});
}

// Passes the change up to the collection, which tells the builder; a corona outside such a
// collection changes without telling anyone.
void TGLStaticImposterBuilderCorona::NotifyChange()
{
    if (auto* coronas = dynamic_cast<TGLStaticImposterBuilderCoronas*>(Collection()))
        coronas->NotifyChange();
}

void TGLStaticImposterBuilderCorona::SetSamples(int value)
{
    if (value == samples_)
        return;
    // At least one sample is kept, because drawing clamps its index to 0..samples - 1, and that
    // range must not be empty.
    samples_ = value <= 0 ? 1 : value;
    NotifyChange();
}

void TGLStaticImposterBuilderCorona::SetElevation(float value)
{
    if (value == elevation_)
        return;
    // At 90 degrees the view direction would be parallel to the up vector (0, 1, 0) given to
    // gluLookAt, which then has no defined orientation. Staying within 89 also keeps the tangents
    // of the band borders finite.
    elevation_ = std::clamp(value, -89.0f, 89.0f);
    NotifyChange();
}

TGLStaticImposterBuilderCoronas::TGLStaticImposterBuilderCoronas(TPersistent* AOwner)
    : TOwnedCollection(AOwner, TGLStaticImposterBuilderCorona::StaticClass())
{}

TGLStaticImposterBuilderCorona* TGLStaticImposterBuilderCoronas::Add(float elevation, int samples)
{
    TGLStaticImposterBuilderCorona* result = Add();
    result->SetElevation(elevation);
    result->SetSamples(samples);
    return result;
}

void TGLStaticImposterBuilderCoronas::NotifyChange()
{
    // Held back during a group of updates and while EndUpdate is finishing, so the owner rebuilds
    // once for the whole group.
    if (UpdateCount() != 0 || endingUpdate_)
        return;
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(GetOwner()))
        owner->NotifyChange(this);
}

void TGLStaticImposterBuilderCoronas::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    NotifyChange();
}

// The inherited call can reach Update with the count already at zero, which would notify the
// owner. The flag stops that, and the one notification is sent below, when the outermost update
// has ended. The catch clears the flag, or later changes would go unreported.
void TGLStaticImposterBuilderCoronas::EndUpdate()
{
    endingUpdate_ = true;
    try {
        inherited::EndUpdate();
    } catch (...) {
        endingUpdate_ = false;
        throw;
    }
    endingUpdate_ = false;
    if (UpdateCount() == 0)
        NotifyChange();
}

void TGLStaticImposterBuilderCoronas::Notify(TCollectionItem* item, TCollectionNotification action)
{
    inherited::Notify(item, action);
    // Bands hold plain pointers to coronas, so they are dropped when an item leaves; an addition
    // leaves the existing pointers valid. SortIntoBands fills them again at the next build, and
    // until then TStaticImposter::Render draws nothing.
    if (action != cnAdded)
        bands_.clear();
}

int TGLStaticImposterBuilderCoronas::SampleCount() const
{
    // Summed in 64 bits and capped, so that large sample counts cannot overflow to a negative
    // total.
    int64_t count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Items(i)->Samples();
    return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
}

// Gives each corona the number of its first cell, in collection order: 8, 12 and 6 samples start
// at 0, 8 and 20. Render stores its samples in this same order, and the two must stay alike.
void TGLStaticImposterBuilderCoronas::NumberSamples()
{
    int64_t first = 0;
    for (int i = 0; i < Count(); ++i) {
        Items(i)->firstSample_ = static_cast<int>(std::min<int64_t>(first, std::numeric_limits<int>::max()));
        first += Items(i)->Samples();
    }
}

void TGLStaticImposterBuilderCoronas::SortIntoBands()
{
    bands_.assign(static_cast<size_t>(Count()), TCoronaTangentLookup{});
    for (int i = 0; i < Count(); ++i)
        bands_[static_cast<size_t>(i)].corona = Items(i);
    if (bands_.empty())
        return;
    // Only the bands are sorted. The collection keeps its order, and with it the cell numbers from
    // NumberSamples.
    for (size_t i = 0; i + 1 < bands_.size(); ++i)
        for (size_t j = i + 1; j < bands_.size(); ++j)
            if (bands_[j].corona->Elevation() < bands_[i].corona->Elevation())
                std::swap(bands_[i], bands_[j]);
    bands_.front().minTan = -1e30f;
    bands_.back().maxTan = 1e30f;
    for (size_t j = 0; j + 1 < bands_.size(); ++j) {
        const double half = 0.5 * (double(bands_[j].corona->Elevation()) + bands_[j + 1].corona->Elevation());
        const auto t = static_cast<float>(std::tan(half * std::numbers::pi / 180));
        bands_[j].maxTan = t;
        bands_[j + 1].minTan = t;
    }
}

// A tangent on a border belongs to the lower band. The two ends are tested first and on one side
// only, so even an infinite tangent finds the lowest or the highest corona.
TGLStaticImposterBuilderCorona* TGLStaticImposterBuilderCoronas::FindCorona(float tangent) const
{
    if (bands_.empty())
        return nullptr;
    if (tangent <= bands_.front().maxTan)
        return bands_.front().corona;
    if (tangent > bands_.back().minTan)
        return bands_.back().corona;
    for (const TCoronaTangentLookup& band : bands_)
        if (tangent > band.minTan && tangent <= band.maxTan)
            return band.corona;
    return nullptr;
}

// ---- TStaticImposter ----

void TStaticImposter::Render(TRenderContextInfo&, const TVector& objPos, const TVector& localCameraPos, float size)
{
    auto* builder = dynamic_cast<TGLStaticImposterBuilder*>(Builder());
    if (builder == nullptr)
        return;
    TGLStaticImposterBuilderCoronas* coronas = builder->Coronas();
    const float x = localCameraPos[0], y = localCameraPos[1], z = localCameraPos[2];
    // Elevation is compared by its tangent, height over distance in the x-z plane, which saves an
    // arc tangent here. Straight above or below, that distance is zero and an infinite tangent of
    // the right sign stands in for the division.
    const float horizontal = std::sqrt(x * x + z * z);
    TGLStaticImposterBuilderCorona* corona = nullptr;
    if (horizontal > 0 || y != 0) {
        const float tangent =
            horizontal > 0 ? y / horizontal
                           : (y > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
        corona = coronas->FindCorona(tangent);
    }
    // A camera at the object's centre has no direction: the first corona answers.
    if (corona == nullptr && !coronas->Bands().empty())
        corona = coronas->Bands().front().corona;
    // The cells per axis are zero until a frame has been set up, and the divisions below need them
    // positive.
    if (corona == nullptr || builder->samplesPerAxis_.X <= 0)
        return;
    // Sample i was taken from the direction (-cos, -sin) of its angle in x and z, so adding pi
    // recovers that angle. With 8 samples and the camera at x = 0, z = -1, the arc tangent is
    // -pi/2, the angle pi/2 and the index 2, which was sampled from that very side.
    const double angle = double(FastArcTan2(z, x)) + std::numbers::pi;
    const int samples = corona->Samples();
    const int64_t i = std::clamp<int64_t>(Round(samples * angle * 0.1591549), 0, samples - 1);
    // Cells fill the texture in rows from texture coordinate 0 upwards. In a grid of 4 by 4, cell
    // 10 is row 2, column 2, so its left and bottom edges are both at 0.5.
    const int64_t s = i + corona->FirstSample();
    const int64_t row = s / builder->samplesPerAxis_.X;
    const int64_t column = s % builder->samplesPerAxis_.X;
    const float cellWidth = builder->invSamplesPerAxis_[0];
    const float cellHeight = builder->invSamplesPerAxis_[1];
    TImposterTexRect rect;
    rect.Left = static_cast<float>(column) * cellWidth;
    rect.Bottom = static_cast<float>(row) * cellHeight;
    rect.Right = rect.Left + cellWidth;
    rect.Top = rect.Bottom + cellHeight;
    DrawQuad(rect, objPos, size);
}

// ---- TGLStaticImposterBuilder ----

TGLStaticImposterBuilder::TGLStaticImposterBuilder(TComponent* AOwner)
    : TGLImposterBuilder(AOwner), coronas_(std::make_unique<TGLStaticImposterBuilderCoronas>(this))
{
    // One ring of 8 views at elevation 0 lets a new builder sample without further setting up.
    coronas_->Add(0, 8);
}

TGLStaticImposterBuilder::~TGLStaticImposterBuilder()
{
    // The update is left open on purpose: Clear must not notify a builder that is already being
    // destroyed.
    coronas_->BeginUpdate();
    coronas_->Clear();
    coronas_.reset();
}

void TGLStaticImposterBuilder::Publish(TPublisher& p)
{
    using B = TGLStaticImposterBuilder;
    p.Property("Coronas", &B::Coronas, &B::SetCoronas);
    // Made 16 but declared 32: stored whatever it is, so that every size comes back.
    p.Property("SampleSize", &B::SampleSize, &B::SetSampleSize).NoDefault();
    p.Property("SamplingRatioBias", &B::SamplingRatioBias, &B::SetSamplingRatioBias).Stored(&B::StoreSamplingRatioBias);
    p.Property("SamplesAlphaScale", &B::SamplesAlphaScale, &B::SetSamplesAlphaScale).Stored(&B::StoreSamplesAlphaScale);
    p.Property("Lighting", &B::Lighting, &B::SetLighting).Default(siblStaticLighting);
    p.Property("TextureSizeInfo", &B::TextureSizeInfo, &B::SetTextureSizeInfo).Stored(false);
}

TImposter* TGLStaticImposterBuilder::NewImposterObject()
{
    return new TStaticImposter(this);
}

void TGLStaticImposterBuilder::SetCoronas(TGLStaticImposterBuilderCoronas* value)
{
    coronas_->Assign(value);
    NotifyChange(this);
}

// The size is kept a power of two from 8 to 1024: 3 becomes 8, 100 becomes 128 and 5000 becomes
// 1024. ChooseTextureSize doubles its sides from this size, so whole cells fill the texture
// exactly.
void TGLStaticImposterBuilder::SetSampleSize(int value)
{
    // Sizes beyond the largest are the largest before the rounding, which accepts no more than 2^30.
    const int v = std::clamp(RoundUpToPowerOf2(std::min(value, 1024)), 8, 1024);
    if (v == sampleSize_)
        return;
    sampleSize_ = v;
    NotifyChange(this);
}

void TGLStaticImposterBuilder::SetSamplingRatioBias(float value)
{
    // The bias divides the bounding sphere's radius both when sampling and when sizing the quad,
    // so the two stay matched; a bias of 2 frames half the radius. The lower limit keeps it off
    // zero.
    const float v = std::clamp(value, 0.1f, 10.0f);
    if (v == samplingRatioBias_)
        return;
    samplingRatioBias_ = v;
    invSamplingRatioBias_ = 1 / v;
    NotifyChange(this);
}

void TGLStaticImposterBuilder::SetSamplesAlphaScale(float value)
{
    if (value == samplesAlphaScale_)
        return;
    // The scale is applied while samples are copied into the texture, so a new value shows only
    // after a rebuild.
    samplesAlphaScale_ = value;
    NotifyChange(this);
}

// Finds the power-of-two texture of the least area that holds all samples, and among equal areas
// the one with the shorter long side. 8 samples of size 16 need 2048 pixels: 16 x 128 is found
// first, then replaced by 32 x 64. If none fits, the result keeps its initial value, which Render
// tests for.
TGLPoint TGLStaticImposterBuilder::ChooseTextureSize() const
{
    const int64_t needed = int64_t(coronas_->SampleCount()) * sampleSize_ * sampleSize_;
    // Stands in for the driver's limit when no OpenGL context is current, as when TextureSizeInfo
    // is read outside rendering.
    int64_t largest = 16384;
    if (CurrentGLContext() != nullptr) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        largest = maxSize;
    }
    int64_t best = std::numeric_limits<int64_t>::max();
    TGLPoint result;
    // Starting at the sample size gives each axis room for at least one whole cell.
    const int64_t start = RoundUpToPowerOf2(sampleSize_);
    for (int64_t x = start; x <= largest; x *= 2) {
        for (int64_t y = start; y <= largest; y *= 2) {
            const int64_t area = x * y;
            if (area < needed)
                continue;
            if (area < best) {
                best = area;
                result = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
                continue;
            }
            if (area == best && std::max(x, y) < std::max<int64_t>(result.X, result.Y)) {
                result = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
                continue;
            }
            // Growing y further only adds area, so the rest of this column cannot do better.
            break;
        }
    }
    return result;
}

float TGLStaticImposterBuilder::TextureFillRatio() const
{
    const TGLPoint size = ChooseTextureSize();
    const int64_t total = int64_t(size.X) * size.Y;
    if (total <= 0)
        return 0;
    return static_cast<float>(double(coronas_->SampleCount()) * sampleSize_ * sampleSize_ / double(total));
}

std::string TGLStaticImposterBuilder::TextureSizeInfo() const
{
    const TGLPoint size = ChooseTextureSize();
    std::string result = Format("%d x %d", {size.X, size.Y});
    const int64_t total = int64_t(size.X) * size.Y;
    const int64_t used = int64_t(coronas_->SampleCount()) * sampleSize_ * sampleSize_;
    // The share in use is added only when cells are left over: 12 samples of size 16 fill 3072 of
    // 4096 pixels, shown as "64 x 64 (75.0%)".
    if (used < total)
        result += Format(" (%.1f%%)", {double(used) * 100 / double(total)});
    return result;
}

// Prepares what drawing needs to find a cell, for bitmaps and sampled textures alike; textureSize_
// must be set before. The grid and the bands are kept in the builder, while scale and offset go to
// the imposter.
void TGLStaticImposterBuilder::SetupStaticFrame(TImposter* imposter)
{
    coronas_->SortIntoBands();
    coronas_->NumberSamples();
    // Whole cells along each axis: a 64 x 32 texture with samples of 16 has 4 by 2, and the
    // inverses 0.25 and 0.5 are a cell's size in texture coordinates.
    samplesPerAxis_ = {textureSize_.X / sampleSize_, textureSize_.Y / sampleSize_};
    invSamplesPerAxis_ = {samplesPerAxis_.X > 0 ? 1.0f / static_cast<float>(samplesPerAxis_.X) : 0.0f,
                          samplesPerAxis_.Y > 0 ? 1.0f / static_cast<float>(samplesPerAxis_.Y) : 0.0f};
    // Mostly of use for a handler's bitmap, whose size is not chosen here and may hold too few
    // cells.
    Assert(int64_t(samplesPerAxis_.X) * samplesPerAxis_.Y >= coronas_->SampleCount(),
           "User specified bitmap and imposter parameters don't match");
    TGLBaseSceneObject* object = imposter->ImpostoredObject();
    const float s = object != nullptr ? object->BoundingSphereRadius() / samplingRatioBias_ : 0.0f;
    // Must follow the same rule as the radius in Render, which is halved too when the reference is
    // not the centre; otherwise the object would be drawn at another size than it was sampled.
    imposter->scale_ = ImposterReference() != irCenter ? s * 0.5f : s;
    imposter->offset_ = BuildOffset()->AsAffineVector();
}

void TGLStaticImposterBuilder::UploadImposterTexture(TImposter* destImposter, TGLBitmap32* bitmap)
{
    inherited::UploadImposterTexture(destImposter, bitmap);
    // The grid comes from the bitmap's own size, not from ChooseTextureSize, so the bitmap has to
    // hold its cells in the order NumberSamples gives them.
    textureSize_ = {bitmap->Width(), bitmap->Height()};
    SetupStaticFrame(destImposter);
}

void TGLStaticImposterBuilder::SampleIntoImposter(TRenderContextInfo& rci, TGLBaseSceneObject* impostoredObject,
                                                  TImposter* destImposter)
{
    Render(rci, impostoredObject, destImposter);
}

// Draws the object once for each sample into the current frame buffer and copies a square from it
// into the sample's cell. It therefore overwrites colour and depth, and has to run before the
// frame's own drawing.
void TGLStaticImposterBuilder::Render(TRenderContextInfo& rci, TGLBaseSceneObject* impostoredObject,
                                      TImposter* destImposter)
{
    // Without a corona there is no direction to sample from.
    if (impostoredObject == nullptr || destImposter == nullptr || coronas_->Count() == 0)
        return;
    textureSize_ = ChooseTextureSize();
    if (textureSize_.X <= 0 && textureSize_.Y <= 0) {
        // Halved before the failure is reported, so that the next attempt needs a quarter of the
        // area; at the minimum of 8 the size stays.
        SetSampleSize(sampleSize_ / 2);
        Assert(false, "Too many samples, can't fit in a texture! Reduce SampleSize.");
    }
    // Needed before the sampling loop, which places its cells by samplesPerAxis_.
    SetupStaticFrame(destImposter);
    float radius = impostoredObject->BoundingSphereRadius() / samplingRatioBias_;
    if (ImposterReference() != irCenter)
        radius *= 0.5f;
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int vw = viewport[2], vh = viewport[3];
    // Samples are read back from the frame buffer, so one must fit within the viewport in both
    // directions.
    Assert(sampleSize_ <= vw && sampleSize_ <= vh, "ViewPort too small to render imposter samples!");
    auto* scene = impostoredObject->Scene() != nullptr ? impostoredObject->Scene() : dynamic_cast<TGLStage*>(rci.scene);
    TGLStateCache* states = rci.GLStates;
    if (states != nullptr)
        states->UnApplyDeferred();

    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    const TColorVector& back = BackColor()->Color();
    glClearColor(back[0], back[1], back[2], back[3]);
    // Lighting goes off through the state cache, so that the object's material draws unlit; the cache is put back
    // with the attributes.
    const bool cacheLit = states != nullptr && states->States().Contains(stLighting);
    if (lighting_ == siblNoLighting) {
        if (states != nullptr)
            states->UnSetGLState(stLighting);
        else
            glDisable(GL_LIGHTING);
    }
    // The projection spans the whole viewport but is scaled so that one sample's pixels cover the
    // diameter. With a viewport 800 wide, samples of 16 and radius 1, xr is 50: 800 pixels show
    // 100 units, and 16 pixels show 2.
    const float xr = static_cast<float>(vw) * radius / static_cast<float>(sampleSize_);
    const float yr = static_cast<float>(vh) * radius / static_cast<float>(sampleSize_);
    // Shifts the framed window as BeginRender shifts the quad: an offset of 1 frames 0 to 2 radii
    // above the origin instead of -1 to 1.
    const float yc = cReferenceOffset[ReferenceIndex(ImposterReference())] * radius;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The eye stands 2 radii from the origin, so these planes keep what lies from 1.5 radii in
    // front of it to 3 radii behind it.
    glOrtho(-xr, xr, yc - yr, yc + yr, radius * 0.5f, radius * 5);
    const int ox = (vw - sampleSize_) / 2, oy = (vh - sampleSize_) / 2;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    bool pending = true;
    // Undoes the set-up in reverse: the model-view matrix was pushed last and is popped first,
    // then the projection, and model-view mode is left current. The alpha scale is not covered by
    // the pushed attributes, so it is reset by hand.
    const auto restoreState = [&] {
        pending = false;
        glPixelTransferf(GL_ALPHA_SCALE, 1);
        glPopAttrib();
        if (states != nullptr && lighting_ == siblNoLighting && cacheLit)
            states->SetGLState(stLighting);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        if (states != nullptr)
            states->ResetGLCurrentTexture();
    };
    // Runs the same restoration if something below throws; the flag keeps it from popping the
    // stacks twice after a normal end.
    const TAtExit onFailure([&] {
        if (pending)
            restoreState();
    });

    if (destImposter->Texture()->Handle() == 0) {
        // Allocation leaves the new texture bound, which CreateEmptyTexture depends on. Both bind
        // around the cache, so the cache is then told to forget its current texture.
        destImposter->AllocateTexture();
        CreateEmptyTexture(textureSize_);
        if (states != nullptr)
            states->ResetGLCurrentTexture();
    }
    glPixelTransferf(GL_ALPHA_SCALE, samplesAlphaScale_);
    const TAffineVector offset = BuildOffset()->AsAffineVector();
    // Counts cells across all coronas, so it equals the corona's FirstSample plus i, the number
    // drawing looks up.
    int k = 0;
    for (int c = 0; c < coronas_->Count(); ++c) {
        const TGLStaticImposterBuilderCorona* corona = coronas_->Items(c);
        const double e = double(corona->Elevation()) * std::numbers::pi / 180;
        const int n = corona->Samples();
        for (int i = 0; i < n; ++i) {
            const double theta = i * 2 * std::numbers::pi / n;
            const double d = 2.0 * radius;
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glLoadIdentity();
            // At elevation 0 and theta 0 the eye is at (-d, 0, 0). The minus signs are what
            // TStaticImposter::Render makes up for by adding pi, so the two places must change
            // together.
            gluLookAt(-d * std::cos(e) * std::cos(theta), d * std::sin(e), -d * std::cos(e) * std::sin(theta), 0, 0, 0,
                      0, 1, 0);
            // OpenGL transforms a light's position by the model-view matrix current when it is
            // given, so the lights are set after the view and before the build offset moves the
            // object.
            if (lighting_ == siblStaticLighting && scene != nullptr)
                scene->SetupLights(maxLights);
            glTranslatef(offset[0], offset[1], offset[2]);
            impostoredObject->Render(rci);
            // Drawing the object leaves materials recorded in the cache, which is reset before the
            // texture is bound directly.
            if (states != nullptr)
                states->ResetAll();
            CheckOpenGLError();
            glBindTexture(GL_TEXTURE_2D, destImposter->Texture()->Handle());
            // With 2 cells a row and samples of 16, cell 5 is column 1, row 2, and lands at pixel
            // (16, 32).
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, (k % samplesPerAxis_.X) * sampleSize_,
                                (k / samplesPerAxis_.X) * sampleSize_, ox, oy, sampleSize_, sampleSize_);
            ++k;
        }
    }
    // Restored before the clear below, so that it uses the frame's own clear colour and not the
    // samples' background.
    restoreState();
    // What the samples drew is not part of the frame; the scene's lights are set up for its camera again.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (lighting_ == siblStaticLighting && scene != nullptr)
        scene->SetupLights(maxLights);
}

// ---- TGLDynamicImposterBuilder ----

void TGLDynamicImposterBuilder::Publish(TPublisher& p)
{
    using B = TGLDynamicImposterBuilder;
    p.Property("MinTexSize", &B::MinTexSize, &B::SetMinTexSize).NoDefault();
    p.Property("MaxTexSize", &B::MaxTexSize, &B::SetMaxTexSize).NoDefault();
    p.Property("MinDistance", &B::MinDistance, &B::SetMinDistance);
    p.Property("Tolerance", &B::Tolerance, &B::SetTolerance);
    p.Property("UseMatrixError", &B::UseMatrixError, &B::SetUseMatrixError).NoDefault();
}

void TGLDynamicImposterBuilder::SetMinDistance(float value)
{
    if (value == minDistance_)
        return;
    minDistance_ = value;
    NotifyChange(this);
}

// ---- TGLImposter ----

TGLImposter::TGLImposter(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    // The quad's corners and the chosen cell depend on the camera, so the drawing cannot be
    // recorded once and replayed.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw});
}

TGLImposter::~TGLImposter()
{
    // The builder goes first, while impostoredObject_ still names the object whose request is to
    // be given back.
    SetBuilder(nullptr);
    SetImpostoredObject(nullptr);
}

void TGLImposter::Publish(TPublisher& p)
{
    using O = TGLImposter;
    p.Property("Builder", &O::Builder, &O::SetBuilder);
    p.Property("ImpostoredObject", &O::ImpostoredObject, &O::SetImpostoredObject);
}

// Gives the request back to the old builder and makes one with the new, so a builder counts one
// request for each of these objects that shows the same thing. Both calls accept a null object.
void TGLImposter::SetBuilder(TGLImposterBuilder* value)
{
    if (value == builder_)
        return;
    if (builder_ != nullptr) {
        builder_->RemoveFreeNotification(this);
        builder_->UnRequestImposterFor(impostoredObject_);
    }
    builder_ = value;
    if (builder_ != nullptr) {
        builder_->FreeNotification(this);
        builder_->RequestImposterFor(impostoredObject_);
    }
}

void TGLImposter::SetImpostoredObject(TGLBaseSceneObject* value)
{
    if (value == impostoredObject_)
        return;
    // Released before the pointer changes, since the builder finds the imposter by the old object.
    if (builder_ != nullptr)
        builder_->UnRequestImposterFor(impostoredObject_);
    if (impostoredObject_ != nullptr)
        impostoredObject_->RemoveFreeNotification(this);
    impostoredObject_ = value;
    if (impostoredObject_ != nullptr)
        impostoredObject_->FreeNotification(this);
    if (builder_ != nullptr)
        builder_->RequestImposterFor(impostoredObject_);
}

void TGLImposter::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // A builder being freed has freed its imposters already and is no longer spoken to.
        if (AComponent == builder_)
            builder_ = nullptr;
        // The builder may have heard of the removal first and deleted the imposter; the release
        // inside then finds none and does nothing.
        if (AComponent == impostoredObject_)
            SetImpostoredObject(nullptr);
    }
    inherited::Notification(AComponent, Operation);
}

void TGLImposter::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (renderSelf && builder_ != nullptr && impostoredObject_ != nullptr) {
        TImposter* imposter = builder_->ImposterFor(impostoredObject_);
        // Until the render point has had the texture built there is no quad to draw, and the
        // object shows only its children.
        if (imposter != nullptr && imposter->Texture()->Handle() != 0) {
            // Samples were taken around the object's own axes, so the camera is brought into them
            // before a cell is chosen.
            const TVector localCameraPos = AbsoluteToLocal(rci.cameraPosition);
            imposter->BeginRender(rci);
            try {
                imposter->Render(rci, TVector{0, 0, 0, 1}, localCameraPos, Scale()->MaxXYZ());
            } catch (...) {
                imposter->EndRender(rci);
                throw;
            }
            imposter->EndRender(rci);
        }
    }
    // Children come after EndRender, since they could not set their own state inside an open
    // glBegin.
    if (renderChildren && GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
}

// ---- Unit start-up ----

void GLImposterInitialization()
{
    RegisterClasses({TGLImposter::StaticClass(), TGLStaticImposterBuilder::StaticClass()});
}

void GLImposterFinalization()
{
    UnRegisterClass(TGLStaticImposterBuilder::StaticClass());
    UnRegisterClass(TGLImposter::StaticClass());
}

} // namespace vx
