// Bitmap fonts: drawing and measuring a 10,000-character text, each beside a plain loop doing the same work, and
// loading a font file with a 512 × 512 picture beside inflating its compressed block alone.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLBitmapFont.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ZLib.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace vx {
namespace {

// One text length feeds both the test string and the items-processed counters, so the rendering
// and measuring rates are all per character.
constexpr int cTextLength = 10000;

// What the benchmarks share: a context, a font with its picture, the text, and the font's saved
// file with the position of the compressed picture inside it. Building it is slow, so it happens
// once, outside the timed loops.
struct TFontSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLBitmapFont> Font;
    std::string Text;
    std::string File;
    // Where the compressed picture starts in File, and its length.
    int64_t PackedAt = 0;
    int64_t PackedLength = 0;

    // The context must be current while the font is built and saved. The saved file is then walked
    // value by value to find the compressed picture, so a change to the file layout has to be
    // followed in the reads below.
    TFontSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 256, 256, 1);
        Context->Activate();
        Font = std::make_unique<TGLBitmapFont>(nullptr);
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(512, 512);
        for (int32_t y = 0; y < 512; ++y)
            for (int32_t x = 0; x < 512; ++x)
                bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
        Font->Glyphs()->Assign(&bitmap);
        Font->SetMagFilter(maNearest);
        Font->SetMinFilter(miNearest);
        Font->Ranges()->Add(' ', '~');
        // Lines of 79 printable characters.
        for (int i = 0; i < cTextLength; ++i)
            Text += i % 80 == 79 ? '\r' : static_cast<char>(' ' + (i * 7) % 95);
        TStringStream out;
        Font->SaveToStream(&out);
        File = out.DataString();
        TStringStream in(File);
        // The fixed header takes 196 bytes, and the tagged values start right after it.
        in.SetPosition(196);
        TReader reader(in);
        // Steps over the nine settings before the range count: two gaps, cell width and height,
        // two spacings, two filters and the alpha mode.
        for (int i = 0; i < 9; ++i)
            reader.ReadInteger();
        const int32_t count = reader.ReadInteger();
        // A range is stored as its first character, its last character and the index of its first
        // glyph.
        for (int i = 0; i < count; ++i) {
            reader.ReadChar();
            reader.ReadChar();
            reader.ReadInteger();
        }
        // The picture block opens with six integers and two 64-bit values, all tagged. They are
        // read just to move the reader to the length field.
        for (int i = 0; i < 6; ++i)
            reader.ReadInteger();
        reader.ReadInt64();
        reader.ReadInt64();
        // The length is eight raw bytes without a tag, so it is copied straight from the string
        // instead of going through the reader. The compressed data begins directly after it.
        std::memcpy(&PackedLength, File.data() + reader.Position(), 8);
        PackedAt = reader.Position() + 8;
        Context->Deactivate();
    }
};

// Makes the context current for one scope. The destructor releases it on leaving the benchmark,
// which keeps activations and releases paired.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

TFontSetup& Setup()
{
    // Left alive at exit: its GL name belongs to a context that is no longer current then.
    static TFontSetup* setup = new TFontSetup;
    return *setup;
}

void Projection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The text has 125 lines at a step of 17, so the last one starts at y = -124 * 17 = -2108 and
    // fits in the range down to -4096. Lines are 79 * 17 = 1343 units wide and run past the right
    // edge at 256.
    glOrtho(0, 256, -4096, 256, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void BM_RenderString(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    Projection();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    const TColorVector white{1, 1, 1, 1};
    for (auto _ : state) {
        setup.Font->RenderString(rci, setup.Text, taLeftJustify, tlTop, white);
        // Waits until GL has finished drawing, so an iteration times the drawing itself and not
        // just the queuing of commands.
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cTextLength);
}
BENCHMARK(BM_RenderString);

// The same quads from a table of cell rectangles, with the same state, in a plain loop.
void BM_RenderStringPeer(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    TCurrent current(setup.Context.get());
    Projection();
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    const TColorVector white{1, 1, 1, 1};
    // The texture handle is 0 until something has been drawn, so this one-character draw must come
    // before the handle is read.
    setup.Font->RenderString(rci, "A", taLeftJustify, tlTop, white); // the texture
    TTexPoint rects[256][2];
    // Looks up the rectangles of all 256 codes before timing starts, which leaves one table access
    // per character in the loop.
    for (int c = 0; c < 256; ++c)
        setup.Font->GetCharTexCoords(static_cast<char>(c), rects[c][0], rects[c][1]);
    const GLuint texture = setup.Font->TextureHandle()->Handle();
    for (auto _ : state) {
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glPushAttrib(GL_CURRENT_BIT);
        glColor4fv(white.data());
        glBegin(GL_QUADS);
        float x = 0, y = 0;
        for (char ch : setup.Text) {
            // A plain char may be signed; without the cast, codes from 128 up would become
            // negative indices into the table.
            const auto code = static_cast<uint8_t>(ch);
            if (code == 13) {
                x = 0;
                // A line step is the default cell height of 16 plus the default spacing of 1.
                y -= 17;
            } else if (code == 32) {
                x += 17;
            } else if (code > 32) {
                const TTexPoint& tl = rects[code][0];
                const TTexPoint& br = rects[code][1];
                // The corners run top left, bottom left, bottom right, top right. The quad is 16
                // wide and the pen moves 17, leaving a gap of one unit.
                glTexCoord2f(tl.S, tl.T);
                glVertex4f(x, y, 0, 1);
                glTexCoord2f(tl.S, br.T);
                glVertex2f(x, y - 16);
                glTexCoord2f(br.S, br.T);
                glVertex4f(x + 16, y - 16, 0, 1);
                glTexCoord2f(br.S, tl.T);
                glVertex2f(x + 16, y);
                x += 17;
            }
        }
        glEnd();
        glPopAttrib();
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cTextLength);
}
BENCHMARK(BM_RenderStringPeer);

void BM_CalcStringWidth(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.Font->CalcStringWidth(setup.Text));
    state.SetItemsProcessed(int64_t(state.iterations()) * cTextLength);
}
BENCHMARK(BM_CalcStringWidth);

// Summing a table of widths over the bytes.
void BM_CalcStringWidthPeer(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    int32_t widths[256];
    for (int c = 0; c < 256; ++c)
        widths[c] = setup.Font->GetCharWidth(static_cast<char>(c));
    for (auto _ : state) {
        // Starts at -1 because each character adds its width plus one unit of spacing, and the
        // last one has no spacing after it. Two characters of width 16 give -1 + 17 + 17 = 33,
        // which is 16 + 1 + 16.
        int32_t width = -1;
        for (char ch : setup.Text)
            width += widths[static_cast<uint8_t>(ch)] + 1;
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * cTextLength);
}
BENCHMARK(BM_CalcStringWidthPeer);

void BM_LoadFontFile512(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    TGLBitmapFont font(nullptr);
    for (auto _ : state) {
        // A load reads the stream to its end, so each iteration opens a new one over the same
        // bytes. The font object is reused and its previous contents are replaced.
        TStringStream in(setup.File);
        font.LoadFromStream(&in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(setup.File.size()));
}
BENCHMARK(BM_LoadFontFile512);

// Inflating the file's compressed picture alone.
void BM_LoadFontFile512Peer(benchmark::State& state)
{
    TFontSetup& setup = Setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(DecompressBuf(setup.File.data() + setup.PackedAt, setup.PackedLength));
    // Counts the size of the whole file, as the loading benchmark does, and not the compressed
    // length, so the two byte rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(setup.File.size()));
}
BENCHMARK(BM_LoadFontFile512Peer);

} // namespace
} // namespace vx
