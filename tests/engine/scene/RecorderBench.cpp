// Recording a 640 × 480 memory viewer's frame (read back from its framebuffer) with each compressor, beside a
// peer that reads the same pixels back and hands the same bytes to the same encoder and muxer directly.
#include "engine/base/OpenGL1x.h"
#include "engine/base/GLServices.h"
#include "engine/scene/GLAVIRecorder.h"
#include "engine/scene/GLStage.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Picks the compressor of the choice dialog: 0 Microsoft Video 1, 1 MPEG-4, 2 full frames.
class TChoice : public TGLPlatformServices {
public:
    // Ignores the prompt and the offered list and reports acceptance, so the result depends on the
    // order in which the recorder lists its compressors.
    bool ChooseItem(const std::string&, const std::vector<std::string>&, int& itemIndex) override
    {
        itemIndex = choice;
        return true;
    }
    int choice = 2;
};

// Members are destroyed in reverse order: the owner goes before the folder, so the scene objects
// it holds are gone by the time the temporary folder is cleaned up. The viewer member is a plain
// pointer and frees nothing.
struct TRecorderScene {
    TTempFolder folder{"avi_bench"};
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLMemoryViewer* viewer = nullptr;
    TRecorderScene()
    {
        auto* scene = new TGLStage(owner.get());
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(640);
        viewer->SetHeight(480);
        viewer->Buffer()->SetBackgroundColor(clTeal);
        viewer->SetCamera(camera);
        // Draws one frame up front, so there is a picture in the framebuffer before a benchmark
        // reads it.
        viewer->Render();
    }
};

// Starting and finishing the recording stay outside the loop, so only RecordFrame is timed. The
// services object must be installed before BeginRecording, where the compressor gets chosen.
void RecordFrames(benchmark::State& state, int choice)
{
    TRecorderScene scene;
    TChoice services;
    services.choice = choice;
    SetGLPlatformServices(&services);
    TAVIRecorder recorder(nullptr);
    recorder.SetWidth(640);
    recorder.SetHeight(480);
    // Sends the compressor choice through ChooseItem, which answers with the index given to this
    // function.
    recorder.SetCompressor(acShowDialog);
    recorder.SetImageRetrievalMode(irmBitBlt);
    recorder.SetGLNonVisualViewer(scene.viewer);
    recorder.SetFilename((scene.folder.Path() / "bench.avi").string());
    recorder.BeginRecording();
    for (auto _ : state)
        recorder.RecordFrame();
    recorder.EndRecording(true);
    // The registered pointer refers to a local object, so it has to be withdrawn before this
    // function returns.
    SetGLPlatformServices(nullptr);
}

void BM_RecordFrame640MicrosoftVideo1(benchmark::State& state)
{
    RecordFrames(state, 0);
}
BENCHMARK(BM_RecordFrame640MicrosoftVideo1)->Unit(benchmark::kMillisecond);

void BM_RecordFrame640Mpeg4(benchmark::State& state)
{
    RecordFrames(state, 1);
}
BENCHMARK(BM_RecordFrame640Mpeg4)->Unit(benchmark::kMillisecond);

void BM_RecordFrame640FullFrames(benchmark::State& state)
{
    RecordFrames(state, 2);
}
BENCHMARK(BM_RecordFrame640FullFrames)->Unit(benchmark::kMillisecond);

// The peer: glReadPixels into a DIB-sized buffer and the raw bytes straight into the muxer.
void BM_PeerReadPixelsAndMux640(benchmark::State& state)
{
    TRecorderScene scene;
    const std::string name = (scene.folder.Path() / "peer.avi").string();
    AVFormatContext* format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "avi", name.c_str());
    avio_open(&format->pb, name.c_str(), AVIO_FLAG_WRITE);
    AVStream* stream = avformat_new_stream(format, nullptr);
    // One tick per frame at 25 frames per second, so the running index can serve directly as the
    // timestamp.
    stream->time_base = AVRational{1, 25};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    stream->codecpar->format = AV_PIX_FMT_BGR24;
    stream->codecpar->width = 640;
    stream->codecpar->height = 480;
    stream->codecpar->bits_per_coded_sample = 24;
    if (avformat_write_header(format, nullptr) < 0)
        state.SkipWithError("no header");
    AVPacket* packet = av_packet_alloc();
    // A row takes 640 * 3 = 1920 bytes, a multiple of 4, so the GL's default pack alignment adds
    // no padding and 480 rows fill exactly 921,600 bytes.
    std::vector<uint8_t> pixels(640 * 480 * 3);
    TGLContext* context = scene.viewer->Buffer()->RenderingContext();
    int64_t index = 0;
    for (auto _ : state) {
        context->Activate();
        glReadPixels(0, 0, 640, 480, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
        context->Deactivate();
        // Allocates a fresh payload for each frame; av_packet_unref releases it after the write,
        // while the packet structure itself is reused.
        av_new_packet(packet, int(pixels.size()));
        std::memcpy(packet->data, pixels.data(), pixels.size());
        // Raw frames are not reordered, so decoding and presentation times are equal.
        packet->pts = packet->dts = index++;
        // An uncompressed frame depends on no other, so each one is marked as a key frame.
        packet->flags |= AV_PKT_FLAG_KEY;
        av_write_frame(format, packet);
        av_packet_unref(packet);
    }
    // The trailer completes the file, so it must follow the last packet and precede closing the
    // output; the I/O handle is in turn closed before the context that holds it is freed.
    av_write_trailer(format);
    av_packet_free(&packet);
    avio_closep(&format->pb);
    avformat_free_context(format);
}
BENCHMARK(BM_PeerReadPixelsAndMux640)->Unit(benchmark::kMillisecond);

// The peer of the compressed paths: the same pixels read back, converted and handed to the encoder directly,
// packets discarded. args: 0 Microsoft Video 1, 1 MPEG-4.
void BM_PeerReadPixelsAndEncode640(benchmark::State& state)
{
    TRecorderScene scene;
    const bool mpeg4 = state.range(0) == 1;
    const AVCodec* encoder = avcodec_find_encoder(mpeg4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_MSVIDEO1);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = 640;
    codec->height = 480;
    codec->time_base = AVRational{1, 25};
    codec->pix_fmt = mpeg4 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB555LE;
    // A group size of 0 asks for intra-only coding, so no frame is predicted from an earlier one.
    codec->gop_size = 0;
    codec->keyint_min = 0;
    if (mpeg4) {
        // Selects a constant quantiser instead of a target bit rate; FF_QP2LAMBDA scales the
        // quantiser 3 to the units global_quality expects.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 3;
    }
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        state.SkipWithError("no encoder");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = 640;
    frame->height = 480;
    // Needs format, width and height set beforehand. With 0 the library picks the alignment, so
    // rows may be longer than the pixels need and linesize must be used to step between them.
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Input and output sizes match, so this only converts BGR to planar YUV. Only the MPEG-4
    // branch uses it, though it is created for both.
    SwsContext* scaler = sws_getContext(640, 480, AV_PIX_FMT_BGR24, 640, 480, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
    std::vector<uint8_t> pixels(640 * 480 * 3);
    TGLContext* context = scene.viewer->Buffer()->RenderingContext();
    int64_t index = 0;
    for (auto _ : state) {
        context->Activate();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 640, 480, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
        context->Deactivate();
        // The encoder may still hold a reference to the buffer sent last time; this gives the
        // frame a buffer of its own before it is overwritten.
        av_frame_make_writable(frame);
        // The encoder's input from the bottom-up rows, converted as a player's encoder front end does.
        if (mpeg4) {
            // Starts at the last row in memory, byte 479 * 1920 = 919,680, and steps back 1920
            // bytes a row, which flips the bottom-up pixels without a separate copy.
            const uint8_t* source[1] = {pixels.data() + size_t(479) * 640 * 3};
            const int stride[1] = {-640 * 3};
            sws_scale(scaler, source, stride, 0, 480, frame->data, frame->linesize);
        } else {
            for (int y = 0; y < 480; ++y) {
                const uint8_t* p = pixels.data() + size_t(479 - y) * 640 * 3;
                // linesize counts bytes, so the offset is added to the byte pointer before the
                // cast to 16-bit pixels.
                auto* target = reinterpret_cast<uint16_t*>(frame->data[0] + y * frame->linesize[0]);
                // Keeps the top five bits of each channel and packs red, green and blue from the
                // high bits down. Pure red, with bytes 0, 0, 255 in memory, gives 31 << 10 =
                // 31744, and white gives 32767.
                for (int x = 0; x < 640; ++x, p += 3)
                    target[x] = uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
            }
        }
        frame->pts = index++;
        avcodec_send_frame(codec, frame);
        // One frame may yield no packet or several, so packets are drained until the encoder has
        // none ready; their contents are dropped because only encoding is measured.
        while (avcodec_receive_packet(codec, packet) == 0)
            av_packet_unref(packet);
    }
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
}
// Registers two runs, one for each value that state.range(0) selects on.
BENCHMARK(BM_PeerReadPixelsAndEncode640)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
