// Records what a viewer shows into an AVI video file: each frame is grabbed from the viewer's scene buffer
// (its snapshot, a render into the frame bitmap, or a read-back of its framebuffer), optionally post-processed,
// turned into a 24-bit bottom-up DIB and written as a key frame through the chosen compressor.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TBitmap;

enum TAVICompressor : uint8_t { acDefault, acShowDialog, acDivX };
VX_ENUM_TYPE(TAVICompressor, "acDefault", "acShowDialog", "acDivX")

enum TAVISizeRestriction : uint8_t { srNoRestriction, srForceBlock2x2, srForceBlock4x4, srForceBlock8x8 };
VX_ENUM_TYPE(TAVISizeRestriction, "srNoRestriction", "srForceBlock2x2", "srForceBlock4x4", "srForceBlock8x8")

enum TAVIImageRetrievalMode : uint8_t { irmSnapShot, irmRenderToBitmap, irmBitBlt };
VX_ENUM_TYPE(TAVIImageRetrievalMode, "irmSnapShot", "irmRenderToBitmap", "irmBitBlt")

VX_EVENT_TYPE(TAVIRecorderPostProcessEvent, void(TObject* Sender, TBitmap* frame))

// What a windowed viewer (a layer above) offers the recorder: the scene buffer it renders with.
class IGLBufferSource {
public:
    virtual TGLStageBuffer* SourceBuffer() const = 0;

protected:
    ~IGLBufferSource() = default;
};

class TAVIRecorder : public TComponent {
    VX_CLASS(TAVIRecorder, TComponent)
public:
    explicit TAVIRecorder(TComponent* AOwner);
    // A recording still open is ended and its file deleted.
    ~TAVIRecorder() override;
    static void Publish(TPublisher& p);

    // Opens the file (asking for a name when Filename is empty, and before overwriting); False when the user
    // gave no name or refused to overwrite. Any failure after the file is created closes and deletes it before
    // the error goes on. DPI is kept for irmRenderToBitmap.
    bool BeginRecording(int DPI = 0);
    // Grabs one frame from the viewer (the previous picture again without one) and writes it as a key frame.
    void RecordFrame();
    // Completes the file, or deletes it with deleteFile.
    void EndRecording(bool deleteFile);
    bool Recording() const { return recordingState_ != 0; }
    int FrameIndex() const { return frameIndex_; }
    // The 24-bit DIB size of one frame.
    int ImageSize() const { return imageSize_; }

    uint8_t FPS() const { return fps_; }
    void SetFPS(uint8_t value) { fps_ = value; }
    // Any component that offers its buffer (IGLBufferSource): the windowed viewer.
    TComponent* GLStageViewer() const { return glStageViewer_; }
    void SetGLStageViewer(TComponent* value);
    TGLNonVisualViewer* GLNonVisualViewer() const { return glNonVisualViewer_; }
    void SetGLNonVisualViewer(TGLNonVisualViewer* value);
    int Width() const { return width_; }
    void SetWidth(int value);
    int Height() const { return height_; }
    void SetHeight(int value);
    const std::string& Filename() const { return filename_; }
    void SetFilename(const std::string& value) { filename_ = value; }
    TAVICompressor Compressor() const { return compressor_; }
    void SetCompressor(TAVICompressor value) { compressor_ = value; }
    TAVISizeRestriction SizeRestriction() const { return sizeRestriction_; }
    void SetSizeRestriction(TAVISizeRestriction value);
    TAVIImageRetrievalMode ImageRetrievalMode() const { return imageRetrievalMode_; }
    void SetImageRetrievalMode(TAVIImageRetrievalMode value) { imageRetrievalMode_ = value; }
    TAVIRecorderPostProcessEvent OnPostProcessEvent;

    // The frame source in use (not owned): the last viewer's buffer.
    TGLStageBuffer* SourceBuffer() const { return buffer_; }

protected:
    // A viewer going away stops being a source.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct TAVIStream;

    int RoundToBlock(int value) const;
    // The viewer's picture into the frame bitmap by ImageRetrievalMode.
    void GrabFrame();
    void ReadFramePixels();
    void SetSource(TComponent* viewer, TGLStageBuffer* buffer);
    void OpenStream();

    std::unique_ptr<TBitmap> frame_;
    int frameIndex_ = 0;
    int dpi_ = 0;
    std::unique_ptr<TAVIStream> stream_;
    std::vector<uint8_t> bitmapHeader_;
    std::vector<uint8_t> imageBits_;
    // The framebuffer's rows as OpenGL gives them, kept from frame to frame.
    std::vector<uint8_t> readBack_;
    int imageSize_ = 0;
    int dibWidth_ = 0;
    int dibHeight_ = 0;
    int dibRowSize_ = 0;
    std::string workingFileName_;
    // The file being recorded, beside the target; renamed over it when the recording ends complete.
    std::string tempFileName_;

    uint8_t fps_ = 25;
    TComponent* glStageViewer_ = nullptr;
    TGLNonVisualViewer* glNonVisualViewer_ = nullptr;
    int width_ = 320;
    int height_ = 200;
    std::string filename_;
    TAVICompressor compressor_ = acDefault;
    TAVISizeRestriction sizeRestriction_ = srForceBlock8x8;
    TAVIImageRetrievalMode imageRetrievalMode_ = irmBitBlt;
    uint8_t recordingState_ = 0;
    TGLStageBuffer* buffer_ = nullptr;
    // The viewer whose buffer is the source.
    TComponent* bufferViewer_ = nullptr;
};

} // namespace vx
