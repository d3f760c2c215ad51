// The off-screen viewers: the windowless viewer with its texture copies and cube-map rendering, and the memory
// viewer that renders into a context of its own.
#include "engine/base/GLContext.h"
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>

namespace vx {

namespace {

// The colour buffers a copy can read, by buffer index.
constexpr std::array<GLenum, 4> cDrawBuffers{GL_FRONT_LEFT, GL_AUX0, GL_AUX1, GL_AUX2};

// The rotations about Z, then Y, in degrees, that turn the +X view into each face's view (+X, -X, +Y, -Y, +Z, -Z).
constexpr float cCubeFaceRotations[6][2] = {{0, 0}, {0, 180}, {-90, 90}, {90, 90}, {0, 90}, {0, -90}};

} // namespace

// ---- Windowless viewer ----

TGLNonVisualViewer::TGLNonVisualViewer(TComponent* AOwner) : TComponent(AOwner)
{
    // The buffer must exist before any setter runs: camera, size and render events are all
    // forwarded to it, and the constructor of TGLMemoryViewer already calls such setters.
    buffer_ = std::make_unique<TGLStageBuffer>(this);
    buffer_->OnChange = MakeMethod<&TGLNonVisualViewer::BufferChanged>(this);
    buffer_->OnStructuralChange = MakeMethod<&TGLNonVisualViewer::BufferStructureChanged>(this);
    buffer_->OnPrepareGLContext = MakeMethod<&TGLNonVisualViewer::DoBufferPrepareGLContext>(this);
}

TGLNonVisualViewer::~TGLNonVisualViewer()
{
    // The buffer goes while the rest of the viewer is still intact, since its events are bound to
    // this object. From here on the pointer is null, the case Notification tests for.
    buffer_.reset();
}

void TGLNonVisualViewer::Publish(TPublisher& p)
{
    using V = TGLNonVisualViewer;
    p.Property("Camera", &V::Camera, &V::SetCamera);
    p.Property("Width", &V::Width, &V::SetWidth).Default(256);
    p.Property("Height", &V::Height, &V::SetHeight).Default(256);
    p.Property("BeforeRender", &V::BeforeRender, &V::SetBeforeRender);
    p.Property("PostRender", &V::PostRender, &V::SetPostRender);
    p.Property("AfterRender", &V::AfterRender, &V::SetAfterRender);
    p.Property("Buffer", &V::Buffer, &V::SetBuffer);
}

void TGLNonVisualViewer::Notification(TComponent* AComponent, TOperation Operation)
{
    // A camera that is being destroyed must not stay in the buffer. SetCamera registered the
    // viewer for this notice with FreeNotification.
    if (Operation == opRemove && buffer_ != nullptr && AComponent == buffer_->Camera())
        SetCamera(nullptr);
    inherited::Notification(AComponent, Operation);
}

void TGLNonVisualViewer::BufferChanged(TObject*) {}

void TGLNonVisualViewer::BufferStructureChanged(TObject*)
{
    // The context is dropped rather than resized. In a memory viewer the next Render finds none
    // and creates one with the current size and buffer count.
    buffer_->DestroyRC();
}

void TGLNonVisualViewer::DoBufferPrepareGLContext(TObject*) {}

// ---- Properties ----

void TGLNonVisualViewer::SetBuffer(TGLStageBuffer* value)
{
    // The settings are assigned into the viewer's own buffer. The buffer object itself is never
    // exchanged, so the events connected in the constructor keep their target.
    buffer_->Assign(value);
}

TGLCamera* TGLNonVisualViewer::Camera() const
{
    return buffer_->Camera();
}

void TGLNonVisualViewer::SetCamera(TGLCamera* value)
{
    // The old camera is released from notification only when it really changes. The new one is
    // read back from the buffer, so the viewer registers with the camera the buffer actually
    // holds, and with none after SetCamera(nullptr).
    TGLCamera* old = buffer_->Camera();
    if (old != nullptr && old != value)
        old->RemoveFreeNotification(this);
    buffer_->SetCamera(value);
    if (TGLCamera* camera = buffer_->Camera())
        camera->FreeNotification(this);
}

void TGLNonVisualViewer::SetWidth(int value)
{
    if (value == width_)
        return;
    // A size of 0 or less becomes 1, so -5 is stored as 1. A changed size ends the present
    // context, which was created for the old one.
    width_ = value > 0 ? value : 1;
    BufferStructureChanged(this);
}

void TGLNonVisualViewer::SetHeight(int value)
{
    if (value == height_)
        return;
    height_ = value > 0 ? value : 1;
    BufferStructureChanged(this);
}

TNotifyEvent TGLNonVisualViewer::BeforeRender() const
{
    return buffer_->BeforeRender;
}

void TGLNonVisualViewer::SetBeforeRender(TNotifyEvent value)
{
    buffer_->BeforeRender = value;
}

TNotifyEvent TGLNonVisualViewer::PostRender() const
{
    return buffer_->PostRender;
}

void TGLNonVisualViewer::SetPostRender(TNotifyEvent value)
{
    buffer_->PostRender = value;
}

TNotifyEvent TGLNonVisualViewer::AfterRender() const
{
    return buffer_->AfterRender;
}

void TGLNonVisualViewer::SetAfterRender(TNotifyEvent value)
{
    buffer_->AfterRender = value;
}

// ---- Copies into textures ----

void TGLNonVisualViewer::CopyToTexture(TGLTexture* aTexture)
{
    // Copies the whole viewer: width_ by height_ pixels from the source origin to the texture's
    // origin.
    CopyToTexture(aTexture, 0, 0, width_, height_, 0, 0);
}

void TGLNonVisualViewer::CopyToTexture(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest,
                                       int yDest)
{
    // Target 0 names no particular cube face, as in CopyToTextureMRT for textures that are not
    // cube maps, and false asks for no forced creation.
    buffer_->CopyToTexture(aTexture, xSrc, ySrc, width, height, xDest, yDest, 0, false);
}

void TGLNonVisualViewer::CopyToTextureMRT(TGLTexture* aTexture, int BufferIndex)
{
    CopyToTextureMRT(aTexture, 0, 0, width_, height_, 0, 0, BufferIndex);
}

void TGLNonVisualViewer::CopyToTextureMRT(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest,
                                          int yDest, int BufferIndex)
{
    // The index comes from scripts: it is checked before it picks a buffer.
    if (BufferIndex < 0 || BufferIndex >= static_cast<int>(cDrawBuffers.size()))
        throw EListError(Format("List index out of bounds (%d)", {BufferIndex}));
    // With no context there is nothing to read and the call ends quietly. The index was checked
    // first, so a bad one raises even then.
    TGLContext* context = buffer_->RenderingContext();
    if (context == nullptr)
        return;
    // The buffer's copy chooses the name, binds it and uploads or copies as it does for the main colour buffer:
    // float textures are never created anew, the faces of a cube map after the first always are.
    const bool cubeMap = aTexture->Image()->TextureTarget() == GL_TEXTURE_CUBE_MAP;
    // During RenderCubeMapTextures the rotation index is the current face: at index 2 the target
    // is GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2, the +Y face, and creation is forced unless the
    // texture is a float one. Once that method has ended the index is 0, so a copy goes to +X
    // unforced.
    const bool forceCreate = !aTexture->IsFloatType() && cubeMap && cubeMapRotIdx_ > 0;
    const int target = cubeMap ? static_cast<int>(GL_TEXTURE_CUBE_MAP_POSITIVE_X) + cubeMapRotIdx_ : 0;
    context->Activate();
    // The read buffer goes back afterwards, so that later copies and read-backs see the main colour buffer.
    GLint readBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    // Shared by the normal and the failing path. The read buffer must be set back before
    // Deactivate, while the context is still current; errors raised meanwhile are cleared so they
    // do not surface in a later check.
    auto restore = [&] {
        glReadBuffer(static_cast<GLenum>(readBuffer));
        ClearGLError();
        context->Deactivate();
    };
    try {
        // Index 0 selects GL_FRONT_LEFT and index 3 GL_AUX2. The switch is inside the try block so
        // that an exception from the copy still restores the old read buffer.
        glReadBuffer(cDrawBuffers[static_cast<size_t>(BufferIndex)]);
        buffer_->CopyToTexture(aTexture, xSrc, ySrc, width, height, xDest, yDest, target, forceCreate);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---- Cube maps ----

void TGLNonVisualViewer::RenderCubeMapTextures(TGLTexture* cubeMapTexture, float zNear, float zFar)
{
    // Cube faces are square, and SetupCubeMapCamera projects with an aspect ratio of 1.
    Assert(width_ == height_, "Memory Viewer must render to a square!");
    Assert(Camera() != nullptr, "Camera not specified");
    Assert(cubeMapTexture != nullptr, "Texture not specified");
    Assert(dynamic_cast<TGLCubeMapImage*>(cubeMapTexture->Image()) != nullptr, "Texture is not CubeMap");
    TGLCamera* camera = Camera();
    // The far plane is settled first because the near plane may be derived from it: with both
    // arguments 0 and a depth of view of 1000, far becomes 1000 and near 1.
    if (zFar <= 0)
        zFar = camera->DepthOfView();
    if (zNear <= 0)
        zNear = zFar * 0.001f;
    // Read once before the loop, so all six faces are copied with the same answer even if the
    // first copy allocates the handle.
    const bool create = !cubeMapTexture->IsHandleAllocated();
    const TNotifyEvent savedCustomApply = camera->OnCustomApply;
    camera->OnCustomApply = MakeMethod<&TGLNonVisualViewer::SetupCubeMapCamera>(this);
    cubeMapZNear_ = zNear;
    cubeMapZFar_ = zFar;
    // The negated camera position moves the viewpoint to the origin. It is taken once, so the six
    // faces share one centre.
    cubeMapTranslation_ = VectorNegate(camera->AbsoluteAffinePosition());
    try {
        // The counter is a member because SetupCubeMapCamera picks its rotation by it and
        // CopyToTextureMRT its target face. The six GL face targets are consecutive, so adding the
        // counter to +X reaches each in turn.
        for (cubeMapRotIdx_ = 0; cubeMapRotIdx_ <= 5; ++cubeMapRotIdx_) {
            Render(nullptr);
            buffer_->CopyToTexture(cubeMapTexture, 0, 0, width_, height_, 0, 0,
                                   static_cast<int>(GL_TEXTURE_CUBE_MAP_POSITIVE_X) + cubeMapRotIdx_, create);
        }
    } catch (...) {
        // An exception must also hand the camera its own handler back and reset the index, or
        // later renders would keep the cube-face view.
        cubeMapRotIdx_ = 0;
        camera->OnCustomApply = savedCustomApply;
        throw;
    }
    cubeMapRotIdx_ = 0;
    camera->OnCustomApply = savedCustomApply;
}

void TGLNonVisualViewer::SetupCubeMapCamera(TObject*)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A field of view of 90 degrees at aspect 1 makes the six views meet exactly at their edges.
    gluPerspective(90, 1, cubeMapZNear_, cubeMapZFar_);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, 1, 0, 0, 0, -1, 0);
    const float(&rotation)[2] = cCubeFaceRotations[cubeMapRotIdx_];
    // OpenGL applies the last matrix call to a vertex first: translation, then the Y turn, then
    // the Z turn, then the look along +X. For face 2 the turns are 90 about Y and -90 about Z,
    // which carry the direction +Y onto +X.
    glRotatef(rotation[0], 0, 0, 1);
    glRotatef(rotation[1], 0, 1, 0);
    glTranslatef(cubeMapTranslation_[0], cubeMapTranslation_[1], cubeMapTranslation_[2]);
}

// ---- Memory viewer ----

TGLMemoryViewer::TGLMemoryViewer(TComponent* AOwner) : TGLNonVisualViewer(AOwner)
{
    SetWidth(256);
    SetHeight(256);
    SetBufferCount(1);
}

void TGLMemoryViewer::Publish(TPublisher& p)
{
    p.Property("BufferCount", &TGLMemoryViewer::BufferCount, &TGLMemoryViewer::SetBufferCount).Default(1);
}

void TGLMemoryViewer::InstantiateRenderingContext()
{
    // An existing context is kept, so repeated renders cost no new one. Changes of size or buffer
    // count take effect here because they destroy the context first.
    if (Buffer()->RCInstantiated())
        return;
    Buffer()->SetViewPort(0, 0, Width(), Height());
    Buffer()->CreateRC(0, true, bufferCount_);
}

void TGLMemoryViewer::Render(TGLBaseSceneObject* baseObject)
{
    InstantiateRenderingContext();
    Buffer()->Render(baseObject);
}

void TGLMemoryViewer::SetBufferCount(int value)
{
    // The count is clamped before it is compared: 9 becomes 4, and if the count is 4 already the
    // context survives. The upper limit equals the number of entries in cDrawBuffers.
    value = std::clamp(value, 1, 4);
    if (AssignIfChanged(bufferCount_, value))
        Buffer()->DestroyRC();
}

} // namespace vx
