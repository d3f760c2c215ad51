/*
 * Registers two bitmap font classes for scripts, one built around Windows fonts and one that can
 * also be loaded from and saved to a file. Both go into the same binding unit, so one
 * RunBindingUnit call covers them.
 */
#include "script/bindings/GLWindowsFont_imp.h"

#include "engine/objects/GLWindowsFont.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLWindowsFont(TBindingUnit& u)
{
    {
        using C = TGLWindowsBitmapFont;
        // Each class has its own block, which lets the alias C and the reference c be declared
        // afresh for the next one.
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FontTextureHeight>("function FontTextureHeight : Integer;");
        c.Method<&C::FontTextureWidth>("function FontTextureWidth : Integer;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
    }
    {
        using C = TGLStoredBitmapFont;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const aFileName : String);");
        c.Method<&C::LoadWindowsFont>("procedure LoadWindowsFont; override;");
        // NotifyChange is bound for both classes, each time through that class's own C, so a
        // change to its script signature must be made in both blocks.
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const aFileName : String);");
    }
}

void GLWindowsFont_impInitialization()
{
    RunBindingUnit("GLWindowsFont_imp", RegisterGLWindowsFont);
}

void GLWindowsFont_impFinalization()
{
    FinishBindingUnit("GLWindowsFont_imp");
}

} // namespace vx
