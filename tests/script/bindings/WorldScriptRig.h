// A project with its world and the world's script host, as the player has them, for the scripts of the world's
// binding tests: the host publishes Project, World and the world's parts, and a test may publish objects of its own.
// (The scene's headers and the script compiler's cannot meet in one source file: this rig needs only the host.)
#pragma once

#include "kernel/SCScriptEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "script/scripter/KrellScripter.h"

#include <string>
#include <utility>
#include <vector>

namespace vx {

class TRigScriptEngine : public TCScriptEngine {
public:
    using TCScriptEngine::TCScriptEngine;
    void RegisterHostObjects() override
    {
        TCScriptEngine::RegisterHostObjects();
        for (const auto& [object, name] : Extra)
            AddHostObject(object, name);
    }
    std::vector<std::pair<TObject*, std::string>> Extra;
};

class TWorldScriptRig : public TObject {
public:
    TWorldScriptRig()
    {
        Project.SetName("Project1");
        World.SetName("World1");
        Host.SetWorld(&World);
    }
    TWorldScriptRig(const TWorldScriptRig&) = delete;
    TWorldScriptRig& operator=(const TWorldScriptRig&) = delete;

    void Publish(TObject* object, const std::string& name) { Host.Extra.emplace_back(object, name); }

    // What the script printed, followed by "error: " and the message when it failed to compile or run.
    std::string Run(const std::string& text)
    {
        printed_.clear();
        Host.ScriptText = text;
        Host.Scripter()->SetOnPrint(MakeMethod<&TWorldScriptRig::Print>(this));
        Host.Run();
        if (!Host.ErrorDescription.empty())
            return printed_ + "error: " + Host.ErrorDescription;
        return printed_;
    }

    TProject Project{nullptr};
    TWorld World{nullptr, nullptr, &Project};
    TRigScriptEngine Host{nullptr};

private:
    void Print(TObject*, const std::string& text) { printed_ += text; }
    std::string printed_;
};

} // namespace vx
