/*
 * Lets scripts create the feedback object, build a mesh from its buffer and read its results.
 * Members are bound straight to the engine class except for rendering, where a wrapper puts a
 * TScriptRenderCall between the script's render record and the engine.
 */
#include "script/bindings/GLFeedback_imp.h"

#include "engine/scene/GLFeedback.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

void DoRenderOf(TKrellSelf<TGLFeedback> self, TRenderContextInfo& ARci, bool ARenderSelf, bool ARenderChildren)
{
    // The call object is a named local so that it lasts until DoRender has returned; the engine is
    // given the record it hands out, not the script's argument itself.
    TScriptRenderCall call(ARci);
    self->DoRender(call.Rci(), ARenderSelf, ARenderChildren);
}

} // namespace

void RegisterGLFeedback(TBindingUnit& u)
{
    u.RttiType<TFeedbackMode>();
    {
        using C = TGLFeedback;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // All four lists default to nil in the text, so a script may leave out any number of them
        // from the right.
        c.Method<&C::BuildMeshFromBuffer>("procedure BuildMeshFromBuffer( Vertices : TAffineVectorList = nil; Normals "
                                          ": TAffineVectorList = nil; TexCoords : TAffineVectorList = nil; "
                                          "VertexIndices : TIntegerList = nil);");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        // A nullptr in the setter's place makes the property read-only for scripts; the same holds
        // for the two below.
        c.Property<&C::Buffered, nullptr>("Buffered", "Boolean");
        c.Property<&C::Buffer, nullptr>("Buffer", "TSingleList");
        c.Property<&C::CorrectionScaling, nullptr>("CorrectionScaling", "Single");
    }
}

void GLFeedback_impInitialization()
{
    RunBindingUnit("GLFeedback_imp", RegisterGLFeedback);
}

void GLFeedback_impFinalization()
{
    FinishBindingUnit("GLFeedback_imp");
}

} // namespace vx
