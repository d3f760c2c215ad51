/*
 * Makes the graph classes usable from scripts by pairing Pascal declarations with the engine
 * members that carry them out. The registration first enters the event, option and style types,
 * then each class with its constructor, methods and properties. Small adapters stand between a
 * script call and the engine where a plain member pointer is not enough, as when drawing. The
 * start-up function passes the registration to the registry under the unit's name.
 */
#include "script/bindings/GLGraph_imp.h"

#include "engine/objects/GLGraph.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    // A named local keeps the render call open until BuildList has returned; an unnamed temporary
    // would end before the drawing starts.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

// The first three parameters are references to match the var parameters of the declaration, so the
// engine's results reach the caller.
void SetBaseStepMaxToVarsOf(TKrellSelf<TGLSamplingScale> self, float& base, float& step, float& max,
                            bool samplingEnabled)
{
    self->SetBaseStepMaxToVars(base, step, max, samplingEnabled);
}

template <class C> void NotifyChangeOf(TKrellSelf<C> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

} // namespace

void RegisterGLGraph(TBindingUnit& u)
{
    u.RttiType<THeightFieldGetHeightEvent>();
    u.RttiType<THeightFieldGetHeight2Event>();
    u.RttiType<THeightFieldOption>();
    u.RttiType<THeightFieldOptions>();
    u.RttiType<THeightFieldColorMode>();
    u.RttiType<TXYZGridPart>();
    u.RttiType<TXYZGridParts>();
    u.RttiType<TXYZGridLinesStyle>();
    {
        using C = TGLSamplingScale;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::IsValid>("function IsValid : Boolean;");
        c.Method<&C::MaxStepCount>("function MaxStepCount : Integer;");
        c.Method<&C::StepBase>("function StepBase : Single;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // The default for samplingEnabled stands only in this text; the adapter takes all four
        // arguments.
        c.Method<&SetBaseStepMaxToVarsOf>("procedure SetBaseStepMaxToVars(var base, step, max : Single; "
                                          "samplingEnabled : Boolean = True);");
    }
    {
        using C = TGLHeightField;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // One adapter serves both scene classes here, as it takes their common base.
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&NotifyChangeOf<C>>("procedure NotifyChange(Sender : TObject); override;");
        c.Property<&C::TriangleCount, nullptr>("TriangleCount", "Integer");
    }
    {
        using C = TGLXYZGrid;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&NotifyChangeOf<C>>("procedure NotifyChange(Sender : TObject); override;");
    }
}

void GLGraph_impInitialization()
{
    RunBindingUnit("GLGraph_imp", RegisterGLGraph);
}

void GLGraph_impFinalization()
{
    FinishBindingUnit("GLGraph_imp");
}

} // namespace vx
