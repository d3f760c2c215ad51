/*
 * Turns script requests into run orders on an owned scripter and brings the outcome back as a
 * status and a set of error fields. The run methods refuse re-entry, store the order and call
 * CarryOutRunOrder, which resets the error fields, loads ScriptText through Prepare when the order
 * needs a fresh program, and drives the scripter. Errors arrive during that call through
 * CaptureError, which either calls OnError or leaves a report for ReportPending to show once the
 * scripter has returned. ErrorType is the shared result: -1 means that no error was captured, 1
 * that one was.
 */
#include "kernel/SBaseScriptEngine.h"

#include "kernel/KernelMessages.h"
#include "rtl/ClassesStrings.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

namespace vx {

namespace {

const char* const CRLF = "\r\n";

// The error's place as the boxes and the kernel log give it.
std::string ErrorAt(const TBaseScriptEngine& host)
{
    return host.ErrorDescription + CRLF + "At Line:" + std::to_string(host.ErrorLine);
}

} // namespace

TBaseScriptEngine::TBaseScriptEngine(TComponent* AOwner) : TComponent(AOwner)
{
    // Builds the scripter and the language, so later methods can use both. The running check in
    // Clear passes here because scripter_ is still null.
    Clear();
}

TBaseScriptEngine::~TBaseScriptEngine()
{
    // The scripter goes first because Prepare registers the language with it; it must not be left
    // holding a deleted one.
    delete scripter_;
    scripter_ = nullptr;
    delete pascal_;
    pascal_ = nullptr;
}

void TBaseScriptEngine::Publish(TPublisher& p)
{
    using C = TBaseScriptEngine;
    p.Property("FirstScript", &C::FirstScript);
    p.Property("OnBeforeRunScript", &C::OnBeforeRunScript);
    p.Property("OnAfterRunScript", &C::OnAfterRunScript);
    p.Property("OnAfterCompile", &C::OnAfterCompile);
    p.Property("OnStopScript", &C::OnStopScript);
}

void TBaseScriptEngine::Clear()
{
    // The scripter is not freed under a script that it runs.
    RefuseWhileRunning();
    delete scripter_;
    scripter_ = nullptr;
    delete pascal_;
    pascal_ = nullptr;

    scripter_ = new TKrellScripter(this);
    scripter_->SetName("Scripter1");
    scripter_->SetOnShowError(MakeMethod<&TBaseScriptEngine::CaptureError>(this));
    pascal_ = new TKrellPascal(this);
    pascal_->SetName("Pascal1");
    // Prepare does not set these options again, so they hold for every run until the next Clear.
    pascal_->Backslash = false;
    pascal_->DeclareVariables = true;
    pascal_->ZeroBasedStrings = true;

    ScriptType = SUnit;
    status_ = ssEmpty;
    lastRunOrder_ = soRun;
    ScriptText.clear();
    // The first script is emptied too, so a caller that loads a new one must do so after Clear.
    FirstScript.clear();
}

TEventsOverrideMode TBaseScriptEngine::EventsOverrideMode() const
{
    return static_cast<TEventsOverrideMode>(scripter_->GetOverrideHandlerMode());
}

void TBaseScriptEngine::SetEventsOverrideMode(TEventsOverrideMode Value)
{
    // The cast relies on both enums having the same numeric order. The mode lives in the scripter
    // alone, so it must be set again after Clear has built a new one.
    scripter_->SetOverrideHandlerMode(static_cast<TKrellOverrideHandlerMode>(Value));
}

void TBaseScriptEngine::Fire(const TNotifyEvent& event)
{
    if (event)
        event(this);
}

// ---- Run orders ----

void TBaseScriptEngine::SyntaxCheck()
{
    RefuseWhileRunning();
    lastRunOrder_ = soCheckSyntax;
    CarryOutRunOrder();
}

void TBaseScriptEngine::Compile()
{
    RefuseWhileRunning();
    // Fired before Prepare reads ScriptText, so text set by a handler is the text compiled. The
    // order is stored after it, so that a run order given by the handler does not replace this
    // one.
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soCompile;
    CarryOutRunOrder();
    Fire(OnAfterCompile);
}

void TBaseScriptEngine::Run()
{
    RefuseWhileRunning();
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soRun;
    CarryOutRunOrder();
    // Fired after a captured error as well; a handler tells the cases apart by ErrorType or
    // Status.
    Fire(OnAfterRunScript);
}

void TBaseScriptEngine::RunToLine(int32_t aline)
{
    RefuseWhileRunning();
    Fire(OnBeforeRunScript);
    // The line stays set after the run, and RunToNextLine passes it to the scripter again.
    runToLine_ = aline;
    lastRunOrder_ = soRunToLine;
    CarryOutRunOrder();
    Fire(OnAfterRunScript);
}

void TBaseScriptEngine::RunToNextLine()
{
    RefuseWhileRunning();
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soRunToNextLine;
    CarryOutRunOrder();
    Fire(OnAfterRunScript);
}

void TBaseScriptEngine::TraceInto()
{
    // Trace and step fire no before or after event, so handlers that set up a run are not repeated
    // at every step.
    RefuseWhileRunning();
    lastRunOrder_ = soTraceInto;
    CarryOutRunOrder();
}

void TBaseScriptEngine::StepOver()
{
    RefuseWhileRunning();
    lastRunOrder_ = soStepOver;
    CarryOutRunOrder();
}

void TBaseScriptEngine::Stop()
{
    if (scripter_ == nullptr)
        return;
    // There is no running check, since stopping is meant for a script under way. The handler is
    // called before the scripter is told to terminate.
    Fire(OnStopScript);
    scripter_->Terminate();
}

void TBaseScriptEngine::RunFirstScript()
{
    RefuseWhileRunning();
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soRunFirstScript;
    // Copied after the event, so a handler may still change FirstScript, while anything it puts in
    // ScriptText is overwritten.
    ScriptText = FirstScript;
    CarryOutRunOrder();
    Fire(OnAfterRunScript);
    if (ErrorType == -1)
        SendKernelMessage(this, "Execute \"First Script\" --> OK", 0);
}

void TBaseScriptEngine::RunExtension()
{
    RefuseWhileRunning();
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soRunExtension;
    CarryOutRunOrder();
    Fire(OnAfterRunScript);
    if (ErrorType == -1)
        SendKernelMessage(this, "Execute \"Extension\" --> OK", 0);
}

void TBaseScriptEngine::RunTimeEvent()
{
    const std::string eventName = RunningTimeEventName.empty() ? Name() : RunningTimeEventName;
    // The name is used up even when the run is refused, so it cannot turn up in a later event's
    // box. timeEventName_ changes only after the check: if event A's script reaches a request for
    // B, the request is refused and A's box still names A.
    RunningTimeEventName.clear();
    RefuseWhileRunning();
    timeEventName_ = eventName;
    Fire(OnBeforeRunScript);
    lastRunOrder_ = soTimeEvent;
    CarryOutRunOrder();
    if (ErrorType == -1)
        SendKernelMessage(this, "Execute \"TimeEvent Script\" --> OK", 0);
}

bool TBaseScriptEngine::ScriptRunning() const
{
    return scripter_ != nullptr && scripter_->Scripter != nullptr && scripter_->Scripter->Code.RunDepth > 0;
}

void TBaseScriptEngine::RefuseWhileRunning() const
{
    if (scripter_ != nullptr && scripter_->Scripter != nullptr)
        scripter_->Scripter->RefuseResetWhileRunning();
}

void TBaseScriptEngine::Prepare()
{
    // Order matters: the reset comes first, the language is registered before a module names it,
    // and the module exists before it gets code. Host objects come last, so a derived class adds
    // them to the scripter that was just set up.
    scripter_->Reset();
    scripter_->RegisterLanguage(pascal_);
    scripter_->AddModule("1", pascal_->GetLanguageName());
    scripter_->AddCode("1", ScriptText);
    scripter_->SetOnShowError(MakeMethod<&TBaseScriptEngine::CaptureError>(this));
    RegisterHostObjects();
}

void TBaseScriptEngine::CarryOutRunOrder()
{
    ErrorType = -1;
    ErrorDescription.clear();
    ErrorModuleName.clear();
    ErrorTextPos = -1;
    ErrorPos = -1;
    ErrorLine = -1;
    ErrorMethodId = -1;
    reportPending_ = false;

    // Success gives ssRunOK for a syntax check or a compile too, so the status alone does not
    // prove that a script ran.
    auto statusAfter = [this](TScriptStatus onError) { status_ = scripter_->IsError() ? onError : ssRunOK; };
    switch (lastRunOrder_) {
    case soNone:
        break;
    case soCheckSyntax:
        Prepare();
        scripter_->Compile(true);
        statusAfter(ssSyntaxCheckError);
        break;
    case soCompile:
        Prepare();
        scripter_->Compile(false);
        statusAfter(ssCompilerError);
        break;
    case soRun:
    case soRunFirstScript:
    case soRunExtension:
    case soTimeEvent:
        Prepare();
        // The first argument is the mode: 0 runs through, 1 steps over, 2 traces into, 3 runs to a
        // line, 4 runs to the next line. Where the second is "1", it is the module added by
        // Prepare.
        scripter_->Run(0, "", 0);
        statusAfter(ssCompilerError);
        break;
    case soTerminate:
        scripter_->Terminate();
        break;
    case soRunToLine:
        Prepare();
        scripter_->Run(3, "1", runToLine_);
        statusAfter(ssCompilerError);
        break;
    case soRunToNextLine:
        // No Prepare here or in the two orders below: its reset would drop the program that they
        // continue.
        scripter_->Run(4, "1", runToLine_);
        statusAfter(ssCompilerError);
        break;
    case soTraceInto:
        scripter_->Run(2, "", 0);
        statusAfter(ssCompilerError);
        break;
    case soStepOver:
        scripter_->Run(1, "", 0);
        statusAfter(ssCompilerError);
        break;
    }
    ReportPending();
}

// ---- Errors ----

void TBaseScriptEngine::CaptureError(TObject*)
{
    // Called by the scripter while it is still working, so an unattended run's box is only
    // composed here. A further error in the same run overwrites the earlier one, and the last is
    // reported.
    ErrorType = 1;
    ErrorDescription = scripter_->GetErrorDescription();
    ErrorModuleName = scripter_->GetErrorModuleName();
    ErrorTextPos = scripter_->GetErrorTextPosition();
    ErrorPos = scripter_->GetErrorPosition();
    ErrorLine = scripter_->GetErrorLineNumber();
    ErrorMethodId = scripter_->GetErrorMethodId();

    const std::string error =
        std::string("an Error: ") + ErrorDescription + CRLF + "At Line:" + std::to_string(ErrorLine) + CRLF;
    switch (lastRunOrder_) {
    case soRunFirstScript:
        pendingBox_ = std::string("Project First Scenario Problem!") + CRLF + CRLF +
                      "During the execution of Project First Scenario" + CRLF + "the Scenario Engine Reports" + CRLF +
                      error + "Please Edit project first scenario Source" + CRLF + "to correct this error.";
        pendingMessage_ = "Execute \"First Scenario\" With Error : " + ErrorAt(*this);
        reportPending_ = true;
        break;
    case soRunExtension:
        pendingBox_ = std::string("Run Extensions Problem!") + CRLF + CRLF + "During the execution of an Extension" +
                      CRLF + "the Scenario Engine Reports" + CRLF + error + "Please Edit this Extension Source" + CRLF +
                      "to correct this error.";
        pendingMessage_ = "Execute \"Extension\" With Error : " + ErrorAt(*this);
        reportPending_ = true;
        break;
    case soTimeEvent:
        pendingBox_ = std::string("TimeEvent \"Run Scenario\" Problem!") + CRLF + CRLF +
                      "During the execution of TimeEvent with name: " + timeEventName_ + CRLF +
                      "the Scenario Engine Reports" + CRLF + error +
                      "Please Edit this TimeEvent \"Scenario\" property" + CRLF + "to correct this error.";
        pendingMessage_ = "Execute \"TimeEvent Script\" With Error : " + ErrorAt(*this);
        reportPending_ = true;
        break;
    default:
        // Interactive orders report at once, from inside the scripter's error notification.
        if (OnError)
            OnError(this, ErrorType);
        break;
    }
}

void TBaseScriptEngine::ReportPending()
{
    if (!reportPending_)
        return;
    reportPending_ = false;
    // Copied because a run started while the box is open may replace pendingMessage_. If run B
    // fails under A's box, B shows no box and sends its message at once; A's message follows from
    // this copy when its box closes.
    const std::string message = pendingMessage_;
    if (!boxOpen_) {
        boxOpen_ = true;
        try {
            MessageDlg(pendingBox_, mtError, TMsgDlgButtons{mbOK});
        } catch (...) {
            // Left true, the flag would suppress all later boxes of this host.
            boxOpen_ = false;
            throw;
        }
        boxOpen_ = false;
    }
    SendKernelMessage(this, message, 0);
}

// ---- Host objects and files ----

void TBaseScriptEngine::EventsDeleteAll()
{
    if (scripter_ == nullptr || scripter_->Scripter == nullptr)
        return;
    // Every script handler hooked on a host event is unhooked: the event it holds is emptied.
    KrellEventHandlers(*scripter_->Scripter).Clear();
    SendKernelMessage(this, "Delete All Objects Events", 0);
}

void TBaseScriptEngine::AddHostObject(TObject* Object, const std::string& Name, int32_t)
{
    if (Object != nullptr && scripter_ != nullptr)
        scripter_->AddObject(Name, Object, -1);
}

bool TBaseScriptEngine::IsScriptFileFormat(const std::string& Filename)
{
    // Only the extension is looked at, ignoring case: "A.TXT" passes, whatever the file holds.
    return SameText(ExtractFileExt(Filename), ".txt");
}

bool TBaseScriptEngine::LoadScriptFromFile(const std::string& aFilename)
{
    if (!FileExists(aFilename))
        return false;
    TStringList lines;
    lines.LoadFromFile(aFilename);
    // Assigned only after the load, so a load that raises leaves the old text. Going through the
    // list evens out line ends: "a" LF "b" becomes "a" CR LF "b" CR LF.
    ScriptText = lines.Text();
    return true;
}

bool TBaseScriptEngine::LoadScriptFromStream(TStream* aStream)
{
    if (aStream == nullptr)
        return false;
    TStringList lines;
    lines.LoadFromStream(*aStream);
    ScriptText = lines.Text();
    return true;
}

} // namespace vx
