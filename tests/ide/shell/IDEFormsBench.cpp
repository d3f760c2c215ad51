// A notice broadcast to 50 open IDE windows beside its peer, the same 50 windows' receiving operation called in a
// plain loop; and ShowIDEForm of an open window among 46 entries beside its peer, the window's own Execute and
// focus without the registry.
#include "ide/shell/FCommonProgramVars.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vx {
namespace {

class TBenchEditor : public TCommonIDEForm {
    VX_CLASS(TBenchEditor, TCommonIDEForm)
public:
    explicit TBenchEditor(TComponent* owner) : TCommonIDEForm(owner) { SetIDEFormType(CFTEditor); }
    int32_t Execute(TPersistent*, TPersistent*, const std::string&, int32_t) override
    {
        Show();
        return 0;
    }
    void ReceiveIDEMsg(TIDEMSGRec& msg) override { heard += msg.Value; }
    int64_t heard = 0;
};

// 50 shown editors, the first 46 made through registry entries of their own names.
struct TOpenWindows {
    std::vector<TBenchEditor*> forms;
    TOpenWindows()
    {
        for (int i = 0; i < 50; ++i) {
            TBenchEditor* form = nullptr;
            if (i < 46) {
                const std::string name = "BenchWindow" + std::to_string(i);
                RegisterIDEForm(name, TBenchEditor::StaticClass(), 0, 0, 0);
                form = static_cast<TBenchEditor*>(GetIDEForm(name, nullptr));
            } else {
                form = new TBenchEditor(Application());
            }
            form->Show();
            forms.push_back(form);
        }
    }
    ~TOpenWindows()
    {
        for (TBenchEditor* form : forms) {
            form->BeforeDestruction();
            delete form;
        }
    }
};

void BM_BroadcastIDEMsgTo50Windows(benchmark::State& state)
{
    TOpenWindows windows;
    for (auto _ : state)
        BroadcastIDEMsg(nullptr, nullptr, 1090, "", 1);
    benchmark::DoNotOptimize(windows.forms[49]->heard);
}
BENCHMARK(BM_BroadcastIDEMsgTo50Windows);

void BM_PeerReceiveIn50Windows(benchmark::State& state)
{
    TOpenWindows windows;
    for (auto _ : state)
        for (TBenchEditor* form : windows.forms) {
            TIDEMSGRec msg;
            MakeIDEMsg(nullptr, nullptr, 1090, "", 1, msg);
            form->ReceiveIDEMsg(msg);
        }
    benchmark::DoNotOptimize(windows.forms[49]->heard);
}
BENCHMARK(BM_PeerReceiveIn50Windows);

void BM_ShowIDEFormOfAnOpenWindowAmong46(benchmark::State& state)
{
    TOpenWindows windows;
    for (auto _ : state)
        benchmark::DoNotOptimize(ShowIDEForm("BenchWindow45", nullptr, nullptr, "", -1));
}
BENCHMARK(BM_ShowIDEFormOfAnOpenWindowAmong46);

void BM_PeerExecuteAndFocusAnOpenWindow(benchmark::State& state)
{
    TOpenWindows windows;
    TBenchEditor* form = windows.forms[45];
    for (auto _ : state) {
        benchmark::DoNotOptimize(form->Execute(nullptr, nullptr, "", -1));
        if (form->Visible() && form->CanFocus())
            form->SetFocus();
    }
}
BENCHMARK(BM_PeerExecuteAndFocusAnOpenWindow);

} // namespace
} // namespace vx
