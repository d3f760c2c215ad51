#include "script/bindings/GLSpaceText_imp.h"

#include "engine/objects/GLSpaceText.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"
#include "script/core/KrellRegistration.h"

#include <cstring>
#include <map>
#include <mutex>

namespace vx {

namespace {

// The engine reads a whole message record through the parameter: only a record variable at least as large is
// handed over, copied in and back so that the record's own alignment does not matter.
void DefaultHandlerOf(TKrellSelf<TGLSpaceText> self, TKrellUntypedVar& Message)
{
    if (Message.Data == nullptr || Message.Size < sizeof(TMessage))
        throw EInvalidCast("Incompatible types");
    TMessage message;
    std::memcpy(&message, Message.Data, sizeof(TMessage));
    self->DefaultHandler(message);
    std::memcpy(Message.Data, &message, sizeof(TMessage));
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

// ---- the font manager's entries

// An entry is the manager's until its last reference goes; a later entry may take its address, and is the
// manager's own then as well.
bool HoldsEntry(const TObject* owner, const void* start, size_t& extent)
{
    const auto* manager = dynamic_cast<const TFontManager*>(owner);
    if (manager == nullptr || manager->IndexOf(const_cast<void*>(start)) < 0)
        return false;
    extent = 0;
    return true;
}

// Scripts get an entry as the number that names it: registered with no bytes to reach, so that Release takes it back
// while the entry lives and no pointer routine reads or writes through it (the record holds the manager's own
// string, handle and client list).
PFontEntry HandOutEntry(const TFontManager& manager, PFontEntry entry)
{
    RegisterBoundMemory(entry, 0, &manager, &HoldsEntry);
    return entry;
}

// The references scripts took with GetFontBase, per entry: a script's Release gives back only these, never one of
// the host's (a text object's) nor one FindFont named. An entry's count is keyed by the lists' handle the entry owns
// and forgotten when that handle dies (the entry's last reference, whoever gave it, or its manager's end), so that
// a later entry at the same address starts with none.
struct TScriptFontReferences {
    std::mutex Lock;
    std::map<const void*, int32_t> Counts;
    // The holder of the ties to the handles whose entries are counted.
    TObject Ledger;
};

TScriptFontReferences& ScriptFontReferences()
{
    static TScriptFontReferences references;
    return references;
}

void ForgetEntryReferences(TObject*, void* handle)
{
    TScriptFontReferences& r = ScriptFontReferences();
    std::lock_guard lock(r.Lock);
    r.Counts.erase(handle);
}

void* FindFontOf(TKrellSelf<TFontManager> self, const std::string& aName, TFontStyles aStyles, float aExtrusion,
                 float aAllowedDeviation, int32_t aFirstChar, int32_t aLastChar)
{
    return HandOutEntry(*self.Self,
                        self->FindFont(aName, aStyles, aExtrusion, aAllowedDeviation, aFirstChar, aLastChar));
}

// The entry keeps its clients to tell them of its end: a client a script names is taken off every entry when it
// dies first.
void ForgetClient(TObject* holder, void* client)
{
    auto* manager = static_cast<TFontManager*>(holder);
    for (int i = 0; i < manager->Count(); ++i)
        std::erase(manager->Entry(i)->Clients, static_cast<TObject*>(client));
}

void* GetFontBaseOf(TKrellSelf<TFontManager> self, const std::string& aName, TFontStyles aStyles, float aExtrusion,
                    float aAllowedDeviation, int32_t aFirstChar, int32_t aLastChar, TObject* client)
{
    PFontEntry entry = self->GetFontBase(aName, aStyles, aExtrusion, aAllowedDeviation, aFirstChar, aLastChar, client);
    TScriptFontReferences& r = ScriptFontReferences();
    TGLVirtualHandle* handle = entry->FontBase.get();
    TieHostObjects(&r.Ledger, handle, handle, &ForgetEntryReferences);
    {
        std::lock_guard lock(r.Lock);
        ++r.Counts[handle];
    }
    if (client != nullptr)
        TieHostObjects(self.Self, client, client, &ForgetClient);
    return HandOutEntry(*self.Self, entry);
}

// Only an entry of this manager is released, and only a reference a script took: a number that names none, or
// another manager's entry, is refused, and so is a Release beyond the script's references.
void ReleaseOf(TKrellSelf<TFontManager> self, void* entry, TObject* client)
{
    if (entry == nullptr)
        return;
    CheckBoundMemory(entry, 0);
    if (self->IndexOf(entry) < 0)
        throw EInvalidPointer();
    auto* fontEntry = static_cast<PFontEntry>(entry);
    TScriptFontReferences& r = ScriptFontReferences();
    {
        std::lock_guard lock(r.Lock);
        auto count = r.Counts.find(fontEntry->FontBase.get());
        if (count == r.Counts.end())
            throw EInvalidPointer("Invalid pointer: the script holds no reference to this font entry");
        if (--count->second == 0)
            r.Counts.erase(count);
    }
    self->Release(fontEntry, client);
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
    u.PointerType("PFontEntry");
    // The styles' set of the font manager's declarations, which no unit of the program's list registers before:
    // known to the declarations (and its values to scripts), not one of this unit's own registrations.
    if (GlobalDefinitionList->FindRTTITypeDef("TFontStyles") == nullptr)
        RegisterRTTIType(TypeInfoFor<TFontStyles>());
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
        c.Method<&FindFontOf>("function FindFont(const aName : String; aStyles : TFontStyles; aExtrusion : Single; "
                              "aAllowedDeviation : Single; aFirstChar, aLastChar : Integer) : PFontEntry;");
        c.Method<&GetFontBaseOf>("function GetFontBase(const aName : String; aStyles : TFontStyles; aExtrusion : "
                                 "Single; aAllowedDeviation : Single; aFirstChar, aLastChar : Integer; client : "
                                 "TObject) : PFontEntry;");
        c.Method<&ReleaseOf>("procedure Release(entry : PFontEntry; client : TObject);");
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
