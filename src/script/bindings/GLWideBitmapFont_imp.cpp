/*
 * Exposes the wide bitmap font class to scripts through a single registration function, which the
 * start-up function passes to RunBindingUnit. Members are bound directly, with no wrappers in
 * between.
 */
#include "script/bindings/GLWideBitmapFont_imp.h"

#include "engine/objects/GLWideBitmapFont.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLWideBitmapFont(TBindingUnit& u)
{
    using C = TGLWideBitmapFont;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    // Both Encode overloads are const, so const must be part of the cast type. This one turns a
    // single char16_t into a char; the next turns a whole std::u16string into a std::string.
    c.Method<static_cast<char (C::*)(char16_t) const>(&C::Encode)>(
        "Function Encode(const AWideChar : WideChar) : Char; overload;");
    c.Method<static_cast<std::string (C::*)(const std::u16string&) const>(&C::Encode)>(
        "Function Encode(const AWideString : WideString) : String; overload;");
    c.Method<&C::FontTextureHeight>("function FontTextureHeight : Integer;");
    c.Method<&C::FontTextureWidth>("function FontTextureWidth : Integer;");
    c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
}

void GLWideBitmapFont_impInitialization()
{
    RunBindingUnit("GLWideBitmapFont_imp", RegisterGLWideBitmapFont);
}

void GLWideBitmapFont_impFinalization()
{
    FinishBindingUnit("GLWideBitmapFont_imp");
}

} // namespace vx
