// The tex-combine shader: a failing program shows one message and waits for a change, the two library materials
// of the third and fourth units (resolution, the units a driver has, a library or material going away), the
// stored form, and a quad textured through a modulating program.
#include "engine/base/GLServices.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/GLTexCombineShader.h"
#include "engine/effects/LightingShaderTestSupport.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Collects the messages shown while it lives.
class TRecordedMessages : public TGLPlatformServices {
public:
    // Registers itself as the platform services, so a message the engine shows through them lands
    // in the list. The destructor sets the services back to null, not to an earlier object, so
    // instances must not be nested.
    TRecordedMessages() { SetGLPlatformServices(this); }
    ~TRecordedMessages() override { SetGLPlatformServices(nullptr); }
    void ShowInfoMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// The number of texture units the shader is told of, while it lives.
class TFakeTextureUnits {
public:
    // glGetIntegerv is a function pointer here, so it can be swapped for Answer and put back by
    // the destructor. Only one instance may live at a time: a second would store Answer itself in
    // real_, and any other query would then call itself without end.
    explicit TFakeTextureUnits(GLint units) : saved_(glGetIntegerv)
    {
        real_ = saved_;
        units_ = units;
        // Replaced last, once real_ and units_ hold what Answer reads.
        glGetIntegerv = &Answer;
    }
    ~TFakeTextureUnits() { glGetIntegerv = saved_; }

private:
    static void Answer(GLenum name, GLint* value)
    {
        // Only the query for the number of units is faked; the rest goes on to the driver, so
        // other code sees true values.
        if (name == GL_MAX_TEXTURE_UNITS_ARB)
            *value = units_;
        else
            real_(name, value);
    }
    decltype(glGetIntegerv) saved_;
    static inline decltype(glGetIntegerv) real_ = nullptr;
    static inline GLint units_ = 0;
};

// Units count from 0. The unit has to be active for its environment to be read, and unit 0 is
// selected again so that the caller's later GL calls are not redirected.
GLint EnvOf(int unit, GLenum name)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint value = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
    glActiveTexture(GL_TEXTURE0);
    return value;
}

bool TextureOn(int unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    // GL keeps the GL_TEXTURE_2D switch for each unit separately, so the answer is for the active
    // unit.
    const bool on = glIsEnabled(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    return on;
}

class TexCombineShaderGL : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        // The texture coordinate mapping is changed only after the push, so the pop in TearDown
        // takes it back before the base fixture is torn down.
        xglPushState();
        xglMapTexCoordToMain();
    }
    void TearDown() override
    {
        xglPopState();
        TGLFixture::TearDown();
    }
    // The library lives as long as the owner passed in, which lets one test free it before the
    // shader. Both materials get a filled texture, so their units have something to enable.
    TGLMaterialLibrary* AddLibrary(TComponent* libraryOwner)
    {
        auto* library = new TGLMaterialLibrary(libraryOwner);
        for (const char* name : {"Detail", "Glow"}) {
            TGLLibMaterial* m = library->Materials()->Add();
            m->SetName(name);
            test::FillTexture(m->Material()->Texture(), TColor(0x808080));
        }
        return library;
    }
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    test::TShaderDrawing drawing;
};

TEST_F(TexCombineShaderGL, AFailingProgramShowsOneMessageUntilTheCombinersChange)
{
    TRecordedMessages shown;
    auto* shader = new TGLTexCombineShader(owner.get());
    EXPECT_EQ(shader->ShaderStyle(), ssLowLevel);
    // A valid line comes before the faulty one, which lets the test see below how far the program
    // got.
    shader->Combiners()->Add("tex1 := tex0 * tex1");
    shader->Combiners()->Add("tex0 := foo");
    // Three drawings with the same faulty program still make one pass each, but only the first may
    // show a message.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(drawing.Draw(*shader, [] {}), 1);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0], "ETextureCombinerError: invalid argument : \"foo\"");
    EXPECT_FALSE(shader->CombinersValid());
    // The line before the error was applied.
    EXPECT_EQ(EnvOf(1, GL_COMBINE_RGB), GL_MODULATE);

    shader->Combiners()->Delete(1);
    // True before anything is drawn: changing the lines clears the failed state, and the next
    // drawing finds out whether the new program works.
    EXPECT_TRUE(shader->CombinersValid());
    shader->Combiners()->Add("tex0 := col");
    drawing.Draw(*shader, [] {});
    EXPECT_EQ(shown.messages.size(), 1u);
    // tex0 := col becomes a plain replace with the primary colour, which proves that the corrected
    // program ran.
    EXPECT_EQ(EnvOf(0, GL_COMBINE_RGB), GL_REPLACE);
    EXPECT_EQ(EnvOf(0, GL_SOURCE0_RGB), GL_PRIMARY_COLOR);

    // Any property change also gives another try.
    shader->Combiners()->Add("tex0 := bar");
    // The second message of the test comes from here.
    drawing.Draw(*shader, [] {});
    EXPECT_FALSE(shader->CombinersValid());
    shader->SetDesignTimeEnabled(true);
    // The faulty line is still in the list, so this shows that the flag means "not yet failed" and
    // not "checked".
    EXPECT_TRUE(shader->CombinersValid());
    // In design state it runs only with DesignTimeEnabled.
    shader->SetDesigning(true);
    shader->SetDesignTimeEnabled(false);
    // The program is skipped in this drawing: had it run, "bar" would have brought a third message
    // and made the combiners invalid again.
    drawing.Draw(*shader, [] {});
    EXPECT_EQ(shown.messages.size(), 2u);
    EXPECT_TRUE(shader->CombinersValid());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexCombineShaderGL, LibraryNamesAreStoredAndResolvedWhenALibraryComes)
{
    auto* shader = new TGLTexCombineShader(owner.get());
    // No library is set yet, so the name is kept and the material stays null.
    shader->SetLibMaterial3Name("Detail");
    EXPECT_EQ(shader->LibMaterial3Name(), "Detail");
    EXPECT_EQ(shader->LibMaterial3(), nullptr);
    TGLMaterialLibrary* library = AddLibrary(owner.get());
    // Neither material has this name, so the fourth unit stays unresolved even when the library
    // arrives.
    shader->SetLibMaterial4Name("Absent");
    shader->SetMaterialLibrary(library);
    // An assertion, because the next line dereferences the material.
    ASSERT_EQ(shader->LibMaterial3(), library->Materials()->GetLibMaterialByName("Detail"));
    EXPECT_EQ(shader->LibMaterial3()->UserCount(), 1);
    EXPECT_EQ(shader->LibMaterial4(), nullptr);
    EXPECT_EQ(shader->LibMaterial4Name(), "Absent");
    shader->SetLibMaterial4Name("Glow");
    TGLLibMaterial* glow = library->Materials()->GetLibMaterialByName("Glow");
    EXPECT_EQ(shader->LibMaterial4(), glow);
    // Now both units use "Detail". The shader leaves "Glow" and must not register with "Detail" a
    // second time.
    shader->SetLibMaterial4Name("Detail");
    EXPECT_EQ(glow->UserCount(), 0) << "unregistered from the material it left";
    EXPECT_EQ(shader->LibMaterial3()->UserCount(), 1) << "a user once for both units";
    // The names are cleared one after the other, since the registration may go only with the last
    // unit that uses the material.
    shader->SetLibMaterial3Name("");
    EXPECT_EQ(shader->LibMaterial4()->UserCount(), 1) << "still the fourth unit's";
    shader->SetLibMaterial4Name("");
    EXPECT_EQ(library->Materials()->GetLibMaterialByName("Detail")->UserCount(), 0);
}

TEST_F(TexCombineShaderGL, TheExtraUnitsNeedMoreThanTwoAndThreeUnitsAndEnabledTextures)
{
    auto* shader = new TGLTexCombineShader(owner.get());
    shader->SetMaterialLibrary(AddLibrary(owner.get()));
    shader->SetLibMaterial3Name("Detail");
    shader->SetLibMaterial4Name("Glow");
    shader->Combiners()->Add("tex2 := tex * tex1");
    // The third unit is on from 3 units up and the fourth from 4 up; the case of 8 shows that more
    // units change nothing.
    const struct {
        GLint units;
        bool third, fourth;
    } cases[] = {{2, false, false}, {3, true, false}, {4, true, true}, {8, true, true}};
    // One shader goes through all the cases, so the number of units must be looked up anew for
    // each drawing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        bool third = false, fourth = false;
        {
            TFakeTextureUnits units(c.units);
            // The units are looked at inside the drawing callback, the only time the shader is
            // applied. Indices 2 and 3 are the third and fourth units.
            drawing.Draw(*shader, [&] {
                third = TextureOn(2);
                fourth = TextureOn(3);
            });
        }
        EXPECT_EQ(third, c.third);
        EXPECT_EQ(fourth, c.fourth);
        // After the drawing both units have to be off again, or they would texture whatever is
        // drawn next.
        EXPECT_FALSE(TextureOn(2));
        EXPECT_FALSE(TextureOn(3));
    }
    shader->LibMaterial4()->Material()->Texture()->SetDisabled(true);
    // Starts as true, so the check below passes only if the callback ran and found the unit off.
    bool fourth = true;
    drawing.Draw(*shader, [&] { fourth = TextureOn(3); });
    EXPECT_FALSE(fourth);
    // The combiner state stays after the drawing.
    EXPECT_EQ(EnvOf(2, GL_COMBINE_RGB), GL_MODULATE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexCombineShaderGL, AFreedLibraryOrMaterialLeavesNoReference)
{
    auto* shader = new TGLTexCombineShader(owner.get());
    // The library gets an owner of its own, so it can be freed while the shader lives on.
    auto libraryOwner = std::make_unique<TComponent>(nullptr);
    TGLMaterialLibrary* library = AddLibrary(libraryOwner.get());
    shader->SetMaterialLibrary(library);
    shader->SetLibMaterial3Name("Detail");
    shader->SetLibMaterial4Name("Glow");
    // A material freed on its own: its reference goes, the name stays.
    delete library->Materials()->GetLibMaterialByName("Glow");
    EXPECT_EQ(shader->LibMaterial4(), nullptr);
    EXPECT_EQ(shader->LibMaterial4Name(), "Glow");
    // With one material missing the shader still applies and draws its single pass.
    EXPECT_EQ(drawing.Draw(*shader, [] {}), 1);
    // The library freed under its own owner: names and references go.
    libraryOwner.reset();
    // The shader has to notice the library's end by itself, as nothing here resets the property.
    // Unlike after the loss of a single material, the names are emptied as well.
    EXPECT_EQ(shader->MaterialLibrary(), nullptr);
    EXPECT_EQ(shader->LibMaterial3(), nullptr);
    EXPECT_EQ(shader->LibMaterial3Name(), "");
    EXPECT_EQ(shader->LibMaterial4Name(), "");
    EXPECT_EQ(drawing.Draw(*shader, [] {}), 1);
}

// Storing and reading need no GL context, so this test does without the fixture.
TEST(TexCombineShader, CombinerLinesAndNamesAreStoredAndReadBack)
{
    TComponent owner(nullptr);
    auto* shader = new TGLTexCombineShader(&owner);
    shader->SetName("Combine");
    // One line ends in a semicolon and the other does not; both have to be stored exactly as
    // written.
    shader->Combiners()->Add("tex1 := tex0 * tex1;");
    shader->Combiners()->Add("tex0.a := ~col.a");
    shader->SetDesignTimeEnabled(true);
    // Without a library the names stand alone, and they are still stored.
    shader->SetLibMaterial3Name("Detail");
    shader->SetLibMaterial4Name("Glow");
    const std::string text = test::StoredText(shader);
    EXPECT_NE(text.find("  Combiners.Strings = (\r\n"
                        "    'tex1 := tex0 * tex1;'\r\n"
                        "    'tex0.a := ~col.a')\r\n"
                        "  DesignTimeEnabled = True\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  LibMaterial3Name = 'Detail'\r\n"
                        "  LibMaterial4Name = 'Glow'\r\n"),
              std::string::npos)
        << text;
    TMemoryStream stream;
    WriteComponentToStream(stream, shader);
    stream.SetPosition(0);
    TGLTexCombineShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    // The text puts a line end after each line, the last one included.
    EXPECT_EQ(read.Combiners()->Text(), "tex1 := tex0 * tex1;\r\ntex0.a := ~col.a\r\n");
    EXPECT_TRUE(read.DesignTimeEnabled());
    EXPECT_EQ(read.LibMaterial3Name(), "Detail");
    EXPECT_EQ(read.LibMaterial4Name(), "Glow");
}

// A full-viewport quad with a texture on unit 0 and a library material's on the third unit, multiplied.
TEST_F(TexCombineShaderGL, AModulateCombinerOfTwoTextures)
{
    auto* library = new TGLMaterialLibrary(owner.get());
    TGLLibMaterial* detail = library->Materials()->Add();
    detail->SetName("Detail");
    // A TColor holds red in its lowest byte, so 0x40C0FF is red 0xFF, green 0xC0 and blue 0x40.
    test::FillTexture(detail->Material()->Texture(), TColor(0x40C0FF));
    auto base = std::make_unique<TGLTexture>(nullptr);
    test::FillTexture(base.get(), TColor(0x80FF80));
    auto* shader = new TGLTexCombineShader(owner.get());
    shader->SetMaterialLibrary(library);
    shader->SetLibMaterial3Name("Detail");
    // Unit 0 passes its texture on unchanged. Unit 1 has no texture enabled and hands that colour
    // through, so tex1 in the next line stands for the base texture.
    shader->Combiners()->Add("tex0 := tex");
    shader->Combiners()->Add("tex2 := tex * tex1");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With identity matrices the corners at -1 and 1 fall on the edges of the viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The base texture is applied before the shader and released after it, so it stays on unit 0
    // for the whole drawing.
    base->Apply(drawing.rci);
    drawing.Draw(*shader, [] {
        glBegin(GL_QUADS);
        // Corner -1 maps to texture coordinate 0 and corner 1 to 1. Both units get their
        // coordinates before glVertex2f, which takes the current ones for the vertex.
        for (auto [x, y] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE2})
                glMultiTexCoord2f(unit, (x + 1) * 0.5f, (y + 1) * 0.5f);
            glVertex2f(static_cast<float>(x), static_cast<float>(y));
        }
        glEnd();
    });
    base->UnApply(drawing.rci);
    VX_EXPECT_GOLDEN("tex_combine_modulate");
    test::TRGBAImage image = ReadPixels();
    const uint8_t* p = image.Pixel(32, 32);
    // (0x80, 0xFF, 0x80) times (0xFF, 0xC0, 0x40), each channel a product of bytes over 255.
    EXPECT_NEAR(p[0], 0x80 * 0xFF / 255, 1);
    // Green comes to 255 * 192 / 255 = 192 and blue to 128 * 64 / 255 = 32 in whole numbers; the
    // tolerance of 1 covers rounding.
    EXPECT_NEAR(p[1], 0xFF * 0xC0 / 255, 1);
    EXPECT_NEAR(p[2], 0x80 * 0x40 / 255, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace vx
