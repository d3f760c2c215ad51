// The material binding unit: what it registers, against the golden written from its list, and scripts that build
// library materials from picture files and graphics, find and name them, register their users through each
// overload, link materials to them and keep a shader's settings.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "TextureImageFixtures.h"
#include "TextureMaterialFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vx {
namespace {

// The callback copies the scripter's Error description into error. That keeps the message of an
// exception the script has caught itself, when run.Error stays empty; the tests below check the
// two separately.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

// Both sides are lists of lines, compared in order, so a registration that moves fails just as one
// that changes does.
TEST(MaterialBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/GLMaterialBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GLMaterial_imp"});
    // Without this an empty golden and an empty dump would match and the test would pass with
    // nothing compared.
    ASSERT_FALSE(golden.empty());
    // The loop runs to the longer list and "<end>" stands in for the shorter one, so a missing or
    // an extra registration fails at its own line instead of being cut off or read out of range.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

// A picture file in a folder of its own, removed with it.
class TPictureFile {
public:
    TPictureFile(int width, int height)
    {
        // The object's own address is part of the folder's name, so two fixtures alive at once in
        // a process never share a folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("vx_material_bindings_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        // The folder has to exist before the picture is written into it.
        std::filesystem::create_directories(folder_);
        WriteBitmapFile(Path(), width, height);
    }
    // Removes everything in the folder, including what a test has put beside the picture, such as
    // the library saved by the load and save test.
    ~TPictureFile() { std::filesystem::remove_all(folder_); }
    std::string Path() const { return (folder_ / "wall.bmp").string(); }
    std::string Folder() const { return folder_.string(); }

private:
    std::filesystem::path folder_;
};

TEST(MaterialBindings, TextureMaterialsFromAPictureFileAndAGraphic)
{
    const TPictureFile file(4, 2);
    // The test owns the graphic and hands the script a bare pointer. It is declared before
    // objects, so it is destroyed after them.
    const std::unique_ptr<TObject> graphic(NewBitmapGraphic(8, 16));
    THostObjects objects({{"Graphic", graphic.get()}});
    // print puts nothing between values, so the script prints a blank between groups: Wall, true,
    // TGLPersistentImage, 4 and 2 come out as WalltrueTGLPersistentImage42. The last line's true
    // comes from looking up 'wall' and getting nil: material names are matched by case.
    const TPascalRun run = RunPascalProgram(
        "var lib: TGLMaterialLibrary; a, b, c: TGLLibMaterial;\nbegin\n"
        "  lib := TGLMaterialLibrary.Create(nil);\n"
        "  a := lib.AddTextureMaterial('Wall', '" +
        file.Path() +
        "');\n"
        "  print a.Name; print a.Material.Texture.Enabled; print a.Material.Texture.GetImageClassName;\n"
        "  print a.Material.Texture.Image.Width; print a.Material.Texture.Image.Height; print ' ';\n"
        "  b := lib.AddTextureMaterial('Wall', '" +
        file.Path() +
        "', False);\n"
        "  print b.Name; print b.Material.Texture.GetImageClassName; print ' ';\n"
        "  c := lib.AddTextureMaterial('Tile', Graphic);\n"
        "  print c.Material.Texture.Image.Width; print c.Material.Texture.Image.Height; print ' ';\n"
        "  print lib.Materials.IndexOf(c); print lib.LibMaterialByName('Wall1') = b;\n"
        "  print lib.TextureByName('Tile') = c.Material.Texture; print lib.GetNameOfTexture(a.Material.Texture);\n"
        "  print lib.GetNameOfLibMaterial(c); print lib.LibMaterialByName('wall') = nil;\n"
        "  lib.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The default is a persistent image holding the file's 4 x 2 picture; the second name is made unique and its
    // image only names the file; the graphic's material is the third.
    EXPECT_EQ(run.Printed, "WalltrueTGLPersistentImage42 Wall1TGLPicFileImage 816 2truetrueWallTiletrue");
}

TEST(MaterialBindings, TheCollectionFindsNamesAndChecksItsIndexes)
{
    const std::unique_ptr<TObject> names(NewStringList({}));
    THostObjects objects({{"Names", names.get()}});
    std::string error;
    // The second group prints IndexOf(b) = 1, two lookups that reach b, then material index 1 for
    // b and texture index 0 for a. In the matrix group 2 is the scale still held by the material
    // and 5 the value put into the copy m. No material has a user, so DeleteUnusedMaterials
    // empties the list: IndexOf(a) gives -1 and reading Items[0] raises, which the script catches.
    const TPascalRun run =
        RunCatching("var lib: TGLMaterialLibrary; l: TGLLibMaterials; a, b: TGLLibMaterial; m: TMatrix;\nbegin\n"
                    "  lib := TGLMaterialLibrary.Create(nil); l := lib.Materials;\n"
                    "  a := l.Add; a.Name := 'Wall'; b := TGLLibMaterial.Create(l); b.Name := 'Wall';\n"
                    "  print b.Name; print l.MakeUniqueName('Wall'); print l.MakeUniqueName('Roof'); print ' ';\n"
                    "  print l.IndexOf(b); print l.GetLibMaterialByName('Wall1') = b; print l.FindItemID(1) = b;\n"
                    "  print l.GetMaterialIndex(b.Material); print l.GetTextureIndex(a.Material.Texture);\n"
                    "  print l.GetNameOfLibMaterial(b); print l.Owner = lib; print ' ';\n"
                    "  print a.NameHashKey; print ' '; print a.TextureMatrixIsIdentity;\n"
                    "  a.TextureScale.X := 2; print a.TextureMatrixIsIdentity;\n"
                    "  m := a.TextureMatrix; m[0][0] := 5; print a.TextureMatrix[0][0]; print m[0][0]; print ' ';\n"
                    "  l.SetNamesToTStrings(Names);\n"
                    "  l.Items[0] := b; print l.Items[0].Name; print ' ';\n"
                    "  l.DeleteUnusedMaterials; print l.IndexOf(a); print ' ';\n"
                    "  try\n    print l.Items[0] = nil;\n  except\n    print 'caught';\n  end;\n"
                    "  lib.Free;\n"
                    "end.",
                    error);
    EXPECT_EQ(run.Error, "");
    // The second "Wall" became Wall1; 'Wall' hashes to 4 -> 2*4+87 = 95 -> 287 -> 682 -> 1472; the texture scale
    // makes the matrix, and a copy of it changed leaves the material's; Items[0] := b copies b into a under a name
    // of its own (Wall1 is taken).
    EXPECT_EQ(run.Printed, "Wall1Wall2Roof 1truetrue10Wall1true 1472 truefalse25 Wall11 -1 caught");
    // The script caught this exception, so its text is found here and not in run.Error.
    EXPECT_EQ(error, "List index out of bounds (0)");
    // The names were copied out before Items[0] := b renamed the first material, hence Wall and
    // not Wall11.
    EXPECT_EQ(StringsOf(names.get()), (std::vector<std::string>{"Wall", "Wall1"}));

    // Each row is one statement for the script below and the exact message it must raise. A
    // texture is no collection to create a material in, and GetLibMaterial of an unlinked material
    // is nil, so the last row registers a nil user.
    struct Refusal {
        const char* Statement;
        const char* Error;
    } refusals[] = {
        {"a := TGLLibMaterial.Create(x);", "Invalid class typecast"},
        {"lib.Materials.SetNamesToTStrings(nil);", "Invalid pointer"},
        {"lib.LoadFromStream(nil);", "Invalid pointer"},
        {"a := lib.Materials.Add; a.RegisterUser(a.Material.GetLibMaterial);", "Invalid pointer"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.Statement);
        // The statement runs inside try..finally, so x and lib are freed although the exception
        // goes on to end the script. That is why the message is compared and run.Error is not
        // expected to be empty.
        RunCatching(
            std::string("var lib: TGLMaterialLibrary; a: TGLLibMaterial; x: TGLTextureEx;\nbegin\n"
                        "  lib := TGLMaterialLibrary.Create(nil); x := TGLTextureEx.Create(nil);\n  try\n    ") +
                r.Statement + "\n  finally\n    x.Free; lib.Free;\n  end;\nend.",
            error);
        EXPECT_EQ(error, r.Error);
    }
    // Assigning to NameHashKey has to end in an error; which one is left open.
    EXPECT_NE(RunPascalProgram("var a: TGLLibMaterial;\nbegin\n  a.NameHashKey := 3;\nend.").Error, "");
}

TEST(MaterialBindings, UsersRegisterAndLeaveThroughEachOverload)
{
    const std::unique_ptr<TComponent> shader(NewQuietShader());
    // reinterpret_cast does not adjust the pointer, so this holds only while TObject lies at the
    // very start of TComponent.
    THostObjects objects({{"Shader", reinterpret_cast<TObject*>(shader.get())}});
    // The names are spliced into the script as the argument of RegisterUser and UnregisterUser: a
    // TGLMaterial, a TGLLibMaterial and a shader, so each round resolves to a different overload.
    for (const char* user : {"mat", "n", "Shader"}) {
        SCOPED_TRACE(user);
        std::string error;
        const std::string u(user);
        // IsUsed goes false, true, false around one registration and its removal. Then the same
        // user is registered twice: the second call must raise, which prints ' twice'. The closing
        // UnregisterUser pairs with the registration that succeeded, so m has no user left when
        // mat and lib are freed.
        const TPascalRun run =
            RunCatching("var lib: TGLMaterialLibrary; m, n: TGLLibMaterial; mat: TGLMaterial;\nbegin\n"
                        "  lib := TGLMaterialLibrary.Create(nil); m := lib.Materials.Add; n := lib.Materials.Add;\n"
                        "  mat := TGLMaterial.Create(nil);\n"
                        "  print m.IsUsed; m.RegisterUser(" +
                            u + "); print m.IsUsed; m.UnregisterUser(" + u + "); print m.IsUsed;\n  m.RegisterUser(" +
                            u + ");\n  try\n    m.RegisterUser(" + u +
                            ");\n  except\n    print ' twice';\n  end;\n  m.UnregisterUser(" + u +
                            ");\n  mat.Free; lib.Free;\nend.",
                        error);
        EXPECT_EQ(run.Printed, "falsetruefalse twice");
    }
}

TEST(MaterialBindings, LinksToLibraryMaterialsMayNotCloseACircle)
{
    std::string error;
    // The blend modes are set on m.Material but read through mat: bmOpaque gives false, bmAdditive
    // true. With n linked to m, linking m to n would close a circle of two and linking m to itself
    // a circle of one; both raise. mat is unlinked before the last IsUsed, so the true printed
    // there can come only from n.
    const TPascalRun run =
        RunCatching("var lib: TGLMaterialLibrary; m, n: TGLLibMaterial; mat: TGLMaterial;\nbegin\n"
                    "  lib := TGLMaterialLibrary.Create(nil); m := lib.Materials.Add; n := lib.Materials.Add;\n"
                    "  mat := TGLMaterial.Create(nil);\n"
                    "  print mat.MaterialIsLinkedToLib; mat.QuickAssignMaterial(lib, m);\n"
                    "  print mat.MaterialIsLinkedToLib; print mat.GetLibMaterial = m; print "
                    "mat.GetActualPrimaryMaterial = m.Material;\n"
                    "  print m.IsUsed; print ' ';\n"
                    "  m.Material.BlendingMode := bmOpaque; print mat.Blended; m.Material.BlendingMode := bmAdditive; "
                    "print mat.Blended;\n"
                    "  n.Material.QuickAssignMaterial(lib, m); print ' '; print n.Material.GetLibMaterial = m;\n"
                    "  try\n    m.Material.QuickAssignMaterial(lib, n);\n  except\n    print ' circle';\n  end;\n"
                    "  try\n    m.Material.QuickAssignMaterial(lib, m);\n  except\n    print ' itself';\n  end;\n"
                    "  print ' '; print m.Material.MaterialIsLinkedToLib;\n"
                    "  mat.QuickAssignMaterial(nil, nil); print mat.MaterialIsLinkedToLib; print m.IsUsed;\n"
                    "  mat.Free; lib.Free;\n"
                    "end.",
                    error);
    EXPECT_EQ(run.Error, "");
    // A linked material answers with its library material's; a link back to m, directly or through n, is refused
    // and m stays unlinked; n is still linked to m, so m is used.
    EXPECT_EQ(run.Printed, "falsetruetruetruetrue falsetrue true circle itself falsefalsetrue");
    // The expected text is 42 characters long; whatever the message says after it is not compared.
    EXPECT_EQ(error.substr(0, 42), "Error: Cyclic material reference detected!");
}

TEST(MaterialBindings, AShadersSettings)
{
    const std::unique_ptr<TComponent> shader(NewQuietShader());
    THostObjects objects({{"Shader", reinterpret_cast<TObject*>(shader.get())}});
    std::string error;
    // The ordinals run together: 1 and 1 at first, 2 and 0 after the assignments, then true for
    // ShaderSupported. TGLShader.Create stands last because its exception is not caught and ends
    // the script; what was printed before it is still in run.Printed.
    const TPascalRun run =
        RunCatching("var s: TShininess;\nbegin\n"
                    "  print Ord(Shader.ShaderStyle); print Ord(Shader.FailedInitAction);\n"
                    "  Shader.ShaderStyle := ssReplace; Shader.FailedInitAction := fiaSilentDisable;\n"
                    "  print Ord(Shader.ShaderStyle); print Ord(Shader.FailedInitAction);\n"
                    "  print Shader.ShaderSupported; s := 100; print ' '; print s;\n"
                    "  TGLShader.Create(nil);\n"
                    "end.",
                    error);
    // ssLowLevel and fiaRaiseStandardException at first.
    EXPECT_EQ(run.Printed, "1120true 100");
    EXPECT_EQ(error, "Cannot create an instance of TGLShader");
}

TEST(MaterialBindings, ALibrarySavedAndLoadedByAScript)
{
    const TPictureFile file(4, 2);
    // Saved in the picture's folder, so the destructor of file removes the library as well.
    const std::string saved = file.Folder() + "/library.glml";
    // The width of 4 shows that the picture came back with the material and not just its name.
    // After the second load Plain is still at index 1, and reading Materials[2] raises, which
    // prints ' two'.
    const TPascalRun run =
        RunPascalProgram("var lib, other: TGLMaterialLibrary;\nbegin\n"
                         "  lib := TGLMaterialLibrary.Create(nil);\n"
                         "  lib.AddTextureMaterial('Wall', '" +
                         file.Path() +
                         "');\n"
                         "  lib.Materials.Add.Name := 'Plain';\n"
                         "  lib.SaveToFile('" +
                         saved +
                         "');\n"
                         "  other := TGLMaterialLibrary.Create(nil);\n"
                         "  other.LoadFromFile('" +
                         saved +
                         "');\n"
                         "  print other.Materials[0].Name;\n"
                         "  print other.Materials[1].Name;\n"
                         "  print other.Materials[0].Material.Texture.Image.Width;\n"
                         "  other.AddMaterialsFromFile('" +
                         saved +
                         "'); print ' '; print other.Materials.IndexOf(other.LibMaterialByName('Plain'));\n"
                         "  try\n    print other.Materials[2] = nil;\n  except\n    print ' two';\n  end;\n"
                         "  lib.Free; other.Free;\n"
                         "end.");
    EXPECT_EQ(run.Error, "");
    // Adding the same names again updates them in place: still two.
    EXPECT_EQ(run.Printed, "WallPlain4 1 two");
}

// Within a frame a script colours its own drawing with a library material and with a material of its own: the left
// half of the view red, the right half blue, each applied once (UnApply asks for no second pass). A record the
// script built, a face the state cache has no slot for and a material named by no library are refused or answered.
TEST(MaterialBindings, MaterialsAppliedWithTheFramesRecord)
{
    // Declared before objects, so the stage and viewer handed to the script outlive the table that
    // points to them.
    TStageScene scene;
    THostObjects objects({{"Stage", scene.Stage()}, {"Viewer", scene.Viewer()}});
    std::string error;
    // The script's main part builds both materials before it renders, since Draw uses them during
    // mv.Render, and frees them only afterwards. With moNoLighting the diffuse colour reaches the
    // pixels unshaded. The quads stop 0.05 short of the middle on either side, so they never
    // overlap. The variable r was never filled by a frame, so m.Apply(r) must raise.
    const TPascalRun run = RunCatching(
        "var d: TGLBaseSceneObject; mv: TGLMemoryViewer; lib: TGLMaterialLibrary; m: TGLMaterial;\n"
        "  r: TRenderContextInfo;\n"
        "procedure Quad(x0, x1: Single);\nbegin\n"
        "  glBegin(GL_QUADS); glVertex3f(x0, -4, 0); glVertex3f(x1, -4, 0); glVertex3f(x1, 4, 0);\n"
        "  glVertex3f(x0, 4, 0); glEnd;\nend;\n"
        "procedure Draw(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n"
        "  print lib.ApplyMaterial('Red', rci); Quad(-8, -0.05); print lib.UnApplyMaterial(rci);\n"
        "  m.Apply(rci); Quad(0.05, 8); print m.UnApply(rci); print ' ';\n"
        "  print lib.ApplyMaterial('None', rci); print ' ';\n"
        "  try\n    m.FrontProperties.Apply(rci, GL_FRONT_AND_BACK);\n  except\n    print 'face ';\n  end;\n"
        "end;\n"
        "begin\n"
        "  lib := TGLMaterialLibrary.Create(nil);\n"
        "  with lib.Materials.Add do begin\n    Name := 'Red'; Material.MaterialOptions := [moNoLighting];\n"
        "    Material.FrontProperties.Diffuse.SetColor(1, 0, 0);\n  end;\n"
        "  m := TGLMaterial.Create(nil); m.MaterialOptions := [moNoLighting];\n"
        "  m.FrontProperties.Diffuse.SetColor(0, 0, 1);\n"
        "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Draw;\n"
        "  mv := Viewer; mv.Buffer.BackgroundColor := 0; mv.Render(nil);\n"
        "  try\n    m.Apply(r);\n  except\n    print 'built';\n  end;\n"
        "  m.Free; lib.Free;\n"
        "end.",
        error);
    EXPECT_EQ(run.Error, "");
    // ApplyMaterial finds Red (true), and both UnApply calls answer false, which means no further
    // pass. The unknown name None gives false without raising. Each part appears once, so Draw ran
    // once.
    EXPECT_EQ(run.Printed, "truefalsefalse false face built");
    // error holds the message of the last exception, the one for r; the earlier one for the face
    // has been overwritten.
    EXPECT_EQ(error, "Invalid render context");
    // Columns 12 and 52 lie well to either side of the middle of the 64 pixel wide view, at 32.
    // Rows 8, 32 and 56 show that the colours reach from near one edge to near the other. The
    // background is black, so a pixel that no quad covered would fail on both sides.
    test::TRGBAImage image = SnapshotOfBuffer(scene.Buffer());
    for (int y : {8, 32, 56}) {
        const uint8_t* left = image.Pixel(12, y);
        const uint8_t* right = image.Pixel(52, y);
        EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{255, 0, 0})) << y;
        EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{0, 0, 255})) << y;
    }
}

} // namespace
} // namespace vx
