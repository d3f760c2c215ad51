/*
 * Makes the height field class and its image-based companion available to scripts, after the event
 * and enumeration types of the unit. Most members are bound directly; building the display list
 * goes through a wrapper, because it needs a valid render record.
 */
#include "script/bindings/SGLImageHeightField_imp.h"

#include "engine/objects/SGLImageHeightField.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// The list is built only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TXGLHeightField> self, TRenderContextInfo& rci)
{
    // The call object takes the script's record and supplies the one BuildList draws with; it has
    // to outlive the BuildList call, so it is a named local and not a temporary.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterSGLImageHeightField(TBindingUnit& u)
{
    u.RttiType<TXHeightFieldGetHeightEvent>();
    u.RttiType<TXHeightFieldGetHeight2Event>();
    u.RttiType<THeightColorMixMode>();
    {
        using C = TXGLHeightField;
        // No constructor is bound for this class here, unlike for TXGLImageHeightField below.
        auto& c = u.Class<C>();
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::HeightChanged>("procedure HeightChanged;");
        // The nine H_ properties name one member for both reading and writing, so an assignment
        // from a script triggers no setter; HeightChanged is a separate call.
        c.Property<&C::H_X, &C::H_X>("H_X", "single");
        c.Property<&C::H_Y, &C::H_Y>("H_Y", "single");
        c.Property<&C::H_Z, &C::H_Z>("H_Z", "single");
        c.Property<&C::H_R, &C::H_R>("H_R", "single");
        c.Property<&C::H_B, &C::H_B>("H_B", "single");
        c.Property<&C::H_G, &C::H_G>("H_G", "single");
        c.Property<&C::H_A, &C::H_A>("H_A", "single");
        c.Property<&C::H_TexPointS, &C::H_TexPointS>("H_TexPointS", "single");
        c.Property<&C::H_TexPointT, &C::H_TexPointT>("H_TexPointT", "single");
    }
    {
        using C = TXGLImageHeightField;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
}

void SGLImageHeightField_impInitialization()
{
    RunBindingUnit("SGLImageHeightField_imp", RegisterSGLImageHeightField);
}

void SGLImageHeightField_impFinalization()
{
    FinishBindingUnit("SGLImageHeightField_imp");
}

} // namespace vx
