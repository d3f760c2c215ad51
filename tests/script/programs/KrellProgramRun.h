// Runs a Pascal program through a base scripter: compiled, linked and run, with what it prints and the error shown.
#pragma once

#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/machine/KrellExecution.h"
#include "script/scripter/KrellBaseScripter.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vx {

struct TPascalRun {
    std::string Printed;
    // "message @line" of the error shown, or empty.
    std::string Error;
    int32_t FinalState = 0;
};

// prepare runs on the scripter before compiling (events, dump switch…), inspect after the run.
inline TPascalRun RunPascalProgram(const std::string& text,
                                   const std::function<void(TKrellBaseScripter&)>& prepare = nullptr,
                                   const std::function<void(TKrellBaseScripter&)>& inspect = nullptr)
{
    TPascalRun run;
    TKrellBaseScripter s;
    s.OnPrint = [&](TObject*, const std::string& t) { run.Printed += t; };
    s.OnShowError = [&](TObject*) { run.Error = s.Error->Description + " @" + std::to_string(s.Error->LineNumber); };
    s.ResetAll();
    if (prepare)
        prepare(s);
    TKrellPascalParser parser;
    parser.LanguageName = "KrellPascal";
    parser.FileExt = ".pp";
    s.SetState(2);
    s.AddModule("main", "KrellPascal");
    s.AddCode("main", text);
    if (s.CompileModule("main", parser, false)) {
        s.Link();
        s.PrepareRun();
        s.RunFrom(rmRun, 0);
    }
    run.FinalState = s.State();
    if (inspect)
        inspect(s);
    return run;
}

// Runs a compiled scripter component's program while another thread asks it to stop 20 ms after started turns true
// (as the program's first print makes it).
template <class TScripter> void RunTerminatedOnceStarted(TScripter& scripter, const std::atomic<bool>& started)
{
    std::thread watchdog([&] {
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scripter.Terminate();
    });
    scripter.Run(0, "", 0);
    watchdog.join();
}

// The message with which registering the declaration over the host routine fails; empty when it is registered.
inline std::string RegistrationFailure(const std::string& declaration, const TKrellNativeRoutine& routine)
{
    try {
        RegisterRoutine(declaration, routine);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace vx
