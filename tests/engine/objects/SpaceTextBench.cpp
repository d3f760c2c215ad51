// Space text and video plane: the outline lists of a whole font beside FreeType loading and decomposing the same
// outlines; a frame of 100 texts sharing one entry beside a plain loop calling the same glyph lists; and video frames
// decoded, converted and uploaded beside the decoder alone.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLSpaceText.h"
#include "engine/objects/VideoDecoder.h"
#include "support/TempFolder.h"
#include "support/VideoClip.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The context is made once, off screen, at 256 × 256, the same size the text benchmarks give as
// their viewport.
struct TBenchContext {
    std::unique_ptr<TGLContext> Context;
    TBenchContext()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 256, 256, 1);
    }
};

// The first caller creates the context and later callers get the same one, so texts and display
// lists made in one benchmark stay usable in the next.
TGLContext* BenchContext()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static TBenchContext* context = new TBenchContext;
    return context->Context.get();
}

// Keeps the context current for a scope. Declare it before any local whose destructor makes GL
// calls: locals die in reverse order, so the context is then still active when they go.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

void BM_SpaceTextFontBase(benchmark::State& state)
{
    TCurrent current(BenchContext());
    // A manager of its own, apart from the shared FontManager(), so no entry held by another text
    // can answer the request.
    TFontManager manager;
    for (auto _ : state) {
        PFontEntry entry = manager.GetFontBase("DejaVu Sans", TFontStyles(), 0.2f, 0, 0, 255, nullptr);
        benchmark::DoNotOptimize(entry);
        // Gives up the only reference, so the next pass has to build the 256 lists again. Without
        // it the second pass would find the existing entry and time a lookup.
        manager.Release(entry, nullptr);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_SpaceTextFontBase)->Unit(benchmark::kMillisecond);

// FreeType alone: the face opened, and each of the same 256 glyphs loaded unscaled and its outline decomposed.
void BM_SpaceTextFontBasePeer(benchmark::State& state)
{
    // The font file is looked up before the timed loop, so the peer measures FreeType alone on the
    // file the engine's own resolver picks.
    TFont probe;
    probe.SetName("DejaVu Sans");
    const TResolvedFont resolved = ResolveFont(probe);
    FT_Outline_Funcs funcs{};
    // The callbacks capture nothing, since FreeType takes plain function pointers; the counter
    // arrives through the user pointer instead. The comma expression counts and then yields 0,
    // because any other value makes FreeType stop decomposing.
    funcs.move_to = [](const FT_Vector*, void* user) { return ++*static_cast<int*>(user), 0; };
    funcs.line_to = funcs.move_to;
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* user) { return ++*static_cast<int*>(user), 0; };
    funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
        return ++*static_cast<int*>(user), 0;
    };
    for (auto _ : state) {
        FT_Library library;
        FT_Init_FreeType(&library);
        FT_Face face;
        FT_New_Face(library, resolved.FileName.c_str(), resolved.FaceIndex, &face);
        int segments = 0;
        for (int c = 0; c < 256; ++c) {
            const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
            // Index 0 means the face has no glyph for this code. Such codes are skipped here but
            // still count among the 256 items, so both rates share one divisor.
            if (index == 0)
                continue;
            // Unscaled loading gives font units, so no character size has to be set on the face
            // first.
            FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &segments);
        }
        benchmark::DoNotOptimize(segments);
        // The face goes before its library, because closing the library also destroys the faces
        // still open in it.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_SpaceTextFontBasePeer)->Unit(benchmark::kMillisecond);

// A hundred texts with different strings but the same font and extrusion, which is what lets them
// share one font entry. They stand in a 10 × 10 grid: text 37 gets x = 7 - 5 = 2 and y = 3 - 5 =
// -2.
struct TTextsSetup {
    std::vector<std::unique_ptr<TGLSpaceText>> Texts;
    TTextsSetup()
    {
        for (int i = 0; i < 100; ++i) {
            auto text = std::make_unique<TGLSpaceText>(nullptr);
            text->Font()->SetName("DejaVu Sans");
            text->SetExtrusion(0.2f);
            text->SetText("Text " + std::to_string(i));
            text->Position()->SetPoint(static_cast<float>(i % 10) - 5, static_cast<float>(i / 10) - 5, 0);
            Texts.push_back(std::move(text));
        }
    }
};

// Allocated and never deleted, so no text gives back its font entry while the program's statics
// are being destroyed.
TTextsSetup& TextsSetup()
{
    static TTextsSetup* setup = new TTextsSetup;
    return *setup;
}

void BM_SpaceText100Texts(benchmark::State& state)
{
    TCurrent current(BenchContext());
    TTextsSetup& setup = TextsSetup();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {256, 256};
    rci.renderDPI = 96;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The grid runs from -5 to 4, so this scale puts the text origins between -0.5 and 0.4.
    glScalef(0.1f, 0.1f, 0.1f);
    for (auto _ : state) {
        for (auto& text : setup.Texts) {
            glPushMatrix();
            // DoRender is called directly here, so the loop applies each text's matrix itself. The
            // push and pop around it bring back the common scale for the next text.
            glMultMatrixf(&(*text->MatrixAsAddress())[0][0]);
            text->DoRender(rci, true, false);
            glPopMatrix();
        }
        // Waits until GL has carried out the commands, so a pass includes the drawing and not only
        // the queuing of calls.
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_SpaceText100Texts)->Unit(benchmark::kMicrosecond);

// The same glyph lists called for the same strings with the same matrices in a plain loop.
void BM_SpaceText100TextsPeer(benchmark::State& state)
{
    TCurrent current(BenchContext());
    TTextsSetup& setup = TextsSetup();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {256, 256};
    rci.renderDPI = 96;
    // A text has no font entry before its first draw. This draw makes one even when the benchmark
    // is run by itself.
    setup.Texts[0]->DoRender(rci, true, false); // the shared entry
    const GLuint base = setup.Texts[0]->FontEntry()->FontBase->Handle();
    std::vector<std::string> strings;
    for (auto& text : setup.Texts)
        strings.push_back(text->Text());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(0.1f, 0.1f, 0.1f);
    for (auto _ : state) {
        for (size_t i = 0; i < strings.size(); ++i) {
            glPushMatrix();
            glMultMatrixf(&(*setup.Texts[i]->MatrixAsAddress())[0][0]);
            // The entry covers characters 0 to 255, so a byte is directly the offset of its list:
            // 'T' is 84 and calls list base + 84.
            glListBase(base);
            glCallLists(static_cast<GLsizei>(strings[i].size()), GL_UNSIGNED_BYTE, strings[i].data());
            glPopMatrix();
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_SpaceText100TextsPeer)->Unit(benchmark::kMicrosecond);

struct TClipSetup {
    TTempFolder Folder{"VideoBench"};
    std::string Clip;
    TClipSetup()
    {
        Clip = (Folder.Path() / "clip.avi").string();
        test::WriteVideoClip(Clip, 640, 480, 30, 30, 0);
    }
};

// The clip is written on the first call, which both video benchmarks make before their timed loop.
// Being a plain static, the setup is destroyed at exit together with its folder object.
TClipSetup& ClipSetup()
{
    static TClipSetup setup;
    return setup;
}

// 30 frames of 640 × 480 each step: decoded, converted to the bitmap's rows and uploaded as a texture.
void BM_VideoDecodeAndUpload(benchmark::State& state)
{
    TCurrent current(BenchContext());
    const std::string clip = ClipSetup().Clip;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    TBitmap bitmap;
    for (auto _ : state) {
        // A new decoder for each pass, so opening the file is part of the time, as it is in the
        // peer.
        TVideoDecoder decoder;
        decoder.Open(clip);
        decoder.SetRunning(true);
        double delta = 0;
        // The first update passes no time and the later ones a thirtieth of a second each; the
        // pass ends when an update returns false.
        while (decoder.Update(delta, bitmap)) {
            // GL steps from row to row by this alignment. A row of 640 pixels at three bytes is
            // 1920 bytes, already a multiple of 4, so no padding comes in.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, bitmap.Width(), bitmap.Height(), 0, GL_BGR, GL_UNSIGNED_BYTE,
                         bitmap.ScanLine(0));
            delta = 1.0 / 30;
        }
        glFinish();
    }
    // Has to happen while the context is current; the guard at the top of the function lets go of
    // it only after this.
    glDeleteTextures(1, &texture);
    state.SetItemsProcessed(int64_t(state.iterations()) * 30);
}
BENCHMARK(BM_VideoDecodeAndUpload)->Unit(benchmark::kMillisecond);

// The decoder alone: the same file opened and its frames decoded.
void BM_VideoDecodeAndUploadPeer(benchmark::State& state)
{
    // No context is activated in this benchmark, because decoding alone makes no GL calls.
    const std::string clip = ClipSetup().Clip;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        avformat_open_input(&format, clip.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int frames = 0;
        while (av_read_frame(format, packet) >= 0) {
            // One packet can give no frame, one or several, so the decoder is drained after each
            // packet it accepts. Packets of other streams are passed over.
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
                while (avcodec_receive_frame(context, frame) >= 0)
                    ++frames;
            // Each packet read holds a reference to its data that the caller must drop, also when
            // the packet belonged to another stream.
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(frames);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 30);
}
BENCHMARK(BM_VideoDecodeAndUploadPeer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
