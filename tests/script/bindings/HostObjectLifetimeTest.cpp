// Host objects that scripts hold while their owners, the engine or the scripts free them: no script reaches a freed
// object, frees one its owner frees, or leaves one it freed in a list that the engine walks.
#include "rtl/ClassesStrings.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

struct TScriptCase {
    const char* Statements;
    const char* Printed;
    // The error the run ended with or the one try..except caught; empty for none.
    const char* Error;
};

void RunCases(const char* declarations, std::initializer_list<TScriptCase> cases)
{
    for (const TScriptCase& k : cases) {
        SCOPED_TRACE(k.Statements);
        std::string error;
        const TPascalRun run = RunPascalProgram(std::string(declarations) + "\nbegin\n  " + k.Statements + "\nend.",
                                                nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(run.Printed, k.Printed);
        if (*k.Error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
        }
    }
}

TEST(HostObjectLifetime, AnObjectMadeWithAnOwnerThatKeepsItNotDiesWithThatOwner)
{
    // The texture does not free an image made with it as owner; the image notifies the texture of every change.
    RunCases(
        "var t: TGLTexture; m: TGLMaterial; b: TGLBlankImage; i: TGLTextureImage;",
        {
            {"t := TGLTexture.Create(nil); b := TGLBlankImage.Create(t); t.Free; b.Invalidate;", "",
             "Nil object reference in call of Invalidate"},
            {"t := TGLTexture.Create(nil); b := TGLBlankImage.Create(t); t.Free; b.Width := 4;", "",
             "Incompatible types"},
            // Freeing it again after its owner does nothing; freeing it first leaves nothing for the owner.
            {"t := TGLTexture.Create(nil); b := TGLBlankImage.Create(t); t.Free; b.Free; print 'gone';", "gone", ""},
            {"t := TGLTexture.Create(nil); b := TGLBlankImage.Create(t); b.Free; t.Free; print 'gone';", "gone", ""},
            // The owner freed by its own engine owner.
            {"m := TGLMaterial.Create(nil); b := TGLBlankImage.Create(m.Texture); m.Free; b.Invalidate;", "",
             "Nil object reference in call of Invalidate"},
            // An engine-made object freed by its owner stays dead to the script, also when a new object of
            // the same kind is made at once (most likely at the same address).
            {"m := TGLMaterial.Create(nil); i := m.Texture.Image; m.Free; m := TGLMaterial.Create(nil); "
             "i.Invalidate;",
             "", "Nil object reference in call of Invalidate"},
        });
}

TEST(HostObjectLifetime, AScriptFreesOnlyWhatItOwnsOrWhatLeavesItsOwner)
{
    RunCases("var t: TGLTexture; lib: TGLMaterialLibrary; s: TStrings;",
             {
                 {"t := TGLTexture.Create(nil); t.Image.Free;", "",
                  "Invalid pointer: TGLPersistentImage is freed by its owner"},
                 {"lib := TGLMaterialLibrary.Create(nil); lib.Materials.Free;", "",
                  "Invalid pointer: TGLLibMaterials is freed by its owner"},
                 // Refused, the object stays its owner's and works on.
                 {"t := TGLTexture.Create(nil); try t.Image.Free; except print 'refused '; end; "
                  "print t.Image.ClassName; t.Free;",
                  "refused TGLPersistentImage", "Invalid pointer: TGLPersistentImage is freed by its owner"},
                 // A collection item leaves its collection.
                 {"lib := TGLMaterialLibrary.Create(nil); lib.Materials.Add.Free; print "
                  "lib.Materials.GetLibMaterialByName('LibMaterial') = nil; lib.Free;",
                  "true", ""},
                 // A result its member hands to the caller.
                 {"s := GetGLTextureImageClassesAsStrings; s.Free; print 'freed';", "freed", ""},
             });
}

TEST(HostObjectLifetime, EngineComponentsAreFreedOnlyWhereTheirOwnerHearsOfIt)
{
    const auto owner = std::make_unique<TComponent>(nullptr);
    auto* child = new TComponent(owner.get());
    auto* sub = new TComponent(owner.get());
    sub->SetSubComponent(true);
    const auto alone = std::make_unique<TComponent>(nullptr);
    const auto list = std::make_unique<TStringList>();
    THostObjects objects({{"Child", child}, {"Sub", sub}, {"Alone", alone.get()}, {"List", list.get()}});
    RunCases("", {
                     {"Sub.Free;", "", "Invalid pointer: TComponent is freed by its owner"},
                     {"Alone.Free;", "", "Invalid pointer: TComponent is freed by its owner"},
                     {"List.Free;", "", "Invalid pointer: TStringList is freed by its owner"},
                     {"Child.Free; print 'freed';", "freed", ""},
                 });
    ASSERT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), sub);
}

TEST(HostObjectLifetime, AUserFreedWithoutUnregisteringLeavesTheUserList)
{
    RunCases("var lib: TGLMaterialLibrary; a, b: TGLLibMaterial; t: TGLTexture;",
             {
                 {"lib := TGLMaterialLibrary.Create(nil); a := lib.Materials.Add; t := TGLTexture.Create(nil); "
                  "a.RegisterUser(t); print a.IsUsed; t.Free; print a.IsUsed; a.NotifyUsers; lib.Free;",
                  "truefalse", ""},
                 // Another library material as user, freed as an item of its collection.
                 {"lib := TGLMaterialLibrary.Create(nil); a := lib.Materials.Add; b := lib.Materials.Add; "
                  "a.RegisterUser(b); b.Free; print a.IsUsed; a.NotifyUsers; lib.Free;",
                  "false", ""},
                 // The holder freed first: the user's death later touches nothing.
                 {"lib := TGLMaterialLibrary.Create(nil); a := lib.Materials.Add; t := TGLTexture.Create(nil); "
                  "a.RegisterUser(t); lib.Free; t.Free; print 'freed';",
                  "freed", ""},
                 // Unregistered, then registered again and freed.
                 {"lib := TGLMaterialLibrary.Create(nil); a := lib.Materials.Add; t := TGLTexture.Create(nil); "
                  "a.RegisterUser(t); a.UnregisterUser(t); a.RegisterUser(t); t.Free; print a.IsUsed; lib.Free;",
                  "false", ""},
             });
}

} // namespace
} // namespace vx
