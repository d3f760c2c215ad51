// The GLSL bump and diffuse-specular shaders without drawing: texture names and the material library, the
// library's materials and the library itself going, the settings interface and the stored form.
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLBumpShader.h"
#include "engine/effects/GLSLDiffuseSpecularShader.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
namespace {

// Checks the GLSL lighting shaders as components, with no GL context. The fixture holds a library
// of three named materials and a second one with a foreign material, so a test can tell textures
// that belong to the shader's library from those that do not. A texture name is looked up in the
// library; without one it waits until a library is assigned. The shaders outlive materials and
// libraries in several tests and must drop their pointers when these go. AsText and ReadText turn
// a component into its text form and back, which the storage tests build on.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// The way back from AsText: the text becomes the binary form, which is then read into an existing
// component. Objects nested in the text are created along the way and can be found in that
// component afterwards.
void ReadText(const std::string& text, TComponent* into)
{
    TStringStream textStream(text);
    TMemoryStream binary;
    ObjectTextToBinary(textStream, binary);
    // The conversion leaves the position at the end of what it wrote.
    binary.SetPosition(0);
    ReadComponentFromStream(binary, into);
}

// Checks the class of an exception along with its message, where ErrorOf gives the message alone.
// An exception of another class comes back with a prefix, so comparing with the bare message
// fails.
template <class E> std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        // The handler for E has to stand before the general one, because the first handler that
        // fits is taken.
        return e.Message();
    } catch (const Exception& e) {
        return "other class: " + e.Message();
    }
    return "(no error)";
}

class LightingShaderNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made without an owner component, so the smart pointer alone frees it and a test may
        // destroy it halfway with reset.
        library = std::make_unique<TGLMaterialLibrary>(nullptr);
        library->SetName("Lib");
        for (const char* name : {"Normal", "Specular", "Base"})
            library->Materials()->Add()->SetName(name);
        // Holds a material the first library does not know. Its texture stays alive when the first
        // library is destroyed.
        other = std::make_unique<TGLMaterialLibrary>(nullptr);
        other->Materials()->Add()->SetName("Foreign");
    }
    TGLTexture* TextureOf(const char* name) const { return library->TextureByName(name); }

    std::unique_ptr<TGLMaterialLibrary> library;
    std::unique_ptr<TGLMaterialLibrary> other;
};

TEST_F(LightingShaderNames, ANameWithoutALibraryRaisesOutsideLoadingAndWaitsWhileLoading)
{
    const std::string message = "Error: Material Library not defined!";
    TGLSLMLBumpShaderMT bump(nullptr);
    // Each setter raises its error but has stored the name already, as the readers show
    // afterwards.
    EXPECT_EQ(MessageOf<EGLSLBumpShaderException>([&] { bump.SetNormalTextureName("Normal"); }), message);
    EXPECT_EQ(MessageOf<EGLSLBumpShaderException>([&] { bump.SetSpecularTextureName("Specular"); }), message);
    EXPECT_EQ(MessageOf<EGLSLBumpShaderException>([&] { bump.SetMainTextureName("Base"); }), message);
    // The names wait all the same, and the bump readers answer them.
    EXPECT_EQ(bump.NormalTextureName(), "Normal");
    EXPECT_EQ(bump.SpecularTextureName(), "Specular");
    EXPECT_EQ(bump.MainTextureName(), "Base");
    EXPECT_EQ(bump.NormalTexture(), nullptr);
    // Assigning the library looks up all the waiting names at once, with no second call of the
    // name setters.
    bump.SetMaterialLibrary(library.get());
    EXPECT_EQ(bump.NormalTexture(), TextureOf("Normal"));
    EXPECT_EQ(bump.SpecularTexture(), TextureOf("Specular"));
    EXPECT_EQ(bump.MainTexture(), TextureOf("Base"));
    EXPECT_EQ(bump.GetMaterialLibrary(), library.get());
    // An empty name clears; an unknown one raises in the library.
    bump.SetSpecularTextureName("");
    EXPECT_EQ(bump.SpecularTexture(), nullptr);
    EXPECT_EQ(bump.SpecularTextureName(), "");
    EXPECT_EQ(ErrorOf([&] { bump.SetNormalTextureName("None"); }),
              "Error: Material \"None\" not found in current Material Library!");

    // The diffuse-specular reader answers the library only.
    TGLSLDiffuseSpecularShaderMT ds(nullptr);
    EXPECT_EQ(MessageOf<EGLSLDiffuseSpecularShaderException>([&] { ds.SetMainTextureName("Base"); }), message);
    // The name is not lost, only not answered: the reader finds it by looking the texture up in
    // the library, and there is none yet. Once the library is set, both the texture and its name
    // appear.
    EXPECT_EQ(ds.MainTextureName(), "");
    ds.SetMaterialLibrary(library.get());
    EXPECT_EQ(ds.MainTexture(), TextureOf("Base"));
    EXPECT_EQ(ds.MainTextureName(), "Base");
    EXPECT_EQ(ds.GetMaterialLibrary(), library.get());

    // A nil library forgets the waiting names and keeps the textures.
    TGLSLBumpShader waiting(nullptr);
    waiting.SetMaterialLibrary(library.get());
    waiting.SetNormalTextureName("Normal");
    // The texture pointer survives, but its name can no longer be answered without a library to
    // search.
    waiting.SetMaterialLibrary(nullptr);
    EXPECT_EQ(waiting.NormalTexture(), TextureOf("Normal"));
    EXPECT_EQ(waiting.NormalTextureName(), "");
    EXPECT_EQ(ErrorOf([&] { waiting.SetSpecularTextureName("Specular"); }), message);
    // The library is nil already, yet assigning nil again still forgets the name that waits. That
    // is why the library assigned next resolves nothing.
    waiting.SetMaterialLibrary(nullptr);
    EXPECT_EQ(waiting.SpecularTextureName(), "");
    waiting.SetMaterialLibrary(library.get());
    EXPECT_EQ(waiting.SpecularTexture(), nullptr);
}

TEST_F(LightingShaderNames, AWorldReadWithTheNamesBeforeTheLibraryResolvesThem)
{
    // A plain component serves as the world, and the objects in the text become its children.
    TComponent root(nullptr);
    // The names come before the library reference, and the library object itself comes last. A
    // name setter therefore runs with no library while loading, where it must wait and not raise,
    // and the reference can be settled only once the library exists.
    ReadText("object Root: TComponent\r\n"
             "  object Bump: TGLSLMLBumpShaderMT\r\n"
             "    MainTextureName = 'Base'\r\n"
             "    NormalTextureName = 'Normal'\r\n"
             "    SpecularTextureName = 'Specular'\r\n"
             "    MaterialLibrary = Lib\r\n"
             "  end\r\n"
             "  object Shader: TGLSLDiffuseSpecularShaderMT\r\n"
             "    MainTextureName = 'Base'\r\n"
             "  end\r\n"
             "  object Lib: TGLMaterialLibrary\r\n"
             "    Materials = <\r\n"
             "      item\r\n        Name = 'Normal'\r\n      end\r\n"
             "      item\r\n        Name = 'Specular'\r\n      end\r\n"
             "      item\r\n        Name = 'Base'\r\n      end>\r\n"
             "  end\r\n"
             "end\r\n",
             &root);
    // The library has to be the one read from the text, not the fixture's, which bears the same
    // name. The casts also check that each object was created with the class the text names.
    auto* lib = dynamic_cast<TGLMaterialLibrary*>(root.FindComponent("Lib"));
    auto* bump = dynamic_cast<TGLSLMLBumpShaderMT*>(root.FindComponent("Bump"));
    auto* ds = dynamic_cast<TGLSLDiffuseSpecularShaderMT*>(root.FindComponent("Shader"));
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(bump, nullptr);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(bump->MaterialLibrary(), lib);
    EXPECT_EQ(bump->NormalTexture(), lib->TextureByName("Normal"));
    EXPECT_EQ(bump->SpecularTexture(), lib->TextureByName("Specular"));
    EXPECT_EQ(bump->MainTexture(), lib->TextureByName("Base"));
    // The diffuse-specular shaders store no library: the name waits for the one the program gives them.
    EXPECT_EQ(ds->MainTexture(), nullptr);
    ds->SetMaterialLibrary(lib);
    EXPECT_EQ(ds->MainTexture(), lib->TextureByName("Base"));
}

TEST_F(LightingShaderNames, RemovingTheLibraryClearsOnlyItsTexturesAndTheReference)
{
    TGLTexture* foreign = other->TextureByName("Foreign");
    // Makes sure the foreign texture is really unknown to the first library, as the rest of the
    // test rests on that.
    EXPECT_EQ(library->Materials()->GetTextureIndex(foreign), -1);
    TGLSLBumpShaderMT bump(nullptr);
    bump.SetMaterialLibrary(library.get());
    bump.SetNormalTextureName("Normal");
    // Assigned by pointer, so the shader holds a texture that its own library does not contain.
    bump.SetSpecularTexture(foreign);
    bump.SetMainTextureName("Base");
    TGLSLDiffuseSpecularShaderMT ds(nullptr);
    ds.SetMaterialLibrary(library.get());
    ds.SetMainTextureName("Base");
    TGLSLDiffuseSpecularShaderMT dsForeign(nullptr);
    // This shader refers to the library but takes its only texture from elsewhere: losing the
    // library must clear the reference and leave the texture.
    dsForeign.SetMaterialLibrary(library.get());
    dsForeign.SetMainTexture(foreign);

    // The shaders outlive the library here. Its destruction has to reach each of them, or they
    // would keep pointers into freed memory.
    library.reset();
    EXPECT_EQ(bump.MaterialLibrary(), nullptr);
    EXPECT_EQ(bump.NormalTexture(), nullptr);
    EXPECT_EQ(bump.MainTexture(), nullptr);
    // The foreign texture still exists in the other library, so the pointer stays valid and must
    // not be cleared along with the rest.
    EXPECT_EQ(bump.SpecularTexture(), foreign);
    EXPECT_EQ(ds.MaterialLibrary(), nullptr);
    EXPECT_EQ(ds.MainTexture(), nullptr);
    EXPECT_EQ(dsForeign.MainTexture(), foreign);
    EXPECT_EQ(dsForeign.MaterialLibrary(), nullptr);
}

TEST_F(LightingShaderNames, FreeingALibraryMaterialClearsTheTextureItHeld)
{
    TGLSLMLBumpShaderMT bump(nullptr);
    bump.SetMaterialLibrary(library.get());
    bump.SetNormalTextureName("Normal");
    bump.SetSpecularTextureName("Specular");
    bump.SetMainTextureName("Base");
    TGLSLDiffuseSpecularShaderAM ds(nullptr);
    ds.SetMaterialLibrary(library.get());
    // Given by pointer and not by name. The shader must still learn when the material that owns
    // the texture goes.
    ds.SetMainTexture(TextureOf("Base"));

    // Deleting the material directly has to clear just the one pointer that leads to it. The
    // textures of the other two materials stay.
    delete library->LibMaterialByName("Specular");
    EXPECT_EQ(bump.SpecularTexture(), nullptr);
    EXPECT_EQ(bump.NormalTexture(), TextureOf("Normal"));
    EXPECT_EQ(bump.MainTexture(), TextureOf("Base"));
    // Two shaders hold this texture, and both have to let go of it.
    delete library->LibMaterialByName("Base");
    EXPECT_EQ(bump.MainTexture(), nullptr);
    EXPECT_EQ(ds.MainTexture(), nullptr);
    // Frees the one material left, which must have the same effect as deleting it singly. The
    // reference to the library itself stays, since the library lives on.
    library->Materials()->Clear();
    EXPECT_EQ(bump.NormalTexture(), nullptr);
    EXPECT_EQ(bump.MaterialLibrary(), library.get());

    // A shader that has left the library hears nothing of it any more.
    library->Materials()->Add()->SetName("Again");
    bump.SetMaterialLibrary(library.get());
    bump.SetNormalTextureName("Again");
    // Moves the shader to the other library while it still holds a texture of the old one.
    bump.SetMaterialLibrary(other.get());
    delete library->LibMaterialByName("Again");
    EXPECT_EQ(bump.NormalTexture(), nullptr) << "the old library still holds the texture";
    bump.SetNormalTextureName("Foreign");
    // The shader now belongs to the other library, so destroying the old one must leave the newly
    // resolved texture alone.
    library.reset();
    EXPECT_EQ(bump.NormalTexture(), other->TextureByName("Foreign"));
}

TEST(LightingShaderTexts, ConstantsAreWrittenInFixedNotationRoundingHalvesAwayFromZero)
{
    // 0.25 at one decimal is 2.5 tenths and goes up to 0.3, where rounding halves to even would
    // give 0.2. -0.025 becomes -0.03 likewise. -0.004 rounds to zero and is written without its
    // minus sign.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.75, 1, "0.8"},     {0.7, 1, "0.7"},    {0.25, 1, "0.3"},    {0.625, 1, "0.6"},
        {1, 1, "1.0"},        {12.34, 1, "12.3"}, {0.04, 2, "0.04"},   {-0.02, 2, "-0.02"},
        {-0.025, 2, "-0.03"}, {0.05, 2, "0.05"},  {-0.004, 2, "0.00"}, {0.004f, 2, "0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramConstantText(c.value, c.decimals), c.text) << c.value;
    // ((n - 1) × compensation + 1) / n
    EXPECT_EQ(LightCompensationFactor(2, 0.5f), 0.75);
    // (2 * 0.5 + 1) / 3 = 2 / 3 has no exact binary form, so this one is compared with a
    // tolerance, unlike 0.75 and 1.
    EXPECT_DOUBLE_EQ(LightCompensationFactor(3, 0.5f), 2.0 / 3);
    // With one light the compensation drops out: (0 * 0.5 + 1) / 1 = 1.
    EXPECT_EQ(LightCompensationFactor(1, 0.5f), 1.0);
}

TEST_F(LightingShaderNames, AnEmptyLightSetOrNoLightIsRefused)
{
    const std::string message = "Error: This shader needs at least one LightSource!";
    TGLSLMLBumpShader bump(nullptr);
    EXPECT_EQ(bump.LightSources(), TGLLightSourceSet{1});
    // Only the start of the message is compared, so further text may follow it. The refused
    // assignment must leave the old set in place.
    EXPECT_TRUE(ErrorOf([&] { bump.SetLightSources({}); }).starts_with(message));
    EXPECT_EQ(bump.LightSources(), TGLLightSourceSet{1});
    TGLSLMLBumpShaderMT bumpMT(nullptr);
    EXPECT_TRUE(ErrorOf([&] { bumpMT.SetLightSources({}); }).starts_with(message));
    // Numbers outside 1 to 8 name no light: a stored set of only those is empty too, and they are not kept. The
    // binary form names the members, so a world can hold "0".
    TGLSLMLBumpShader stored(nullptr);
    // Light 1 alone is the construction value and would not be stored, so another light is needed
    // to get a set into the stream.
    stored.SetLightSources(TGLLightSourceSet{2});
    stored.SetLightCompensation(0.5f);
    TMemoryStream binary;
    WriteComponentToStream(binary, &stored);
    auto* bytes = reinterpret_cast<char*>(binary.Memory());
    const std::string_view storedBytes(bytes, static_cast<size_t>(binary.Size()));
    // Looks for the stored set: a length byte of 1, the character 2 and the zero byte that ends
    // the set. The literal is split because a hex escape would swallow the digit after it, and the
    // length is given because the text contains a zero.
    const size_t member = storedBytes.find(std::string_view("\x01"
                                                            "2\x00",
                                                            3));
    ASSERT_NE(member, std::string_view::npos);
    // Skips the length byte and overwrites the digit. The length stays the same, so the rest of
    // the stream remains valid, but the only member is now light 0.
    bytes[member + 1] = '0';
    binary.SetPosition(0);
    // Reading goes through the same check as the setter, and the shader keeps the set it had.
    EXPECT_TRUE(ErrorOf([&] { ReadComponentFromStream(binary, &bump); }).starts_with(message));
    EXPECT_EQ(bump.LightSources(), TGLLightSourceSet{1});
    // Bits 0 and 9 are both outside the range, so nothing is left and the set counts as empty.
    // With bit 2 added, as in the next assignment, light 2 remains and the other two are dropped
    // silently.
    EXPECT_TRUE(ErrorOf([&] { bump.SetLightSources(TGLLightSourceSet::FromBits(1u | 1u << 9)); }).starts_with(message));
    bump.SetLightSources(TGLLightSourceSet::FromBits(1u | 1u << 2 | 1u << 9));
    EXPECT_EQ(bump.LightSources(), TGLLightSourceSet{2});
    TGLSLMLDiffuseSpecularShader ds(nullptr);
    EXPECT_EQ(ds.LightCount(), 1);
    // Zero and negative counts are refused alike, with the same message as an empty set, and the
    // count stays 1.
    for (int count : {0, -1})
        EXPECT_TRUE(ErrorOf([&] { ds.SetLightCount(count); }).starts_with(message)) << count;
    EXPECT_EQ(ds.LightCount(), 1);
    TGLSLMLDiffuseSpecularShaderMT dsMT(nullptr);
    EXPECT_TRUE(ErrorOf([&] { dsMT.SetLightCount(0); }).starts_with(message));
    // Each light is a block of program text over gl_LightSource[i], of which there are eight: a stored count
    // beyond them is refused before any text is made.
    const std::string tooMany = "Error: This shader takes at most 8 LightSources!";
    // Eight is still accepted. The refusal begins at nine and leaves the count as it was.
    dsMT.SetLightCount(8);
    EXPECT_EQ(dsMT.LightCount(), 8);
    EXPECT_TRUE(ErrorOf([&] { dsMT.SetLightCount(9); }).starts_with(tooMany));
    EXPECT_EQ(dsMT.LightCount(), 8);
    EXPECT_TRUE(ErrorOf([&] {
                    // The largest 32-bit signed number, given through the stream and not through
                    // the setter, to show that a stored count meets the same limit.
                    ReadText("object DS: TGLSLMLDiffuseSpecularShader\r\n  LightCount = 2147483647\r\nend\r\n", &ds);
                }).starts_with(tooMany));
    EXPECT_EQ(ds.LightCount(), 1);
}

TEST_F(LightingShaderNames, TheSettingsInterfaceOfTheBumpShaders)
{
    TGLSLBumpShader single(nullptr);
    TGLSLMLBumpShader multi(nullptr);
    // Both shaders are cast to their common base because a braced list in a loop needs elements of
    // one type.
    for (TGLBaseCustomGLSLBumpShader* shader :
         {static_cast<TGLBaseCustomGLSLBumpShader*>(&single), static_cast<TGLBaseCustomGLSLBumpShader*>(&multi)}) {
        // The settings are an interface beside the class hierarchy, so they are reached by a cast
        // at run time.
        auto* settings = dynamic_cast<IGLShaderSettings*>(shader);
        ASSERT_NE(settings, nullptr);
        // The position in the array decides the meaning: 0 is the normal map and 1 the specular
        // map, as the description checked below says.
        TGLTexture* textures[2] = {TextureOf("Normal"), TextureOf("Specular")};
        settings->SetTextures(textures);
        EXPECT_EQ(shader->NormalTexture(), textures[0]);
        EXPECT_EQ(shader->SpecularTexture(), textures[1]);
        TGLTexture* out[2] = {};
        settings->GetTextures(out);
        EXPECT_EQ(out[0], textures[0]);
        EXPECT_EQ(out[1], textures[1]);
        // Filled with ones so that the zeros expected afterwards must have been written by
        // GetColors. The colours passed in are not kept, as these shaders answer zero for all
        // three.
        TColorVector a{1, 1, 1, 1}, d{1, 1, 1, 1}, s{1, 1, 1, 1};
        settings->SetColors(a, d, s);
        settings->GetColors(a, d, s);
        for (const TColorVector* c : {&a, &d, &s})
            EXPECT_EQ(*c, (TColorVector{0, 0, 0, 0}));
        settings->SetSharedSettings(nullptr, library.get(), TGLLightSourceSet{2, 5});
        // A pointer that is deliberately not null and is never followed: GetSharedSettings has to
        // overwrite it with null for the check to hold.
        TGLCadencer* cadencer = reinterpret_cast<TGLCadencer*>(shader);
        TGLMaterialLibrary* lib = nullptr;
        TGLLightSourceSet lights;
        settings->GetSharedSettings(cadencer, lib, lights);
        EXPECT_EQ(cadencer, nullptr);
        EXPECT_EQ(lib, library.get());
        // The shader for one light ignores the given set and answers light 1, while the other one
        // keeps lights 2 and 5.
        EXPECT_EQ(lights, (shader == &multi ? TGLLightSourceSet{2, 5} : TGLLightSourceSet{1}));
        // These shaders have no alpha value: the answer is -1 both before and after one is set.
        EXPECT_EQ(settings->GetAlphaValue(), -1.0f);
        settings->SetAlphaValue(0.5f);
        EXPECT_EQ(settings->GetAlphaValue(), -1.0f);
        EXPECT_EQ(settings->GetDescription(), "ShaderTexture1 is NormalMap, ShaderTexture2 is SpecularMap");
    }
    TGLSLBumpShaderMT mainTextured(nullptr);
    // The variant with a main texture does not offer the interface, so callers have to expect null
    // from this cast.
    EXPECT_EQ(dynamic_cast<IGLShaderSettings*>(static_cast<TObject*>(&mainTextured)), nullptr);
}

TEST_F(LightingShaderNames, AlphaIsTheMeanOfTheColoursAndSetsAllThree)
{
    TGLSLBumpShaderAM bump(nullptr);
    TGLSLDiffuseSpecularShaderAM ds(nullptr);
    EXPECT_EQ(bump.AmbientColor()->Color(), (TColorVector{0.15f, 0.15f, 0.15f, 1}));
    EXPECT_EQ(ds.SpecularColor()->Color(), (TColorVector{1, 1, 1, 1}));
    // The ambient colour keeps its alpha of 1, so the mean is (1 + 0.4 + 0.1) / 3 = 0.5.
    bump.DiffuseColor()->SetAlpha(0.4f);
    bump.SpecularColor()->SetAlpha(0.1f);
    EXPECT_FLOAT_EQ(bump.Alpha(), 0.5f);
    // Setting works the other way round: all three colours receive the value, and the mean is then
    // that value again.
    ds.SetAlpha(0.25f);
    for (TGLColor* c : {ds.AmbientColor(), ds.DiffuseColor(), ds.SpecularColor()})
        EXPECT_EQ(c->Alpha(), 0.25f);
    EXPECT_FLOAT_EQ(ds.Alpha(), 0.25f);
}

// The lines of a stored component in the order given; a line ending in "= " matches any value.
::testing::AssertionResult HasLinesInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        // The search includes the line break and the indent of a component's own properties, so a
        // name cannot match in the middle of another line. The end of the line is left open, which
        // means that only the start of a value is compared.
        const size_t found = text.find("\r\n  " + line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "no \"" << line << "\" in order in\n" << text;
        // One character further on is enough to keep the same line from matching twice. The break
        // before the following line is still ahead and can be found.
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(LightingShaderNames, PublishedShadersStoreTheirSettingsInOrderAndReadThemBack)
{
    TComponent root(nullptr);
    root.SetName("World");
    // Puts the library into the world so that the shaders' references to it can be stored. The
    // fixture's smart pointer owns it too, which is why it must be taken out again at the end.
    root.InsertComponent(library.get());
    // Owned by the world and freed with it, so the test deletes none of the shaders it creates
    // this way.
    auto* bump = new TGLSLMLBumpShaderMT(&root);
    bump->SetName("Bump");
    bump->SetMaterialLibrary(library.get());
    bump->SetMainTextureName("Base");
    bump->SetNormalTextureName("Normal");
    bump->SetSpecularTextureName("Specular");
    bump->SetBumpHeight(0.25f);
    bump->SetBumpSmoothness(120);
    bump->SetSpecularPower(3);
    bump->SetSpecularSpread(2);
    bump->SetLightPower(0.75f);
    bump->SetLightSources(TGLLightSourceSet{1, 3});
    bump->SetLightCompensation(0.5f);
    // The value of the library reference is left open. The other lines fix both the order of the
    // properties and how their values are written.
    EXPECT_TRUE(
        HasLinesInOrder(AsText(bump), {"MainTextureName = 'Base'", "NormalTextureName = 'Normal'",
                                       "SpecularTextureName = 'Specular'", "MaterialLibrary = ", "BumpHeight = 0.25",
                                       "BumpSmoothness = 120", "SpecularPower = 3.0", "SpecularSpread = 2.0",
                                       "LightPower = 0.75", "LightSources = [1, 3]", "LightCompensation = 0.5"}));
    // The text form reads back: a set of light numbers is written by its numbers.
    TGLSLMLBumpShaderMT fromText(nullptr);
    // Read into a shader without a library: the names wait during loading, so no error is raised
    // for them.
    ReadText(AsText(bump), &fromText);
    EXPECT_EQ(fromText.LightSources(), (TGLLightSourceSet{1, 3}));
    // The construction values are stored too, but for the default light set.
    TGLSLMLBumpShader defaults(nullptr);
    const std::string defaultText = AsText(&defaults);
    EXPECT_TRUE(HasLinesInOrder(defaultText, {"BumpHeight = 0.5", "BumpSmoothness = 300", "SpecularPower = 6.0",
                                              "SpecularSpread = 1.5", "LightPower = 1.0", "LightCompensation = 1.0"}));
    // The light set is left out while it equals its construction value, unlike the numbers above.
    EXPECT_EQ(defaultText.find("LightSources"), std::string::npos);

    auto* am = new TGLSLBumpShaderAM(&root);
    am->SetName("AM");
    am->AmbientColor()->SetColor(0.5f, 0.25f, 0, 0.5f);
    am->SetEnabled(false);
    const std::string amText = AsText(am);
    // Alpha is computed from the three colours and is not stored. Setting it gives all three the
    // same alpha, so reading it back would wipe out their separate values.
    EXPECT_EQ(amText.find("Alpha"), std::string::npos);
    EXPECT_TRUE(HasLinesInOrder(amText, {"Enabled = False", "AmbientColor.Color = ", "DiffuseColor.Color = ",
                                         "SpecularColor.Color = ", "BumpHeight = 0.5"}));

    auto* ds = new TGLSLMLDiffuseSpecularShader(&root);
    ds->SetName("DS");
    ds->SetSpecularPower(5);
    ds->SetLightCount(3);
    ds->SetLightCompensation(0.5f);
    EXPECT_TRUE(HasLinesInOrder(
        AsText(ds), {"SpecularPower = 5.0", "LightPower = 1.0", "LightCount = 3", "LightCompensation = 0.5"}));
    TGLSLMLDiffuseSpecularShader dsDefaults(nullptr);
    // The light count behaves like the light set: at its construction value it is not written.
    EXPECT_EQ(AsText(&dsDefaults).find("LightCount"), std::string::npos);
    auto* dsAM = new TGLSLDiffuseSpecularShaderAM(&root);
    dsAM->SetName("DSAM");
    dsAM->SetSpecularPower(2);
    dsAM->DiffuseColor()->SetColor(0.5f, 0.5f, 0.5f, 0.5f);
    const std::string dsAMText = AsText(dsAM);
    EXPECT_EQ(dsAMText.find("Alpha"), std::string::npos);
    EXPECT_TRUE(HasLinesInOrder(dsAMText, {"AmbientColor.Color = ", "DiffuseColor.Color = ", "SpecularColor.Color = ",
                                           "SpecularPower = 2.0", "LightPower = 1.0"}));

    // Read back into fresh shaders; the names wait, as the library reference points outside what is read.
    const auto readBack = [](TComponent* stored, TComponent* into) {
        // The component goes through the binary form only, with no step by way of the text.
        TMemoryStream stream;
        WriteComponentToStream(stream, stored);
        stream.SetPosition(0);
        ReadComponentFromStream(stream, into);
    };
    TGLSLMLBumpShaderMT bumpRead(nullptr);
    // The library is not part of what is written, so the reader has only the names to keep. They
    // resolve when the library is assigned below.
    readBack(bump, &bumpRead);
    EXPECT_EQ(bumpRead.MainTextureName(), "Base");
    EXPECT_EQ(bumpRead.NormalTextureName(), "Normal");
    EXPECT_EQ(bumpRead.SpecularTextureName(), "Specular");
    EXPECT_EQ(bumpRead.BumpHeight(), 0.25f);
    EXPECT_EQ(bumpRead.BumpSmoothness(), 120);
    EXPECT_EQ(bumpRead.SpecularPower(), 3);
    EXPECT_EQ(bumpRead.SpecularSpread(), 2);
    EXPECT_EQ(bumpRead.LightPower(), 0.75f);
    EXPECT_EQ(bumpRead.LightSources(), (TGLLightSourceSet{1, 3}));
    EXPECT_EQ(bumpRead.LightCompensation(), 0.5f);
    bumpRead.SetMaterialLibrary(library.get());
    EXPECT_EQ(bumpRead.NormalTexture(), TextureOf("Normal"));
    TGLSLBumpShaderAM amRead(nullptr);
    readBack(am, &amRead);
    // The alpha of 0.5 belongs to this colour alone and has to come back with it.
    EXPECT_EQ(amRead.AmbientColor()->Color(), (TColorVector{0.5f, 0.25f, 0, 0.5f}));
    EXPECT_FALSE(amRead.Enabled());
    TGLSLMLDiffuseSpecularShader dsRead(nullptr);
    readBack(ds, &dsRead);
    EXPECT_EQ(dsRead.SpecularPower(), 5);
    EXPECT_EQ(dsRead.LightCount(), 3);
    EXPECT_EQ(dsRead.LightCompensation(), 0.5f);
    TGLSLDiffuseSpecularShaderAM dsAMRead(nullptr);
    readBack(dsAM, &dsAMRead);
    EXPECT_EQ(dsAMRead.DiffuseColor()->Color(), (TColorVector{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(dsAMRead.SpecularPower(), 2);
    // Must run before the world is destroyed at the end of the test. Otherwise the world would
    // free the library and the fixture's smart pointer would free it a second time.
    root.RemoveComponent(library.get());
}

// The AM diffuse-specular shader's main texture belongs to a library material: the stream has no form for a link
// to it, so a world saved with one assigned must still read back, with the rest of its settings.
TEST_F(LightingShaderNames, ADiffuseSpecularAMShaderWithAMainTextureReadsBack)
{
    TGLSLDiffuseSpecularShaderAM stored(nullptr);
    // The texture is assigned directly. This shader has no name property that could stand for it
    // in the stream.
    stored.SetMainTexture(TextureOf("Base"));
    stored.SetSpecularPower(2);
    stored.SetLightPower(0.5f);
    const std::string text = AsText(&stored);
    EXPECT_EQ(text.find("MainTexture"), std::string::npos);
    EXPECT_TRUE(HasLinesInOrder(text, {"SpecularPower = 2.0", "LightPower = 0.5"}));

    TMemoryStream stream;
    WriteComponentToStream(stream, &stored);
    stream.SetPosition(0);
    TGLSLDiffuseSpecularShaderAM read(nullptr);
    // The point of the test: the reader must not stumble over anything the writer left for the
    // texture.
    EXPECT_EQ(ErrorOf([&] { ReadComponentFromStream(stream, &read); }), "(no error)");
    EXPECT_EQ(read.SpecularPower(), 2);
    EXPECT_EQ(read.LightPower(), 0.5f);
    // The link is lost in the copy, while the stored shader still has its texture. A program has
    // to assign it again after loading.
    EXPECT_EQ(read.MainTexture(), nullptr);
    EXPECT_EQ(stored.MainTexture(), TextureOf("Base"));
}

// Every published shader with each of its published settings away from its construction value: what is read back
// stores the same text, and a setting left out of the text is one that is not stored.
TEST_F(LightingShaderNames, EveryPublishedShaderRoundTripsThroughAStream)
{
    // Class references, so one loop can create and test every kind. A newly published shader has
    // to be added here to be covered.
    const TClass classes[] = {TGLSLBumpShader::StaticClass(),
                              TGLSLBumpShaderMT::StaticClass(),
                              TGLSLBumpShaderAM::StaticClass(),
                              TGLSLMLBumpShader::StaticClass(),
                              TGLSLMLBumpShaderMT::StaticClass(),
                              TGLSLDiffuseSpecularShader::StaticClass(),
                              TGLSLDiffuseSpecularShaderMT::StaticClass(),
                              TGLSLDiffuseSpecularShaderAM::StaticClass(),
                              TGLSLMLDiffuseSpecularShader::StaticClass(),
                              TGLSLMLDiffuseSpecularShaderMT::StaticClass(),
                              TGLBumpShader::StaticClass()};
    const char* names[] = {"Normal", "Specular", "Base"};
    for (TClass c : classes) {
        SCOPED_TRACE(c->Name());
        std::unique_ptr<TComponent> stored(c->CreateComponent(nullptr));
        // The library comes first, because setting a texture name without one raises an error
        // outside loading.
        if (auto* bump = dynamic_cast<TGLBaseCustomGLSLBumpShader*>(stored.get()))
            bump->SetMaterialLibrary(library.get());
        if (auto* ds = dynamic_cast<TGLBaseGLSLDiffuseSpecularShaderMT*>(stored.get()))
            ds->SetMaterialLibrary(library.get());
        int changed = 0, name = 0;
        for (const TPropInfo* prop : GetPropList(c)) {
            // Name, Tag and the library reference are no shader settings, and a property without a
            // setter cannot be changed.
            if (prop->Name == "Name" || prop->Name == "Tag" || prop->Name == "MaterialLibrary" || !prop->HasSetter)
                continue;
            ++changed;
            switch (prop->PropType->Kind) {
            case tkFloat:
                // Reads the value and moves it a little, so the result differs from the
                // construction value whatever that is.
                SetFloatProp(stored.get(), prop, GetFloatProp(stored.get(), prop) + 0.25L);
                break;
            case tkInteger:
                // Adding 2 keeps the settings within their limits: a light count of 1 becomes 3,
                // well below 8.
                SetOrdProp(stored.get(), prop, GetOrdProp(stored.get(), prop) + 2);
                break;
            case tkEnumeration:
                // Covers Booleans too, which count as enumerations here. Switching between the
                // first two values never leaves the range.
                SetOrdProp(stored.get(), prop, GetOrdProp(stored.get(), prop) == 0 ? 1 : 0);
                break;
            case tkSet:
                // Flips bits 2 and 4. The light set {1} becomes {1, 2, 4}, which is still valid
                // and not empty, and an empty option set gains two members.
                SetOrdProp(stored.get(), prop, GetOrdProp(stored.get(), prop) ^ 0x14);
                break;
            case tkString:
            case tkLString:
                // Takes the three names in turn. Each of them exists in the library, so it does
                // not matter which property gets which.
                SetStrProp(stored.get(), prop, names[name++ % 3]);
                break;
            default:
                // Takes back the count for kinds that are not changed here, such as properties
                // that hold objects.
                --changed;
                break;
            }
        }
        // Keeps the test from passing emptily: if the property list came back short, storing and
        // reading would agree without having proved anything.
        EXPECT_GE(changed, 3);
        // Colours are objects and were passed over by the loop, so one is changed by hand. The
        // fractions are exact in binary and survive the conversion unchanged.
        if (auto* am = dynamic_cast<TGLCustomGLSLBumpShaderAM*>(stored.get()))
            am->DiffuseColor()->SetColor(0.5f, 0.25f, 0.125f, 0.75f);
        if (auto* am = dynamic_cast<TGLCustomGLSLDiffuseSpecularShaderAM*>(stored.get()))
            am->SpecularColor()->SetColor(0.5f, 0.25f, 0.125f, 0.75f);
        const std::string text = AsText(stored.get());
        EXPECT_EQ(text.find("Alpha"), std::string::npos);

        TMemoryStream stream;
        WriteComponentToStream(stream, stored.get());
        stream.SetPosition(0);
        // A fresh component at its construction values, so a setting lost in the stream shows up
        // as a difference in the text.
        std::unique_ptr<TComponent> read(c->CreateComponent(nullptr));
        ReadComponentFromStream(stream, read.get());
        // The library is the program's to give: the waiting names resolve through it.
        if (auto* bump = dynamic_cast<TGLBaseCustomGLSLBumpShader*>(read.get()))
            bump->SetMaterialLibrary(library.get());
        if (auto* ds = dynamic_cast<TGLBaseGLSLDiffuseSpecularShaderMT*>(read.get()))
            ds->SetMaterialLibrary(library.get());
        // Comparing the texts covers all stored settings at once, including ones added later,
        // without naming them here.
        EXPECT_EQ(AsText(read.get()), text);
    }
}

} // namespace
} // namespace vx
