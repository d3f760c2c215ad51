// A blank texture image whose pixels are written at run time straight into a client buffer or a mapped pixel
// unpack buffer, then pushed into the existing GL texture as a sub-image of a dirty rectangle.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/scene/GLTexture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class TGLDynamicTextureImage : public TGLBlankImage {
    VX_CLASS(TGLDynamicTextureImage, TGLBlankImage)
public:
    explicit TGLDynamicTextureImage(TPersistent* AOwner);
    ~TGLDynamicTextureImage() override;

    static std::string FriendlyName() { return "Dynamic Texture"; }
    static std::string FriendlyDescription() { return "Dynamic Texture - optimised for changes at runtime"; }

    // Drops the buffers when the size or the format no longer fits them.
    void NotifyChange(TObject* Sender) override;
    // The blank bitmap; remembers target for the transfers.
    TGLBitmap32* GetBitmap32(GLenum target) override;

    // Opens an update: Data points at Width × Height pixels in the layout of the owner texture's format, row 0
    // first, and the dirty rectangle covers the whole image. Updates nest; only the outermost opens and closes.
    void BeginUpdate();
    // Closes an update; the outermost transfers the dirty rectangle into the texture.
    void EndUpdate();

    void* Data() const { return FData; }
    TGLRect DirtyRectangle() const { return FDirtyRectangle; }
    // Clipped to the image.
    void SetDirtyRectangle(const TGLRect& Value);
    bool UseBGR = true;
    bool UsePBO() const { return FUsePBO; }
    void SetUsePBO(bool Value);

    // Which buffer holds the pixels; both false before the first update and after a size or format change.
    bool HasClientBuffer() const { return !FBuffer.empty(); }
    bool HasPixelBuffer() const { return FPBO != nullptr; }

private:
    struct TLayout {
        int32_t BytesPerPixel;
        GLenum DataFormat;
        GLenum DataType;
    };
    // From the owner texture's format; raises for a format that names none.
    TLayout Layout() const;
    int64_t BufferSizeFor(const TLayout& layout) const;
    void FreeBuffers();

    int32_t FUpdating = 0;
    // A size or format change came while updating.
    bool FBuffersStale = false;
    int64_t FBufferSize = 0;
    std::vector<uint8_t> FBuffer;
    std::unique_ptr<TGLUnpackPBOHandle> FPBO;
    void* FData = nullptr;
    GLenum FTexTarget = 0;
    TGLRect FDirtyRectangle;
    bool FUsePBO = true;
};

} // namespace vx
