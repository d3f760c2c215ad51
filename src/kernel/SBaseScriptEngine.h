// The script host: a component that owns a scripter and its Pascal language, keeps the text to run, turns each
// request (syntax check, compile, run, run to a line, step, trace, stop) into a run order on the scripter, records
// the last error, and reports errors of the unattended runs (the world's first script, an extension, a time
// event's script) in a message box and the kernel log.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

class TKrellScripter;
class TKrellPascal;

inline constexpr int32_t ScriptEngineVersion = 2000;

enum TEventsOverrideMode : uint8_t { omReplace, omBefore, omAfter };
VX_ENUM_TYPE(TEventsOverrideMode, "omReplace", "omBefore", "omAfter")
enum TScriptType : uint8_t { SUnit, SBinary, sExtension };
VX_ENUM_TYPE(TScriptType, "SUnit", "SBinary", "sExtension")
enum TScriptStatus : uint8_t { ssEmpty, ssReady, ssRunOK, ssSyntaxCheckError, ssCompilerError, ssRunTimeError };
VX_ENUM_TYPE(TScriptStatus, "ssEmpty", "ssReady", "ssRunOK", "ssSyntaxCheckError", "ssCompilerError", "ssRunTimeError")
enum TScriptRunOrder : uint8_t {
    soNone,
    soCheckSyntax,
    soCompile,
    soRun,
    soTerminate,
    soRunToLine,
    soRunToNextLine,
    soTraceInto,
    soStepOver,
    soRunFirstScript,
    soRunExtension,
    soTimeEvent
};
VX_ENUM_TYPE(TScriptRunOrder, "soNone", "soCheckSyntax", "soCompile", "soRun", "soTerminate", "soRunToLine",
             "soRunToNextLine", "soTraceInto", "soStepOver", "soRunFirstScript", "soRunExtension", "soTimeEvent")

VX_EVENT_TYPE(TExecuteLineEvent, void(TObject* Sender, int32_t LineNo))
VX_EVENT_TYPE(TStopRunAtLineEvent, void(TObject* Sender, int32_t LineNo, int32_t LastPos))
VX_EVENT_TYPE(TScriptErrorHandler, void(TObject* Sender, int32_t aErrorType))

// Main thread only.
class TBaseScriptEngine : public TComponent {
    VX_CLASS(TBaseScriptEngine, TComponent)
public:
    explicit TBaseScriptEngine(TComponent* AOwner);
    ~TBaseScriptEngine() override;
    static void Publish(TPublisher& p);

    // A new scripter "Scripter1" and Pascal language "Pascal1"; the texts emptied, status empty.
    void Clear();

    // ---- Run orders: each resets the error fields first; compiling ones start from a fresh compilation of
    // ScriptText, while trace, step and run-to-next-line continue the program that is loaded.
    void SyntaxCheck();
    void Compile();
    void Run();
    void RunToLine(int32_t aline);
    void RunToNextLine();
    void TraceInto();
    void StepOver();
    // Leaves LastRunOrder as it is.
    void Stop();
    // The unattended runs: an error shows its box and kernel message instead of calling OnError.
    void RunFirstScript();
    void RunExtension();
    // Fires no OnAfterRunScript. The box names RunningTimeEventName when it is set (it is cleared here), else
    // this component.
    void RunTimeEvent();

    // Unhooks every script handler bound to a host event.
    void EventsDeleteAll();
    // Publishes Object to this host's scripts; nil is ignored. Kind is not used.
    void AddHostObject(TObject* Object, const std::string& Name, int32_t Kind = 0);
    virtual void RegisterHostObjects() {}
    virtual bool IsScriptFileFormat(const std::string& Filename);
    // ScriptText := the file's lines, each followed by CR LF; False for a missing file, ScriptText kept.
    bool LoadScriptFromFile(const std::string& aFilename);
    bool LoadScriptFromStream(TStream* aStream);

    TKrellScripter* Scripter() const { return scripter_; }
    // Whether one of this host's scripts is running now (the host code it reached asks).
    bool ScriptRunning() const;
    TKrellPascal* PascalLanguage() const { return pascal_; }
    TEventsOverrideMode EventsOverrideMode() const;
    void SetEventsOverrideMode(TEventsOverrideMode Value);
    TScriptStatus Status() const { return status_; }
    TScriptRunOrder LastRunOrder() const { return lastRunOrder_; }

    int32_t ErrorType = -1;
    std::string ErrorDescription;
    std::string ErrorModuleName;
    int32_t ErrorTextPos = -1;
    int32_t ErrorPos = -1;
    int32_t ErrorLine = -1;
    int32_t ErrorMethodId = -1;
    // Kept for the host's users; the host itself never calls them.
    TExecuteLineEvent OnExecuteLine;
    TStopRunAtLineEvent OnStopRunAtLine;
    // Errors of the interactive run orders.
    TScriptErrorHandler OnError;
    TScriptType ScriptType = SUnit;
    std::string FirstScript;
    std::string ScriptText;
    // The event whose script the next RunTimeEvent runs, as the run-script time event hands it over.
    std::string RunningTimeEventName;
    TNotifyEvent OnBeforeRunScript;
    TNotifyEvent OnAfterRunScript;
    TNotifyEvent OnAfterCompile;
    TNotifyEvent OnStopScript;

private:
    void Prepare();
    void CarryOutRunOrder();
    // A run order given while the scripter runs a script (by host code that the script reached) raises "Cannot
    // reset the scripter while a script runs" before the host changes anything.
    void RefuseWhileRunning() const;
    // The scripter's OnShowError.
    void CaptureError(TObject* Sender);
    void ReportPending();
    void Fire(const TNotifyEvent& event);

    TKrellScripter* scripter_ = nullptr;
    TKrellPascal* pascal_ = nullptr;
    TScriptStatus status_ = ssEmpty;
    TScriptRunOrder lastRunOrder_ = soRun;
    int32_t runToLine_ = 0;
    // The time event named by the box of the time-event run under way.
    std::string timeEventName_;
    // An unattended run's error, reported once the scripter has returned: the box's main loop may start another
    // run on this scripter.
    bool reportPending_ = false;
    std::string pendingBox_;
    std::string pendingMessage_;
    // While one of this host's boxes is open no other is shown; the kernel messages still go out.
    bool boxOpen_ = false;
};

} // namespace vx
