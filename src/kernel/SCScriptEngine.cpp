/*
 * Offers the application and the parts of one world to scripts as named host objects. SetWorld
 * chooses the world and subscribes to its destruction, and Notification forgets it when it goes.
 * RegisterHostObjects reads the world as it stands at the call: without one, scripts get just the
 * global objects and the engine itself.
 */
#include "kernel/SCScriptEngine.h"

#include "engine/effects/GLSound.h"
#include "engine/objects/GLObjectsForEditing.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"
#include "kernel/CommonWinFunctions.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SXDevices.h"
#include "kernel/SXSoundEngine.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Clipbrd.h"

#include <utility>
#include <vector>

namespace vx {

TCScriptEngine::~TCScriptEngine()
{
    // Withdraws the subscription, so that the world does not notify a destroyed engine later.
    SetWorld(nullptr);
}

void TCScriptEngine::SetWorld(TWorld* Value)
{
    if (Value == world_)
        return;
    // The old world is released before the pointer moves; otherwise it would keep this engine on
    // its notification list.
    if (world_ != nullptr)
        world_->RemoveFreeNotification(this);
    world_ = Value;
    if (world_ != nullptr)
        world_->FreeNotification(this);
}

void TCScriptEngine::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    // Cleared directly, not through SetWorld: the world is already being destroyed and needs no
    // unsubscribing.
    if (Operation == opRemove && AComponent == world_)
        world_ = nullptr;
}

bool TCScriptEngine::IsScriptFileFormat(const std::string& Filename)
{
    // The extension constant has no dot, while ExtractFileExt returns one. Case is ignored.
    return SameText(ExtractFileExt(Filename), std::string(".") + CScriptUnitFileExt);
}

void TCScriptEngine::AddNamedHostObject(TObject* Object, const std::string& Name)
{
    // A world may lack some of its parts; those are left out.
    if (Object == nullptr)
        return;
    AddHostObject(Object, Name, 0);
    // A component answers to its own name as well: a scene named "Scene1" is found as "Scene" and
    // "Scene1". Names that differ only in case are not added twice.
    if (auto* component = dynamic_cast<TComponent*>(Object))
        if (!component->Name().empty() && !SameText(component->Name(), Name))
            AddHostObject(Object, component->Name(), 0);
}

void TCScriptEngine::AddSceneObjectTree(TGLBaseSceneObject* Parent)
{
    // Works depth first, each object before its children. Parent itself is not registered, so the
    // roots passed in stay out.
    for (int i = 0; i < Parent->Count(); ++i) {
        TGLBaseSceneObject* child = Parent->Children(i);
        // The mesh tool's handles, and whatever hangs under them, are not the world's.
        if (dynamic_cast<TGLCubeForEdit*>(child) != nullptr)
            continue;
        AddHostObject(child, child->Name(), 0);
        AddSceneObjectTree(child);
    }
}

void TCScriptEngine::RegisterHostObjects()
{
    AddHostObject(Application(), "Application", 0);
    AddHostObject(Screen(), "Screen", 0);
    AddHostObject(Clipboard(), "Clipboard", 0);
    AddHostObject(OpSystem, "OpSystem", 0);
    // Registered before the world check, so these names exist even without a world.
    AddNamedHostObject(this, "Scripter");
    if (world_ == nullptr)
        return;

    TWorld& w = *world_;
    // These strings are the names scripts use, so changing one breaks the scripts that refer to
    // it.
    const std::vector<std::pair<TObject*, const char*>> parts = {
        {w.Project(), "Project"},
        {&w, "World"},
        {w.Scene(), "Scene"},
        {w.TextToSpeechEngine(), "TextToSpeechEngine"},
        {w.SceneViewer(), "SceneViewer"},
        {w.PhysicsEngine(), "PhysicsEngine"},
        {w.Cadencer(), "Cadencer"},
        {w.SoundEngine(), "SoundEngine"},
        {w.EffectsEngine(), "EffectsEngine"},
        {w.MidiMakeEngine(), "MidiMakeEngine"},
        {w.WindowsBitmapFont(), "WindowsBitmapFont"},
        {w.GuiLayout(), "GuiLayout"},
        {w.SoundLibrary(), "SoundLibrary"},
        {w.FilesLibrary(), "FilesLibrary"},
        {w.MaterialLibrary(), "MaterialLibrary"},
        {w.ActorsLibrary(), "ActorsLibrary"},
        {w.FreeFormsLibrary(), "FreeFormsLibrary"},
        {w.MouseDevice(), "MouseDevice"},
        {w.JoyStickDevice(), "JoyStickDevice"},
        {w.KeyboardDevice(), "KeyboardDevice"},
    };
    for (const auto& [object, name] : parts)
        AddNamedHostObject(object, name);

    // Library components are registered under their own names alone, without a fixed one.
    if (TVclsLibraryStore* store = w.VclsLibraryStore())
        for (int i = 0; i < store->ComponentCount(); ++i)
            AddHostObject(store->Components(i), store->Components(i)->Name(), 0);

    if (TGLStage* scene = w.Scene()) {
        AddSceneObjectTree(scene->Cameras());
        AddSceneObjectTree(scene->Objects());
    }
}

// ---- Unit start-up ----

void SCScriptEngineInitialization()
{
    RegisterClass(TCScriptEngine::StaticClass());
}

void SCScriptEngineFinalization()
{
    UnRegisterClass(TCScriptEngine::StaticClass());
}

} // namespace vx
