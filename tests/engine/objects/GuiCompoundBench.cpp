// Drawing a string grid of 1,000 rows through a 20-row page of its scroll bar, and a game menu of 20 items, each
// beside drawing the same strings at the same places with the font's TextOut alone; glFinish ends every frame. The
// software renderer's first seconds in a process are slower: compare repetitions after them
// (--benchmark_repetitions=8, LP_NUM_THREADS=0 to keep its work on the timed thread).
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGameMenu.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int cSize = 256;
constexpr int cRowHeight = 12;
constexpr int cPage = 20;
constexpr int cColumnWidth = 100;

struct TSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TGLBitmapFont> Font;
    std::unique_ptr<TXGLGuiLayout> Layout;
    std::unique_ptr<TGLStringGrid> Grid;
    TGLScrollbar* Bar = nullptr;
    std::unique_ptr<TGLGameMenu> Menu;
    TGLStateCache States;
    TRenderContextInfo Rci;

    TSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, cSize, cSize, 1);
        Context->Activate();
        Font = std::make_unique<TGLBitmapFont>(nullptr);
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(128, 64);
        picture.Canvas()->Brush()->SetColor(clWhite);
        picture.Canvas()->FillRect(Rect(0, 0, 128, 64));
        Font->Glyphs()->Assign(&picture);
        Font->SetCharWidth(8);
        Font->SetCharHeight(cRowHeight);
        Font->Ranges()->Add(' ', 'z');
        Font->SetGlyphsAlpha(tiaOpaque);
        Layout = std::make_unique<TXGLGuiLayout>(nullptr);
        Layout->SetBitmapFont(Font.get());

        // No look: the cells fill the grid, a header row and a page of 20 below it.
        Grid = std::make_unique<TGLStringGrid>(nullptr);
        Grid->SetWidth(cSize);
        Grid->SetHeight((cPage + 1) * cRowHeight);
        Grid->SetGuiLayout(Layout.get());
        Grid->SetBitmapFont(Font.get());
        Grid->SetColumnSize(cColumnWidth);
        TStringList titles;
        titles.Add("Name");
        titles.Add("Value");
        Grid->SetColumns(&titles);
        Grid->SetRowHeight(cRowHeight);
        Bar = new TGLScrollbar(nullptr);
        Grid->AddChild(Bar);
        Bar->SetVisible(false);
        Grid->SetScrollbar(Bar);
        for (int i = 0; i < 1000; ++i)
            Grid->Add(std::vector<std::string>{"Row " + std::to_string(i), std::to_string(i * 7)});
        Bar->SetPos(400);

        Menu = std::make_unique<TGLGameMenu>(nullptr);
        Menu->SetFont(Font.get());
        for (int i = 0; i < 20; ++i)
            Menu->Items()->Add("Menu item " + std::to_string(i));
        Menu->Position()->SetPoint(cSize / 2.0f, cSize / 2.0f, 0);
        Menu->SetSpacing(0);
        Menu->SetMarginVert(0);

        Rci.GLStates = &States;
        Rci.viewPortSize = {cSize, cSize};
        Rci.renderDPI = 96;
        Context->Deactivate();
    }
};

TSetup& Setup()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static TSetup* setup = new TSetup;
    return *setup;
}

struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

void PixelSpace()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void BM_StringGridPage(benchmark::State& state)
{
    TSetup& s = Setup();
    TCurrent current(s.Context.get());
    PixelSpace();
    for (auto _ : state) {
        s.Grid->DoRender(s.Rci, true, false);
        glFinish();
    }
}
BENCHMARK(BM_StringGridPage);

// The header and the page's 20 rows of both columns, where the grid puts them.
void BM_StringGridPageTextOut(benchmark::State& state)
{
    TSetup& s = Setup();
    TCurrent current(s.Context.get());
    PixelSpace();
    const int first = static_cast<int>(s.Bar->Pos()) - 1;
    const TColorVector color{0, 0, 0, 1};
    for (auto _ : state) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, cSize, cSize, 0, -1, 1);
        for (int c = 0; c < 2; ++c) {
            const auto x = static_cast<float>(c * cColumnWidth);
            s.Font->TextOut(s.Rci, x, 0, s.Grid->Columns()->Strings(c), color);
            for (int r = 0; r < cPage; ++r)
                s.Font->TextOut(s.Rci, x, static_cast<float>((r + 1) * cRowHeight), s.Grid->Row(first + r)->Strings(c),
                                color);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
}
BENCHMARK(BM_StringGridPageTextOut);

void BM_GameMenu(benchmark::State& state)
{
    TSetup& s = Setup();
    TCurrent current(s.Context.get());
    PixelSpace();
    for (auto _ : state) {
        s.Menu->BuildList(s.Rci);
        glFinish();
    }
}
BENCHMARK(BM_GameMenu);

// The 20 lines centred where the menu puts them.
void BM_GameMenuTextOut(benchmark::State& state)
{
    TSetup& s = Setup();
    TCurrent current(s.Context.get());
    PixelSpace();
    const TColorVector color{0.75f, 0.75f, 0.75f, 1};
    const int n = s.Menu->Items()->Count();
    const float top = cSize / 2.0f - static_cast<float>(n * cRowHeight) / 2;
    for (auto _ : state) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, cSize, cSize, 0, -1, 1);
        for (int i = 0; i < n; ++i) {
            const std::string item = s.Menu->Items()->Strings(i);
            s.Font->TextOut(s.Rci, cSize / 2.0f - static_cast<float>(s.Font->TextWidth(item) / 2),
                            top + static_cast<float>(i * cRowHeight), item, color);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
}
BENCHMARK(BM_GameMenuTextOut);

} // namespace
} // namespace vx
