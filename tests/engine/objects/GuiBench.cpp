// The in-scene GUI: laying out and drawing a nine-piece border beside issuing the same quads from a plain loop;
// 10,000 drags of a form carrying 100 controls beside moving the same 101 objects directly; and loading a layout
// file of 100 components beside copying its bytes and inflating its picture.
#include "engine/base/GLContext.h"
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

struct TCurrent {
    explicit TCurrent(TGLContext* context) : Context(context) { Context->Activate(); }
    ~TCurrent() { Context->Deactivate(); }
    TGLContext* Context;
};

// A 64 × 64 skin in a layout, on a 256 × 256 context.
struct TBorderSetup {
    std::unique_ptr<TGLContext> Context;
    std::unique_ptr<TXGLGuiLayout> Layout;
    TGLGuiComponent* Border = nullptr;

    TBorderSetup()
    {
        Context.reset(GLContextManager->CreateContext());
        Context->CreateMemoryContext(0, 256, 256, 1);
        Context->Activate();
        Layout = std::make_unique<TXGLGuiLayout>(nullptr);
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.SetPixelBGRA(x, y, TBGRA{uint8_t(x * 4), uint8_t(y * 4), 128, 255});
        dynamic_cast<TGLPictureImage*>(Layout->Material()->Texture()->Image())->Picture()->Assign(&picture);
        Layout->Material()->Texture()->SetDisabled(false);
        // A frame whose 8-pixel border pieces tile along the edges and whose centre tiles across the area.
        Border = Layout->GuiComponents()->Add();
        Border->SetName("frame");
        TGLGuiElement* e = Border->Elements()->AddNew();
        e->BottomRight()->SetPoint2D(32, 32);
        e->Scale()->SetAsVector(TVector{8, 8, 1, 0});
        e->SetAlign(GLAlBorder);
        Context->Deactivate();
    }
};

TBorderSetup& BorderSetup()
{
    // Left alive at exit: its GL names belong to a context that is no longer current then.
    static TBorderSetup* setup = new TBorderSetup;
    return *setup;
}

void SetUpPixelSpace()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(2.0f / 256, 2.0f / 256, 1);
    glTranslatef(-128, 128, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

void BM_RenderToAreaBorder(benchmark::State& state)
{
    TBorderSetup& setup = BorderSetup();
    TCurrent current(setup.Context.get());
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {256, 256};
    SetUpPixelSpace();
    setup.Layout->Material()->Apply(rci);
    TGUIDrawResult res;
    for (auto _ : state) {
        setup.Border->RenderToArea(4, 4, 252, 200, res, true, 1);
        glFinish();
    }
    setup.Layout->Material()->UnApply(rci);
}
BENCHMARK(BM_RenderToAreaBorder)->Unit(benchmark::kMicrosecond);

// The quads of that layout, computed once, issued with the same material.
void BM_RenderToAreaBorderPeer(benchmark::State& state)
{
    TBorderSetup& setup = BorderSetup();
    TCurrent current(setup.Context.get());
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    rci.viewPortSize = {256, 256};
    SetUpPixelSpace();
    std::vector<TGUIVertex> quads;
    TGUIDrawResult res;
    setup.Border->TessellateArea(4, 4, 252, 200, res, true, 1, 64, 64,
                                 [&](const TGUIVertex& v) { quads.push_back(v); });
    setup.Layout->Material()->Apply(rci);
    for (auto _ : state) {
        glBegin(GL_QUADS);
        for (const TGUIVertex& v : quads) {
            glTexCoord2f(v.S, v.T);
            glVertex2f(v.X, v.Y);
        }
        glEnd();
        glFinish();
    }
    setup.Layout->Material()->UnApply(rci);
    state.counters["quads"] = static_cast<double>(quads.size() / 4);
}
BENCHMARK(BM_RenderToAreaBorderPeer)->Unit(benchmark::kMicrosecond);

// A form laid out as its first drawing would lay it out.
class TBenchForm : public TGLForm {
public:
    explicit TBenchForm(TComponent* AOwner) : TGLForm(AOwner) {}
    void LayOut()
    {
        GuiComponent()->TessellateArea(0, 0, Width(), Height(), res_, true, 1, 8, 24, [](auto&) {});
    }
};

// A form with a 24-pixel title bar and 100 buttons, all registered with the layout as a world's controls are.
struct TFormSetup {
    TXGLGuiLayout Layout{nullptr};
    TGLBaseSceneObject Root{nullptr};
    TBenchForm* Form = nullptr;

    TFormSetup()
    {
        TGLGuiComponent* look = Layout.GuiComponents()->Add();
        look->SetName("form");
        TGLGuiElement* top = look->Elements()->AddNew();
        top->BottomRight()->SetPoint2D(8, 24);
        top->SetAlign(GLAlTop);
        Form = new TBenchForm(nullptr);
        Root.AddChild(Form);
        Form->SetWidth(400);
        Form->SetHeight(400);
        Form->SetGuiLayoutName("form");
        Form->SetGuiLayout(&Layout);
        Form->LayOut();
        for (int i = 0; i < 100; ++i) {
            auto* button = new TGLButton(nullptr);
            Form->AddChild(button);
            button->SetLeft(float(i % 10 * 40));
            button->SetTop(float(30 + i / 10 * 30));
            button->SetGuiLayout(&Layout);
        }
    }
    ~TFormSetup() { delete Form; }
};

void BM_FormDrag10000Moves(benchmark::State& state)
{
    TFormSetup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.Form->PlaceGUI(0, 0);
        setup.Form->DoChanges();
        state.ResumeTiming();
        setup.Layout.MouseDown(nullptr, GLWindows::mbLeft, {}, 100, 5);
        for (int i = 1; i <= 10000; ++i)
            setup.Layout.MouseMove(nullptr, {}, 100 + i % 50, 5 + i % 30);
        setup.Layout.MouseUp(nullptr, GLWindows::mbLeft, {}, 100, 5);
    }
    if (setup.Form->Top() != 10)
        state.SkipWithError("the form did not move");
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_FormDrag10000Moves)->Unit(benchmark::kMillisecond);

// The same 10,000 steps moving the 101 objects' positions directly.
void BM_FormDrag10000MovesPeer(benchmark::State& state)
{
    TFormSetup setup;
    std::vector<TGLBaseSceneObject*> objects{setup.Form};
    for (int i = 0; i < setup.Form->Count(); ++i)
        objects.push_back(setup.Form->Children(i));
    for (auto _ : state) {
        int lastX = 100, lastY = 5;
        for (int i = 1; i <= 10000; ++i) {
            const int x = 100 + i % 50, y = 5 + i % 30;
            const float dx = float(x - lastX), dy = float(y - lastY);
            for (TGLBaseSceneObject* o : objects) {
                o->Position()->SetX(o->Position()->X() + dx);
                o->Position()->SetY(o->Position()->Y() + dy);
            }
            lastX = x;
            lastY = y;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_FormDrag10000MovesPeer)->Unit(benchmark::kMillisecond);

// A layout file of 100 components of nine elements each and a 128 × 128 skin.
struct TLayoutFile {
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Deflated; // the skin's BMP image as the file's block holds it
    size_t BmpSize = 0;

    TLayoutFile()
    {
        TXGLGuiLayout layout(nullptr);
        TBitmap picture;
        picture.SetPixelFormat(pf32bit);
        picture.SetSize(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                picture.SetPixelBGRA(x, y, TBGRA{uint8_t(x * 2), uint8_t(y * 2), uint8_t(x ^ y), 255});
        dynamic_cast<TGLPictureImage*>(layout.Material()->Texture()->Image())->Picture()->Assign(&picture);
        for (int c = 0; c < 100; ++c) {
            TGLGuiComponent* component = layout.GuiComponents()->Add();
            component->SetName("component " + std::to_string(c));
            for (int e = 0; e < 9; ++e) {
                TGLGuiElement* element = component->Elements()->AddNew();
                element->SetName("element " + std::to_string(e));
                element->TopLeft()->SetPoint2D(float(e * 8), float(c % 16 * 8));
                element->BottomRight()->SetPoint2D(float(e * 8 + 8), float(c % 16 * 8 + 8));
                element->SetAlign(static_cast<TGUIAlignments>(e));
            }
        }
        TMemoryStream stream;
        layout.SaveToStream(&stream);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        Bytes.assign(data, data + stream.Size());
        // The picture's block ends the file: an Int64 length, then that many bytes of deflated BMP image.
        for (size_t at = Bytes.size() - 8; at-- > 196;) {
            int64_t length = 0;
            std::memcpy(&length, Bytes.data() + at, 8);
            if (length > 0 && size_t(length) == Bytes.size() - at - 8) {
                Deflated.assign(Bytes.begin() + int64_t(at) + 8, Bytes.end());
                break;
            }
        }
        std::vector<uint8_t> bmp(128 * 128 * 4 + 4096);
        uLongf size = uLongf(bmp.size());
        if (Deflated.empty() || uncompress(bmp.data(), &size, Deflated.data(), uLong(Deflated.size())) != Z_OK)
            throw Exception("the layout file's picture block was not found");
        BmpSize = size;
    }
};

void BM_LoadGuiLayoutFile100(benchmark::State& state)
{
    TLayoutFile file;
    TXGLGuiLayout layout(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        layout.Clear();
        TMemoryStream stream;
        stream.WriteBuffer(file.Bytes.data(), int64_t(file.Bytes.size()));
        stream.SetPosition(0);
        state.ResumeTiming();
        layout.LoadFromStream(&stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.Bytes.size()));
}
BENCHMARK(BM_LoadGuiLayoutFile100)->Unit(benchmark::kMicrosecond);

// Reading the same bytes and inflating a block of the picture's size.
void BM_LoadGuiLayoutFile100Peer(benchmark::State& state)
{
    TLayoutFile file;
    std::vector<uint8_t> copy(file.Bytes.size());
    std::vector<uint8_t> inflated(file.BmpSize);
    for (auto _ : state) {
        std::memcpy(copy.data(), file.Bytes.data(), copy.size());
        uLongf size = uLongf(inflated.size());
        uncompress(inflated.data(), &size, file.Deflated.data(), uLong(file.Deflated.size()));
        benchmark::DoNotOptimize(inflated.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.Bytes.size()));
}
BENCHMARK(BM_LoadGuiLayoutFile100Peer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
