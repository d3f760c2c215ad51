// The inspector grid over an object of 200 published properties: its rows built and painted, and its values read
// again, each beside the same work done directly (every property read through its type information and turned
// into text, and name and value drawn into the same cells of a bitmap).
#include "forms/PropertyInspector.h"

#include "rtl/Classes.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Number of indexed properties; the names, the storage and the bitmap height all follow from it.
constexpr int kProps = 200;

// Publishes many properties through one getter and setter pair, with the index telling them apart,
// so that no member has to be written per property.
class TWideThing : public TComponent {
    VX_CLASS(TWideThing, TComponent)
public:
    explicit TWideThing(TComponent* owner) : TComponent(owner), values_(kProps, 0) {}
    static void Publish(TPublisher& p)
    {
        // The names must outlive this call, since only their character pointers are handed over.
        // They are all added before the first pointer is taken, because a growing vector moves its
        // strings and would invalidate earlier pointers. They run from Value1000 to Value1199.
        static std::vector<std::string> names;
        for (int i = 0; i < kProps; ++i)
            names.push_back("Value" + std::to_string(1000 + i));
        for (int i = 0; i < kProps; ++i)
            p.IndexedProperty(names[static_cast<size_t>(i)].c_str(), i, &TWideThing::Get, &TWideThing::Set);
    }
    // The index is used unchecked; it comes from Publish, which hands out 0 to 199, the size of
    // values_.
    int32_t Get(int32_t index) const { return values_[static_cast<size_t>(index)]; }
    void Set(int32_t index, int32_t value) { values_[static_cast<size_t>(index)] = value; }

private:
    std::vector<int32_t> values_;
};

constexpr int32_t kWidth = 300;
constexpr int32_t kRowHeight = 16;
// Tall enough for every row, so none is skipped as out of view: 202 rows of 16 pixels are 3232.
// The grid shows two rows beyond the 200.
constexpr int32_t kHeight = (kProps + 2) * kRowHeight;

void BM_GridBuildAndPaint(benchmark::State& state)
{
    TComponent root(nullptr);
    auto* thing = new TWideThing(&root);
    auto* grid = new TELPropertyInspector(&root);
    TBitmap image;
    image.SetSize(kWidth, kHeight);
    for (auto _ : state) {
        // Without emptying the grid first, a pass would not measure building the rows anew.
        grid->Clear();
        grid->Add(thing);
        grid->PaintTo(*image.Canvas(), kWidth, kHeight);
    }
    // Checked after timing, so that a grid with missing rows reports an error instead of a good
    // time.
    if (grid->RowCount() != kProps + 2)
        state.SkipWithError("wrong rows");
}
BENCHMARK(BM_GridBuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_PeerReadAndDraw(benchmark::State& state)
{
    TComponent root(nullptr);
    auto* thing = new TWideThing(&root);
    TBitmap image;
    image.SetSize(kWidth, kHeight);
    TCanvas& canvas = *image.Canvas();
    for (auto _ : state) {
        canvas.Brush()->SetColor(clBtnFace);
        canvas.FillRect(Rect(0, 0, kWidth, kHeight));
        int32_t top = 0;
        // The property list is fetched inside the loop, as the grid also builds its rows anew in
        // each pass.
        for (const TPropInfo* prop : GetPropList(thing->ClassType(), true)) {
            std::string text =
                prop->PropType->Kind == tkLString ? GetStrProp(thing, prop) : IntToStr(GetOrdProp(thing, prop));
            // A cell takes 15 of the 16 pixels; the last one carries the separator line.
            canvas.TextRect(Rect(0, top, 100, top + kRowHeight - 1), 2, top + 1, prop->Name);
            canvas.TextRect(Rect(101, top, kWidth, top + kRowHeight - 1), 102, top + 1, text);
            canvas.MoveTo(0, top + kRowHeight - 1);
            canvas.LineTo(kWidth, top + kRowHeight - 1);
            top += kRowHeight;
        }
    }
}
BENCHMARK(BM_PeerReadAndDraw)->Unit(benchmark::kMillisecond);

void BM_GridRefreshValues(benchmark::State& state)
{
    TComponent root(nullptr);
    auto* thing = new TWideThing(&root);
    auto* grid = new TELPropertyInspector(&root);
    grid->Add(thing);
    int32_t n = 0;
    for (auto _ : state) {
        // A new value in each pass lets the check below prove that the last refresh really read
        // it.
        thing->Set(0, ++n);
        grid->RefreshValues();
    }
    if (grid->Row(grid->IndexOfRow("Value1000"))->ValueText() != IntToStr(n))
        state.SkipWithError("values not read again");
}
BENCHMARK(BM_GridRefreshValues)->Unit(benchmark::kMillisecond);

void BM_PeerReadValues(benchmark::State& state)
{
    TComponent root(nullptr);
    auto* thing = new TWideThing(&root);
    // The rows' properties are known before a refresh, as the grid's are.
    std::vector<const TPropInfo*> props = GetPropList(thing->ClassType(), true);
    std::vector<std::string> texts;
    int32_t n = 0;
    for (auto _ : state) {
        thing->Set(0, ++n);
        texts.clear();
        for (const TPropInfo* prop : props)
            texts.push_back(prop->PropType->Kind == tkLString ? GetStrProp(thing, prop)
                                                              : IntToStr(GetOrdProp(thing, prop)));
        // Keeps the compiler from dropping the texts, which nothing else uses.
        benchmark::DoNotOptimize(texts.data());
    }
}
BENCHMARK(BM_PeerReadValues)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
