// The world's script host: publishes the world's objects to its scripts under fixed names, and takes scenario
// files (".Sen") as its script files.
#pragma once

#include "kernel/SBaseScriptEngine.h"

#include <string>

namespace vx {

class TWorld;
class TGLBaseSceneObject;

inline constexpr const char* CScriptUnitFileFilter = "Velmarax Scenario file (*.Sen)|*.Sen|Any file (*.*)|*.*";
inline constexpr const char* CScriptUnitFileExt = "Sen";

class TCScriptEngine : public TBaseScriptEngine {
    VX_CLASS(TCScriptEngine, TBaseScriptEngine)
public:
    explicit TCScriptEngine(TComponent* AOwner) : TBaseScriptEngine(AOwner) {}
    ~TCScriptEngine() override;

    // The run-time objects, this host, the world's parts under their fixed names, the components of the world's
    // store, then every scene object (cameras first, each followed by its children) under its own name.
    void RegisterHostObjects() override;
    // ".Sen", in any case.
    bool IsScriptFileFormat(const std::string& Filename) override;

    // Not owned; a freed world leaves nil behind.
    TWorld* World() const { return world_; }
    void SetWorld(TWorld* Value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // Published under name, and again under its own component name when that differs.
    void AddNamedHostObject(TObject* Object, const std::string& Name);
    void AddSceneObjectTree(TGLBaseSceneObject* Parent);

    TWorld* world_ = nullptr;
};

} // namespace vx
