// Frames: the scene buffer's frame with its timing, events, matrices, clearing and frozen image, its copies into a
// bitmap and into textures, the buffers a scene draws into and the scene's part of a frame.
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLServices.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLStageScopes.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace vx {

// Hooks shared by all scene buffers, called with the buffer as sender. The first runs inside the
// frame, while the context is still active; the second runs after the frame's scopes have closed.
TNotifyEvent vOnBufferPostRender;
TNotifyEvent vOnBufferAfterRender;

namespace {

using detail::TActivation;
using detail::TFlagScope;

// Counts per second of the performance counter, read once at start-up.
int64_t vCounterFrequency = 0;

// Stays null until RegisterInfoForm is called; InvokeInfoForm then shows a plain message instead.
TInvokeInfoForm vInfoForm = nullptr;

// Reads back from the context that is current, so one must be active. OpenGL writes 16 floats from
// the first row on, which relies on the rows of TMatrix lying next to each other in memory.
TMatrix ReadMatrix(GLenum which)
{
    TMatrix m{};
    glGetFloatv(which, m[0].data());
    return m;
}

} // namespace

void ReadCounterFrequency()
{
    // If the query fails or gives nothing usable, counts are taken as nanoseconds. The frequency
    // is 0 until this function has run, and Render divides by it.
    if (!ReadPerformanceFrequency(vCounterFrequency) || vCounterFrequency <= 0)
        vCounterFrequency = 1000000000;
}

// ---- Information window ----

void RegisterInfoForm(TInvokeInfoForm infoForm)
{
    vInfoForm = infoForm;
}

void InvokeInfoForm(TGLStageBuffer* aSceneBuffer, bool Modal)
{
    if (vInfoForm != nullptr)
        vInfoForm(aSceneBuffer, Modal);
    else
        ShowInfoMessage("InfoForm not available.");
}

// ---- Initializable objects ----

int TGLInitializableObjectList::Add(IGLInitializable* item)
{
    // The scene object behind the interface is looked up once, while the item is certainly alive,
    // and stored with it. RemoveObject can then work by comparing addresses, without touching the
    // item.
    const auto* object = dynamic_cast<const TGLBaseSceneObject*>(item);
    items_.push_back(TEntry{item, object});
    // objectEntries_ counts the entries per object. An object added twice has a count of 2, and
    // the map forgets it only when the second entry goes.
    if (object != nullptr)
        ++objectEntries_[object];
    return Count() - 1;
}

void TGLInitializableObjectList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

IGLInitializable* TGLInitializableObjectList::Items(int index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].item;
}

void TGLInitializableObjectList::Delete(int index)
{
    CheckIndex(index);
    // The object is read before the entry is erased, since the count in objectEntries_ has to drop
    // along with the list.
    const TGLBaseSceneObject* object = items_[static_cast<size_t>(index)].object;
    if (object != nullptr) {
        auto found = objectEntries_.find(object);
        if (found != objectEntries_.end() && --found->second == 0)
            objectEntries_.erase(found);
    }
    items_.erase(items_.begin() + index);
}

void TGLInitializableObjectList::SetItems(int index, IGLInitializable* value)
{
    CheckIndex(index);
    TEntry& entry = items_[static_cast<size_t>(index)];
    const auto* object = dynamic_cast<const TGLBaseSceneObject*>(value);
    // The old object's count is released before the new one is counted. Replacing an entry with
    // the same object thus goes from 1 to 0 and back to 1.
    if (entry.object != nullptr) {
        auto found = objectEntries_.find(entry.object);
        if (found != objectEntries_.end() && --found->second == 0)
            objectEntries_.erase(found);
    }
    entry = TEntry{value, object};
    if (object != nullptr)
        ++objectEntries_[object];
}

void TGLInitializableObjectList::RemoveObject(const TGLBaseSceneObject* anObject)
{
    // The map answers quickly for an object that has no entries, which spares a search through the
    // list. For one that has, all its entries go at once, whatever the count.
    const auto found = objectEntries_.find(anObject);
    if (found == objectEntries_.end())
        return;
    objectEntries_.erase(found);
    std::erase_if(items_, [anObject](const TEntry& entry) { return entry.object == anObject; });
}

// ---- The scene's buffers ----

void TGLStage::AddBuffer(TGLStageBuffer* aBuffer)
{
    // Render calls this for each unfrozen frame with a camera in a scene, so finding the buffer
    // already attached is the usual case.
    if (std::find(buffers_.begin(), buffers_.end(), aBuffer) != buffers_.end())
        return;
    buffers_.push_back(aBuffer);
    // The first buffer in the list supplies the base context, and buffers attached later share its
    // display lists and textures. A buffer without a context is still attached, but nothing is
    // shared with it.
    if (baseContext_ == nullptr)
        baseContext_ = buffers_.front()->RenderingContext();
    if (buffers_.size() > 1 && baseContext_ != nullptr && aBuffer->RenderingContext() != nullptr)
        baseContext_->ShareLists(aBuffer->RenderingContext());
}

void TGLStage::RemoveBuffer(TGLStageBuffer* aBuffer)
{
    // Reset, ZoomAll and the screen rectangles of planes read the current buffer outside a frame too.
    if (currentBuffer_ == aBuffer)
        currentBuffer_ = nullptr;
    const auto found = std::find(buffers_.begin(), buffers_.end(), aBuffer);
    if (found == buffers_.end())
        return;
    buffers_.erase(found);
    // The base context must not outlive the buffer it came from. With buffers A and B, removing A
    // makes B's context the base; removing B as well leaves null.
    baseContext_ = buffers_.empty() ? nullptr : buffers_.front()->RenderingContext();
}

void TGLStage::NotifyChange(TObject*)
{
    // While an update is in progress the notification is dropped here and not queued.
    if (IsUpdating() || buffers_.empty())
        return;
    // A buffer's handler may attach or detach buffers: the buffers attached now are told.
    const std::vector<TGLStageBuffer*> buffers = buffers_;
    for (TGLStageBuffer* buffer : buffers)
        buffer->NotifyChange(this);
}

// Draws one buffer's view of the scene, or only baseObject when one is given. The buffer's context
// must be active and PrepareMatrices must have run, because the frustum is computed from the
// matrices held by OpenGL and the camera position from what was stored there.
void TGLStage::RenderScene(TGLStageBuffer* aBuffer, int viewPortSizeX, int viewPortSizeY, TDrawState drawState,
                           TGLBaseSceneObject* baseObject)
{
    // Effects are collected anew for each call, so what an earlier frame queued is not drawn
    // again.
    aBuffer->AfterRenderEffects()->Clear();
    currentBuffer_ = aBuffer;

    TRenderContextInfo rci{};
    rci.scene = this;
    rci.buffer = aBuffer;
    rci.cameraPosition = aBuffer->cameraAbsolutePosition_;
    if (TGLCamera* camera = aBuffer->Camera(); camera != nullptr) {
        rci.cameraDirection = camera->LastDirection();
        rci.cameraDirection[3] = 0;
        NormalizeVector(rci.cameraDirection);
        const TAffineVector direction{rci.cameraDirection[0], rci.cameraDirection[1], rci.cameraDirection[2]};
        // The double cross product removes the part of the up vector that lies along the view
        // direction. With direction (0,0,-1) and up (0,1,1), the first product is (1,0,0) and the
        // second (0,1,0), which is square to the view.
        const TAffineVector up =
            VectorCrossProduct(VectorCrossProduct(direction, camera->Up()->AsAffineVector()), direction);
        rci.cameraUp = VectorMake(VectorNormalize(up), 0);
        rci.rcci.viewPortRadius = camera->ViewPortRadius();
        rci.rcci.nearClippingDistance = camera->NearPlane();
        // The depth of view is measured from the near plane: a near plane at 1 and a depth of 100
        // put the far plane at 101.
        rci.rcci.farClippingDistance = camera->NearPlane() + camera->DepthOfView();
    }
    rci.objectsSorting = objectsSorting_;
    rci.visibilityCulling = visibilityCulling_;
    rci.bufferFaceCull = aBuffer->FaceCulling();
    rci.drawState = drawState;
    rci.sceneAmbientColor = aBuffer->AmbientColor()->Color();
    rci.rcci.origin = rci.cameraPosition;
    rci.rcci.clippingDirection = rci.cameraDirection;
    rci.rcci.frustum = ExtractFrustumFromModelViewProjection(
        MatrixMultiply(ReadMatrix(GL_MODELVIEW_MATRIX), ReadMatrix(GL_PROJECTION_MATRIX)));
    rci.viewPortSize = TGLSize{viewPortSizeX, viewPortSizeY};
    rci.renderDPI = aBuffer->RenderDPI();
    // This is a pointer to the buffer's matrix, not a copy, so code that draws through rci sees
    // what PushModelViewMatrix and PopModelViewMatrix change.
    rci.modelViewMatrix = &aBuffer->modelViewMatrix_;
    rci.GLStates = aBuffer->GLStates();
    // The cache is reset before drawing, since code outside it may have changed OpenGL's state
    // since the last frame.
    rci.GLStates->ResetAll();

    // Picking, like a buffer without colour, needs no colour output, so materials are skipped and
    // colour writes are masked off.
    rci.ignoreMaterials = aBuffer->ContextOptions().Contains(roNoColorBuffer) || drawState == dsPicking;
    if (rci.ignoreMaterials)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    else
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    rci.proxySubObject = false;

    if (aBuffer->InitiateRendering)
        aBuffer->InitiateRendering(aBuffer, rci);

    // Each waiting object once, the last added first; an object freed meanwhile has left the list.
    for (int i = initializableObjects_->Count() - 1; i >= 0; --i) {
        // InitializeInContext may shorten the list, leaving the index past its end. For the same
        // reason an entry is deleted below only if the same item still stands at that position.
        if (i >= initializableObjects_->Count())
            continue;
        IGLInitializable* item = initializableObjects_->Items(i);
        item->InitializeInContext(this, rci);
        if (i < initializableObjects_->Count() && initializableObjects_->Items(i) == item)
            initializableObjects_->Delete(i);
    }

    // While the objects draw, one may leave its library material applied for the next that uses it. A failure
    // leaves the frame's record behind: the cache forgets the material without touching OpenGL.
    rci.GLStates->BeginDeferredUnApply(rci);
    try {
        (baseObject != nullptr ? baseObject : objects_)->Render(rci);
    } catch (...) {
        rci.GLStates->AbandonDeferredUnApply();
        throw;
    }
    rci.GLStates->EndDeferredUnApply();

    // Colour writes are opened again for the effects that follow, and also because the mask limits
    // glClear: a mask left closed would stop a later colour clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    TPersistentObjectList* afterEffects = aBuffer->AfterRenderEffects();
    // The count is read again on each pass, so an effect that queues another during its own
    // rendering gets that one drawn too.
    for (int i = 0; i < afterEffects->Count(); ++i)
        static_cast<TGLObjectEffect*>(afterEffects->Items(i))->Render(aBuffer, rci);

    if (aBuffer->WrapUpRendering)
        aBuffer->WrapUpRendering(aBuffer, rci);

    // The frame ends in a fixed state: blending and texturing off, and an alpha test that discards
    // fragments whose alpha is 0.
    rci.GLStates->UnSetGLState(stBlend);
    rci.GLStates->UnSetGLState(stTexture2D);
    rci.GLStates->UnSetGLState(stTextureRect);
    rci.GLStates->SetGLState(stAlphaTest);
    glAlphaFunc(GL_GREATER, 0);
}

// ---- The buffer's camera ----

void TGLStageBuffer::SetCamera(TGLCamera* camera)
{
    if (camera == camera_)
        return;
    // The old camera may be on its way out (its free notification lands here): the buffer leaves the scene that
    // camera had when it was taken, without asking it.
    if (camera_ != nullptr) {
        // The stored scene is used because the camera may already have left it, or may be in
        // destruction. The buffer also drops out of the camera's own list, so neither side keeps a
        // pointer to the other.
        if (cameraScene_ != nullptr)
            cameraScene_->RemoveBuffer(this);
        std::erase(camera_->buffers_, this);
        camera_ = nullptr;
        cameraScene_ = nullptr;
    }
    // A camera that belongs to no scene is not taken, and the buffer is then left without a
    // camera.
    if (camera != nullptr && camera->Scene() != nullptr) {
        camera_ = camera;
        cameraScene_ = camera->Scene();
        camera_->buffers_.push_back(this);
        camera_->TransformationChanged();
    }
    NotifyChange(this);
}

void TGLStageBuffer::DestroyRC()
{
    if (renderingContext_ == nullptr)
        return;
    // A frozen image is dropped along with the context. The camera and its scene are kept, so a
    // later Render with a new context attaches the buffer to the scene again.
    Melt();
    renderingContext_.reset();
    // The context is gone by now, so the scene has to let go of it: RemoveBuffer picks the base
    // context from the buffers that remain.
    if (cameraScene_ != nullptr)
        cameraScene_->RemoveBuffer(this);
}

// ---- Events ----

bool TGLStageBuffer::OwnerIsLive() const
{
    // An owner that is not a component, or none at all, counts as not live, and so does one open
    // in a designer.
    const auto* owner = dynamic_cast<const TComponent*>(Owner());
    return owner != nullptr && !owner->ComponentState().Contains(csDesigning);
}

void TGLStageBuffer::FireForLiveOwner(const TNotifyEvent& event)
{
    if (event && OwnerIsLive())
        event(this);
}

void TGLStageBuffer::ClearColor() const
{
    const TColorVector c = ConvertWinColor(backgroundColor_, backgroundAlpha_);
    glClearColor(c[0], c[1], c[2], c[3]);
}

// ---- Frames ----

void TGLStageBuffer::Render()
{
    Render(nullptr);
}

void TGLStageBuffer::Render(TGLBaseSceneObject* baseObject)
{
    // The rendering_ flag turns away nested calls, for instance from an event handler that asks
    // for a redraw during the frame.
    if (rendering_ || renderingContext_ == nullptr)
        return;
    // A frozen buffer shows its stored image instead of drawing the scene. This path fires no
    // events and leaves the frame count and timing alone.
    if (freezed_ && !freezeBuffer_.empty()) {
        TActivation active(renderingContext_.get());
        ClearColor();
        ClearBuffers();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With both matrices set to identity, (-1,-1) is the lower left corner of the viewport.
        // The stored rows run from the bottom up, as glReadPixels delivers them, so the image
        // lands upright.
        glRasterPos2f(-1, -1);
        glDrawPixels(freezedViewPort_.Width, freezedViewPort_.Height, GL_RGBA, GL_UNSIGNED_BYTE, freezeBuffer_.data());
        if (!contextOptions_.Contains(roNoSwapBuffers))
            renderingContext_->SwapBuffers();
        return;
    }

    int64_t t0 = 0;
    ReadPerformanceCounter(t0);
    if (camera_ != nullptr && camera_->Scene() != nullptr) {
        camera_->AbsoluteMatrixAsAddress();
        // A camera moved to another scene takes the buffer along.
        if (camera_->Scene() != cameraScene_) {
            if (cameraScene_ != nullptr)
                cameraScene_->RemoveBuffer(this);
            cameraScene_ = camera_->Scene();
        }
        // Attaching happens before the frame opens, so the scene knows this buffer and its context
        // is shared before anything is drawn.
        cameraScene_->AddBuffer(this);
    }
    {
        TFlagScope renderingScope(rendering_);
        TActivation active(renderingContext_.get());
        // The first frame after a start or a ResetPerformanceMonitor sets the point from which the
        // average rate is measured.
        if (frameCount_ == 0)
            ReadPerformanceCounter(firstPerfCounter_);
        renderDPI_ = 96;
        // Errors left over from earlier calls are dropped, so that the checks below concern this
        // frame only.
        ClearGLError();
        SetupRenderingContext();
        ClearColor();
        ClearBuffers();
        CheckOpenGLError();
        RenderFrameContents(viewPort_, renderDPI_, baseObject, dsRendering);
        CheckOpenGLError();
        if (!contextOptions_.Contains(roNoSwapBuffers))
            renderingContext_->SwapBuffers();
        ++frameCount_;
        int64_t t1 = 0;
        ReadPerformanceCounter(t1);
        // The time is in seconds: 16,000,000 counts at a frequency of 1,000,000,000 give 0.016.
        lastFrameTime_ = static_cast<float>(static_cast<double>(t1 - t0) / static_cast<double>(vCounterFrequency));
        // The rate is an average since the first counted frame: 30 frames in half a second give
        // 60. The test avoids a division by zero when the counter has not advanced.
        if (t1 - firstPerfCounter_ > 0)
            framesPerSecond_ =
                static_cast<float>(static_cast<double>(frameCount_) * static_cast<double>(vCounterFrequency) /
                                   static_cast<double>(t1 - firstPerfCounter_));
        CheckOpenGLError();
    }
    // These events fire after the block has closed, once the context scope and the rendering_
    // scope have ended, so a handler may start another frame.
    FireForLiveOwner(AfterRender);
    FireForLiveOwner(vOnBufferAfterRender);
}

// The part of a frame common to the window and the bitmap. The caller activates the context, sets
// up its state and clears the buffers first; matrices come before the events, and lights and fog
// before the objects they affect.
void TGLStageBuffer::RenderFrameContents(const TRectangle& aViewport, int resolution, TGLBaseSceneObject* baseObject,
                                         TDrawState drawState)
{
    PrepareMatrices(aViewport, resolution, nullptr);
    xglMapTexCoordToNull();
    xglMapTexCoordToMain();
    if (ViewerBeforeRender)
        ViewerBeforeRender(this);
    FireForLiveOwner(BeforeRender);
    if (camera_ != nullptr && camera_->Scene() != nullptr) {
        TGLStage* scene = camera_->Scene();
        GLint maxLights = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
        // The driver's limit is passed on so that the scene knows how many lights it can set up.
        scene->SetupLights(maxLights);
        if (fogEnable_) {
            glEnable(GL_FOG);
            fogEnvironment_->ApplyFog();
        } else {
            glDisable(GL_FOG);
        }
        scene->RenderScene(this, aViewport.Width, aViewport.Height, drawState, baseObject);
    }
    FireForLiveOwner(PostRender);
    FireForLiveOwner(vOnBufferPostRender);
    // Pushes and pops must balance by the end of the frame, or the stored matrix would no longer
    // be the one the camera set.
    Assert(modelViewStack_.empty(), "Unbalance Push/PopModelViewMatrix.");
}

// Builds the projection and the model-view matrix in OpenGL and keeps copies for later use. A
// picking rectangle narrows the view to a small area; pass null for an ordinary frame.
void TGLStageBuffer::PrepareMatrices(const TRectangle& aViewport, int resolution, const TGLRect* pickingRect)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (pickingRect != nullptr) {
        GLint viewport[4] = {viewPort_.Left, viewPort_.Top, viewPort_.Width, viewPort_.Height};
        // Integer halves, truncated toward zero.
        const int x = (pickingRect->Left + pickingRect->Right) / 2;
        const int y = viewPort_.Height - (pickingRect->Top + pickingRect->Bottom) / 2;
        // The pick matrix must be in place before the camera multiplies its perspective onto it;
        // the reverse order would not restrict the view to the rectangle.
        gluPickMatrix(x, y, std::abs(pickingRect->Right - pickingRect->Left),
                      std::abs(pickingRect->Bottom - pickingRect->Top), viewport);
    }
    // Saved before the camera's perspective is added, so it holds the identity or the pick matrix
    // alone.
    baseProjectionMatrix_ = ReadMatrix(GL_PROJECTION_MATRIX);
    if (camera_ != nullptr) {
        camera_->ApplyPerspective(aViewport, viewPort_.Width, viewPort_.Height, resolution);
        projectionMatrix_ = ReadMatrix(GL_PROJECTION_MATRIX);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (camera_ != nullptr) {
        // The scene learns its current camera before Apply runs, and the camera position is read
        // only after it.
        if (camera_->Scene() != nullptr)
            camera_->Scene()->SetCurrentGLCamera(camera_);
        camera_->Apply();
        cameraAbsolutePosition_ = camera_->AbsolutePosition();
    }
    modelViewMatrix_ = ReadMatrix(GL_MODELVIEW_MATRIX);
}

void TGLStageBuffer::ClearBuffers()
{
    GLbitfield mask = 0;
    if (!contextOptions_.Contains(roNoDepthBufferClear))
        mask |= GL_DEPTH_BUFFER_BIT;
    // Colour is cleared only if the buffer has colour and clearing it is not switched off. Should
    // no bit be set at all, glClear(0) does nothing.
    if (!contextOptions_.Contains(roNoColorBuffer) && !contextOptions_.Contains(roNoColorBufferClear))
        mask |= GL_COLOR_BUFFER_BIT;
    if (contextOptions_.Contains(roStencilBuffer))
        mask |= GL_STENCIL_BUFFER_BIT;
    glClear(mask);
}

// ---- Frozen image ----

void TGLStageBuffer::Freeze()
{
    if (freezed_ || renderingContext_ == nullptr)
        return;
    // A fresh frame is drawn first, and the flag is set only afterwards. If drawing throws, the
    // buffer stays unfrozen.
    Render();
    freezed_ = true;
    TActivation active(renderingContext_.get());
    // Four bytes per pixel: 640 x 480 takes 1,228,800 bytes. The pack alignment is set to 1 so
    // that rows are written without padding, and is put back afterwards.
    freezeBuffer_.assign(static_cast<size_t>(Width()) * Height() * 4, 0);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width(), Height(), GL_RGBA, GL_UNSIGNED_BYTE, freezeBuffer_.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // The size is kept with the image, because Render must draw it with the dimensions it was
    // captured in even if the viewport has changed since.
    freezedViewPort_ = viewPort_;
}

void TGLStageBuffer::Melt()
{
    if (!freezed_)
        return;
    // clear alone would keep the memory, so shrink_to_fit asks for its release.
    freezeBuffer_.clear();
    freezeBuffer_.shrink_to_fit();
    freezed_ = false;
}

// ---- Model-view stack, performance, information ----

void TGLStageBuffer::PushModelViewMatrix(const TMatrix& newMatrix)
{
    // Only the buffer's stored matrix changes here; OpenGL's own model-view matrix is not touched.
    modelViewStack_.push_back(modelViewMatrix_);
    modelViewMatrix_ = newMatrix;
}

void TGLStageBuffer::PopModelViewMatrix()
{
    Assert(!modelViewStack_.empty(), "Unbalanced PopModelViewMatrix");
    modelViewMatrix_ = modelViewStack_.back();
    modelViewStack_.pop_back();
}

void TGLStageBuffer::ResetPerformanceMonitor()
{
    framesPerSecond_ = 0;
    // A count of 0 makes the next Render take a new starting time.
    frameCount_ = 0;
    firstPerfCounter_ = 0;
}

void TGLStageBuffer::ShowInfo(bool Modal)
{
    if (renderingContext_ == nullptr)
        return;
    TActivation active(renderingContext_.get());
    InvokeInfoForm(this, Modal);
}

// ---- Copies ----

void TGLStageBuffer::RenderToBitmap(TBitmap* ABitmap, int DPI)
{
    // Draws the scene into a bitmap through a temporary context, with the buffer's viewport and
    // state cache swapped for the duration. With rendering_ set, a call to Render from a handler
    // returns at once.
    Assert(!rendering_, "Already rendering");
    {
        TFlagScope renderingScope(rendering_);
        // Declared first so that it outlives the context, which copies into the bitmap until it is destroyed.
        const TGLBitmapDevice device(ABitmap);
        std::unique_ptr<TGLContext> context(GLContextManager != nullptr ? GLContextManager->CreateContext() : nullptr);
        if (context == nullptr)
            throw Exception("Failed to create RenderingContext.");
        SetupRCOptions(context.get());
        // These lines override what SetupRCOptions chose: default options, no antialiasing, and at
        // least 8 colour bits, so a 1-bit bitmap asks for 8 and a 24-bit one for 24.
        context->SetOptions(TGLRCOptions{});
        context->SetColorBits(std::max(PixelFormatColorBits(ABitmap->PixelFormat()), 8));
        context->SetAntiAliasing(aaNone);
        context->CreateContext(device.Handle());
        // Contexts share one name space here: display lists and textures need no rebuilding in the new one.
        {
            TActivation active(context.get());
            // A state cache of its own for the bitmap's context, the buffer's back however the frame ends.
            std::unique_ptr<TGLStateCache> savedStates = std::exchange(glStates_, std::make_unique<TGLStateCache>());
            // Destructors run in reverse order, so the buffer's cache is back in place before
            // savedStates is destroyed and before the context is deactivated, even after an
            // exception.
            struct TRestoreStates {
                std::unique_ptr<TGLStateCache>& current;
                std::unique_ptr<TGLStateCache>& saved;
                ~TRestoreStates() { current = std::move(saved); }
            } restoreStates{glStates_, savedStates};
            SetupRenderingContext();
            // The background is opaque here, whatever backgroundAlpha_ says.
            const TColorVector c = ConvertWinColor(backgroundColor_, 1);
            glClearColor(c[0], c[1], c[2], c[3]);
            glViewport(0, 0, ABitmap->Width(), ABitmap->Height());
            ClearBuffers();
            // A DPI of 0 stands for the screen's own horizontal resolution.
            renderDPI_ = DPI != 0 ? DPI : GLPlatformServices().ScreenDeviceCaps().Xdpi;
            const TRectangle savedViewPort = viewPort_;
            // PrepareMatrices reads viewPort_ directly, so passing the bitmap's size as a
            // parameter would not be enough. Both ways out of the try block put the old viewport
            // back.
            viewPort_ = TRectangle{0, 0, ABitmap->Width(), ABitmap->Height()};
            try {
                RenderFrameContents(viewPort_, renderDPI_, nullptr, dsPrinting);
            } catch (...) {
                viewPort_ = savedViewPort;
                throw;
            }
            viewPort_ = savedViewPort;
            // Waits until OpenGL has finished drawing before the temporary context is given up.
            glFinish();
        }
    }
    FireForLiveOwner(AfterRender);
    FireForLiveOwner(vOnBufferAfterRender);
}

void TGLStageBuffer::CopyToTexture(TGLTexture* aTexture)
{
    // Copies the whole buffer to the texture's origin; target 0 selects the target of the
    // texture's own image.
    CopyToTexture(aTexture, 0, 0, Width(), Height(), 0, 0, 0, false);
}

void TGLStageBuffer::CopyToTexture(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest,
                                   int yDest, int target, bool forceCreateTexture)
{
    if (renderingContext_ == nullptr)
        return;
    TActivation active(renderingContext_.get());
    GLenum bindTarget = 0;
    if (target > 0) {
        const auto face = static_cast<GLenum>(target);
        // A cube map is bound as a whole but filled face by face, so bindTarget becomes
        // GL_TEXTURE_CUBE_MAP while target keeps the face for the upload.
        bindTarget = face >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
                         ? GL_TEXTURE_CUBE_MAP
                         : face;
    } else {
        target = static_cast<int>(aTexture->Image()->TextureTarget());
        bindTarget = static_cast<GLenum>(target);
    }
    // A texture without a name takes the copy as its image: its name is allocated without uploading its own.
    bool create = !aTexture->IsHandleAllocated() && !aTexture->IsFloatType();
    if (create || forceCreateTexture) {
        // The size may come from a script: it sizes the pixel copy and the new image.
        CheckImageSize(width, height);
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (width > maxSize || height > maxSize)
            throw Exception(
                Format("Texture size %d x %d exceeds the largest the driver takes (%d)", {width, height, maxSize}));
    }
    const GLuint name = create ? aTexture->AllocateHandle() : aTexture->Handle();
    // fresh remembers that the name was allocated just now, because create is widened below to
    // cover a forced rebuild. Only a fresh texture gets its parameters applied and its pending
    // changes cleared.
    const bool fresh = create;
    create = create || forceCreateTexture;
    glStates_->SetGLCurrentTexture(0, static_cast<int>(bindTarget), static_cast<int>(name));
    if (create) {
        if (fresh) {
            aTexture->ApplyTextureParams(bindTarget);
            aTexture->FChanges = {};
        }
        std::vector<std::uint8_t> pixels(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        const auto glTarget = static_cast<GLenum>(target);
        const GLint internalFormat = aTexture->OpenGLTextureFormat();
        // These two filters never read smaller levels, so a single image is enough. Other filters
        // need a full set of mipmaps, which the branches below supply.
        if (aTexture->MinFilter() == miNearest || aTexture->MinFilter() == miLinear) {
            glTexImage2D(glTarget, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        } else if (GL_SGIS_generate_mipmap && glTarget == GL_TEXTURE_2D) {
            // When UploadBoxMipmaps returns false, the driver is told to generate the smaller
            // levels, and this must be set before the base image is uploaded.
            if (!UploadBoxMipmaps(glTarget, internalFormat, width, height, pixels.data())) {
                glTexParameteri(glTarget, GL_GENERATE_MIPMAP_SGIS, 1);
                glTexImage2D(glTarget, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            }
        } else {
            gluBuild2DMipmaps(glTarget, internalFormat, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
    } else {
        // An existing texture keeps its size and format; only the given rectangle is overwritten,
        // straight from the frame buffer.
        glCopyTexSubImage2D(static_cast<GLenum>(target), 0, xDest, yDest, xSrc, ySrc, width, height);
    }
    ClearGLError();
}

} // namespace vx
