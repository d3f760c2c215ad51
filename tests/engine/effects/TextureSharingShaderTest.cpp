// The texture-sharing shader: one drawing per item with the item's colours and blending, the depth function around
// the passes, the items' library links, copying and loading, the texture matrix, the library going away, the stored
// form and a quad drawn twice from one texture with two offsets.
#include "engine/base/GLState.h"
#include "engine/effects/GLTextureSharingShader.h"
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

// Drives TGLTextureSharingShader on a GL context and checks it mainly through a drawing callback
// that runs once per pass and records the GL state then in force. An item reaches its library
// material through a library and a name, and the tests follow that link through resolving,
// copying, loading and the removal of either end. Most components hang off the fixture's owner;
// tests that free something early use a separate owner or an explicit delete. The last test judges
// pixels instead of state.
struct TPassState {
    GLint depthFunc = 0;
    bool blend = false;
    bool alphaTest = false;
    float diffuseRed = 0;
    float textureMatrixX = 0; // the texture matrix's translation in s
};

class TextureSharingShaderGL : public test::TGLFixture {
protected:
    // State is captured inside the callback because the shader resets it after the passes. One
    // entry is added per call, so the size of the result is the number of passes.
    std::vector<TPassState> Draw(TGLShader& shader)
    {
        std::vector<TPassState> states;
        drawing.Draw(shader, [&] {
            TPassState s;
            glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
            s.blend = glIsEnabled(GL_BLEND);
            s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
            GLfloat diffuse[4] = {0, 0, 0, 0};
            glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
            s.diffuseRed = diffuse[0];
            GLfloat matrix[16] = {};
            glGetFloatv(GL_TEXTURE_MATRIX, matrix);
            // GL returns matrices by column, so element 12 opens the fourth column and holds the
            // translation in s.
            s.textureMatrixX = matrix[12];
            states.push_back(s);
        });
        return states;
    }
    // Materials are named M0, M1 and so on, with a diffuse red of 0.25 * (i + 1): M1 has 0.5. The
    // distinct reds show which material a colour was copied from. The library belongs to owner, so
    // callers need not free it.
    TGLMaterialLibrary* AddLibrary(const std::string& name, int materials)
    {
        auto* library = new TGLMaterialLibrary(owner.get());
        library->SetName(name);
        for (int i = 0; i < materials; ++i) {
            TGLLibMaterial* m = library->Materials()->Add();
            m->SetName("M" + std::to_string(i));
            m->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.25f * (i + 1), 0, 0, 1});
        }
        return library;
    }
    // Declared before drawing and therefore destroyed after it. It frees the components created on
    // it, except those a test has already deleted.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    test::TShaderDrawing drawing;
};

TEST_F(TextureSharingShaderGL, EachItemDrawsOnceWithItsColoursAndBlendingThenTheStateIsReset)
{
    auto* shader = new TGLTextureSharingShader(owner.get());
    EXPECT_EQ(shader->ShaderStyle(), ssReplace);
    // Without items the object is drawn once with the state as it stands.
    glDepthFunc(GL_ALWAYS);
    // Must run before any item is added: an empty shader still has to let the object be drawn
    // once, and must leave GL_ALWAYS in place.
    ASSERT_EQ(Draw(*shader).size(), 1u);
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_ALWAYS);

    TGLMaterialLibrary* library = AddLibrary("Lib", 3);
    const TBlendingMode modes[3] = {bmOpaque, bmAdditive, bmAlphaTest50};
    for (int i = 0; i < 3; ++i) {
        TGLTextureSharingShaderMaterial* item = shader->AddLibMaterial(library->Materials()->Items(i));
        EXPECT_EQ(item->LibMaterialName(), "M" + std::to_string(i));
        EXPECT_EQ(item->MaterialLibrary(), library);
        // The item's own colour, not the library material's, is drawn with.
        item->Diffuse()->SetColor(TColorVector{0.1f * (i + 1), 0, 0, 1});
        item->SetBlendingMode(modes[i]);
    }
    // The lookup goes by the linked library material and returns the shader's own item; a null
    // material finds nothing, even though items exist.
    EXPECT_EQ(shader->FindLibMaterial(library->Materials()->Items(1)), shader->Materials()->Items(1));
    EXPECT_EQ(shader->FindLibMaterial(nullptr), nullptr);

    drawing.states.SetGLState(stLighting);
    const std::vector<TPassState> s = Draw(*shader);
    // Undone before the assertion below, which would otherwise leave the test with lighting still
    // on.
    drawing.states.UnSetGLState(stLighting);
    ASSERT_EQ(s.size(), 3u);
    // Additive mode turns on the alpha test as well as blending, so the second item is true in
    // both tables; bmAlphaTest50 uses the alpha test alone.
    const bool blends[3] = {false, true, false};
    const bool alphaTests[3] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Every pass draws the same geometry, so later ones arrive at equal depth. GL_LESS would
        // reject them; GL_LEQUAL lets them through.
        EXPECT_EQ(s[i].depthFunc, GL_LEQUAL);
        // The items carry 0.1, 0.2 and 0.3, against 0.25, 0.5 and 0.75 in the library, so a pass
        // using the wrong source shows at once.
        EXPECT_FLOAT_EQ(s[i].diffuseRed, 0.1f * (i + 1));
        EXPECT_EQ(s[i].blend, blends[i]);
        EXPECT_EQ(s[i].alphaTest, alphaTests[i]);
    }
    // The shader ends on GL_LESS, not on the GL_ALWAYS that was set before drawing: the earlier
    // function is not restored once there are items.
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureSharingShaderGL, OnlyANonUnitaryOffsetOrScaleSetsTheTextureMatrixAndItIsResetAfter)
{
    TGLMaterialLibrary* library = AddLibrary("Lib", 1);
    test::FillTexture(library->Materials()->Items(0)->Material()->Texture(), TColor(0xFFFFFF));
    auto* shader = new TGLTextureSharingShader(owner.get());
    TGLTextureSharingShaderMaterial* plain = shader->AddLibMaterial(library->Materials()->Items(0));
    // Both items share one library material, so a difference between the two passes can only come
    // from the items' own offset and scale.
    TGLTextureSharingShaderMaterial* shifted = shader->AddLibMaterial(library->Materials()->Items(0));
    EXPECT_TRUE(plain->TextureMatrixIsUnitary());
    shifted->TexOffset()->SetX(0.5f);
    EXPECT_FALSE(shifted->TextureMatrixIsUnitary());
    // Row 3 of the matrix holds the translation, which is the element read back from GL as number
    // 12.
    EXPECT_FLOAT_EQ(shifted->TextureMatrix()[3][0], 0.5f);
    // Back to unitary: the exact compare finds it so again, and the matrix is the identity.
    shifted->TexOffset()->SetX(0);
    EXPECT_TRUE(shifted->TextureMatrixIsUnitary());
    EXPECT_EQ(shifted->TextureMatrix()[3][0], 0.0f);
    shifted->TexScale()->SetY(2);
    shifted->TexOffset()->SetX(0.25f);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0.75f, 0, 0); // a texture matrix left by someone else shows through the unitary item
    // Later matrix calls act on the current mode, so it must not stay on the texture matrix.
    glMatrixMode(GL_MODELVIEW);
    const std::vector<TPassState> s = Draw(*shader);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FLOAT_EQ(s[0].textureMatrixX, 0.75f);
    // The result is 0.25 and not 1.0: the item's matrix replaces the 0.75 already loaded instead
    // of being multiplied with it.
    EXPECT_FLOAT_EQ(s[1].textureMatrixX, 0.25f);
    GLfloat matrix[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_EQ(matrix[12], 0.0f) << "the texture matrix is reset after the shifted item";
    // Element 5 is the scale in t, which the shifted item had set to 2.
    EXPECT_EQ(matrix[5], 1.0f);
}

TEST_F(TextureSharingShaderGL, NamesResolveThroughTheLibraryAndCopyItsSettingsUnlessLoading)
{
    TGLMaterialLibrary* library = AddLibrary("Lib", 2);
    TGLLibMaterial* m1 = library->Materials()->Items(1);
    // Each setting gets a value a fresh item does not have, so a copied value cannot be mistaken
    // for a default.
    m1->TextureOffset()->SetX(0.5f);
    m1->TextureScale()->SetY(3);
    m1->Material()->SetBlendingMode(bmModulate);
    m1->Material()->FrontProperties()->SetShininess(40);
    auto* shader = new TGLTextureSharingShader(owner.get());
    TGLTextureSharingShaderMaterial* item = shader->Materials()->Add();
    EXPECT_EQ(item->GetDisplayName(), "[.]");
    // Without a library the name is stored only.
    item->SetLibMaterialName("M1");
    EXPECT_EQ(item->LibMaterial(), nullptr);
    EXPECT_EQ(item->GetDisplayName(), "[.M1]");
    // Setting the library is what resolves the stored name, and resolving also copies the
    // material's settings into the item. Name and library can thus arrive in either order.
    item->SetMaterialLibrary(library);
    EXPECT_EQ(item->LibMaterial(), m1);
    EXPECT_EQ(item->GetDisplayName(), "[Lib.M1]");
    EXPECT_EQ(item->TexOffset()->X(), 0.5f);
    EXPECT_EQ(item->TexScale()->Y(), 3.0f);
    EXPECT_EQ(item->BlendingMode(), bmModulate);
    // This is the 0.25 * 2 that AddLibrary gave M1.
    EXPECT_EQ(item->Diffuse()->Color()[0], 0.5f);
    EXPECT_EQ(item->Shininess(), 40);
    // A name the library does not hold resolves to nothing.
    item->SetLibMaterialName("Absent");
    EXPECT_EQ(item->LibMaterial(), nullptr);
    EXPECT_EQ(item->LibMaterialName(), "Absent");

    // While the shader loads, its streamed values stay.
    TComponent root(nullptr);
    // Between Add and Finish the shader counts as loading. SetLibMaterial then makes the link but
    // skips the copy; otherwise the green set below would be overwritten by M1's red, and the
    // offset would become 0.5.
    TLoadingBracket bracket(&root);
    auto* loading = new TGLTextureSharingShader(&root);
    bracket.Add(loading);
    TGLTextureSharingShaderMaterial* streamed = loading->Materials()->Add();
    streamed->Diffuse()->SetColor(TColorVector{0, 1, 0, 1});
    streamed->SetLibMaterial(m1);
    EXPECT_EQ(streamed->LibMaterialName(), "M1");
    EXPECT_EQ(streamed->MaterialLibrary(), library);
    EXPECT_EQ(streamed->Diffuse()->Color()[1], 1.0f);
    EXPECT_EQ(streamed->BlendingMode(), bmOpaque);
    EXPECT_EQ(streamed->TexOffset()->X(), 0.0f);
    bracket.Finish();
    delete loading; // before the library, which it is told of
}

TEST_F(TextureSharingShaderGL, AFreedLibraryIsForgottenAndTheNamesStay)
{
    // A separate owner lets the library be destroyed while the shader and its items live on.
    auto libraryOwner = std::make_unique<TComponent>(nullptr);
    auto* library = new TGLMaterialLibrary(libraryOwner.get());
    library->Materials()->Add()->SetName("M0");
    auto* shader = new TGLTextureSharingShader(owner.get());
    TGLTextureSharingShaderMaterial* item = shader->Materials()->Add();
    item->SetLibMaterialName("M0");
    item->SetMaterialLibrary(library);
    // The two items get their links by different routes, one by name and library, the other by
    // AddLibMaterial; both must be cleared.
    TGLTextureSharingShaderMaterial* copied = shader->AddLibMaterial(library->Materials()->Items(0));
    ASSERT_NE(item->LibMaterial(), nullptr);
    // Destroys the library along with its owner. The items have to drop both pointers here, or the
    // reads below would follow freed memory.
    libraryOwner.reset();
    for (TGLTextureSharingShaderMaterial* i : {item, copied}) {
        EXPECT_EQ(i->MaterialLibrary(), nullptr);
        EXPECT_EQ(i->LibMaterial(), nullptr);
        EXPECT_EQ(i->LibMaterialName(), "M0");
    }
    // Unresolved items draw nothing of their own.
    EXPECT_EQ(Draw(*shader).size(), 2u);
}

// A library material's shader, logging where it is applied and released relative to the item's own state.
class TStyleShader : public TGLShader {
public:
    // The log is held by reference to a string local to the test, which is gone before the
    // fixture's owner frees this shader, so the destructor must not write to it.
    TStyleShader(TComponent* AOwner, std::string& log) : TGLShader(AOwner), log_(log) {}

protected:
    void DoApply(TRenderContextInfo&, TObject*) override { log_ += glIsEnabled(GL_BLEND) ? "apply(blend) " : "apply "; }
    // Returning false asks for no further pass, so each drawing logs one apply and one unapply.
    bool DoUnApply(TRenderContextInfo&) override
    {
        log_ += glIsEnabled(GL_BLEND) ? "unapply(blend) " : "unapply ";
        return false;
    }

private:
    std::string& log_;
};

TEST_F(TextureSharingShaderGL, TheLibraryMaterialsShaderRunsWhereItsStyleSays)
{
    TGLMaterialLibrary* library = AddLibrary("Lib", 1);
    TGLLibMaterial* material = library->Materials()->Items(0);
    std::string log;
    auto* styled = new TStyleShader(owner.get(), log);
    material->SetShader(styled);
    auto* shader = new TGLTextureSharingShader(owner.get());
    TGLTextureSharingShaderMaterial* item = shader->AddLibMaterial(material);
    // Blending serves as the marker: it is on exactly while the item's own state is in force,
    // which is what the "(blend)" entries record.
    item->SetBlendingMode(bmAdditive);
    const struct {
        TGLShaderStyle style;
        const char* log;
    } rows[] = {
        // High level: before the item's state and released after the material; low level: after the state and
        // released before the material; replace: the item's state is not applied at all.
        {ssHighLevel, "apply draw(blend) unapply(blend) "},
        {ssLowLevel, "apply(blend) draw(blend) unapply(blend) "},
        {ssReplace, "apply draw unapply "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        // The same shader and item serve all rows; only the style changes, and the log must be
        // emptied so that a row sees its own entries alone.
        styled->SetShaderStyle(row.style);
        log.clear();
        drawing.Draw(*shader, [&] { log += glIsEnabled(GL_BLEND) ? "draw(blend) " : "draw "; });
        EXPECT_EQ(log, row.log);
    }
    // The styled shader was left at ssReplace, under which the item's state is not applied. It is
    // detached so that the lighting check sees the material's own handling.
    material->SetShader(nullptr);

    // A material without lighting switches it off for its drawing; the material's release switches it on again.
    material->Material()->SetMaterialOptions(TMaterialOptions{moNoLighting});
    drawing.states.SetGLState(stLighting);
    // Starts as true so that the expectation also fails if the callback never runs.
    bool litWhileDrawing = true;
    drawing.Draw(*shader, [&] { litWhileDrawing = glIsEnabled(GL_LIGHTING); });
    EXPECT_FALSE(litWhileDrawing);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    // Back at zero, the switching off and on were balanced, and the next drawing starts with
    // lighting allowed.
    EXPECT_EQ(drawing.rci.lightingDisabledCounter, 0);
    drawing.states.UnSetGLState(stLighting);
}

TEST_F(TextureSharingShaderGL, AMaterialFreedOnItsOwnIsForgottenAndItsNameStays)
{
    TGLMaterialLibrary* library = AddLibrary("Lib", 2);
    auto* shader = new TGLTextureSharingShader(owner.get());
    TGLTextureSharingShaderMaterial* gone = shader->AddLibMaterial(library->Materials()->Items(0));
    TGLTextureSharingShaderMaterial* kept = shader->AddLibMaterial(library->Materials()->Items(1));
    // Deleting a material also takes it out of its collection, so the former M1 moves down to
    // index 0, where the check on kept looks for it.
    delete library->Materials()->Items(0);
    EXPECT_EQ(gone->LibMaterial(), nullptr);
    EXPECT_EQ(gone->LibMaterialName(), "M0");
    // Only the material link is dropped. The library still exists, so that pointer stays, unlike
    // when the whole library is freed.
    EXPECT_EQ(gone->MaterialLibrary(), library);
    EXPECT_EQ(kept->LibMaterial(), library->Materials()->Items(0));
    EXPECT_EQ(Draw(*shader).size(), 2u);
    // A shader freed before the library stops listening to it.
    delete shader;
    // The items are gone by now, so this deletion must not try to notify them.
    delete library->Materials()->Items(0);
    EXPECT_EQ(library->Materials()->Count(), 0);
}

TEST(TextureSharingShader, ItemsAreStoredInTheirOrderAndReadBack)
{
    TComponent owner(nullptr);
    auto* shader = new TGLTextureSharingShader(&owner);
    shader->SetName("Sharing");
    TGLTextureSharingShaderMaterial* item = shader->Materials()->Add();
    item->TexOffset()->SetX(0.5f);
    item->SetBlendingMode(bmAdditive);
    item->Diffuse()->SetColor(TColorVector{1, 0.5f, 0, 1});
    item->SetShininess(64);
    item->SetLibMaterialName("M1");
    const std::string text = test::StoredText(shader);
    // Each search starts at the previous hit, so the names must appear in this order and not
    // merely somewhere in the text. A missing name leaves the position alone, and the remaining
    // names are still checked.
    size_t at = 0;
    for (const char* name : {"TexOffset", "TexScale", "BlendingMode = bmAdditive", "Emission", "Ambient", "Diffuse",
                             "Specular", "Shininess = 64", "LibMaterialName = 'M1'"}) {
        const size_t found = text.find(name, at);
        EXPECT_NE(found, std::string::npos) << name << "\n" << text;
        if (found != std::string::npos)
            at = found;
    }
    TMemoryStream stream;
    WriteComponentToStream(stream, shader);
    // Writing leaves the position at the end of the stream; reading has to start from the
    // beginning.
    stream.SetPosition(0);
    TGLTextureSharingShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    ASSERT_EQ(read.Materials()->Count(), 1);
    TGLTextureSharingShaderMaterial* back = read.Materials()->Items(0);
    EXPECT_EQ(back->TexOffset()->X(), 0.5f);
    // The scale was never set on the item, so this checks that the default of 1 survives storing
    // and loading.
    EXPECT_EQ(back->TexScale()->X(), 1.0f);
    EXPECT_EQ(back->BlendingMode(), bmAdditive);
    EXPECT_EQ(back->Diffuse()->Color()[1], 0.5f);
    EXPECT_EQ(back->Emission()->Color()[3], 1.0f);
    EXPECT_EQ(back->Shininess(), 64);
    EXPECT_EQ(back->LibMaterialName(), "M1");
    // The name resolves when a library is set after loading; Materials copies items with Assign.
    TComponent libraryOwner(nullptr);
    auto* library = new TGLMaterialLibrary(&libraryOwner);
    library->Materials()->Add()->SetName("M1");
    back->SetMaterialLibrary(library);
    EXPECT_EQ(back->LibMaterial(), library->Materials()->Items(0));
    TGLTextureSharingShader copy(nullptr);
    copy.SetMaterials(read.Materials());
    ASSERT_EQ(copy.Materials()->Count(), 1);
    // The copied item arrives already linked to the material, without a library being set on it.
    EXPECT_EQ(copy.Materials()->Items(0)->LibMaterial(), library->Materials()->Items(0));
    copy.Materials()->Clear();
    // Locals are destroyed in reverse order, so read outlives libraryOwner. Clearing both
    // collections here removes the linked items while the library still exists.
    read.Materials()->Clear();
}

// One texture, red on the left half and green on the right, on a full-viewport quad: the first item draws it as it
// is, the second adds it shifted by half a repeat, so both halves end red + green = yellow.
TEST_F(TextureSharingShaderGL, TwoItemsWithDifferentOffsetsOnOneTexture)
{
    auto* library = new TGLMaterialLibrary(owner.get());
    TGLLibMaterial* halves = library->Materials()->Add();
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(4, 4);
    // TColor keeps red in its lowest byte, so 0x0000FF is red and 0x00FF00 is green.
    bitmap.Canvas()->Brush()->SetColor(TColor(0x0000FF));
    bitmap.Canvas()->FillRect(TRect{0, 0, 2, 4});
    bitmap.Canvas()->Brush()->SetColor(TColor(0x00FF00));
    bitmap.Canvas()->FillRect(TRect{2, 0, 4, 4});
    TGLTexture* texture = halves->Material()->Texture();
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    // Nearest filtering keeps the edge between the halves sharp; a linear filter would mix red and
    // green there.
    texture->SetMagFilter(maNearest);
    texture->SetMinFilter(miNearest);
    // Replace mode passes the texel on unchanged, so the items' diffuse colours do not tint the
    // result.
    texture->SetTextureMode(tmReplace);
    texture->SetDisabled(false);
    auto* shader = new TGLTextureSharingShader(owner.get());
    shader->AddLibMaterial(halves);
    TGLTextureSharingShaderMaterial* shifted = shader->AddLibMaterial(halves);
    // At s = 0.25 the first pass reads red and the shifted one reads s = 0.75, green. At s = 0.75
    // the shifted pass reads 1.25, which wraps to 0.25, red.
    shifted->TexOffset()->SetX(0.5f);
    shifted->SetBlendingMode(bmAdditive);
    // The additive pass sums with what is in the buffer, and the first pass is depth tested, so
    // both buffers need a known start.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(drawing.Draw(*shader,
                           [] {
                               glBegin(GL_QUADS);
                               glTexCoord2f(0, 0);
                               glVertex2f(-1, -1);
                               glTexCoord2f(1, 0);
                               glVertex2f(1, -1);
                               glTexCoord2f(1, 1);
                               glVertex2f(1, 1);
                               glTexCoord2f(0, 1);
                               glVertex2f(-1, 1);
                               glEnd();
                           }),
              2);
    test::TRGBAImage image = ReadPixels();
    VX_EXPECT_GOLDEN("texture_sharing_offsets");
    for (int x : {8, 24, 40, 56}) {
        SCOPED_TRACE(x);
        const std::uint8_t* p = image.Pixel(x, 32);
        // Full red and full green each come from a different pass, so a missing pass or an ignored
        // offset leaves one of them at 0.
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 0);
    }
}

} // namespace
} // namespace vx
