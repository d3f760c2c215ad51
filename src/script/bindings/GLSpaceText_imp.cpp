#include "script/bindings/GLSpaceText_imp.h"

#include "engine/objects/GLSpaceText.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

// An untyped var parameter: the call record hands over the variable's storage and nothing of its type or size.
struct TUntypedMessageVar {};
template <> struct TKrellHostType<TUntypedMessageVar> {
    static constexpr int32_t Id = typeVOID;
    static constexpr int32_t Shape = 0;
};

namespace {

// The engine reads and writes a whole message record through the parameter. The script machine passes an untyped
// argument as a number, a string or an object reference with no size, so no script variable can be proved to
// be a message record as large as the engine's: every call is refused before the engine touches it.
void DefaultHandlerOf(TKrellSelf<TGLSpaceText>, TUntypedMessageVar&)
{
    throw EInvalidCast("Incompatible types");
}

void TextMetricsOf(TKrellSelf<TGLSpaceText> self, const std::string& str, float& width, float& maxHeight,
                   float& maxUnder)
{
    self->TextMetrics(str, width, maxHeight, maxUnder);
}

template <float (TGLSpaceText::*M)(const std::string&)>
float MetricOf(TKrellSelf<TGLSpaceText> self, const std::string& str)
{
    return (self.Self->*M)(str);
}

void NotifyChangeOf(TKrellSelf<TGLSpaceText> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

// The render methods run only inside a render the engine runs, on the record it draws with.
void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

TGLTextAdjust* CreateTextAdjustOf(TKrellCreation creation)
{
    if (TGLTextAdjust* self = InheritedCreateSelf<TGLTextAdjust>(creation))
        return self;
    RefuseOtherClass<TGLTextAdjust>(creation);
    return new TGLTextAdjust();
}

} // namespace

void RegisterGLSpaceText(TBindingUnit& u)
{
    u.RttiType<TSpaceTextCharRange>();
    u.RttiType<TGLTextHorzAdjust>();
    u.RttiType<TGLTextVertAdjust>();
    {
        using C = TGLTextAdjust;
        auto& c = u.Class<C>();
        c.Method<&CreateTextAdjustOf>("constructor Create;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Event<&C::OnChange>("OnChange", "TNotifyEvent");
    }
    {
        using C = TGLSpaceText;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::BarycenterAbsolutePosition>("function BarycenterAbsolutePosition : TVector; override;");
        c.Method<&MetricOf<&C::TextMaxHeight>>("function TextMaxHeight(const str : String) : Single;");
        c.Method<&MetricOf<&C::TextMaxUnder>>("function TextMaxUnder(const str : String) : Single;");
        c.Method<&MetricOf<&C::TextWidth>>("function TextWidth(const str : String) : Single;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&DefaultHandlerOf>("procedure DefaultHandler(var Message); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&NotifyChangeOf>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::NotifyFontChanged>("procedure NotifyFontChanged;");
        c.Method<&TextMetricsOf>("procedure TextMetrics(const str : String; var width, maxHeight, maxUnder : Single);");
    }
    {
        using C = TFontManager;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create;");
        c.Destructor("destructor Destroy; override;");
    }
    u.Routine<&FontManager>("function FontManager : TFontManager;");
    u.Routine<&ReleaseFontManager>("procedure ReleaseFontManager;");
    u.Variable("vFontManagerMsgID", "CARDINAL", &vFontManagerMsgID);
}

void GLSpaceText_impInitialization()
{
    RunBindingUnit("GLSpaceText_imp", RegisterGLSpaceText);
}

void GLSpaceText_impFinalization()
{
    FinishBindingUnit("GLSpaceText_imp");
}

} // namespace vx
