// System-font glyph pictures: drawing the 94 printable characters at 12 points beside rendering the same glyphs with
// the rasteriser alone into one buffer; and a 50-line HUD text drawn per frame beside a plain loop of its quads.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLHUDStrings.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The font object lives outside the timed loop, so one face and size is rebuilt again and again;
// the first-build benchmark below measures the changing case.
void BM_LoadWindowsFont(benchmark::State& state)
{
    TGLWindowsBitmapFont font(nullptr);
    font.Font()->SetName("DejaVu Sans");
    font.Font()->SetSize(12);
    for (auto _ : state) {
        font.LoadWindowsFont();
        // The pointer to the first row is handed to the benchmark library so that the built
        // picture counts as used.
        benchmark::DoNotOptimize(font.Glyphs()->Bitmap()->ScanLine(0));
    }
    // An item is one character: 94 codes a pass, 32 to 125, the same count as in the peer, so the
    // rates of the two can be set side by side.
    state.SetItemsProcessed(int64_t(state.iterations()) * 94);
}
BENCHMARK(BM_LoadWindowsFont)->Unit(benchmark::kMicrosecond);

// Every build in a size and style not drawn before: the font is matched, opened and each glyph rendered anew (84
// sizes and styles by turns, more than the open fonts the text layer keeps).
void BM_LoadWindowsFontFirstBuild(benchmark::State& state)
{
    TGLWindowsBitmapFont font(nullptr);
    font.Font()->SetName("DejaVu Sans");
    int turn = 0;
    for (auto _ : state) {
        // Size and style are set with the clock stopped; the timed part holds the LoadWindowsFont
        // call alone.
        state.PauseTiming();
        // k runs through 0 … 83: 21 heights times four style pairs. For k = 65 the height is −(10
        // + 2) = −12, 65 / 21 = 3 is odd and gives bold, and 65 / 42 = 1 gives italic.
        const int k = turn++ % 84;
        font.Font()->SetHeight(-(10 + k % 21));
        TFontStyles style;
        if (k / 21 % 2 == 1)
            style = style + TFontStyles{fsBold};
        if (k / 42 == 1)
            style = style + TFontStyles{fsItalic};
        font.Font()->SetStyle(style);
        state.ResumeTiming();
        font.LoadWindowsFont();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 94);
}
BENCHMARK(BM_LoadWindowsFontFirstBuild)->Unit(benchmark::kMicrosecond);

// The rasteriser alone: each glyph of 32..125 loaded, rendered and copied into a 256 × 256 grey buffer in rows.
void BM_LoadWindowsFontPeer(benchmark::State& state)
{
    TFont probe;
    probe.SetName("DejaVu Sans");
    probe.SetSize(12);
    // Resolving the name through the same TFont settings yields the file and face index to open,
    // so that the peer need not name a font file itself.
    const TResolvedFont resolved = ResolveFont(probe);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, resolved.FileName.c_str(), resolved.FaceIndex, &face);
    // 12 points at 96 dots an inch are 12 × 96 / 72 = 16 pixels; the width 0 means the same as the
    // height.
    FT_Set_Pixel_Sizes(face, 0, 16);
    std::vector<uint8_t> buffer(256 * 256);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0);
        int x = 0, y = 0;
        for (int c = 32; c <= 125; ++c) {
            FT_Load_Char(face, c, FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap& b = face->glyph->bitmap;
            // The advance is in 64ths of a pixel. Adding 32 before the shift rounds to the nearest
            // pixel, and 2 more leave a gap: 590 gives (590 + 32) >> 6 = 9, so 11.
            const int advance = int((face->glyph->advance.x + 32) >> 6) + 2;
            // A glyph whose advance would pass column 256 starts a new row, 20 pixels further
            // down.
            if (x + advance > 256) {
                x = 0;
                y += 20;
            }
            // Both loops stop at the buffer's edge, so a glyph reaching past column or row 255 is
            // cut off and does not write outside the vector. Source rows are pitch bytes apart,
            // which may be more than the width.
            for (unsigned row = 0; row < b.rows && y + int(row) < 256; ++row)
                for (unsigned col = 0; col < b.width && x + int(col) < 256; ++col)
                    buffer[size_t(y + int(row)) * 256 + size_t(x + int(col))] = b.buffer[row * unsigned(b.pitch) + col];
            x += advance;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(int64_t(state.iterations()) * 94);
}
BENCHMARK(BM_LoadWindowsFontPeer)->Unit(benchmark::kMicrosecond);

// What both HUD benchmarks draw with. The members are declared in order of dependence: the strings
// use the font, and the font's GL names live in the context.
struct THUDSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLWindowsBitmapFont> Font;
    std::unique_ptr<TGLHUDStrings> Strings;

    THUDSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 512, 512, 1);
        // The context is current only while the font and the strings are set up; each benchmark
        // makes it current again through TCurrent.
        Context->Activate();
        Font = std::make_unique<TGLWindowsBitmapFont>(nullptr);
        Font->Font()->SetName("DejaVu Sans");
        Font->Font()->SetSize(8);
        Strings = std::make_unique<TGLHUDStrings>(nullptr);
        // The strings get a plain pointer; the font stays owned by this structure.
        Strings->SetBitmapFont(Font.get());
        for (int i = 0; i < 50; ++i)
            Strings->Strings()->Add("Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog");
        Context->Deactivate();
    }
};

// Built on the first call and shared from then on, so both HUD benchmarks draw the same text with
// the same font in the same context.
THUDSetup& HUDSetup()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static THUDSetup* setup = new THUDSetup;
    return *setup;
}

// Keeps a context current for a scope. Declared before the state cache in the benchmarks, it is
// destroyed after it, so the context is still current while the later locals go.
struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

void BM_HUDStrings50Lines(benchmark::State& state)
{
    THUDSetup& setup = HUDSetup();
    TCurrent current(setup.Context.get());
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {512, 512};
    rci.renderDPI = 96;
    for (auto _ : state) {
        setup.Strings->DoRender(rci, true, true);
        // Waits until GL has carried out the commands, so that a pass measures the drawing and not
        // just the queueing of it.
        glFinish();
    }
}
BENCHMARK(BM_HUDStrings50Lines)->Unit(benchmark::kMicrosecond);

// The same quads from the font's tables with the same matrices and state, in a plain loop.
void BM_HUDStrings50LinesPeer(benchmark::State& state)
{
    THUDSetup& setup = HUDSetup();
    TCurrent current(setup.Context.get());
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {512, 512};
    rci.renderDPI = 96;
    setup.Strings->DoRender(rci, true, true); // the texture
    TGLWindowsBitmapFont& font = *setup.Font;
    TTexPoint rects[256][2];
    int32_t widths[256];
    // Rectangles and widths of all 256 codes are read ahead, which leaves the timed loop with
    // table lookups and GL calls only.
    for (int c = 0; c < 256; ++c) {
        font.GetCharTexCoords(static_cast<char>(c), rects[c][0], rects[c][1]);
        widths[c] = font.GetCharWidth(static_cast<char>(c));
    }
    const std::string text = setup.Strings->JoinedText();
    // Read after the DoRender above, which gets the texture ready.
    const GLuint texture = font.TextureHandle()->Handle();
    const float h = float(font.CharHeight()), step = float(font.CharHeight() + font.VSpace());
    for (auto _ : state) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Maps pixels to clip space with the origin at the top left: (0, 0) becomes (−256 × 2/512,
        // 256 × 2/512) = (−1, 1), and (512, −512) becomes (1, −1).
        glScalef(2.0f / 512, 2.0f / 512, 1);
        glTranslatef(-256, 256, 0);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // This group covers the enable flags only. The texture binding is not part of it and is
        // therefore undone by hand after the quads.
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        float x = 0, y = 0;
        for (char ch : text) {
            const auto code = static_cast<uint8_t>(ch);
            // Code 13 ends a line. Y points up here, so the next line lies at a smaller y.
            if (code == 13) {
                x = 0;
                y -= step;
            } else if (code == 32) {
                // A space moves the pen by its width and the one-pixel gap without a quad; a code
                // without a width, such as a line feed outside the font's ranges, neither draws
                // nor moves it.
                x += float(widths[32] + 1);
            } else if (code > 32 && widths[code] > 0) {
                const TTexPoint& tl = rects[code][0];
                const TTexPoint& br = rects[code][1];
                const float right = x + float(widths[code]);
                glTexCoord2f(tl.S, tl.T);
                glVertex2f(x, y);
                glTexCoord2f(tl.S, br.T);
                glVertex2f(x, y - h);
                glTexCoord2f(br.S, br.T);
                glVertex2f(right, y - h);
                glTexCoord2f(br.S, tl.T);
                glVertex2f(right, y);
                x = right + 1;
            }
        }
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopAttrib();
        // The projection matrix is still the selected one, so it is popped first, and the
        // model-view matrix after the switch.
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glFinish();
    }
}
BENCHMARK(BM_HUDStrings50LinesPeer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
