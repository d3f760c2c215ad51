/*
 * Records frames into an AVI file through FFmpeg, one recording at a time. BeginRecording settles
 * the target name, prepares the frame bitmap and has OpenStream create a temporary file, its
 * container and, unless full frames are stored, an encoder. RecordFrame then takes the picture
 * from the source buffer into the frame bitmap, from there into a bottom-up DIB, and on into the
 * file under the next frame index. EndRecording finishes the stream and either moves the temporary
 * file over the target or deletes it. The recording state must be idle for the first call and set
 * for the other two.
 */
#include "engine/scene/GLAVIRecorder.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLServices.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "engine/scene/FFmpegLibrary.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStageScopes.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vx {

namespace {

constexpr int kBitmapHeaderSize = 40;

// The container, encoder and scaler routines; everything below runs once OpenStream has found them.
const TFFmpegRoutines& Av()
{
    // The dereference relies on OpenStream, which checks for nullptr before it creates a
    // TAVIStream; the stream's methods and destructor come through here as well.
    return *FFmpegRoutines();
}

// The compressors the choice offers, in the order of its items.
enum class TVideoCoding { MicrosoftVideo1, Mpeg4, FullFrames };

void WriteLE32(uint8_t* p, uint32_t value)
{
    // Lowest byte first whatever the host's byte order: 40 becomes 28 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteLE16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// The open file: the container, its one video stream and, unless full frames are stored, the encoder with the
// conversion from the DIB's rows into the encoder's pixel format.
struct TAVIRecorder::TAVIStream {
    AVFormatContext* Container = nullptr;
    // Belongs to Container and goes with it, so it is not freed separately.
    AVStream* Video = nullptr;
    // Null when full frames are stored; Write and Finish choose their path by this.
    AVCodecContext* Codec = nullptr;
    // Set for MPEG-4 only. Microsoft Video 1 has an encoder but no scaler, as Write packs its
    // pixels by hand.
    SwsContext* Scaler = nullptr;
    AVFrame* Picture = nullptr;
    AVPacket* Packet = nullptr;
    // Set once the container's header is in the file; without it Finish neither flushes the
    // encoder nor writes a trailer.
    bool HeaderWritten = false;

    // Copes with a stream that OpenStream left half built, since the FFmpeg free routines used
    // here accept null pointers. The container is the exception and is tested first, because its
    // pb is read.
    ~TAVIStream()
    {
        Av().av_packet_free(&Packet);
        Av().av_frame_free(&Picture);
        Av().sws_freeContext(Scaler);
        Av().avcodec_free_context(&Codec);
        if (Container != nullptr) {
            // Freeing the container does not close its file, so that comes first. After Finish pb
            // is already null and this is skipped.
            if (Container->pb != nullptr)
                Av().avio_closep(&Container->pb);
            Av().avformat_free_context(Container);
        }
    }

    // Every packet the encoder has ready, into the file; false when writing fails.
    bool DrainEncoder()
    {
        for (;;) {
            const int got = Av().avcodec_receive_packet(Codec, Packet);
            // Both are normal ends: EAGAIN means the encoder wants another frame first, EOF that
            // it has been flushed completely.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The encoder counts in its own time base, while writing the header may have given the
            // stream another one. Without the conversion frames would play at the wrong speed.
            Av().av_packet_rescale_ts(Packet, Codec->time_base, Video->time_base);
            Packet->stream_index = Video->index;
            const int written = Av().av_write_frame(Container, Packet);
            // av_write_frame leaves the packet with the caller, so it is released before the
            // result is looked at, on failure too.
            Av().av_packet_unref(Packet);
            if (written < 0)
                return false;
        }
    }

    // The DIB (bottom-up rows of rowSize bytes) as frame index; false when the frame is not taken.
    bool Write(const std::vector<uint8_t>& dib, int rowSize, int index)
    {
        // Full frames: the DIB's bytes are the packet, with no encoder in between.
        if (Codec == nullptr) {
            if (Av().av_new_packet(Packet, static_cast<int>(dib.size())) < 0)
                return false;
            std::memcpy(Packet->data, dib.data(), dib.size());
            Packet->stream_index = Video->index;
            // One tick is one frame, as the stream's time base is 1/FPS: at 25 frames a second,
            // index 50 is shown at 2 seconds.
            Packet->pts = index;
            Packet->dts = index;
            Packet->duration = 1;
            // There is no encoder to mark the packet, and a full frame depends on no other.
            Packet->flags |= AV_PKT_FLAG_KEY;
            const int written = Av().av_write_frame(Container, Packet);
            Av().av_packet_unref(Packet);
            return written >= 0;
        }
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own before its pixels are overwritten.
        if (Av().av_frame_make_writable(Picture) < 0)
            return false;
        // From the last row up: the DIB's top row is its last one.
        const uint8_t* bottomUp = dib.data() + static_cast<size_t>(Codec->height - 1) * rowSize;
        if (Scaler != nullptr) {
            const uint8_t* source[1] = {bottomUp};
            // A negative stride makes the scaler walk backwards through the DIB and so turns the
            // picture upright. With 200 rows of 960 bytes it starts at offset 199 * 960 = 191040
            // and steps back 960 bytes a row.
            const int sourceStride[1] = {-rowSize};
            Av().sws_scale(Scaler, source, sourceStride, 0, Codec->height, Picture->data, Picture->linesize);
        } else {
            // 5 bits a channel, red highest.
            for (int y = 0; y < Codec->height; ++y) {
                const uint8_t* p = bottomUp - static_cast<ptrdiff_t>(y) * rowSize;
                uint8_t* target = Picture->data[0] + static_cast<ptrdiff_t>(y) * Picture->linesize[0];
                for (int x = 0; x < Codec->width; ++x, p += 3) {
                    // The DIB stores B, G, R, so p[2] is red. Each channel loses its low 3 bits:
                    // pure red 255 gives 31 << 10 = 0x7C00, stored below as 00 7C, and white gives
                    // 0x7FFF.
                    const unsigned rgb = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
                    target[2 * x] = static_cast<uint8_t>(rgb);
                    target[2 * x + 1] = static_cast<uint8_t>(rgb >> 8);
                }
            }
        }
        Picture->pts = index;
        // Asks for an intra picture, which together with the encoder's gop_size of 0 keeps each
        // frame independent of the others.
        Picture->pict_type = AV_PICTURE_TYPE_I;
        Picture->key_frame = 1;
        if (Av().avcodec_send_frame(Codec, Picture) < 0)
            return false;
        return DrainEncoder();
    }

    // What the encoder still holds, then the index and the headers' sizes; false when the file is not complete.
    bool Finish()
    {
        bool complete = true;
        // A null frame tells the encoder that no more input follows; DrainEncoder then runs until
        // EOF.
        if (Codec != nullptr && HeaderWritten)
            complete = Av().avcodec_send_frame(Codec, nullptr) >= 0 && DrainEncoder();
        // Attempted even when the flush failed; complete keeps the earlier failure.
        if (HeaderWritten && Av().av_write_trailer(Container) < 0)
            complete = false;
        // Closing writes out what is still buffered, so a full disk may show only here. The call
        // also sets pb to null, which keeps the destructor from closing it again.
        if (Container != nullptr && Container->pb != nullptr && Av().avio_closep(&Container->pb) < 0)
            complete = false;
        return complete;
    }
};

TAVIRecorder::TAVIRecorder(TComponent* AOwner) : TComponent(AOwner) {}

TAVIRecorder::~TAVIRecorder()
{
    // EndRecording throws when nothing is open, and an exception must not leave a destructor,
    // hence both the test and the catch.
    if (Recording()) {
        try {
            EndRecording(true);
        } catch (...) {
            // The file is gone or cannot be completed; nothing is left to report it to.
        }
    }
}

// The defaults given here match the initial values of the fields in the class; change both
// together.
void TAVIRecorder::Publish(TPublisher& p)
{
    using R = TAVIRecorder;
    p.Property("FPS", &R::FPS, &R::SetFPS).Default(25);
    p.Property("GLStageViewer", &R::GLStageViewer, &R::SetGLStageViewer);
    p.Property("GLNonVisualViewer", &R::GLNonVisualViewer, &R::SetGLNonVisualViewer);
    p.Property("Width", &R::Width, &R::SetWidth).Default(320);
    p.Property("Height", &R::Height, &R::SetHeight).Default(200);
    p.Property("Filename", &R::Filename, &R::SetFilename);
    p.Property("Compressor", &R::Compressor, &R::SetCompressor).Default(acDefault);
    p.Property("SizeRestriction", &R::SizeRestriction, &R::SetSizeRestriction).Default(srForceBlock8x8);
    p.Property("ImageRetrievalMode", &R::ImageRetrievalMode, &R::SetImageRetrievalMode).Default(irmBitBlt);
    p.Property("OnPostProcessEvent", &R::OnPostProcessEvent);
}

// ---- Settings ----

int TAVIRecorder::RoundToBlock(int value) const
{
    // Integer division rounds down to a multiple of the block: with 8x8 blocks 203 becomes 25 * 8
    // = 200, and anything below 8 becomes 0, which OpenStream refuses as an empty picture.
    switch (sizeRestriction_) {
    case srForceBlock2x2:
        return value / 2 * 2;
    case srForceBlock4x4:
        return value / 4 * 4;
    case srForceBlock8x8:
        return value / 8 * 8;
    case srNoRestriction:
        break;
    }
    return value;
}

void TAVIRecorder::SetWidth(int value)
{
    // The size is fixed while recording, because the stream and the DIB were laid out for it. Zero
    // and negative values are ignored, leaving the old size.
    if (Recording() || value <= 0 || value == width_)
        return;
    width_ = RoundToBlock(value);
}

void TAVIRecorder::SetHeight(int value)
{
    if (Recording() || value <= 0 || value == height_)
        return;
    height_ = RoundToBlock(value);
}

void TAVIRecorder::SetSizeRestriction(TAVISizeRestriction value)
{
    if (value == sizeRestriction_)
        return;
    // Stored before the rounding, since RoundToBlock reads it. Going to a looser restriction does
    // not bring back a size that was rounded away earlier.
    sizeRestriction_ = value;
    height_ = RoundToBlock(height_);
    width_ = RoundToBlock(width_);
}

void TAVIRecorder::SetSource(TComponent* viewer, TGLStageBuffer* buffer)
{
    // The viewer is kept beside its buffer so that Notification can tell when the buffer goes away
    // with it. Both viewer setters end here, so the last one called decides the source.
    bufferViewer_ = viewer;
    buffer_ = buffer;
}

void TAVIRecorder::SetGLStageViewer(TComponent* value)
{
    IGLBufferSource* source = nullptr;
    if (value != nullptr) {
        source = dynamic_cast<IGLBufferSource*>(value);
        // Checked before anything changes, so a component that offers no buffer leaves the current
        // viewer and source in place.
        if (source == nullptr)
            throw EInvalidCast();
    }
    // The old viewer's notification is withdrawn only when the viewer really changes.
    if (glStageViewer_ != nullptr && glStageViewer_ != value)
        glStageViewer_->RemoveFreeNotification(this);
    glStageViewer_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    SetSource(value, source != nullptr ? source->SourceBuffer() : nullptr);
}

void TAVIRecorder::SetGLNonVisualViewer(TGLNonVisualViewer* value)
{
    if (glNonVisualViewer_ != nullptr && glNonVisualViewer_ != value)
        glNonVisualViewer_->RemoveFreeNotification(this);
    glNonVisualViewer_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
    SetSource(value, value != nullptr ? value->Buffer() : nullptr);
}

void TAVIRecorder::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == glStageViewer_)
        glStageViewer_ = nullptr;
    if (AComponent == glNonVisualViewer_)
        glNonVisualViewer_ = nullptr;
    // The buffer is not owned, so it must be dropped together with its viewer. Later frames then
    // repeat the picture left in the frame bitmap.
    if (AComponent == bufferViewer_)
        SetSource(nullptr, nullptr);
}

// ---- Recording ----

bool TAVIRecorder::BeginRecording(int DPI)
{
    // The open recording goes on; another file would leave it unfinished.
    if (Recording())
        throw Exception("Cannot create AVI file. AVI file already created.");
    // A copy, so that changing Filename during a recording does not move the target.
    workingFileName_ = filename_;
    if (workingFileName_.empty()) {
        std::string chosen;
        if (GLPlatformServices().ExecuteSaveDialog(chosen, "AVI Files (*.avi)|*.avi", "avi"))
            workingFileName_ = chosen;
    }
    if (workingFileName_.empty())
        return false;
    if (FileExists(workingFileName_)) {
        if (!GLPlatformServices().AskYesNoQuestion(Format("Overwrite file %s?", {workingFileName_})))
            return false;
    }

    frame_ = std::make_unique<TBitmap>();
    frameIndex_ = 0;
    // Set before the steps that can fail: the clean-up below goes through EndRecording, which
    // refuses to run when no recording is open.
    recordingState_ = 1;
    try {
        // A frame must fit the bitmap and a chunk of the file; a size read from a stream may not.
        const int64_t frameBytes = BytesPerScanline(width_, 24) * height_;
        // The pixel count is computed in 64 bits so that it cannot overflow before it is compared.
        // The second limit lets OpenStream keep the image size in an int.
        if (int64_t(width_) * height_ > MaxImagePixels || frameBytes > std::numeric_limits<int32_t>::max())
            throw Exception("Cannot create AVI stream.");
        frame_->SetPixelFormat(pf24bit);
        frame_->SetSize(width_, height_);
        OpenStream();
    } catch (...) {
        try {
            EndRecording(true);
        } catch (...) {
            // The first failure is the one to report.
        }
        // Rethrows the failure that led here, not one from the clean-up, which the inner handler
        // has already swallowed.
        throw;
    }
    dpi_ = DPI;
    return true;
}

void TAVIRecorder::OpenStream()
{
    // The libraries are opened with the first recording; without them there is nothing to record with.
    if (FFmpegRoutines() == nullptr)
        throw Exception("Cannot create AVI file. Video recording is not available.");
    // Held by the member from the start, so whatever the steps below have created when one of them
    // throws is released through EndRecording.
    stream_ = std::make_unique<TAVIStream>();
    TAVIStream& s = *stream_;
    try {
        // The recording goes to a separate file, so an existing target stays intact until
        // EndRecording succeeds. The name is stored in the member at once so that a failed start
        // can delete the file.
        tempFileName_ = CreateSaveTemporary(workingFileName_);
    } catch (const EFCreateError&) {
        throw Exception("Cannot create AVI file. Disk full or file in use?");
    }
    // The format is named outright and does not depend on the temporary file's extension.
    if (Av().avformat_alloc_output_context2(&s.Container, nullptr, "avi", tempFileName_.c_str()) < 0 ||
        Av().avio_open(&s.Container->pb, tempFileName_.c_str(), AVIO_FLAG_WRITE) < 0)
        throw Exception("Cannot create AVI file. Disk full or file in use?");

    // The 24-bit DIB every frame passes through, zeroed.
    const int width = frame_->Width();
    const int height = frame_->Height();
    // Kept apart from the bitmap's own size, which an OnPostProcessEvent handler can change; the
    // file's frames cannot follow.
    dibWidth_ = width;
    dibHeight_ = height;
    // Both fit an int: BeginRecording refuses a larger frame.
    dibRowSize_ = static_cast<int>(BytesPerScanline(width, 24));
    imageSize_ = static_cast<int>(BytesPerScanline(width, 24) * height);
    bitmapHeader_.assign(kBitmapHeaderSize, 0);
    WriteLE32(&bitmapHeader_[0], kBitmapHeaderSize);
    WriteLE32(&bitmapHeader_[4], static_cast<uint32_t>(width));
    WriteLE32(&bitmapHeader_[8], static_cast<uint32_t>(height));
    WriteLE16(&bitmapHeader_[12], 1);
    WriteLE16(&bitmapHeader_[14], 24);
    imageBits_.assign(static_cast<size_t>(imageSize_), 0);
    ReadFramePixels();

    // A video stream of FPS frames a second; an empty picture or no rate makes none.
    if (width <= 0 || height <= 0 || fps_ == 0)
        throw Exception("Cannot create AVI stream.");
    s.Video = Av().avformat_new_stream(s.Container, nullptr);
    s.Packet = Av().av_packet_alloc();
    if (s.Video == nullptr || s.Packet == nullptr)
        throw Exception("Cannot create AVI stream.");
    // Time base and frame rate are reciprocals: at FPS 25 a tick lasts 1/25 second. FPS is read
    // only here, so a later change affects the next recording.
    s.Video->time_base = AVRational{1, fps_};
    s.Video->avg_frame_rate = AVRational{fps_, 1};

    TVideoCoding coding = TVideoCoding::MicrosoftVideo1;
    switch (compressor_) {
    case acDefault:
        coding = TVideoCoding::MicrosoftVideo1;
        break;
    case acDivX:
        coding = TVideoCoding::Mpeg4;
        break;
    case acShowDialog: {
        // Whatever the choice is left at, confirmed or not; it starts at full frames.
        int choice = static_cast<int>(TVideoCoding::FullFrames);
        GLPlatformServices().ChooseItem("Video Compression",
                                        {"Microsoft Video 1", "MPEG-4 (DivX)", "Full Frames (Uncompressed)"}, choice);
        // The cast relies on the items being listed in the order of TVideoCoding: 0 is Microsoft
        // Video 1, 1 is MPEG-4, 2 is full frames. An index outside that range falls back to full
        // frames.
        if (choice >= 0 && choice <= static_cast<int>(TVideoCoding::FullFrames))
            coding = static_cast<TVideoCoding>(choice);
        else
            coding = TVideoCoding::FullFrames;
        break;
    }
    }

    AVDictionary* muxerOptions = nullptr;
    if (coding == TVideoCoding::FullFrames) {
        // The DIB's rows as they are: bottom-up, padded to 4 bytes, image-size bytes a frame.
        AVCodecParameters* par = s.Video->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->codec_tag = 0;
        par->format = AV_PIX_FMT_BGR24;
        par->width = width;
        par->height = height;
        par->bits_per_coded_sample = 24;
        // Tells the AVI muxer that the raw rows are already bottom-up, so that the header
        // describes them that way.
        Av().av_dict_set(&muxerOptions, "flipped_raw_rgb", "1", 0);
    } else {
        const bool mpeg4 = coding == TVideoCoding::Mpeg4;
        const AVCodec* encoder = Av().avcodec_find_encoder(mpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_MSVIDEO1);
        if (encoder == nullptr)
            throw Exception("Cannot make compressed stream. No such compressor found");
        s.Codec = Av().avcodec_alloc_context3(encoder);
        if (s.Codec == nullptr)
            throw Exception("Cannot make compressed stream. ");
        AVCodecContext* c = s.Codec;
        c->width = width;
        c->height = height;
        c->time_base = AVRational{1, fps_};
        c->framerate = AVRational{fps_, 1};
        c->pix_fmt = mpeg4 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB555LE;
        // The tag players use to find a decoder. It is set before avcodec_open2 and repeated on
        // the stream's parameters further down.
        c->codec_tag = mpeg4 ? MakeFourCC('D', 'I', 'V', 'X') : MakeFourCC('M', 'S', 'V', 'C');
        // Every frame a key frame.
        c->gop_size = 0;
        c->keyint_min = 0;
        c->max_b_frames = 0;
        if (mpeg4) {
            // Constant quality instead of a target bit rate: quantiser 3, converted to the lambda
            // units global_quality is given in.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 3;
        }
        // Some containers keep the codec's setup data in their header instead of in the packets.
        // The encoder has to know this before it is opened.
        if (s.Container->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (Av().avcodec_open2(c, encoder, nullptr) < 0)
            throw Exception("Cannot make compressed stream. ");
        s.Picture = Av().av_frame_alloc();
        if (s.Picture == nullptr)
            throw Exception("Cannot make compressed stream. ");
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them.
        s.Picture->format = c->pix_fmt;
        s.Picture->width = width;
        s.Picture->height = height;
        if (mpeg4) {
            // Source and target have the same size, so only the pixel format is converted, from
            // BGR to planar YUV.
            s.Scaler = Av().sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, c->pix_fmt, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
            if (s.Scaler == nullptr)
                throw Exception("Cannot make compressed stream. ");
        }
        if (Av().av_frame_get_buffer(s.Picture, 0) < 0 ||
            Av().avcodec_parameters_from_context(s.Video->codecpar, c) < 0)
            throw Exception("Cannot make compressed stream. ");
        s.Video->codecpar->codec_tag = c->codec_tag;
    }

    const int written = Av().avformat_write_header(s.Container, &muxerOptions);
    // The muxer leaves options it did not use in the dictionary, so it is freed before the result
    // is tested; the throw would otherwise leak it.
    Av().av_dict_free(&muxerOptions);
    if (written < 0)
        throw Exception("AVIStreamSetFormat Error");
    s.HeaderWritten = true;
}

void TAVIRecorder::GrabFrame()
{
    switch (imageRetrievalMode_) {
    case irmSnapShot: {
        const std::unique_ptr<TGLBitmap32> snapshot(buffer_->CreateSnapShot());
        // A separate bitmap that is drawn into the frame, so the frame keeps its own size and
        // pixel format.
        const std::unique_ptr<TBitmap> picture(snapshot->Create32BitsBitmap());
        if (picture != nullptr)
            frame_->Canvas()->Draw(0, 0, picture.get());
        break;
    }
    case irmRenderToBitmap:
        buffer_->RenderToBitmap(frame_.get(), dpi_);
        break;
    case irmBitBlt: {
        TGLContext* context = buffer_->RenderingContext();
        // With no rendering context the frame keeps its last picture, which is then written again.
        if (context == nullptr)
            break;
        // The window's top-left part as large as the frame; rows come bottom-up from OpenGL.
        const int width = std::min(frame_->Width(), buffer_->Width());
        const int height = std::min(frame_->Height(), buffer_->Height());
        if (width <= 0 || height <= 0)
            break;
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        std::vector<uint8_t>& pixels = readBack_;
        pixels.resize(rowBytes * static_cast<size_t>(height));
        {
            detail::TActivation active(context);
            // Rows are packed without padding to match rowBytes. OpenGL's default of 4 would pad a
            // row of 5 pixels from 15 to 16 bytes and overrun the buffer. The default is put back
            // afterwards.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // OpenGL counts rows from the bottom, so the top part starts at the difference in
            // height: for a 300-row buffer and a 200-row frame, reading starts at row 100.
            glReadPixels(0, buffer_->Height() - height, width, height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
        }
        const int format = frame_->BitsPerPixel();
        for (int y = 0; y < height; ++y) {
            // Flips the picture: the frame's row 0 is the last row read.
            const uint8_t* source = pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
            if (format == 24) {
                std::memcpy(frame_->ScanLine(y), source, rowBytes);
            } else {
                // The bitmap may no longer be 24-bit, for instance after a handler changed it;
                // pixels are then set one by one as opaque.
                for (int x = 0; x < width; ++x)
                    frame_->SetPixelBGRA(x, y, TBGRA{source[x * 3], source[x * 3 + 1], source[x * 3 + 2], 255});
            }
        }
        break;
    }
    }
}

// The frame bitmap's pixels into the DIB: bottom-up rows of B, G, R; what the bitmap does not cover stays 0.
void TAVIRecorder::ReadFramePixels()
{
    const int width = dibWidth_;
    const int height = dibHeight_;
    const size_t rowSize = static_cast<size_t>(dibRowSize_);
    // Only the part that both share is copied, so a bitmap resized by a handler can neither be
    // read beyond its edge nor overrun the DIB.
    const int copyWidth = std::min(width, frame_->Width());
    const int copyHeight = std::min(height, frame_->Height());
    const int format = frame_->BitsPerPixel();
    for (int y = 0; y < copyHeight; ++y) {
        // With 200 rows, the bitmap's row 0 goes to DIB row 199 and its row 199 to DIB row 0.
        uint8_t* target = imageBits_.data() + static_cast<size_t>(height - 1 - y) * rowSize;
        if (format == 24) {
            std::memcpy(target, frame_->ScanLine(y), static_cast<size_t>(copyWidth) * 3);
        } else if (format == 32) {
            const uint8_t* source = frame_->ScanLine(y);
            for (int x = 0; x < copyWidth; ++x) {
                // B, G and R are taken from each 4-byte pixel and the fourth byte is dropped.
                target[x * 3] = source[x * 4];
                target[x * 3 + 1] = source[x * 4 + 1];
                target[x * 3 + 2] = source[x * 4 + 2];
            }
        } else {
            for (int x = 0; x < copyWidth; ++x) {
                const TBGRA pixel = frame_->GetPixelBGRA(x, y);
                target[x * 3] = pixel.B;
                target[x * 3 + 1] = pixel.G;
                target[x * 3 + 2] = pixel.R;
            }
        }
    }
}

void TAVIRecorder::RecordFrame()
{
    if (!Recording())
        throw Exception("Cannot add frame to AVI. AVI file not created.");
    if (buffer_ != nullptr)
        GrabFrame();
    // Called after the grab and before the DIB is filled, so whatever the handler draws into the
    // frame is recorded.
    if (OnPostProcessEvent)
        OnPostProcessEvent(this, frame_.get());
    ReadFramePixels();
    // On failure the index does not advance and the recording stays open; the caller still has to
    // end it.
    if (!stream_->Write(imageBits_, dibRowSize_, frameIndex_))
        throw Exception("Add Frame Error");
    ++frameIndex_;
}

void TAVIRecorder::EndRecording(bool deleteFile)
{
    if (!Recording())
        throw Exception("Cannot close AVI file. AVI file not created.");
    // Returns the state to idle on every way out, including the throws below, so a failed end does
    // not block the next BeginRecording.
    struct TIdleAtEnd {
        uint8_t& State;
        ~TIdleAtEnd() { State = 0; }
    } idleAtEnd{recordingState_};
    frame_.reset();
    bitmapHeader_.clear();
    imageBits_.clear();
    readBack_ = {};
    bool complete = true;
    // Null when BeginRecording failed before OpenStream got as far as creating it.
    if (stream_ != nullptr) {
        complete = stream_->Finish();
        // Destroyed before the temporary file is deleted or moved, so that the file is closed by
        // then.
        stream_.reset();
    }
    // The target is replaced only by a complete recording; anything else leaves it as it was.
    const std::string recorded = std::exchange(tempFileName_, {});
    if (deleteFile || !complete) {
        if (!recorded.empty())
            DeleteFile(recorded);
        // The caller asked for a finished file and gets an error instead. With deleteFile the loss
        // was intended and passes silently.
        if (!deleteFile)
            throw Exception(Format("Cannot complete AVI file %s.", {workingFileName_}));
        return;
    }
    if (!recorded.empty())
        ReplaceWithSaveTemporary(recorded, workingFileName_);
}

void GLAVIRecorderInitialization()
{
    // Makes the class known by name, so that streamed components can create a recorder; the
    // finalisation takes the same class out again.
    RegisterClasses({TAVIRecorder::StaticClass()});
}

void GLAVIRecorderFinalization()
{
    UnRegisterClass(TAVIRecorder::StaticClass());
}

} // namespace vx
