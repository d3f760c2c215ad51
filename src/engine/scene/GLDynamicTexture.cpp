/*
 * Keeps a block of pixels that the program rewrites at run time and copies the changed part into
 * an existing OpenGL texture. BeginUpdate allocates the block on first use, in a pixel unpack
 * buffer or in client memory, and hands out a write pointer; EndUpdate withdraws the pointer and
 * uploads the dirty rectangle. GetBitmap32 has to record the target first, because both steps skip
 * the texture while it is zero. FBufferSize ties the block to the size and format it was made for,
 * and a mismatch leads to new buffers and new texture storage.
 */
#include "engine/scene/GLDynamicTexture.h"

#include "engine/base/OpenGL1x.h"
#include "engine/scene/EngineSceneUnitSections.h"

#include <algorithm>
#include <climits>

namespace vx {

namespace {

// The unpack state a transfer changes, put back afterwards.
class TUnpackStateGuard {
public:
    TUnpackStateGuard()
    {
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels_);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows_);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    }
    ~TUnpackStateGuard()
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels_);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    }
    TUnpackStateGuard(const TUnpackStateGuard&) = delete;
    TUnpackStateGuard& operator=(const TUnpackStateGuard&) = delete;

private:
    GLint rowLength_ = 0;
    GLint skipPixels_ = 0;
    GLint skipRows_ = 0;
    GLint alignment_ = 4;
};

} // namespace

TGLDynamicTextureImage::TGLDynamicTextureImage(TPersistent* AOwner) : TGLBlankImage(AOwner) {}

TGLDynamicTextureImage::~TGLDynamicTextureImage() = default;

// BytesPerPixel has to agree with the format and type beside it: the buffer is sized from the
// first and the upload reads by the other two. tfRGB gives 3 × 1 byte, tfRGBAFloat32 gives 4 × 4 =
// 16. If the default format is itself tfDefault, the assertion at the end is reached.
TGLDynamicTextureImage::TLayout TGLDynamicTextureImage::Layout() const
{
    Assert(OwnerTexture() != nullptr, "Dynamic texture image without texture");
    TGLTextureFormat format = OwnerTexture()->TextureFormat();
    if (format == tfDefault)
        format = vDefaultTextureFormat;
    const GLenum rgb = UseBGR ? GL_BGR : GL_RGB;
    const GLenum rgba = UseBGR ? GL_BGRA : GL_RGBA;
    switch (format) {
    case tfRGB:
    case tfNormalMap:
        return {3, rgb, GL_UNSIGNED_BYTE};
    case tfRGB16:
        return {6, rgb, GL_UNSIGNED_SHORT};
    case tfRGBA:
        return {4, rgba, GL_UNSIGNED_BYTE};
    case tfRGBA16:
        return {8, rgba, GL_UNSIGNED_SHORT};
    case tfRGBAFloat16:
        // Four half floats make the eight bytes a pixel has in the buffer.
        return {8, rgba, GL_HALF_FLOAT_ARB};
    case tfRGBAFloat32:
        return {16, rgba, GL_FLOAT};
    case tfAlpha:
        return {1, GL_ALPHA, GL_UNSIGNED_BYTE};
    case tfLuminance:
        return {1, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case tfLuminanceAlpha:
        return {2, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    case tfIntensity:
        return {1, GL_INTENSITY, GL_UNSIGNED_BYTE};
    case tfDefault:
        break;
    }
    Assert(false, "Invalid texture format");
    return {};
}

int64_t TGLDynamicTextureImage::BufferSizeFor(const TLayout& layout) const
{
    // Widened before multiplying: 32768 × 32768 × 4 is 4294967296, which 32 bits cannot hold.
    return int64_t(Width()) * Height() * layout.BytesPerPixel;
}

// Clearing FBufferSize along with both buffers makes the next BeginUpdate allocate again and
// respecify the texture.
void TGLDynamicTextureImage::FreeBuffers()
{
    FPBO.reset();
    FBuffer = {};
    FBuffer.shrink_to_fit();
    FBufferSize = 0;
}

void TGLDynamicTextureImage::NotifyChange(TObject* Sender)
{
    if (FPBO || !FBuffer.empty()) {
        TGLTextureFormat format = OwnerTexture() ? OwnerTexture()->TextureFormat() : tfDefault;
        if (format == tfDefault)
            format = vDefaultTextureFormat;
        // The tfDefault test stands first so that Layout, which raises for an unresolved format,
        // is not called from a mere notification.
        if (format == tfDefault || BufferSizeFor(Layout()) != FBufferSize) {
            // While updating, Data() still points into the buffers: they go at the outermost EndUpdate.
            if (FUpdating > 0)
                FBuffersStale = true;
            else
                FreeBuffers();
        }
    }
    inherited::NotifyChange(Sender);
}

TGLBitmap32* TGLDynamicTextureImage::GetBitmap32(GLenum target)
{
    FTexTarget = target;
    return inherited::GetBitmap32(target);
}

// For a 64 × 64 image, (-5, 10, 100, 20) becomes (0, 10, 64, 20). A rectangle wholly outside ends
// up empty or inverted, and EndUpdate then uploads nothing. Call it after BeginUpdate, which
// resets the rectangle to the whole image.
void TGLDynamicTextureImage::SetDirtyRectangle(const TGLRect& Value)
{
    FDirtyRectangle.Left = std::max(Value.Left, 0);
    FDirtyRectangle.Top = std::max(Value.Top, 0);
    FDirtyRectangle.Right = std::min(Value.Right, Width());
    FDirtyRectangle.Bottom = std::min(Value.Bottom, Height());
}

// Switching drops the buffer of the other kind with its pixels; the next BeginUpdate allocates the
// new kind. It is refused during an update because Data still points into the old buffer.
void TGLDynamicTextureImage::SetUsePBO(bool Value)
{
    Assert(FUpdating == 0, "Cannot change PBO settings while updating");
    if (Value == FUsePBO)
        return;
    FUsePBO = Value;
    if (Value) {
        FBuffer = {};
        FBuffer.shrink_to_fit();
    } else {
        FPBO.reset();
    }
    if (!FPBO && FBuffer.empty())
        FBufferSize = 0;
}

void TGLDynamicTextureImage::BeginUpdate()
{
    Assert(FUpdating >= 0, "Unbalanced begin/end update");
    Assert(OwnerTexture() != nullptr, "Dynamic texture image without texture");
    ++FUpdating;
    if (FUpdating > 1)
        return;
    // A failure in here takes the nesting count back, so the object is not left in an update that
    // no EndUpdate will close.
    try {
        const TLayout layout = Layout();
        const int64_t size = BufferSizeFor(layout);
        // A format change the image did not hear of must not leave a buffer smaller than the pixels written.
        if ((FPBO || !FBuffer.empty()) && size != FBufferSize)
            FreeBuffers();
        if (!FPBO && FBuffer.empty()) {
            Assert(size <= INT_MAX, "Dynamic texture too large");
            FBufferSize = size;
            if (FUsePBO && (GL_ARB_pixel_buffer_object || GL_EXT_pixel_buffer_object)) {
                FPBO.reset(TGLContextHandle::CreateAndAllocate<TGLUnpackPBOHandle>());
                FPBO->BindBufferData(nullptr, static_cast<int>(size), GL_STREAM_DRAW_ARB);
                FPBO->UnBind();
            } else {
                FBuffer.assign(static_cast<size_t>(size), 0);
            }
            const GLuint name = OwnerTexture()->Handle();
            if (FTexTarget != 0) {
                glBindTexture(FTexTarget, name);
                // Storage only: EndUpdate's glTexSubImage2D needs an existing level to write into.
                // The buffer object was unbound above because, with one bound, the null pointer
                // would mean offset 0 in it instead of no data.
                glTexImage2D(FTexTarget, 0, OwnerTexture()->OpenGLTextureFormat(), Width(), Height(), 0,
                             layout.DataFormat, GL_UNSIGNED_BYTE, nullptr);
                glBindTexture(FTexTarget, 0);
            }
        }
        CheckOpenGLError();
        if (FPBO) {
            // Left unbound while mapped, so that uploads of other textures meanwhile read their own pixels.
            FPBO->Bind();
            FData = FPBO->MapBuffer(GL_WRITE_ONLY_ARB);
            FPBO->UnBind();
        } else {
            FData = FBuffer.data();
        }
        CheckOpenGLError();
    } catch (...) {
        --FUpdating;
        FData = nullptr;
        throw;
    }
    FDirtyRectangle = GLRectMake(0, 0, Width(), Height());
}

void TGLDynamicTextureImage::EndUpdate()
{
    Assert(FUpdating > 0, "Unbalanced begin/end update");
    --FUpdating;
    if (FUpdating > 0)
        return;
    const void* source = FBuffer.data();
    if (FPBO) {
        FPBO->Bind();
        // OpenGL refuses to source a transfer from a buffer that is still mapped, so this precedes
        // the upload.
        FPBO->UnmapBuffer();
        FPBO->UnBind();
        source = nullptr; // offset 0 of the buffer object
    }
    FData = nullptr;
    if (FBuffersStale) {
        // The pixels were written for the old size or format: the texture is built anew, not patched.
        FBuffersStale = false;
        FreeBuffers();
        CheckOpenGLError();
        return;
    }
    const TGLRect r = FDirtyRectangle;
    if (FTexTarget != 0 && r.Right > r.Left && r.Bottom > r.Top) {
        const TLayout layout = Layout();
        // Read before the buffer object is bound: a pending upload of the texture reads client memory.
        const GLuint name = OwnerTexture()->Handle();
        glBindTexture(FTexTarget, name);
        if (FPBO)
            FPBO->Bind();
        {
            // The rectangle's rows are read out of the whole image's rows, however narrow the rectangle.
            TUnpackStateGuard guard;
            // With an image 64 wide and a rectangle at Left 8, Top 4, reading starts 4 × 64 + 8 =
            // 264 pixels in. Alignment 1 matches the tightly packed buffer: a row of 5 RGB pixels
            // is 15 bytes, which the default of 4 would take as 16.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, Width());
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.Left);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, r.Top);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(FTexTarget, 0, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, layout.DataFormat,
                            layout.DataType, source);
        }
        if (FPBO)
            FPBO->UnBind();
        glBindTexture(FTexTarget, 0);
    }
    CheckOpenGLError();
}

void GLDynamicTextureInitialization()
{
    RegisterGLTextureImageClass<TGLDynamicTextureImage>();
}

} // namespace vx
