/*
 * Exposes the cadenced time-event manager, its event collection and the single event to scripts.
 * Event lookup by name takes a Pascal ShortString, which has no direct C++ counterpart, so a small
 * argument type and a host-type mapping carry it to the engine as a std::string. The other members
 * are bound directly.
 */
#include "script/bindings/GLTimeEventsMgr_imp.h"

#include "kernel/GLTimeEventsMgr.h"
#include "script/bindings/BindingRegistry.h"

#include <cstdint>
#include <string>

namespace vx {

namespace {

// A ShortString argument as the host-call path hands it over: a length byte, then the characters.
struct TShortStringArgument {
    // One length byte plus at most 255 characters fill the 256 bytes, so the largest length a byte
    // can hold still stays inside the array.
    uint8_t Bytes[256];
    // The length comes from the first byte and not from a terminator: the bytes 3, 'a', 'b', 'c'
    // give "abc", whatever follows them, and a length of 0 gives an empty string.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(Bytes) + 1, Bytes[0]); }
};

} // namespace

// A specialisation must sit in the template's own namespace and be declared before its first use,
// so the unnamed namespace is closed here and opened again for the wrapper.
template <> struct TKrellHostType<TShortStringArgument> {
    static constexpr int32_t Id = typeSHORTSTRING;
    static constexpr int32_t Shape = 0;
};

namespace {

GLTimeEventsMgr::TTimeEvent* EventByNameOf(TKrellSelf<GLTimeEventsMgr::TTimeEvents> self,
                                           const TShortStringArgument& name)
{
    return self->EventByName(name.Text());
}

} // namespace

void RegisterGLTimeEventsMgr(TBindingUnit& u)
{
    using namespace GLTimeEventsMgr;

    u.RttiType<TTimeEventType>();
    u.RttiType<TTimeEventProc>();

    {
        using C = TGLTimeEventsMGR;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
    }
    {
        using C = TTimeEvents;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add: TTimeEvent;");
        c.Method<&EventByNameOf>("function EventByName(name:ShortString): TTimeEvent;");
        c.Method<&C::FindItemID>("function FindItemID(ID: Integer): TTimeEvent;");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[index : Integer]:TTimeEvent; Default;");
    }
    {
        using C = TTimeEvent;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Property<&C::TickCount, nullptr>("TickCount", "Cardinal");
        c.Property<&C::ElapsedTime, nullptr>("ElapsedTime", "Double");
    }
}

void GLTimeEventsMgr_impInitialization()
{
    RunBindingUnit("GLTimeEventsMgr_imp", RegisterGLTimeEventsMgr);
}

void GLTimeEventsMgr_impFinalization()
{
    FinishBindingUnit("GLTimeEventsMgr_imp");
}

} // namespace vx
