// The program of the single-instance tests: a main form carrying a TSRunOnce, in Qt's offscreen platform. It
// writes to standard output, one line each and at once: "FIRST" when its form stands, "OTHER <count>" and the
// received strings separated by "|", "FRONT" for each time it is brought to the front, "DIALOG:<text>" for a
// request to the user-interface services and "KERNEL:<text>" for a kernel message. RUNONCE_HANDLER=0 leaves
// OnOtherInstance unset; RUNONCE_EXIT=1 ends the program once its form stands.
#include "forms/Forms.h"
#include "forms/qt/FormsQtUnits.h"
#include "kernel/KernelMessages.h"
#include "kernel/SRunOnce.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx {
namespace {

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class TSayingUserInterface : public TUserInterfaceServices {
public:
    TModalResult MessageDlg(const std::string& msg, TMsgDlgType, TMsgDlgButtons, int32_t) override
    {
        Say("DIALOG:" + msg);
        return mrOk;
    }
    int32_t MessageBox(const std::string& text, const std::string&, uint32_t) override
    {
        Say("DIALOG:" + text);
        return IDOK;
    }
    void ShowMessage(const std::string& msg) override { Say("DIALOG:" + msg); }
    std::string InputBox(const std::string&, const std::string&, const std::string& value) override { return value; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
};

class TSayer : public TObject {
public:
    void Kernel(TComponent*, const std::string& text, int32_t) { Say("KERNEL:" + text); }
    void Front(TObject*) { Say("FRONT"); }
};

class TRunOnceForm : public TForm {
    VX_CLASS(TRunOnceForm, TForm)
public:
    explicit TRunOnceForm(TComponent* owner) : TForm(owner)
    {
        BuildDesignedState([&] {
            SetBounds(10, 10, 200, 100);
            RunOnce = new TSRunOnce(this);
            RunOnce->SetName("SRunOnce1");
            const char* handler = std::getenv("RUNONCE_HANDLER");
            if (handler == nullptr || std::string(handler) != "0")
                RunOnce->SetOnOtherInstance(MakeMethod<&TRunOnceForm::Other>(this));
        });
    }
    TSRunOnce* RunOnce = nullptr;

private:
    void Other(TObject*, uint32_t count, TStrings* params)
    {
        std::string line = "OTHER " + std::to_string(count);
        for (int i = 0; i < params->Count(); ++i)
            line += (i == 0 ? " " : "|") + params->Strings(i);
        Say(line);
    }
};

} // namespace
} // namespace vx

int main(int argc, char** argv)
{
    vx::SetProgramArguments(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vx::InitializeFormsQtUnits();
    vx::Application()->Initialize();
    vx::TSayingUserInterface services;
    vx::SetUserInterfaceServices(&services);
    vx::TSayer sayer;
    vx::vOnKernelMessage = vx::MakeMethod<&vx::TSayer::Kernel>(&sayer);
    vx::Application()->OnBringToFront = vx::MakeMethod<&vx::TSayer::Front>(&sayer);
    vx::Application()->CreateForm<vx::TRunOnceForm>();
    vx::Say("FIRST");
    const char* exitAtOnce = std::getenv("RUNONCE_EXIT");
    if (exitAtOnce == nullptr || std::string(exitAtOnce) != "1")
        vx::Application()->Run();
    vx::vOnKernelMessage = {};
    vx::SetUserInterfaceServices(nullptr);
    vx::FinalizeFormsQtUnits();
    return 0;
}
