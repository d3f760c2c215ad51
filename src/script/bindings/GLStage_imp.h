// GLStage_imp: the scene graph of GLStage for scripts: the scene-object tree with its transformations, behaviours
// and effects, the helper objects, lights and cameras, the scene, pick lists, fog, the scene buffer and the
// off-screen viewers.
#pragma once

#include "engine/base/GLSilhouette.h"
#include "engine/base/VectorTypes.h"
#include "script/core/KrellNativeCall.h"

namespace vx {

class TBindingUnit;
class TObject;
class TGLBaseSceneObject;
struct TRenderContextInfo;

// The members that draw or query OpenGL themselves run only while a rendering context is current: before any context
// exists the GL entry points are not even loaded. EInvalidOperation "No current rendering context" otherwise.
void RequireRenderingContext();

// A vector pointer from a script: nil, a script array of at least four Singles, or memory the engine handed out
// (EInvalidPointer otherwise).
PVector ScriptVector(TObject* object);

// A silhouette an object makes for a script, which is the script's to free; a style outside the enumeration raises
// ERangeError before the object reads it.
TGLSilhouette* ScriptSilhouette(TGLBaseSceneObject& object, const TGLSilhouetteParameters& silhouetteParameters);
template <class C>
TGLSilhouette* GenerateSilhouetteOf(TKrellSelf<C> self, const TGLSilhouetteParameters& silhouetteParameters)
{
    return ScriptSilhouette(*self.Self, silhouetteParameters);
}

// The engine adds a child wherever it is told: a script's parent that is the child or lies below it would close a
// circle in the scene tree. EInvalidOperation "Cannot move <name> below itself".
void CheckNewParent(const TGLBaseSceneObject& parent, const TGLBaseSceneObject& child);

// A render method called from a script, for as long as it runs: the record must be the one the engine draws the
// frame with and handed to the script's render event (EInvalidOperation "Invalid render context" otherwise), and
// script-started render calls nest at most 32 deep ("Render calls nested too deeply").
class TScriptRenderCall {
public:
    explicit TScriptRenderCall(TRenderContextInfo& rci);
    ~TScriptRenderCall();
    TScriptRenderCall(const TScriptRenderCall&) = delete;
    TScriptRenderCall& operator=(const TScriptRenderCall&) = delete;
    TRenderContextInfo& Rci() const { return rci_; }

private:
    TRenderContextInfo& rci_;
};

// BuildList and DoRender of a scene-object class, each through a TScriptRenderCall.
template <class C> void SceneBuildListOf(TKrellSelf<C> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}
template <class C>
void SceneDoRenderOf(TKrellSelf<C> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

// The unit's lines, one per declaration.
void RegisterGLStage(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void GLStage_impInitialization();
void GLStage_impFinalization();

} // namespace vx
